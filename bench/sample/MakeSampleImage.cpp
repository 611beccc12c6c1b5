// Writes the sample picture rendered by scripts/render: a small synthetic scene, the same on
// every build, in scene-linear light as ACES (AP0) EXR, 640x360: a sky gradient, a sun disk
// six stops over diffuse white, a grey card of 18%, a deep shadow, a row of colour patches
// and a soft horizontal light falloff. The scene is laid out in AP1 primaries and converted.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.exr\n", argv[0]);
    return 2;
  }
  const int width = 640, height = 360;
  cv::Mat image(height, width, CV_32FC3);  // OpenCV rows run top to bottom, channels B, G, R
  auto put = [&](int x, int y, float r, float g, float b) {
    // AP1 to AP0, as the ACES project publishes it.
    const float r0 = 0.6954522414f * r + 0.1406786965f * g + 0.1638690622f * b;
    const float g0 = 0.0447945634f * r + 0.8596711185f * g + 0.0955343182f * b;
    const float b0 = -0.0055258826f * r + 0.0040252103f * g + 1.0015006723f * b;
    image.at<cv::Vec3f>(y, x) = cv::Vec3f(b0, g0, r0);
  };
  const float patches[6][3] = {{0.45f, 0.12f, 0.10f}, {0.12f, 0.40f, 0.14f}, {0.10f, 0.14f, 0.45f},
                               {0.55f, 0.48f, 0.12f}, {0.40f, 0.30f, 0.24f}, {0.70f, 0.70f, 0.70f}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = float(x) / float(width - 1);
      const float v = float(y) / float(height - 1);
      // Light falls off towards the right edge.
      const float light = 1.0f - 0.45f * u * u;
      float r, g, b;
      if (v < 0.5f) {  // sky, brighter towards the horizon
        const float t = v / 0.5f;
        r = (0.25f + 0.45f * t) * light;
        g = (0.40f + 0.40f * t) * light;
        b = (0.75f + 0.20f * t) * light;
      } else {  // ground
        const float t = (v - 0.5f) / 0.5f;
        r = (0.30f - 0.22f * t) * light;
        g = (0.26f - 0.20f * t) * light;
        b = (0.18f - 0.15f * t) * light;
      }
      // The sun: full signal in its core, a glow around it.
      const float dx = float(x) - 480.0f, dy = float(y) - 80.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < 28.0f) {
        r = g = b = 64.0f;
      } else if (d < 90.0f) {
        const float glow = (90.0f - d) / 62.0f;
        r += 0.6f * glow * glow;
        g += 0.5f * glow * glow;
        b += 0.3f * glow * glow;
      }
      // The grey card and a deep shadow.
      if (x >= 80 && x < 160 && y >= 200 && y < 280) r = g = b = 0.18f;
      if (x >= 200 && x < 280 && y >= 220 && y < 300) r = g = b = 0.004f;
      // Colour patches along the bottom.
      if (y >= 316 && y < 348 && x >= 320 && x < 608) {
        const float* p = patches[(x - 320) / 48];
        r = p[0];
        g = p[1];
        b = p[2];
      }
      put(x, y, r, g, b);
    }
  }
  ::setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
  return cv::imwrite(argv[1], image) ? 0 : 1;
}
