// The display's device layer.
// 1. Device calls per frame with and without the state cache, for a recorded frame
//    of state changes (the recording device counts the calls that reach it).
// 2. A bare begin-clear-end-present loop at 640 x 480 on the software rasteriser
//    through the display and device layer, beside the same loop written directly in
//    SDL2 and OpenGL (goal: the layer adds under 5 %). The device keeps the presented
//    frame readable as back buffer 1 only while a window has the screen effect that
//    reads it in the next frame, which in OpenGL costs one copy of the window per
//    frame. The bare loop has no such window and is compared with a reference that
//    leaves the copy out; the same loop with a window whose effect is live keeps the
//    frame and is compared with a reference that makes the same copy.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <vector>

#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWWnd.h"
#include "tests/support/engine/OffscreenGL.h"
#include "tests/support/engine/OffscreenGLContext.h"

using namespace PCDev;

namespace {

struct StateSet {
    uint8_t kind;  // 0 render, 1 stage, 2 sampler
    uint32_t a, b, value;
};

// A frame of 300 draws: each sets its blend, alpha, depth and stage states the way the
// drawing code does (most sets repeat the value already in place).
std::vector<StateSet> RecordedFrame()
{
    std::vector<StateSet> frame;
    for (int draw = 0; draw < 300; ++draw) {
        const bool translucent = draw % 10 == 0;
        frame.push_back({0, RS_ZENABLE, 0, 1});
        frame.push_back({0, RS_ZWRITEENABLE, 0, translucent ? 0u : 1u});
        frame.push_back({0, RS_ALPHABLENDENABLE, 0, translucent ? 1u : 0u});
        frame.push_back({0, RS_SRCBLEND, 0, 5});
        frame.push_back({0, RS_DESTBLEND, 0, translucent && draw % 20 == 0 ? 2u : 6u});
        frame.push_back({0, RS_CULLMODE, 0, draw % 50 == 0 ? 1u : 3u});
        frame.push_back({0, RS_TEXTUREFACTOR, 0, 0x80808080u});
        frame.push_back({1, 0, TSS_COLOROP, TOP_MODULATE2X});
        frame.push_back({1, 0, TSS_ALPHAOP, TOP_MODULATE});
        frame.push_back({1, 1, TSS_COLOROP, draw % 30 == 0 ? TOP_MODULATE : TOP_DISABLE});
        frame.push_back({2, 0, SAMP_ADDRESSU, 1});
        frame.push_back({2, 0, SAMP_ADDRESSV, 1});
        frame.push_back({2, 0, SAMP_MINFILTER, 2});
    }
    return frame;
}

PCDeviceRecorder* MakeRecorder()
{
    PCPresentParams p;
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    return new PCDeviceRecorder(p, PCDeviceCaps());
}

void BM_FrameStatesThroughCache(benchmark::State& state)
{
    const std::vector<StateSet> frame = RecordedFrame();
    PCDeviceRecorder* device = MakeRecorder();
    g_Device = device;
    ResetRenderStateCache(1, true, true);
    int64_t calls = 0, frames = 0;
    for (auto _ : state) {
        device->ResetCounts();
        for (const StateSet& s : frame) {
            if (s.kind == 0) SetRenderStateCached(s.a, s.value);
            else if (s.kind == 1) SetTextureStageStateCached(s.a, s.b, s.value);
            else SetSamplerStateCached(s.a, s.b, s.value);
        }
        calls += device->TotalCalls();
        ++frames;
    }
    state.counters["device_calls_per_frame"] = double(calls) / double(frames);
    g_Device = nullptr;
    delete device;
}

void BM_FrameStatesDirect(benchmark::State& state)
{
    const std::vector<StateSet> frame = RecordedFrame();
    PCDeviceRecorder* device = MakeRecorder();
    int64_t calls = 0, frames = 0;
    for (auto _ : state) {
        device->ResetCounts();
        for (const StateSet& s : frame) {
            if (s.kind == 0) device->SetRenderState(s.a, s.value);
            else if (s.kind == 1) device->SetTextureStageState(s.a, s.b, s.value);
            else device->SetSamplerState(s.a, s.b, s.value);
        }
        calls += device->TotalCalls();
        ++frames;
    }
    state.counters["device_calls_per_frame"] = double(calls) / double(frames);
    delete device;
}

// effectLive: a window with the effect that reads the presented frame (0x2) is on the
// display, so that every present keeps the frame.
void BareFrameThroughLayer(benchmark::State& state, bool effectLive)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGL gl;
    if (!gl.Open()) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    PCDisplay* display = gl.Display();
    KWWnd reader;
    reader.m_Effects = 0x2;
    if (effectLive) display->AddWindow(&reader);
    // Every frame is finished before the next one starts, in both loops.
    auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    for (auto _ : state) {
        display->Present();
        finish();
        display->BeginScene();
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF204060u, 1.0f, 0);
        display->EndScene();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (effectLive) display->m_Windows.Remove(&reader.m_ListNode);
}

void BM_BareFrameThroughLayer(benchmark::State& state) { BareFrameThroughLayer(state, false); }
void BM_BareFrameThroughLayerEffectLive(benchmark::State& state) { BareFrameThroughLayer(state, true); }

// The same loop in SDL2 and OpenGL directly (the reference). With `keepPresented`
// each frame is copied, before the swap, into a framebuffer of the window's size with
// its rows turned over (top row first), as the device keeps back buffer 1.
void BareFrameSDLOpenGL(benchmark::State& state, bool keepPresented)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    SDL_GL_SetSwapInterval(1);
    auto clearColor = reinterpret_cast<void(APIENTRY*)(GLclampf, GLclampf, GLclampf, GLclampf)>(
        SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<void(APIENTRY*)(GLbitfield)>(SDL_GL_GetProcAddress("glClear"));
    auto viewport =
        reinterpret_cast<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>(SDL_GL_GetProcAddress("glViewport"));
    viewport(0, 0, 640, 480);
    auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    auto deleteFramebuffers =
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glGenRenderbuffers"));
    auto deleteRenderbuffers =
        reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteRenderbuffers"));
    auto bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glBindRenderbuffer"));
    auto renderbufferStorage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
    auto framebufferRenderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glFramebufferRenderbuffer"));
    auto blitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    auto readBuffer = reinterpret_cast<void(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glReadBuffer"));
    GLuint presented = 0, colour = 0;
    if (keepPresented) {
        genRenderbuffers(1, &colour);
        bindRenderbuffer(GL_RENDERBUFFER, colour);
        renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
        genFramebuffers(1, &presented);
        bindFramebuffer(GL_FRAMEBUFFER, presented);
        framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        bindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    for (auto _ : state) {
        if (keepPresented) {
            bindFramebuffer(GL_DRAW_FRAMEBUFFER, presented);
            readBuffer(GL_BACK);
            blitFramebuffer(0, 480, 640, 0, 0, 0, 640, 480, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            bindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        SDL_GL_SwapWindow(gl.Window());
        finish();
        clearColor(0.125f, 0.25f, 0.375f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (keepPresented) {
        deleteFramebuffers(1, &presented);
        deleteRenderbuffers(1, &colour);
    }
}

void BM_BareFrameSDLOpenGL(benchmark::State& state) { BareFrameSDLOpenGL(state, true); }
void BM_BareFrameSDLOpenGLNoCopy(benchmark::State& state) { BareFrameSDLOpenGL(state, false); }

}  // namespace

BENCHMARK(BM_FrameStatesThroughCache);
BENCHMARK(BM_FrameStatesDirect);
BENCHMARK(BM_BareFrameThroughLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFrameThroughLayerEffectLive)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFrameSDLOpenGL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFrameSDLOpenGLNoCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
