#include <morvanta/profile/ProfileInfo.h>

#include <gtest/gtest.h>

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
  EXPECT_THROW(nlohmann::json({{"id", "c"}}).get<CameraProfile>(), nlohmann::json::exception);
  const std::vector<std::uint8_t> garbage{0xc1, 0x00};
  EXPECT_THROW(morvanta::profile::from_msgpack<FilmProfile>(garbage), nlohmann::json::exception);
}

}  // namespace
