// kernel_morvanta_patch0N_overlay (N = 1 to 6): lays N film-damage patches (dust, hairs,
// scratches) over the frame.
//
// Reads and writes the working form; patch colours are display colours (BT.709 signal) with
// straight alpha and are encoded into the working form before they are mixed in. Each
// thread reads only its own texel of the source, so source and destination may be one
// texture (the batches of a frame accumulate on the destination).
//
// Per patch (its record: kernels' copy of patch_params_t below):
//  - placement: the patch centre sits at position x frame size; its half extents in frame
//    pixels are the patch texture's size x scale / 2 (scale already carries the frame-size
//    factor); the frame texel is turned by -angle about the centre into patch coordinates
//    u, v in 0..1, which the warp matrix (column-major 3x3, a perspective map of the unit
//    square) then maps to the sampled coordinates; flips mirror them;
//  - colour: negative patches invert the colour (1 - c); chromaticity mixes between the
//    patch colour's BT.709 luma (0) and the colour itself (1);
//  - cover: alpha x opacity x the overscan mask's red channel at this texel (1 on the
//    picture, 0 on the film gate; a 1x1 mask of ones without a gate).
// resolution_scale is not needed on the device: scale carries the frame factor already.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_damage.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

struct patch_params {
  float position_x, position_y;
  float scale_x, scale_y;
  float resolution_scale;
  float angle;
  float warp[9];
  float opacity;
  float chromaticity;
  unsigned char flip_x, flip_y, negative, reserved0, reserved1, alignment[3];
};
static_assert(sizeof(patch_params) == 76, "patch_params_t layout");
static_assert(offsetof(patch_params, warp) == 24 && offsetof(patch_params, opacity) == 60 &&
                  offsetof(patch_params, flip_x) == 68 && offsetof(patch_params, negative) == 70,
              "patch_params_t layout");

// One body on the CPU for the threads and the rows, so that both contract the same products
// into the same fused multiply-adds and decide the same coverage.
#if defined(MORVANTA_CUDA_CPU)
#define MORVANTA_ONE_BODY __noinline__
#else
#define MORVANTA_ONE_BODY __forceinline__
#endif

// Where the patch covers frame point (px, py): its sampling coordinates; false outside it.
__device__ MORVANTA_ONE_BODY bool patch_coordinates(const texture2d& patch, const patch_params* p, float px, float py,
                                                  float width, float height, float& su, float& sv) {
  if (p == nullptr || p->opacity <= 0.0f || patch.width_ == 0) return false;
  const float ex = float(patch.width_) * fabsf(p->scale_x) * 0.5f;
  const float ey = float(patch.height_) * fabsf(p->scale_y) * 0.5f;
  if (ex <= 0.0f || ey <= 0.0f) return false;
  const float dx = px - p->position_x * width, dy = py - p->position_y * height;
  // The turned patch reaches sqrt(2) of its larger half extent; the warp's corner offsets
  // (a fraction of the patch) add the rest of the margin.
  const float reach = 2.2f * fmaxf(ex, ey);
  if (fabsf(dx) > reach || fabsf(dy) > reach) return false;
  const float ca = cosf(p->angle), sa = sinf(p->angle);
  const float u = (ca * dx + sa * dy) / (2.0f * ex) + 0.5f;
  const float v = (-sa * dx + ca * dy) / (2.0f * ey) + 0.5f;
  const float* m = p->warp;
  const float w = m[2] * u + m[5] * v + m[8];
  if (fabsf(w) < 1e-6f) return false;
  su = (m[0] * u + m[3] * v + m[6]) / w;
  sv = (m[1] * u + m[4] * v + m[7]) / w;
  if (su < 0.0f || su > 1.0f || sv < 0.0f || sv > 1.0f) return false;
  if (p->flip_x) su = 1.0f - su;
  if (p->flip_y) sv = 1.0f - sv;
  return true;
}

__device__ __forceinline__ void lay_patch(float4& c, const texture2d& patch, const patch_params* p, float su, float sv,
                                          float mask) {
  const float4 o = sample(patch, su, sv);
  const float a = __saturatef(o.w * p->opacity * mask);
  if (a <= 0.0f) return;
  float3 rgb = make_float3(__saturatef(o.x), __saturatef(o.y), __saturatef(o.z));
  if (p->negative) rgb = make_float3(1.0f - rgb.x, 1.0f - rgb.y, 1.0f - rgb.z);
  const float luma = 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z;
  const float k = __saturatef(p->chromaticity);
  rgb = make_float3(luma + k * (rgb.x - luma), luma + k * (rgb.y - luma), luma + k * (rgb.z - luma));
  const float3 code = morvanta::kernels::working::display_to_working(rgb);
  c.x += (code.x - c.x) * a;
  c.y += (code.y - c.y) * a;
  c.z += (code.z - c.z) * a;
}

// Texels no patch covers are copied, or left alone when the launch works in place.
template <int N>
__device__ __forceinline__ void lay_patches(const texture2d& source, const texture2d& destination,
                                            const texture2d* const* patches, const patch_params* const* params,
                                            const texture2d& mask) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float width = float(destination.width_), height = float(destination.height_);
  const float px = float(x) + 0.5f, py = float(y) + 0.5f;
  float su[N], sv[N];
  bool covered[N];
  bool any = false;
  for (int i = 0; i < N; ++i) {
    covered[i] = patch_coordinates(*patches[i], params[i], px, py, width, height, su[i], sv[i]);
    any = any || covered[i];
  }
  const bool in_place = source.surface_ == destination.surface_;
  if (!any && in_place) return;
  float4 c = read_texel(source, x < int(source.width_) ? x : int(source.width_) - 1,
                        y < int(source.height_) ? y : int(source.height_) - 1);
  if (any) {
    const float m = sample(mask, px / width, py / height).x;
    if (m > 0.0f)
      for (int i = 0; i < N; ++i)
        if (covered[i]) lay_patch(c, *patches[i], params[i], su[i], sv[i], m);
  }
  write_texel(destination, x, y, c);
}

#if defined(MORVANTA_CUDA_CPU)
// A row of lay_patches: the patches that can reach the row, and the x range each can reach,
// are worked out once; only texels inside those ranges go through patch_coordinates (the
// threads' own test, so coverage is decided exactly as they decide it). The rest of the row
// is copied, or left alone in place.
template <int N>
__attribute__((flatten)) inline bool lay_patches_rows(const morvanta::kernels::rows::Row& r, const texture2d& source,
                                                      const texture2d& destination,
                                                      const texture2d* const* patches,
                                                      const patch_params* const* params, const texture2d& mask) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const float width = float(destination.width_), height = float(destination.height_);
  const float py = float(r.y) + 0.5f;
  int order[N];
  unsigned lo[N], hi[N];
  int active = 0;
  for (int i = 0; i < N; ++i) {
    const patch_params* p = params[i];
    // The early outs of patch_coordinates, NaN going on as it does there.
    if (p == nullptr || p->opacity <= 0.0f || patches[i]->width_ == 0) continue;
    const float ex = float(patches[i]->width_) * fabsf(p->scale_x) * 0.5f;
    const float ey = float(patches[i]->height_) * fabsf(p->scale_y) * 0.5f;
    if (ex <= 0.0f || ey <= 0.0f) continue;
    // A margin over the threads' reach test, which each texel of the range still takes.
    const float reach = 2.2f * fmaxf(ex, ey) * 1.001f + 2.0f;
    const float dy = py - p->position_y * height;
    if (fabsf(dy) > reach) continue;
    const float cx = p->position_x * width;
    unsigned a = x0, b = x1;
    if (std::isfinite(cx) && std::isfinite(reach)) {
      const float first = floorf(cx - reach), last = ceilf(cx + reach);
      if (last < float(x0) || first >= float(x1)) continue;
      if (first > float(x0)) a = unsigned(first);
      if (last + 1.0f < float(x1)) b = unsigned(last) + 1;
    }
    order[active] = i;
    lo[active] = a;
    hi[active] = b;
    ++active;
  }
  const bool in_place = source.surface_ == destination.surface_;
  if (active == 0 && in_place) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  alignas(32) float4 buf[rows::chunk];
  bool touched[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    bool hit = false;
    for (int k = 0; k < active; ++k) hit = hit || (lo[k] < x + n && hi[k] > x);
    if (!hit && in_place) continue;
    rows::load_clamped(src, x, sy, n, buf);
    if (hit) {
      for (unsigned i = 0; i < n; ++i) touched[i] = false;
      for (int k = 0; k < active; ++k) {
        const int j = order[k];
        const unsigned a = lo[k] > x ? lo[k] : x, b = hi[k] < x + n ? hi[k] : x + n;
        for (unsigned t = a; t < b; ++t) {
          const float px = float(t) + 0.5f;
          float su, sv;
          if (!patch_coordinates(*patches[j], params[j], px, py, width, height, su, sv)) continue;
          touched[t - x] = true;
          const float m = sample(mask, px / width, py / height).x;
          if (m > 0.0f) lay_patch(buf[t - x], *patches[j], params[j], su, sv, m);
        }
      }
    }
    if (!in_place) {
      rows::store(dst, x, r.y, n, buf);
      continue;
    }
    // In place only the covered texels are written, as the threads write them.
    for (unsigned i = 0; i < n;) {
      if (!touched[i]) {
        ++i;
        continue;
      }
      unsigned e = i + 1;
      while (e < n && touched[e]) ++e;
      rows::store(dst, x + i, r.y, e - i, buf + i);
      i = e;
    }
  }
  return true;
}
#endif

}  // namespace

extern "C" __global__ void kernel_morvanta_patch01_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d mask) {
  const texture2d* const t[] = {&t0};
  const patch_params* const p[] = {p0};
  lay_patches<1>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch01_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d mask) {
  const texture2d* const t[] = {&t0};
  const patch_params* const p[] = {p0};
  return lay_patches_rows<1>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch01_overlay, kernel_morvanta_patch01_overlay_rows)

extern "C" __global__ void kernel_morvanta_patch02_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d t1, const patch_params* p1,
                                                           texture2d mask) {
  const texture2d* const t[] = {&t0, &t1};
  const patch_params* const p[] = {p0, p1};
  lay_patches<2>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch02_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d t1, const patch_params* p1, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1};
  const patch_params* const p[] = {p0, p1};
  return lay_patches_rows<2>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch02_overlay, kernel_morvanta_patch02_overlay_rows)

extern "C" __global__ void kernel_morvanta_patch03_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d t1, const patch_params* p1,
                                                           texture2d t2, const patch_params* p2, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2};
  const patch_params* const p[] = {p0, p1, p2};
  lay_patches<3>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch03_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d t1, const patch_params* p1, texture2d t2,
                                                 const patch_params* p2, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2};
  const patch_params* const p[] = {p0, p1, p2};
  return lay_patches_rows<3>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch03_overlay, kernel_morvanta_patch03_overlay_rows)

extern "C" __global__ void kernel_morvanta_patch04_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d t1, const patch_params* p1,
                                                           texture2d t2, const patch_params* p2, texture2d t3,
                                                           const patch_params* p3, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3};
  const patch_params* const p[] = {p0, p1, p2, p3};
  lay_patches<4>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch04_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d t1, const patch_params* p1, texture2d t2,
                                                 const patch_params* p2, texture2d t3, const patch_params* p3,
                                                 texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3};
  const patch_params* const p[] = {p0, p1, p2, p3};
  return lay_patches_rows<4>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch04_overlay, kernel_morvanta_patch04_overlay_rows)

extern "C" __global__ void kernel_morvanta_patch05_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d t1, const patch_params* p1,
                                                           texture2d t2, const patch_params* p2, texture2d t3,
                                                           const patch_params* p3, texture2d t4, const patch_params* p4,
                                                           texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3, &t4};
  const patch_params* const p[] = {p0, p1, p2, p3, p4};
  lay_patches<5>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch05_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d t1, const patch_params* p1, texture2d t2,
                                                 const patch_params* p2, texture2d t3, const patch_params* p3,
                                                 texture2d t4, const patch_params* p4, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3, &t4};
  const patch_params* const p[] = {p0, p1, p2, p3, p4};
  return lay_patches_rows<5>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch05_overlay, kernel_morvanta_patch05_overlay_rows)

extern "C" __global__ void kernel_morvanta_patch06_overlay(texture2d source, texture2d destination, texture2d t0,
                                                           const patch_params* p0, texture2d t1, const patch_params* p1,
                                                           texture2d t2, const patch_params* p2, texture2d t3,
                                                           const patch_params* p3, texture2d t4, const patch_params* p4,
                                                           texture2d t5, const patch_params* p5, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3, &t4, &t5};
  const patch_params* const p[] = {p0, p1, p2, p3, p4, p5};
  lay_patches<6>(source, destination, t, p, mask);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_patch06_overlay_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                 texture2d destination, texture2d t0, const patch_params* p0,
                                                 texture2d t1, const patch_params* p1, texture2d t2,
                                                 const patch_params* p2, texture2d t3, const patch_params* p3,
                                                 texture2d t4, const patch_params* p4, texture2d t5,
                                                 const patch_params* p5, texture2d mask) {
  const texture2d* const t[] = {&t0, &t1, &t2, &t3, &t4, &t5};
  const patch_params* const p[] = {p0, p1, p2, p3, p4, p5};
  return lay_patches_rows<6>(r, source, destination, t, p, mask);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_patch06_overlay, kernel_morvanta_patch06_overlay_rows)
