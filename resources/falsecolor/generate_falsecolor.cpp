// Draws the two false-colour legend images that the monitoring overlay shows over the frame
// and writes them, PNG encoded, as C++ byte arrays.
//
//   generate_falsecolor <out.cpp> <out.h> [<png dir>]
//
// Both images are 3840x2160 RGBA, top row first, in display colours (BT.709 signal values),
// transparent outside the legend, so the overlay kernel can
// lay them over a frame of any size (they are fitted with their aspect ratio kept).
//  - the gradient: a band at the bottom of the frame with a grey ramp from 0 to 110 IRE, every
//    zone boundary ticked and labelled under it. It is drawn before the false-colour pass, so
//    the ramp shows in the zone colours themselves: it answers "which colour does this level
//    get". 16-bit RGBA, so the ramp's levels are exact.
//  - the scale: a column at the right of the frame with one swatch per zone, brightest at
//    the top, each labelled with its IRE range. It answers "what does this colour mean".
//    16-bit RGBA too, so that the swatches are opaque and hold the table's colours.
//
// The zone boundaries are the table false_color_zone_lower_ire (FalseColorLevels.h), the
// colours false_color_zones (FalseColorZones.h): the kernel reads the same tables, so the
// legend cannot disagree with the picture. Why the bounds sit where they do is written
// there: purple below 2 IRE (crushed), green around 18% grey (39-45 IRE), pink on skin one
// stop over grey (52-60 IRE), red from 100 IRE (clipped).
//
// The output depends only on the tables and on the drawing code: no time, no randomness,
// so the build is reproducible.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "morvanta/constants/FalseColorLevels.h"
#include "morvanta/constants/FalseColorZones.h"

namespace {

using morvanta::constants::false_color_zone_lower_ire;
using morvanta::constants::false_color_zones;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kZones = static_cast<int>(false_color_zones.size());
constexpr float kTopIre = 110.0f;  // right end of the gradient's IRE axis

const cv::Scalar kPanel(16, 16, 16, 190);
const cv::Scalar kText(235, 235, 235, 255);
const cv::Scalar kLine(235, 235, 235, 255);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

cv::Scalar zone_bgra(int n) {
  const auto& c = false_color_zones[static_cast<size_t>(n)];
  auto q = [](float v) { return std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
  return cv::Scalar(double(q(c.b)), double(q(c.g)), double(q(c.r)), 255.0);
}

std::string ire_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(v));
  return buf;
}

void centred_text(cv::Mat& img, const std::string& text, int cx, int baseline_y, double scale,
                  int thickness) {
  int base = 0;
  const cv::Size sz = cv::getTextSize(text, kFont, scale, thickness, &base);
  cv::putText(img, text, {cx - sz.width / 2, baseline_y}, kFont, scale, kText, thickness,
              cv::LINE_AA);
}

// 16-bit, so that the ramp's levels survive to the kernel: a level is its value / 65536 as the
// overlay cache decodes it, and every labelled level lands in the zone that starts there.
cv::Mat draw_gradient() {
  const int x0 = 300, x1 = 3540;  // the IRE axis, 0 to kTopIre
  const int ramp_top = 1880, ramp_bottom = 1990;
  auto x_of = [&](float ire) { return x0 + int(std::lround((x1 - x0) * ire / kTopIre)); };
  auto wide = [](const cv::Scalar& c) { return cv::Scalar(c[0] * 257, c[1] * 257, c[2] * 257, c[3] * 257); };

  cv::Mat base(kHeight, kWidth, CV_16UC4, cv::Scalar(0, 0, 0, 0));
  cv::rectangle(base, cv::Rect(x0 - 160, ramp_top - 80, (x1 - x0) + 320, 290), wide(kPanel), cv::FILLED);
  // Grey ramp: each column shows the level of its own IRE value, capped at full scale.
  for (int x = x0; x < x1; ++x) {
    const double ire = kTopIre * (double(x - x0) + 0.5) / double(x1 - x0);
    const double v = std::fmin(std::ceil(ire / 100.0 * 65536.0), 65535.0);
    cv::line(base, {x, ramp_top}, {x, ramp_bottom - 1}, cv::Scalar(v, v, v, 65535));
  }

  // Ticks and labels, antialiased in 8 bits, laid over the ramp.
  cv::Mat marks(kHeight, kWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  cv::rectangle(marks, cv::Rect(x0, ramp_top, x1 - x0, ramp_bottom - ramp_top), kLine, 2);
  // Boundaries: a tick below the ramp and the level under it. 0 is the axis start.
  for (int n = 0; n < kZones; ++n) {
    const float ire = false_color_zone_lower_ire[size_t(n)];
    const int x = x_of(ire);
    cv::line(marks, {x, ramp_bottom}, {x, ramp_bottom + 14}, kLine, 2);
    centred_text(marks, ire_text(ire), x, ramp_bottom + 56, 1.1, 2);
  }
  cv::putText(marks, "IRE", {x1 + 24, ramp_bottom + 56}, kFont, 1.1, kText, 2, cv::LINE_AA);
  cv::putText(marks, "False Color IRE, 16 zones", {x0, ramp_top - 24}, kFont, 1.2, kText, 2, cv::LINE_AA);

  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const auto& m = marks.at<cv::Vec4b>(y, x);
      if (m[3] == 0) continue;
      auto& b = base.at<cv::Vec4w>(y, x);
      const double a = m[3] / 255.0;
      for (int k = 0; k < 3; ++k) b[k] = cv::saturate_cast<ushort>(m[k] * 257.0 * a + b[k] * (1.0 - a));
      b[3] = cv::saturate_cast<ushort>(65535.0 * a + b[3] * (1.0 - a));
    }
  return base;
}

// Drawn in 8 bits (antialiased text) and widened to 16 like the gradient: the overlay cache
// decodes a level as its value / 2^depth, so 8-bit texels would hold at most 255/256 of full
// scale and an opaque swatch would let 1/256 of the picture under it through. The swatches'
// insides are then filled with their colours in 16 bits, as exact as the table.
cv::Mat draw_scale() {
  cv::Mat img(kHeight, kWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  const int row = 84, swatch_w = 120, swatch_h = 70;
  const int left = 3380, top = 300;
  const int panel_h = 90 + kZones * row + 20;
  cv::rectangle(img, cv::Rect(left - 30, top - 90, 3840 - 60 - (left - 30), panel_h), kPanel,
                cv::FILLED);
  cv::putText(img, "IRE", {left, top - 30}, kFont, 1.2, kText, 2, cv::LINE_AA);
  for (int i = 0; i < kZones; ++i) {
    const int n = kZones - 1 - i;  // brightest zone at the top
    const int y = top + i * row;
    cv::rectangle(img, cv::Rect(left, y, swatch_w, swatch_h), zone_bgra(n), cv::FILLED);
    cv::rectangle(img, cv::Rect(left, y, swatch_w, swatch_h), kLine, 2);
    std::string label;
    if (n == kZones - 1)
      label = ">= " + ire_text(false_color_zone_lower_ire[size_t(n)]);
    else if (n == 0)
      label = "< " + ire_text(false_color_zone_lower_ire[1]);
    else
      label = ire_text(false_color_zone_lower_ire[size_t(n)]) + " - " +
              ire_text(false_color_zone_lower_ire[size_t(n) + 1]);
    cv::putText(img, label, {left + swatch_w + 24, y + swatch_h / 2 + 16}, kFont, 1.2, kText, 2,
                cv::LINE_AA);
  }
  cv::Mat wide;
  img.convertTo(wide, CV_16UC4, 257.0);
  for (int i = 0; i < kZones; ++i) {
    const auto& c = false_color_zones[static_cast<size_t>(kZones - 1 - i)];
    auto q = [](float v) { return double(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f)); };
    // Inside the border, which is drawn two texels wide about the swatch's edge.
    cv::rectangle(wide, cv::Rect(left + 2, top + i * row + 2, swatch_w - 4, swatch_h - 4),
                  cv::Scalar(q(c.b), q(c.g), q(c.r), 65535.0), cv::FILLED);
  }
  return wide;
}

std::vector<unsigned char> encode(const cv::Mat& img) {
  std::vector<unsigned char> png;
  const std::vector<int> params{cv::IMWRITE_PNG_COMPRESSION, 9};
  if (!cv::imencode(".png", img, png, params)) throw std::runtime_error("PNG encoding failed");
  return png;
}

void write_array(std::ostream& out, const std::string& name, const std::vector<unsigned char>& d) {
  out << "extern const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < d.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << unsigned(d[i]) << ',';
  }
  out << "\n};\nextern const unsigned int " << name << "_len = " << d.size() << "u;\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: generate_falsecolor <out.cpp> <out.h> [<png dir>]\n";
    return 2;
  }
  try {
    const auto gradient = encode(draw_gradient());
    const auto scale = encode(draw_scale());
    const char* sizes[] = {"1K", "4K", "8K"};

    std::ofstream src(argv[1], std::ios::binary | std::ios::trunc);
    src << "// Generated by generate_falsecolor; do not edit.\n#include \"" << "morvanta/resources/FalsecolorImages.h"
        << "\"\n\n";
    for (const char* s : sizes) write_array(src, std::string("morvanta_falsecolor_gradient_") + s, gradient);
    for (const char* s : sizes) write_array(src, std::string("morvanta_falsecolor_scale_") + s, scale);

    std::ofstream hdr(argv[2], std::ios::binary | std::ios::trunc);
    hdr << "#pragma once\n// Generated by generate_falsecolor; do not edit.\n"
           "// The false-colour legend images, PNG encoded (3840x2160 RGBA, 16-bit).\n";
    for (const char* kind : {"gradient", "scale"})
      for (const char* s : sizes)
        hdr << "extern const unsigned char morvanta_falsecolor_" << kind << '_' << s
            << "[];\nextern const unsigned int morvanta_falsecolor_" << kind << '_' << s
            << "_len;\n";
    if (!src || !hdr) throw std::runtime_error("cannot write the output files");

    if (argc > 3) {
      std::ofstream(std::string(argv[3]) + "/falsecolor_gradient.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(gradient.data()), std::streamsize(gradient.size()));
      std::ofstream(std::string(argv[3]) + "/falsecolor_scale.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(scale.data()), std::streamsize(scale.size()));
    }
  } catch (const std::exception& e) {
    std::cerr << "generate_falsecolor: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
