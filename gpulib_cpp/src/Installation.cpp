#include "morvanta/gpu/Installation.h"

#include "morvanta/StringHash.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace morvanta {

namespace {

// Where an installed bundle lives when its location cannot be found: the bundle folder the
// build assembles, in the standard OFX plug-in folder.
constexpr const char* default_installation_path =
    "/usr/OFX/Plugins/MorvantaCorvelaneMonitor.ofx.bundle";

}  // namespace

std::string get_installation_path() {
    if (const char* env = std::getenv("MORVANTA_INSTALLATION_PATH"); env && *env) return env;

    // The plug-in library sits at <bundle>/Contents/Linux-x86-64/<name>.ofx.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&get_installation_path), &info) != 0 &&
        info.dli_fname && *info.dli_fname) {
        std::error_code ec;
        std::filesystem::path library = std::filesystem::weakly_canonical(info.dli_fname, ec);
        if (ec) library = info.dli_fname;
        const std::filesystem::path arch = library.parent_path();
        const std::filesystem::path contents = arch.parent_path();
        if (arch.filename() == "Linux-x86-64" && contents.filename() == "Contents")
            return contents.parent_path().string();
    }
    return default_installation_path;
}

namespace device {

std::string get_lib_path() { return get_installation_path() + "/Contents/Resources/default.fatbin"; }

std::uint64_t get_lib_source(std::string& source) {
    source.clear();
    return string_hash(source);
}

}  // namespace device

}  // namespace morvanta
