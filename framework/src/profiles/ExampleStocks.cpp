/*
 * Models a film stock as three S-shaped density curves and turns them into lookup tables. Light
 * passes through stock_densities, which mixes the channels, applies each layer's curve and scales
 * density to a 0 to 1 code. stock_print_through takes such codes back to light, using the grey
 * density and slope of the same model as its pivot. stock_lut_images samples both functions over a
 * colour cube, and write_stock_package stores the resulting images.
 */
#include "morvanta/profiles/ExampleStocks.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>

#include "morvanta/kernels/device.h"
#include "morvanta/kernels/working_space.h"
#include "morvanta/lut/LutPackage.h"

namespace morvanta::profiles {

namespace working = morvanta::kernels::working;

namespace {

double logistic(double t) { return 1.0 / (1.0 + std::exp(-t)); }

// x is the base-10 logarithm of exposure relative to 0.18 grey, so x = 0 is grey. Density runs
// from d_min towards d_min + d_range and is halfway at x = x0.
double layer_density(const StockLayer& l, double x) { return l.d_min + l.d_range * logistic(l.k * (x - l.x0)); }

// The derivative of layer_density at x = 0, worked out in closed form from s(1 - s). It must
// change together with layer_density, or the print-through loses its match at grey.
double layer_slope_at_grey(const StockLayer& l) {
  const double s = logistic(-l.k * l.x0);
  return l.d_range * l.k * s * (1.0 - s);
}

double grey_density(const StockModel& m, int i) {
  double d = layer_density(m.layers[i], 0.0);
  // Interimage terms vanish at grey.
  return d;
}

// Slope of output channel i when all three layers move by the same x, as they do for a neutral
// exposure change. Each layer's own slope is weighted by row i of the interimage matrix.
double effective_slope(const StockModel& m, int i) {
  double s = 0.0;
  for (int j = 0; j < 3; ++j) s += m.interimage[i][j] * layer_slope_at_grey(m.layers[j]);
  return s;
}

}  // namespace

// Built once on first use, and the returned reference stays valid for the rest of the program.
// Each sensitivity row adds up to 1, so neutral light keeps its level through the mix.
const StockModel& example_negative() {
  static const StockModel model = [] {
    StockModel m;
    m.id = "morvanta-example-negative";
    m.caption = "Morvanta Example Negative";
    m.sensitivity = {{{0.92f, 0.06f, 0.02f}, {0.04f, 0.92f, 0.04f}, {0.01f, 0.07f, 0.92f}}};
    m.layers = {{{0.25f, 2.2f, 1.05f, 0.40f}, {0.55f, 2.2f, 1.09f, 0.40f}, {0.85f, 2.2f, 1.14f, 0.40f}}};
    m.interimage = {{{1.20f, -0.12f, -0.08f}, {-0.10f, 1.20f, -0.10f}, {-0.06f, -0.14f, 1.20f}}};
    m.output_contrast = 1.0f;
    m.veil = {0.0040f, 0.0032f, 0.0024f};
    m.base_white = {1.0f, 1.0f, 1.0f};
    // Codes cover densities -0.5 to 3.0 here: density 1.25 becomes (1.25 + 0.5) / 3.5 = 0.5.
    m.density_low = -0.5f;
    m.density_span = 3.5f;
    return m;
  }();
  return model;
}

const StockModel& example_print() {
  static const StockModel model = [] {
    StockModel m;
    m.id = "morvanta-example-print";
    m.caption = "Morvanta Example Print";
    m.sensitivity = {{{0.96f, 0.03f, 0.01f}, {0.02f, 0.96f, 0.02f}, {0.01f, 0.03f, 0.96f}}};
    m.layers = {{{0.06f, 3.0f, 2.85f, -0.351f}, {0.06f, 3.0f, 2.92f, -0.351f}, {0.06f, 3.0f, 3.0f, -0.351f}}};
    m.interimage = {{{1.08f, -0.05f, -0.03f}, {-0.04f, 1.08f, -0.04f}, {-0.02f, -0.06f, 1.08f}}};
    // Above 1 this steepens the print-through: a density step worth 0.10 decades of exposure at
    // grey comes out as 0.16 decades of light.
    m.output_contrast = 1.6f;
    m.veil = {0.0015f, 0.0015f, 0.0015f};
    m.base_white = {0.95f, 0.93f, 0.88f};
    m.density_low = -0.5f;
    m.density_span = 4.5f;
    return m;
  }();
  return model;
}

std::array<float, 3> stock_densities(const StockModel& m, const std::array<float, 3>& code) {
  double light[3];
  for (int i = 0; i < 3; ++i) light[i] = working::code_to_linear(code[i]);
  double dev[3];
  for (int i = 0; i < 3; ++i) {
    double e = 0.0;
    for (int j = 0; j < 3; ++j) e += m.sensitivity[i][j] * light[j];
    // The floor keeps the logarithm finite when the mixed exposure is zero or negative.
    const double x = std::log10(std::max(e, 1.0e-7) / 0.18);
    // Only the departure from grey goes through the interimage matrix, so a neutral 0.18 input
    // lands on the plain grey densities whatever the matrix holds.
    dev[i] = layer_density(m.layers[i], x) - grey_density(m, i);
  }
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    double d = grey_density(m, i);
    for (int j = 0; j < 3; ++j) d += m.interimage[i][j] * dev[j];
    out[i] = float(std::clamp((d - m.density_low) / m.density_span, 0.0, 1.0));
  }
  return out;
}

std::array<float, 3> stock_print_through(const StockModel& m, const std::array<float, 3>& densities,
                                         bool compensate_base) {
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const double d = m.density_low + double(densities[i]) * m.density_span;
    // Grey density gives exponent 0 and so exactly 0.18. Dividing by the slope turns density back
    // into log exposure, which requires effective_slope to be nonzero.
    double l = 0.18 * std::pow(10.0, (d - grey_density(m, i)) * m.output_contrast / effective_slope(m, i));
    // Base tint and veil are added only without compensation; with it, grey stays at 0.18.
    if (!compensate_base) l = l * m.base_white[i] + m.veil[i];
    out[i] = working::linear_to_code(float(l));
  }
  return out;
}

// Returns three images in fixed order: densities, print-through with base and veil, and
// print-through with the base compensated. The level must be at least 2, because node values are
// divided by n - 1.
std::vector<std::vector<std::uint8_t>> stock_lut_images(const StockModel& model, int level) {
  const int n = level * level, side = n * level;
  std::vector<std::vector<std::uint8_t>> images;
  for (int table = 0; table < 3; ++table) {
    cv::Mat bgr(side, side, CV_32FC3);
    for (int b = 0; b < n; ++b)
      for (int g = 0; g < n; ++g)
        for (int r = 0; r < n; ++r) {
          const std::array<float, 3> in{float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)};
          const auto v = table == 0 ? stock_densities(model, in) : stock_print_through(model, in, table == 2);
          // Blue slices are laid out as level x level tiles, with red across and green down inside
          // each. For level 8, n is 64, and node r = 1, g = 2, b = 9 goes to row 66, column 65.
          // Channels are swapped because OpenCV encodes in BGR order.
          bgr.at<cv::Vec3f>((b / level) * n + g, (b % level) * n + r) = cv::Vec3f(v[2], v[1], v[0]);
        }
    std::vector<std::uint8_t> bytes;
    cv::imencode(".tiff", bgr, bytes, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    images.push_back(std::move(bytes));
  }
  return images;
}

Error write_stock_package(const StockModel& model, const std::string& path, const std::vector<std::uint8_t>& key,
                          int level) {
  return lut_package::write_file(path, lut_package::format_film, stock_lut_images(model, level), key);
}

}  // namespace morvanta::profiles
