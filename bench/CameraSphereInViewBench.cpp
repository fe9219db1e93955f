// The game camera's sphere test as the AI asks it: 200 callers in one frame, the first of
// which has the clip matrix built (the view volume is cleared by the camera's
// post-update), beside the display's sphere test on a prebuilt matrix in a plain loop.
// Counters: ns per call of each and their ratio (goal: within 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/render/KWDisplay.h"

namespace {

constexpr int kCallers = 200;

// An engine camera whose display matrices are already current.
struct SphereBenchCamera : KWCameraBase {
    void UpdateDisplay(int32_t) override {}
};

std::vector<KWVector> SphereBenchSpheres()
{
    std::vector<KWVector> spheres;
    for (int i = 0; i < kCallers; ++i)
        spheres.push_back({float(i % 20) * 4.0f - 40.0f, float(i % 7) - 3.0f, float(i % 13) * 6.0f - 20.0f, 5.0f});
    return spheres;
}

void SphereBenchTransforms()
{
    const KWVector eye{0, 2, -10, 1}, at{0, 2, 0, 1}, up{0, 1, 0, 0};
    MatrixLookAtLH(&g_Transforms.View, &eye, &at, &up);
    MatrixPerspectiveFovLH(&g_Transforms.CullProjection, 0.785f, 4.0f / 3.0f, 0.1f, 1000.0f);
    for (float& f : g_Transforms.FrustumFactor) f = 1.0f;
}

void BM_CameraIsSphereInView(benchmark::State& state)
{
    SphereBenchTransforms();
    const std::vector<KWVector> spheres = SphereBenchSpheres();
    XItemHandler_Camera camera;
    SphereBenchCamera render;
    camera.SetRenderCamera(&render);
    KWMatrix prebuilt;
    MatrixMultiply(&prebuilt, &g_Transforms.View, &g_Transforms.CullProjection);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, reference{};
    int64_t answers = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        camera.PostUpdate();
        for (const KWVector& s : spheres) answers += camera.IsSphereInView(s);
        const auto t1 = Clock::now();
        for (const KWVector& s : spheres) answers += KWDisplay::TestSphereInFrustum(s, prebuilt);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    benchmark::DoNotOptimize(answers);
    const double calls = double(state.iterations()) * kCallers;
    const double oursNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count()) / calls;
    const double refNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(reference).count()) / calls;
    state.counters["ns_per_call"] = oursNs;
    state.counters["reference_ns_per_call"] = refNs;
    state.counters["ratio"] = refNs > 0.0 ? oursNs / refNs : 0.0;
    camera.SetRenderCamera(nullptr);
}
BENCHMARK(BM_CameraIsSphereInView);

}  // namespace
