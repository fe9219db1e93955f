// Scene views.
// 1. The sorted pass of a view over 2,000 draw records and 50 particle systems (keys,
//    three lists, stable sorts, the record executors (no device: they return at once)), beside
//    std::stable_sort of the same keys.
// 2. 1,000 recorded sprite commands played back on the software rasteriser through the
//    view, the display and the device layer, beside a raw OpenGL loop drawing the same
//    1,000 quads one draw call each (draws/s).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "tests/support/engine/OffscreenGL.h"
#include "tests/support/engine/OffscreenGLContext.h"
#include "tests/support/engine/StubDisplay.h"

namespace {

// Times two paths through a view, each beside a plain reference doing matching work. For sorting,
// MakeInput builds draw records and the keys expected for them; one benchmark feeds the records to
// a view, the other sorts the keys directly, and the fixed seed makes both calls give the same
// data. For drawing, a view subclass issues sprite commands in its draw callback and the reference
// computes the same rectangles itself, so a change of layout or count must be made on both sides.
constexpr int kRecords = 2000, kSystems = 50;

// The records hold raw pointers into entities and to instance. Moving the struct out of MakeInput
// keeps the vectors' heap storage, so those pointers stay valid; growing entities afterwards would
// leave them dangling.
struct SortInput {
    std::vector<KWDrawRecord> records;
    std::vector<KWGeoEntity> entities;  // one per record: its sort bias and blend mode
    std::unique_ptr<PCEntityCache> instance = std::make_unique<PCEntityCache>();
    std::vector<float> keys;  // the keys the pass computes, for the reference
};

SortInput MakeInput()
{
    SortInput in;
    in.records.resize(kRecords);
    in.entities.resize(kRecords);
    std::memset(static_cast<void*>(in.entities.data()), 0, in.entities.size() * sizeof(KWGeoEntity));
    size_t index = 0;
    std::mt19937 rng(2389);
    std::uniform_real_distribution<float> depth(1.0f, 500.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    for (KWDrawRecord& r : in.records) {
        r.Init();
        KWGeoEntity& e = in.entities[index++];
        r.m_pEntity = &e;
        r.m_pInstance = in.instance.get();
        r.m_KeyMatrix = KWMatrix::Identity();
        r.m_KeyMatrix.m[3][3] = depth(rng);
        const int k = kind(rng);
        const uint8_t blend = k == 0 ? 1 : k == 1 ? 2 : 0;
        const int16_t bias = int16_t(k == 2 ? 1 : k == 3 ? -1 : 0);
        // The bias fills the low 16 bits and the blend the bits above. The uint16_t cast keeps a
        // negative bias from spreading into the blend: bias -1 with blend 0 packs to 0x0000FFFF,
        // and blend 2 with no bias to 0x00020000.
        e.m_Entity.m_Kind8 = uint32_t(uint16_t(bias)) | uint32_t(blend) << 16;
        const float w = r.m_KeyMatrix.m[3][3];
        // Depths below 500 keep the groups apart. For depth 20, blend 1 gives 10020, bias 1 gives
        // 16404, bias -1 gives -16364, and a plain or blend 2 record keeps 20.
        in.keys.push_back(blend == 1 ? w + 10000.0f : bias * 16384.0f + w);
    }
    // Brings the reference to 2,050 keys, the count both benchmarks report as items.
    for (int i = 0; i < kSystems; ++i) in.keys.push_back(depth(rng));
    return in;
}

void BM_ViewSortedPass(benchmark::State& state)
{
    SortInput in = MakeInput();
    StubDisplay display;
    display.m_UseShaders = 1;
    display.m_ShadowsOn = 0;
    g_Display = &display;
    KWViewWnd view;
    KWParticleSysManager* particles = view.GetParticleSysManager();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
    for (int i = 0; i < kSystems; ++i) {
        KWBaseParticleSys* s = particles->Create(HashCode(-1), nullptr, nullptr);
        s->m_EmitterPosition = {pos(rng), pos(rng), pos(rng), 1.0f};
    }
    g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
    for (auto _ : state) {
        view.BeginRender();
        view.m_Buckets[0].Append(in.records.data(), int32_t(in.records.size()));
        view.Render();
    }
    state.SetItemsProcessed(state.iterations() * (kRecords + kSystems));
    // The stub is a local, so the global must not outlive it. The view is destroyed after this
    // line, with no display set.
    g_Display = nullptr;
}

void BM_StdStableSortSameKeys(benchmark::State& state)
{
    const SortInput in = MakeInput();
    std::vector<std::pair<float, int>> entries(in.keys.size());
    for (auto _ : state) {
        // Refilled each time because the sort leaves the entries ordered, and sorting ordered
        // input would be different work. The comparison looks at the key alone, largest first, so
        // equal keys stay in index order.
        for (size_t i = 0; i < in.keys.size(); ++i) entries[i] = {in.keys[i], int(i)};
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * (kRecords + kSystems));
}

constexpr int kSprites = 1000;

struct SpriteView : KWViewWnd {
    bool OnDraw() override
    {
        AddDrawObject(nullptr, true, false);
        // The multipliers scatter the sprites: number 17 lands at x 629 % 600 = 29 and y 901 % 440
        // = 21. The furthest corner is 599 + 16 by 439 + 16, inside the 640 by 480 view.
        for (int i = 0; i < kSprites; ++i)
            AddDrawSprite({0x80406080u, int16_t((i * 37) % 600), int16_t((i * 53) % 440), 16, 16, 0, 0, 1, 1});
        return true;
    }
};

void BM_SpriteCommandsThroughView(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGL gl;
    if (!gl.Open()) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    SpriteView view;
    view.SetRectValues(0, 0, 640, 480);
    view.UpdateScreenRects();
    auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    for (auto _ : state) {
        view.DrawTree();
        // Waits until the drawing is complete, so the rasterising falls inside the measured time.
        finish();
    }
    state.counters["draws_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

// The reference: the same quads drawn by raw OpenGL 2.1 client arrays, one call each.
void BM_SpriteQuadsRawGL(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
#define GLFN(type, name) auto name = TestSupport::OffscreenGLContext::Get<type>(#name)
    GLFN(void(APIENTRY*)(GLenum), glMatrixMode);
    GLFN(void(APIENTRY*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble), glOrtho);
    GLFN(void(APIENTRY*)(GLenum), glEnableClientState);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glVertexPointer);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glColorPointer);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glTexCoordPointer);
    GLFN(void(APIENTRY*)(GLenum, GLint, GLsizei), glDrawArrays);
    GLFN(void(APIENTRY*)(GLenum), glEnable);
    GLFN(void(APIENTRY*)(GLenum, GLenum), glBlendFunc);
    GLFN(void(APIENTRY*)(), glFinish);
    GLFN(void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei), glViewport);
#undef GLFN
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    // Bottom 480 and top 0 make y grow downwards, in pixels. glOrtho multiplies the current
    // matrix, which is the identity in a new context.
    glOrtho(0, 640, 480, 0, -1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    struct V {
        float x, y, z;
        // Read as four bytes in memory order: on a little-endian machine 0xFF806040 is red 0x40,
        // green 0x60, blue 0x80, alpha 0xFF.
        uint32_t colour;
        float u, v;
    };
    std::vector<V> quads(size_t(kSprites) * 4);
    for (int i = 0; i < kSprites; ++i) {
        const float x = float((i * 37) % 600), y = float((i * 53) % 440);
        // The corners go round the edge, so the fan from corner 0 forms triangles 0-1-2 and 0-2-3
        // and fills the square.
        quads[4 * i + 0] = {x, y, 0, 0xFF806040u, 0, 0};
        quads[4 * i + 1] = {x + 16, y, 0, 0xFF806040u, 1, 0};
        quads[4 * i + 2] = {x + 16, y + 16, 0, 0xFF806040u, 1, 1};
        quads[4 * i + 3] = {x, y + 16, 0, 0xFF806040u, 0, 1};
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            const V* q = &quads[size_t(i) * 4];
            // The pointers refer to client memory that glDrawArrays reads, so quads must keep its
            // storage throughout the loop.
            glVertexPointer(3, GL_FLOAT, sizeof(V), &q->x);
            glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(V), &q->colour);
            glTexCoordPointer(2, GL_FLOAT, sizeof(V), &q->u);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glFinish();
    }
    state.counters["draws_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ViewSortedPass);
BENCHMARK(BM_StdStableSortSameKeys);
BENCHMARK(BM_SpriteCommandsThroughView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SpriteQuadsRawGL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
