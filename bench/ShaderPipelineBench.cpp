// The vertex-shader pipeline and the fixed-function path on OpenGL (Mesa).
// 1. CreateShaders (every device creation and reset) with the device, and its core
//    (template expansion, assembly and translation of the 270 texts) alone, beside
//    loading the same 270 translated texts with OpenGL's glProgramStringARB (goal: ours
//    costs less than OpenGL's load; the device loads a program when it is first drawn
//    with, so creation does not pay OpenGL's load).
// 2. A lit mesh on the fixed-function path through the generated vertex program,
//    beside OpenGL's own lighting of the same mesh: draws per second (the ratio).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCShaderTexts.h"
#include "Kordwell/pc/PCShaderTranslator.h"
#include "Kordwell/pc/PCStateCache.h"

using namespace PCDev;

namespace {

PCDisplay* OpenDisplay(benchmark::State& state, bool reportNoShaders, bool noPrograms)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return nullptr;
    }
    SetGLDeviceOptions(reportNoShaders, noPrograms);
    PCDisplay* display = new PCDisplay();
    if (!display->Init()) {
        state.SkipWithError("no OpenGL 2.1 context");
        delete display;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return display;
}

void CloseDisplay(PCDisplay* display)
{
    delete display;
    SetGLDeviceOptions(false, false);
    ClearRenderStateCache();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Expands (or takes) text i of the 270: 0-255 feature texts, then the special ones.
const char* Text(uint32_t i, char* buffer, size_t size)
{
    if (i < 256) return ExpandFeatureText(g_FeatureTemplate, i, buffer, size) ? buffer : "";
    return g_SpecialShaderTexts[i - 256];
}

void BM_CreateShadersWithDevice(benchmark::State& state)
{
    PCDisplay* display = OpenDisplay(state, false, false);
    if (!display) return;
    if (!g_UseShaders) {
        state.SkipWithError("no vertex programs");
        CloseDisplay(display);
        return;
    }
    for (auto _ : state) {
        ReleaseShaders();
        CreateShaders();
    }
    state.counters["us_per_program"] =
        benchmark::Counter(double(state.iterations()) * 270.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CloseDisplay(display);
}

// Our share: expansion, assembly and translation of the 270 texts.
void BM_ExpandAssembleTranslate(benchmark::State& state)
{
    static char text[32768], program[65536];
    static PCShader::Program assembled;
    size_t bytes = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 270; ++i) {
            const char* t = Text(i, text, sizeof text);
            AssembleShaderText(t, std::strlen(t), g_ShaderMacros, kShaderMacroCount, &assembled, nullptr);
            bytes += TranslateShaderProgram(assembled, false, program, sizeof program);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["us_per_program"] =
        benchmark::Counter(double(state.iterations()) * 270.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The reference: OpenGL loading the same 270 translated texts.
void BM_GLProgramStringAlone(benchmark::State& state)
{
    PCDisplay* display = OpenDisplay(state, false, false);
    if (!display) return;
    std::vector<std::string> programs;
    static char text[32768], program[65536];
    static PCShader::Program assembled;
    for (uint32_t i = 0; i < 270; ++i) {
        const char* t = Text(i, text, sizeof text);
        AssembleShaderText(t, std::strlen(t), g_ShaderMacros, kShaderMacroCount, &assembled, nullptr);
        programs.emplace_back(program, TranslateShaderProgram(assembled, false, program, sizeof program));
    }
    for (auto _ : state)
        for (const std::string& p : programs) LoadVertexProgramTextGL(p.data(), p.size());
    state.counters["us_per_program"] =
        benchmark::Counter(double(state.iterations()) * 270.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CloseDisplay(display);
}

// A 24 x 24 grid (1152 triangles) lit by a spot, a point and a directional light.
void LitMesh(benchmark::State& state, bool generatedProgram)
{
    PCDisplay* display = OpenDisplay(state, true, !generatedProgram);
    if (!display) return;
    struct V {
        float p[3], n[3], uv[2];
    };
    std::vector<V> vertices;
    std::vector<uint32_t> colours;
    const int n = 24;
    auto vertex = [&](int i, int j) {
        const float x = -0.9f + 1.8f * float(i) / n, y = -0.9f + 1.8f * float(j) / n;
        const float z = 0.3f * std::sin(3.0f * x) * std::cos(2.0f * y);
        vertices.push_back({{x, y, 0.5f + 0.2f * z}, {-0.3f * z, 0.2f * z, -1.0f}, {x, y}});
        colours.push_back(0xFF000000u | uint32_t(40 + 4 * i) << 16 | uint32_t(40 + 4 * j) << 8 | 0x60u);
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1);
            vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1);
        }
    PCDeviceVertexBuffer *vb = nullptr, *cb = nullptr;
    void* p = nullptr;
    g_Device->CreateVertexBuffer(uint32_t(vertices.size() * sizeof(V)), USAGE_WRITEONLY, &vb);
    g_Device->LockVertexBuffer(vb, 0, 0, &p, 0);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(V));
    g_Device->UnlockVertexBuffer(vb);
    g_Device->CreateVertexBuffer(uint32_t(colours.size() * 4), USAGE_WRITEONLY, &cb);
    g_Device->LockVertexBuffer(cb, 0, 0, &p, 0);
    std::memcpy(p, colours.data(), colours.size() * 4);
    g_Device->UnlockVertexBuffer(cb);
    g_Device->SetStreamSource(0, vb, 0, sizeof(V));
    g_Device->SetStreamSource(1, cb, 0, 4);
    const KWMatrix identity = KWMatrix::Identity();
    g_Device->SetTransform(TS_WORLD, identity);
    g_Device->SetTransform(TS_VIEW, identity);
    g_Device->SetTransform(TS_PROJECTION, identity);
    KWLight spot, point;
    std::memset(&spot, 0, sizeof spot);
    std::memset(&point, 0, sizeof point);
    spot.InitSpot(0xFF603020u, {0.3f, 0.2f, 1.0f, 0}, 4.0f, 4.0f);
    spot.m_Position = {-0.5f, 0.3f, -0.5f, 1};
    point.InitPoint(0xFF206040u, 1.5f, 1.5f);
    point.m_Position = {0.4f, -0.3f, 0.0f, 1};
    // A draw record's lights: the spot and point light and the lighting block's
    // directional lights (one lit, two black).
    KWDrawRecord set;
    set.Init();
    set.m_Lighting.m_Directions[0][2] = 1.0f;
    for (int i = 0; i < 3; ++i) set.m_Lighting.m_Colours[0][i] = 0.4f;
    set.m_SpotCount = 1, set.m_Spots[0] = &spot;
    set.m_PointCount = 1, set.m_Points[0] = &point;
    set.m_DirectionalCount = 3;
    SetFixedLights(nullptr, nullptr, &set, false);
    SetFixedAmbient(30, 30, 30, 255);
    SetRenderStateCached(RS_DIFFUSEMATERIALSOURCE, 1);
    SetRenderStateCached(RS_AMBIENTMATERIALSOURCE, 1);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    g_Device->SetTexture(0, nullptr);
    SetMeshDeclaration();
    auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    for (auto _ : state) {
        g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(vertices.size() / 3));
        finish();
    }
    state.counters["draws_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    g_Device->ReleaseVertexBuffer(vb);
    g_Device->ReleaseVertexBuffer(cb);
    CloseDisplay(display);
}

void BM_LitMeshGeneratedProgram(benchmark::State& state) { LitMesh(state, true); }
void BM_LitMeshOpenGLLighting(benchmark::State& state) { LitMesh(state, false); }

}  // namespace

BENCHMARK(BM_CreateShadersWithDevice)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExpandAssembleTranslate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GLProgramStringAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LitMeshGeneratedProgram)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LitMeshOpenGLLighting)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
