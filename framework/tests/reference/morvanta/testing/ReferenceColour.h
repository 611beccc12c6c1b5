#pragma once
// Colour formulas for tests, written from their published definitions and apart from the code
// under test, in double precision:
//   ACEScct (ACES S-2016-001), ITU-R BT.709 OETF, the ACES AP0/AP1 and the Bradford-adapted
//   AP1 to Rec.709 matrices (as the ACES project publishes them), the AP1 luminance (the Y row
//   of AP1 to XYZ), and the working form's KVX log as the system defines it
//   (V = (log2 L + 10) / 18 above 2^-7, the tangent line below).

#include <array>
#include <cmath>

namespace morvanta::testing::reference {

using Rgb = std::array<double, 3>;

inline double acescct_encode(double l) {
  return l <= 0.0078125 ? 10.5402377416545 * l + 0.0729055341958355 : (std::log2(l) + 9.72) / 17.52;
}
inline double acescct_decode(double v) {
  return v <= 0.155251141552511 ? (v - 0.0729055341958355) / 10.5402377416545 : std::exp2(v * 17.52 - 9.72);
}

inline double kvx_encode(double l) {
  const double s = 128.0 / (18.0 * std::log(2.0));
  return l <= 0.0078125 ? s * (l - 0.0078125) + 1.0 / 6.0 : (std::log2(l) + 10.0) / 18.0;
}
inline double kvx_decode(double v) {
  const double s = 128.0 / (18.0 * std::log(2.0));
  return v <= 1.0 / 6.0 ? (v - 1.0 / 6.0) / s + 0.0078125 : std::exp2(18.0 * v - 10.0);
}

inline double bt709_oetf(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }
inline double bt709_inverse(double v) { return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45); }

inline Rgb apply(const double (&m)[3][3], const Rgb& c) {
  return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
          m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}

inline Rgb ap1_to_rec709(const Rgb& c) {
  static const double m[3][3] = {{1.7050509927, -0.6217921207, -0.0832588720},
                                 {-0.1302564175, 1.1408047366, -0.0105483191},
                                 {-0.0240033568, -0.1289689761, 1.1529723329}};
  return apply(m, c);
}
inline Rgb rec709_to_ap1(const Rgb& c) {
  static const double m[3][3] = {{0.6130974024, 0.3395231462, 0.0473794514},
                                 {0.0701937225, 0.9163538791, 0.0134523985},
                                 {0.0206155929, 0.1095697729, 0.8698146342}};
  return apply(m, c);
}
inline Rgb ap0_to_ap1(const Rgb& c) {
  static const double m[3][3] = {{1.4514393161, -0.2365107469, -0.2149285693},
                                 {-0.0765537734, 1.1762296998, -0.0996759264},
                                 {0.0083161484, -0.0060324498, 0.9977163014}};
  return apply(m, c);
}
inline Rgb ap1_to_ap0(const Rgb& c) {
  static const double m[3][3] = {{0.6954522414, 0.1406786965, 0.1638690622},
                                 {0.0447945634, 0.8596711185, 0.0955343182},
                                 {-0.0055258826, 0.0040252103, 1.0015006723}};
  return apply(m, c);
}

inline double ap1_luminance(const Rgb& c) { return 0.2722287168 * c[0] + 0.6740817658 * c[1] + 0.0536895174 * c[2]; }

template <class F>
Rgb each(const Rgb& c, F f) {
  return {f(c[0]), f(c[1]), f(c[2])};
}

// A display colour (BT.709 signal) in the working form.
inline Rgb display_to_working(const Rgb& signal) {
  return each(rec709_to_ap1(each(signal, bt709_inverse)), kvx_encode);
}
// What a BT.709 monitor shows of scene-linear AP1 light.
inline Rgb view_of_linear(const Rgb& ap1) { return each(ap1_to_rec709(ap1), bt709_oetf); }
inline Rgb view_of_working(const Rgb& codes) { return view_of_linear(each(codes, kvx_decode)); }
inline Rgb view_of_acescct(const Rgb& codes) { return view_of_linear(each(codes, acescct_decode)); }

// The exposure level in IRE of scene-linear AP1 light.
inline double ire_of_linear(const Rgb& ap1) { return 100.0 * bt709_oetf(ap1_luminance(ap1)); }
// The scene-linear grey whose level is the given IRE.
inline double grey_of_ire(double ire) { return bt709_inverse(ire / 100.0); }

}  // namespace morvanta::testing::reference
