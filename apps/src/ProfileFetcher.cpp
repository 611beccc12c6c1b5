// Stand-in for the bundle's profile fetcher. It checks the command line the download and
// update buttons send; it fetches nothing.
#include "CommandLine.h"

using namespace morvanta::apps;

// Turns the command line into an exit status. Both ways out call record first, so with recording
// on a refused call leaves a line as well as an accepted one.
int main(int argc, char** argv) {
  const Arguments arguments(argc, argv,
                            {{"--container", true},
                             {"--disable-camera", false},
                             {"--root-path", true},
                             {"-i", false},
                             {"--title", true},
                             {"--scale-mode-off", false},
                             {"--published-mode", false, true},
                             {"--disable-print-media", false, true}});
  bool well_formed = arguments.well_formed();
  // The left side of the && must come first: front() on an empty string is undefined, and only a
  // well-formed line is sure to hold a non-empty root path.
  if (well_formed && arguments.value("--root-path").front() != '/') {
    std::fprintf(stderr, "the root path must be absolute\n");
    well_formed = false;
  }
  if (!well_formed) {
    record("ProfileFetcher", arguments, {{"status", bad_command_line}});
    return bad_command_line;
  }
  // An optional flag that was left out is recorded as false, not omitted.
  record("ProfileFetcher", arguments,
         {{"status", ok},
          {"published_mode", arguments.flag("--published-mode")},
          {"disable_print_media", arguments.flag("--disable-print-media")}});
  return ok;
}
