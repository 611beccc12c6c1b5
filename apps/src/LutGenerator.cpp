// Stand-in for the bundle's LUT generator. It checks the command line the export button
// sends, checks the module file and the installation folder it names, and reads the state
// preset: a JSON document whose root object is "state".
#include "CommandLine.h"

#include <morvanta/JsonText.h>
#include <morvanta/Utils.h>

#include "StateDocument.h"

#include <filesystem>

using namespace morvanta::apps;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const Arguments arguments(argc, argv,
                            {{"-c", true},
                             {"--title", true},
                             {"--gpu-lib-path", true},
                             {"--installation-path", true},
                             {"--profile-state-file", true},
                             {"--scale-mode-off", false}});
  if (!arguments.well_formed()) {
    record("LutGenerator", arguments, {{"status", bad_command_line}});
    return bad_command_line;
  }
  const std::string lib_path = arguments.value("--gpu-lib-path");
  const std::string installation = arguments.value("--installation-path");
  const std::string state_file = arguments.value("--profile-state-file");

  std::error_code ec;
  if (!fs::is_regular_file(lib_path, ec) || !fs::is_directory(installation, ec)) {
    std::fprintf(stderr, "module file or installation folder not found\n");
    record("LutGenerator", arguments, {{"status", unreadable_file}});
    return unreadable_file;
  }

  const auto text = morvanta::file::read_regular_file(state_file, morvanta::json_text::Limits{}.max_bytes);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", state_file.c_str());
    record("LutGenerator", arguments, {{"status", unreadable_file}});
    return unreadable_file;
  }
  if (!is_state_document(*text)) {
    std::fprintf(stderr, "%s is not a state document\n", state_file.c_str());
    record("LutGenerator", arguments, {{"status", malformed_document}});
    return malformed_document;
  }
  record("LutGenerator", arguments, {{"status", ok}, {"state_bytes", text->size()}});
  return ok;
}
