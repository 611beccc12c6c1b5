/*
 * Times the Blowfish cipher, its key setup, Base64 decoding and the string hash with Google
 * Benchmark. Inputs are built before the timed loops from a fixed byte pattern, so runs are
 * comparable. DoNotOptimize keeps the compiler from dropping results that nothing else reads.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morvanta/Base64.h"
#include "morvanta/Blowfish.h"
#include "morvanta/StringHash.h"

namespace {

// Deterministic bytes, cut to 8 bits: 7, 138, then 269 - 256 = 13. As 131 is odd, 256 bytes in a
// row hold each value once.
std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return v;
}

const std::vector<std::uint8_t> kKey(32, 0x42);

void BM_BlowfishEncrypt(benchmark::State& state) {
    const auto in = payload(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // A fresh object restarts the chain from the zero IV, so the time includes the key
        // schedule.
        Blowfish bf(kKey);
        bf.encrypt(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishEncrypt)->Arg(4 << 10)->Arg(1 << 20);

void BM_BlowfishDecrypt(benchmark::State& state) {
    std::vector<std::uint8_t> cipher, out;
    Blowfish(kKey).encrypt(payload(static_cast<std::size_t>(state.range(0))), cipher);
    for (auto _ : state) {
        // The cipher text came from a new object's chain, so decryption needs a new one too.
        Blowfish bf(kKey);
        bf.decrypt(cipher, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishDecrypt)->Arg(4 << 10)->Arg(1 << 20);

void BM_BlowfishKeySchedule(benchmark::State& state) {
    for (auto _ : state) {
        Blowfish bf(kKey);
        benchmark::DoNotOptimize(&bf);
    }
}
BENCHMARK(BM_BlowfishKeySchedule);

void BM_Base64Decode(benchmark::State& state) {
    std::vector<std::uint8_t> text, out;
    // Lines of 76 characters make the decoder skip CR LF pairs, which text.size() also counts.
    base64::encode(payload(static_cast<std::size_t>(state.range(0))), text, 76);
    for (auto _ : state) {
        base64::decode(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode)->Arg(1 << 20);

void BM_StringHash(benchmark::State& state) {
    const std::string id = "kodak-vision3-250d";
    for (auto _ : state) benchmark::DoNotOptimize(morvanta::string_hash(id));
}
BENCHMARK(BM_StringHash);

}  // namespace

BENCHMARK_MAIN();
