// The fluid surface's ripple step (ns per interior cell) on 64 x 64 and 128 x 128 grids,
// beside a plain two-buffer loop of the same arithmetic on std::vector storage (the
// goal: within 10 %). The grid is filled with a deterministic pattern once; each
// iteration is one step (the buffers swap every step, as in the game).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Kordwell/physics/KWPFluid.h"

namespace {

constexpr float kSpacing = 1.0f, kSpeed = 10.0f, kDamping = 1.0f;

float Pattern(int i) { return float((i * 7919) % 101) * 0.001f - 0.05f; }

void ReportPerCell(benchmark::State& state, int n)
{
    const double cells = double(n - 2) * double(n - 2);
    state.counters["ns/cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FluidStep_KW(benchmark::State& state)
{
    const int n = int(state.range(0));
    KWPFluid fluid;
    // The grid and coefficients are made before the mesh binding, which fails here
    // (no item): the step itself needs neither.
    fluid.CreateGrid(n, n, kSpacing, kSpeed, kDamping, false);
    if (!fluid.m_pHeights[0]) {
        state.SkipWithError("no grid");
        return;
    }
    for (int i = 0; i < n * n; ++i) fluid.m_pHeights[0][i] = fluid.m_pHeights[1][i] = Pattern(i);
    for (auto _ : state) {
        fluid.StepRipples();
        benchmark::DoNotOptimize(fluid.CurrentHeights()[n + 1]);
    }
    ReportPerCell(state, n);
}

void BM_FluidStep_PlainLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    KWPFluid coefficients;
    coefficients.CreateGrid(n, n, kSpacing, kSpeed, kDamping, false);
    const float k1 = coefficients.m_CoeffSelf, k2 = coefficients.m_CoeffPrev, k3 = coefficients.m_CoeffNeighbours;
    std::vector<float> a(size_t(n) * n), b(size_t(n) * n);
    for (int i = 0; i < n * n; ++i) a[size_t(i)] = b[size_t(i)] = Pattern(i);
    float* z = a.data();
    float* p = b.data();
    for (auto _ : state) {
        for (int row = 1; row < n - 1; ++row)
            for (int i = row * n + 1, end = row * n + n - 1; i < end; ++i)
                p[i] = k2 * p[i] + k1 * z[i] + k3 * (z[i - n] + z[i + n] + z[i - 1] + z[i + 1]);
        std::swap(z, p);
        benchmark::DoNotOptimize(z[n + 1]);
    }
    ReportPerCell(state, n);
}

}  // namespace

BENCHMARK(BM_FluidStep_KW)->Arg(64)->Arg(128);
BENCHMARK(BM_FluidStep_PlainLoop)->Arg(64)->Arg(128);
