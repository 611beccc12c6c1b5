#pragma once
// Drives the plug-in through the test host. The plug-in's code is linked into the test
// program and reached through its own entry points, so that a test can also look at the
// effect instance behind a host instance.
#include <morvanta/host/Host.h>
#include <morvanta/ofx/Interaction.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <ofxCore.h>
#include <ofxsImageEffect.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
int OfxGetNumberOfPlugins(void);
OfxPlugin* OfxGetPlugin(int nth);
OfxStatus OfxSetHost(const OfxHost* host);
}

namespace morvanta::ofx::testing {

inline std::filesystem::path scratch_dir() {
  const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
  std::filesystem::path dir = scratch ? scratch : std::filesystem::temp_directory_path().string();
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    dir /= std::string(info->test_suite_name()) + "." + info->name();
  }
  std::filesystem::create_directories(dir);
  return dir;
}

// The export button names its preset by the second in /tmp: tests in other processes that press
// it take turns, so that one test's preset, removed as it ends, cannot free a name another test
// holds taken.
class PresetNameLock {
 public:
  PresetNameLock() : fd_(::open("/tmp/morvanta-export-button-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~PresetNameLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PresetNameLock(const PresetNameLock&) = delete;
  PresetNameLock& operator=(const PresetNameLock&) = delete;

 private:
  int fd_;
};

inline host::HostConfig managed_host() {
  host::HostConfig config;
  config.colour_management_style = "OfxImageEffectColourManagementFull";
  return config;
}

// A host with the plug-in (the `index`th of a program that registers several) loaded and
// described in the filter context.
struct Loaded {
  explicit Loaded(host::HostConfig config = {}, size_t plugin_index = 0)
      : host(std::move(config)), index(plugin_index) {
    host.open_entry_points(&OfxGetNumberOfPlugins, &OfxGetPlugin, &OfxSetHost);
    if (host.plugin_count() <= index) return;
    load_status = host.load(index);
    if (load_status != kOfxStatOK) return;
    describe_status = host.describe(index);
    context_status = host.describe_in_context(index, kOfxImageEffectContextFilter);
  }
  ~Loaded() {
    if (load_status == kOfxStatOK) host.unload(index);
  }

  std::unique_ptr<host::Instance> create() {
    OfxStatus status = kOfxStatFailed;
    auto instance = host.create_instance(index, kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    return instance;
  }

  host::Host host;
  size_t index = 0;
  OfxStatus load_status = kOfxStatFailed;
  OfxStatus describe_status = kOfxStatFailed;
  OfxStatus context_status = kOfxStatFailed;
};

// The plug-in's effect instance behind a host instance.
inline Interaction* effect_of(const host::Instance& instance) {
  OfxPropertySetHandle props = nullptr;
  if (OFX::Private::gEffectSuite->getPropertySet(instance.handle(), &props) != kOfxStatOK) return nullptr;
  void* data = nullptr;
  if (OFX::Private::gPropSuite->propGetPointer(props, kOfxPropInstanceData, 0, &data) != kOfxStatOK) return nullptr;
  return dynamic_cast<Interaction*>(static_cast<OFX::ImageEffect*>(data));
}

}  // namespace morvanta::ofx::testing
