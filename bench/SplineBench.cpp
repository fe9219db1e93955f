// XSpline::AdvanceByDistance and FindNearestParameter on a 50-point spline, 100,000
// calls per iteration, beside a plain loop evaluating the same parameters with
// XSpline::Evaluate (ns per call = time / 100,000).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Code/Game/items/XSpline.h"

namespace {

constexpr int kPoints = 50;
constexpr int kCalls = 100000;

struct Input {
    XSpline* spline = new XSpline;
    std::vector<float> parameters;
    std::vector<KWVector> positions;
    Input()
    {
        // The order is fixed: reset, add the points, solve, and only then evaluate.
        spline->Reset(kPoints);
        for (int i = 0; i < kPoints; ++i)
            spline->AddPoint({float(i) * 2.0f, std::sin(float(i) * 0.7f) * 3.0f, std::cos(float(i) * 0.3f) * 5.0f, 0});
        spline->Solve();
        for (int i = 0; i < kCalls; ++i) {
            // 7919 shares no factor with 5000, so the calls jump around the spline and visit all
            // 5,000 hundredths from 0 to 49.99 before repeating. Call 1 gives 7919 - 5000 = 2919,
            // or 29.19.
            const float t = float((i * 7919) % (kPoints * 100)) / 100.0f;
            parameters.push_back(t);
            positions.push_back(spline->Evaluate(t));
        }
    }
};

const Input& In()
{
    // Built on the first call and then shared. The benchmarks call In() ahead of their timed
    // loops, so the setup isn't measured.
    static const Input input;
    return input;
}

void BM_SplineAdvanceByDistance(benchmark::State& state)
{
    const Input& in = In();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(in.spline->AdvanceByDistance(in.parameters[size_t(i)], (i & 1) ? 1.5f : -1.5f));
}
// At 100,000 calls an iteration, 1 ms reads as 10 ns a call.
BENCHMARK(BM_SplineAdvanceByDistance)->Unit(benchmark::kMillisecond);

void BM_SplineFindNearestParameter(benchmark::State& state)
{
    const Input& in = In();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            // The position was evaluated at t, so the search covers the unit interval around the
            // known answer: 29 to 30 for 29.19.
            const float t = in.parameters[size_t(i)];
            benchmark::DoNotOptimize(in.spline->FindNearestParameter(in.positions[size_t(i)], std::floor(t),
                                                                     std::floor(t) + 1.0f));
        }
}
BENCHMARK(BM_SplineFindNearestParameter)->Unit(benchmark::kMillisecond);

// Reference: the same parameters evaluated once each.
void BM_SplineEvaluateLoop(benchmark::State& state)
{
    const Input& in = In();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(in.spline->Evaluate(in.parameters[size_t(i)]));
}
BENCHMARK(BM_SplineEvaluateLoop)->Unit(benchmark::kMillisecond);

}  // namespace
