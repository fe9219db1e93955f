// The shader pipeline and the fixed-function path on OpenGL offscreen (Mesa): every
// text loads, the translated programs draw what the interpreter computes, and where
// the two paths are meant to agree their pixels do.
#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderInterpreter.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCShaderTexts.h"
#include "Kordwell/pc/PCShaderTranslator.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWRenderState.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace PCDev;
using namespace PCShader;

namespace {

// The back buffer's size, which the offscreen display has to match. Read returns rows of kW
// pixels, so pixel (x, y) is at y * kW + x, and the expectations map clip space to pixels with the
// same two numbers.
constexpr int kW = 640, kH = 480;

// 32 bytes with no padding: position at 0, normal at 12, texture coordinates at 24. The stride 32
// is written out as a number wherever stream 0 is bound, so a change here has to be made there
// too.
struct MeshVertex {
    float p[3], n[3], uv[2];
};
// Four bytes, then four floats; SetMeshStreams binds it with a literal stride of 20, which the
// assertion below guards.
struct SkinVertex {
    uint8_t index[4];  // memory order
    float weight[4];
};
static_assert(sizeof(SkinVertex) == 20);

// A triangle with all the streams a feature shader can read.
struct Mesh {
    // The stream numbers are agreed between Fetch and SetMeshStreams: base is stream 0, colour 1,
    // colour1 2, morph[d] is 3 + d (3 to 10) and skin is 11. Changing one side alone makes the
    // interpreter and the device read different data.
    MeshVertex base[3];
    uint32_t colour[3], colour1[3];
    SkinVertex skin[3];
    // Indexed by morph target, then vertex, then component, so one target is a contiguous array of
    // three four-float vertices, bound with stride 16.
    float morph[8][3][4];
};

Mesh DefaultMesh()
{
    // Zeroing first matters: the fourth skin weight and the z and w of the morph offsets are not
    // assigned below and have to be 0.
    Mesh m = {};
    const float pos[3][3] = {{-0.8f, -0.7f, 0.5f}, {0.9f, -0.8f, 0.5f}, {0.0f, 0.85f, 0.5f}};
    // Unit vectors (0.6 and 0.8 give 0.36 + 0.64 = 1) that differ at each corner, so lighting
    // gives the three vertices different colours and a mixed-up vertex shows.
    const float nrm[3][3] = {{0.0f, 0.0f, -1.0f}, {0.6f, 0.0f, -0.8f}, {0.0f, 0.8f, -0.6f}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(m.base[i].p, pos[i], 12);
        std::memcpy(m.base[i].n, nrm[i], 12);
        m.base[i].uv[0] = 0.1f + 0.3f * float(i);
        m.base[i].uv[1] = 0.2f;
    }
    // Written as 0xAARRGGBB: vertex 0 has red 0xC0, green 0x40, blue 0x20. Vertex 1 has alpha
    // 0x80, which gives programs that read the fourth component a value other than 1.
    m.colour[0] = 0xFFC04020u, m.colour[1] = 0x80308040u, m.colour[2] = 0xFF20A0E0u;
    m.colour1[0] = 0xFF000000u, m.colour1[1] = 0xFFFFFFFFu, m.colour1[2] = 0xFF808080u;
    for (int i = 0; i < 3; ++i) {
        // Slots step by 3 because BaseConstants stores three constant rows a bone from c51 on:
        // slot 6 is the bone at c57 to c59. The weights below add up to 1.
        const uint8_t idx[4] = {0, 3, 6, 9};
        std::memcpy(m.skin[i].index, idx, 4);
        m.skin[i].weight[0] = 0.5f, m.skin[i].weight[1] = 0.25f, m.skin[i].weight[2] = 0.25f;
        for (int d = 0; d < 8; ++d) {
            // Target d moves a vertex by 0.02 (d + 1) in x, to the left for vertex 1, and by 0.01
            // d in y. Target 7 moves vertex 0 by (0.16, 0.07), so a swapped or dropped target
            // changes the shape.
            m.morph[d][i][0] = 0.02f * float(d + 1) * (i == 1 ? -1.0f : 1.0f);
            m.morph[d][i][1] = 0.01f * float(d);
        }
    }
    return m;
}

// Reads the vertex inputs a program's dcl_ lines name from a declaration's elements,
// the way the device fetches them (D3DCOLOR as r, g, b, a from bytes b, g, r, a).
void Fetch(const Program& p, uint32_t declaration, const Mesh& m, int vertex, float v[16][4])
{
    // Registers that no element feeds read (0, 0, 0, 1). Shorter elements overwrite their leading
    // components alone, so a three-float position keeps w = 1 and m4x4 adds the matrix's
    // translation.
    for (int r = 0; r < 16; ++r) v[r][0] = v[r][1] = v[r][2] = 0, v[r][3] = 1;
    PCVertexElement e[24];
    const uint32_t n = ShaderDeclarationElements(declaration, e, 24);
    for (uint32_t i = 0; i < n; ++i) {
        int reg = -1;
        // Elements and registers are paired by usage and usage index, not by register number, so a
        // program may declare its inputs in any registers. If two registers declared the same
        // pair, the higher one would be taken.
        for (int r = 0; r < 16; ++r)
            if ((p.declared & (1u << r)) && p.usage[r] == e[i].usage && p.usageIndex[r] == e[i].usageIndex) reg = r;
        // The declaration may hold more than the program names; such an element has nowhere to go
        // and is skipped.
        if (reg < 0) continue;
        const uint8_t* src = nullptr;
        // The default case covers the morph streams 3 to 10. Another stream number would index
        // outside morph, so a declaration passed here must keep to streams 0 to 11.
        switch (e[i].stream) {
        case 0: src = reinterpret_cast<const uint8_t*>(&m.base[vertex]); break;
        case 1: src = reinterpret_cast<const uint8_t*>(&m.colour[vertex]); break;
        case 2: src = reinterpret_cast<const uint8_t*>(&m.colour1[vertex]); break;
        case 11: src = reinterpret_cast<const uint8_t*>(&m.skin[vertex]); break;
        default: src = reinterpret_cast<const uint8_t*>(m.morph[e[i].stream - 3][vertex]); break;
        }
        src += e[i].offset;
        // The number of floats to copy. Types other than two or three floats count as four, so a
        // declaration type of another layout needs its own conversion here.
        const int count = e[i].type == DECLTYPE_FLOAT2 ? 2 : e[i].type == DECLTYPE_FLOAT3 ? 3 : 4;
        // A colour word 0xFFC04020 lies in memory as 20 40 C0 FF, so red comes from src[2]: 0xC0 /
        // 255 = 0.753. The skin's index bytes are reordered the same way if their element has this
        // type.
        if (e[i].type == DECLTYPE_D3DCOLOR) {
            v[reg][0] = src[2] / 255.0f, v[reg][1] = src[1] / 255.0f, v[reg][2] = src[0] / 255.0f;
            v[reg][3] = src[3] / 255.0f;
        } else {
            std::memcpy(v[reg], src, size_t(count) * 4);
        }
    }
}

// A NaN fails both comparisons and comes back as it is; it would then fail the pixel check rather
// than turn into a plausible colour.
float Clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Expected pixel values: per-vertex values interpolated linearly over the screen
// triangle (w = 1 everywhere), pixel centres on whole coordinates.
struct Expectation {
    // Corner positions in pixels, y downwards. The corners must not lie on one line, because Check
    // divides by twice the triangle's signed area.
    float sx[3], sy[3];
    // Per vertex, then per channel: colours from 0 to 1, or for a ramp the coordinate s in channel
    // 0.
    float value[3][4];
    // Ramp: channel 0 holds a texture coordinate s (with divisor q per vertex, as
    // OpenGL interpolates both and divides per pixel), read through a 256-texel ramp.
    bool ramp = false;
    float q[3] = {1, 1, 1};
    // Checks the given channels (bit 0 red, 1 green, 2 blue) over a grid of pixels well
    // inside the triangle; value scale 255.
    int Check(const std::vector<uint32_t>& px, uint32_t channels, float tolerance, const char* what) const
    {
        int checked = 0;
        // Twice the signed area of the triangle. Its sign follows the winding and cancels in the
        // weights below, so both windings work.
        const float den = (sy[1] - sy[2]) * (sx[0] - sx[2]) + (sx[2] - sx[1]) * (sy[0] - sy[2]);
        // The steps 37 and 41 give 13 rows of 16 points, 208 in all, which sample rows and columns
        // at irregular places instead of reading every pixel.
        for (int y = 8; y < kH; y += 37)
            for (int x = 8; x < kW; x += 41) {
                const float b0 = ((sy[1] - sy[2]) * (x - sx[2]) + (sx[2] - sx[1]) * (y - sy[2])) / den;
                const float b1 = ((sy[2] - sy[0]) * (x - sx[2]) + (sx[0] - sx[2]) * (y - sy[2])) / den;
                const float b2 = 1 - b0 - b1;
                // A weight under 0.05 means the pixel lies near an edge, where the rasteriser's
                // rounding decides coverage; the points outside the triangle have a negative
                // weight and drop out here too.
                if (b0 < 0.05f || b1 < 0.05f || b2 < 0.05f) continue;
                const uint32_t p = px[size_t(y) * kW + x];
                const float got[3] = {float((p >> 16) & 0xFF), float((p >> 8) & 0xFF), float(p & 0xFF)};
                for (int c = 0; c < 3; ++c) {
                    if (!(channels & (1u << c))) continue;
                    float want = 255.0f * (b0 * value[0][c] + b1 * value[1][c] + b2 * value[2][c]);
                    // Numerator and divisor are interpolated separately and divided at the pixel;
                    // dividing at the vertices first would give another curve. Texel i holds red i
                    // with its centre at (i + 0.5) / 256, so s / q = 0.5 is expected to read
                    // 127.5.
                    if (ramp && c == 0) {
                        const float st = b0 * value[0][0] + b1 * value[1][0] + b2 * value[2][0];
                        want = st / (b0 * q[0] + b1 * q[1] + b2 * q[2]) * 256.0f - 0.5f;
                    }
                    EXPECT_NEAR(got[c], want, tolerance) << what << " at " << x << "," << y << " channel " << c;
                }
                // Counted per pixel, not per channel. Callers require more than 20, so a triangle
                // that is off screen or too thin can't pass by having nothing to compare.
                ++checked;
            }
        return checked;
    }
};

class ShaderGL : public ::testing::Test {
protected:
    // Opens the display on the path asked for; false (the test skipped or failed) when
    // it did not open there.
    bool Open(bool fixed, bool noPrograms = false)
    {
        // The helper records the skip or failure itself, so a test only has to return when this
        // gives false.
        if (!TestSupport::OpenOffscreenGL(gl, {.fixedFunction = fixed, .noPrograms = noPrograms})) return false;
        display = gl.Display();
        EXPECT_NE(g_Device, nullptr);
        EXPECT_EQ(g_UseShaders != 0, !fixed);
        // The expectations above report a wrong path without stopping, so this check ends the
        // test's set-up. display is already set by then, and TearDown still closes it.
        if (!g_Device || (g_UseShaders != 0) == fixed) return false;
        SetRenderStateCached(RS_CULLMODE, 1);
        SetRenderStateCached(RS_ZENABLE, 0);
        SetRenderStateCached(RS_LIGHTING, 0);
        SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
        SetRenderStateCached(RS_ALPHATESTENABLE, 0);
        // Stage 0 passes the vertex colour through and stage 1 is off, so a pixel shows oD0
        // directly. Tests that look at texture coordinates switch a stage to its texture argument
        // and put it back if more draws follow.
        SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
        SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
        SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
        SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        g_Device->SetTexture(0, nullptr);
        return true;
    }
    void Close()
    {
        // The buffers belong to the device, so they are released while it still exists, before
        // gl.Close. The recorded streams are cleared too, as they would name released buffers when
        // the test opens a display again.
        for (PCDeviceVertexBuffer* b : buffers) g_Device->ReleaseVertexBuffer(b);
        buffers.clear();
        ClearStreams();
        gl.Close();
        // Marks the fixture as closed, so TearDown does not close a second time after a test that
        // called Close itself.
        display = nullptr;
        g_FogState = savedFog;
    }
    void TearDown() override
    {
        if (display) Close();
    }
    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> px(size_t(kW) * kH);
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        return px;
    }
    PCDeviceVertexBuffer* Buffer(const void* data, uint32_t size)
    {
        // The fixture owns the buffer and releases it in Close, so callers neither keep nor
        // release it. Buffers add up over the cases of a test, which lets streams go on naming
        // them after the call.
        PCDeviceVertexBuffer* b = TestSupport::FilledVertexBuffer(data, size);
        buffers.push_back(b);
        return b;
    }
    // Records every stream of the mesh the features need.
    void SetMeshStreams(const Mesh& m, bool morph, bool skin)
    {
        // Starting from no streams keeps a case without morphing or skinning from inheriting those
        // streams from the case before. Recording alone binds nothing for a draw: the tests follow
        // with ApplyStreams, or with SelectFlatShader.
        ClearStreams();
        SetStream(0, Buffer(m.base, sizeof m.base), 32, 0);
        SetStream(1, Buffer(m.colour, sizeof m.colour), 4, 0);
        SetStream(2, Buffer(m.colour1, sizeof m.colour1), 4, 0);
        if (skin) SetStream(11, Buffer(m.skin, sizeof m.skin), 20, 0);
        if (morph)
            for (int d = 0; d < 8; ++d) SetStream(3 + uint32_t(d), Buffer(m.morph[d], sizeof m.morph[d]), 16, 0);
    }
    // Writes the device register and the copy in constants together. Compare runs the interpreter
    // on that copy, so a constant set by another route would be drawn with but not expected. r
    // must be below 96.
    void C(uint32_t r, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        g_Device->SetVertexShaderConstantF(r, v, 1);
        constants[r][0] = x, constants[r][1] = y, constants[r][2] = z, constants[r][3] = w;
    }
    // The constants every comparison starts from: identity view, no fog, no fade.
    void BaseConstants()
    {
        // Zeroes the copy alone; device registers change through C. A test that uses a register
        // not written below sets it again after this call.
        std::memset(constants, 0, sizeof constants);
        // With the identity in c0 to c3 a position passes through m4x4 unchanged and clip w stays
        // 1, which the linear interpolation in Expectation relies on.
        C(0, 1, 0, 0, 0), C(1, 0, 1, 0, 0), C(2, 0, 0, 1, 0), C(3, 0, 0, 0, 1);
        C(8, 0, 1, 51, 256);
        C(25, 0.5f, 0.25f, 2, 12);
        C(12, 1, 1, 1, 1), C(13, 0.2f, 0.1f, 0.05f, 0);
        C(14, 0, 0, 0, 0);
        C(33, 0, 0, -1, 1);
        C(50, 1, 1, 1, 1);
        C(4, 0, 0, -1, 1), C(5, -0.6f, 0, -0.8f, 1), C(30, 0, -1, 0, 1);
        C(6, 0.5f, 0.4f, 0.3f, 1), C(7, 0.2f, 0.3f, 0.1f, 1), C(31, 0.1f, 0.1f, 0.3f, 1);
        C(9, 0.3f, 0.1f, 0, 0), C(10, 0.05f, 0.4f, 0, 0), C(11, 0, 0, 1, 0);
        C(15, 0.2f, 0.1f, -0.6f, 0), C(16, 0.6f, 0.3f, 0.2f, 1);
        C(19, -0.5f, 0.4f, -0.5f, 0), C(20, 0.2f, 0.5f, 0.3f, 1);
        C(22, 0.0f, -0.5f, -0.4f, 0), C(23, 0.3f, 0.2f, 0.6f, 1);
        C(26, 0.5f, 0.5f, -0.3f, 0), C(27, 0.4f, 0.4f, 0.1f, 1);
        C(18, 0.5f, 0.7f, 0.3f, 0.9f);
        C(29, 0, 0, -1, 0);
        C(32, 0.1f, 0.2f, 0.3f, 0.4f), C(36, 0.4f, 0.3f, 0.2f, 0.1f);
        // Bones at slots 0, 3, 6, 9: small turns and moves, 3 transposed rows each.
        for (int b = 0; b < 4; ++b) {
            // Bone b turns by 0.05 b radians about z and moves by (0.02 b, -0.01 b), with the
            // translation in the w of each row. Bone 0 is the identity; bone 3 takes c60 to c62,
            // so tests that use those registers for something else overwrite it.
            const float t = 0.05f * float(b), c = std::cos(t), s = std::sin(t);
            C(51 + 3 * uint32_t(b), c, -s, 0, 0.02f * float(b));
            C(52 + 3 * uint32_t(b), s, c, 0, -0.01f * float(b));
            C(53 + 3 * uint32_t(b), 0, 0, 1, 0);
        }
        // The cones are kept as cosines, so the inner one is the larger: 0.966 against 0.866. The
        // factor in c42 is 1 / 0.0999, about 10, which stretches the band between the two cosines
        // to a range of 1.
        const float inner = std::cos(15.0f * 3.14159265f / 180.0f), outer = std::cos(30.0f * 3.14159265f / 180.0f);
        C(40, inner, outer, inner, outer);
        C(41, 1, 1, 0, 0), C(42, 1 / (inner - outer), 1 / (inner - outer), 0, 0);
        C(43, 0, 0, -1, 0), C(44, 0, 0, 1, 1), C(45, 0.9f, 0.6f, 0.3f, 1);
        C(46, 0.3f, 0, -1, 0), C(47, -0.2f, 0, 1, 1), C(48, 0.2f, 0.5f, 0.7f, 1);
    }
    // Runs the interpreter for the three vertices and checks the drawn colours.
    // With texture, the red channel holds a 256-texel ramp sampled at texture output
    // oT<set>, its x divided by w when projected.
    int Compare(const Program& p, uint32_t declaration, const Mesh& m, const char* what, bool texture = false,
                int set = 0, bool projected = false, const float* fogColour = nullptr)
    {
        // The draw has to be finished before this call: the pixels are read at the end, while the
        // expected values are worked out here from the same mesh, constants and program.
        Expectation e;
        for (int i = 0; i < 3; ++i) {
            float v[16][4];
            Fetch(p, declaration, m, i, v);
            PCShaderVertexOutput out;
            RunShaderProgram(p, constants, v, &out);
            const float* pos = out.o[kOPos];
            // Clip -1 to 1 becomes 0 to 640 across and 480 to 0 down, with y turned over. The
            // default mesh's vertex 0 at (-0.8, -0.7) lands on (64, 408).
            e.sx[i] = (pos[0] / pos[3] + 1) * 0.5f * kW;
            e.sy[i] = (1 - pos[1] / pos[3]) * 0.5f * kH;
            // Clamped at each vertex, before interpolation, as OpenGL clamps vertex colours.
            // Clamping the interpolated value instead would expect a brighter area around a corner
            // that goes above 1.
            for (int c = 0; c < 4; ++c) e.value[i][c] = Clamp01(out.o[kOD0][c]);
            if (fogColour) {
                // Linear fog with the factor the program wrote (1 none, 0 full).
                const float f = Clamp01(out.o[kOFog][0]);
                // Fog is blended at the vertices here and not per pixel. A factor of 0.25 keeps a
                // quarter of the colour and adds three quarters of the fog colour.
                for (int c = 0; c < 3; ++c) e.value[i][c] = f * e.value[i][c] + (1 - f) * fogColour[c];
            }
            if (texture) {
                // A 256-texel red ramp under linear filtering reads u x 256 - 0.5 texels.
                const float* t = out.o[kOT0 + set];
                e.ramp = true;
                e.value[i][0] = t[0];
                // Without projection the divisor is 1 whatever w the program wrote, which is how
                // the stage is expected to treat it.
                e.q[i] = projected ? t[3] : 1.0f;
            }
        }
        // A ramp holds data in its red channel alone, so a texture check looks at channel 0. The
        // tolerance of 3.5 in 255 leaves room for rounding in the interpolation and the filter.
        return e.Check(Read(), texture ? 1 : 7, 3.5f, what);
    }
    static Program Assembled(const char* text)
    {
        // A failed assembly is reported but the program is still returned, so the later checks of
        // that case can fail as well; the first message is the one to read.
        Program p;
        Error err;
        EXPECT_TRUE(AssembleShaderText(text, std::strlen(text), g_ShaderMacros, kShaderMacroCount, &p, &err))
            << err.message;
        return p;
    }
    static Program Feature(uint32_t n)
    {
        // One static buffer serves the calls, so this is not for use from several threads. The
        // program is built afresh from the template, independent of the one the pipeline loaded.
        static char text[32768];
        ExpandFeatureText(g_FeatureTemplate, n, text, sizeof text);
        return Assembled(text);
    }

    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
    // Owned by the fixture from Buffer until Close.
    std::vector<PCDeviceVertexBuffer*> buffers;
    // The interpreter's view of c0 to c95, kept equal to what C sends to the device.
    float constants[96][4] = {};
    // Copied when the fixture is constructed, before a test can change the global fog state, and
    // written back by Close so that later tests start from the same fog.
    KWFogState savedFog = g_FogState;
};

}  // namespace

TEST_F(ShaderGL, EveryTextAssemblesTranslatesAndLoads)
{
    if (!Open(false)) return;
    for (auto* f : g_ShaderPipeline.feature) ASSERT_NE(f, nullptr);
    for (auto* s : g_ShaderPipeline.special) ASSERT_NE(s, nullptr);
    static char text[32768], program[65536];
    // One counter covers both tables: 0 to 255 are the feature texts, and from 256 on n - 256
    // indexes the special ones. A failure message with 259 therefore means special text 3.
    for (uint32_t n = 0; n < 256 + kSpecialShaderCount; ++n) {
        const char* source = text;
        if (n < 256) ExpandFeatureText(g_FeatureTemplate, n, text, sizeof text);
        else source = g_SpecialShaderTexts[n - 256];
        const Program p = Assembled(source);
        // Each text is translated in both forms, as a pre-transformed program and as an ordinary
        // one, whichever of them the pipeline uses for it, so the driver sees both translations.
        for (bool pre : {false, true}) {
            const size_t length = TranslateShaderProgram(p, pre, program, sizeof program);
            ASSERT_GT(length, 0u) << n;
            const char* message = nullptr;
            EXPECT_TRUE(LoadVertexProgramTextGL(program, length)) << n;
            // The error position is -1 when the driver accepted the program. Otherwise it is
            // printed next to the driver's message and the number of the text.
            EXPECT_EQ(LastVertexProgramErrorGL(&message), -1) << n << " " << message;
        }
    }
}

TEST_F(ShaderGL, FeatureShadersDrawWhatTheInterpreterComputes)
{
    if (!Open(false)) return;
    const Mesh mesh = DefaultMesh();
    const uint32_t features[] = {0,
                                 kFeatureDR,
                                 kFeaturePS | kFeatureP2,
                                 kFeaturePD,
                                 kFeatureAN,
                                 kFeatureDE | kFeatureAN,
                                 kFeatureDR | kFeaturePS | kFeaturePD | kFeatureDE,
                                 kFeatureEN};
    for (uint32_t f : features) {
        // These two features read inputs the others don't have, so they decide both the streams to
        // record and, further down, the declaration the interpreter fetches by.
        const bool morph = f & kFeatureDE, skin = f & kFeatureAN;
        BaseConstants();
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, morph, skin);
        ApplyStreams(false);
        SetFeatureShader(int32_t(f));
        PCDeviceTexture* ramp = nullptr;
        // This feature changes the coordinates written to oT0, which a colour check could not see.
        // Its triangle is therefore drawn with a red ramp, where the pixel value gives the
        // coordinate back.
        if (f == kFeatureEN) {
            ASSERT_EQ(g_Device->CreateTexture(256, 1, 1, kFmtA8R8G8B8, &ramp), kOk);
            void* bits = nullptr;
            int32_t pitch = 0;
            g_Device->LockRect(ramp, 0, &bits, &pitch);
            // Texel i gets red i, opaque, with green and blue at 0. The texture is one row high,
            // so the first row is all there is to fill and the pitch is not needed.
            for (uint32_t i = 0; i < 256; ++i) static_cast<uint32_t*>(bits)[i] = 0xFF000000u | (i << 16);
            g_Device->UnlockRect(ramp, 0);
            g_Device->SetTexture(0, ramp);
            SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
            SetSamplerStateCached(0, SAMP_MAGFILTER, 2);
            SetSamplerStateCached(0, SAMP_MINFILTER, 2);
            SetSamplerStateCached(0, SAMP_ADDRESSU, 3);
        }
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        // The declaration that goes with the streams recorded above: 3 is the plain mesh, 4 adds
        // morphing, 5 adds skinning and 6 has both. Fetch must use the layout the device draws
        // with, or the expected values belong to other inputs.
        const uint32_t declaration = morph && skin ? 6 : morph ? 4 : skin ? 5 : 3;
        const std::string what = "feature " + std::to_string(f);
        EXPECT_GT(Compare(Feature(f), declaration, mesh, what.c_str(), ramp != nullptr), 20) << what;
        if (ramp) {
            // Taken off the stage before it is released, and the stage set back to the vertex
            // colour, so that a feature added after this one in the list is checked by its colour
            // again.
            g_Device->SetTexture(0, nullptr);
            g_Device->ReleaseTexture(ramp);
            SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
        }
    }
}

// Translated programs of every operand form draw what the interpreter computes:
// swizzles (whole, replicated, any order), write masks, negation, one and two
// attributes and parameters an instruction, relative parameters on both sides of a0.x,
// the matrix forms with their masks, every arithmetic instruction, and rcp and rsq of
// 0 held at FLT_MAX.
TEST_F(ShaderGL, EveryOperandFormDrawsWhatTheInterpreterComputes)
{
    if (!Open(false)) return;
    const Mesh mesh = DefaultMesh();
    // v0 position, v3 normal, v5 colour, v7 texture coordinates; c0-c3 the identity.
    const std::string head = "vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_color v5\ndcl_texcoord v7\n"
                             "m4x4 oPos, v0, c0\n";
    // Each body is appended to head, which has already declared the inputs and written oPos, so a
    // body has to write just oD0.
    struct Case {
        const char* what;
        const char* body;
    };
    // With c60 = (60, 64, 0, 0), "relative up" reads c63 (60 + 3) and "relative down" reads c61
    // (64 - 3). The "of 0 held" cases take the reciprocal of c14.x = 0 and multiply it by 0 again:
    // FLT_MAX gives 0 and leaves the added constant visible, where an infinity would give NaN.
    const Case cases[] = {
        {"whole", "mov oD0, v5\n"},
        {"replicated", "mov oD0, v5.z\n"},
        {"replicated first", "mov oD0, v5.xxxx\n"},
        {"reordered", "mov oD0, v5.wzyx\n"},
        {"first kept", "mov oD0, v5.yyzw\n"},
        {"last two alike", "mov oD0, v5.xyww\n"},
        {"masks", "mov oD0, c32\nmov oD0.xz, v5\nmov oD0.y, v5.w\n"},
        {"masks yw", "mov oD0, c36\nmov oD0.yw, v5.zzxx\n"},
        {"negated", "add oD0, c50, -v5\n"},
        {"two attributes", "add r0, v5, v3\nmul oD0, r0, c25.y\n"},
        {"two parameters", "mad oD0, v5, c32, c36\n"},
        {"two parameters negated", "mad oD0, v5.zyxw, -c32, c50\n"},
        {"relative up", "mov a0.x, c60.x\nmov oD0, c[a0.x + 3]\n"},
        {"relative down", "mov a0.x, c60.y\nmov oD0, c[a0.x - 3]\n"},
        {"relative and an attribute", "mov a0.x, c60.x\nmul oD0, v5, c[a0.x + 2]\n"},
        {"m3x3", "m3x3 r1.xyz, v5, c9\nmov r1.w, c50.w\nmov oD0, r1\n"},
        {"m4x3 masked", "mov oD0, c32\nm4x3 oD0.xy, v5, c9\n"},
        {"m4x4", "m4x4 oD0, v5, c15\n"},
        {"dp3 dp4", "dp3 oD0.x, v5, c32\ndp4 oD0.yzw, v5, c36\n"},
        {"min max", "min r0, v5, c18\nmax oD0, r0, c32\n"},
        {"slt sge", "slt r0, v5, c18\nsge r1, v5, c18\nmad oD0, r0, c25.y, r1\n"},
        {"sub frc", "sub r0, v5, c32\nmul r0, r0, c25.w\nfrc oD0, r0\n"},
        {"rcp rsq", "add r0, v5, c25.x\nrcp r1.x, r0.x\nrsq r1.y, r0.y\nrcp r1.z, r0.z\nrsq r1.w, r0.w\n"
                    "mul oD0, r1, c25.y\n"},
        {"rcp of 0 held", "rcp r0, c14.x\nmul r0, r0, c14.x\nadd oD0, r0, c32\n"},
        {"rsq of 0 held", "rsq r0.xy, c14.x\nmov r0.zw, c50\nmul r0, r0, c14.x\nadd oD0, r0, c36\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the case's own parameters: it writes the last bone to c60 to c62, the
        // registers the relative reads use.
        BaseConstants();
        // a0.x 60 or 64, and the parameters it reaches.
        C(60, 60, 64, 0, 0), C(61, 0.3f, 0.6f, 0.9f, 1), C(62, 0.7f, 0.2f, 0.5f, 1), C(63, 0.15f, 0.85f, 0.45f, 1);
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, false, false);
        ApplyStreams(false);
        const std::string text = head + c.body;
        const Program p = Assembled(text.c_str());
        PCVertexShader* shader = nullptr;
        ASSERT_EQ(g_Device->CreateVertexShader(p, &shader), kOk);
        // Set on the device directly, past the pipeline, because these programs are in none of its
        // tables.
        g_Device->SetVertexShader(shader);
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        EXPECT_GT(Compare(p, 3, mesh, c.what), 20);
        // The shader is taken off the device before it is released, so the device is not left
        // holding a released one for the next case.
        g_Device->SetVertexShader(nullptr);
        g_Device->ReleaseVertexShader(shader);
    }
    // The pipeline did not see the shaders set above, so what it recorded as current no longer
    // holds. With -1 it names no type and no feature.
    g_ShaderPipeline.currentType = g_ShaderPipeline.currentFeature = -1;
}

// A pre-transformed program takes its pixels from the input declared positiont, wherever
// that register lies among the others; a declared element it does not name feeds nothing.
TEST_F(ShaderGL, PreTransformedProgramsTakeTheirPositionTInput)
{
    if (!Open(false)) return;
    // 20 bytes, matching the offsets 0 and 16 in the elements below; sizeof(V) is passed as the
    // stride.
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const V quad[4] = {{100, 100, 0.5f, 1, 0xFF20C040u},
                       {300, 100, 0.5f, 1, 0xFF20C040u},
                       {300, 200, 0.5f, 1, 0xFF20C040u},
                       {100, 200, 0.5f, 1, 0xFF20C040u}};
    // The second declaration begins with an element no program names: it feeds nothing.
    const PCVertexElement screen[] = {{0, 16, DECLTYPE_D3DCOLOR, 0, kTexCoord, 0},
                                      {0, 0, DECLTYPE_FLOAT4, 0, kPositionT, 0},
                                      {0, 16, DECLTYPE_D3DCOLOR, 0, kColor, 0}};
    // Starting at screen + 1 gives two elements and at screen gives three; the count is worked out
    // from the pointer as screen + 3 - elements. The extra first element reads the same colour
    // bytes under another usage.
    for (const PCVertexElement* elements : {screen + 1, screen + 0}) {
        // The first text has positiont in the lowest register, the second puts it in v5 behind the
        // colour in v2. Both have to draw the same rectangle, so a translator that took the first
        // declared input for the position would fail.
        for (const char* text : {"vs.1.1\ndcl_positiont v0\ndcl_color v2\nmov oD0, v2\n",
                                 "vs.1.1\ndcl_color v2\ndcl_positiont v5\nmov oD0, v2\n"}) {
            SCOPED_TRACE(text);
            SCOPED_TRACE(elements == screen ? "with an unnamed element first" : "positiont and colour");
            PCVertexDeclaration* declaration = nullptr;
            ASSERT_EQ(g_Device->CreateVertexDeclaration(elements, uint32_t(screen + 3 - elements), &declaration), kOk);
            g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            const Program p = Assembled(text);
            PCVertexShader* shader = nullptr;
            ASSERT_EQ(g_Device->CreateVertexShader(p, &shader), kOk);
            g_Device->SetVertexDeclaration(declaration);
            g_Device->SetVertexShader(shader);
            EXPECT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), kOk);
            const std::vector<uint32_t> px = Read();
            // The middle, then two pixels just inside opposite corners, so a quad that is shifted
            // or scaled fails even if it still covers the middle.
            EXPECT_EQ(px[150 * kW + 200] & 0xFFFFFFu, 0x20C040u);
            EXPECT_EQ(px[101 * kW + 101] & 0xFFFFFFu, 0x20C040u);
            EXPECT_EQ(px[198 * kW + 298] & 0xFFFFFFu, 0x20C040u);
            // Two pixels beyond the top, right, bottom and left edges, one each. These must still
            // have the cleared black.
            for (int outside : {98 * kW + 200, 150 * kW + 302, 202 * kW + 200, 150 * kW + 98})
                EXPECT_EQ(px[size_t(outside)] & 0xFFFFFFu, 0u) << outside;
            g_Device->SetVertexShader(nullptr);
            g_Device->ReleaseVertexShader(shader);
            g_Device->SetVertexDeclaration(nullptr);
            g_Device->ReleaseVertexDeclaration(declaration);
        }
    }
    g_ShaderPipeline.currentType = g_ShaderPipeline.currentFeature = -1;
    // The declaration was set behind the pipeline's back as well, so its record of the current one
    // is dropped in the same way.
    g_ShaderPipeline.currentDeclaration = -1;
}

// A relative parameter reaches 64 below a0.x to 63 above it, matrix rows included;
// a program naming one further away cannot be translated.
TEST(ShaderTranslation, RelativeParametersOutsideTheReachAreRefused)
{
    // For a matrix the last row counts: m4x4 at a0.x + 60 reads offsets 60 to 63 and fits, while
    // at + 61 it would need 64. m3x3 at a0.x - 64 reads -64 to -62, so there the first row is the
    // limit.
    struct Case {
        const char* line;
        bool translated;
    } cases[] = {
        {"mov oD0, c[a0.x + 63]\n", true},  {"mov oD0, c[a0.x + 64]\n", false},
        {"mov oD0, c[a0.x - 64]\n", true},  {"mov oD0, c[a0.x - 65]\n", false},
        {"m4x4 oD0, v0, c[a0.x + 60]\n", true}, {"m4x4 oD0, v0, c[a0.x + 61]\n", false},
        {"m3x3 oD0.xyz, v0, c[a0.x - 64]\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Assembling has to succeed for each case, because the assembler takes offsets from -96 to
        // 95. The refusal under test is the translator's, which shows as a length of 0.
        const std::string text = std::string("vs.1.1\ndcl_position v0\nmov a0.x, c4.x\nmov oPos, v0\n") + c.line;
        Program p;
        Error err;
        ASSERT_TRUE(AssembleShaderText(text.c_str(), text.size(), g_ShaderMacros, kShaderMacroCount, &p, &err))
            << err.message;
        static char program[65536];
        const size_t length = TranslateShaderProgram(p, false, program, sizeof program);
        EXPECT_EQ(length > 0, c.translated) << length;
    }
}

// Constants reach the program whenever they change, back to a value sent before too,
// and a device opened again (a new context) takes every one of them, although they
// hold what the previous device sent last.
TEST_F(ShaderGL, ConstantsReachTheProgramAfterEveryChangeAndOnANewDevice)
{
    const Mesh mesh = DefaultMesh();
    // An ASSERT in this lambda leaves the lambda alone, not the test: after a failed draw the next
    // step still runs.
    auto draw = [&](const char* what) {
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, false, false);
        ApplyStreams(false);
        SetFeatureShader(0);
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        EXPECT_GT(Compare(Feature(0), 3, mesh, what), 20) << what;
    };
    if (!Open(false)) return;
    BaseConstants();
    draw("first");
    // c12 changes the colours and c0 squeezes x, moving vertex 1 from 0.9 to 0.72, so a constant
    // that did not arrive shows in the shape as well as in the shading.
    C(12, 0.5f, 0.25f, 1, 1), C(0, 0.8f, 0, 0, 0);
    draw("changed");
    // The values of the first draw again. A cache that compared with the first values sent, and
    // not with the latest, would skip them.
    C(12, 1, 1, 1, 1), C(0, 1, 0, 0, 0);
    draw("back");
    // By now the constants are back at their base values, and the new device is given the same
    // ones. If the record of what was sent outlived the device, they would be taken for unchanged
    // and the new context would draw without them.
    Close();
    if (!Open(false)) return;
    BaseConstants();
    draw("new device");
}

TEST_F(ShaderGL, SpecialShadersDrawWhatTheInterpreterComputes)
{
    if (!Open(false)) return;
    const Mesh mesh = DefaultMesh();
    // Table position -> (select, declaration): type 9, 12, the flat shaders, 10 and 11.
    struct Case {
        // position indexes the special texts and declaration is the layout Fetch uses. Where flat
        // is -1, type goes to SelectShader; otherwise flat goes to SelectFlatShader and type is
        // not used.
        int position, type, flat, declaration;
        bool morph, skin;
    };
    const Case cases[] = {{5, 9, -1, 3, false, false},  {6, 12, -1, 3, false, false}, {11, -1, 0, 7, false, false},
                          {9, -1, 6, 9, false, true},   {10, -1, 7, 10, true, true},  {12, 10, -1, 5, false, true},
                          {13, 11, -1, 6, true, true},  {8, 14, -1, 5, false, true}};
    for (const Case& c : cases) {
        BaseConstants();
        // Replaces the value BaseConstants gave c26, so it has to follow that call. It goes
        // through C and therefore reaches the interpreter too.
        C(26, 0.18f, 0, 0, 0);
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, c.morph, c.skin);
        if (c.flat >= 0) {
            SelectFlatShader(c.flat);
        } else {
            ApplyStreams(false);
            // Forgets the declaration recorded as current after the streams are applied, so that
            // SelectShader does not take one left from the previous case for its own.
            g_ShaderPipeline.currentDeclaration = -1;
            SelectShader(c.type);
        }
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        const std::string what = "special " + std::to_string(c.position);
        EXPECT_GT(Compare(Assembled(g_SpecialShaderTexts[c.position]), uint32_t(c.declaration), mesh, what.c_str()),
                  20)
            << what;
    }
}

// Screen-space draws of both paths land on the same pixels with the same colours, and
// so do world lines, the coloured mesh without fog and unlit feature 0 against the
// fixed path's global colour.
TEST_F(ShaderGL, BothPathsDrawTheSamePixels)
{
    // 44 bytes, ordered so that its start serves the smaller formats too: the first 20 bytes are
    // position and colour, the first 28 add one pair of texture coordinates. The copies below rely
    // on this order.
    struct Sprite {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v, u1, v1, u2, v2;
    };
    const Sprite quad[4] = {{20, 30, 100, 1, 0xFF3060C0u, 0, 0, 0, 0, 0, 0},
                            {220, 30, 100, 1, 0xFF3060C0u, 1, 0, 1, 0, 1, 0},
                            {220, 130, 100, 1, 0xFFC06030u, 1, 1, 1, 1, 1, 1},
                            {20, 130, 100, 1, 0xFFC06030u, 0, 1, 0, 1, 0, 1}};
    struct Line {
        float x, y, z;
        uint32_t colour;
    };
    const Line lines[4] = {{-0.5f, 0.5f, 0.5f, 0xFF00FF00u}, {0.5f, 0.5f, 0.5f, 0xFF00FF00u},
                           {-0.5f, 0.4f, 0.5f, 0xFFFF00FFu}, {0.6f, -0.6f, 0.5f, 0xFFFF00FFu}};
    struct Coloured {
        float p[3], n[3];
        uint32_t colour;
        float uv[2];
    };
    const Coloured coloured[3] = {{{-0.9f, -0.2f, 0.5f}, {0, 0, -1}, 0xFF204080u, {0, 0}},
                                  {{-0.1f, -0.9f, 0.5f}, {0, 0, -1}, 0xFF80C040u, {1, 0}},
                                  {{-0.2f, -0.1f, 0.5f}, {0, 0, -1}, 0xFF4040F0u, {0, 1}}};
    const Mesh mesh = DefaultMesh();
    // frames[0] is the shader path and frames[1] the fixed one. Both are filled before anything is
    // compared, and if a path can't be opened the test ends without comparing.
    std::vector<uint32_t> frames[2];
    for (int path = 0; path < 2; ++path) {
        const bool fixed = path == 1;
        if (!Open(fixed)) return;
        // The fixed path takes its matrices from the device and the shader path from c0 to c3.
        // Both have to be the identity for the same vertices to land on the same pixels.
        KWMatrix identity = KWMatrix::Identity();
        g_Device->SetTransform(TS_WORLD, identity);
        g_Device->SetTransform(TS_VIEW, identity);
        g_Device->SetTransform(TS_PROJECTION, identity);
        BaseConstants();
        C(4, 0, 0, 0, 0);  // no scroll
        // Fog is turned off for both paths, by constants on one and by device state on the other,
        // since each draws with its own.
        SetFogConstants(false);
        SetFixedFog(false);
        display->BeginScene();
        // Screen quads (type 4 / the screen-quad declaration), sprites (3) and lines (2).
        if (fixed) SetScreenQuadDeclaration();
        else SelectShader(4);
        g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(Sprite));
        // Four vertices of 28 bytes: the leading part of a Sprite without its last two pairs of
        // texture coordinates. The copy is moved 300 pixels to the right so that it does not cover
        // the first quad.
        std::vector<uint8_t> sprite(4 * 28);
        for (int i = 0; i < 4; ++i) {
            Sprite v = quad[i];
            v.x += 300, v.z = 0.5f;
            std::memcpy(&sprite[size_t(i) * 28], &v, 28);
        }
        // The sprite on the fixed path goes through the pre-transformed vertex format.
        if (fixed) g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        else SelectShader(3);
        g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, sprite.data(), 28);
        const Sprite frame[3] = {{20, 200, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0},
                                 {120, 200, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0},
                                 {120, 260, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0}};
        // Position and colour alone, 20 bytes a vertex; three points make the two segments of the
        // strip.
        std::vector<uint8_t> strip(3 * 20);
        for (int i = 0; i < 3; ++i) std::memcpy(&strip[size_t(i) * 20], &frame[i], 20);
        if (fixed) SetScreenLineDeclaration();
        else SelectShader(2);
        g_Device->DrawPrimitiveUP(PT_LINESTRIP, 2, strip.data(), 20);
        // World lines through c0-c3 / the world-line declaration.
        if (fixed) {
            SetWorldLineDeclaration();
            g_Device->DrawPrimitiveUP(PT_LINELIST, 2, lines, sizeof(Line));
        } else {
            // Declaration 1 holds a four-float position.
            struct Line4 {
                float x, y, z, w;
                uint32_t colour;
            } lines4[4];
            // The same points as the fixed path's lines, with w = 1 added to fill the fourth float
            // of this declaration.
            for (int i = 0; i < 4; ++i) lines4[i] = {lines[i].x, lines[i].y, lines[i].z, 1.0f, lines[i].colour};
            SelectShader(1);
            g_Device->DrawPrimitiveUP(PT_LINELIST, 2, lines4, sizeof(Line4));
        }
        // Type 5's coloured mesh, no fog.
        if (fixed) SetColouredMeshDeclaration();
        else SelectShader(5);
        g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, coloured, sizeof(Coloured));
        // Feature 0 unlit with a grey texture: 2 x texel x vertex colour on the fixed
        // path, the global colour after stage 0's clamp.
        PCDeviceTexture* grey = nullptr;
        g_Device->CreateTexture(4, 4, 1, kFmtA8R8G8B8, &grey);
        void* bits = nullptr;
        int32_t pitch = 0;
        g_Device->LockRect(grey, 0, &bits, &pitch);
        for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(bits)[i] = 0xFF606060u;
        g_Device->UnlockRect(grey, 0);
        g_Device->SetTexture(0, grey);
        // Scaled to 0.3 and moved to the lower right, x 0.36 to 0.87 and y -0.84 to about -0.35,
        // clear of the shapes drawn before it. The normals are kept, as this draw is unlit.
        Mesh small = mesh;
        for (auto& v : small.base) v.p[0] = v.p[0] * 0.3f + 0.6f, v.p[1] = v.p[1] * 0.3f - 0.6f;
        // No channel stays above 0x7F, so doubling it gives at most 254 / 255. Nothing reaches the
        // clamp, and the paths agree although they multiply in a different order. Alpha is forced
        // opaque.
        for (auto& c : small.colour) c = 0xFF000000u | (c & 0x007F7F7Fu);
        if (fixed) {
            SetFixedColour(1, 1, 1, 1);
            ClearStreams();
            // The fixed path binds its streams on the device itself, so the recorded ones are
            // cleared first. The shader path below records them and applies them.
            g_Device->SetStreamSource(0, Buffer(small.base, sizeof small.base), 0, 32);
            g_Device->SetStreamSource(1, Buffer(small.colour, sizeof small.colour), 0, 4);
            SetMeshDeclaration();
            g_Device->SetVertexShader(nullptr);
        } else {
            SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
            SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
            SetTextureStageStateCached(0, TSS_COLORARG2, TA_TEXTURE);
            SetMeshStreams(small, false, false);
            ApplyStreams(false);
            SetFeatureShader(0);
        }
        g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1);
        g_Device->SetTexture(0, nullptr);
        g_Device->ReleaseTexture(grey);
        display->EndScene();
        // Read before Close, which releases the device together with its back buffer.
        frames[path] = Read();
        Close();
    }
    int differing = 0, lit = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) {
        const uint32_t a = frames[0][i], b = frames[1][i];
        if ((a & 0xFFFFFF) != 0) ++lit;
        // Compares blue, green and red, but not alpha. A difference of up to 3 is accepted; the
        // first channel beyond it counts the pixel once, and the first ten such pixels are
        // printed.
        for (int s = 0; s < 24; s += 8) {
            const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
            if (d > 3 || d < -3) {
                if (differing++ < 10) ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << ": " << std::hex << a << " " << b;
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Guards against two empty frames that agree. The screen quad alone is 200 x 100 = 20000
    // pixels, so at least one more shape has to be visible.
    EXPECT_GT(lit, 20000);
    // The quad at z 100 is drawn (clamped, not clipped) over its whole rectangle.
    EXPECT_NE(frames[0][size_t(31) * kW + 21] & 0xFFFFFF, 0u);
    EXPECT_NE(frames[0][size_t(129) * kW + 219] & 0xFFFFFF, 0u);
    // The quad's bottom edge is at y 130: row 129 is its last one and row 130 is outside, so one
    // row too many would show here.
    EXPECT_EQ(frames[0][size_t(130) * kW + 219] & 0xFFFFFF, 0u);
}

namespace {

// The fixed path's lighting as a small CPU model: world-space lights, the vertex colour
// as emissive, ambient and diffuse, points and spots ending at their range, spots of
// cone pi lighting the half-space in front of them.
void ModelLighting(const KWMatrix& world, const float p[3], const float n[3], uint32_t colour,
                   const PCLight* lights, int count, const float ambient[3], float out[4])
{
    float pw[3], nw[3];
    // Normals go through the inverse transpose of the 3 x 3 part, which keeps them at right angles
    // to the surface under uneven scaling. The world matrix must be invertible.
    const KWMatrix normal = world.Inverse3x3().Transpose3x3();
    for (int j = 0; j < 3; ++j) {
        pw[j] = p[0] * world.m[0][j] + p[1] * world.m[1][j] + p[2] * world.m[2][j] + world.m[3][j];
        nw[j] = n[0] * normal.m[0][j] + n[1] * normal.m[1][j] + n[2] * normal.m[2][j];
    }
    const float vc[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         (colour >> 24) / 255.0f};
    // The vertex colour counts once as emissive and once more scaled by the ambient light: 0x30 /
    // 255 = 0.188 with an ambient of 40 / 255 gives 0.188 + 0.030 = 0.218 before any light.
    for (int c = 0; c < 3; ++c) out[c] = vc[c] + vc[c] * ambient[c];
    for (int i = 0; i < count; ++i) {
        const PCLight& l = lights[i];
        float L[3], factor = 1.0f;
        if (l.type == LIGHT_DIRECTIONAL) {
            // Negated because L points from the vertex to the light, while direction is the way
            // the light travels. It is used at the length given, so callers pass a unit vector.
            for (int j = 0; j < 3; ++j) L[j] = -l.direction[j];
        } else {
            float d2 = 0;
            for (int j = 0; j < 3; ++j) L[j] = l.position[j] - pw[j], d2 += L[j] * L[j];
            const float d = std::sqrt(d2);
            // Makes L a unit vector, so a light may not lie exactly on a vertex: d would be 0.
            for (float& x : L) x /= d;
            // A hard end, not a fade: at its range a light stops at whatever strength it had left.
            // Being tested per vertex, it can leave one corner of the triangle dark and the next
            // one lit.
            if (d >= l.range) continue;
            // With attenuation1 alone at 1 the factor is 1 / d, so a light 2 units away has half
            // strength; with attenuation0 alone at 1 distance does not matter. At least one of the
            // three must be non-zero.
            factor = 1.0f / (l.attenuation0 + l.attenuation1 * d + l.attenuation2 * d2);
            if (l.type == LIGHT_SPOT && -(L[0] * l.direction[0] + L[1] * l.direction[1] + L[2] * l.direction[2]) <= 0)
                continue;
        }
        // A surface turned away gives 0 and not a negative amount, which would darken the other
        // lights. The normal keeps the length the matrix gives it, so the model fits world
        // matrices without scale, like the one its caller passes.
        const float ndl = std::max(0.0f, nw[0] * L[0] + nw[1] * L[1] + nw[2] * L[2]);
        for (int c = 0; c < 3; ++c) out[c] += vc[c] * l.diffuse[c] * factor * ndl;
    }
    // Clamped once, after the lights are added up, and before Expectation interpolates between the
    // vertices. Alpha takes no light and comes straight from the vertex colour.
    for (int c = 0; c < 3; ++c) out[c] = Clamp01(out[c]);
    out[3] = vc[3];
}

}  // namespace

TEST_F(ShaderGL, LitFixedDrawsMatchTheLightingModel)
{
    if (!Open(true)) return;
    const Mesh mesh = DefaultMesh();
    // Turned 30 degrees about z and moved: the lights stay in world space.
    const float a = 0.5235988f;
    KWMatrix world = KWMatrix::Identity();
    // Positions are row vectors, so row 0 is where the x axis goes: (1, 0) turns to (0.866, 0.5).
    // The translation is in row 3.
    world.m[0][0] = std::cos(a), world.m[0][1] = std::sin(a), world.m[1][0] = -std::sin(a), world.m[1][1] = std::cos(a);
    world.m[3][0] = 0.05f, world.m[3][1] = -0.05f;
    const KWMatrix identity = KWMatrix::Identity();
    g_Device->SetTransform(TS_WORLD, world);
    g_Device->SetTransform(TS_VIEW, identity);
    g_Device->SetTransform(TS_PROJECTION, identity);

    KWLight spot, point;
    // Cleared before the Init calls, so that fields those calls don't set hold zero and not stack
    // contents.
    std::memset(&spot, 0, sizeof spot);
    std::memset(&point, 0, sizeof point);
    spot.InitSpot(0xFF603020u, {1, 0, 0.5f, 0}, 3.0f, 3.0f);
    spot.m_Position = {-1.0f, 0.2f, 0.0f, 1};
    point.InitPoint(0xFF206040u, 1.2f, 1.2f);
    point.m_Position = {0.5f, 0.5f, -0.2f, 1};
    // One directional light of the record's lighting block; the other two are black.
    KWDrawRecord set;
    set.Init();
    // Deliberately not of unit length: the model gets it divided by its length, the square root of
    // 1.25, so the draw matches only if the fixed path normalises it too.
    const float dir[4] = {0.3f, -0.4f, 1.0f, 0.0f}, dirColour[4] = {0.2f, 0.2f, 0.5f, 1.0f};
    std::memcpy(set.m_Lighting.m_Directions[0], dir, 16);
    std::memcpy(set.m_Lighting.m_Colours[0], dirColour, 16);
    set.m_SpotCount = 1, set.m_Spots[0] = &spot;
    set.m_PointCount = 1, set.m_Points[0] = &point;
    set.m_DirectionalCount = 3;
    SetFixedLights(nullptr, nullptr, &set, false);
    SetFixedAmbient(40, 20, 10, 255);
    for (uint32_t s : {RS_DIFFUSEMATERIALSOURCE, RS_AMBIENTMATERIALSOURCE, RS_EMISSIVEMATERIALSOURCE,
                       RS_SPECULARMATERIALSOURCE})
        SetRenderStateCached(s, 1);
    Mesh dim = mesh;
    // A quarter of each channel (0xC0 becomes 0x30), at most 63 / 255, so that emissive, ambient
    // and three lights leave room below white. A clamped sum would hide errors in the single
    // terms.
    for (auto& c : dim.colour) c = 0xFF000000u | ((c >> 2) & 0x003F3F3Fu);
    g_Device->SetStreamSource(0, Buffer(dim.base, sizeof dim.base), 0, 32);
    g_Device->SetStreamSource(1, Buffer(dim.colour, sizeof dim.colour), 0, 4);
    SetMeshDeclaration();
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);

    // The device lights SetFixedLights made, fed to the model.
    PCLight lights[3] = {};
    // The model's lights are written out by hand instead of being read back from the device, so a
    // wrong conversion in SetFixedLights shows as a difference.
    lights[0].type = LIGHT_SPOT;
    std::memcpy(lights[0].diffuse, spot.m_Colour, 16);
    std::memcpy(lights[0].position, &spot.m_Position, 12);
    const float sl = Length3(spot.m_Direction);
    for (int j = 0; j < 3; ++j) lights[0].direction[j] = (&spot.m_Direction.x)[j] / sl;
    // Here the spot falls off as 1 / distance and ends at 3; the point light below keeps full
    // strength and ends at 1.2.
    lights[0].range = 3.0f, lights[0].attenuation1 = 1.0f;
    lights[1].type = LIGHT_POINT;
    std::memcpy(lights[1].diffuse, point.m_Colour, 16);
    std::memcpy(lights[1].position, &point.m_Position, 12);
    lights[1].range = 1.2f, lights[1].attenuation0 = 1.0f;
    lights[2].type = LIGHT_DIRECTIONAL;
    const float dl = std::sqrt(0.09f + 0.16f + 1.0f);
    lights[2].direction[0] = 0.3f / dl, lights[2].direction[1] = -0.4f / dl, lights[2].direction[2] = 1.0f / dl;
    std::memcpy(lights[2].diffuse, dirColour, 16);
    const float ambient[3] = {40 / 255.0f, 20 / 255.0f, 10 / 255.0f};
    Expectation e;
    for (int i = 0; i < 3; ++i) {
        float pw[2];
        // View and projection are the identity and the last row leaves w at 1, so the world
        // position's x and y are already the clip coordinates.
        for (int j = 0; j < 2; ++j)
            pw[j] = dim.base[i].p[0] * world.m[0][j] + dim.base[i].p[1] * world.m[1][j] + world.m[3][j];
        e.sx[i] = (pw[0] + 1) * 0.5f * kW;
        e.sy[i] = (1 - pw[1]) * 0.5f * kH;
        ModelLighting(world, dim.base[i].p, dim.base[i].n, dim.colour[i], lights, 3, ambient, e.value[i]);
    }
    EXPECT_GT(e.Check(Read(), 7, 3.5f, "lit fixed"), 20);
}

// Without OpenGL vertex programs, declarations draw through OpenGL's own lighting: the
// nearest form (no emissive vertex colour, no light range).
TEST_F(ShaderGL, WithoutVertexProgramsDeclarationsStillDraw)
{
    // Opened without asking for the fixed path: the display has to fall back to it by itself when
    // programs are missing, which is checked next. Open would expect the shader path here, so the
    // states it normally sets are set by hand.
    if (!TestSupport::OpenOffscreenGL(gl, {.noPrograms = true})) return;
    display = gl.Display();
    EXPECT_FALSE(g_UseShaders);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    g_Device->SetTexture(0, nullptr);
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const KWMatrix identity = KWMatrix::Identity();
    g_Device->SetTransform(TS_WORLD, identity);
    g_Device->SetTransform(TS_VIEW, identity);
    g_Device->SetTransform(TS_PROJECTION, identity);
    const Mesh mesh = DefaultMesh();
    // Unlit: the vertex colours as they are.
    g_Device->SetStreamSource(0, Buffer(mesh.base, sizeof mesh.base), 0, 32);
    g_Device->SetStreamSource(1, Buffer(mesh.colour, sizeof mesh.colour), 0, 4);
    SetMeshDeclaration();
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
    Expectation e;
    for (int i = 0; i < 3; ++i) {
        e.sx[i] = (mesh.base[i].p[0] + 1) * 0.5f * kW;
        e.sy[i] = (1 - mesh.base[i].p[1]) * 0.5f * kH;
        const uint32_t c = mesh.colour[i];
        e.value[i][0] = ((c >> 16) & 0xFF) / 255.0f, e.value[i][1] = ((c >> 8) & 0xFF) / 255.0f;
        e.value[i][2] = (c & 0xFF) / 255.0f;
    }
    EXPECT_GT(e.Check(Read(), 7, 3.5f, "unlit without programs"), 20);
    // A colour element with nothing to read from (its stream unbound, or a stream other
    // than 0 in a draw from the caller's memory) is left out: the vertices are white.
    Expectation white = e;
    // Shares the corner positions of the expectation above and changes the colours alone.
    for (float* v : white.value) v[0] = v[1] = v[2] = 1.0f;
    g_Device->SetStreamSource(1, nullptr, 0, 0);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
    EXPECT_GT(white.Check(Read(), 7, 3.5f, "colour stream unbound"), 20);
    // The colour stream is bound again on purpose. The draw from memory that follows supplies
    // stream 0 only, and has to leave the colour out although a buffer is bound to stream 1.
    g_Device->SetStreamSource(1, Buffer(mesh.colour, sizeof mesh.colour), 0, 4);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, mesh.base, sizeof(MeshVertex)), kOk);
    EXPECT_GT(white.Check(Read(), 7, 3.5f, "colour on stream 1 of a draw from memory"), 20);
    // In Direct3D a draw from the caller's memory leaves stream 0 unbound, so it is bound again
    // before the next draw from buffers.
    g_Device->SetStreamSource(0, Buffer(mesh.base, sizeof mesh.base), 0, 32);
    // Lit by a directional light: something lit, nothing past white.
    KWDrawRecord set;
    set.Init();
    // Travels along +z, towards the mesh, whose normals all have a negative z, so the three
    // corners are lit.
    set.m_Lighting.m_Directions[0][2] = 1.0f;
    for (float& c : set.m_Lighting.m_Colours[0]) c = 1.0f;
    set.m_DirectionalCount = 3;
    SetFixedLights(nullptr, nullptr, &set, false);
    SetRenderStateCached(RS_DIFFUSEMATERIALSOURCE, 1);
    SetRenderStateCached(RS_AMBIENTMATERIALSOURCE, 1);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
    const std::vector<uint32_t> px = Read();
    // The middle of the screen lies inside the mesh's triangle. Only that something is lit is
    // checked, since this form's lighting is an approximation with no model to compare with.
    EXPECT_NE(px[size_t(kH / 2) * kW + kW / 2] & 0xFFFFFF, 0u);
    // Screen sprites go through the pre-transformed vertex format.
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const float pos[4] = {10, 10, 0.5f, 1};
    display->SetStageTexture(display->m_pWhiteTexture);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    display->DrawGlyph('A', pos, 0xFFFFFFFFu);
    const std::vector<uint32_t> glyph = Read();
    // The glyph starts at (10, 10): five pixels in it has to be drawn, and fifteen pixels in is
    // already outside it, so its size is bounded from both sides.
    EXPECT_NE(glyph[size_t(15) * kW + 15] & 0xFFFFFF, 0u);
    EXPECT_EQ(glyph[size_t(25) * kW + 25] & 0xFFFFFF, 0u);
    // A pre-transformed declaration drawn from a buffer: the draw may read up to the
    // buffer's last vertex, not one past it.
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const uint32_t red = 0xFFFF0000u;
    const ScreenVertex square[6] = {{100, 100, 0.5f, 1, red}, {104, 100, 0.5f, 1, red}, {104, 104, 0.5f, 1, red},
                                    {100, 100, 0.5f, 1, red}, {104, 104, 0.5f, 1, red}, {100, 104, 0.5f, 1, red}};
    const PCVertexElement screen[] = {{0, 0, DECLTYPE_FLOAT4, 0, kPositionT, 0},
                                      {0, 16, DECLTYPE_D3DCOLOR, 0, kColor, 0}};
    PCVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(g_Device->CreateVertexDeclaration(screen, 2, &declaration), kOk);
    g_Device->SetVertexDeclaration(declaration);
    g_Device->SetStreamSource(0, Buffer(square, sizeof square), 0, sizeof(ScreenVertex));
    g_Device->SetStreamSource(1, nullptr, 0, 0);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(Read()[size_t(102) * kW + 102] & 0xFFFFFF, 0xFF0000u);
    // Two triangles from vertex 1 would need vertices 1 to 6, and the buffer ends at 5. The draw
    // above reads 0 to 5, so together they pin the limit to the exact vertex.
    EXPECT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 1, 2), kInvalidCall);
    g_Device->SetVertexDeclaration(nullptr);
    g_Device->ReleaseVertexDeclaration(declaration);
}

// A stage whose texture-transform flags hold 0x100 divides its coordinates by w; the
// others take w as 1. Feature 0 writes the projected-shadow coordinates to oT1.
TEST_F(ShaderGL, ProjectedStagesDivideByW)
{
    if (!Open(false)) return;
    const Mesh mesh = DefaultMesh();
    PCDeviceTexture* ramp = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(256, 1, 1, kFmtA8R8G8B8, &ramp), kOk);
    void* bits = nullptr;
    int32_t pitch = 0;
    g_Device->LockRect(ramp, 0, &bits, &pitch);
    for (uint32_t i = 0; i < 256; ++i) static_cast<uint32_t*>(bits)[i] = 0xFF000000u | (i << 16);
    g_Device->UnlockRect(ramp, 0);
    g_Device->SetTexture(1, ramp);
    // Stage 1 replaces the colour coming from stage 0 with its texture, and takes its coordinates
    // from set 1, so the pixels show oT1 alone.
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(1, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(1, TSS_TEXCOORDINDEX, 1);
    SetSamplerStateCached(1, SAMP_MAGFILTER, 2);
    SetSamplerStateCached(1, SAMP_MINFILTER, 2);
    SetSamplerStateCached(1, SAMP_ADDRESSU, 3);
    SetSamplerStateCached(1, SAMP_ADDRESSV, 3);
    for (bool projected : {false, true}) {
        // Comes first in each round because it fills c51 to c54 with bone rows, which the four
        // shadow rows below then replace.
        BaseConstants();
        // oT1 = (p . c51, p . c52, p . c53, p . c54) = (0.25 x + 0.2, 0, 0, 0.5 y + 1.5).
        C(51, 0.25f, 0, 0, 0.2f), C(52, 0, 0, 0, 0), C(53, 0, 0, 0, 0), C(54, 0, 0.5f, 0, 1.5f);
        // The flag is the sole difference between the rounds. At vertex 1 (0.9, -0.8) oT1 has x
        // 0.425 and w 1.1, so the ramp is read at 0.425 without the flag and at 0.386 with it.
        SetTextureStageStateCached(1, TSS_TEXTURETRANSFORMFLAGS, projected ? 0x100u : 0u);
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, false, false);
        ApplyStreams(false);
        SetFeatureShader(0);
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        EXPECT_GT(Compare(Feature(0), 3, mesh, projected ? "projected" : "not projected", true, 1, projected), 20);
    }
    g_Device->SetTexture(1, nullptr);
    g_Device->ReleaseTexture(ramp);
}

// Fog through the fog coordinate: the factor the interpreter computes, with infinite
// and NaN fog constants (a start equal to the end) held the same way on both sides.
TEST_F(ShaderGL, FogFactorsFollowTheInterpreterWithNonFiniteConstants)
{
    if (!Open(false)) return;
    const Mesh mesh = DefaultMesh();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The colour set in RS_FOGCOLOR below as red, green and blue; 0x80 is 0.502, and the 0.5 here
    // is well within the tolerance.
    const float fog[3] = {0.0f, 0.5f, 1.0f};
    SetRenderStateCached(RS_FOGENABLE, 1);
    SetRenderStateCached(RS_FOGCOLOR, 0xFF0080FFu);
    struct Case {
        float x, y;
        const char* what;
    };
    // A scale of 1 / (end - start) becomes infinite when the two are equal, and infinity times 0
    // or minus infinity is NaN. The last cases therefore need both sides to turn such values into
    // the same finite factor.
    const Case cases[] = {{0.3f, 0.2f, "finite"}, {inf, -inf, "start = end"}, {nan, 0.75f, "NaN"}, {-inf, 2.0f, "-inf"}};
    for (const Case& c : cases) {
        BaseConstants();
        // Overwrites the zero that BaseConstants puts in c14, so the order of the two matters.
        C(14, c.x, c.y, 0, 0);
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetMeshStreams(mesh, false, false);
        ApplyStreams(false);
        SetFeatureShader(0);
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        // The fog colour makes Compare blend with the factor the interpreter wrote to oFog, and
        // thus check the factor and the colour together.
        EXPECT_GT(Compare(Feature(0), 3, mesh, c.what, false, 0, false, fog), 20) << c.what;
    }
}

// The fixed path's texture-0 transform with two coordinates: translation from the
// third row, as Direct3D takes it.
TEST_F(ShaderGL, FixedTextureTransformTakesTheTranslationFromTheThirdRow)
{
  // Runs once with a generated vertex program and once on OpenGL's own texture matrix, which have
  // to agree with the same expectation.
  for (bool noPrograms : {false, true}) {
    if (!Open(true, noPrograms)) return;
    const Mesh mesh = DefaultMesh();
    const KWMatrix identity = KWMatrix::Identity();
    g_Device->SetTransform(TS_WORLD, identity);
    g_Device->SetTransform(TS_VIEW, identity);
    g_Device->SetTransform(TS_PROJECTION, identity);
    PCDeviceTexture* ramp = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(256, 1, 1, kFmtA8R8G8B8, &ramp), kOk);
    void* bits = nullptr;
    int32_t pitch = 0;
    g_Device->LockRect(ramp, 0, &bits, &pitch);
    for (uint32_t i = 0; i < 256; ++i) static_cast<uint32_t*>(bits)[i] = 0xFF000000u | (i << 16);
    g_Device->UnlockRect(ramp, 0);
    g_Device->SetTexture(0, ramp);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_TEXTURETRANSFORMFLAGS, 2);
    SetSamplerStateCached(0, SAMP_MAGFILTER, 2);
    SetSamplerStateCached(0, SAMP_MINFILTER, 2);
    SetSamplerStateCached(0, SAMP_ADDRESSU, 3);
    SetSamplerStateCached(0, SAMP_ADDRESSV, 3);
    KWMatrix t = KWMatrix::Zero();
    t.m[0][0] = 0.5f, t.m[1][0] = 0.25f, t.m[2][0] = 0.125f;  // u' = 0.5 u + 0.25 v + 0.125
    t.m[3][0] = 0.5f;                                         // the fourth row is not used
    SetTextureTransform(t);
    g_Device->SetStreamSource(0, Buffer(mesh.base, sizeof mesh.base), 0, 32);
    g_Device->SetStreamSource(1, Buffer(mesh.colour, sizeof mesh.colour), 0, 4);
    SetMeshDeclaration();
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
    Expectation e;
    e.ramp = true;
    for (int i = 0; i < 3; ++i) {
        e.sx[i] = (mesh.base[i].p[0] + 1) * 0.5f * kW;
        e.sy[i] = (1 - mesh.base[i].p[1]) * 0.5f * kH;
        // Vertex 0 with (0.1, 0.2) gives 0.05 + 0.05 + 0.125 = 0.225, about 57 on the ramp. Taking
        // the translation from the fourth row instead would give 0.6 and fail clearly.
        e.value[i][0] = 0.5f * mesh.base[i].uv[0] + 0.25f * mesh.base[i].uv[1] + 0.125f;
    }
    EXPECT_GT(e.Check(Read(), 1, 3.5f, noPrograms ? "without programs" : "generated program"), 20);
    g_Device->SetTexture(0, nullptr);
    g_Device->ReleaseTexture(ramp);
    // Closed inside the loop, so the second round opens a fresh display in the other form.
    Close();
  }
}

// Linear vertex fog on the fixed path: the view-space depth between the fog start and
// end, on both OpenGL forms.
TEST_F(ShaderGL, FixedFogIsLinearInViewDepth)
{
    for (bool noPrograms : {false, true}) {
        if (!Open(true, noPrograms)) return;
        const Mesh mesh = DefaultMesh();
        const KWMatrix identity = KWMatrix::Identity();
        KWMatrix view = KWMatrix::Identity();
        view.m[3][2] = 2.0f;  // the mesh at view depth 2.5, projected back to depth 0.5
        KWMatrix projection = KWMatrix::Identity();
        // Takes back the 2 the view added, leaving x, y and w as they were. The triangle covers
        // the same pixels as without the view, and depth affects the fog alone.
        projection.m[3][2] = -2.0f;
        g_Device->SetTransform(TS_WORLD, identity);
        g_Device->SetTransform(TS_VIEW, view);
        g_Device->SetTransform(TS_PROJECTION, projection);
        // Set before SetFixedFog, which turns on the fog described by this state. Close puts the
        // saved state back.
        g_FogState = {0xFF00FF00u, 1.0f, 5.0f, 0, 0, 1};  // green fog
        SetFixedFog(true);
        g_Device->SetStreamSource(0, Buffer(mesh.base, sizeof mesh.base), 0, 32);
        g_Device->SetStreamSource(1, Buffer(mesh.colour, sizeof mesh.colour), 0, 4);
        SetMeshDeclaration();
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        // 2.5 / 4 = 0.625 at each vertex, as the mesh lies at one depth. Using the projected depth
        // of 0.5 would put the mesh in front of the fog's start and show no fog.
        const float f = (5.0f - 2.5f) / (5.0f - 1.0f);
        Expectation e;
        for (int i = 0; i < 3; ++i) {
            e.sx[i] = (mesh.base[i].p[0] + 1) * 0.5f * kW;
            e.sy[i] = (1 - mesh.base[i].p[1]) * 0.5f * kH;
            const uint32_t c = mesh.colour[i];
            const float rgb[3] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
            const float fog[3] = {0, 1, 0};
            // Vertex 0's green of 0.251 becomes 0.625 x 0.251 + 0.375 = 0.532, while its red drops
            // from 0.753 to 0.471.
            for (int k = 0; k < 3; ++k) e.value[i][k] = f * rgb[k] + (1 - f) * fog[k];
        }
        EXPECT_GT(e.Check(Read(), 7, 3.5f, noPrograms ? "fog without programs" : "fog"), 20);
        SetFixedFog(false);
        Close();
    }
}

// An indexed draw of a pre-transformed declaration from a vertex buffer reads its indices
// from the first index on and adds the base vertex to each, with OpenGL vertex programs
// and without them.
TEST_F(ShaderGL, PreTransformedIndexedDrawsReadFromTheirFirstIndexAndBaseVertex)
{
    struct ScreenColourVertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    // Vertices 0-5: a red square at x 10-14; vertices 6-11: a green one at x 30-34 (y 10-14).
    ScreenColourVertex vertices[12];
    for (int s = 0; s < 2; ++s) {
        const float x = s ? 30.0f : 10.0f;
        const uint32_t c = s ? 0xFF00FF00u : 0xFFFF0000u;
        const float corners[6][2] = {{x, 10}, {x + 4, 10}, {x + 4, 14}, {x, 10}, {x + 4, 14}, {x, 14}};
        for (int i = 0; i < 6; ++i) vertices[s * 6 + i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, c};
    }
    // Indices 0-5 name the green square, 6-11 the red one.
    const uint16_t indices[12] = {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
    const PCVertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, PCShader::kPositionT, 0},
                                        {0, 16, DECLTYPE_D3DCOLOR, 0, PCShader::kColor, 0}};
    // With first index 6 and base vertex 6 the indices read are 0 to 5, which become vertices 6 to
    // 11: green. Ignoring the base would draw red, and ignoring the first index would reach
    // vertices 12 to 17, past the buffer.
    const struct {
        const char* what;
        int32_t base;
        uint32_t firstIndex;
        // The colours expected at pixels (12, 12) and (32, 12), the middles of the two squares.
        // Checking both shows that the other square was not drawn.
        uint32_t atX12, atX32;
    } draws[] = {
        {"from index 6", 0, 6, 0xFF0000u, 0u},
        {"from index 0", 0, 0, 0u, 0x00FF00u},
        {"from index 6, base vertex 6", 6, 6, 0u, 0x00FF00u},
    };
    for (bool noPrograms : {false, true}) {
        if (!Open(true, noPrograms)) return;
        SCOPED_TRACE(noPrograms ? "without programs" : "with programs");
        PCVertexDeclaration* declaration = nullptr;
        ASSERT_EQ(g_Device->CreateVertexDeclaration(elements, 2, &declaration), kOk);
        PCDeviceIndexBuffer* ib = TestSupport::FilledIndexBuffer(indices, 12);
        ASSERT_EQ(g_Device->SetIndices(ib), kOk);
        ASSERT_EQ(g_Device->SetVertexDeclaration(declaration), kOk);
        g_Device->SetStreamSource(0, Buffer(vertices, sizeof vertices), 0, sizeof(ScreenColourVertex));
        for (const auto& d : draws) {
            g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            EXPECT_EQ(g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, d.base, 0, 12, d.firstIndex, 2), kOk) << d.what;
            const std::vector<uint32_t> px = Read();
            EXPECT_EQ(px[size_t(12) * kW + 12] & 0xFFFFFF, d.atX12) << d.what;
            EXPECT_EQ(px[size_t(12) * kW + 32] & 0xFFFFFF, d.atX32) << d.what;
        }
        // The stream and the indices are unbound before their buffers go: the index buffer is
        // released here, the vertex buffer by Close.
        g_Device->SetStreamSource(0, nullptr, 0, 0);
        g_Device->SetIndices(nullptr);
        g_Device->ReleaseIndexBuffer(ib);
        g_Device->ReleaseVertexDeclaration(declaration);
        Close();
    }
}
