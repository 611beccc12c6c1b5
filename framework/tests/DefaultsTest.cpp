#include <morvanta/Defaults.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using morvanta::Defaults;

TEST(Defaults, FalseColorMapPacksSixteenZones) {
  ASSERT_EQ(Defaults::false_color_map.size(), 16u);
  const auto packed = Defaults::get_color_map();
  ASSERT_EQ(packed.size(), 48u);
  EXPECT_FLOAT_EQ(packed[0], 0.28f);
  EXPECT_FLOAT_EQ(packed[1], 0.16f);
  EXPECT_FLOAT_EQ(packed[47], 0.05f);
  EXPECT_FLOAT_EQ(packed[3 * 12 + 2], 0.33f);

  EXPECT_TRUE(morvanta::get_as_mem({}).empty());
  EXPECT_EQ(morvanta::get_as_mem({morvanta::math::float3{1, 2, 3}}), (std::vector<float>{1, 2, 3}));
}

TEST(Defaults, ValuesBeforeAndAfterTheLoadAction) {
  EXPECT_EQ(Defaults::default_profile_id, "kodak-vision3-250d");
  EXPECT_EQ(Defaults::get_host(), 0);
  EXPECT_EQ(Defaults::get_overlay_type(), 0);
  EXPECT_EQ(Defaults::get_falsecolor_orientation(), 0);
  EXPECT_TRUE(Defaults::is_camera_supported());
  EXPECT_FALSE(Defaults::is_aces_supported());
  EXPECT_FALSE(Defaults::is_metal_render_supported());

  Defaults::set_host(Defaults::corvelane_color_managed);
  Defaults::set_camera_supported(false);
  Defaults::set_overlay_type(Defaults::second_option);
  Defaults::set_falsecolor_orientation(Defaults::second_option);
  Defaults::set_aces_supported(true);
  EXPECT_EQ(Defaults::get_host(), 3);
  EXPECT_FALSE(Defaults::is_camera_supported());
  EXPECT_EQ(Defaults::get_overlay_type(), 1000);
  EXPECT_EQ(Defaults::get_falsecolor_orientation(), 1000);
  EXPECT_TRUE(Defaults::is_aces_supported());
}

TEST(Defaults, KeyIsASettingWithABuiltInDefault) {
  EXPECT_EQ(Defaults::key.size(), 32u);
  const auto builtin = Defaults::load_key();

  setenv("MORVANTA_LUT_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F", 1);
  const auto configured = Defaults::load_key();
  ASSERT_EQ(configured.size(), 32u);
  EXPECT_EQ(configured[0], 0x00);
  EXPECT_EQ(configured[10], 0x0a);
  EXPECT_EQ(configured[31], 0x1f);

  for (const char* bad : {"", "00", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
    setenv("MORVANTA_LUT_KEY", bad, 1);
    EXPECT_EQ(Defaults::load_key(), builtin) << bad;
  }
  unsetenv("MORVANTA_LUT_KEY");
}

}  // namespace
