// One stream transform of a 3840x2160 RGBA float frame through a 65^3 table (KVX2020 forward).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "morvanta/gpu/DeviceCache.h"
#include "TableSpace.h"
#include "morvanta/gpu/lut/StreamTransform.h"

using namespace morvanta;

static void BM_StreamTransformUhdFrame(benchmark::State& state) {
    auto& devices = SimpleSingleton<gpu_device_cache>::Instance();
    void* queue = devices.get_default_command_queue();
    if (!queue) {
        state.SkipWithError("no device");
        return;
    }
    TextureDesc desc;
    desc.width = 3840;
    desc.height = 2160;
    std::vector<float> pixels(desc.width * desc.height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 2654435761u) % 1000) / 1000.0f;
    auto source = desc.make(queue, pixels.data());
    auto destination = desc.make(queue);

    StreamTransform transform(queue, source, destination, bench::kvx2020_table_space(), MRVT_TransformDirection_Forward, 1.0f, true);
    transform.process();  // builds the cached table texture
    for (auto _ : state) transform.process();
    state.SetItemsProcessed(state.iterations() * std::int64_t(desc.width * desc.height));
    devices.return_command_queue(queue);
}
BENCHMARK(BM_StreamTransformUhdFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The kernel module of the bundle in the build tree, unless told otherwise.
    setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BENCH_BUNDLE, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
