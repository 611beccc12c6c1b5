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
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using morvanta::kernels::optics::at;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ float as_half(float v) { return __half2float(__float2half_rn(v)); }

}  // namespace

extern "C" __global__ void kernel_halation_bloom_mixer(texture2d source, texture2d destination, texture2d bloom_layer,
                                                       texture2d halation_layer, bool bloom_on, bool halation_on,
                                                       bool bloom_view, bool halation_view) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float4 s = at(source, x, y, w, h);
  float3 halation = make_float3(0.0f, 0.0f, 0.0f);
  float3 bloom = make_float3(0.0f, 0.0f, 0.0f);
  if (halation_on) {
    const float4 hl = at(halation_layer, x, y, w, h);
    const float3 h = working::to_linear(hl);
    const float3 base = working::to_linear(
        halation_layer.is_half ? make_float4(as_half(s.x), as_half(s.y), as_half(s.z), s.w) : s);
    halation = make_float3(h.x - base.x, h.y - base.y, h.z - base.z);
  }
  if (bloom_on) bloom = working::to_linear(at(bloom_layer, x, y, w, h));
  if (bloom_view && bloom_on) {
    write_texel(destination, x, y, working::to_code(bloom, s.w));
    return;
  }
  if (halation_view && halation_on) {
    write_texel(destination, x, y, working::to_code(halation, s.w));
    return;
  }
  const float3 l = working::to_linear(s);
  write_texel(destination, x, y,
              working::to_code(make_float3(l.x + halation.x + bloom.x, l.y + halation.y + bloom.y,
                                           l.z + halation.z + bloom.z),
                               s.w));
}
MORVANTA_KERNEL(kernel_halation_bloom_mixer)
