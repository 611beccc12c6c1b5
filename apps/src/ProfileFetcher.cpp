// Stand-in for the bundle's profile fetcher. It checks the command line the download and
// update buttons send; it fetches nothing.
#include "CommandLine.h"

using namespace morvanta::apps;

int main(int argc, char** argv) {
  Arguments arguments(argc, argv);
  const auto container = arguments.option("--container");
  bool well_formed = container && arguments.flag("--disable-camera");
  const auto root = well_formed ? arguments.option("--root-path") : std::nullopt;
  well_formed = root && arguments.flag("-i");
  const auto title = well_formed ? arguments.option("--title") : std::nullopt;
  well_formed = title && arguments.flag("--scale-mode-off");
  if (well_formed) {
    const bool published = arguments.optional_flag("--published-mode");
    const bool no_print_media = arguments.optional_flag("--disable-print-media");
    well_formed = arguments.at_end();
    if (well_formed && root->front() != '/') {
      std::fprintf(stderr, "the root path must be absolute\n");
      well_formed = false;
    }
    if (well_formed) {
      record("ProfileFetcher", arguments,
             {{"status", ok}, {"published_mode", published}, {"disable_print_media", no_print_media}});
      return ok;
    }
  }
  record("ProfileFetcher", arguments, {{"status", bad_command_line}});
  return bad_command_line;
}
