// Film damage (patch and damage kernels, their repository and caches) and overscan (the
// overscan kernel, its assembly and overlays, the gate repository and caches).
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "PipelineTestSupport.h"
#include "morvanta/StringHash.h"
#include "morvanta/gpu/ContextDrop.h"
#include "morvanta/processor/Base.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/kernels/FilmDamageKernel.h"
#include "morvanta/processor/kernels/OverscanAssembly.h"
#include "morvanta/processor/kernels/OverscanKernel.h"
#include "morvanta/processor/kernels/OverscanOverlays.h"
#include "morvanta/processor/kernels/PatchKernel.h"
#include "morvanta/repositories/OverscansCache.h"
#include "morvanta/repositories/PatchCache.h"

namespace morvanta {
namespace {

using namespace pipeline_test;
using cuda_cpu::testing::LaunchRecord;

// Looks the bundle up by the hash of its id. The reference returned is to the repository's own
// pointer, not to a copy.
const std::shared_ptr<PatchBundle>& bundle(const char* id) {
  return SimpleSingleton<patch_repo>::Instance().get_patch_bundle(string_hash(id));
}

// Starts from the bundle's own settings, so the ranges and jitters are those of the dust type and
// just the number of patches is chosen by the test.
states::PatchState dust(float amount) {
  auto state = bundle("dust")->get_patch_state();
  state.amount.value = amount;
  return state;
}

// The mask is a single texel of ones, which lets patches show over the whole picture.
PatchKernel::Options plain_options() {
  PatchKernel::Options options;
  options.mask = make_texture(1, 1, 1.0f, 1.0f, 1.0f, 1.0f);
  return options;
}

// Recognises a texture among the launch parameters by the bytes of its 96-byte record. The size is
// compared first so that memcmp doesn't read past a shorter parameter.
bool same_record(const std::vector<unsigned char>& param, const std::shared_ptr<TextureHolder>& texture) {
  return param.size() == 96 && std::memcmp(param.data(), texture->get_memory(), 96) == 0;
}

// Reads the parameter record back from its buffer. The bytes are copied into a proper object
// because the vector holds plain bytes, not a patch_params_t.
patch_params_t record(const std::shared_ptr<MemoryHolder>& buffer) {
  patch_params_t p;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(buffer->get_contents(bytes));
  std::memcpy(&p, bytes.data(), sizeof p);
  return p;
}

// True when there is no NaN and no infinity; an empty vector also passes.
bool finite(const std::vector<float>& data) {
  for (float v : data)
    if (!std::isfinite(v)) return false;
  return true;
}

// ---- The patch repository and caches --------------------------------------------------------

TEST(PatchRepository, EveryDamageTypeHasImagesAtSeveralSizes) {
  for (const char* id : {"dust", "hairs", "scratches"}) {
    const auto& b = bundle(id);
    ASSERT_TRUE(b) << id;
    const auto sizes = b->get_sizes();
    ASSERT_EQ(sizes.size(), 3u) << id;
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end())) << id;
    for (auto size : sizes) {
      ASSERT_EQ(b->get_patch_count(size), 4u);
      // The index wraps around the number of images of that size: 5 modulo 4 is 1, so the same
      // object as for index 1 is expected.
      const auto image = b->get_patch(size, 5);  // 5 mod 4
      ASSERT_TRUE(image);
      EXPECT_EQ(image.get(), b->get_patch(size, 1).get());
      EXPECT_EQ(std::uint64_t(image->width) * image->height, size);
    }
    // 12345 is not a size of the bundle. It answers with a count of zero and a null image, which
    // spares callers a wrap-around over zero images.
    EXPECT_EQ(b->get_patch_count(12345), 0u);
    EXPECT_FALSE(b->get_patch(12345, 0));
  }
}

TEST(PatchCache, DecodesOncePerQueueAndInvalidateKeepsHeldTexturesAlive) {
  patch_cache cache;
  const auto image = bundle("dust")->get_patch(bundle("dust")->get_sizes()[0], 0);
  const auto a = cache.get_patch(queue(), image, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->get_width(), image->width);
  EXPECT_EQ(a->get_pixel_format(), TextureDesc::rgba32f);
  // The same pointer means that the second request was served from the cache and the image wasn't
  // decoded again.
  EXPECT_EQ(cache.get_patch(queue(), image, 0).get(), a.get());
  // Patches hold straight alpha: the corners are transparent, the middle is not.
  const auto texels = pixels(a);
  EXPECT_EQ(texels[3], 0.0f);
  float most = 0.0f;
  for (std::size_t i = 3; i < texels.size(); i += 4) most = std::max(most, texels[i]);
  EXPECT_GT(most, 0.5f);
  // Invalidating drops the cache's own references only. A texture still held by a frame in
  // progress keeps its texels, and the next request decodes a new one.
  cache.invalidate();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(pixels(a), texels);
  EXPECT_NE(cache.get_patch(queue(), image, 0).get(), a.get());
  EXPECT_FALSE(cache.get_patch(queue(), nullptr, 0));

  // Kept per queue: a dropped context's queues take their textures with them, others keep theirs.
  const auto kept = cache.get_patch(queue(), image, 0);
  // The address of the cache is not a queue it has textures for, so it stands for the queue of
  // some other context and nothing may be dropped. The second call names the real queue and
  // empties the cache.
  device::notify_dropped(device::DroppedContext{nullptr, {&cache}});
  EXPECT_EQ(cache.get_patch(queue(), image, 0).get(), kept.get());
  device::notify_dropped(device::DroppedContext{nullptr, {queue()}});
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_NE(cache.get_patch(queue(), image, 0).get(), kept.get());
}

TEST(PatchParamsCache, FirstStoredWinsPerKeyAndHandsBackACopy) {
  patch_params_cache memo;
  auto state = dust(4.0f);
  // The first index stored for a state and slot is the one given back: slot 0 keeps 2 although 3
  // is offered next. Slot 1 is a separate key and takes its own 3.
  EXPECT_EQ(memo.find_or_set_index(2, state, 0), 2u);
  EXPECT_EQ(memo.find_or_set_index(3, state, 0), 2u);
  EXPECT_EQ(memo.find_or_set_index(3, state, 1), 3u);
  patch_params_t p;
  p.scale = {0.5f, 0.5f};
  auto stored = memo.find_or_set(p, state, 0);
  stored.scale.x *= 4.0f;  // the caller's frame work does not reach the memo
  EXPECT_EQ(memo.find_or_set(patch_params_t{}, state, 0).scale.x, 0.5f);
  // The scale slider is part of the key, so the changed state finds nothing stored and keeps the
  // default record it is offered, whose scale is 0.
  state.scale.value = 60.0f;  // another key
  EXPECT_EQ(memo.find_or_set(patch_params_t{}, state, 0).scale.x, 0.0f);
}

// ---- Patch kernel ---------------------------------------------------------------------------

TEST(PatchKernel, BatchesOfSixThenTheRest) {
  struct Case {
    float amount;
    std::vector<std::string> names;
  };
  // Patches are drawn in batches of six, and the rest by a smaller kernel: 13 becomes 6 + 6 + 1.
  // An amount of zero still needs a launch, the plain copy, or the destination would stay
  // unwritten.
  const Case cases[] = {
      {0.0f, {"kernel_morvanta_pass"}},
      {6.0f, {"kernel_morvanta_patch06_overlay"}},
      {7.0f, {"kernel_morvanta_patch06_overlay", "kernel_morvanta_patch01_overlay"}},
      {13.0f,
       {"kernel_morvanta_patch06_overlay", "kernel_morvanta_patch06_overlay", "kernel_morvanta_patch01_overlay"}},
  };
  const auto source = make_texture(64, 32, 0.4f, 0.4f, 0.4f);
  for (const auto& c : cases) {
    const auto destination = make_texture(64, 32, {});
    PatchKernel kernel(queue(), dust(c.amount), bundle("dust"), plain_options(), source, destination, false, "");
    LaunchTrace trace;
    kernel.process();
    const auto launches = trace.take();
    ASSERT_EQ(LaunchTrace::names(launches), c.names) << c.amount;
    if (c.amount == 0.0f) continue;
    const auto& patches = kernel.get_impl()->patches;
    ASSERT_FALSE(patches.empty());
    int first = 0;
    for (std::size_t l = 0; l < launches.size(); ++l) {
      // The last launch holds the remainder unless the amount divides evenly. For 7 the counts are
      // 6 and 1, for 6 a single batch of 6.
      const int count = l + 1 < launches.size() || int(c.amount) % 6 == 0 ? 6 : int(c.amount) % 6;
      // Source and destination come first, then a texture and a record pointer for each patch, and
      // the mask last. A batch of six therefore has 3 + 2 * 6 = 15 parameters.
      ASSERT_EQ(launches[l].params.size(), std::size_t(3 + 2 * count));
      // The first launch reads the source, the later ones the destination they write.
      EXPECT_TRUE(same_record(launches[l].params[0], l == 0 ? source : destination));
      for (int i = 0; i < count; ++i) {
        // The textures are handed out in turn across the batches. With fewer textures than patches
        // they start again from slot 0, so the count must go on from one launch to the next.
        const std::size_t slot = first + i == 0 ? 0 : std::size_t(first + i) % patches.size();
        EXPECT_TRUE(same_record(launches[l].params[2 + 2 * i], patches[slot])) << c.amount << " " << first + i;
        EXPECT_EQ(launches[l].params[3 + 2 * i].size(), 8u);  // device pointer to the 76-byte record
      }
      EXPECT_TRUE(same_record(launches[l].params.back(), kernel.get_impl()->options.mask));
      first += count;
    }
    // One record per patch and not per texture, because patches that share an image still differ
    // in position, size and angle.
    EXPECT_EQ(kernel.get_impl()->param_buffers.size(), std::size_t(c.amount));
    for (const auto& buffer : kernel.get_impl()->param_buffers) EXPECT_EQ(buffer->get_length(), 76u);
    EXPECT_TRUE(finite(pixels(destination)));
  }
}

TEST(PatchKernel, CountJitterAndSizeBalance) {
  const auto source = make_texture(32, 32, 0.4f, 0.4f, 0.4f);
  // Jitter draws the count from [n - 10, n] (from 0 below 11).
  for (auto [n, low] : {std::pair{10.0f, 0u}, {11.0f, 1u}}) {
    auto options = plain_options();
    options.amount_jitter = true;
    std::set<std::size_t> counts;
    // The count is random, so it is checked over 60 kernels: the bounds hold for each draw, and
    // more than three different counts must turn up, which a fixed amount could not give.
    for (int round = 0; round < 60; ++round) {
      const auto destination = make_texture(32, 32, {});
      PatchKernel kernel(queue(), dust(n), bundle("dust"), options, source, destination, false, "");
      kernel.process();
      counts.insert(kernel.get_impl()->param_buffers.size());
    }
    EXPECT_GE(*counts.begin(), low);
    EXPECT_LE(*counts.rbegin(), std::size_t(n));
    EXPECT_GT(counts.size(), 3u);
  }
  // Size balance 0: the smallest size only; 1: every size.
  const auto smallest = bundle("dust")->get_sizes().front();
  for (float balance : {0.0f, 100.0f}) {
    // Enough patches for each of the three sizes to get a share when the balance is at its upper
    // end.
    auto state = dust(24.0f);
    state.size_balance.value = balance;
    std::set<std::uint64_t> used;
    const auto destination = make_texture(32, 32, {});
    PatchKernel kernel(queue(), state, bundle("dust"), plain_options(), source, destination, false, "");
    kernel.process();
    for (const auto& t : kernel.get_impl()->patches) used.insert(std::uint64_t(t->get_width()) * t->get_height());
    if (balance == 0.0f)
      EXPECT_EQ(used, std::set<std::uint64_t>{smallest});
    else
      EXPECT_EQ(used.size(), 3u);
  }
}

// Independent draws of the documented distributions, for the draw-order check.
float canonical(std::mt19937_64& e) {
  // Turns 64 random bits into a float in [0, 1). Rounding can reach 1: float(2^64 - 1) is 2^64,
  // and times 2^-64 that is 1.0. It is then replaced by the largest float below 1.
  const float v = float(e()) * 0x1p-64f;
  return v < 1.0f ? v : 0x1.fffffep-1f;
}

TEST(PatchKernel, RecordsDrawInTheDocumentedOrderFromTheSeededEngine) {
  // Makes the kernel's engine start where the local engine of the same seed starts. Any draw
  // added, removed or moved in the kernel shifts the values that follow, so this test fails on
  // changes that leave the distributions themselves intact.
  patch_random::seed(1234, 99);
  auto state = dust(4.0f);
  state.negative_balance.value = 75.0f;  // 3 of 4 negative
  // Nothing is launched in this test, just parameter records are made, so one texture can serve as
  // both source and destination.
  const auto source = make_texture(3840, 2160, std::vector<float>{}), destination = source;
  PatchKernel kernel(queue(), state, bundle("dust"), plain_options(), source, destination, false, "");
  ASSERT_EQ(kernel.get_impl()->negative_left, 3);
  // Replayed on an engine of the same seed: the batch's generator draws first.
  std::mt19937_64 e(1234);
  impl::PatchNxKernel batch(queue(), PatchKernel::kernel_name(4), 0, 4, kernel.get_impl(), source, destination,
                            false, "");
  // patches_generator: 4 dust, size balance 0.5 over 3 sizes, weights 1, 0.5, 0 -> total 6,
  // no jitter: counts floor(16/6)=2 and floor(8/6)=1, one index draw each.
  auto uniform_index = [&](std::uint64_t range) {
    // Maps a 64-bit draw to 0..range - 1 by a wide multiplication whose upper half is the result.
    // Draws whose lower half falls under 2^64 mod range are repeated to keep the result even. For
    // a range of 4 that limit is 0, so each call takes exactly one draw.
    unsigned __int128 m = (unsigned __int128)e() * range;
    auto low = std::uint64_t(m);
    if (low < range) {
      const std::uint64_t t = (0 - range) % range;
      while (low < t) {
        m = (unsigned __int128)e() * range;
        low = std::uint64_t(m);
      }
    }
    return std::uint64_t(m >> 64);
  };
  // The image choices are skipped, not compared; they merely bring the local engine to the point
  // where the first record begins.
  for (int i = 0; i < 3; ++i) uniform_index(4);
  ASSERT_EQ(kernel.get_impl()->patches.size(), 3u);
  float spare_angle = 0.0f;
  for (int k = 0; k < 4; ++k) {
    // The record is made first and then replayed step by step, so both engines stay level from one
    // record to the next.
    const auto p = batch.process_patch_params();
    // Separate declarators are evaluated from left to right. As arguments of one call the two
    // draws could come in either order.
    const float x = canonical(e), y = canonical(e);
    const float o = 0.7f + canonical(e) * 0.3f;
    const float sx = 0.4f + canonical(e) * 0.6f, sy = 0.4f + canonical(e) * 0.6f;
    EXPECT_EQ(p.position.x, x) << k;
    EXPECT_EQ(p.position.y, y) << k;
    EXPECT_FLOAT_EQ(p.opacity, o);
    EXPECT_FLOAT_EQ(p.scale.x, sx * 1.0f);  // scale 50 of 0..100 -> 1.0
    EXPECT_FLOAT_EQ(p.scale.y, sy * 1.0f);
    EXPECT_EQ(p.negative, k < 3 ? 1 : 0) << k;  // exactly negative_left records
    // Eight warp normals (four polar pairs), then the angle: a new pair on even records, the
    // kept spare on odd ones; then the flip.
    auto polar_pair = [&] {
      // The polar method draws points in a square and rejects those outside the unit circle, as
      // well as the centre, whose logarithm has no finite value. The number of draws thus varies,
      // so the replay must repeat the very same rejections.
      float u, v, s;
      do {
        u = 2.0f * canonical(e) - 1.0f;
        v = 2.0f * canonical(e) - 1.0f;
        s = u * u + v * v;
      } while (s >= 1.0f || s == 0.0f);
      const float m = std::sqrt(-2.0f * std::log(s) / s);
      return std::pair<float, float>{u * m, v * m};
    };
    // The results are thrown away: the warp itself isn't compared here, but its draws lie between
    // the scale and the angle.
    for (int pair = 0; pair < 4; ++pair) polar_pair();
    if (k % 2 == 0) {
      const auto angle = polar_pair();
      EXPECT_FLOAT_EQ(p.angle, angle.first) << k;
      spare_angle = angle.second;
    } else {
      EXPECT_FLOAT_EQ(p.angle, spare_angle) << k;
    }
    // One draw decides both flips: 0 is none, 1 is vertical, 2 is horizontal and 3 is both.
    const auto flip = uniform_index(4);
    EXPECT_EQ(p.flip_y, flip == 1 || flip == 3 ? 1 : 0) << k;
    EXPECT_EQ(p.flip_x, flip == 2 || flip == 3 ? 1 : 0) << k;
  }
}

TEST(PatchKernel, ScratchesHaveNoAngleAndAnIdentityWarp) {
  // Scratches run straight along the film, so their records must come out without the rotation and
  // corner shifts that dust gets. Five records are drawn to show that this isn't a lucky draw.
  auto state = bundle("scratches")->get_patch_state();
  const auto source = make_texture(64, 64, std::vector<float>{});
  PatchKernel kernel(queue(), state, bundle("scratches"), plain_options(), source, source, false, "");
  impl::PatchNxKernel batch(queue(), PatchKernel::kernel_name(1), 0, 1, kernel.get_impl(), source, source, false, "");
  for (int i = 0; i < 5; ++i) {
    const auto p = batch.process_patch_params();
    EXPECT_EQ(p.angle, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(p.warp_matrix[k], identity[k], 1e-6f);
  }
}

TEST(PatchKernel, WarpMatrixMapsTheUnitCornersOntoTheMovedCorners) {
  // An x and a y offset for each of the four corners, measured inwards. The corner (1, 1), for
  // instance, moves to (1 - 0.2, 1 - 0) = (0.8, 1).
  const float o[8] = {0.1f, 0.05f, 0.2f, 0.0f, 0.15f, 0.1f, 0.0f, 0.05f};
  float m[9];
  patch_warp_matrix(o, true, m);
  // Column-major: x' = (m0 x + m3 y + m6) / (m2 x + m5 y + m8).
  const float corners[4][4] = {{0, 1, o[0], 1 - o[1]}, {1, 1, 1 - o[2], 1 - o[3]}, {1, 0, 1 - o[4], o[5]},
                               {0, 0, o[6], o[7]}};
  for (const auto& c : corners) {
    // The mapping is projective, so the result has to be divided by this third component;
    // comparing without the division would be wrong for corners moved by unequal amounts.
    const float w = m[2] * c[0] + m[5] * c[1] + m[8];
    EXPECT_NEAR((m[0] * c[0] + m[3] * c[1] + m[6]) / w, c[2], 1e-5f);
    EXPECT_NEAR((m[1] * c[0] + m[4] * c[1] + m[7]) / w, c[3], 1e-5f);
  }
  // With the flag off the offsets are ignored and the identity comes back, even though they are
  // not zero.
  patch_warp_matrix(o, false, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[4], 1.0f);
  EXPECT_EQ(m[8], 1.0f);
  EXPECT_EQ(m[6], 0.0f);
}

TEST(PatchKernel, FrozenRecordsStayWithoutCompoundingWhileSlidersFollow) {
  // The frozen records live in a cache shared by the whole process. Records left by another test
  // under the same key would be returned instead of new ones.
  SimpleSingleton<patch_params_cache>::Instance().invalidate();
  auto options = plain_options();
  options.freeze = true;
  options.amount_jitter = true;
  auto state = dust(3.0f);
  state.amount_factor = 5.0f;  // ignored while frozen
  auto run = [&](float opacity) {
    state.opacity.value = opacity;
    // The frame is half the reference width on purpose. Its factor is 0.5, so a record stored
    // after scaling would shrink again to 0.25 in the second run; at a factor of 1 that would go
    // unnoticed.
    const auto destination = make_texture(1920, 1080, std::vector<float>{});
    const auto source = make_texture(1920, 1080, 0.3f, 0.3f, 0.3f);
    PatchKernel kernel(queue(), state, bundle("dust"), options, source, destination, false, "");
    kernel.process();
    std::vector<patch_params_t> records;
    for (const auto& b : kernel.get_impl()->param_buffers) records.push_back(record(b));
    return records;
  };
  const auto first = run(100.0f);
  const auto second = run(40.0f);
  ASSERT_EQ(first.size(), 3u);  // floor(3), no factor, no jitter
  ASSERT_EQ(second.size(), 3u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].position.x, second[i].position.x);
    EXPECT_EQ(first[i].scale.x, second[i].scale.x);  // the frame factor is applied once per frame
    // Opacity follows the slider in each run while the position stays frozen, so it can't be
    // served from the stored record unchanged.
    EXPECT_FLOAT_EQ(first[i].opacity, 1.0f);
    EXPECT_FLOAT_EQ(second[i].opacity, 0.4f);
  }
  SimpleSingleton<patch_params_cache>::Instance().invalidate();
}

// Positions are fractions of the frame and stay as they are. Scales are multiplied by the frame
// size over 3840 by 2160, here 0.5 on both axes, so 1.0 becomes 0.5 and 0.5 becomes 0.25. Patches
// thus cover the same share of the picture at any resolution.
TEST(PatchKernel, NoViewPortScalesByTheFrameOverTheReferenceSize) {
  const auto source = make_texture(1920, 1080, std::vector<float>{});
  PatchKernel kernel(queue(), dust(1.0f), bundle("dust"), plain_options(), source, source, false, "");
  impl::PatchNxKernel batch(queue(), PatchKernel::kernel_name(1), 0, 1, kernel.get_impl(), source, source, false, "");
  patch_params_t p;
  p.position = {0.25f, 0.75f};
  p.scale = {1.0f, 0.5f};
  batch.update_params_from_viewport(p);
  EXPECT_EQ(p.position.x, 0.25f);
  EXPECT_EQ(p.position.y, 0.75f);
  EXPECT_FLOAT_EQ(p.scale.x, 0.5f);  // 1920 / 3840
  EXPECT_FLOAT_EQ(p.scale.y, 0.25f);
  EXPECT_FLOAT_EQ(p.resolution_scale, 0.5f);
}

// ---- Film damage kernel ---------------------------------------------------------------------

State damage_state() {
  State s = bare_state();
  s.film_damage.available = true;
  s.film_damage.enabled = true;
  // Without jitter the number of patches is fixed, so the launches can be predicted.
  s.film_damage.amount_jitter = false;
  return s;
}

TEST(FilmDamage, OffOrNothingToDrawCopies) {
  const auto source = make_texture(16, 8, 0.2f, 0.3f, 0.4f);
  State off = damage_state();
  off.film_damage.enabled = false;
  State none = damage_state();
  // The loop works on copies, so each changed type has to be put back with set_damage_type to take
  // effect.
  for (auto type : none.film_damage.get_damage_types()) {
    type.enabled = false;
    none.film_damage.set_damage_type(type);
  }
  for (const State& s : {off, none}) {
    const auto destination = make_texture(16, 8, {});
    FilmDamageKernel kernel(queue(), s, source, destination, false, "");
    LaunchTrace trace;
    kernel.process();
    EXPECT_EQ(LaunchTrace::names(trace.take()), std::vector<std::string>{"kernel_morvanta_pass"});
    EXPECT_EQ(pixels(destination), pixels(source));
    EXPECT_FALSE(kernel.get_overscan_mask());
  }
}

TEST(FilmDamage, TotalAmountScalesEveryTypeAndTypesDrawOnEachOther) {
  State s = damage_state();
  // The total shifts each type's amount by a percentage: 1 - 0.5 = 0.5, and 12 patches become 6,
  // which is one full batch per type.
  s.film_damage.total_amount.value = -50.0f;  // x 0.5
  for (auto type : s.film_damage.get_damage_types()) {
    type.enabled = type.id != "scratches";
    type.amount.value = 12.0f;
    s.film_damage.set_damage_type(type);
  }
  const auto source = make_texture(64, 64, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(64, 64, {});
  FilmDamageKernel kernel(queue(), s, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  // Dust then hairs, 6 patches each.
  ASSERT_EQ(LaunchTrace::names(launches),
            (std::vector<std::string>{"kernel_morvanta_patch06_overlay", "kernel_morvanta_patch06_overlay"}));
  EXPECT_TRUE(same_record(launches[0].params[0], source));
  // The second type must read what the first has drawn. Reading the source again would wipe the
  // dust out.
  EXPECT_TRUE(same_record(launches[1].params[0], destination));
  // Without a mask the patches got a 1x1 mask of ones, and the kernel keeps none.
  EXPECT_EQ(launches[0].params.back().size(), 96u);
  EXPECT_FALSE(kernel.get_overscan_mask());
}

TEST(FilmDamage, DrawsVisibleSpecksThatChangeFromFrameToFrame) {
  State s = damage_state();
  for (auto type : s.film_damage.get_damage_types()) {
    type.amount.value = 40.0f;
    s.film_damage.set_damage_type(type);
  }
  const auto source = make_texture(480, 270, 0.45f, 0.45f, 0.45f);
  // Not seeded between the calls, so the random engine runs on and two frames of the same state
  // must differ.
  auto frame = [&] {
    const auto destination = make_texture(480, 270, {});
    FilmDamageKernel(queue(), s, source, destination, false, "").process();
    return pixels(destination);
  };
  const auto a = frame(), b = frame();
  ASSERT_TRUE(finite(a));
  std::size_t changed = 0;
  // Looks at the red channel of each texel and counts those that moved away from the flat grey by
  // more than 0.01.
  for (std::size_t i = 0; i < a.size(); i += 4) changed += std::fabs(a[i] - 0.45f) > 0.01f;
  EXPECT_GT(changed, 50u);
  EXPECT_NE(a, b);
}

// ---- Overscan overlays, assembly and repository ----------------------------------------------

TEST(OverscanOverlay, CentresTheOverlay) {
  struct Case {
    std::size_t dw, dh, ow, oh;
    float x, y;
  };
  // The offset is half the difference in size. An overlay taller than the picture gets a negative
  // one: (1080 - 1200) / 2 = -60, so it sticks out equally at top and bottom. A smaller one is
  // moved inwards by (1000 - 800) / 2 = 100.
  for (const auto& c : {Case{1920, 1080, 1920, 1200, 0.0f, -60.0f}, Case{1000, 1000, 800, 600, 100.0f, 200.0f}}) {
    OverscanOverlayKernel kernel(queue());
    kernel.set_destination(make_texture(c.dw, c.dh, {}));
    kernel.set_source(kernel.get_destination());
    kernel.set_overlay(make_texture(c.ow, c.oh, {}));
    LaunchTrace trace;
    kernel.process();
    const auto launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(param<float>(launches[0], 3), 1.0f);
    // The offset is one parameter made of two floats; the last argument is the byte position of
    // the component inside it.
    EXPECT_EQ(param<float>(launches[0], 6, 0), c.x);
    EXPECT_EQ(param<float>(launches[0], 6, 4), c.y);
  }
  // Without a destination the offset stays and every argument is still set.
  OverscanOverlayKernel kernel(queue());
  auto encoder_calls = 0;
  // Counts the arguments that setup passes on, without a device or a launch, so setup can be run
  // on a kernel that has no textures yet.
  struct Counting : CommandEncoder {
    int& calls;
    explicit Counting(int& c) : calls(c) {}
    std::size_t get_block_max_size() const override { return 1024; }
    void set(const std::shared_ptr<TextureHolder>&, int) override { ++calls; }
    void set(const std::shared_ptr<MemoryHolder>&, int) override { ++calls; }
    void set(const void*, std::size_t, int) override { ++calls; }
  } encoder(encoder_calls);
  kernel.setup(encoder);
  EXPECT_EQ(encoder_calls, 5);
  EXPECT_EQ(float(kernel.get_offset().x), 0.0f);
}

TEST(OverscanRepository, FormatsCarryTheirGeometry) {
  const auto& repo = SimpleSingleton<overscan_repo>::Instance();
  const auto ids = repo.get_bundle_ids({});
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(ids.front(), overscan_repo::get_default_bundle_id());
  for (auto id : ids) {
    const auto& d = repo.get_patch_bundle(id);
    ASSERT_TRUE(d);
    // The exposure bias depends on the gauge: 16 mm and 8 mm formats have none, the others get 1.
    // The gauge is recognised by the id text, so a new small format must carry it in its id to
    // pass.
    const bool small = d->id.find("16mm") != std::string::npos || d->id.find("8mm") != std::string::npos;
    EXPECT_EQ(d->exposure_bias, small ? 0.0f : 1.0f) << d->id;
    ASSERT_TRUE(d->find_gate("film_gate_neat_normal")) << d->id;
    // Two images per gate are needed for the gate to change from frame to frame when it is not
    // static.
    for (const auto& gate : d->gates) EXPECT_EQ(gate.images.size(), 2u) << d->id;
    EXPECT_FALSE(d->negative_perforation.images.empty());
    EXPECT_FALSE(d->positive_perforation.images.empty());
    EXPECT_TRUE(d->negative_perforation.flag_a || d->negative_perforation.flag_b);
    const auto c = d->inner.get_center();
    EXPECT_GT(float(c.x), 0.0f);
    EXPECT_LT(float(c.x), 1.0f);
    // Formats may put the window off centre across the film, to leave room at one side, but along
    // the film it has to lie exactly in the middle.
    EXPECT_FLOAT_EQ(float(c.y), 0.5f);
  }
}

TEST(OverscanRepository, RescaleAndLensZoomMapTheSliders) {
  const auto& d = overscan_repo::get_patch_bundle("film_gates_full_aperture_35mm_133");
  ASSERT_TRUE(d);
  TextureDesc sd;
  sd.width = 1920;
  sd.height = 1080;
  TextureDesc wd = sd;
  // The window size is cut down to whole texels and the same numbers are used in the expected
  // values, so both sides round alike.
  wd.width = std::uint64_t(float(d->inner.get_inner_size().x));
  wd.height = std::uint64_t(float(d->inner.get_inner_size().y));
  // Full aperture: 24.89 of 35 mm across, 18.67 along, on a 1024 gate.
  const float across = 1024.0f / float(wd.width), along = 1024.0f * 1080.0f / (1920.0f * float(wd.height));
  // The largest enlargement is the bigger of the two axis ratios. The window is about 728 by 546
  // texels, so across gives about 1.41 and along about 1.05, and 1.41 wins: at that scale the
  // window fills the picture on both axes.
  const float M = d->get_max_rescale(sd, wd);
  EXPECT_FLOAT_EQ(M, std::max(across, along));
  states::Overscan ov;
  ov.scale.value = 0.0f;
  EXPECT_FLOAT_EQ(d->get_rescale(ov, sd, wd), 1.0f);
  ov.scale.value = 100.0f;
  // The slider runs from 1, no enlargement, at 0 up to M at 100.
  EXPECT_FLOAT_EQ(d->get_rescale(ov, sd, wd), M);
  ov.scale.value = 0.0f;
  ov.lens_zoom.value = 100.0f;
  EXPECT_FLOAT_EQ(d->get_lens_zoom(ov, wd, sd), 1.0f);
  ov.lens_zoom.value = 0.0f;
  // The whole picture fits the window: window pixels at the gate's frame-wide scale.
  const float k = 1920.0f / 1024.0f;
  EXPECT_FLOAT_EQ(d->get_lens_zoom(ov, wd, sd),
                  std::min(float(wd.width) * k / 1920.0f, float(wd.height) * k / 1080.0f));
}

TEST(OverscanKernel, TranslationFormula) {
  struct Case {
    float u, dx, M, Rs, expected;
  };
  // The result is u + dx * (M - Rs) / (M - 1): the window's offset fades out as the enlargement Rs
  // goes from 1 to M. For the third row that is 0.2 + 0.1 * (3 - 2) / (3 - 1) = 0.25. When M is 1
  // the quotient has no value, and the whole offset is used.
  const Case cases[] = {
      {0.0f, 0.1f, 2.0f, 1.0f, 0.1f},     // no enlargement: the whole window offset
      {0.0f, 0.1f, 2.0f, 2.0f, 0.0f},     // largest enlargement: none
      {0.2f, 0.1f, 3.0f, 2.0f, 0.25f},    // half way
      {0.2f, 0.1f, 1.0f, 1.0f, 0.3f},     // M = 1: unscaled, no division by zero
      {0.0f, -0.1f, 1.0000001f, 1.0f, -0.1f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(OverscanKernel::translation_x(c.u, c.dx, c.M, c.Rs), c.expected) << c.M << " " << c.Rs;
}

// The default format is a 35 mm one; tests that need another gauge or an unknown id pass their
// own.
State overscan_state(const char* id = "film_gates_academy_super_35mm_137") {
  State s = bare_state();
  s.overscan.available = true;
  s.overscan.enabled = true;
  s.overscan.id = id;
  return s;
}

TEST(OverscanAssembler, PerforationFieldsFollowModeFlagsFlipAndBias) {
  struct Case {
    const char* id;
    states::Overscan::PerforationMode mode;
    bool flip;
    float a, b, exposure;
  };
  // The 35 mm format has holes on both edges, the 16 mm one on a single edge, and flipping the
  // film moves that edge from a to b. The exposure is the 0.5 set below plus the format's bias:
  // 1.5 for 35 mm and 0.5 for 16 mm.
  const Case cases[] = {
      {"film_gates_academy_super_35mm_137", states::Overscan::negative, false, 1.0f, 1.0f, 1.5f},
      {"film_gates_academy_super_35mm_137", states::Overscan::off, false, 0.0f, 0.0f, 1.5f},
      {"film_gates_super_16mm_166", states::Overscan::positive, false, 1.0f, 0.0f, 0.5f},
      {"film_gates_super_16mm_166", states::Overscan::positive, true, 0.0f, 1.0f, 0.5f},
  };
  for (const auto& c : cases) {
    auto ov = overscan_state(c.id).overscan;
    ov.perforation_mode = c.mode;
    ov.flip = c.flip;
    ov.exposure = 0.5f;
    const auto target = make_texture(480, 270, 0.4f, 0.4f, 0.4f);
    OverscanAssembler assembler(target, overscan_repo::get_patch_bundle(c.id), {ov});
    const auto layer = assembler.get_texture();
    ASSERT_TRUE(layer) << c.id;
    // Has to be read after get_texture, which does the assembly and leaves the options it used
    // behind.
    const auto& o = assembler.get_last_options();
    EXPECT_EQ(o.perforation_a, c.a) << c.id << c.flip;
    EXPECT_EQ(o.perforation_b, c.b) << c.id << c.flip;
    EXPECT_EQ(o.exposure, c.exposure);
    EXPECT_EQ(o.unnamed3, 1.0f);
    // The second row of holes lies in the right half of the gate, inside its edge.
    EXPECT_GT(o.perforation_b_x, 0.5f);
    EXPECT_LT(o.perforation_b_x, 1.0f);
    EXPECT_EQ(layer->texture->get_width(), 480u);
    EXPECT_EQ(layer->mask->get_width(), 480u);
  }
  const auto& defaults = OverscanAssembleKernel::Options::default_options;
  const float* f = reinterpret_cast<const float*>(&defaults);
  // Reads the options as 17 floats in a row, so the order and the number of the fields count.
  // Inserting a field moves the ones at 12, 13 and 16 and shows up here.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(f[i], (i == 12 || i == 13 || i == 16) ? 1.0f : 0.0f) << i;
}

// ---- Overscan kernel ------------------------------------------------------------------------

TEST(OverscanKernel, FallbacksCopyAndPublishNothing) {
  State off = overscan_state();
  off.overscan.enabled = false;
  State unknown = overscan_state("no_such_format");
  State no_gate = overscan_state();
  no_gate.overscan.gate_shape_id = "no_such_shape";  // the caches have no gate to give
  const auto source = make_texture(64, 36, 0.3f, 0.5f, 0.7f);
  // Three ways to have no gate: switched off, an unknown format, and a known format without the
  // requested shape. Each must still fill the destination, and must not tell the listeners about a
  // mask that doesn't exist.
  for (const State& s : {off, unknown, no_gate}) {
    const auto destination = make_texture(64, 36, {});
    OverscanKernel kernel(queue(), s, source, destination, false, "");
    int calls = 0;
    kernel.set_mask_handler([&] { ++calls; });
    kernel.process();
    EXPECT_EQ(pixels(destination), pixels(source));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(kernel.get_mask());
  }
}

TEST(OverscanKernel, GatesThePictureCropsCentrallyAndPublishesTheMaskOnce) {
  const auto source = make_texture(480, 270, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(480, 270, {});
  OverscanKernel kernel(queue(), overscan_state(), source, destination, false, "");
  std::string calls;
  std::shared_ptr<TextureHolder> seen;
  // The mask is fetched from inside the handler, so the kernel has to store it before calling the
  // listeners.
  kernel.set_mask_handler([&] {
    calls += 'A';
    seen = kernel.get_mask();
  });
  // Handlers add up and do not replace each other. "AB" shows that both ran once, in the order in
  // which they were registered.
  kernel.set_mask_handler([&] { calls += 'B'; });
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  EXPECT_EQ(calls, "AB");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->get_width(), 480u);
  EXPECT_EQ(seen->get_height(), 270u);
  // The square gate is as wide as the picture and taller: cut at top and bottom only (the
  // caches' own cuts of a new gate into its parts are not frame-sized).
  std::vector<std::pair<int, int>> crops;
  // Crops that the caches make for their own use are launched as well. Requiring an output height
  // of 270, read at byte 32 of the second parameter, leaves the two that cut the gate and its mask
  // to the frame.
  for (const auto& l : launches)
    if (l.kernel == "kernel_crop" && param<std::uint64_t>(l, 1, 32) == 270)
      crops.push_back({param<int>(l, 2), param<int>(l, 3)});
  ASSERT_EQ(crops.size(), 2u);
  // The square gate is 480 by 480, so 210 rows are too many and half of them go at the top: 210 /
  // 480 * 0.5 * 480 = 105.
  const int cut = int(std::floor((480.0f - 270.0f) / 480.0f * 0.5f * 480.0f));
  for (const auto& [left, top] : crops) {
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, cut);
  }
  const auto out = pixels(destination), mask = pixels(seen);
  ASSERT_TRUE(finite(out));
  // Film base at the left edge, the picture in the middle; the mask says which is which.
  const std::size_t edge = (135 * 480 + 2) * 4, middle = (135 * 480 + 240) * 4;
  EXPECT_LT(out[edge], 0.25f);
  EXPECT_NEAR(out[middle], 0.5f, 0.01f);
  EXPECT_EQ(mask[edge], 0.0f);
  EXPECT_EQ(mask[middle], 1.0f);
  // Perforations: somewhere along the left strip there is a bright hole.
  float brightest = 0.0f;
  for (std::size_t y = 0; y < 270; ++y)
    for (std::size_t x = 0; x < 60; ++x) brightest = std::max(brightest, out[(y * 480 + x) * 4]);
  // Nothing in the flat source is brighter than 0.5, so a brighter texel in this strip has to come
  // from a hole.
  EXPECT_GT(brightest, 0.5f);
}

TEST(OverscanKernel, VignetteRunsInTheFallbackAndFollowsTheWindowInsideTheGate) {
  const auto source = make_texture(480, 270, 0.5f, 0.5f, 0.5f);
  State off = overscan_state();
  // With overscan off the vignette takes the place of the plain copy and must be the sole launch.
  // A copy after it would lose it.
  off.overscan.enabled = false;
  off.vignette.enabled = true;
  {
    const auto destination = make_texture(480, 270, {});
    OverscanKernel kernel(queue(), off, source, destination, false, "");
    LaunchTrace trace;
    kernel.process();
    EXPECT_EQ(LaunchTrace::names(trace.take()), std::vector<std::string>{"kernel_vignette"});
  }
  State on = overscan_state();
  on.vignette.available = on.vignette.enabled = true;
  const auto destination = make_texture(480, 270, {});
  OverscanKernel kernel(queue(), on, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  int vignettes = 0;
  for (const auto& l : trace.take()) {
    // Other launches of the gate are skipped. The expected centre is (7.52 + 10.975) / 35, about
    // 0.528, so a vignette left at the picture's own centre of 0.5 would fail.
    if (l.kernel != "kernel_vignette") continue;
    ++vignettes;
    // The centre moves onto the Academy window's centre: (7.52 + 21.95 / 2) / 35 mm across.
    EXPECT_NEAR(param<float>(l, 2, 0), (7.52f + 21.95f / 2.0f) / 35.0f, 1e-4f);
    EXPECT_NEAR(param<float>(l, 2, 4), 0.5f, 1e-4f);
  }
  EXPECT_EQ(vignettes, 1);
}

TEST(OverscanKernel, AnEnlargedGateIsCutOnBothAxes) {
  State s = overscan_state();
  s.overscan.scale.value = 100.0f;  // the largest enlargement: wider and taller than the picture
  const auto source = make_texture(480, 270, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(480, 270, {});
  OverscanKernel kernel(queue(), s, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  int cuts = 0;
  for (const auto& l : trace.take()) {
    // The output width at byte 24 of the second parameter tells the frame-sized cuts from those
    // the caches make.
    if (l.kernel != "kernel_crop" || param<std::uint64_t>(l, 1, 24) != 480) continue;
    // The gate's size is taken from the launch itself, because it depends on the format's largest
    // enlargement. The cut is then half the surplus, rounded down, on each axis.
    const float gw = float(param<std::uint64_t>(l, 0, 24)), gh = float(param<std::uint64_t>(l, 0, 32));
    ASSERT_GT(gw, 480.0f);
    EXPECT_EQ(param<int>(l, 2), int(std::floor((gw - 480.0f) / gw * 0.5f * gw)));
    EXPECT_EQ(param<int>(l, 3), int(std::floor((gh - 270.0f) / gh * 0.5f * gh)));
    ++cuts;
  }
  EXPECT_EQ(cuts, 2);  // the gate and its mask
  EXPECT_TRUE(finite(pixels(destination)));
}

TEST(OverscanKernel, HorizontalFilmTurnsForwardThenBackTwice) {
  State s = overscan_state();
  s.overscan.film_orientation = states::Overscan::horizontal;
  const auto source = make_texture(320, 180, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(320, 180, {});
  OverscanKernel kernel(queue(), s, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  std::vector<int> modes;
  for (const auto& l : trace.take())
    if (l.kernel == "kernel_rotate90") modes.push_back(param<int>(l, 2));
  // One turn forward, then two back, for the gate picture and for its mask. Leaving out the last
  // one would give listeners a mask lying across the frame; the width check below covers that.
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(kernel.get_mask()->get_width(), 320u);
  EXPECT_TRUE(finite(pixels(destination)));
}

TEST(OverscansCache, StaticGateKeepsItsPickAndInvalidateRestarts) {
  overscans_cache cache;
  const auto& d = overscan_repo::get_patch_bundle("film_gates_16mm_137");
  auto ov = overscan_state("film_gates_16mm_137").overscan;
  TextureDesc out;
  out.width = 160;
  out.height = 90;
  // The cache must know the format and the settings before it is asked for a gate.
  cache.set_bundle(d);
  cache.set_params(ov);
  const auto first = cache.next_gate(queue(), out, false);
  ASSERT_TRUE(first);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cache.next_gate(queue(), out, false).get(), first.get());
  ov.static_gate = false;  // now the two variants alternate
  // The changed settings are handed over again before the next gates are requested.
  cache.set_params(ov);
  // Two separate requests, made one after the other. With two images per gate, neighbours must
  // differ once the gate is no longer static.
  const auto a = cache.next_gate(queue(), out, false), b = cache.next_gate(queue(), out, false);
  EXPECT_NE(a.get(), b.get());
  cache.invalidate();
  // The gate requested before invalidate still owns its textures, so a frame that is using it can
  // finish.
  EXPECT_TRUE(first->left && first->left->get_width() > 0);  // still alive with its holder
  ov.gate_shape_id = "no_such_shape";
  cache.set_params(ov);
  EXPECT_FALSE(cache.next_gate(queue(), out, false));
}

// ---- The chain --------------------------------------------------------------------------------

State chain_state() {
  // Both stages are made available and enabled, since available decides whether a stage is built
  // and enabled whether it acts.
  State s = bare_state();
  s.film_damage.available = s.film_damage.enabled = true;
  s.overscan.available = s.overscan.enabled = true;
  return s;
}

TEST(DamageAndOverscanChain, BaseBuildsBothAndRegistersTheDamageHandler) {
  processor::Base base(queue(), chain_state(), false, nullptr, nullptr, false, "");
  ASSERT_TRUE(base.get_film_damage());
  ASSERT_TRUE(base.get_overscan());
  EXPECT_EQ(base.get_overscan()->get_mask_handlers().size(), 1u);  // film damage only: no optics
  const auto mask = make_texture(2, 2, 1.0f, 1.0f, 1.0f);
  // The mask is set and the handler called by hand, so the link between the two stages is tested
  // without rendering a frame.
  base.get_overscan()->set_mask(mask);
  base.get_overscan()->get_mask_handlers()[0]();
  EXPECT_EQ(base.get_film_damage()->get_overscan_mask().get(), mask.get());

  // With the optical tools, their receiver follows film damage: halation, the mixer, or bloom.
  for (auto [halation, bloom] : {std::pair{true, false}, {true, true}, {false, true}}) {
    State optics = chain_state();
    optics.halation.available = halation;
    optics.bloom.available = bloom;
    processor::Base with(queue(), optics, false, nullptr, nullptr, false, "");
    EXPECT_EQ(with.get_overscan()->get_mask_handlers().size(), 2u) << halation << bloom;
    // Called without a mask having been set; the receivers have to put up with that in each of the
    // three combinations.
    for (const auto& handler : with.get_overscan()->get_mask_handlers()) handler();
  }

  State only_overscan = chain_state();
  only_overscan.film_damage.available = false;
  processor::Base without(queue(), only_overscan, false, nullptr, nullptr, false, "");
  EXPECT_FALSE(without.get_film_damage());
  // The handler is registered even when film damage isn't built, so it has to look for its
  // receiver when it is called.
  without.get_overscan()->get_mask_handlers()[0]();  // a receiver that does not exist: nothing
}

TEST(DamageAndOverscanChain, FramesRenderWithoutNaNAndRepeatWithTheSameSeed) {
  State s = chain_state();
  for (auto type : s.film_damage.get_damage_types()) {
    type.amount.value = 20.0f;
    s.film_damage.set_damage_type(type);
  }
  // A stream the host made, as a host that hands its own stream to each render does.
  cudaStream_t host_stream = nullptr;
  ASSERT_EQ(cudaStreamCreate(&host_stream), cudaSuccess);
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1920, 1080}, {3840, 2160}}) {
    // Seeds before the frame is built, because building it may already draw random numbers. The
    // same seed then gives the same picture, texel for texel, on the shared queue as well as on
    // the host's stream.
    auto render = [&](std::uint64_t seed, void* on = queue()) {
      patch_random::seed(seed, seed + 1);
      const auto source = make_texture(w, h, 0.42f, 0.42f, 0.42f);
      const auto destination = make_texture(w, h, std::vector<float>{}, TextureDesc::rgba16f);
      processor::Film film(on, s, false);
      film.set_source(source);
      film.set_destination(destination);
      film.process();
      return pixels(destination);
    };
    const auto a = render(5), b = render(5), c = render(6);
    ASSERT_TRUE(finite(a)) << w;
    EXPECT_EQ(a, b) << w;
    EXPECT_NE(a, c) << w;
    EXPECT_EQ(render(5, host_stream), a) << w;
    // The gate's film base at the left edge, damage inside the picture.
    EXPECT_LT(a[(h / 2 * w + 2) * 4], 0.25f);
    std::size_t specks = 0;
    // Looks at the inner half of the frame on each axis, away from the gate's edges, so that what
    // differs from the flat grey is damage and not film base.
    for (std::size_t y = h / 4; y < 3 * h / 4; ++y)
      for (std::size_t x = w / 4; x < 3 * w / 4; ++x) specks += std::fabs(a[(y * w + x) * 4] - 0.42f) > 0.02f;
    EXPECT_GT(specks, 10u) << w;
  }
  cudaStreamDestroy(host_stream);
}

TEST(DamageAndOverscanChain, GateDefocusSoftensTheGateEdge) {
  // A static gate over flat grey: across the middle row, the texels between the gate's dark
  // base and the picture's grey are the width of the gate's edge; a defocused gate's is wider.
  constexpr std::size_t w = 960, h = 540;
  auto edge_width = [&](float defocus) {
    State s = chain_state();
    // Specks of damage in the middle row would be counted as part of the edge.
    s.film_damage.enabled = false;
    s.overscan.gate_defocus.value = defocus;
    const auto source = make_texture(w, h, 0.42f, 0.42f, 0.42f);
    const auto destination = make_texture(w, h, std::vector<float>{}, TextureDesc::rgba16f);
    processor::Film film(queue(), s, false);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    const auto p = pixels(destination);
    EXPECT_TRUE(finite(p));
    const float base = p[(h / 2 * w) * 4];
    std::size_t between = 0;
    for (std::size_t x = 0; x < w / 2; ++x) {
      const float v = p[(h / 2 * w + x) * 4];
      // Counts texels that are neither film base nor picture: at least 0.02 above the base and
      // below 0.40, just under the picture's 0.42. The more the edge is blurred, the more texels
      // fall between the two.
      between += v > base + 0.02f && v < 0.40f;
    }
    return between;
  };
  const std::size_t sharp = edge_width(0.0f), soft = edge_width(60.0f);
  EXPECT_GT(soft, sharp + 4) << sharp << " " << soft;
}

TEST(DamageAndOverscanChain, RendersAndInvalidationsFromSeveralThreads) {
  // Under ThreadSanitizer every access is checked: fewer, smaller frames, still rendered by
  // several threads while one of them invalidates the caches.
#if defined(__SANITIZE_THREAD__)
  const int thread_count = 3, rounds = 2;
  const std::size_t w = 96, h = 54;
#else
  const int thread_count = 4, rounds = 4;
  const std::size_t w = 192, h = 108;
#endif
  State s = chain_state();
  // A gate that changes from frame to frame makes the threads alter the cache's choice as well as
  // read it.
  s.overscan.static_gate = false;
  std::vector<std::thread> threads;
  // Each thread adds to this counter and the check is made once at the end, so it has to be
  // atomic.
  std::atomic<int> failures{0};
  for (int t = 0; t < thread_count; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // One thread empties the shared caches while the others may be in the middle of a frame.
        // Their textures must live until the frame is done, or the output would be spoilt.
        if (t == 0) {
          SimpleSingleton<patch_cache>::Instance().invalidate();
          SimpleSingleton<overscans_cache>::Instance().invalidate();
        }
        const auto source = make_texture(w, h, 0.4f, 0.4f, 0.4f);
        const auto destination = make_texture(w, h, {});
        processor::Film film(queue(), s, false);
        film.set_source(source);
        film.set_destination(destination);
        film.process();
        if (!finite(pixels(destination))) ++failures;
      }
    });
  // The threads use the state and the counter of this function, so they must be finished before
  // the result is read and the locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace morvanta
