// Costs of the core's hot paths: building a Function for a kernel already cached on its
// stream, packing kernel arguments, and one pass launch of a 1080p texture on the CPU layer.

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/DeviceCache.h"
#include "platforms/cuda/CommandEncoder.h"
#include "platforms/cuda/Function.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

void* queue() {
    static void* q = [] {
        // Outside ctest the module is found in the build tree's bundle.
        setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BENCH_BUNDLE_DIR, 0);
        return morvanta::SimpleSingleton<morvanta::gpu_device_cache>::Instance()
            .get_default_command_queue();
    }();
    return q;
}

void FunctionOfACachedKernel(benchmark::State& state) {
    morvanta::Function warm(queue(), "kernel_morvanta_pass", false, "");
    for (auto _ : state) {
        morvanta::Function function(queue(), "kernel_morvanta_pass", false, "");
        benchmark::DoNotOptimize(function.get_block_max_size());
    }
}
BENCHMARK(FunctionOfACachedKernel);

void EncoderPacking(benchmark::State& state) {
    morvanta::cuda::Command command(queue(), false);
    morvanta::cuda::Function function(command, "kernel_morvanta_pass", "");
    const morvanta::math::float4 colour{0.1f, 0.2f, 0.3f, 1.0f};
    const morvanta::math::float3x3 matrix(arma::fill::eye);
    const morvanta::StreamSpace space;
    for (auto _ : state) {
        morvanta::cuda::CommandEncoder encoder(function.get_kernel(), function);
        encoder.set(1.5f, 2);
        encoder.set(7, 3);
        encoder.set(true, 4);
        encoder.set(colour, 5);
        encoder.set(matrix, 6);
        encoder.set(space, 7);
        benchmark::DoNotOptimize(encoder.args_.data());
    }
}
BENCHMARK(EncoderPacking);

void PassLaunch1080p(benchmark::State& state) {
    morvanta::TextureDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    std::vector<float> texels(1920 * 1080 * 4, 0.5f);
    const auto source = morvanta::TextureHolder::Make(queue(), desc, texels.data());
    const auto destination = morvanta::TextureHolder::Make(queue(), desc);
    morvanta::Kernel pass(queue(), "kernel_morvanta_pass", source, destination, false, "");
    for (auto _ : state) pass.process();
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(PassLaunch1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
