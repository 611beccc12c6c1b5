// Figures of the separable filters on a 3840x2160 float RGBA frame, with a multi-threaded
// host copy of the same frame beside them as the yardstick of memory bandwidth.
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/kernels/Channels.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/UnaryKernel.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace morvanta;

namespace {

// Each benchmark builds its inputs before the timing loop, then repeats one operation in it and
// reports throughput through set_bytes. The GPU cases share the one queue that queue() borrows on
// first use, and take their textures from frame(), so uploads stay outside the timed part. Every
// case counts one frame per iteration however many passes it makes, which keeps the rates
// comparable.
constexpr std::size_t kWidth = 3840, kHeight = 2160;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4 * sizeof(float);

void* queue() {
    // The static's initialiser runs once, so the environment is set before the first device use.
    // The final 0 of setenv keeps a path that is already set.
    static void* q = [] {
        // Outside ctest the module is found in the build tree's bundle.
        setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
        return SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
    }();
    return q;
}

std::shared_ptr<TextureHolder> frame() {
    std::vector<float> data(kWidth * kHeight * 4);
    // A ramp from 0 to 1 that restarts every 1021 floats: i = 1020 gives 1.0 and i = 1021 gives 0.
    // A row holds 15360 floats, so each row starts 45 steps further along than the one above.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = float(i % 1021) / 1020.0f;
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.type = TextureDesc::type_2d;
    return TextureHolder::Make(queue(), desc, data.data(), false);
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrameBytes));
}

void BM_FrameCopyThreaded(benchmark::State& state) {
    std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes);
    const std::size_t row = kFrameBytes / kHeight;
    for (auto _ : state) {
        // Ranges are whole rows of 61440 bytes and never overlap, so the workers need no locking.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight), [&](const auto& r) {
            std::memcpy(to.data() + r.begin() * row, from.data() + r.begin() * row, r.size() * row);
        });
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
// Wall time is used because the workers' CPU time would not show in the main thread's.
BENCHMARK(BM_FrameCopyThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlur(benchmark::State& state) {
    const auto source = frame(), destination = frame();
    GaussianBlur blur(queue(), source, destination, float(state.range(0)), {}, MRVT_EdgeMode_Clamp,
                      0.001f, false, "");
    for (auto _ : state) blur.process();
    set_bytes(state);
}
BENCHMARK(BM_GaussianBlur)->ArgName("radius")->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelSplitMerge(benchmark::State& state) {
    const auto source = frame(), destination = frame();
    const ChannelsDesc::Mask all{true, true, true, true};
    ChannelsInput split(queue(), source, {}, {}, all, false, "");
    split.process();
    ChannelsOutput merge(queue(), destination, split.get_channels(), {}, false, "");
    // The merge was built on the split's own channels, so the split goes first in each iteration.
    for (auto _ : state) {
        split.process();
        merge.process();
    }
    set_bytes(state);
}
BENCHMARK(BM_ChannelSplitMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

// Split, a 5-tap horizontal and vertical convolution of all four planes, merge.
void BM_ChannelSplitConvolveMerge(benchmark::State& state) {
    const auto source = frame(), destination = frame();
    UnaryKernel::Options options;
    // Both axes share this callback, which ignores its index and user data. The weights sum to 1,
    // so a flat area keeps its level.
    options.horizontal_weights = options.vertical_weights = [](std::int32_t, std::vector<float>& w,
                                                               const std::any&) {
        w = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
        return 1.0f;
    };
    options.user_data = 0;
    UnaryKernel kernel(queue(), source, destination, options, {}, false, "");
    for (auto _ : state) kernel.process();
    set_bytes(state);
}
BENCHMARK(BM_ChannelSplitConvolveMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
