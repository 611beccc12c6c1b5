/*
 * Checks the built-in patch and overscan repositories and the loader for preset lists. Bundles are
 * looked up by the hash of their id, and the order in which ids are returned is part of what is
 * checked. Preset lists are JSON files found below the directory in MORVANTA_INSTALLATION_PATH,
 * which has to be set before a lookup, or they are read straight from a stream. The loader reports
 * failures as error values: code 602 for something not found, 604 for a text that cannot be read.
 */
#include <morvanta/StringHash.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/OverscanRepository.h>
#include <morvanta/repositories/PatchRepository.h>
#include <morvanta/repositories/ProfileLists.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace morvanta::states;
using morvanta::string_hash;

TEST(PatchRepository, ThreeBundlesWithTheirDefaultStates) {
  const auto& repo = morvanta::SimpleSingleton<morvanta::patch_repo>::Instance();
  const auto ids = repo.get_bundle_ids({});
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{string_hash("dust"), string_hash("hairs"), string_hash("scratches")}));
  // Holds the values in which the bundles may differ; what they share is compared with constants
  // in the loop. Rows follow the id order asserted above, since both are indexed by i.
  struct Expected {
    const char* name;
    float amount, size_balance, scale, scale_max;
    bool warp;
    std::int8_t angle;
  };
  const Expected expected[] = {
      {"Dust", 4, 50, 50, 2, true, 1}, {"Hairs", 4, 50, 50, 2, true, 1}, {"Scratches", 2, 25, 20, 1, false, 0}};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& bundle = repo.get_patch_bundle(ids[i]);
    ASSERT_TRUE(bundle);
    const auto& state = bundle->get_patch_state();
    EXPECT_EQ(state.name, expected[i].name);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.amount.value, expected[i].amount);
    EXPECT_EQ(state.amount.normalized_max, 128);
    EXPECT_EQ(state.size_balance.value, expected[i].size_balance);
    EXPECT_EQ(state.scale.value, expected[i].scale);
    EXPECT_EQ(state.scale.normalized_max, expected[i].scale_max);
    EXPECT_EQ(state.negative_balance.value, 0);
    EXPECT_EQ(state.opacity.value, 100);
    EXPECT_EQ(state.chromaticity.value, 100);
    EXPECT_EQ(state.reference_size, 3840u);
    EXPECT_EQ(state.amount_factor, 1.0f);
    EXPECT_TRUE(state.randomize_scale_x && state.randomize_scale_y);
    EXPECT_EQ(state.randomize_warp, expected[i].warp);
    EXPECT_EQ(state.randomize_angle, expected[i].angle);
  }
  EXPECT_FALSE(repo.get_patch_bundle(string_hash("fingerprints")));
  // Filtering by kind none gives the same three bundles as no filter, so none of them turns up
  // under negative.
  EXPECT_EQ(repo.get_bundle_ids({PatchKind::none}).size(), 3u);
  EXPECT_TRUE(repo.get_bundle_ids({PatchKind::negative}).empty());
}

TEST(OverscanRepository, DefaultDefinitionIsRegistered) {
  EXPECT_EQ(morvanta::overscan_repo::get_default_bundle_id(), string_hash("film_gates_academy_super_35mm_137"));
  const auto& repo = morvanta::SimpleSingleton<morvanta::overscan_repo>::Instance();
  const auto& definition = repo.get_patch_bundle(morvanta::overscan_repo::get_default_bundle_id());
  ASSERT_TRUE(definition);
  EXPECT_EQ(definition->id, "film_gates_academy_super_35mm_137");
  ASSERT_FALSE(definition->gates.empty());
  EXPECT_EQ(definition->gates[0].state.id, "film_gate_neat_normal");
  // Lookup by name must give the same definition as lookup by hash; an unknown name gives an empty
  // result.
  EXPECT_EQ(morvanta::overscan_repo::get_patch_bundle(std::string("film_gates_academy_super_35mm_137")), definition);
  EXPECT_FALSE(morvanta::overscan_repo::get_patch_bundle(std::string("film_gates_8mm")));
  // The default comes first, the other formats after it.
  const auto ids = repo.get_bundle_ids({});
  ASSERT_GT(ids.size(), 1u);
  EXPECT_EQ(ids.front(), morvanta::overscan_repo::get_default_bundle_id());
}

std::string bundle_profiles() { return std::string(MORVANTA_TEST_BUNDLE_DIR) + "/Contents/Resources/profiles"; }

// gtest's ASSERT macros cannot be used in a function that returns a value, so a failure is
// recorded and an empty list returned. Callers have to check that profiles is not empty before
// indexing it.
template <class List>
List read_file(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  auto list = detail::read_profile_list<List>(in);
  EXPECT_TRUE(list) << path << ": " << (list ? "" : list.error().message());
  return list ? *list : List{};
}

TEST(PresetLists, ShippedListsLoadFromTheBundle) {
  // The variable is process-wide and outlives this test, so a test that looks lists up by path
  // sets its own value first; the 1 allows overwriting.
  setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_TEST_BUNDLE_DIR, 1);
  // The kind selects a file name prefix: none gives film.json, positive gives positive_film.json
  // in the same directory.
  EXPECT_EQ(detail::profile_list_path("grain", "film", PatchKind::none), bundle_profiles() + "/grain/film.json");
  EXPECT_EQ(detail::profile_list_path("grain", "film", PatchKind::positive),
            bundle_profiles() + "/grain/positive_film.json");

  const auto grain = detail::find_profile_list<GrainProfileList>();
  ASSERT_TRUE(grain) << grain.error().message();
  EXPECT_EQ(grain->default_id, "custom");
  EXPECT_EQ(grain->group_name, "film");
  ASSERT_FALSE(grain->profiles.empty());
  EXPECT_TRUE(grain->profiles[0].profile.available);
  const auto found = grain->find(grain->profiles.back().id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, grain->profiles.back().name);
  // An unknown preset id gives the same code as a list file that does not exist.
  EXPECT_EQ(grain->find("nope").error().code, 602);

  EXPECT_TRUE(detail::find_profile_list<HalationProfileList>());
  EXPECT_TRUE(detail::find_profile_list<BloomProfileList>());
  EXPECT_TRUE(detail::find_profile_list<FilmBreathProfileList>());
  EXPECT_TRUE(detail::find_profile_list<GateWeaveProfileList>());
  const auto damage = read_file<FilmDamageProfileList>(bundle_profiles() + "/damage/dirt.json");
  ASSERT_FALSE(damage.profiles.empty());
  EXPECT_EQ(damage.default_id, "custom");
  EXPECT_EQ(damage.profiles[0].profile.get_damage_type_count(), 3u);
  // The kinds with a prefix are not shipped: loaded lists hold only the plain kind.
  EXPECT_EQ(detail::load_profile_lists<GrainProfileList>().size(), 1u);
}

TEST(PresetLists, MissingListIsNotFound) {
  setenv("MORVANTA_INSTALLATION_PATH", "/nonexistent/bundle", 1);
  const auto missing = detail::find_profile_list<FilmDamageProfileList>();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 602);
  // The message names the list by its file name, "dirt", and not by the record it holds.
  EXPECT_EQ(missing.error().message(), "Morvanta error: Could not find profile repository: dirt");
}

TEST(PresetLists, ReaderUsesTheFileVersionsAndIndexesIds) {
  const std::string segment = R"({"value": 1, "min": 0, "max": 100})";
  // Builds a grain object without a class version; the amount differs per call so that the entries
  // can be told apart.
  const auto grain_v1 = [&](int amount) {
    return R"({"scale": {"value": 2, "min": 1, "max": 48}, "enabled": false, "canvas_size": {"width": 1, "height": 2},
      "amount": {"value": )" + std::to_string(amount) + R"(, "min": 0, "max": 100}, "shadows": )" + segment +
           R"(, "midtones": )" + segment + R"(, "highlights": )" + segment + R"(, "color": )" + segment +
           R"(, "cluster_size": 1, "rotation": 1, "is_colored": true, "is_clustered": true,
      "resolution_factor": {"value": 1, "min": 0, "max": 1}, "resolution_type": 1, "type": 1})";
  };
  // Just the first entry and its profile carry cereal_class_version; the later entries are read
  // with the versions remembered from there. substr(1) drops the brace that the version text has
  // already opened.
  std::istringstream in(R"({"anything": {"cereal_class_version": 1, "name": "grain", "group_name": "film",
    "revision": 3, "default_id": "", "profiles": [
      {"cereal_class_version": 1, "name": "A", "id": "a", "profile": {"cereal_class_version": 1, )" +
                        grain_v1(10).substr(1) + R"(},
      {"name": "B", "id": "b", "profile": )" + grain_v1(20) + R"(},
      {"name": "A again", "id": "a", "profile": )" + grain_v1(30) + R"(}]}})");
  const auto list = detail::read_profile_list<GrainProfileList>(in);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->revision, 3);
  ASSERT_EQ(list->profiles.size(), 3u);
  EXPECT_EQ(list->profiles[1].profile.amount.value, 20);
  EXPECT_EQ(list->profiles[1].profile.type, 0u);  // version 1: no generator type
  // The text stores 1 here, but version 1 does not read the key, so the default 75 stays.
  EXPECT_EQ(list->profiles[1].profile.resolution_factor.value, 75);
  EXPECT_EQ(list->find("a")->name, "A");  // a repeated id maps to its first position
  // The third entry stays in the list, hence the size of 3, but find cannot reach it by id.
  EXPECT_EQ(list->repeated_ids(), std::vector<std::string>{"a"});

  std::istringstream broken(R"({"list": {"cereal_class_version": 1, "name": "grain"}})");
  const auto error = detail::read_profile_list<GrainProfileList>(broken);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().code, 604);
}

TEST(PresetLists, DeeplyNestedListIsAnError) {
  // Parsing 100000 nested arrays by recursion could exhaust the stack, so the reader has to stop
  // at a depth limit and return an error. The message check tells this apart from other failures
  // with code 604.
  std::istringstream deep(R"({"list": {"profiles": )" + std::string(100000, '[') + std::string(100000, ']') + "}}");
  const auto error = detail::read_profile_list<GrainProfileList>(deep);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().code, 604);
  EXPECT_NE(error.error().message().find("nested too deeply"), std::string::npos);
}

}  // namespace
