// kernel_morvanta_pass: copies the source texture into the destination.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_optics.h"

using morvanta::kernels::texture2d;

// Same size: texel for texel, exact for equal formats and converted otherwise. Another size:
// the source is sampled at each destination texel's centre through its texture (bilinear for
// float records).
extern "C" __global__ void kernel_morvanta_pass(texture2d source, texture2d destination) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= destination.width_ || y >= destination.height_) return;
  const bool same_size = source.width_ == destination.width_ && source.height_ == destination.height_;
  const int bytes = morvanta::kernels::surface_texel_bytes(source);
  if (same_size && bytes == morvanta::kernels::surface_texel_bytes(destination) && source.is_half == destination.is_half) {
    // Equal formats: the texel's bytes as they are.
    if (bytes == 16) {
      surf2Dwrite(surf2Dread<float4>(source.surface_, int(x) * 16, int(y)), destination.surface_, int(x) * 16, int(y));
    } else if (bytes == 8) {
      surf2Dwrite(surf2Dread<ushort4>(source.surface_, int(x) * 8, int(y)), destination.surface_, int(x) * 8, int(y));
    } else {
      surf2Dwrite(surf2Dread<uchar4>(source.surface_, int(x) * 4, int(y)), destination.surface_, int(x) * 4, int(y));
    }
    return;
  }
  const float4 c = same_size ? morvanta::kernels::read_texel(source, int(x), int(y))
                             : morvanta::kernels::sample(source, (float(x) + 0.5f) / float(destination.width_),
                                                         (float(y) + 0.5f) / float(destination.height_));
  morvanta::kernels::write_texel(destination, int(x), int(y), c);
}
#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;
namespace dev = morvanta::cuda_cpu::device;

// Another size: the texture reads of the threads, done a row at a time. The row's source rows
// and vertical weight are found once; each texel's places and weights come from the same steps
// the texture read takes (normalised coordinate, filter weight kept to 8 bits, the texture's addressing),
// so the results are the threads' to the bit. Textures with a border colour go to the threads.
bool pass_between_sizes(const rows::Row& r, const texture2d& source, const texture2d& destination,
                        const rows::Plane& src, const rows::Plane& dst) {
  const morvanta::cuda_cpu::TextureObject& t =
      *reinterpret_cast<const morvanta::cuda_cpu::TextureObject*>(source.texture_normalized_);
  const morvanta::cuda_cpu::Storage& st = t.storage;
  if (!t.normalized || t.address[0] == cudaAddressModeBorder || t.address[1] == cudaAddressModeBorder) return false;
  if (st.data != src.data || st.pitch != src.pitch || st.width != src.width || st.height != src.height ||
      st.depth != 1)
    return false;
  const bool filtered = src.format == rows::Format::float4;
  if (filtered && !(t.linear && t.rgba32f)) return false;
  if (!filtered && (st.elem_size != src.bytes || st.channels != 4)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const float v = (float(r.y) + 0.5f) / float(destination.height_);
  alignas(32) float4 out[rows::chunk];
  alignas(32) long left[rows::chunk], right[rows::chunk];
  alignas(32) float weight[rows::chunk];
  if (!filtered) {
    // Half and integer records are point-sampled: the nearest texel as stored.
    const long y = dev::resolve_axis<1>(t, long(dev::floor_of(dev::tame(v * t.fheight))));
    float4* line = rows::optics::scratch(0, src.width);
    rows::load(src, 0, unsigned(y), src.width, line);
    for (unsigned x = x0; x < x1; x += rows::chunk) {
      const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
      for (unsigned i = 0; i < n; ++i) {
        const float u = (float(x + i) + 0.5f) / float(destination.width_);
        out[i] = line[dev::resolve_axis<0>(t, long(dev::floor_of(dev::tame(u * t.fwidth))))];
      }
      rows::store(dst, x, r.y, n, out);
    }
    return true;
  }
  const float py = dev::tame(v * t.fheight) - 0.5f;
  const long iy = dev::floor_index(py);
  const float ay = dev::weight8(py - float(iy));
  const unsigned char* r0 = st.data + std::size_t(dev::resolve_axis<1>(t, iy)) * st.pitch;
  const unsigned char* r1 = st.data + std::size_t(dev::resolve_axis<1>(t, iy + 1)) * st.pitch;
  const float by = 1.0f - ay;
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    for (unsigned i = 0; i < n; ++i) {
      const float u = (float(x + i) + 0.5f) / float(destination.width_);
      const float px = dev::tame(u * t.fwidth) - 0.5f;
      const long ix = dev::floor_index(px);
      weight[i] = dev::weight8(px - float(ix));
      left[i] = dev::resolve_axis<0>(t, ix);
      right[i] = dev::resolve_axis<0>(t, ix + 1);
    }
    for (unsigned i = 0; i < n; ++i) {
      const float ax = weight[i];
      const std::size_t xa = std::size_t(left[i]) * 16, xb = std::size_t(right[i]) * 16;
      const dev::vec4 a = dev::load_vec4(r0 + xa), b = dev::load_vec4(r0 + xb);
      const dev::vec4 c = dev::load_vec4(r1 + xa), d = dev::load_vec4(r1 + xb);
      const float bx = 1.0f - ax;
      const dev::vec4 top = a * bx + b * ax, bottom = c * bx + d * ax;
      const dev::vec4 e = top * by + bottom * ay;
      std::memcpy(static_cast<void*>(out + i), &e, 16);
    }
    rows::store(dst, x, r.y, n, out);
  }
  return true;
}

}  // namespace

// Same size: a row of bytes copied as they are (equal formats) or converted through floats.
// Another size: the texture's samples, a row at a time.
static bool kernel_morvanta_pass_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination) {
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  if (source.width_ != destination.width_ || source.height_ != destination.height_) {
    if (source.surface_ == destination.surface_) return false;  // in place: the threads' order decides
    return pass_between_sizes(r, source, destination, src, dst);
  }
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  if (src.format == dst.format) {
    std::memmove(dst.row(r.y) + std::size_t(x0) * dst.bytes, src.row(r.y) + std::size_t(x0) * src.bytes,
                 std::size_t(x1 - x0) * src.bytes);
    return true;
  }
  return rows::map(r, source, destination, [](float4 in, unsigned, unsigned) { return in; });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_pass, kernel_morvanta_pass_rows)
