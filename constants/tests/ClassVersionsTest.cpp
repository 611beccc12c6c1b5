// cereal's JSON archives first: they make rapidjson's assertions throw.
#include <cereal/archives/json.hpp>

#include <morvanta/constants/ClassVersions.h>
#include <morvanta/platform/User.h>

#include <gtest/gtest.h>

#include <sstream>
#include <typeindex>

namespace {

template <class T>
std::size_t key() {
  // cereal keys its version table by this same hash, so the lookup finds the entries that its
  // registration macros made.
  return std::type_index(typeid(T)).hash_code();
}

// One table for the whole process, returned by reference: each call sees its present content, not
// a copy.
const auto& table() { return cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping; }

template <class T>
std::uint32_t registered() {
  // A lookup with find adds nothing, whereas operator[] would insert a 0 for a missing type. The
  // 9999 stands for "not registered" and keeps that apart from a registered version 0, such as
  // that of Camera::Exposure.
  const auto found = table().find(key<T>());
  return found == table().end() ? 9999 : found->second;
}

// Reads the table without storing anything in this test, so the entries must come from the
// registrations that the included headers run at load.
TEST(ClassVersions, EveryStoredTypeIsRegisteredAtLoad) {
  using namespace morvanta::states;
  struct Row {
    const char* name;
    std::uint32_t actual;
    std::uint32_t expected;
  };
  const Row rows[] = {
      {"State", registered<morvanta::State>(), 7},
      {"Input", registered<Input>(), 8},
      {"Developer", registered<Developer>(), 2},
      {"CAReduction", registered<CAReduction>(), 1},
      {"WhiteBalance", registered<WhiteBalance>(), 1},
      {"Camera", registered<Camera>(), 2},
      {"Camera::Exposure", registered<Camera::Exposure>(), 0},
      {"FilmProfile", registered<FilmProfile>(), 3},
      {"FilmCompression", registered<FilmCompression>(), 1},
      {"Cut", registered<Cut>(), 1},
      {"CLutFile", registered<CLutFile>(), 3},
      {"Expand", registered<Expand>(), 2},
      {"Print", registered<Print>(), 5},
      {"ColorHead", registered<ColorHead>(), 2},
      {"ColorHead::Blending", registered<ColorHead::Blending>(), 0},
      {"SplitToning", registered<SplitToning>(), 2},
      {"Halation", registered<Halation>(), 3},
      {"Bloom", registered<Bloom>(), 2},
      {"Grain", registered<Grain>(), 5},
      {"Vignette", registered<Vignette>(), 2},
      {"Position", registered<Position>(), 1},
      {"FilmDamage", registered<FilmDamage>(), 3},
      {"PatchState", registered<PatchState>(), 2},
      {"FilmBreath", registered<FilmBreath>(), 2},
      {"GateWeave", registered<GateWeave>(), 2},
      {"TimeCurve", registered<TimeCurve>(), 0},
      {"Overscan", registered<Overscan>(), 2},
      {"Output", registered<Output>(), 4},
      {"FalseColors", registered<FalseColors>(), 3},
      {"ClippingColors", registered<ClippingColors>(), 1},
      {"Export", registered<Export>(), 4},
      {"Transform", registered<Transform>(), 2},
      {"Warp", registered<Warp>(), 1},
      {"Angle", registered<Angle>(), 1},
      {"Crop", registered<Crop>(), 1},
      {"Point", registered<Point>(), 1},
      {"Translate", registered<Translate>(), 1},
      {"GrainProfileList", registered<GrainProfileList>(), 1},
      {"ProfileItem<Grain>", registered<detail::ProfileItem<Grain>>(), 1},
      {"FilmDamageProfileList", registered<FilmDamageProfileList>(), 3},
      {"ProfileItem<FilmDamage>", registered<detail::ProfileItem<FilmDamage>>(), 3},
  };
  // EXPECT goes on after a mismatch, so one run names each row that differs.
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

TEST(ClassVersions, WritingLeavesTheTableAsItIsAndRegisteringAgainKeepsTheFirstNumber) {
  // cereal adds a type to the table when it first saves one that is not there yet, so a growing
  // table would reveal a stored type that was not registered at load.
  const auto size_before = table().size();
  std::ostringstream out;
  // A false result means no error: the document goes to the stream, and the user's folder need not
  // exist for that.
  EXPECT_FALSE(morvanta::State{}.store(out, morvanta::platform::User("c", "/nonexistent/versions")));
  EXPECT_EQ(table().size(), size_before);

  // emplace leaves an existing key alone, so the 99 is dropped and Input stays at 8. For the same
  // reason this line does not disturb the other test.
  cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping.emplace(
      key<morvanta::states::Input>(), 99);
  EXPECT_EQ(registered<morvanta::states::Input>(), 8u);
}

}  // namespace
