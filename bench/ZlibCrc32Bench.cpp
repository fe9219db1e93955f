// CRC-32 beside zlib's crc32 on the same buffer (bytes per second).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Kordwell/core/KWCrc32.h"

namespace {

const std::vector<unsigned char>& Buffer(size_t n)
{
    static std::vector<unsigned char> buf;
    if (buf.size() != n) {
        buf.resize(n);
        std::mt19937 rng(2);
        for (auto& b : buf) b = static_cast<unsigned char>(rng());
    }
    return buf;
}

void BM_Crc32_KW(benchmark::State& state)
{
    const auto& buf = Buffer(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32(buf.data(), buf.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc32_zlib(benchmark::State& state)
{
    const auto& buf = Buffer(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, buf.data(), uInt(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

// 64 KiB (a save image is of that order) and 1 MiB.
BENCHMARK(BM_Crc32_KW)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32_zlib)->Arg(64 << 10)->Arg(1 << 20);
