// Device objects on the software rasteriser, each beside the same work in raw OpenGL:
// 1. vertices a second streamed through a batch (BeginRecord, EndRecord, Flush) beside
//    a glBufferSubData loop of the same records and draws;
// 2. texture upload (A8R8G8B8 and DXT1, 256 x 256) through a texture object beside bare
//    glTexImage2D / glCompressedTexImage2D of the same data;
// 3. one glow composite at 640 x 480 beside the same blits and quads in raw OpenGL.
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/pc/PCScreenEffects.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OffscreenGL.h"
#include "tests/support/engine/OffscreenGLContext.h"

using namespace PCDev;

namespace {

// Runs each job twice, once through the engine's device objects and once in direct OpenGL calls,
// with the same data on both sides. The engine versions open an Offscreen and give up if it has no
// display; the raw versions open a bare context and fetch their entry points by name. Setup stays
// outside the timed loops, and a context must be open before any GL call, Finish included. Each
// iteration ends in Finish, so the time covers the drawing or upload itself and not just the
// queuing of commands.
constexpr int kRecords = 100, kRecordVertices = 400;  // 100 records of 100 quads a frame

// 36 bytes with no padding: six floats, the colour at byte 24 and the texture coordinates at byte
// 28. The raw benchmark writes those offsets out by hand, and the batch's memory is filled through
// this type, so a change of layout has to be carried to both.
struct Vertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Writes 400 vertices, which v must have room for. Quads are 0.02 wide and high: quad 99 runs from
// x 0.98 to 1.0 and record 99 from y -0.98 to -1.0, so 100 records tile the whole -1 to 1 square
// without overlap. Corners go top left, top right, bottom left, bottom right, the order the raw
// index list relies on.
void FillRecord(Vertex* v, int record)
{
    for (int q = 0; q < kRecordVertices / 4; ++q) {
        const float x0 = -1.0f + 0.02f * float(q), y0 = 1.0f - 0.02f * float(record);
        const float c[4][2] = {{x0, y0}, {x0 + 0.02f, y0}, {x0, y0 - 0.02f}, {x0 + 0.02f, y0 - 0.02f}};
        for (int k = 0; k < 4; ++k) *v++ = {c[k][0], c[k][1], 0.5f, 0, 0, 1, 0x40404040u, 0, 0};
    }
}

// The display offscreen on the software rasteriser (null when there is none), with a
// full-screen view current.
struct Offscreen {
    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
    KWViewWnd view;
    Offscreen()
    {
        // The rasteriser has to be chosen before the context is opened.
        TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
        // On failure display stays null, and each benchmark tests that before it goes on.
        if (!gl.Open()) return;
        display = gl.Display();
        view.m_ScreenRect[2] = view.m_ClipRect[2] = 640;
        view.m_ScreenRect[3] = view.m_ClipRect[3] = 480;
        SetCurrentView(&view);
    }
    ~Offscreen()
    {
        // The current view points at a member of this object, so it is cleared before the object
        // goes away.
        SetCurrentView(nullptr);
        gl.Close();
    }
};

// Declares a local variable with the GL function's own name, holding the address looked up under
// that name, so the calls below read like ordinary OpenGL. Use it only once a context is open.
#define GLFN(name, type) auto name = TestSupport::OffscreenGLContext::Get<type>(#name)

// glFinish returns only when all earlier GL commands are complete. The lookup is repeated on each
// call, at the same cost to both sides of a comparison.
void Finish() { TestSupport::OffscreenGLContext::Get<void(APIENTRY*)()>("glFinish")(); }

// ---- 1. Batches ----

void BM_BatchThroughLayer(benchmark::State& state)
{
    Offscreen o;
    if (!o.display) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    PCDynamicBuffer& batch = *o.display->m_pSpriteBatch;
    PCDrawRecord r{};
    r.Init();
    r.m_Kind = PCDrawRecord::kQuads;
    r.m_VertexCount = kRecordVertices;
    // The vertices already lie in the -1 to 1 range, so identity matrices leave them in place. The
    // raw loop gets the same from the default matrices of a new context.
    r.m_Transform = r.m_World = KWMatrix::Identity();
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            auto* v = static_cast<Vertex*>(batch.BeginRecord(r));
            if (v) FillRecord(v, i);
            // Called even when BeginRecord returned null, so that the two calls stay paired.
            batch.EndRecord(0);
        }
        batch.End();
        Finish();
    }
    // Each iteration counts 100 x 400 = 40,000 vertices, and kIsRate divides the total by the
    // measured time.
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRecords * kRecordVertices, benchmark::Counter::kIsRate);
}

void BM_BatchRawBufferSubData(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLFN(glGenBuffers, void(APIENTRY*)(GLsizei, GLuint*));
    GLFN(glBindBuffer, void(APIENTRY*)(GLenum, GLuint));
    GLFN(glBufferData, void(APIENTRY*)(GLenum, GLsizeiptr, const void*, GLenum));
    GLFN(glBufferSubData, void(APIENTRY*)(GLenum, GLintptr, GLsizeiptr, const void*));
    GLFN(glDeleteBuffers, void(APIENTRY*)(GLsizei, const GLuint*));
    GLFN(glEnableClientState, void(APIENTRY*)(GLenum));
    GLFN(glVertexPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glColorPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glTexCoordPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glDrawElements, void(APIENTRY*)(GLenum, GLsizei, GLenum, const void*));
    GLFN(glViewport, void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei));
    glViewport(0, 0, 640, 480);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    std::vector<uint16_t> indices;
    // 7,500 quads use vertex numbers up to 29,999, which fit in 16 bits. Each draw below reads
    // only the first 100 quads of the list.
    for (int q = 0; q < 7500; ++q) {
        const auto v = uint16_t(4 * q);
        // Corners 0, 2, 1 and 2, 3, 1 make two triangles that share the edge from 1 to 2 and turn
        // the same way.
        indices.insert(indices.end(), {v, uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3),
                                       uint16_t(v + 1)});
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Room for 45,000 vertices, or 1,620,000 bytes; a frame fills 40,000 of them, or 1,440,000
    // bytes.
    glBufferData(GL_ARRAY_BUFFER, 45000 * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    std::vector<Vertex> staging(kRecordVertices);
    for (auto _ : state) {
        // A null pointer drops the old contents and asks for new storage, so the writes that
        // follow need not wait for draws that used the old one.
        glBufferData(GL_ARRAY_BUFFER, 45000 * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
        for (int i = 0; i < kRecords; ++i) {
            FillRecord(staging.data(), i);
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(i) * kRecordVertices * GLintptr(sizeof(Vertex)),
                            kRecordVertices * sizeof(Vertex), staging.data());
        }
        for (int i = 0; i < kRecords; ++i) {
            // With a buffer bound to GL_ARRAY_BUFFER the pointers below are byte offsets into it.
            // Record 3 starts at 3 x 400 x 36 = 43,200. Moving the pointers for each record lets
            // all draws share the same indices, 0 to 399.
            const uintptr_t at = uintptr_t(i) * kRecordVertices * sizeof(Vertex);
            glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(at));
            // GL_BGRA matches the byte order of a packed alpha-red-green-blue colour on a
            // little-endian machine.
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(at + 24));
            glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(at + 28));
            // 400 / 4 x 6 = 600 indices. The null pointer means offset 0 in the bound index
            // buffer.
            glDrawElements(GL_TRIANGLES, kRecordVertices / 4 * 6, GL_UNSIGNED_SHORT, nullptr);
        }
        Finish();
    }
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRecords * kRecordVertices, benchmark::Counter::kIsRate);
    glDeleteBuffers(2, buffers);
}

// ---- 2. Texture upload ----

std::vector<uint8_t> UploadData(uint8_t format)
{
    // Format 6 takes four bytes a pixel, 262,144 in all. Any other format gets the DXT1 size,
    // eight bytes for each 4 x 4 block, or 32,768.
    std::vector<uint8_t> data(format == 6 ? 256 * 256 * 4 : 256 * 256 / 2);
    // i * 31 alone repeats every 256 bytes; the second term moves the pattern on by one every 512,
    // so byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 9));
    return data;
}

void UploadThroughLayer(benchmark::State& state, uint8_t format)
{
    // Declared before the image fixture, so it is destroyed after it and the context is still open
    // while the fixture is taken down.
    Offscreen o;
    if (!o.display) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    TestSupport::GeoFileBuilder b;
    TestSupport::GeoFileBuilder::Texture t;
    t.width = t.height = 256;
    t.format = format;
    // One image only, the full 256 x 256 level, so both sides upload the same number of bytes.
    t.images = {UploadData(format)};
    b.AddTexture(0x06000001u, t);
    TestSupport::GeoImageFixture f(b.Build());
    if (!f.Link()) {
        state.SkipWithError("the image did not link");
        return;
    }
    // The key must be the one given to AddTexture. The texture comes from the fixture's image, so
    // f has to outlive its use.
    KWTexture* texture = f.Header()->GetTexture(0x06000001u);
    for (auto _ : state) {
        texture->Upload(true);
        Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.images[0].size()));
}

void RawUpload(benchmark::State& state, uint8_t format)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLFN(glGenTextures, void(APIENTRY*)(GLsizei, GLuint*));
    GLFN(glDeleteTextures, void(APIENTRY*)(GLsizei, const GLuint*));
    GLFN(glBindTexture, void(APIENTRY*)(GLenum, GLuint));
    GLFN(glTexImage2D, void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*));
    GLFN(glCompressedTexImage2D, void(APIENTRY*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*));
    const std::vector<uint8_t> data = UploadData(format);
    for (auto _ : state) {
        // As the layer does: a new texture for each upload.
        GLuint name;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // The packed type reads each pixel as one 32-bit value with alpha in the top byte, which
        // is A8R8G8B8. The compressed call needs a byte count that agrees with the format and
        // size, here 32,768.
        if (format == 6)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, data.data());
        else
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 256, 256, 0,
                                   GLsizei(data.size()), data.data());
        Finish();
        // Deleted within the loop, or each iteration would leave another texture allocated. The
        // deletion is therefore timed too.
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_UploadA8R8G8B8ThroughLayer(benchmark::State& state) { UploadThroughLayer(state, 6); }
void BM_UploadA8R8G8B8Raw(benchmark::State& state) { RawUpload(state, 6); }
void BM_UploadDXT1ThroughLayer(benchmark::State& state) { UploadThroughLayer(state, 2); }
void BM_UploadDXT1Raw(benchmark::State& state) { RawUpload(state, 2); }

// ---- 3. Glow composite ----

void BM_GlowCompositeThroughLayer(benchmark::State& state)
{
    Offscreen o;
    if (!o.display) {
        state.SkipWithError("no OpenGL 2.1 context");
        return;
    }
    // The targets and the offset table are made once, before the timed loop.
    MakeGlowTargets();
    BuildOffsetTable();
    for (auto _ : state) {
        GlowComposite();
        Finish();
    }
    // Has to run while o still holds the context open, hence before the function returns.
    ReleaseScreenEffects();
}

// The same work in raw OpenGL: a blit of the 640 x 480 target into the first 256
// texture, three downsamples of nine quads each (each into a cleared texture), four
// quads into the cleared glow texture and one full-screen quad.
void BM_GlowCompositeRaw(benchmark::State& state)
{
    TestSupport::OffscreenGLContext::UseSoftwareRasteriser();
    TestSupport::OffscreenGLContext gl;
    if (!gl.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLFN(glGenTextures, void(APIENTRY*)(GLsizei, GLuint*));
    GLFN(glBindTexture, void(APIENTRY*)(GLenum, GLuint));
    GLFN(glTexImage2D, void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*));
    GLFN(glTexParameteri, void(APIENTRY*)(GLenum, GLenum, GLint));
    GLFN(glGenFramebuffers, void(APIENTRY*)(GLsizei, GLuint*));
    GLFN(glBindFramebuffer, void(APIENTRY*)(GLenum, GLuint));
    GLFN(glFramebufferTexture2D, void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint));
    GLFN(glGenRenderbuffers, void(APIENTRY*)(GLsizei, GLuint*));
    GLFN(glBindRenderbuffer, void(APIENTRY*)(GLenum, GLuint));
    GLFN(glRenderbufferStorage, void(APIENTRY*)(GLenum, GLenum, GLsizei, GLsizei));
    GLFN(glFramebufferRenderbuffer, void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint));
    GLFN(glBlitFramebuffer, void(APIENTRY*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum));
    GLFN(glViewport, void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei));
    GLFN(glClearColor, void(APIENTRY*)(GLclampf, GLclampf, GLclampf, GLclampf));
    GLFN(glClear, void(APIENTRY*)(GLbitfield));
    GLFN(glEnable, void(APIENTRY*)(GLenum));
    GLFN(glBlendFunc, void(APIENTRY*)(GLenum, GLenum));
    GLFN(glEnableClientState, void(APIENTRY*)(GLenum));
    GLFN(glVertexPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glColorPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glTexCoordPointer, void(APIENTRY*)(GLint, GLenum, GLsizei, const void*));
    GLFN(glDrawArrays, void(APIENTRY*)(GLenum, GLint, GLsizei));
    GLFN(glMatrixMode, void(APIENTRY*)(GLenum));
    GLFN(glLoadIdentity, void(APIENTRY*)());
    GLFN(glOrtho, void(APIENTRY*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble));
    GLuint screen[2], screenFbo;
    glGenRenderbuffers(2, screen);
    glBindRenderbuffer(GL_RENDERBUFFER, screen[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
    glBindRenderbuffer(GL_RENDERBUFFER, screen[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
    glGenFramebuffers(1, &screenFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screen[0]);
    GLuint textures[5], fbos[5];
    glGenTextures(5, textures);
    glGenFramebuffers(5, fbos);
    // The first four are the chain, each half the one before; the last is the glow texture that
    // the four are added into.
    const GLsizei sizes[5] = {256, 128, 64, 32, 256};
    for (int i = 0; i < 5; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sizes[i], sizes[i], 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter needs mipmaps. These textures have level 0 only, so a plain
        // linear filter and a top level of 0 are what make them complete and usable for drawing.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Adds each quad, scaled by its alpha, to what the target already holds. This is how the nine
    // offset quads and later the four levels build up a sum.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    struct V {
        float x, y;
        uint8_t rgba[4];
        float u, v;
    };
    // Draws one textured quad in pixel units with y running down. A target above 0 sets the
    // projection for a square target of that size; 0 keeps the projection the caller has set, as
    // the last 640 x 480 quad needs.
    auto quad = [&](float x, float y, float w, float h, float target) {
        if (target > 0) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, target, target, 0, -1, 1);
        }
        // The colour 18 of 255 scales the texture to about 7 per cent. Nine quads add up to 162 /
        // 255, or about 64 per cent, and four to 72 / 255, or about 28 per cent.
        const V v[4] = {{x, y, {18, 18, 18, 255}, 0, 0},
                        {x, y + h, {18, 18, 18, 255}, 0, 1},
                        {x + w, y + h, {18, 18, 18, 255}, 1, 1},
                        {x + w, y, {18, 18, 18, 255}, 1, 0}};
        // These point into the local array v. That works because no array buffer is bound in this
        // context and glDrawArrays reads client arrays before it returns.
        glVertexPointer(2, GL_FLOAT, sizeof(V), &v[0].x);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(V), v[0].rgba);
        glTexCoordPointer(2, GL_FLOAT, sizeof(V), &v[0].u);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    };
    const float r = 640.0f / 480.0f;
    // One quad in place and eight around it, each 640 / 480 = 1.33 target pixels away along x, y
    // or both.
    const float offsets[9][2] = {{0, 0}, {-r, -r}, {0, -r}, {r, -r}, {-r, 0}, {r, 0}, {-r, r}, {0, r}, {r, r}};
    for (auto _ : state) {
        // A blit reads from one framebuffer and writes to another, so the two are bound
        // separately. The linear filter does the scaling from 640 x 480 to 256 x 256.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[0]);
        glBlitFramebuffer(0, 0, 640, 480, 0, 0, 256, 256, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        for (int level = 0; level < 3; ++level) {
            // Level n reads texture n and draws into texture n + 1, so no texture is read while it
            // is being written, and each level needs the one before it finished.
            glBindFramebuffer(GL_FRAMEBUFFER, fbos[level + 1]);
            glViewport(0, 0, sizes[level + 1], sizes[level + 1]);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindTexture(GL_TEXTURE_2D, textures[level]);
            // Gives 255, 127 and 63 for targets of 128, 64 and 32 pixels; what reaches past the
            // target's edge is clipped.
            const float size = float(1023 >> (level + 2));
            for (const auto& o : offsets) quad(o[0], o[1], size, size, float(sizes[level + 1]));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[4]);
        glViewport(0, 0, 256, 256);
        // Uses the clear colour set in the loop above, which stays in force. Without the clear,
        // additive blending would pile this frame's glow on the last one's.
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 4; ++i) {
            // The 256, 128, 64 and 32 pixel textures are all stretched over the full 256 x 256
            // target, so the smaller ones give the broader blur.
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            quad(0, 0, 256, 256, 256);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 480);
        glBindTexture(GL_TEXTURE_2D, textures[4]);
        // Set by hand because quad builds only square projections, and the 0 passed to it below
        // leaves this one in place.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 480, 0, -1, 1);
        quad(0, 0, 640, 480, 0);
        Finish();
    }
}

}  // namespace

// Each engine benchmark is registered just before its raw counterpart, with the same unit and
// minimum time, so that the two lines of a pair can be compared directly.
BENCHMARK(BM_BatchThroughLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BatchRawBufferSubData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UploadA8R8G8B8ThroughLayer)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_UploadA8R8G8B8Raw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_UploadDXT1ThroughLayer)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_UploadDXT1Raw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_GlowCompositeThroughLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlowCompositeRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
