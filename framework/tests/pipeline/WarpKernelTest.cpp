/*
 * Checks the corner-offset warp at two levels: the 3x3 matrix computed from eight offsets, and the
 * pixels the kernel writes. The matrix tests compare entries or map points through apply, so they
 * need no queue. The kernel test runs an 8x8 ramp through process and reads the destination back,
 * first unmoved and then shrunk to half size.
 */
#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "morvanta/processor/kernels/WarpKernel.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The matrix as stored: the transform transposed, row by row, so M(i, j) = m[3 j + i].
std::array<float, 2> apply(const float* m, float x, float y) {
  const float X = m[0] * x + m[3] * y + m[6];
  const float Y = m[1] * x + m[4] * y + m[7];
  const float W = m[2] * x + m[5] * y + m[8];
  // Dividing by W makes the mapping projective, which moving four corners independently needs; an
  // affine matrix would give W = 1.
  return {X / W, Y / W};
}

TEST(WarpMatrix, ZerosOrNoOptionsGiveTheIdentity) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  WarpKernel::Options moved{0.1f, 0.2f, 0.05f, 0.0f, 0.3f, 0.1f, 0.2f, 0.2f};
  for (const auto& [options, use] : {std::pair{WarpKernel::Options{}, true}, std::pair{moved, false}}) {
    float m[9];
    options.get_warp_matrix(m, use);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], identity[i], 1e-6f) << i;
  }
}

TEST(WarpMatrix, UnitCornersLandOnTheMovedCorners) {
  const WarpKernel::Options o{0.1f, 0.2f, 0.05f, 0.15f, 0.3f, 0.1f, 0.2f, 0.25f};
  float m[9];
  o.get_warp_matrix(m, true);
  // Each row is a unit corner and its target. Offsets count inwards, so (0, 1) with 0.1 and 0.2
  // goes to (0.1, 0.8).
  const float corners[4][4] = {{0, 1, o.o0, 1 - o.o1}, {1, 1, 1 - o.o2, 1 - o.o3}, {1, 0, 1 - o.o4, o.o5}, {0, 0, o.o6, o.o7}};
  for (const auto& c : corners) {
    const auto p = apply(m, c[0], c[1]);
    EXPECT_NEAR(p[0], c[2], 1e-5f) << c[0] << "," << c[1];
    EXPECT_NEAR(p[1], c[3], 1e-5f) << c[0] << "," << c[1];
  }
}

TEST(WarpKernel, IdentityKeepsThePictureAndAShrinkClearsTheBorder) {
  std::vector<float> data;
  // Red rises by 1/8 per column, so linear sampling midway between columns 2 and 3 gives 2.5/8 =
  // 0.3125.
  for (int i = 0; i < 8 * 8; ++i) data.insert(data.end(), {float(i % 8) / 8.0f, float(i / 8) / 8.0f, 0.5f, 1.0f});
  const auto source = make_texture(8, 8, data);
  {
    const auto destination = make_texture(8, 8, {});
    WarpKernel kernel(queue(), {}, source, destination, false, "");
    LaunchTrace trace;
    kernel.process();
    // Zero offsets do not skip the warp: its kernel still launches, before the pass.
    EXPECT_EQ(LaunchTrace::names(trace.take()), (std::vector<std::string>{"kernel_warp", "kernel_morvanta_pass"}));
    EXPECT_EQ(pixels(destination), data);
  }
  // Every corner a quarter inwards: the picture fills the middle half, the rest is clear.
  const auto destination = make_texture(8, 8, {});
  WarpKernel kernel(queue(), {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, source, destination, false, "");
  kernel.process();
  const auto out = pixels(destination);
  EXPECT_EQ(out[3], 0.0f);                      // pixel (0, 0)
  EXPECT_EQ(out[(7 * 8 + 7) * 4 + 3], 0.0f);    // pixel (7, 7)
  EXPECT_NEAR(out[(3 * 8 + 3) * 4 + 3], 1.0f, 1e-6f);
  // Pixel 3 of 8 (centre 3.5/8) comes from source coordinate (3.5/8 - 0.25) x 2 = 0.375.
  EXPECT_NEAR(out[(3 * 8 + 3) * 4 + 0], (0.375f * 8.0f - 0.5f) / 8.0f, 1e-5f);
}

}  // namespace
}  // namespace morvanta
