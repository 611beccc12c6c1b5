/*
 * Checks how colour charts are flattened into one float vector, three numbers to a patch and row
 * after row, and how the chart list orders its charts and logs their shape. It also covers an
 * empty definition and a requested shape that contradicts the definition.
 */
#include <morvanta/ColorChecker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using morvanta::ColorCheckerHolder;

TEST(ColorChecker, PassportChartIsPackedRowByRow) {
  const auto holder = ColorCheckerHolder::Make(morvanta::CCPassport24R0::color_map, 4, 6);
  EXPECT_EQ(holder->get_rows(), 4u);
  EXPECT_EQ(holder->get_cols(), 6u);
  const auto& colors = holder->get_color_map();
  // 4 rows of 6 patches with 3 numbers each make 72, so index 3 starts the second patch and index
  // 69 the last.
  ASSERT_EQ(colors.size(), 72u);
  EXPECT_FLOAT_EQ(colors[0], 32.32f);
  EXPECT_FLOAT_EQ(colors[1], 18.28f);
  EXPECT_FLOAT_EQ(colors[2], 22.41f);
  EXPECT_FLOAT_EQ(colors[3], 63.18f);
  EXPECT_FLOAT_EQ(colors[69], 18.29f);
  EXPECT_FLOAT_EQ(colors[70], -0.40f);
  EXPECT_FLOAT_EQ(colors[71], -1.39f);
  EXPECT_EQ(holder->shared_from_this(), holder);
}

TEST(ColorChecker, ListHoldsTheChartsInLabelOrderAndReportsTheirShape) {
  // The constructor writes the log, so the capture has to start before the list exists.
  testing::internal::CaptureStderr();
  const morvanta::Settings::Main::ColorChecker::cc_list list;
  const auto log = testing::internal::GetCapturedStderr();
  const auto& charts = list.get_list();
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(charts[0]->get_color_map().size(), 420u);
  EXPECT_EQ(charts[1]->get_color_map().size(), 288u);
  EXPECT_EQ(charts[2]->get_color_map().size(), 72u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 25);
  EXPECT_NE(log.find("Default rows[10]: 10\nDefault cols[14]: 14\n"), std::string::npos);

  // Rows given for the SG charts: SG140 row 5 and SG96 row 4.
  EXPECT_FLOAT_EQ(charts[0]->get_color_map()[4 * 14 * 3 + 3], 49.56f);
  EXPECT_FLOAT_EQ(charts[0]->get_color_map()[9 * 14 * 3], 96.51f);
  // Three full rows of 12 patches take 108 numbers and three more patches take 9, so this is index
  // 117, the start of the fourth patch in the fourth row.
  EXPECT_FLOAT_EQ(charts[1]->get_color_map()[3 * 12 * 3 + 3 * 3], 96.84f);
  EXPECT_FLOAT_EQ(charts[1]->get_color_map()[4 * 12 * 3 - 1], 51.10f);
}

TEST(ColorChecker, EmptyDefinitionIsOneBlackPatch) {
  testing::internal::CaptureStderr();
  const auto holder = ColorCheckerHolder::Make({}, 7, 9);
  testing::internal::GetCapturedStderr();
  // The requested 7 rows are still reported although a single patch is stored.
  EXPECT_EQ(holder->get_color_map(), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(holder->get_rows(), 7u);
}

TEST(ColorCheckerDeathTest, DefinitionMustMatchTheShape) {
  const morvanta::CCDefinition two_rows{{morvanta::math::float3{1, 2, 3}}, {morvanta::math::float3{4, 5, 6}}};
  // Two rows against 3 fail the row check. In the next line the rows agree, so the one-patch rows
  // get as far as the column check and fail there.
  EXPECT_DEATH(ColorCheckerHolder::Make(two_rows, 3, 1), "rows == definition.size\\(\\)");
  EXPECT_DEATH(ColorCheckerHolder::Make(two_rows, 2, 2), "cols == definition\\[i\\].size\\(\\)");
}

}  // namespace
