/*
 * Checks that profile, vendor and model records survive conversion to JSON and MessagePack and
 * back, and that malformed input ends in an exception. Valid records are built as objects; the
 * awkward ones are assembled byte by byte, which gives exact control over number encodings and
 * nesting depth. No files are involved.
 */
#include <morvanta/profile/ProfileInfo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using morvanta::camera::Model;
using morvanta::camera::Vendor;
using FilmProfile = morvanta::common::profile::ProfileInfo;
using CameraProfile = morvanta::camera::ProfileInfo;

FilmProfile film_profile() {
  FilmProfile p;
  p.id = "kodak-vision3-250d";
  p.caption = "Kodak Vision3 250D";
  p.local_path = "LUTs/film/kodak-vision3-250d.mlut";
  p.revision = 42;
  // Differs from the default of true, so a conversion that dropped this member would be noticed.
  p.published = false;
  p.vendor = "Kodak";
  p.description = "Daylight negative, \"5207\"";
  return p;
}

CameraProfile camera_profile() {
  CameraProfile p;
  p.id = "arri-alexa-logc3";
  p.caption = "LogC3";
  p.local_path = "LUTs/camera/arri/logc3.clut";
  p.vendor_id = "arri";
  p.model_id = "alexa";
  return p;
}

// Compares the JSON text of both records, so the types need no operator==. Only members that take
// part in the JSON conversion are compared.
template <class T>
void expect_same_json(const T& a, const T& b) {
  EXPECT_EQ(nlohmann::json(a).dump(), nlohmann::json(b).dump());
}

TEST(ProfileRecords, JsonAndMessagePackRoundTrip) {
  const auto film = film_profile();
  expect_same_json(nlohmann::json(film).get<FilmProfile>(), film);
  expect_same_json(morvanta::profile::from_msgpack<FilmProfile>(morvanta::profile::to_msgpack(film)), film);

  const auto camera = camera_profile();
  expect_same_json(nlohmann::json(camera).get<CameraProfile>(), camera);
  expect_same_json(morvanta::profile::from_msgpack<CameraProfile>(morvanta::profile::to_msgpack(camera)), camera);

  const Vendor vendor{"arri", "ARRI", false};
  expect_same_json(morvanta::profile::from_msgpack<Vendor>(morvanta::profile::to_msgpack(vendor)), vendor);
  const Model model{"alexa", "arri", "Alexa", true};
  expect_same_json(morvanta::profile::from_msgpack<Model>(morvanta::profile::to_msgpack(model)), model);
}

TEST(ProfileRecords, OptionalMembersDefaultAndIdIsRequired) {
  const auto p = nlohmann::json{{"id", "x"}}.get<FilmProfile>();
  EXPECT_EQ(p.id, "x");
  EXPECT_TRUE(p.published);
  EXPECT_TRUE(p.local_path.empty());

  EXPECT_THROW(nlohmann::json({{"caption", "no id"}}).get<FilmProfile>(), nlohmann::json::exception);
  // An id alone makes a film profile, as above, but not a camera profile.
  EXPECT_THROW(nlohmann::json({{"id", "c"}}).get<CameraProfile>(), nlohmann::json::exception);
  // MessagePack never uses the byte 0xc1, so this fails in the parser, before any member is looked
  // at.
  const std::vector<std::uint8_t> garbage{0xc1, 0x00};
  EXPECT_THROW(morvanta::profile::from_msgpack<FilmProfile>(garbage), nlohmann::json::exception);
}

// MessagePack of a map {"id": "x", "revision": <value>}, the value's bytes given.
std::vector<std::uint8_t> record_with_revision(std::vector<std::uint8_t> value) {
  // The bytes stop right after the key "revision" of the map's second and last pair, so the caller
  // has to supply exactly one complete MessagePack value.
  std::vector<std::uint8_t> bytes{0x82, 0xa2, 'i', 'd', 0xa1, 'x', 0xa8, 'r', 'e', 'v', 'i', 's', 'i', 'o', 'n'};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

// float 64 of a double, big-endian.
std::vector<std::uint8_t> float64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  std::vector<std::uint8_t> out{0xcb};
  // Shifting from the top byte down gives big-endian output on any host: 7.0 has the bits
  // 0x401c000000000000 and becomes 0xcb, 0x40, 0x1c and six zero bytes.
  for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(bits >> (8 * i)));
  return out;
}

TEST(ProfileRecords, RevisionsBeyondTheIntegerRangeAreRefused) {
  using morvanta::profile::from_msgpack;
  // 2^63 and beyond, NaN and -2^63 - 2^11 (the next double below -2^63) do not fit.
  for (const double v : {1e300, 9223372036854775808.0, -9223372036854777856.0, std::nan("")})
    EXPECT_THROW(from_msgpack<FilmProfile>(record_with_revision(float64(v))), std::exception) << v;
  // uint 64 of 2^63.
  EXPECT_THROW(from_msgpack<FilmProfile>(record_with_revision({0xcf, 0x80, 0, 0, 0, 0, 0, 0, 0})), std::exception);

  // The range is not symmetric: -2^63 is the lowest int64 and exact as a double, so it is
  // accepted, while 2^63 is one above the highest and is refused.
  EXPECT_EQ(from_msgpack<FilmProfile>(record_with_revision(float64(-9223372036854775808.0))).revision,
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(from_msgpack<FilmProfile>(record_with_revision(float64(7.0))).revision, 7);
  // 2^63 - 1 in an unsigned encoding still fits, so it is the value that decides and not the
  // encoding's type.
  EXPECT_EQ(from_msgpack<FilmProfile>(record_with_revision({0xcf, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))
                .revision,
            std::numeric_limits<std::int64_t>::max());
}

TEST(ProfileRecords, DeepNestingIsRefusedWithoutRecursingThroughIt) {
  using morvanta::profile::from_msgpack;
  using morvanta::profile::max_record_depth;
  // Arrays of one element nested n deep around nil, as the value of "caption".
  const auto nested = [](std::size_t n) {
    std::vector<std::uint8_t> bytes{0x82, 0xa2, 'i', 'd', 0xa1, 'x'};
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // c and a of "caption" would become part of \xa7.
    for (const char c : std::string("\xa7" "caption")) bytes.push_back(std::uint8_t(c));
    bytes.insert(bytes.end(), n, 0x91);
    bytes.push_back(0xc0);
    return bytes;
  };
  // Such depth costs only about 100 kB of input, yet a reader recursing once per level could
  // exhaust the stack before it reports anything.
  EXPECT_THROW(from_msgpack<FilmProfile>(nested(100000)), std::length_error);
  EXPECT_THROW(from_msgpack<FilmProfile>(nested(max_record_depth)), std::length_error) << "the map is a level";
  // Within the bound the record is read (and its caption, an array, is of the wrong type).
  EXPECT_THROW(from_msgpack<FilmProfile>(nested(max_record_depth - 1)), nlohmann::json::type_error);
}

}  // namespace
