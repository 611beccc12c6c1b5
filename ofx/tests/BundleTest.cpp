// The assembled bundle, loaded as hosts load it.
#include <morvanta/host/Host.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace morvanta;

// Takes the bundle through a host's whole life cycle: load, describe, describe in a context,
// create, render, destroy, unload. ASSERT guards the steps that later ones build on; EXPECT is
// used where the run can usefully go on, so a failed render still reaches destroy and unload.
TEST(Bundle, LoadsDescribesAndRendersInTheTestHost) {
  const std::filesystem::path bundle = MORVANTA_BUNDLE;
  ASSERT_TRUE(std::filesystem::exists(bundle / "Contents/Linux-x86-64/MorvantaCorvelaneMonitor.ofx"));
  ASSERT_TRUE(std::filesystem::exists(bundle / "Contents/Resources/default.fatbin"));
  ASSERT_TRUE(std::filesystem::exists(bundle / "Contents/apps/LutGenerator"));
  ASSERT_TRUE(std::filesystem::exists(bundle / "Contents/apps/ProfileFetcher"));

  host::Host host;
  host.open_bundle(bundle.string());
  ASSERT_EQ(host.plugin_count(), 1u);
  EXPECT_EQ(host.plugin(0).identifier, "com.morvanta.corvelane_monitor.v7");
  ASSERT_EQ(host.load(0), kOfxStatOK);
  ASSERT_EQ(host.describe(0), kOfxStatOK);
  // Both contexts run on one load of the plug-in, so the second pass also shows that a new
  // instance can be made after an earlier one was destroyed.
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    ASSERT_EQ(host.describe_in_context(0, context), kOfxStatOK);
    auto instance = host.create_instance(0, context);
    ASSERT_TRUE(instance);
    const host::FloatImage source = host::make_chart(64, 36);
    for (const bool cuda : {false, true}) {
      host::FloatImage output(64, 36);
      EXPECT_EQ(instance->render(source, output, 0, 1, cuda), kOfxStatOK);
      // Checked after each render, so images left over by the first pass are not put down to the
      // CUDA pass.
      EXPECT_EQ(instance->outstanding_images(), 0u);
    }
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
  }
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(host.messages().empty()) << host.messages().front().text;
  EXPECT_EQ(host.unload(0), kOfxStatOK);
}

TEST(Bundle, WorksWhereverItIsCopied) {
  const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path copy =
      std::filesystem::path(scratch) / "elsewhere" / "MorvantaCorvelaneMonitor.ofx.bundle";
  // std::filesystem::copy reports an error for files that already exist, so a copy left by an
  // earlier run has to go first.
  std::filesystem::remove_all(copy.parent_path());
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy(MORVANTA_BUNDLE, copy, std::filesystem::copy_options::recursive);
  // The plug-in finds its kernel module from its own location.
  ::unsetenv("MORVANTA_INSTALLATION_PATH");

  host::HostConfig config;
  config.colour_management_style = "OfxImageEffectColourManagementFull";
  host::Host host(config);
  host.open_bundle(copy.string());
  ASSERT_EQ(host.plugin_count(), 1u);
  ASSERT_EQ(host.load(0), kOfxStatOK);
  ASSERT_EQ(host.describe(0), kOfxStatOK);
  ASSERT_EQ(host.describe_in_context(0, kOfxImageEffectContextFilter), kOfxStatOK);
  auto instance = host.create_instance(0, kOfxImageEffectContextFilter);
  ASSERT_TRUE(instance);
  // False colours are off by default, so this makes the render run with a tool switched on.
  instance->set_user_value("falseColorEnabled", "true");
  host::FloatImage output;
  EXPECT_EQ(instance->render(host::make_chart(96, 54), output, 0, 0, false), kOfxStatOK);
  EXPECT_TRUE(host.messages().empty()) << host.messages().front().text;
  EXPECT_EQ(instance->destroy(), kOfxStatOK);
  EXPECT_EQ(host.unload(0), kOfxStatOK);
}
