#pragma once
// The identity of this edition towards the host, fixed at build time.
#include <morvanta/ofx/Group.h>

#include <string>

namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7 {

inline constexpr const char* identifier = "com.morvanta.corvelane_monitor.v7";
inline constexpr const char* label = "Morvanta Corvelane Monitor";
inline constexpr const char* description =
    "Morvanta Corvelane Monitor OFX Plugin is a tool for exposure monitoring and shot matching.";
inline constexpr const char* version_tag = "v7";
inline constexpr const char* grouping = "Film Emulation";

inline constexpr plugin::Group tools = plugin::tool::input | plugin::tool::camera | plugin::tool::monitor_colors;
inline constexpr plugin::Group open_groups = plugin::tool::monitor_colors;

inline constexpr unsigned version_major = 7;
inline constexpr unsigned version_minor = 4;
inline constexpr unsigned version_micro = 1;
inline constexpr int version_build = 614;
inline constexpr int build_counter = 1;

// "7.4.1-beta3.build1"
inline std::string version_text() {
  return std::to_string(version_major) + "." + std::to_string(version_minor) + "." +
         std::to_string(version_micro) + "-beta3" + ".build" + std::to_string(build_counter);
}

// The label the host shows: the name, a blank and the version text.
inline std::string title() { return std::string(label) + " " + version_text(); }

}  // namespace morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7
