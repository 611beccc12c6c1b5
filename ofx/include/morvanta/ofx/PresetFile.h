#pragma once
// The state preset file handed to the LUT generator: created exclusively (never through a
// link), mode 0600, named folder + name + "_" + seconds + ".mvpreset"; when that name is
// taken, "_1", "_2", ... before the extension make it unique.
#include <morvanta/Error.h>
#include <morvanta/Expected.h>

#include <cstdint>
#include <string>

namespace morvanta::ofx {

expected<std::string> create_preset_file(const std::string& folder, const std::string& name, std::int64_t seconds,
                                         const std::string& contents);
void remove_preset_file(const std::string& path);

}  // namespace morvanta::ofx
