// Tables of per-channel operations on half-float texels for the CPU module's row routines (see
// rows.h). Under nvcc this header is empty.
#pragma once

#include "morvanta/kernels/rows.h"

#if defined(MORVANTA_CUDA_CPU)

// The device header's __noinline__ would rewrite the attribute of that name in the library's
// headers.
#pragma push_macro("__noinline__")
#undef __noinline__
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#pragma pop_macro("__noinline__")

namespace morvanta::kernels::rows {

#if defined(__F16C__) && defined(__AVX__)
// A half-float channel holds one of 65536 values, so an operation on each channel alone is a
// table of them: made once for a launch's settings by the same arithmetic as the texels'
// (every entry is what that arithmetic gives its value), and kept for the next frames, which
// mostly bring the same settings.
struct HalfTables {
  std::array<std::uint32_t, 4> key;  // the operation and its settings
  std::unique_ptr<float[]> values;   // 3 x 65536: red, green, blue, indexed by the half's bits
  const float* channel(int c) const { return values.get() + std::size_t(c) * 65536; }
};

// Every half value as a float, by its bits: one array for the module (an inline function's
// static), where a static of half_tables would be one for each kind of table.
inline const float* half_values() {
  static const std::unique_ptr<float[]> x = [] {
    std::unique_ptr<float[]> v(new float[65536]);
    for (unsigned i = 0; i < 65536; i += 8) {
      alignas(16) std::uint16_t bits[8];
      for (unsigned j = 0; j < 8; ++j) bits[j] = std::uint16_t(i + j);
      _mm256_storeu_ps(v.get() + i, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(bits))));
    }
    return v;
  }();
  return x.get();
}

// The tables for key, made by make(x, red, green, blue, n) (the results for the n values of
// x) when no launch has made them yet. A few are kept: hosts render several clips at once.
template <class Make>
std::shared_ptr<const HalfTables> half_tables(const std::array<std::uint32_t, 4>& key, Make&& make) {
  static std::mutex mutex;
  static std::shared_ptr<const HalfTables> kept[8];
  static unsigned next = 0;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const auto& t : kept)
    if (t && t->key == key) return t;
  auto t = std::make_shared<HalfTables>();
  t->key = key;
  t->values.reset(new float[3 * 65536]);
  float* v = t->values.get();
  make(half_values(), v, v + 65536, v + 2 * 65536, 65536u);
  kept[next++ % 8] = t;
  return t;
}

// Each value of the n in v replaced by the table's entry for it. The values come from half
// floats, so converting them back gives their bits exactly.
__attribute__((always_inline)) inline void look_up(float* v, unsigned n, const float* table) {
  unsigned i = 0;
  for (; i + 8 <= n; i += 8) {
    alignas(16) std::uint16_t bits[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), _mm256_cvtps_ph(_mm256_loadu_ps(v + i), _MM_FROUND_TO_NEAREST_INT));
    for (unsigned j = 0; j < 8; ++j) v[i + j] = table[bits[j]];
  }
  for (; i < n; ++i) v[i] = table[_cvtss_sh(v[i], _MM_FROUND_TO_NEAREST_INT)];
}
#endif

}  // namespace morvanta::kernels::rows

#endif
