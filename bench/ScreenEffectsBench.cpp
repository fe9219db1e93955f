// The custom particle pass (XParticleSys_CustomBase::UpdateParticles) over 10,000 live
// particles, beside the engine's own pass (KWBaseParticleSys::UpdateParticles) on the same
// system: microseconds a frame each; the goal is within 1.5 times the engine's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Code/Game/view/XParticleSys_CustomBase.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoParticle.h"

namespace {

constexpr int kScreenFxParticles = 10000;

struct ScreenFxParticleScene {
    ScreenFxParticleScene()
    {
        std::memset(definitionBytes, 0, sizeof definitionBytes);
        definition()->m_Keys[0].type = KWParticleKey::kEnd;
        definition()->m_Damping[0] = definition()->m_Damping[1] = definition()->m_Damping[2] = 0.98f;
        system = new XParticleSys_CustomBase;
        system->m_pDefinitionObject = definition();
        system->m_TimeScale = 1.0f;
        system->m_ClockStep = 0.5f;
        system->m_Acceleration = {0.0f, -0.01f, 0.0f, 0.0f};
        system->m_pPool = static_cast<KWParticle*>(MemAlloc(kScreenFxParticles * sizeof(KWParticle)));
        system->m_PoolSize = kScreenFxParticles;
        Refill();
    }
    ~ScreenFxParticleScene() { delete system; }
    KWGeoParticle* definition() { return reinterpret_cast<KWGeoParticle*>(definitionBytes); }
    // Every particle alive and far from the end of its life.
    void Refill()
    {
        for (int i = 0; i < kScreenFxParticles; ++i) {
            KWParticle& p = system->m_pPool[i];
            std::memset(&p, 0, sizeof p);
            p.lifeStep = 1e-6f;
            p.position = {float(i % 100), float(i / 100), 0.0f, 1.0f};
            p.velocity = {0.01f, 0.02f, 0.03f, 0.0f};
            p.colour = {100, 120, 140, 200};
            p.colourRate = {0.1f, 0.1f, 0.1f, -0.1f};
            p.size = {1, 1, 1, 0};
            p.sizeRate = {0.001f, 0.001f, 0.001f, 0};
        }
    }

    alignas(16) uint8_t definitionBytes[sizeof(KWGeoParticle) + 64];
    XParticleSys_CustomBase* system = nullptr;
};

void BM_ScreenFx_CustomUpdateParticles(benchmark::State& state)
{
    ScreenFxParticleScene scene;
    int32_t live = 0;
    for (auto _ : state) {
        live = scene.system->UpdateParticles(scene.definition());
        benchmark::DoNotOptimize(live);
    }
    state.counters["live"] = double(live);
}
BENCHMARK(BM_ScreenFx_CustomUpdateParticles)->Unit(benchmark::kMicrosecond);

void BM_ScreenFx_EngineUpdateParticles(benchmark::State& state)
{
    ScreenFxParticleScene scene;
    int32_t live = 0;
    for (auto _ : state) {
        live = scene.system->KWBaseParticleSys::UpdateParticles(scene.definition());
        benchmark::DoNotOptimize(live);
    }
    state.counters["live"] = double(live);
}
BENCHMARK(BM_ScreenFx_EngineUpdateParticles)->Unit(benchmark::kMicrosecond);

}  // namespace
