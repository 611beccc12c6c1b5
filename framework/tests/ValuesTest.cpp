/*
 * Tests the small value types behind the sliders and the CLutFile reference to a lookup table
 * file. The numeric part checks how slider positions are mapped to processing values and when two
 * of them count as equal. The CLutFile part checks three things that depend on each other: when
 * the id hash is recomputed, how the storage folder and local path are joined without leaving the
 * folder, and how the reference is written to and read from JSON.
 */
#include "JsonHelpers.h"

#include <morvanta/StringHash.h>
#include <morvanta/profile/ProfileInfo.h>
#include <morvanta/states/Light.h>
#include <morvanta/states/Values.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using morvanta::states::CLutFile;
using morvanta::states::Limits;
using morvanta::states::Segment;
using morvanta::states::Threshold;

TEST(Limits, NormalizedValueMapsLinearlyWithoutClamping) {
  struct Case {
    Limits limits;
    bool inverted;
    float expected;
  };
  const Case cases[] = {
      {{50, 0, 100, 0, 1}, false, 0.5f},     {{50, 0, 100, 0, 1}, true, 0.5f},
      {{100, 0, 100, 0, 1}, false, 1.0f},    {{100, 0, 100, 0, 1}, true, 0.0f},
      {{0, -100, 100, -0.8f, 0.8f}, false, 0.0f}, {{150, 0, 100, 0, 1}, false, 1.5f},
      {{75, 100, 0, 0.1f, 16}, false, 4.075f},  // falling range of the grain resolution
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.limits.get_normalized_value(c.inverted), c.expected, 1e-6f)
        << c.limits.value << " inverted " << c.inverted;
  }
  // A document may hold a range without width: it normalises to the bottom of the range, not NaN.
  EXPECT_EQ(Limits({1, 5, 5, 0, 1}).get_normalized_value(false), 0.0f);
  // Inverting doesn't turn the empty range over: the result is still the bottom, 0.25, and not the
  // top.
  EXPECT_EQ(Limits({1, 5, 5, 0.25f, 1}).get_normalized_value(true), 0.25f);
}

// For the first operand the tolerance is |1 / 100| * 0.5 = 0.005, so a difference of 0.004 is
// equal and 0.006 is not. Because it depends on the left side, equality isn't symmetric and
// swapping operands can change the answer.
TEST(Limits, ComparisonToleranceComesFromTheLeftOperand) {
  const Limits a{50, 0, 100, 0, 1};
  EXPECT_TRUE(a == (Limits{50.004f, 0, 100, 0, 1}));
  EXPECT_FALSE(a == (Limits{50.006f, 0, 100, 0, 1}));
  EXPECT_FALSE(a == (Limits{50, 0.006f, 100, 0, 1}));
  EXPECT_TRUE(a == (Limits{50, 0, 100, 7, 9}));  // processing ranges are not compared
  // The other way round the tolerance is |4 / 100| * 0.5 = 0.02.
  const Limits wide{50.006f, 0, 100, 0, 4};
  EXPECT_TRUE(wide == a);
  EXPECT_FALSE(a == wide);
}

TEST(SliderValues, SegmentAndThresholdMappings) {
  const Segment segment{20, 0, 100};
  EXPECT_FLOAT_EQ(segment.get_value(), 0.2f);
  EXPECT_NEAR(segment.get_effective_value(), 0.3408f, 1e-6f);
  EXPECT_FLOAT_EQ((Threshold{75, 0, 100}.get_upper()), 0.625f);

  morvanta::states::Bloom bloom;
  // Both results scale with the one diffusion amount nested in bloom.bloom. Its default position
  // counts as 0.7, giving 25.2 and 8.4; the ends of the slider give the full 36 and 0.
  EXPECT_FLOAT_EQ(bloom.get_smoothness(), 0.7f * 36.0f);
  EXPECT_FLOAT_EQ(bloom.bloom.get_diffusion_depth(), 0.7f * 12.0f);
  bloom.bloom.diffusion_amount.value = 100;
  EXPECT_FLOAT_EQ(bloom.get_smoothness(), 36.0f);
  bloom.bloom.diffusion_amount.value = 0;
  EXPECT_FLOAT_EQ(bloom.get_smoothness(), 0.0f);
}

TEST(CLutFile, CopyKeepsTheStoredHashAndAssignmentRecomputesIt) {
  const CLutFile blank;
  // The largest 64-bit value marks a reference whose hash has not been computed; it isn't the hash
  // of the empty id.
  EXPECT_EQ(blank.id_hash, std::numeric_limits<std::uint64_t>::max());
  const CLutFile copy(blank);
  EXPECT_EQ(copy.id_hash, std::numeric_limits<std::uint64_t>::max());
  CLutFile assigned;
  // Declared first and assigned afterwards on purpose: writing it as one initialisation would call
  // the copy constructor and keep the marker value.
  assigned = blank;
  EXPECT_EQ(assigned.id_hash, morvanta::string_hash(""));

  CLutFile reference;
  reference.cache_dir = "/cache";
  reference.is_exist = true;
  morvanta::network::ProfileInfoProtocol profile;
  profile.id = "kodak";
  profile.local_path = "LUTs/film/kodak.mlut";
  reference.set(profile);
  EXPECT_EQ(reference.id_hash, morvanta::string_hash("kodak"));
  EXPECT_EQ(reference.local_path, "LUTs/film/kodak.mlut");
  EXPECT_EQ(reference.cache_dir, "/cache");  // folders and flags stay
  EXPECT_TRUE(reference.is_exist);
  reference.set_id("fuji");
  EXPECT_EQ(reference.id_hash, morvanta::string_hash("fuji"));
  reference.set("agfa", "a.mlut");
  EXPECT_EQ(reference.id_hash, morvanta::string_hash("agfa"));
}

// The dots are resolved in the text before the check, so going up is allowed as long as the path
// stays below the folder. "../b2/x" would become /a/b2/x, which begins with the characters "/a/b";
// comparing plain prefixes would let it through.
TEST(CLutFile, PathsStayInsideTheStorageFolder) {
  struct Case {
    const char* storage;
    const char* local;
    const char* expected;
    // Needed beside the path, since an empty local path and a refused one both give an empty
    // result.
    bool refused;
  };
  const Case cases[] = {
      {"/a/b", "c.mlut", "/a/b/c.mlut", false},
      {"/a/b/", "LUTs/./film/c.mlut", "/a/b/LUTs/film/c.mlut", false},
      {"/a/b", "LUTs/../c.mlut", "/a/b/c.mlut", false},
      {"", "c.mlut", "c.mlut", false},  // no storage folder: the local path alone
      {"/a/b", "", "", false},
      {"/a/b", "/etc/passwd", "", true},
      {"/a/b", "../b2/x", "", true},
      {"/a/b", "LUTs/../../x", "", true},
  };
  for (const auto& c : cases) {
    CLutFile reference;
    reference.storage_dir = c.storage;
    reference.local_path = c.local;
    EXPECT_EQ(reference.get_path(), c.expected) << c.storage << " + " << c.local;
    EXPECT_EQ(reference.is_path_refused(), c.refused) << c.storage << " + " << c.local;
  }
}

TEST(CLutFile, JsonFormWithOptionalPaths) {
  const auto text = morvanta::test::to_json(CLutFile{});
  // The three path hashes are those of the empty string, whereas id_hash in the same text is 2^64
  // - 1, the marker of a blank reference.
  const std::string empty_hash = std::to_string(morvanta::string_hash(""));
  EXPECT_EQ(text,
            "{\n    \"record\": {\n        \"id\": \"\",\n        \"is_exist\": false,\n        \"normalize\": true,\n"
            "        \"id_hash\": 18446744073709551615,\n        \"local_path\": \"\",\n"
            "        \"cache_dir_path\": \"\",\n        \"storage_dir_path\": \"\",\n"
            "        \"path_hash\": " + empty_hash + ",\n        \"cache_dir_hash\": " + empty_hash +
                ",\n        \"storage_dir_hash\": " + empty_hash + "\n    }\n}");

  CLutFile target;
  target.cache_dir = "/kept";
  morvanta::test::from_json(
      R"({"r": {"id": "x", "is_exist": true, "normalize": false, "id_hash": 7, "local_path": "p", "storage_dir_path": 5}})",
      target);
  EXPECT_EQ(target.id, "x");
  EXPECT_EQ(target.id_hash, 7u);  // as stored, not recomputed
  EXPECT_EQ(target.local_path, "p");
  EXPECT_EQ(target.cache_dir, "/kept");  // missing: keeps its value
  EXPECT_EQ(target.storage_dir, "");     // wrong type: swallowed

  CLutFile other;
  // normalize and local_path are missing. Unlike the folder paths they are required, so the read
  // throws.
  EXPECT_ANY_THROW(morvanta::test::from_json(R"({"r": {"id": "x", "is_exist": true, "id_hash": 7}})", other));
}

}  // namespace
