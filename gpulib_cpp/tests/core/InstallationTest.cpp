/*
 * Checks the two sources an installation path can come from, the environment variable and the
 * location of the loaded library. One test sets, unsets and empties the variable, the other unsets
 * it and asks a probe library loaded from inside a bundle. Both change the variable through a
 * scoped guard, because the environment is shared by the whole process.
 */
#include "morvanta/gpu/Installation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears the variable for one test and puts the old value back afterwards.
class ScopedInstallationVariable {
public:
    explicit ScopedInstallationVariable(const char* value) {
        // Copied into a string because a later setenv may invalidate the pointer getenv returned.
        // An unset variable leaves saved_ empty, so the destructor can tell it from one set to
        // empty text.
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedInstallationVariable() {
        if (saved_)
            setenv(name, saved_->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    static constexpr const char* name = "MORVANTA_INSTALLATION_PATH";
    std::optional<std::string> saved_;
};

}  // namespace

TEST(GpuInstallation, VariableThenLibraryLocation) {
    {
        ScopedInstallationVariable set("/opt/bundles/Test.ofx.bundle");
        EXPECT_EQ(morvanta::get_installation_path(), "/opt/bundles/Test.ofx.bundle");
        EXPECT_EQ(morvanta::device::get_lib_path(),
                  "/opt/bundles/Test.ofx.bundle/Contents/Resources/default.fatbin");
    }
    // A test program is not inside a bundle: the installed location is the answer.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedInstallationVariable cleared(value);
        EXPECT_EQ(morvanta::get_installation_path(),
                  "/usr/OFX/Plugins/MorvantaCorvelaneMonitor.ofx.bundle");
    }
}

TEST(GpuInstallation, BundleOfTheLoadedLibrary) {
    ScopedInstallationVariable cleared(nullptr);
    void* library = dlopen(MORVANTA_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Probe = const char* (*)();
    const auto probe = reinterpret_cast<Probe>(dlsym(library, "morvanta_probe_installation_path"));
    ASSERT_NE(probe, nullptr);
    // The pointer refers to a string inside the library, so it has to be read before dlclose.
    EXPECT_EQ(std::filesystem::path(probe()),
              std::filesystem::weakly_canonical(MORVANTA_PROBE_BUNDLE));
    dlclose(library);
}
