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

extern "C" __global__ void kernel_overlay_image(texture2d source, texture2d destination, texture2d overlay,
                                                float level, bool first_placement, bool second_placement,
                                                float2 offset) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= int(destination.width_) || y >= int(destination.height_)) return;
  const float ow = float(overlay.width_), oh = float(overlay.height_);
  float top = offset.y;
  if (first_placement)
    top = 0.0f;
  else if (second_placement)
    top = float(destination.height_) - oh;
  const float row_from_top = float(int(destination.height_) - 1 - y);
  const float u = float(x) + 0.5f - offset.x, v = row_from_top + 0.5f - top;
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
  float top = offset.y;
  if (first_placement)
    top = 0.0f;
  else if (second_placement)
    top = float(destination.height_) - oh;
  const float row_from_top = float(int(destination.height_) - 1 - y);
  const float v = row_from_top + 0.5f - top;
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
  // A chunk at a time: the overlay is sampled texel by texel, then its colours are encoded and
  // mixed in channel planes (the costly part, which vectorises).
  float4 c[rows::chunk];
  float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
  bool inside[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    bool any = false;
    for (unsigned i = 0; i < n; ++i) {
      const float u = float(int(x + i)) + 0.5f - offset.x;
      inside[i] = u >= 0.0f && u < ow;
      float4 o = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
      if (inside[i]) o = morvanta::kernels::sample(overlay, u / ow, v / oh);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
      alpha[i] = inside[i] ? __saturatef(o.w * level) : 0.0f;
      any |= alpha[i] > 0.0f;
    }
    if (!any && in_place) continue;
    rows::load_clamped(src, x, sy, n, c);
    for (unsigned i = 0; i < n; ++i) {
      const float a = alpha[i];
      const float3 w = morvanta::kernels::working::display_to_working(make_float3(red[i], green[i], blue[i]));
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
