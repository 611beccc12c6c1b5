// Every frame copies the state several times (contexts, state processor, render processor,
// kernels); the preset file is written once per export.
#include <morvanta/State.h>
#include <morvanta/platform/User.h>

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

void BM_StateCopy(benchmark::State& bench) {
  const morvanta::State state;
  for (auto _ : bench) {
    morvanta::State copy(state);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StateCopy);

void BM_StateStore(benchmark::State& bench) {
  const morvanta::State state;
  const morvanta::platform::User user("bench", "/nonexistent/morvanta-bench");
  for (auto _ : bench) {
    std::ostringstream out;
    benchmark::DoNotOptimize(state.store(out, user));
  }
}
BENCHMARK(BM_StateStore);

void BM_StateRestore(benchmark::State& bench) {
  const morvanta::platform::User user("bench", "/nonexistent/morvanta-bench");
  std::ostringstream out;
  morvanta::State{}.store(out, user);
  const auto text = out.str();
  for (auto _ : bench) {
    std::istringstream in(text);
    morvanta::State read;
    benchmark::DoNotOptimize(read.restore(in, user, nullptr));
  }
}
BENCHMARK(BM_StateRestore);

}  // namespace

BENCHMARK_MAIN();
