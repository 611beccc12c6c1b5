/*
 * Checks the list of input colour spaces that a host can choose from. The first part drives a
 * plain StreamInput by hand: adding, looking up by id or name, and falling back to the default.
 * The second part builds StreamInputPlugin objects, which fill themselves during construction from
 * the host and capability settings in Defaults. Those settings are global to the process, so each
 * test sets them before it constructs a list and sets the host back at the end.
 */
#include <morvanta/Defaults.h>
#include <morvanta/gpu/lut/StreamSpaceTables.h>
#include <morvanta/processor/StreamInput.h>

#include <gtest/gtest.h>

namespace {

using morvanta::StreamSpace;
using morvanta::processor::StreamInput;

// Sets the two fields the lookups compare and leaves the rest of the space at its defaults.
StreamSpace space(const char* id, const char* name) {
  StreamSpace s;
  s.id = id;
  s.name = name;
  return s;
}

TEST(StreamInput, LookupsAreExactAndFallBackToTheDefault) {
  StreamInput list;
  EXPECT_EQ(list.get_source_index_by_id("rec_709_g22"), -1);
  // A failed lookup gives -1, which becomes the largest size_t when cast. That is out of range, so
  // it selects the default; callers may pass a lookup result on without testing it first.
  EXPECT_EQ(list.get_source_by_index(static_cast<std::size_t>(-1)).id, "rec_709_g22");

  EXPECT_TRUE(list.add(space("a", "Alpha")));
  EXPECT_TRUE(list.add(space("b", "Beta")));
  // Refused because of the id alone, although the name is new. The size of 2 below shows that
  // nothing was stored.
  EXPECT_FALSE(list.add(space("a", "Other name")));
  EXPECT_EQ(list.sources_size(), 2u);
  EXPECT_EQ(list.get_source_index_by_id("b"), 1);
  EXPECT_EQ(list.get_source_index_by_id("B"), -1);
  EXPECT_EQ(list.get_source_index_by_name("Alpha"), 0);
  EXPECT_EQ(list.get_source_index_by_name("alpha"), -1);

  list.set_default(space("d", "Default"));
  EXPECT_EQ(list.get_source_by_index(1).name, "Beta");
  // Index 2 is one past the last of two entries and already yields the default.
  EXPECT_EQ(list.get_source_by_index(2).id, "d");
  EXPECT_EQ(list.get_source_by_index(static_cast<std::size_t>(-1)).id, "d");
  EXPECT_EQ(list.get_source()[0].id, "a");  // the default is a copy, not an entry
}

}  // namespace

namespace {

using morvanta::Defaults;
using morvanta::processor::video::StreamInputPlugin;

std::vector<std::string> ids(const StreamInput& list) {
  std::vector<std::string> result;
  for (const auto& s : list.get_source()) result.push_back(s.id);
  return result;
}

TEST(StreamInputPlugin, CorvelaneHostsOfferOneAcesEntry) {
  // The host has to be set before the object is constructed, because the entries are chosen at
  // that point.
  Defaults::set_host(Defaults::corvelane_color_managed);
  const StreamInputPlugin managed;
  EXPECT_EQ(ids(managed), std::vector<std::string>{"aces_cct_ap1"});
  EXPECT_EQ(managed.get_default().id, "aces_cct_ap1");
  EXPECT_EQ(managed.get_default().name, "ACEScct (AP1)");
  const auto& lut = managed.get_source()[0].transform_lut;
  EXPECT_FALSE(lut.is_identity);
  // Compares addresses, not contents: the entry must point at the shared table itself.
  EXPECT_EQ(lut.forward.data, morvanta::ocio::KVX2020::forward::lut::params.data);
  EXPECT_EQ(lut.inverse.data, morvanta::ocio::KVX2020::inverse::lut::params.data);
  EXPECT_TRUE(managed.get_source()[0].transform_func.is_identity);

  Defaults::set_host(Defaults::corvelane);
  const StreamInputPlugin plain;
  EXPECT_EQ(ids(plain), std::vector<std::string>{"aces_linear"});
  EXPECT_EQ(plain.get_default().name, "ACES/linear");
  Defaults::set_host(Defaults::unknown);
}

TEST(StreamInputPlugin, OtherHostsOfferTheSpacesTheCapabilitiesAllow) {
  Defaults::set_host(Defaults::unknown);
  Defaults::set_aces_supported(true);
  Defaults::set_camera_supported(true);
  const StreamInputPlugin full;
  EXPECT_EQ(ids(full), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1",
                                                 "cvl_wg_rec709", "cvl_wg_intermediate", "cineon_log", "camera"}));
  EXPECT_EQ(full.get_default().id, "rec_709_g22");
  EXPECT_TRUE(full.get_default().expandable);
  const auto& camera = full.get_source().back();
  EXPECT_EQ(camera.type, morvanta::MRVT_StreamSpace_Type_Camera);
  EXPECT_EQ(camera.name, "Choose Camera");
  const auto& apple = full.get_source()[2].transform_func;
  EXPECT_FALSE(apple.is_identity);
  EXPECT_TRUE(apple.transfer_params_a.enabled);
  EXPECT_FLOAT_EQ(apple.transfer_params_a.values[0], 1.11111116f);
  const auto& cineon = full.get_source()[6].transform_lut;
  EXPECT_FALSE(cineon.is_identity);
  // This table has a forward direction only. Being no identity doesn't promise an inverse, so a
  // user of the inverse must check its size or data first.
  EXPECT_EQ(cineon.inverse.size, 0u);
  EXPECT_EQ(cineon.inverse.data, nullptr);

  Defaults::set_aces_supported(false);
  Defaults::set_camera_supported(false);
  // With both capabilities off, five of the eight entries disappear. The flags are switched
  // together, so this doesn't show which of them governs which entry.
  EXPECT_EQ(ids(StreamInputPlugin{}), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma"}));

  Defaults::set_host(Defaults::generic);
  const StreamInputPlugin generic;
  const auto& func = generic.get_default().transform_func;
  EXPECT_FALSE(func.is_identity);
  EXPECT_EQ(func.forward_matrix(0, 0), 0.0f);
  EXPECT_TRUE(func.transfer_params_a.enabled);
  // Put back because later tests in the same process read the same settings.
  Defaults::set_host(Defaults::unknown);
  Defaults::set_camera_supported(true);
}

}  // namespace
