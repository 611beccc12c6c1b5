#pragma once
// Example film and print packages: LUT packages (".mlut") of two made-up stocks, computed
// from a small film model of ours. They show the package format and the profile kernels at
// work; they are not measurements of any real stock.
//
// The model of one stock, per LUT entry (working code values over AP1, the tables' index):
//   1. light: L = the working form decoded to scene-linear AP1;
//   2. layer exposures: E = S L, S a spectral cross-sensitivity matrix whose rows sum to 1
//      (each dye layer sees a little of its neighbours' light; a grey exposes all alike);
//   3. characteristic curves: with x = log10(E_i / 0.18), each layer's density is the
//      logistic D_i(x) = d_min + d_range / (1 + exp(-k (x - x0))): a toe, a straight part
//      and a shoulder, grey at x = 0;
//   4. interimage effects: D'_i = D_i(0) + sum_j A_ij (D_j(x_j) - D_j(0)), rows of A summing
//      to 1, negative off the diagonal: a developing layer holds its neighbours back, which
//      leaves greys alone and makes colours purer;
//   LUT 0 holds the densities D' normalised over the stock's density span;
//   5. print-through (LUTs 1 and 2, per channel): out_i = 0.18 10^((D'_i - D'_i(0)) g / s_i),
//      s_i = sum_j A_ij D_j'(0) the layer's slope at grey and g the stock's output contrast,
//      so grey comes out as 0.18 with slope g in log-log, and the toe and shoulder of the
//      curves become the picture's toe and shoulder. LUT 2 (base compensated) is that; LUT 1
//      keeps the base: out_i base_white_i + veil_i, a tinted white and a veil over the blacks.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "morvanta/Error.h"

namespace morvanta::profiles {

struct StockLayer {
  float d_min = 0.0f;
  float d_range = 1.0f;
  float k = 1.0f;
  float x0 = 0.0f;
};

struct StockModel {
  std::string id;
  std::string caption;
  std::array<std::array<float, 3>, 3> sensitivity{};
  std::array<StockLayer, 3> layers{};
  std::array<std::array<float, 3>, 3> interimage{};
  float output_contrast = 1.0f;
  std::array<float, 3> veil{};
  std::array<float, 3> base_white{1.0f, 1.0f, 1.0f};
  float density_low = -0.5f;   // normalised density 0
  float density_span = 3.5f;   // normalised density 1 is density_low + density_span
};

// "morvanta-example-negative": a colour negative with about 12 stops between its toe and
// shoulder, an orange mask (d_min rising from red to blue) and output contrast 1.
const StockModel& example_negative();
// "morvanta-example-print": a print stock, contrast 1.6, a three-decade density range that
// puts white at 1.0 and black near 0.0015, and a warm paper white when uncompensated.
const StockModel& example_print();

// The model's three tables at grid edge level^2 (every entry in 0..1 of its index range).
// LUT 0 maps working code to normalised densities, LUTs 1 and 2 normalised densities to
// working code.
std::array<float, 3> stock_densities(const StockModel& model, const std::array<float, 3>& code);
std::array<float, 3> stock_print_through(const StockModel& model, const std::array<float, 3>& densities,
                                         bool compensate_base);

// The encoded square 2D LUT images (32-bit float TIFF) of LUTs 0, 1 and 2.
std::vector<std::vector<std::uint8_t>> stock_lut_images(const StockModel& model, int level = 6);

// Writes the model's package to `path` with the package writer and the given key.
Error write_stock_package(const StockModel& model, const std::string& path, const std::vector<std::uint8_t>& key,
                          int level = 6);

}  // namespace morvanta::profiles
