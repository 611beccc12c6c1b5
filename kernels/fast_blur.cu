// kernel_convolve2_line: one pass of the fast blur along `direction` ((1, 0) horizontal,
// (0, 1) vertical), on whatever signal the texture holds (the blur is linear in its input;
// callers blur working-form code values or light as they need).
//
// The host folds a symmetric kernel of n taps into `count` pairs: pair j has weight[j] and
// an offset[j] between texels 2j and 2j + 1 from the centre, so that
//     out(p) = sum_j weight[j] x (in(p + offset[j] d) + in(p - offset[j] d))
// where in() interpolates linearly between the two texels it falls between. The
// interpolation is done here from two texel reads (not by the texture unit), so float and
// half textures blur alike. The first pair carries half the centre weight on each side.
// Taps beyond the image repeat its edge texels. When the output is another size than the
// input, each output texel reads the input at its own place in the picture.
// The pass never reads the texture it writes (the host runs the two passes through a work
// texture), so the blur may be asked to work in place.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;

extern "C" __global__ void kernel_convolve2_line(texture2d input, texture2d output, const float* weights,
                                                 const float* offsets, int count, float2 direction) {
  int x, y;
  if (!texel_of(output, x, y)) return;
  const bool same = input.width_ == output.width_ && input.height_ == output.height_;
  const float px = same ? float(x) : (float(x) + 0.5f) * float(input.width_) / float(output.width_) - 0.5f;
  const float py = same ? float(y) : (float(y) + 0.5f) * float(input.height_) / float(output.height_) - 0.5f;
  const bool horizontal = direction.x != 0.0f;
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (same) {
    // Integer centre: each tap lies between texels centre +- 2j and centre +- (2j + 1).
    for (int j = 0; j < count; ++j) {
      const float o = offsets[j];
      const int k = int(floorf(o));
      const float f = o - float(k);
      float4 plus, minus;
      if (horizontal) {
        plus = mix(texel(input, x + k, y), texel(input, x + k + 1, y), f);
        minus = mix(texel(input, x - k, y), texel(input, x - k - 1, y), f);
      } else {
        plus = mix(texel(input, x, y + k), texel(input, x, y + k + 1), f);
        minus = mix(texel(input, x, y - k), texel(input, x, y - k - 1), f);
      }
      sum = add(sum, scale(add(plus, minus), weights[j]));
    }
  } else {
    for (int j = 0; j < count; ++j) {
      const float o = offsets[j];
      float4 plus, minus;
      if (horizontal) {
        plus = bilinear(input, px + o, py);
        minus = bilinear(input, px - o, py);
      } else {
        plus = bilinear(input, px, py + o);
        minus = bilinear(input, px, py - o);
      }
      sum = add(sum, scale(add(plus, minus), weights[j]));
    }
  }
  write_texel(output, x, y, sum);
}
MORVANTA_KERNEL(kernel_convolve2_line)
