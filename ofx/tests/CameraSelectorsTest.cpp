// The camera vendor, model and format choices through the test host, over a fixture camera
// storage: what the choices offer and hold after the hidden identifiers are restored or the
// user picks an option.
#include "PluginTestSupport.h"
#include "ToolEditions.h"

#include <morvanta/Defaults.h>
#include <morvanta/platform/User.h>

#include <ofxParam.h>

#include <array>
#include <optional>
#include <tuple>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace editions = morvanta::ofx::testing::editions;

namespace {

// Vendors in the storage's order; two share a caption. Models and profiles of some of them.
// Records are replaced in place, so a second run writes the same storage.
void fill_camera_storage() {
  platform::User writer("test.tools.camera", platform::UserHolder::default_root, true,
                        platform::UserHolder::read_write);
  auto& storage = *writer.get_camera_storage();
  // The put calls return an error that is true on failure, hence ASSERT_FALSE. The order given
  // here is the order of the options later: ARRI is option 1 and the two Twins are options 4 and
  // 5.
  for (const auto& [id, caption] : {std::pair{"arri", "ARRI"}, std::pair{"red", "RED"}, std::pair{"sony", "Sony"},
                                    std::pair{"twin-a", "Twin"}, std::pair{"twin-b", "Twin"}})
    ASSERT_FALSE(storage.put_vendor({id, caption, true}));
  for (const auto& [id, vendor, caption] :
       {std::tuple{"alexa", "arri", "Alexa"}, std::tuple{"amira", "arri", "Amira"},
        std::tuple{"venice", "sony", "Venice"}, std::tuple{"model-a", "twin-a", "Model A"},
        std::tuple{"model-b", "twin-b", "Model B"}})
    ASSERT_FALSE(storage.put_model({id, vendor, caption, true}));
  // Only Alexa and Venice get profiles. The models without any are needed for the cases where a
  // model is picked but the format list stays empty.
  for (const auto& [id, vendor, model, caption] :
       {std::tuple{"logc3", "arri", "alexa", "LogC3"}, std::tuple{"logc4", "arri", "alexa", "LogC4"},
        std::tuple{"slog3", "sony", "venice", "S-Log3"}}) {
    camera::ProfileInfo profile;
    profile.id = id;
    profile.vendor_id = vendor;
    profile.model_id = model;
    profile.caption = caption;
    profile.local_path = std::string("LUTs/camera/") + id + ".clut";
    ASSERT_FALSE(storage.put_profile(profile));
  }
}

// What one choice must show. The value is an index into the options, where 0 is the leading
// Select... or Deselect entry.
struct Choice {
  std::vector<std::string> options;
  int value;  // -1: not checked
  bool enabled;
};

// One run of the test: the fields up to pick are inputs, applied in the order they are written,
// and the rest is the state expected afterwards.
struct Case {
  const char* what;
  bool filled;
  std::array<const char*, 3> stored;  // vendor, model and format identifiers restored first
  const char* source;
  std::optional<std::pair<const char*, int>> pick;  // a user's pick of an option
  Choice vendor, model, format;
  bool download_secret;
  std::array<const char*, 3> ids;  // the hidden identifiers afterwards
};

// The first entry depends on the selection: Deselect while a listed vendor is chosen, Select...
// while none is.
const std::vector<std::string> vendors_deselect = {"Deselect", "ARRI", "RED", "Sony", "Twin", "Twin"};
const std::vector<std::string> vendors_select = {"Select...", "ARRI", "RED", "Sony", "Twin", "Twin"};
const std::vector<std::string> select_only = {"Select..."};

}  // namespace

// Each case starts from a fresh plug-in, restores the hidden identifiers, selects the source,
// makes the pick if there is one, and then compares the three choices, the download button and the
// identifiers.
TEST(CameraSelectors, ChoicesFollowTheStorageAndTheStoredPicks) {
  fill_camera_storage();
  // A user's pick fills in what depends on it: vendor option 3 is Sony, so the model becomes
  // venice and the format slog3. Restored identifiers do not: sony alone leaves the model at 0. A
  // choice is enabled once its parent's identifier is set, even if unlisted, so canon shows vendor
  // 0 but an enabled model. Option 5 is found by its caption, Twin, which first matches option 4.
  // The download button shows only with the camera source and no vendors.
  const Case cases[] = {
      {"no vendor in the storage", false, {"", "", ""}, "camera", std::nullopt,
       {select_only, 0, true}, {select_only, 0, false}, {select_only, 0, false}, false, {"", "", ""}},
      {"stored vendor at the third place, no model", true, {"sony", "", ""}, "camera", std::nullopt,
       {vendors_deselect, 3, true}, {{"Select...", "Venice"}, 0, true}, {select_only, 0, false}, true,
       {"sony", "", ""}},
      {"every pick stored", true, {"arri", "alexa", "logc4"}, "camera", std::nullopt,
       {vendors_deselect, 1, true}, {{"Deselect", "Alexa", "Amira"}, 1, true}, {{"Deselect", "LogC3", "LogC4"}, 2, true},
       true, {"arri", "alexa", "logc4"}},
      {"a vendor the storage no longer lists", true, {"canon", "", ""}, "camera", std::nullopt,
       {vendors_select, 0, true}, {select_only, 0, true}, {select_only, 0, false}, true, {"canon", "", ""}},
      {"picking a vendor takes its first model and profile", true, {"", "", ""}, "camera",
       std::pair{"inputVendor", 3}, {vendors_deselect, 3, true}, {{"Deselect", "Venice"}, 1, true},
       {{"Deselect", "S-Log3"}, 1, true}, true, {"sony", "venice", "slog3"}},
      {"the second of two equal captions names the first record", true, {"", "", ""}, "camera",
       std::pair{"inputVendor", 5}, {vendors_deselect, 4, true}, {{"Deselect", "Model A"}, 1, true},
       {select_only, 0, true}, true, {"twin-a", "model-a", ""}},
      {"picking option 0 deselects", true, {"arri", "alexa", "logc3"}, "camera", std::pair{"inputVendor", 0},
       {vendors_select, 0, true}, {select_only, 0, false}, {select_only, 0, false}, true, {"", "", ""}},
      {"picking a model takes its first profile", true, {"arri", "alexa", "logc4"}, "camera",
       std::pair{"inputModel", 2}, {vendors_deselect, 1, true}, {{"Deselect", "Alexa", "Amira"}, 2, true},
       {select_only, 0, true}, true, {"arri", "amira", ""}},
      {"picking a format", true, {"arri", "alexa", "logc3"}, "camera", std::pair{"inputFormat", 2},
       {vendors_deselect, 1, true}, {{"Deselect", "Alexa", "Amira"}, 1, true},
       {{"Deselect", "LogC3", "LogC4"}, 2, true}, true, {"arri", "alexa", "logc4"}},
      {"a source that is not the camera", true, {"arri", "alexa", "logc3"}, "aces_linear", std::nullopt,
       {select_only, -1, false}, {select_only, -1, false}, {select_only, -1, false}, true,
       {"arri", "alexa", "logc3"}},
      {"no vendor, not the camera", false, {"", "", ""}, "aces_linear", std::nullopt,
       {select_only, -1, false}, {select_only, -1, false}, {select_only, -1, false}, true, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded({}, c.filled ? editions::camera_filled : editions::camera_empty);
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    // The camera entry of the source list exists only for a host of the full list that offers
    // cameras; the input context takes its list when it is made.
    const Defaults::Host kind = Defaults::get_host();
    Defaults::set_host(Defaults::generic);
    Defaults::set_camera_supported(true);
    auto instance = loaded.create();
    // Put back before the ASSERT on the instance, so that a failed creation does not leave the
    // changed settings to later tests. Loading leaves camera support off, so false is the value to
    // return to.
    Defaults::set_camera_supported(false);
    Defaults::set_host(kind);
    ASSERT_TRUE(instance);
    const char* hidden[] = {"inputVendorId", "inputModelId", "inputFormatId"};
    // The identifiers have to be in place before the source is chosen, because the rebuild it
    // starts looks them up in the storage.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(instance->set_user_value(hidden[i], c.stored[i]), kOfxStatOK);
    // Choosing the source rebuilds the choices; for the other source, from the camera first.
    ASSERT_EQ(instance->set_user_value("inputSource", "camera"), kOfxStatOK);
    ASSERT_EQ(instance->set_user_value("inputSource", c.source), kOfxStatOK);
    if (c.pick) {
      // Values go in as text, so a choice is picked by its index written as a number, such as "3"
      // for Sony.
      ASSERT_EQ(instance->set_user_value(c.pick->first, std::to_string(c.pick->second)), kOfxStatOK);
    }
    for (const auto& [name, wanted] : {std::pair{"inputVendor", &c.vendor}, std::pair{"inputModel", &c.model},
                                       std::pair{"inputFormat", &c.format}}) {
      const host::ParamInfo p = instance->param(name);
      EXPECT_EQ(p.options, wanted->options) << name;
      // With a source other than the camera the expected value is -1, and just the options and the
      // enabled state are compared.
      if (wanted->value >= 0) {
        EXPECT_EQ(instance->value_text(name), std::to_string(wanted->value)) << name;
      }
      EXPECT_EQ(p.prop(kOfxParamPropEnabled), wanted->enabled ? "1" : "0") << name;
    }
    EXPECT_EQ(instance->param("cameraDownloadButton").secret, c.download_secret);
    // The identifiers are what is kept of a pick: switching to another source disables the choices
    // but must leave arri, alexa and logc3 as they were.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(instance->string_value(hidden[i]), c.ids[i]) << hidden[i];
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
  }
}
