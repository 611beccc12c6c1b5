/*
 * Checks that the labels shown for each choice and the values behind them stay in step. Exact
 * label lists are compared first, then the sizes of each pair, then chosen entries.
 */
#include <morvanta/constants/Options.h>

#include <gtest/gtest.h>

namespace {

TEST(Options, NamesAndValuesPairUp) {
  EXPECT_EQ(morvanta::blending_mode_names, (std::vector<std::string>{"Normal", "Luma"}));
  EXPECT_EQ(morvanta::perforation_mode_names, (std::vector<std::string>{"Negative", "Positive", "OFF"}));
  EXPECT_EQ(morvanta::film_orientation_names, (std::vector<std::string>{"Vertical", "Horizontal"}));
  EXPECT_EQ(morvanta::cube_resolution_names, (std::vector<std::string>{"Small (17x17x17)", "Normal (33x33x33)"}));
  // The charts have no paired value list; their index is used directly, so the order of these
  // labels matters.
  EXPECT_EQ(morvanta::color_checker_names,
            (std::vector<std::string>{"SG140, R0 (Tovik Lab)", "SG96, R0 (Tovik Lab)", "CC24 Passport"}));
  // Sizes are asserted before the lists are indexed below, so a short list stops the test instead
  // of being read past its end.
  ASSERT_EQ(morvanta::blending_modes.size(), morvanta::blending_mode_names.size());
  ASSERT_EQ(morvanta::perforation_modes.size(), morvanta::perforation_mode_names.size());
  ASSERT_EQ(morvanta::film_orientations.size(), morvanta::film_orientation_names.size());
  ASSERT_EQ(morvanta::cube_resolutions.size(), morvanta::cube_resolution_names.size());
  for (std::size_t i = 0; i < morvanta::perforation_modes.size(); ++i) {
    // Each enumerator's number must equal its option index: off is 2 and stands third.
    EXPECT_EQ(static_cast<std::size_t>(morvanta::perforation_modes[i]), i);
  }
  EXPECT_EQ(morvanta::perforation_modes[2], morvanta::states::Overscan::off);
  EXPECT_EQ(morvanta::cube_resolutions[1], morvanta::CLutCubeOutput::Options::normal);
  EXPECT_EQ(morvanta::blending_modes[1], MRVT_BlendingMode_Luma);
  EXPECT_EQ(morvanta::custom_preset_id, "custom");
  EXPECT_EQ(morvanta::custom_preset_label, "Custom");
}

}  // namespace
