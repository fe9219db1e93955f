// Screen effects.
// 1. The custom particle pass (XParticleSys_CustomBase::UpdateParticles) over 10,000 live
//    particles, beside the engine's own pass (KWBaseParticleSys::UpdateParticles) on the
//    same system: microseconds a frame each; the goal is within 1.5 times the engine's.
// 2. One full-screen ripple window (11 x 9 grid, a running ripple, its copy back into the
//    frame) at 640 x 480 on the software rasteriser, beside one plain textured full-screen
//    quad of the same texture through the same window path (a 2 x 2 grid, no copy):
//    milliseconds a frame each; report the ratio.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>
#include <vector>

#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XParticleSys_CustomBase.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "tests/support/engine/OffscreenGL.h"
#include "tests/support/engine/OffscreenGLContext.h"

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

// A plain textured quad: the copied frame through a 2 x 2 grid, unmoved, not copied back.
class ScreenFxPlainQuadWnd : public XScreenEffectWnd {
public:
    ScreenFxPlainQuadWnd() { SetGrid(2, 2); }
    const char* GetEffectName() const override { return "Plain"; }
    uint32_t GetBlendMode() const override { return 1; }
    uint32_t GetEffectFlags() const override { return kScreenSpace | kNoCapture; }
    void MoveVertex(KWVector& p, GridVertex&, int32_t, int32_t) override
    {
        p.x *= XScreenEffectWnd_ScreenRipple::kXScale;
        p.y *= XScreenEffectWnd_ScreenRipple::kYScale;
    }
};

void ScreenFxWindowFrames(benchmark::State& state, bool ripple)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGL gl;
    if (!gl.Open()) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    PCDisplay* display = gl.Display();
    auto* view = new XGameView();
    view->SetRectValues(0, 0, 640, 480);
    view->UpdateScreenRects();
    view->CreateRenderTarget();
    display->BeginScene();
    g_Device->Clear(PCDev::CLEAR_TARGET | PCDev::CLEAR_ZBUFFER, 0xFF3070B0u, 1.0f, 0);
    display->CopyViewToTexture(view, view->m_pRenderTarget);
    display->EndScene();
    view->m_EffectFlags |= XGameView::kEffectTargetCopied;
    XScreenEffectWnd* window = nullptr;
    if (ripple) {
        auto* r = new XScreenEffectWnd_ScreenRipple();
        r->AddScreenRipple(0.0f, 0.0f, 3.0f, 1.0f, 2.0f, 0.0f)->radius = 0.5f;
        window = r;
    } else {
        window = new ScreenFxPlainQuadWnd();
    }
    view->AddChild(window);
    window->OnFirstUpdate();
    window->UpdateScreenRects();
    auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    for (auto _ : state) {
        display->BeginScene();
        window->DrawTree();
        display->EndScene();
        finish();
    }
    view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    view->UpdateRenderTarget();
    delete view;
    gl.Close();
}

void BM_ScreenFx_RippleWindowFrame(benchmark::State& state) { ScreenFxWindowFrames(state, true); }
BENCHMARK(BM_ScreenFx_RippleWindowFrame)->Unit(benchmark::kMillisecond);

void BM_ScreenFx_PlainQuadFrame(benchmark::State& state) { ScreenFxWindowFrames(state, false); }
BENCHMARK(BM_ScreenFx_PlainQuadFrame)->Unit(benchmark::kMillisecond);

}  // namespace
