// kernel_overlay_image: draws the fitted overlay over the source.
//
// Frames are stored as OFX images are, bottom row first (texture row 0 is the bottom of the
// picture), while overlay images are stored top row first, as they are drawn. Placement is
// therefore worked out in picture rows counted from the top: the overlay (already resampled
// to fit the destination) sits at `offset` destination pixels from the top-left corner of the
// picture, centred by the host. `first_placement` moves it to the top edge,
// `second_placement` (when the first is off) to the bottom edge; the horizontal position
// stays. Overlay colours are display colours (BT.709 signal values) and are encoded into the
// working form (working_space.h) before they are mixed by the overlay's alpha times `level`:
//   out.rgb = source.rgb x (1 - a) + working(overlay.rgb) x a,  a = clamp(overlay.a x level, 0, 1),
// out.a = source.a; outside it the source is copied (in place, where source and destination
// are one texture, such texels are left alone). Reads only its own texel of the source.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::sample;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

// Where texel (x, y) of the destination falls in the overlay, in overlay texels from its
// top-left corner: u across, v down (the picture's row from the top, less the overlay's top).
__device__ __forceinline__ float overlay_u(int x, float2 offset) { return float(x) + 0.5f - offset.x; }
__device__ __forceinline__ float overlay_v(const texture2d& destination, float oh, bool first_placement,
                                           bool second_placement, float2 offset, int y) {
  float top = offset.y;
  if (first_placement)
    top = 0.0f;
  else if (second_placement)
    top = float(destination.height_) - oh;
  const float row_from_top = float(int(destination.height_) - 1 - y);
  return row_from_top + 0.5f - top;
}

}  // namespace

extern "C" __global__ void kernel_overlay_image(texture2d source, texture2d destination, texture2d overlay,
                                                float level, bool first_placement, bool second_placement,
                                                float2 offset) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= int(destination.width_) || y >= int(destination.height_)) return;
  const float ow = float(overlay.width_), oh = float(overlay.height_);
  const float u = overlay_u(x, offset), v = overlay_v(destination, oh, first_placement, second_placement, offset, y);
  const bool inside = u >= 0.0f && u < ow && v >= 0.0f && v < oh;
  // Drawn in place, a texel outside the overlay stays as it is: it is neither read nor written.
  const bool in_place = source.surface_ == destination.surface_;
  if (!inside && in_place) return;
  const int sx = x < int(source.width_) ? x : int(source.width_) - 1;
  const int sy = y < int(source.height_) ? y : int(source.height_) - 1;
  float4 c = read_texel(source, sx, sy);
  if (inside) {
    const float4 o = sample(overlay, u / ow, v / oh);
    const float a = __saturatef(o.w * level);
    if (a > 0.0f) {
      const float3 w = morvanta::kernels::working::display_to_working(make_float3(o.x, o.y, o.z));
      c = make_float4(c.x * (1.0f - a) + w.x * a, c.y * (1.0f - a) + w.y * a, c.z * (1.0f - a) + w.z * a, c.w);
    } else if (in_place) {
      return;
    }
  }
  write_texel(destination, x, y, c);
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

// The overlay sampled along one of its rows. A float RGBA overlay with linear filtering (the
// fitted legends) is blended from its two rows, read directly, with the texture unit's own
// arithmetic (the CPU layer's rgba32f path: 8-bit weights, the same order of operations);
// taps beyond its edges, and every other kind of overlay, go through the texture.
class OverlayRow {
 public:
  OverlayRow(const texture2d& overlay, float v) : overlay_(overlay), v_(v) {
    namespace dev = morvanta::cuda_cpu::device;
    t_ = reinterpret_cast<const morvanta::cuda_cpu::TextureObject*>(overlay.texture_normalized_);
    if (!t_ || overlay.is_half || overlay.texel_size != 16 || !t_->linear || !t_->rgba32f || !t_->normalized) return;
    const float py = dev::tame(v * t_->fheight) - 0.5f;
    const long iy = dev::floor_index(py);
    ay_ = dev::weight8(py - float(iy));
    const long h = long(t_->storage.height);
    if (iy < 0 || iy + 1 >= h) return;
    r0_ = t_->storage.data + std::size_t(iy) * t_->storage.pitch;
    r1_ = r0_ + t_->storage.pitch;
    width_ = long(t_->storage.width);
    direct_ = true;
    // The columns where either row has any opacity: a legend is transparent almost everywhere.
    // Blocks of columns are tested whole (a loop that vectorises), from each end.
    constexpr long block = 16;
    long first = width_;
    for (long b = 0; b < width_ && first == width_; b += block) {
      const long e = b + block < width_ ? b + block : width_;
      if (any_opaque(b, e))
        for (first = b; !opaque(first); ++first) {
        }
    }
    if (first == width_) return;  // nothing to draw on this row
    long last = first;
    for (long e = width_; e > first + 1 && last == first; e -= block) {
      const long b = e - block > first ? e - block : first;
      if (any_opaque(b, e))
        for (last = e - 1; !opaque(last); --last) {
        }
    }
    opaque_first_ = first;
    opaque_last_ = last;
  }

  // Whether column i of either row has any opacity (NaN counts as opaque).
  bool opaque(long i) const { return !(alpha_at(r0_, i) == 0.0f) | !(alpha_at(r1_, i) == 0.0f); }
  bool any_opaque(long b, long e) const {
    bool any = false;
    for (long i = b; i < e; ++i) any |= opaque(i);
    return any;
  }

  // The parts of destination columns [x0, x1) that may show the overlay, at most three
  // (spans[i][0] to spans[i][1], in order): the columns whose taps reach an opaque texel of
  // the two rows, and the inside columns whose taps fall beyond its edges (sampled through
  // the texture). Every other column reads only transparent texels, or lies beside the
  // overlay, so the threads leave the source there as it is. The taps rise with x, so each
  // bound is found by bisection, with the threads' own arithmetic.
  int drawn(unsigned x0, unsigned x1, float2 offset, float ow, unsigned spans[3][2]) const {
    if (!direct_) {
      spans[0][0] = x0;
      spans[0][1] = x1;
      return 1;
    }
    if (opaque_first_ > opaque_last_) return 0;
    // The first x in [a, b) where the rising condition holds (b when none does).
    auto first = [](unsigned a, unsigned b, auto&& holds) {
      while (a < b) {
        const unsigned m = a + (b - a) / 2;
        if (holds(m))
          b = m;
        else
          a = m + 1;
      }
      return a;
    };
    const unsigned lo = first(x0, x1, [&](unsigned x) { return overlay_u(int(x), offset) >= 0.0f; });
    const unsigned hi = first(lo, x1, [&](unsigned x) { return !(overlay_u(int(x), offset) < ow); });
    const unsigned e1 = first(lo, hi, [&](unsigned x) { return tap(x, offset, ow) >= 0; });
    const unsigned e2 = first(e1, hi, [&](unsigned x) { return tap(x, offset, ow) + 1 >= width_; });
    const unsigned o1 = first(e1, e2, [&](unsigned x) { return tap(x, offset, ow) + 1 >= opaque_first_; });
    const unsigned o2 = first(o1, e2, [&](unsigned x) { return tap(x, offset, ow) > opaque_last_; });
    int n = 0;
    auto add = [&](unsigned a, unsigned b) {
      if (a >= b) return;
      if (n > 0 && spans[n - 1][1] == a) {
        spans[n - 1][1] = b;
        return;
      }
      spans[n][0] = a;
      spans[n][1] = b;
      ++n;
    };
    add(lo, e1);
    add(o1, o2);
    add(e2, hi);
    return n;
  }

  // The texel column of the bilinear sample at normalised u, and the left tap of texel x's.
  float column(float u) const { return morvanta::cuda_cpu::device::tame(u * t_->fwidth) - 0.5f; }
  long tap(unsigned x, float2 offset, float ow) const {
    return morvanta::cuda_cpu::device::floor_index(column(overlay_u(int(x), offset) / ow));
  }

  static float alpha_at(const unsigned char* row, long i) {
    float a;
    std::memcpy(&a, row + std::size_t(i) * 16 + 12, 4);
    return a;
  }

  float4 at(float u) const {
    namespace dev = morvanta::cuda_cpu::device;
    if (direct_) {
      const float px = column(u);
      const long ix = dev::floor_index(px);
      if (ix >= 0 && ix + 1 < width_) {
        const float ax = dev::weight8(px - float(ix));
        const dev::vec4 a = dev::load_vec4(r0_ + std::size_t(ix) * 16), b = dev::load_vec4(r0_ + std::size_t(ix + 1) * 16);
        const dev::vec4 c = dev::load_vec4(r1_ + std::size_t(ix) * 16), d = dev::load_vec4(r1_ + std::size_t(ix + 1) * 16);
        const float bx = 1.0f - ax, by = 1.0f - ay_;
        const dev::vec4 top = a * bx + b * ax, bottom = c * bx + d * ax;
        return dev::to_float4(top * by + bottom * ay_);
      }
    }
    return morvanta::kernels::sample(overlay_, u, v_);
  }

  // Destination texels [x, x + n) (n <= rows::chunk) sampled as the threads sample them, into
  // channel planes, alpha as the threads mix by (0 beside the overlay). The taps' columns and
  // weights are worked out in planes (vectorised), then each texel's four taps are blended.
  void sample_span(unsigned x, unsigned n, float2 offset, float ow, float level, float* red, float* green,
                   float* blue, float* alpha) const {
    namespace dev = morvanta::cuda_cpu::device;
    constexpr unsigned most = morvanta::kernels::rows::chunk;
    alignas(32) float us[most], ax[most];
    alignas(32) int ix[most], inside[most];
    const float fw = direct_ ? t_->fwidth : 0.0f;
    for (unsigned i = 0; i < n; ++i) {
      const float u = overlay_u(int(x + i), offset);
      us[i] = u;
      inside[i] = (u >= 0.0f) & (u < ow);
      // column() and floor_index() with int in place of long: |px| <= 1e9.
      const float q = u / ow * fw;
      const float px = (q == q ? (q < -1.0e9f ? -1.0e9f : (q > 1.0e9f ? 1.0e9f : q)) : 0.0f) - 0.5f;
      const int k = int(px);
      const int f = float(k) > px ? k - 1 : k;
      ix[i] = f;
      ax[i] = float(int((px - float(f)) * 256.0f + 0.5f)) * (1.0f / 256.0f);
    }
    // One texel as the threads sample it.
    auto one = [&](unsigned i) {
      float4 o = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
      if (inside[i]) {
        const long k = ix[i];
        if (direct_ && k >= 0 && k + 1 < width_) {
          const float a8 = ax[i];
          const dev::vec4 a = dev::load_vec4(r0_ + std::size_t(k) * 16), b = dev::load_vec4(r0_ + std::size_t(k + 1) * 16);
          const dev::vec4 c = dev::load_vec4(r1_ + std::size_t(k) * 16), d = dev::load_vec4(r1_ + std::size_t(k + 1) * 16);
          const float bx = 1.0f - a8, by = 1.0f - ay_;
          const dev::vec4 top = a * bx + b * a8, bottom = c * bx + d * a8;
          o = dev::to_float4(top * by + bottom * ay_);
        } else {
          o = morvanta::kernels::sample(overlay_, us[i] / ow, v_);
        }
      }
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
      alpha[i] = inside[i] ? __saturatef(o.w * level) : 0.0f;
    };
    // At scale 1 most texels of a chunk are one run (consecutive taps at one weight, those of
    // its middle texel); the few others (where u / ow x ow rounds off u) are redone one by one.
    if (direct_ && n > 0) {
      const unsigned mid = n / 2;
      const int k = ix[mid] - int(mid);
      alignas(32) int odd[most];
      const unsigned w = __float_as_uint(ax[mid]);
      unsigned count = 0;
      for (unsigned i = 0; i < n; ++i) {
        odd[i] = ((inside[i] ^ 1) | (ix[i] - int(i) - k) | int(__float_as_uint(ax[i]) ^ w)) != 0;
        count += unsigned(odd[i]);
      }
      if (k >= 0 && long(k) + long(n) < width_ && 4 * count <= n) {
        blend_run(k, ax[mid], n, level, red, green, blue, alpha);
        for (unsigned i = 0; i < n; ++i)
          if (odd[i]) one(i);
        return;
      }
    }
    for (unsigned i = 0; i < n; ++i) one(i);
  }

  // The texels of a run, their channels blended as floats with the texture's vector blend
  // (the same products and sums, so the same bits), then parted into planes.
  void blend_run(int k, float a8, unsigned n, float level, float* red, float* green, float* blue, float* alpha) const {
    constexpr unsigned most = morvanta::kernels::rows::chunk;
    alignas(32) float out[4 * most];
    const float* p0 = reinterpret_cast<const float*>(r0_ + std::size_t(k) * 16);
    const float* p1 = reinterpret_cast<const float*>(r1_ + std::size_t(k) * 16);
    const float bx = 1.0f - a8, by = 1.0f - ay_, ay = ay_;
    for (unsigned e = 0; e < 4 * n; ++e) {
      const float top = p0[e] * bx + p0[e + 4] * a8, bottom = p1[e] * bx + p1[e + 4] * a8;
      out[e] = top * by + bottom * ay;
    }
    for (unsigned i = 0; i < n; ++i) {
      red[i] = out[4 * i];
      green[i] = out[4 * i + 1];
      blue[i] = out[4 * i + 2];
      alpha[i] = __saturatef(out[4 * i + 3] * level);
    }
  }

 private:
  const texture2d& overlay_;
  float v_;
  const morvanta::cuda_cpu::TextureObject* t_ = nullptr;
  const unsigned char* r0_ = nullptr;
  const unsigned char* r1_ = nullptr;
  long width_ = 0;
  long opaque_first_ = 1, opaque_last_ = 0;  // first > last: no opacity
  float ay_ = 0.0f;
  bool direct_ = false;
};

}  // namespace

namespace {

// Destination texels [x, x + n) of row y from the source texels under them, as the threads
// copy them: the bytes as they are where the formats agree.
void copy_source(const morvanta::kernels::rows::Plane& src, const morvanta::kernels::rows::Plane& dst, unsigned x,
                 unsigned n, unsigned sy, unsigned y) {
  namespace rows = morvanta::kernels::rows;
  if (n == 0) return;
  if (src.format == dst.format && x + n <= src.width) {
    std::memmove(dst.row(y) + std::size_t(x) * dst.bytes, src.row(sy) + std::size_t(x) * src.bytes,
                 std::size_t(n) * dst.bytes);
    return;
  }
  float4 buf[rows::chunk];
  for (unsigned end = x + n; x < end; x += rows::chunk) {
    const unsigned k = end - x < rows::chunk ? end - x : rows::chunk;
    rows::load_clamped(src, x, sy, k, buf);
    rows::store(dst, x, y, k, buf);
  }
}

// Texels [x0, x1) of a covered row as the threads draw them: the overlay sampled texel by
// texel, its colours encoded and mixed in channel planes (the costly part, which vectorises).
void draw_span(const OverlayRow& fetch, const morvanta::kernels::rows::Plane& src,
               const morvanta::kernels::rows::Plane& dst, unsigned x0, unsigned x1, unsigned sy, unsigned y,
               float level, float2 offset, float ow, bool in_place) {
  namespace rows = morvanta::kernels::rows;
  float4 c[rows::chunk];
  alignas(32) float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
  alignas(32) float wr[rows::chunk], wg[rows::chunk], wb[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    fetch.sample_span(x, n, offset, ow, level, red, green, blue, alpha);
    unsigned any = 0;
    for (unsigned i = 0; i < n; ++i) any |= alpha[i] > 0.0f ? 1u : 0u;
    if (any == 0) {
      if (!in_place) copy_source(src, dst, x, n, sy, y);
      continue;
    }
    rows::load_clamped(src, x, sy, n, c);
    // Legends are drawn in flat colours: a chunk of one colour is encoded once; one with
    // several (a ramp, the edges of text) in planes, every texel, which vectorises.
    unsigned first = 0;
    while (!(alpha[first] > 0.0f)) ++first;
    const unsigned bits[3] = {__float_as_uint(red[first]), __float_as_uint(green[first]), __float_as_uint(blue[first])};
    // The shown texels' differences from the first or'ed as bits, a loop that vectorises.
    unsigned off = 0;
    for (unsigned i = first; i < n; ++i) {
      const unsigned shown = alpha[i] > 0.0f ? ~0u : 0u;
      off |= shown & ((__float_as_uint(red[i]) ^ bits[0]) | (__float_as_uint(green[i]) ^ bits[1]) |
                      (__float_as_uint(blue[i]) ^ bits[2]));
    }
    if (off == 0) {
      const float3 w = morvanta::kernels::working::display_to_working(make_float3(red[first], green[first], blue[first]));
      for (unsigned i = 0; i < n; ++i) {
        wr[i] = w.x;
        wg[i] = w.y;
        wb[i] = w.z;
      }
    } else {
      for (unsigned i = 0; i < n; ++i) {
        const float3 w = morvanta::kernels::working::display_to_working(make_float3(red[i], green[i], blue[i]));
        wr[i] = w.x;
        wg[i] = w.y;
        wb[i] = w.z;
      }
    }
    for (unsigned i = 0; i < n; ++i) {
      const float a = alpha[i];
      red[i] = c[i].x * (1.0f - a) + wr[i] * a;
      green[i] = c[i].y * (1.0f - a) + wg[i] * a;
      blue[i] = c[i].z * (1.0f - a) + wb[i] * a;
    }
    for (unsigned i = 0; i < n; ++i) {
      // A transparent texel keeps the source exactly, as the threads leave it.
      if (alpha[i] > 0.0f) c[i] = make_float4(red[i], green[i], blue[i], c[i].w);
    }
    if (!in_place) {
      rows::store(dst, x, y, n, c);
      continue;
    }
    // In place only the texels the overlay changes are written.
    for (unsigned i = 0; i < n;) {
      if (!(alpha[i] > 0.0f)) {
        ++i;
        continue;
      }
      unsigned j = i;
      while (j < n && alpha[j] > 0.0f) ++j;
      rows::store(dst, x + i, y, j - i, c + i);
      i = j;
    }
  }
}

}  // namespace

// Rows the overlay does not cover are skipped in place, or copied in one go; in covered rows
// only the columns that may show the overlay take the threads' steps texel by texel, so the
// legend costs in proportion to what it covers.
static bool kernel_overlay_image_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                      texture2d overlay, float level, bool first_placement, bool second_placement,
                                      float2 offset) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const float ow = float(overlay.width_), oh = float(overlay.height_);
  const float v = overlay_v(destination, oh, first_placement, second_placement, offset, int(r.y));
  const bool in_place = source.surface_ == destination.surface_;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  if (!(v >= 0.0f && v < oh)) {
    if (!in_place) copy_source(src, dst, x0, x1 - x0, sy, r.y);
    return true;
  }
  const OverlayRow fetch(overlay, v / oh);
  unsigned spans[3][2];
  const int n = fetch.drawn(x0, x1, offset, ow, spans);
  unsigned x = x0;
  for (int i = 0; i < n; ++i) {
    if (!in_place) copy_source(src, dst, x, spans[i][0] - x, sy, r.y);
    draw_span(fetch, src, dst, spans[i][0], spans[i][1], sy, r.y, level, offset, ow, in_place);
    x = spans[i][1];
  }
  if (!in_place) copy_source(src, dst, x, x1 - x, sy, r.y);
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_overlay_image, kernel_overlay_image_rows)
