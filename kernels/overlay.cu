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

  // True when every texel of [x0, x1) reads only transparent overlay texels from the two rows
  // (or lies beside the overlay), so the threads would leave the source as it is.
  bool transparent(unsigned x0, unsigned x1, float2 offset, float ow) const {
    if (!direct_) return false;
    if (opaque_first_ > opaque_last_) return true;
    // The taps rise with x: the span's first and last texels bound them.
    const long first = tap(x0, offset, ow), last = tap(x1 - 1, offset, ow);
    if (first < 0 || last + 1 >= width_) return false;
    return last + 1 < opaque_first_ || first > opaque_last_;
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

// Rows the overlay does not cover are skipped in place, or copied in one go; covered rows take
// the threads' steps texel by texel, with the texels read and written directly.
static bool kernel_overlay_image_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                      texture2d overlay, float level, bool first_placement, bool second_placement,
                                      float2 offset) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const int y = int(r.y);
  const float ow = float(overlay.width_), oh = float(overlay.height_);
  const float v = overlay_v(destination, oh, first_placement, second_placement, offset, y);
  const bool in_place = source.surface_ == destination.surface_;
  const bool row_covered = v >= 0.0f && v < oh;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  if (!row_covered) {
    if (in_place) return true;
    float4 buf[rows::chunk];
    for (unsigned x = x0; x < x1; x += rows::chunk) {
      const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
      rows::load_clamped(src, x, sy, n, buf);
      rows::store(dst, x, r.y, n, buf);
    }
    return true;
  }
  const OverlayRow fetch(overlay, v / oh);
  // A chunk at a time: the overlay is sampled texel by texel, then its colours are encoded and
  // mixed in channel planes (the costly part, which vectorises).
  float4 c[rows::chunk];
  float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
  bool inside[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    if (fetch.transparent(x, x + n, offset, ow)) {
      if (in_place) continue;
      rows::load_clamped(src, x, sy, n, c);
      rows::store(dst, x, r.y, n, c);
      continue;
    }
    bool any = false;
    for (unsigned i = 0; i < n; ++i) {
      const float u = overlay_u(int(x + i), offset);
      inside[i] = u >= 0.0f && u < ow;
      float4 o = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
      if (inside[i]) o = fetch.at(u / ow);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
      alpha[i] = inside[i] ? __saturatef(o.w * level) : 0.0f;
      any |= alpha[i] > 0.0f;
    }
    if (!any && in_place) continue;
    rows::load_clamped(src, x, sy, n, c);
    // Legends are drawn in flat colours: a colour is encoded once for each run of equal texels.
    unsigned last[3] = {0, 0, 0};
    bool encoded = false;
    float3 w = make_float3(0.0f, 0.0f, 0.0f);
    for (unsigned i = 0; i < n; ++i) {
      const float a = alpha[i];
      const unsigned bits[3] = {__float_as_uint(red[i]), __float_as_uint(green[i]), __float_as_uint(blue[i])};
      if (a > 0.0f && (!encoded || bits[0] != last[0] || bits[1] != last[1] || bits[2] != last[2])) {
        w = morvanta::kernels::working::display_to_working(make_float3(red[i], green[i], blue[i]));
        last[0] = bits[0];
        last[1] = bits[1];
        last[2] = bits[2];
        encoded = true;
      }
      red[i] = c[i].x * (1.0f - a) + w.x * a;
      green[i] = c[i].y * (1.0f - a) + w.y * a;
      blue[i] = c[i].z * (1.0f - a) + w.z * a;
    }
    for (unsigned i = 0; i < n; ++i) {
      // A transparent texel keeps the source exactly, as the threads leave it.
      if (alpha[i] > 0.0f) c[i] = make_float4(red[i], green[i], blue[i], c[i].w);
    }
    if (!in_place) {
      rows::store(dst, x, r.y, n, c);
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
      rows::store(dst, x + i, r.y, j - i, c + i);
      i = j;
    }
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_overlay_image, kernel_overlay_image_rows)
