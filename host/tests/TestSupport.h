#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "morvanta/host/Host.h"

namespace morvanta::host::testing {

// Settings come from the environment, else from what the build compiled in.
inline std::string env(const char* name) {
  static const bool defaults = [] {
    ::setenv("MORVANTA_SAMPLE_BUNDLE", MORVANTA_SAMPLE_BUNDLE_PATH, 0);
    ::setenv("MORVANTA_NO_ENTRY_BUNDLE", MORVANTA_NO_ENTRY_BUNDLE_PATH, 0);
    ::setenv("MORVANTA_OFX_RENDER", MORVANTA_OFX_RENDER_PATH, 0);
    ::setenv("MORVANTA_HOST_WITH_CUDA", MORVANTA_HOST_TEST_CUDA ? "1" : "0", 0);
    ::setenv("MORVANTA_TEST_SCRATCH", MORVANTA_HOST_TEST_SCRATCH, 0);
    ::setenv("OFX_PLUGIN_LOGFILE", MORVANTA_HOST_TEST_SCRATCH "/ofx.log", 0);
    return true;
  }();
  (void)defaults;
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Sets the defaults before any plug-in is loaded.
inline const bool kEnvironmentReady = (env("MORVANTA_SAMPLE_BUNDLE"), true);

// A host with the sample effect loaded, described in the filter context, and one instance.
struct Sample {
  explicit Sample(HostConfig config = {}) : host(std::move(config)) {
    host.open_bundle(env("MORVANTA_SAMPLE_BUNDLE"));
    load_status = host.load(0);
    if (load_status != kOfxStatOK) return;
    EXPECT_EQ(host.describe(0), kOfxStatOK);
    EXPECT_EQ(host.describe_in_context(0, kOfxImageEffectContextFilter), kOfxStatOK);
    OfxStatus s = kOfxStatOK;
    instance = host.create_instance(0, kOfxImageEffectContextFilter, &s);
    EXPECT_EQ(s, kOfxStatOK);
  }
  ~Sample() {
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
      instance.reset();
    }
    if (load_status == kOfxStatOK) {
      EXPECT_EQ(host.unload(0), kOfxStatOK);
    }
  }
  Host host;
  OfxStatus load_status = kOfxStatFailed;
  std::unique_ptr<Instance> instance;
};

inline bool with_cuda() { return env("MORVANTA_HOST_WITH_CUDA") == "1"; }

}  // namespace morvanta::host::testing
