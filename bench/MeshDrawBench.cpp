// Mesh drawing.
// 1. Queueing 5,000 mesh entities a frame into a view's buckets (culling against the
//    frustum, filling the draw record, the shader feature index and the bucket choice),
//    beside memcpy of as many KWDrawRecords (µs per record).
// 2. Executing 1,000 queued records of a two-strip mesh on the software rasteriser
//    through the shader executor and the device layer, beside raw OpenGL 2.1 drawing the
//    same strips from buffer objects with one matrix load each (draws/s).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>

#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OffscreenGL.h"
#include "tests/support/engine/OffscreenGLContext.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;

namespace {

constexpr int kEntities = 5000;
// Both mesh benches register the entity under this key and then look it up by the same key. The
// lookup's result is followed without a null test, so the two uses must agree.
constexpr HashCode kMesh = 0x02000001u;

// kIsRate divides the value by the elapsed seconds and kInvert takes the reciprocal, which leaves
// microseconds per record. For example, 200 iterations are 1,000,000 records, giving a value of
// 1.0; over 0.1 s the rate is 10, and inverted it reads 0.1.
void PerRecord(benchmark::State& state)
{
    state.counters["us_per_record"] = benchmark::Counter(double(state.iterations()) * kEntities / 1e6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QueueMeshRecords(benchmark::State& state)
{
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, MeshSpec{}));
    GeoImageFixture file(b.Build());
    if (!file.Link()) {
        state.SkipWithError("the mesh file does not link");
        return;
    }
    StubDisplay display;
    KWViewWnd view;
    PCEntityCacheArray instances;
    instances.Create(kEntities);
    // From here the globals point at locals of this function, so they are put back at the end,
    // before display, view and file are destroyed.
    KWDisplay* saved = g_Display;
    g_Display = &display;
    SetCurrentView(&view);
    SetCurrentGeoImage(file.Header());
    g_Transforms.World = g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
    g_Transforms.WorldViewCull = KWMatrix::Identity();
    g_CurrentRenderState = KWRenderState::Default();
    auto* e = file.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    for (auto _ : state) {
        // Each entity draws with its own slot of the instance array, which Create sized to
        // kEntities, so i stays in range.
        for (uint32_t i = 0; i < uint32_t(kEntities); ++i) e->Draw(instances.At(i), 0);
        for (KWRenderBucket& bucket : view.m_Buckets) {
            benchmark::DoNotOptimize(bucket.m_pRecords);
            // Emptying is part of the measured time. Without it the records of one iteration would
            // still be queued in the next.
            bucket.Empty();
        }
    }
    PerRecord(state);
    SetCurrentGeoImage(nullptr);
    SetCurrentView(nullptr);
    g_Display = saved;
}

void BM_QueueMeshRecordsMemcpy(benchmark::State& state)
{
    std::vector<KWDrawRecord> source(kEntities), target(kEntities);
    for (KWDrawRecord& r : source) r.Init();
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(target.data()), source.data(), sizeof(KWDrawRecord) * kEntities);
        benchmark::DoNotOptimize(target.data());
        // Together with DoNotOptimize on the target's pointer, this makes the compiler assume the
        // copied bytes are read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    PerRecord(state);
}

constexpr int kDraws = 1000;

// A 2 x 2 grid of quads in two face groups (two strips of 2 primitives).
MeshSpec TwoStrips()
{
    MeshSpec s;
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{2, 0}};
    // Eight floats a vertex: the position is in elements 0 to 2 and the texture coordinates in 6
    // and 7, which is where the raw OpenGL bench picks them out.
    s.vertices = {{{-0.05f, -0.05f, 0.5f, 0, 0, -1, 0, 0}}, {{0.05f, -0.05f, 0.5f, 0, 0, -1, 1, 0}},
                  {{-0.05f, 0.05f, 0.5f, 0, 0, -1, 0, 1}}, {{0.05f, 0.05f, 0.5f, 0, 0, -1, 1, 1}}};
    // Four indices per strip of two triangles. The first strip gives triangles 0,1,2 and 1,2,3;
    // the second, starting at index 4, gives 2,3,0 and 3,0,1 over the same four corners.
    s.indices = {0, 1, 2, 3, 2, 3, 0, 1};
    s.colours = {0xFF808080u, 0xFF806040u, 0xFF408060u, 0xFF604080u};
    return s;
}

// Record i sits at its own place on the screen.
KWMatrix Placement(int i)
{
    KWMatrix m = KWMatrix::Identity();
    // Thirty columns, filled row by row. Record 999 is column 9 of row 33, so it lands at x =
    // -0.36, y = 0.75. The last column is at x = 0.84, so with corners 0.05 away every quad stays
    // inside the -1 to 1 clip range under identity view and projection.
    m.m[3][0] = -0.9f + 0.06f * float(i % 30);
    m.m[3][1] = -0.9f + 0.05f * float(i / 30);
    return m;
}

void BM_ExecuteMeshRecords(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGL gl;
    if (!gl.Open() || !g_UseShaders) {
        state.SkipWithError("no OpenGL 2.1 context with vertex programs");
        return;
    }
    PCDisplay* display = gl.Display();
    {
        // These objects live in an inner block so that they are destroyed while gl, declared
        // outside it, still exists.
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, TwoStrips()));
        GeoImageFixture file(b.Build());
        KWViewWnd view;
        PCEntityCacheArray instances;
        if (file.Link() && instances.Create(kDraws)) {
            SetCurrentView(&view);
            SetCurrentGeoImage(file.Header());
            g_CurrentRenderState = KWRenderState::Default();
            g_FogState.on = 0;
            g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
            auto* e = file.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
            std::vector<KWDrawRecord> records;
            for (int i = 0; i < kDraws; ++i) {
                // The world matrix must be set before Draw, so that the record queued by this call
                // gets its own placement.
                g_Transforms.World = Placement(i);
                e->Draw(instances.At(uint32_t(i)), 1);
            }
            for (KWRenderBucket& bucket : view.m_Buckets) {
                // The records are copied out before the bucket is emptied. The timed loop can then
                // replay the same list each iteration without paying for the queueing.
                for (KWDrawRecord& r : bucket) records.push_back(r);
                bucket.Empty();
            }
            PresetRenderStates(1, true, false);
            // Set after the preset, so this value is the one that stands. All quads lie at the
            // same depth and overlap, and with the depth test off that does not decide which
            // pixels are written.
            SetRenderStateCached(PCDev::RS_ZENABLE, 0);
            display->SetStageTexture(display->m_pWhiteTexture);
            auto finish = reinterpret_cast<void(APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
            for (auto _ : state) {
                // As a bucket pass draws each record.
                for (KWDrawRecord& r : records) {
                    // Four registers of four floats hold the whole matrix. It has to be uploaded
                    // before the draw call, or the record would be drawn with the previous one's
                    // placement.
                    g_Device->SetVertexShaderConstantF(0, &r.m_WorldViewProj.m[0][0], 4);
                    KWGeoEntity::DrawRecordShader(&r);
                }
                // glFinish returns only when the rasteriser has completed the work; without it the
                // loop could time mere submission.
                finish();
            }
            state.counters["draws_per_s"] =
                benchmark::Counter(double(state.iterations()) * kDraws * 2, benchmark::Counter::kIsRate);
            SetCurrentGeoImage(nullptr);
            SetCurrentView(nullptr);
        } else {
            state.SkipWithError("the mesh file does not link");
        }
        // Runs on the failure path too, and while the context and the mesh file are both still
        // alive.
        ReleaseAllEntityBuffers();
    }
}

// The reference: the same strips from OpenGL buffer objects, one matrix load a record
// and one draw call a strip.
void BM_ExecuteMeshRecordsRawGL(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
// Declares a local function pointer with the GL function's own name and looks it up by that name
// as a string, so the calls below read like ordinary OpenGL. The context must already exist.
#define GLFN(type, name) auto name = TestSupport::OffscreenGLContext::Get<type>(#name)
    GLFN(void(APIENTRY*)(GLenum), glMatrixMode);
    GLFN(void(APIENTRY*)(const GLfloat*), glLoadMatrixf);
    GLFN(void(APIENTRY*)(GLenum), glEnableClientState);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glVertexPointer);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glColorPointer);
    GLFN(void(APIENTRY*)(GLint, GLenum, GLsizei, const void*), glTexCoordPointer);
    GLFN(void(APIENTRY*)(GLsizei, GLuint*), glGenBuffers);
    GLFN(void(APIENTRY*)(GLenum, GLuint), glBindBuffer);
    GLFN(void(APIENTRY*)(GLenum, ptrdiff_t, const void*, GLenum), glBufferData);
    GLFN(void(APIENTRY*)(GLenum, GLsizei, GLenum, const void*), glDrawElements);
    GLFN(void(APIENTRY*)(GLsizei, const GLuint*), glDeleteBuffers);
    GLFN(void(APIENTRY*)(), glFinish);
    GLFN(void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei), glViewport);
#undef GLFN
    glViewport(0, 0, 640, 480);
    const MeshSpec mesh = TwoStrips();
    std::vector<float> positions, uvs;
    for (const auto& v : mesh.vertices) {
        positions.insert(positions.end(), {v[0], v[1], v[2]});
        uvs.insert(uvs.end(), {v[6], v[7]});
    }
    GLuint buffers[4];
    glGenBuffers(4, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, ptrdiff_t(positions.size() * 4), positions.data(), GL_STATIC_DRAW);
    // With a buffer bound, the pointer argument is a byte offset, so nullptr means its start. The
    // call also captures the buffer bound at that moment, so each pointer call must follow its own
    // bind.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, ptrdiff_t(mesh.colours.size() * 4), mesh.colours.data(), GL_STATIC_DRAW);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, ptrdiff_t(uvs.size() * 4), uvs.data(), GL_STATIC_DRAW);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, ptrdiff_t(mesh.indices.size() * 2), mesh.indices.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_MODELVIEW);
    std::vector<KWMatrix> placements;
    for (int i = 0; i < kDraws; ++i) placements.push_back(Placement(i));
    for (auto _ : state) {
        for (const KWMatrix& m : placements) {
            glLoadMatrixf(&m.m[0][0]);
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
            // Offset 8 skips the first strip: four indices of two bytes each.
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(size_t(8)));
        }
        glFinish();
    }
    state.counters["draws_per_s"] =
        benchmark::Counter(double(state.iterations()) * kDraws * 2, benchmark::Counter::kIsRate);
    glDeleteBuffers(4, buffers);
}

}  // namespace

BENCHMARK(BM_QueueMeshRecords);
// Wall time is used because a rasteriser may work on threads of its own, which the main thread's
// CPU time would miss. The draw rate is then also per wall second.
BENCHMARK(BM_ExecuteMeshRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExecuteMeshRecordsRawGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QueueMeshRecordsMemcpy);
