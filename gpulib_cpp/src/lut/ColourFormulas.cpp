/*
 * Derives the 3x3 matrix that takes linear RGB from one set of wide primaries to AP1, in double
 * precision. Each set of primaries becomes an RGB to XYZ matrix, and a Bradford step moves between
 * the two white points. The products act on column vectors, so the rightmost matrix applies first.
 */
#include "morvanta/gpu/lut/ColourFormulas.h"

namespace morvanta::colour {

namespace {

struct Chromaticity {
    double x, y;
};

// c.y must not be zero, though it may be negative. For d65 the result is about 0.9505, 1, 1.0891.
std::array<double, 3> xyz_of(Chromaticity c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

std::array<double, 3> apply(const Matrix3& m, const std::array<double, 3>& v) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

// RGB to XYZ of three primaries and a white point (the white maps to Y = 1).
Matrix3 rgb_to_xyz(Chromaticity r, Chromaticity g, Chromaticity b, Chromaticity w) {
    Matrix3 p{};
    const auto cr = xyz_of(r), cg = xyz_of(g), cb = xyz_of(b);
    for (int i = 0; i < 3; ++i) p[i] = {cr[i], cg[i], cb[i]};
    // Solves for the weight of each primary so that RGB 1, 1, 1 lands on the white point. Scaling
    // whole columns by it leaves the chromaticity of each primary unchanged.
    const auto s = apply(inverse(p), xyz_of(w));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p[i][j] *= s[j];
    return p;
}

// Bradford adaptation of XYZ from one white to another.
Matrix3 bradford(Chromaticity from, Chromaticity to) {
    const Matrix3 cone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const auto s = apply(cone, xyz_of(from));
    const auto d = apply(cone, xyz_of(to));
    Matrix3 scale{};
    // One gain per cone channel carries the source white onto the target white. Equal whites give
    // gains of 1, and the result is the identity up to rounding.
    for (int i = 0; i < 3; ++i) scale[i][i] = d[i] / s[i];
    return multiply(inverse(cone), multiply(scale, cone));
}

constexpr Chromaticity d65{0.3127, 0.3290};
constexpr Chromaticity aces_white{0.32168, 0.33767};

Matrix3 xyz_to_ap1() {
    return inverse(rgb_to_xyz({0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, aces_white));
}

}  // namespace

// Adjugate over determinant. The matrix must not be singular, since every entry is divided by det.
Matrix3 inverse(const Matrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

Matrix3 cvlwg_to_ap1() {
    const Matrix3 wg = rgb_to_xyz({0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}, d65);
    return multiply(xyz_to_ap1(), multiply(bradford(d65, aces_white), wg));
}

}  // namespace morvanta::colour
