// kernel_halation_bloom_mixer: the frame with its halation and its bloom, both rendered from
// the same frame.
//
// Signals: the frame, the output and both layers hold working-form code values (KVX log over
// AP1); the mix happens on scene-linear light. The halation layer is the halated frame; the
// bloom layer holds the bloom light alone (the bloom kernel's mask form). Both layers are
// half-float textures of the frame's size.
//   halation light = light(halation layer) - light(frame as stored in the layer's format),
//     so that where halation adds nothing the frame comes through exactly;
//   bloom light    = light(bloom layer);
//   out = code(light(frame) + halation light + bloom light), alpha kept.
// A layer whose flag is off is not read. A mask-view request shows what its tool adds instead
// of the result: the bloom light (bloom first when both are asked for), or the halation light,
// as code values.
// Reads only its own texel of the frame, so it may run in place (inputs of another size are
// read at the texel's place).
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/rows_optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using morvanta::kernels::optics::at;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ float as_half(float v) { return __half2float(__float2half_rn(v)); }

}  // namespace

// s: the frame and l its light; base: the light of the frame as the halation layer's format
// stores it; h, b: the light of the layers at the texel's place (used only when on).
__device__ __forceinline__ float4 mix_lights(float4 s, float3 l, float3 base, float3 h, float3 b, bool bloom_on,
                                             bool halation_on, bool bloom_view, bool halation_view) {
  float3 halation = make_float3(0.0f, 0.0f, 0.0f);
  float3 bloom = make_float3(0.0f, 0.0f, 0.0f);
  if (halation_on) halation = make_float3(h.x - base.x, h.y - base.y, h.z - base.z);
  if (bloom_on) bloom = b;
  if (bloom_view && bloom_on) return working::to_code(bloom, s.w);
  if (halation_view && halation_on) return working::to_code(halation, s.w);
  return working::to_code(make_float3(l.x + halation.x + bloom.x, l.y + halation.y + bloom.y,
                                      l.z + halation.z + bloom.z),
                          s.w);
}

// s: the frame; s_layer: the frame as the halation layer's format stores it; hl, bl: the
// layers at the texel's place (read only when on).
__device__ __forceinline__ float4 mixer_pixel(float4 s, float4 s_layer, float4 hl, float4 bl, bool bloom_on,
                                              bool halation_on, bool bloom_view, bool halation_view) {
  const float3 zero = make_float3(0.0f, 0.0f, 0.0f);
  return mix_lights(s, working::to_linear(s), halation_on ? working::to_linear(s_layer) : zero,
                    halation_on ? working::to_linear(hl) : zero, bloom_on ? working::to_linear(bl) : zero, bloom_on,
                    halation_on, bloom_view, halation_view);
}

extern "C" __global__ void kernel_halation_bloom_mixer(texture2d source, texture2d destination, texture2d bloom_layer,
                                                       texture2d halation_layer, bool bloom_on, bool halation_on,
                                                       bool bloom_view, bool halation_view) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float4 s = at(source, x, y, w, h);
  const float4 zero = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  const float4 hl = halation_on ? at(halation_layer, x, y, w, h) : zero;
  const float4 bl = bloom_on ? at(bloom_layer, x, y, w, h) : zero;
  const float4 s_layer = halation_layer.is_half ? make_float4(as_half(s.x), as_half(s.y), as_half(s.z), s.w) : s;
  write_texel(destination, x, y, mixer_pixel(s, s_layer, hl, bl, bloom_on, halation_on, bloom_view, halation_view));
}

#if defined(MORVANTA_CUDA_CPU)
#include <type_traits>

// The layers that are on are fetched a chunk at a time; the frame's rounding to half goes
// through the row conversion (round to nearest even, as __float2half_rn).
static bool kernel_halation_bloom_mixer_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                             texture2d destination, texture2d bloom_layer, texture2d halation_layer,
                                             bool bloom_on, bool halation_on, bool bloom_view, bool halation_view) {
  namespace rows = morvanta::kernels::rows;
  namespace ro = morvanta::kernels::rows::optics;
  rows::Plane dst;
  if (!rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const int w = int(dst.width), h = int(dst.height);
  ro::At s_at, h_at, b_at;
  if (!s_at.init(source, w, h, r.y, 0)) return false;
  if (halation_on && !h_at.init(halation_layer, w, h, r.y, 1)) return false;
  if (bloom_on && !b_at.init(bloom_layer, w, h, r.y, 2)) return false;
  const bool round = halation_layer.is_half;
  // A frame of half floats is what the halation layer's format stores: its light serves as both.
  const bool kept = round && s_at.same && s_at.plane.format == rows::Format::half4;
  alignas(32) float4 buffer[rows::chunk];
  alignas(32) unsigned char halves[8 * rows::chunk];
  rows::Plane half_row;
  half_row.data = halves;
  half_row.pitch = sizeof halves;
  half_row.width = rows::chunk;
  half_row.height = 1;
  half_row.bytes = 8;
  half_row.format = rows::Format::half4;
  ro::Planes s, s_layer, hl, bl, out;
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    const float4* frame = s_at.direct(x);
    if (!frame) {
      s_at.fetch(x, n, buffer);
      frame = buffer;
    }
    s.split(frame, n);
    if (round && !kept) {
      rows::store(half_row, 0, 0, n, frame);
      rows::load(half_row, 0, 0, n, buffer);
      s_layer.split(buffer, n);
      for (unsigned i = 0; i < n; ++i) s_layer.w[i] = s.w[i];
    } else if (!kept) {
      s_layer = s;
    }
    if (halation_on) {
      h_at.fetch(x, n, buffer);
      hl.split(buffer, n);
    }
    if (bloom_on) {
      b_at.fetch(x, n, buffer);
      bl.split(buffer, n);
    }
    // The flags as constants, so that the loop holds no branch and vectorises.
    auto mix_chunk = [&](auto bloom, auto halation, auto view) __attribute__((always_inline)) {
      constexpr bool b = decltype(bloom)::value, hv = decltype(halation)::value;
      constexpr int v = decltype(view)::value;
      const float3 zero = make_float3(0.0f, 0.0f, 0.0f);
      auto run = [&](auto same) __attribute__((always_inline)) {
        for (unsigned i = 0; i < n; ++i) {
          const float3 l = working::to_linear(s[i]);
          const float3 base = hv ? (decltype(same)::value ? l : working::to_linear(s_layer[i])) : zero;
          out.set(i, mix_lights(s[i], l, base, hv ? working::to_linear(hl[i]) : zero,
                                b ? working::to_linear(bl[i]) : zero, b, hv, v == 1, v == 2));
        }
      };
      if (hv && kept)
        run(std::true_type{});
      else
        run(std::false_type{});
    };
    using yes = std::true_type;
    using no = std::false_type;
    const int view = bloom_view && bloom_on ? 1 : (halation_view && halation_on ? 2 : 0);
    auto with_view = [&](auto bloom, auto halation) __attribute__((always_inline)) {
      if (view == 1)
        mix_chunk(bloom, halation, std::integral_constant<int, 1>{});
      else if (view == 2)
        mix_chunk(bloom, halation, std::integral_constant<int, 2>{});
      else
        mix_chunk(bloom, halation, std::integral_constant<int, 0>{});
    };
    if (bloom_on && halation_on)
      with_view(yes{}, yes{});
    else if (bloom_on)
      with_view(yes{}, no{});
    else if (halation_on)
      with_view(no{}, yes{});
    else
      with_view(no{}, no{});
    out.join(buffer, n);
    rows::store(dst, x, r.y, n, buffer);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_halation_bloom_mixer, kernel_halation_bloom_mixer_rows)
