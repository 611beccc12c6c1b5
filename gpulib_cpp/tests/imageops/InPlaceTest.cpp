// Every kernel of the image operations that a chain may run in place gives the same result
// with the source as its destination as with a destination of its own.
#include "Support.h"

#include "morvanta/gpu/Filter.h"
#include "morvanta/gpu/kernels/BlendKernel.h"
#include "morvanta/gpu/kernels/Channels.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/MorphKernel.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/overlays/Overlay.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

// A pattern with detail at every texel, so that a kernel reading its neighbours after they
// were overwritten would show it.
Pixel busy(std::size_t x, std::size_t y) {
    // Stepping one texel in x moves the remainder by 37 % 29 = 8 and one in y by 91 % 29 = 4, so
    // direct neighbours never share a value: (0,0) holds 0, (1,0) holds 8/28 and (0,1) holds 4/28.
    const float v = float((x * 37 + y * 91) % 29) / 28.0f;
    return {v, 1.0f - v, float((x ^ y) & 7) / 7.0f, float((x + y) % 2)};
}

using Factory = std::function<std::shared_ptr<Kernel>()>;

}  // namespace

TEST(InPlace, KernelsGiveTheSameResultInPlace) {
    const std::size_t w = 23, h = 17;
    auto overlay_image = image_texture(11, 8, [](std::size_t x, std::size_t y) {
        return Pixel{float(x) / 10.0f, 0.25f, float(y) / 7.0f, (x + y) % 3 ? 0.75f : 0.0f};
    });
    ChannelsDesc::Transform log;
    log.kind = 0;
    log.param_a = math::float4{4.0f, 4.0f, 4.0f, 0.0f};
    log.param_b = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    log.channel_flags = {1, 1, 1, 0};
    // Factories rather than kernels, so that each run below gets a new kernel with no textures or
    // state left from the run before. The lambdas with [&] refer to locals of this test, which
    // outlive the list.
    const std::vector<std::pair<const char*, Factory>> kernels{
        {"pass", [] { return std::make_shared<PassKernel>(queue(), false, ""); }},
        {"blend",
         [&] {
             return std::make_shared<BlendKernel>(queue(), overlay_image, filled(w, h, {0.5f, 0, 0, 0}), 0.8f,
                                                  BlendKernel::normal, ResampleKernel::bicubic, false, "");
         }},
        {"overlay",
         [&] {
             return std::make_shared<OverlayKernel>(queue(), overlay_image, OverlayKernel::Options{},
                                                    ResampleKernel::bilinear, false, "");
         }},
        {"dilate", [] { return std::make_shared<DilateKernel>(queue(), 2, 2, false, ""); }},
        {"erode", [] { return std::make_shared<ErodeKernel>(queue(), 1, 3, false, ""); }},
        {"gaussian blur",
         [&] {
             // The four radii differ, so the channels cannot all share one blur.
             return std::make_shared<GaussianBlur>(queue(), GaussianBlur::Radius{3, 20, 0.5f, 2}, log,
                                                   MRVT_EdgeMode_Clamp, 0.001f, false, "");
         }},
        {"optical resolution",
         [] {
             return std::make_shared<OpticalResolution>(queue(), 1.5f, ChannelsDesc::Transform{},
                                                        MRVT_EdgeMode_Clamp, false, "");
         }},
    };
    for (const auto& [name, make] : kernels) {
        SCOPED_TRACE(name);
        auto source = image_texture(w, h, busy);
        // Starts cleared: a kernel that wrote nothing would leave zeros here but the busy picture
        // in the in-place run, and the comparison would fail.
        auto apart = filled(w, h, {0, 0, 0, 0});
        make()->process(source, apart);
        auto same = image_texture(w, h, busy);
        make()->process(same, same);
        expect_same(read(same), read(apart));
        // And as the items of an in-place chain.
        auto chained = image_texture(w, h, busy);
        // One texture is both source and destination of the chain. The reference is still the
        // separate run, so neither the chain nor the reuse may change a value.
        Filter chain(queue(), chained, chained, false, "");
        chain.add(make(), true, false);
        chain.process(true);
        expect_same(read(chained), read(apart));
    }
}

TEST(InPlace, MergeIntoTheTextureItWasSplitFrom) {
    auto source = image_texture(19, 11, busy);
    auto apart = filled(19, 11, {0, 0, 0, 0});
    // Halving 19x11 gives 9.5x5.5, not a whole size, so the first two channels lose detail. The
    // merge is therefore compared with another merge, not with the original picture.
    ChannelsDesc::Scales half{{{0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1}, {1, 1}}};
    ChannelsInput split(queue(), source, {}, half, {true, true, true, true}, false, "");
    split.process();
    ChannelsOutput(queue(), apart, split.get_channels(), {}, false, "").process();
    // Must follow the split, which has already read this texture. Both merges take the same
    // channels, leaving the destination as the only difference.
    ChannelsOutput(queue(), source, split.get_channels(), {}, false, "").process();
    expect_same(read(source), read(apart));
}
