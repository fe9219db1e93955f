// The OpenGL device offscreen (Mesa's software rasteriser): what is drawn through the
// layer lands on the pixels Direct3D 9's conventions give, and reads back unchanged.
#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCShaderProgram.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWWnd.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace PCDev;

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class GLDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        ASSERT_NE(g_Device, nullptr);
        // Plain colour from the vertices, opaque, no texture.
        SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
        SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
        SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    }

    std::vector<uint32_t> Read(PCSurface* s = nullptr)
    {
        if (!s) s = g_Device->GetBackBuffer();
        uint32_t w = 0, h = 0;
        g_Device->GetSurfaceSize(s, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(g_Device->ReadSurface(s, px.data()), kOk);
        return px;
    }

    void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, bool clockwise = true)
    {
        // Two triangles, clockwise on screen (drawn under the default cull mode).
        ScreenVertex v[6] = {{x0, y0, 0.5f, 1, colour}, {x1, y0, 0.5f, 1, colour}, {x1, y1, 0.5f, 1, colour},
                             {x0, y0, 0.5f, 1, colour}, {x1, y1, 0.5f, 1, colour}, {x0, y1, 0.5f, 1, colour}};
        if (!clockwise) {
            std::swap(v[1], v[2]);
            std::swap(v[4], v[5]);
        }
        g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
        EXPECT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), kOk);
    }

    // Runs a check on the OpenGL device and on a recorder device of a 16 x 16 back buffer:
    // the two must answer alike, and the check must release every buffer it creates.
    template <class Check>
    void OnBothDevices(Check check)
    {
        PCPresentParams params;
        params.BackBufferWidth = params.BackBufferHeight = 16;
        PCDeviceRecorder recorder(params, PCDeviceCaps());
        for (PCDevice* device : {g_Device, static_cast<PCDevice*>(&recorder)}) {
            SCOPED_TRACE(device == g_Device ? "OpenGL" : "recorder");
            check(device);
        }
        EXPECT_EQ(recorder.m_LiveBuffers, 0);
    }

    TestSupport::OffscreenGL gl;
    const TestSupport::ScopedSettingsFile& settings = gl.Settings();
    PCDisplay* display = nullptr;
};

}  // namespace

TEST_F(GLDevice, ClearedFrameReadsBackTheClearColour)
{
    EXPECT_EQ(display->m_Mode.screenWidth, 640);
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0);
    const std::vector<uint32_t> px = Read();
    ASSERT_EQ(px.size(), 640u * 480u);
    for (uint32_t p : px) ASSERT_EQ(p & 0xFFFFFF, 0x336699u);
}

TEST_F(GLDevice, ScreenSpaceRectangleCoversTheCentresInsideIt)
{
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    display->BeginScene();
    DrawRect(1, 1, 5, 3, 0xFFFF0000u);
    DrawRect(20, 20, 30, 30, 0xFF00FF00u, false);  // counter-clockwise: culled
    display->EndScene();
    const std::vector<uint32_t> px = Read();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 3;
            ASSERT_EQ(px[size_t(y) * 640 + x] & 0xFFFFFF, inside ? 0xFF0000u : 0u) << x << "," << y;
        }
}

TEST_F(GLDevice, ClipSpaceDepthRunsFromZeroToW)
{
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    g_Device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    const V behind[3] = {{-1, 1, -0.5f, 0xFFFFFFFFu}, {0, 1, -0.5f, 0xFFFFFFFFu}, {-1, 0, -0.5f, 0xFFFFFFFFu}};
    const V front[3] = {{0, 0, 0.5f, 0xFF0000FFu}, {1, 0, 0.5f, 0xFF0000FFu}, {0, -1, 0.5f, 0xFF0000FFu}};
    g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, behind, sizeof(V));
    g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, front, sizeof(V));
    const std::vector<uint32_t> px = Read();
    EXPECT_EQ(px[size_t(60) * 640 + 60] & 0xFFFFFF, 0u);           // top left quarter: clipped
    EXPECT_EQ(px[size_t(300) * 640 + 340] & 0xFFFFFF, 0x0000FFu);  // bottom right quarter: drawn
}

TEST_F(GLDevice, GlyphQuadCoversTwelveByTwelvePixelsAndTheGlyphTextureHoldsTheFont)
{
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ResetRenderStateCache(1, g_UseShaders != 0, true);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
    SetRenderStateCached(RS_CULLMODE, 1);
    display->SetStageTexture(display->m_pWhiteTexture);
    const float pos[4] = {10, 20, 0.5f, 1};
    display->BeginScene();
    display->DrawGlyph('A', pos, 0xFFFFFFFFu);
    display->EndScene();
    const std::vector<uint32_t> px = Read();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 10 && x < 22 && y >= 20 && y < 32;
            ASSERT_EQ(px[size_t(y) * 640 + x] & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }

    // The font texture: a set bit is opaque mid grey (0xC210), a clear one transparent.
    const std::vector<uint32_t> font = Read(g_Device->GetTextureSurface(display->m_pFontTexture, 0));
    ASSERT_EQ(font.size(), 128u * 256u);
    // '!' (code 33, cell column 1): its stroke is column 2 of the glyph, rows 0-4 and 6,
    // drawn at (3, 2) in the cell.
    const int x = 12 + 3 + 2;
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(font[(2 + row) * 128 + x], row == 5 ? 0u : 0xFF848484u) << row;
    EXPECT_EQ(font[2 * 128 + x - 1] >> 24, 0u);
}

TEST_F(GLDevice, TextureTargetsAreTopDown)
{
    PCDeviceTexture* t = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(32, 16, 1, kFmtA8R8G8B8, &t), kOk);
    display->m_DefaultTargets.RenderToTexture(t);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawRect(0, 0, 32, 2, 0xFFFFFF00u);
    const std::vector<uint32_t> px = Read(g_Device->GetTextureSurface(t, 0));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFF00u);             // first row: the top
    EXPECT_EQ(px[15 * 32] & 0xFFFFFF, 0u);
    EXPECT_TRUE(display->m_DefaultTargets.RenderToScreen());
    g_Device->ReleaseTexture(t);
}

TEST_F(GLDevice, CaptureHoldsWhatWasRendered)
{
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    DrawRect(100, 100, 200, 150, 0xFFC08040u);
    const std::vector<uint32_t> px = Read();
    const std::filesystem::path dir = settings.Dir() / "caps";
    std::filesystem::create_directories(dir);
    display->m_Name = (dir.string() + "/").c_str();
    KWString name;
    display->ScreenCapture(name);
    std::ifstream in(name.Text(), std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 3u);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t* b = &bmp[54 + size_t(479 - y) * 640 * 3 + x * 3];
            const uint32_t rgb = (uint32_t(b[2]) << 16) | (b[1] << 8) | b[0];
            ASSERT_EQ(rgb, px[size_t(y) * 640 + x] & 0xFFFFFF) << x << "," << y;
        }
    EXPECT_EQ(px[size_t(120) * 640 + 150] & 0xFFFFFF, 0xC08040u);
}

// Back buffer 1 takes the presented frame only when a window (at any depth) has the
// effect that draws it; otherwise it keeps the frame it had.
TEST_F(GLDevice, ThePresentedFrameIsKeptOnlyForADrawThatReadsIt)
{
    KWWnd parent, child;
    display->AddWindow(&parent);
    parent.AddChild(&child);
    const auto presentedCentre = [&] { return Read(g_Device->GetBackBufferIndex(1))[240 * 640 + 320] & 0xFFFFFF; };
    const struct {
        uint32_t effects, clear, kept;
    } frames[] = {{0x2, 0xFFFF0000u, 0xFF0000u}, {0x0, 0xFF00FF00u, 0xFF0000u}, {0x102, 0xFF0000FFu, 0x0000FFu},
                  {0x100, 0xFFFFFFFFu, 0x0000FFu}};
    for (const auto& f : frames) {
        child.m_Effects = f.effects;
        g_Device->Clear(CLEAR_TARGET, f.clear, 1.0f, 0);
        EXPECT_TRUE(display->Present());
        EXPECT_EQ(presentedCentre(), f.kept) << std::hex << f.effects;
    }
    parent.m_Children.Remove(&child.m_ListNode);
    display->m_Windows.Remove(&parent.m_ListNode);
}

TEST_F(GLDevice, CapabilityTableOnTheRealContext)
{
    const PCDeviceCaps caps = EvaluateCapsGL();
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_GE(caps.MaxStreams, 15u);
    EXPECT_EQ(caps.AlphaCmpCaps, 0xFFu);
    EXPECT_EQ(caps.TextureAddressCaps & 0x08, 0x08u);
    EXPECT_EQ(caps.PrimitiveMiscCaps & 0x80, 0x80u);
    EXPECT_EQ(caps.RasterCaps & 0x40000, 0u);
    EXPECT_TRUE(g_UseShaders);  // Mesa has ARB vertex programs with 16 attributes
    EXPECT_TRUE(display->m_UseShaders);
    EXPECT_EQ(display->m_Settings.depthMode, 1u);
    EXPECT_GE(ParseGLVersion(GLVersionText()), 201u);
    const std::string report = TestSupport::ReadFile(settings.Path());
    EXPECT_NE(report.find(std::string("Device Name ") + GLRendererText()), std::string::npos);
    EXPECT_NE(report.find("Version=" + std::to_string(ParseGLVersion(GLVersionText()))), std::string::npos);
    EXPECT_NE(report.find("Driver is not Whql Certified"), std::string::npos);
}

TEST_F(GLDevice, LossIsSimulatedAndTheDeviceComesBack)
{
    g_Device->InjectLoss(2);
    EXPECT_FALSE(display->Present());
    // Lost until reset: a present fails again, and a reset is refused while the device
    // still answers lost.
    EXPECT_EQ(g_Device->Present(), kDeviceLost);
    EXPECT_EQ(g_Device->TestCooperativeLevel(), kDeviceLost);
    PCPresentParams params;
    display->FillPresentParameters(&params);
    EXPECT_EQ(g_Device->Reset(params), kDeviceLost);
    EXPECT_EQ(g_Device->Present(), kDeviceLost);
    EXPECT_TRUE(display->RecoverLostDevice());
    g_Device->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    EXPECT_EQ(Read()[0] & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(display->Present());
}

TEST(GLVersionText, ParsesMajorAndMinor)
{
    EXPECT_EQ(ParseGLVersion("4.5 (Compatibility Profile) Mesa 22.3.6"), 405u);
    EXPECT_EQ(ParseGLVersion("2.1 Mesa"), 201u);
    EXPECT_EQ(ParseGLVersion("garbage"), 0u);
    EXPECT_EQ(ParseGLVersion(nullptr), 0u);
}

TEST_F(GLDevice, AfterAModeChangeTheSameFillRulesHold)
{
    KWVideoMode mode = KWDisplay::DefaultMode();
    mode.screenWidth = 800;
    mode.screenHeight = 600;
    ASSERT_TRUE(display->ChangeMode(mode));
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawRect(3, 2, 6, 5, 0xFF00FF00u);
    const std::vector<uint32_t> px = Read();
    ASSERT_EQ(px.size(), 800u * 600u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x < 6 && y >= 2 && y < 5;
            ASSERT_EQ(px[size_t(y) * 800 + x] & 0xFFFFFF, inside ? 0x00FF00u : 0u) << x << "," << y;
        }
    EXPECT_TRUE(display->Present());
}

// Draws from buffers read only what their streams and indices hold, on both devices
// alike: under a declaration every bound stream it names (at its offset), under a
// vertex format stream 0; an indexed draw reads vertex base + index.
TEST_F(GLDevice, BufferDrawsStayInsideTheirStreamsOnBothDevices)
{
    OnBothDevices([&](PCDevice* device) {
        // Positions: 4 vertices of 16 bytes (12 read); colours: 4 of 4 bytes.
        const PCVertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, PCShader::kPosition, 0},
                                            {1, 0, DECLTYPE_D3DCOLOR, 0, PCShader::kColor, 0}};
        PCVertexDeclaration* declaration = nullptr;
        PCDeviceVertexBuffer *positions = nullptr, *colours = nullptr;
        PCDeviceIndexBuffer* indices = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 2, &declaration), kOk);
        ASSERT_EQ(device->CreateVertexBuffer(64, USAGE_WRITEONLY, &positions), kOk);
        ASSERT_EQ(device->CreateVertexBuffer(16, USAGE_WRITEONLY, &colours), kOk);
        ASSERT_EQ(device->CreateIndexBuffer(12, USAGE_WRITEONLY, &indices), kOk);
        void* data = nullptr;
        ASSERT_EQ(device->LockIndexBuffer(indices, 0, 0, &data, 0), kOk);
        const uint16_t index[6] = {0, 1, 2, 1, 2, 3};
        std::memcpy(data, index, sizeof index);
        ASSERT_EQ(device->UnlockIndexBuffer(indices), kOk);
        EXPECT_EQ(device->LockIndexBuffer(indices, 0, 14, &data, 0), kInvalidCall);  // past the end
        ASSERT_EQ(device->SetIndices(indices), kOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
        ASSERT_EQ(device->SetStreamSource(0, positions, 0, 16), kOk);
        ASSERT_EQ(device->SetStreamSource(1, colours, 0, 4), kOk);
        EXPECT_EQ(device->SetStreamSource(kStreamCount, positions, 0, 16), kInvalidCall);  // past the last stream
        struct Case {
            const char* what;
            bool indexed;
            int32_t base;
            uint32_t start;  // first vertex, or first index
            uint32_t colourOffset;
            int32_t result;
        } cases[] = {
            {"vertices 0-2", false, 0, 0, 0, kOk},
            {"vertices 1-3", false, 0, 1, 0, kOk},
            {"vertex 4 lies past both streams", false, 0, 2, 0, kInvalidCall},
            {"colours from byte 4 hold vertices 0-2 only", false, 0, 1, 4, kInvalidCall},
            {"indices 1-3", true, 0, 3, 0, kOk},
            {"base 1 reads vertex 4", true, 1, 3, 0, kInvalidCall},
            {"base -1 reads vertices 0-2", true, -1, 3, 0, kOk},
            {"base -1 reads vertex -1", true, -1, 0, 0, kInvalidCall},
            {"indices past their buffer", true, 0, 4, 0, kInvalidCall},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(device->SetStreamSource(1, colours, c.colourOffset, 4), kOk);
            const int32_t r = c.indexed ? device->DrawIndexedPrimitive(PT_TRIANGLELIST, c.base, 0, 4, c.start, 1)
                                        : device->DrawPrimitive(PT_TRIANGLELIST, c.start, 1);
            EXPECT_EQ(r, c.result);
        }
        // An unbound stream's elements are left out; a vertex format reads stream 0,
        // which must be bound.
        ASSERT_EQ(device->SetStreamSource(1, nullptr, 0, 0), kOk);
        EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 1, 1), kOk);
        ASSERT_EQ(device->SetFVF(FVF_XYZ), kOk);
        EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 1, 1), kOk);
        ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), kOk);
        EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kInvalidCall);
        device->SetIndices(nullptr);
        device->ReleaseIndexBuffer(indices);
        device->ReleaseVertexBuffer(colours);
        device->ReleaseVertexBuffer(positions);
        device->ReleaseVertexDeclaration(declaration);
    });
}

// A lock names a byte range of the buffer (size 0: from the offset to the end) and hands
// back a pointer to its first byte; a range running past the end is refused.
TEST_F(GLDevice, BufferLocksKeepInsideTheBufferAndStartAtTheirOffset)
{
    OnBothDevices([&](PCDevice* device) {
        PCDeviceVertexBuffer* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(16, USAGE_WRITEONLY, &buffer), kOk);
        const struct {
            uint32_t offset, size;
            int32_t result;
        } locks[] = {{0, 0, kOk},  {0, 16, kOk},         {0, 17, kInvalidCall}, {8, 0, kOk},
                     {8, 8, kOk},  {8, 9, kInvalidCall}, {12, 4, kOk},          {12, 5, kInvalidCall},
                     {16, 0, kOk}, {17, 0, kInvalidCall}};
        void* data = nullptr;
        for (const auto& l : locks) {
            const int32_t r = device->LockVertexBuffer(buffer, l.offset, l.size, &data, 0);
            EXPECT_EQ(r, l.result) << "offset " << l.offset << " size " << l.size;
            if (r == kOk) {
                EXPECT_EQ(device->UnlockVertexBuffer(buffer), kOk);
            }
        }
        // Bytes written through a lock at offset 8 are bytes 8-11 of the whole buffer.
        ASSERT_EQ(device->LockVertexBuffer(buffer, 0, 0, &data, 0), kOk);
        std::memset(data, 0, 16);
        ASSERT_EQ(device->UnlockVertexBuffer(buffer), kOk);
        const uint8_t marks[4] = {0x11, 0x22, 0x33, 0x44};
        ASSERT_EQ(device->LockVertexBuffer(buffer, 8, 4, &data, 0), kOk);
        std::memcpy(data, marks, 4);
        ASSERT_EQ(device->UnlockVertexBuffer(buffer), kOk);
        ASSERT_EQ(device->LockVertexBuffer(buffer, 0, 0, &data, 0), kOk);
        const auto* bytes = static_cast<const uint8_t*>(data);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16),
                  (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}));
        ASSERT_EQ(device->UnlockVertexBuffer(buffer), kOk);
        device->ReleaseVertexBuffer(buffer);
    });
}

// Screen-space vertices under a vertex format drawn from a vertex buffer cover the same
// pixels as from memory: a plain draw from its start vertex, an indexed one from its base.
TEST_F(GLDevice, ScreenSpaceBufferDrawsCoverTheirRectangles)
{
    auto corners = [](float x, uint32_t colour, ScreenVertex* out) {
        const ScreenVertex v[4] = {{x, 10, 0.5f, 1, colour}, {x + 4, 10, 0.5f, 1, colour},
                                   {x + 4, 14, 0.5f, 1, colour}, {x, 14, 0.5f, 1, colour}};
        std::memcpy(out, v, sizeof v);
    };
    ScreenVertex vertices[8];
    corners(10, 0xFFFF0000u, vertices);
    corners(30, 0xFF00FF00u, vertices + 4);
    const uint16_t index[6] = {0, 1, 2, 0, 2, 3};
    PCDeviceVertexBuffer* buffer = TestSupport::FilledVertexBuffer(vertices, sizeof vertices);
    PCDeviceIndexBuffer* indices = TestSupport::FilledIndexBuffer(index, 6);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(indices, nullptr);
    g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(g_Device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), kOk);
    ASSERT_EQ(g_Device->SetIndices(indices), kOk);
    // A stream offset moves vertex 0 of the draw; a draw reaching past the buffer's last
    // vertex (eight of them) is refused and draws nothing.
    const struct {
        const char* what;
        uint32_t offset;  // of stream 0, in bytes
        int32_t (*draw)();
        int32_t result;
        uint32_t red, green;  // at the centres of the two rectangles
    } cases[] = {
        {"fan from vertex 0", 0, [] { return g_Device->DrawPrimitive(PT_TRIANGLEFAN, 0, 2); }, kOk, 0xFF0000u, 0},
        {"fan from vertex 4", 0, [] { return g_Device->DrawPrimitive(PT_TRIANGLEFAN, 4, 2); }, kOk, 0, 0x00FF00u},
        {"fan from vertex 5 reads vertex 8", 0, [] { return g_Device->DrawPrimitive(PT_TRIANGLEFAN, 5, 2); },
         kInvalidCall, 0, 0},
        {"one vertex in, fan from vertex 3", sizeof(ScreenVertex),
         [] { return g_Device->DrawPrimitive(PT_TRIANGLEFAN, 3, 2); }, kOk, 0, 0x00FF00u},
        {"one vertex in, fan from vertex 4 reads vertex 8", sizeof(ScreenVertex),
         [] { return g_Device->DrawPrimitive(PT_TRIANGLEFAN, 4, 2); }, kInvalidCall, 0, 0},
        {"indexed, base 0", 0, [] { return g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2); }, kOk,
         0xFF0000u, 0},
        {"indexed, base 4", 0, [] { return g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 4, 0, 4, 0, 2); }, kOk, 0,
         0x00FF00u},
        {"one vertex in, indexed, base 4 reads vertex 8", sizeof(ScreenVertex),
         [] { return g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 4, 0, 4, 0, 2); }, kInvalidCall, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(g_Device->SetStreamSource(0, buffer, c.offset, sizeof(ScreenVertex)), kOk);
        ASSERT_EQ(c.draw(), c.result);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(px[12 * 640 + 12] & 0xFFFFFF, c.red);
        EXPECT_EQ(px[12 * 640 + 32] & 0xFFFFFF, c.green);
        EXPECT_EQ(px[12 * 640 + 15] & 0xFFFFFF, 0u);  // right of the first rectangle
    }
    g_Device->SetStreamSource(0, nullptr, 0, 0);
    g_Device->SetIndices(nullptr);
    g_Device->ReleaseIndexBuffer(indices);
    g_Device->ReleaseVertexBuffer(buffer);
}

// Locking a level the texture does not have, or no texture, is an invalid call on both
// devices, as in Direct3D 9; the levels it has lock.
TEST_F(GLDevice, LockingALevelPastTheTextureIsAnInvalidCall)
{
    OnBothDevices([&](PCDevice* device) {
        PCDeviceTexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 2, kFmtA8R8G8B8, &t), kOk);
        void* bits = nullptr;
        int32_t pitch = 0;
        EXPECT_EQ(device->LockRect(t, 1, &bits, &pitch), kOk);
        EXPECT_EQ(pitch, 8);
        device->UnlockRect(t, 1);
        for (uint32_t level : {2u, 7u}) EXPECT_EQ(device->LockRect(t, level, &bits, &pitch), kInvalidCall) << level;
        EXPECT_EQ(device->LockRect(nullptr, 0, &bits, &pitch), kInvalidCall);
        device->ReleaseTexture(t);
        // A 4x4 texture has three levels (4x4, 2x2, 1x1): all three may be asked for, a
        // fourth not.
        for (const auto& [levels, result] : {std::pair{3u, kOk}, std::pair{4u, kInvalidCall}}) {
            EXPECT_EQ(device->CreateTexture(4, 4, levels, kFmtA8R8G8B8, &t), result) << levels << " levels";
            if (result == kOk) {
                EXPECT_EQ(device->GetLevelCount(t), 3u);
                device->ReleaseTexture(t);
            }
        }
        // A narrow texture's levels halve down to a side of 1, never 0: 4x1, 2x1, 1x1, and
        // the same standing up.
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "4x1" : "1x4");
            ASSERT_EQ(device->CreateTexture(wide ? 4 : 1, wide ? 1 : 4, 0, kFmtA8R8G8B8, &t), kOk);
            ASSERT_EQ(device->GetLevelCount(t), 3u);
            const uint32_t longSide[] = {4, 2, 1};
            for (uint32_t level = 0; level < 3; ++level) {
                uint32_t w = 0, h = 0;
                device->GetSurfaceSize(device->GetTextureSurface(t, level), &w, &h);
                EXPECT_EQ(wide ? w : h, longSide[level]) << level;
                EXPECT_EQ(wide ? h : w, 1u) << level;
            }
            device->ReleaseTexture(t);
        }
    });
}

// An 8-bit luminance texture reads back as opaque grey: the level's pixels, and not
// one word past them. The unlock fills the texture unlocked, whichever texture was
// made last.
TEST_F(GLDevice, LuminanceTexturesReadBackAsOpaqueGreyAndFillOnlyTheirPixels)
{
    PCDeviceTexture* t = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(2, 2, 1, kFmtL8, &t), kOk);
    PCDeviceTexture* later = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(2, 2, 1, kFmtL8, &later), kOk);
    void* bits = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(g_Device->LockRect(t, 0, &bits, &pitch), kOk);
    const uint8_t texels[2][2] = {{0x00, 0x40}, {0x80, 0xFF}};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(bits) + y * pitch, texels[y], 2);
    g_Device->UnlockRect(t, 0);
    std::vector<uint32_t> px(5, 0x12345678u);  // the fifth word lies past the level
    ASSERT_EQ(g_Device->ReadSurface(g_Device->GetTextureSurface(t, 0), px.data()), kOk);
    EXPECT_EQ(px, (std::vector<uint32_t>{0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFFFFFFFu, 0x12345678u}));
    g_Device->ReleaseTexture(later);
    g_Device->ReleaseTexture(t);
}

// A stretch copies between rectangles that lie inside their surfaces and hold at least
// one pixel; an empty or outside rectangle is an invalid call on both devices.
TEST_F(GLDevice, StretchRectRefusesEmptyAndOutsideRectangles)
{
    OnBothDevices([&](PCDevice* device) {
        PCDeviceTexture *a = nullptr, *b = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, kFmtA8R8G8B8, &a), kOk);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, kFmtA8R8G8B8, &b), kOk);
        PCSurface* from = device->GetTextureSurface(a, 0);
        PCSurface* to = device->GetTextureSurface(b, 0);
        const PCSurfaceRect whole{0, 0, 4, 4};
        struct Case {
            const char* what;
            PCSurfaceRect source, dest;
            int32_t result;
        } cases[] = {
            {"whole to whole", whole, whole, kOk},
            {"one pixel to the last", {1, 1, 2, 2}, {3, 3, 4, 4}, kOk},
            {"source of no width", {2, 0, 2, 4}, whole, kInvalidCall},
            {"source of no height", {0, 3, 4, 3}, whole, kInvalidCall},
            {"dest of no width", whole, {1, 0, 1, 4}, kInvalidCall},
            {"dest of no height", whole, {0, 2, 4, 2}, kInvalidCall},
            {"source past the right", {1, 0, 5, 4}, whole, kInvalidCall},
            {"dest past the bottom", whole, {0, 1, 4, 5}, kInvalidCall},
            {"source left of the surface", {-1, 0, 3, 4}, whole, kInvalidCall},
            {"source above the surface", {0, -1, 4, 3}, whole, kInvalidCall},
            {"dest left of the surface", whole, {-1, 0, 3, 4}, kInvalidCall},
            {"dest above the surface", whole, {0, -1, 4, 3}, kInvalidCall},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(device->StretchRect(from, &c.source, to, &c.dest, TEXF_POINT), c.result);
        }
        device->ReleaseTexture(b);
        device->ReleaseTexture(a);
    });
}

// The stages reach OpenGL again only when something changed them: a texture made,
// filled or read back binds it behind the stages, and the next draw still samples the
// stage's own texture; a stage's texture or sampler word set anew is drawn with.
TEST_F(GLDevice, StageTexturesHoldAcrossTextureWorkAndChangeWhenSet)
{
    auto solid = [](uint32_t argb) {
        PCDeviceTexture* t = nullptr;
        EXPECT_EQ(g_Device->CreateTexture(2, 2, 1, kFmtA8R8G8B8, &t), kOk);
        void* bits = nullptr;
        int32_t pitch = 0;
        EXPECT_EQ(g_Device->LockRect(t, 0, &bits, &pitch), kOk);
        for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(bits)[i] = argb;
        g_Device->UnlockRect(t, 0);
        return t;
    };
    PCDeviceTexture* red = solid(0xFFFF0000u);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
    g_Device->SetTexture(0, red);
    auto drawn = [&](float x) {
        DrawRect(x, 10, x + 4, 14, 0xFF0000FFu);
        return Read()[size_t(12) * 640 + size_t(x) + 2] & 0xFFFFFF;
    };
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(drawn(10), 0xFF0000u);
    PCDeviceTexture* green = solid(0xFF00FF00u);  // made and filled: bound on unit 0
    EXPECT_EQ(drawn(20), 0xFF0000u);
    Read(g_Device->GetTextureSurface(green, 0));  // read back: bound again
    g_Device->SetTexture(0, red);                 // the stage's own texture, set again
    EXPECT_EQ(drawn(30), 0xFF0000u);
    PCDeviceTexture* grey = nullptr;  // luminance: read back by another way
    EXPECT_EQ(g_Device->CreateTexture(2, 2, 1, kFmtL8, &grey), kOk);
    EXPECT_EQ(drawn(60), 0xFF0000u);
    Read(g_Device->GetTextureSurface(grey, 0));
    EXPECT_EQ(drawn(70), 0xFF0000u);
    g_Device->SetTexture(0, green);
    EXPECT_EQ(drawn(40), 0x00FF00u);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);  // the vertices' colour
    EXPECT_EQ(drawn(50), 0x0000FFu);
    // A texture released while on the stage leaves the stage drawing as with none set.
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    g_Device->SetTexture(0, nullptr);
    const uint32_t untextured = drawn(80);
    g_Device->SetTexture(0, green);
    EXPECT_EQ(drawn(90), 0x00FF00u);
    g_Device->ReleaseTexture(green);
    EXPECT_EQ(drawn(100), untextured);
    g_Device->SetTexture(0, nullptr);
    g_Device->ReleaseTexture(grey);
    g_Device->ReleaseTexture(red);
}

// A declared draw reads the vertices its streams name now, whatever the draw before it
// pointed at: another buffer, another offset or base vertex, the caller's memory, a
// buffer made where a released one was, or a vertex-format draw in between.
TEST_F(GLDevice, DeclaredDrawsReadTheVerticesTheirStreamsNameNow)
{
    const PCVertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, PCShader::kPositionT, 0},
                                        {1, 0, DECLTYPE_D3DCOLOR, 0, PCShader::kColor, 0}};
    PCVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(g_Device->CreateVertexDeclaration(elements, 2, &declaration), kOk);
    // Two squares of pixels, 4 wide, at x 10 and x 30 (y 10-14), as two triangles each.
    auto square = [](float x, float* out) {
        const float v[6][4] = {{x, 10, 0.5f, 1}, {x + 4, 10, 0.5f, 1}, {x + 4, 14, 0.5f, 1},
                               {x, 10, 0.5f, 1}, {x + 4, 14, 0.5f, 1}, {x, 14, 0.5f, 1}};
        std::memcpy(out, v, sizeof v);
    };
    float places[12][4];
    square(10, &places[0][0]);
    square(30, &places[6][0]);
    auto colours = [&](uint32_t argb) {
        const std::vector<uint32_t> c(12, argb);
        return TestSupport::FilledVertexBuffer(c.data(), 48);
    };
    PCDeviceVertexBuffer* positions = TestSupport::FilledVertexBuffer(places, sizeof places);
    PCDeviceVertexBuffer* red = colours(0xFFFF0000u);
    PCDeviceVertexBuffer* green = colours(0xFF00FF00u);
    const uint16_t index[6] = {0, 1, 2, 3, 4, 5};
    PCDeviceIndexBuffer* indices = TestSupport::FilledIndexBuffer(index, 6);
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(g_Device->SetIndices(indices), kOk);
    auto at = [&](int x) { return Read()[size_t(12) * 640 + size_t(x)] & 0xFFFFFF; };
    auto clear = [] { g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0); };
    auto declared = [&] { ASSERT_EQ(g_Device->SetVertexDeclaration(declaration), kOk); };

    declared();
    clear();
    g_Device->SetStreamSource(0, positions, 0, 16);
    g_Device->SetStreamSource(1, red, 0, 4);
    // A draw of no primitives is an invalid call, declared or not.
    {
        const struct {
            const char* what;
            bool declared;
            int32_t (*draw)(uint32_t type, const void* user);
        } empty[] = {
            {"declared, from the streams", true, [](uint32_t t, const void*) { return g_Device->DrawPrimitive(t, 0, 0); }},
            {"declared, indexed", true,
             [](uint32_t t, const void*) { return g_Device->DrawIndexedPrimitive(t, 0, 0, 6, 0, 0); }},
            {"declared, from memory", true,
             [](uint32_t t, const void* v) { return g_Device->DrawPrimitiveUP(t, 0, v, 16); }},
            {"vertex format, from memory", false,
             [](uint32_t t, const void* v) { return g_Device->DrawPrimitiveUP(t, 0, v, 16); }},
        };
        for (const auto& e : empty)
            for (uint32_t type : {PT_TRIANGLELIST, PT_TRIANGLESTRIP}) {
                if (e.declared)
                    declared();
                else
                    g_Device->SetFVF(FVF_XYZRHW);
                EXPECT_EQ(e.draw(type, places), kInvalidCall) << e.what << ", type " << type;
            }
        declared();
    }
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0xFF0000u);
    EXPECT_EQ(at(32), 0u);

    g_Device->SetStreamSource(1, green, 0, 4);  // another buffer
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0x00FF00u);

    clear();
    g_Device->SetStreamSource(0, positions, 6 * 16, 16);  // the same buffer from another offset
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0u);
    EXPECT_EQ(at(32), 0x00FF00u);

    clear();
    g_Device->SetStreamSource(0, positions, 0, 16);
    ASSERT_EQ(g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 6, 0, 2), kOk);
    EXPECT_EQ(at(12), 0x00FF00u);
    clear();
    g_Device->SetStreamSource(1, green, 0, 4);
    ASSERT_EQ(g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 6, 0, 6, 0, 2), kOk);  // base vertex 6
    EXPECT_EQ(at(12), 0u);
    EXPECT_EQ(at(32), 0x00FF00u);

    // A buffer made after another's release may take its name; it is read, not the old one.
    clear();
    g_Device->SetStreamSource(1, nullptr, 0, 0);
    g_Device->ReleaseVertexBuffer(green);
    PCDeviceVertexBuffer* blue = colours(0xFF0000FFu);
    g_Device->SetStreamSource(1, blue, 0, 4);
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0x0000FFu);

    // A vertex-format draw between two declared ones.
    DrawRect(50, 10, 54, 14, 0xFFFFFFFFu);
    declared();
    g_Device->SetStreamSource(1, red, 0, 4);
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0xFF0000u);
    EXPECT_EQ(at(52), 0xFFFFFFu);

    // Stream 0 from the caller's memory, then from the buffer again.
    clear();
    struct UserVertex {
        float x, y, z, rhw;
    };
    UserVertex user[6];
    std::memcpy(user, &places[6][0], sizeof user);
    g_Device->SetStreamSource(1, nullptr, 0, 0);
    ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, user, sizeof(UserVertex)), kOk);
    EXPECT_NE(at(32), 0u);
    EXPECT_EQ(at(12), 0u);
    g_Device->SetStreamSource(0, positions, 0, 16);
    g_Device->SetStreamSource(1, red, 0, 4);
    ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
    EXPECT_EQ(at(12), 0xFF0000u);

    // A draw refused for a short colour stream after its positions were pointed at
    // anew: a vertex-format draw after it still reads the caller's memory.
    clear();
    const uint32_t one = 0xFF00FF00u;
    PCDeviceVertexBuffer* shortColours = TestSupport::FilledVertexBuffer(&one, 4);
    g_Device->SetStreamSource(0, positions, 96, 16);
    g_Device->SetStreamSource(1, shortColours, 0, 4);
    EXPECT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kInvalidCall);
    DrawRect(50, 10, 54, 14, 0xFFFFFFFFu);
    EXPECT_EQ(at(52), 0xFFFFFFu);
    EXPECT_EQ(at(32), 0u);

    g_Device->SetStreamSource(0, nullptr, 0, 0);
    g_Device->SetStreamSource(1, nullptr, 0, 0);
    g_Device->ReleaseVertexBuffer(shortColours);
    g_Device->SetIndices(nullptr);
    g_Device->ReleaseIndexBuffer(indices);
    g_Device->ReleaseVertexBuffer(blue);
    g_Device->ReleaseVertexBuffer(red);
    g_Device->ReleaseVertexBuffer(positions);
    g_Device->ReleaseVertexDeclaration(declaration);
}

namespace {

// The pixels of a w x h corner of the back buffer that are not black, as rows of
// '#' and '.', to compare with the pixels a draw should cover.
std::string CoveredPixels(const std::vector<uint32_t>& px, uint32_t pitch, int w, int h)
{
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) s += (px[size_t(y) * pitch + x] & 0xFFFFFF) ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::string ExpectedPixels(int w, int h, int x0, int y0, int x1, int y1)
{
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) s += x >= x0 && x < x1 && y >= y0 && y < y1 ? '#' : '.';
        s += '\n';
    }
    return s;
}

}  // namespace

// World-space vertices drawn from a vertex buffer go through world x view x projection
// and the viewport, and cover the pixels whose centres (at integer coordinates) lie
// inside them, as screen-space vertices do; each vertex's colour and texture
// coordinates come from its own place in the vertex. An indexed draw reads vertex
// base + index.
TEST_F(GLDevice, WorldSpaceBufferDrawsCoverTheCentresAndReadEachVertexField)
{
    struct V {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // World x is moved right by 0.1 and the projection doubles x and y: screen
    // (sx, sy) on the 640 x 480 viewport is world ((sx / 320 - 1) / 2 - 0.1, (1 - sy / 240) / 2).
    KWMatrix world = KWMatrix::Identity();
    world.m[3][0] = 0.1f;
    g_Device->SetTransform(TS_WORLD, world);
    g_Device->SetTransform(TS_VIEW, KWMatrix::Identity());
    g_Device->SetTransform(TS_PROJECTION, KWMatrix::Scaling(2.0f, 2.0f, 1.0f));
    // A colour whose bits, read as a float, are 0.25: a texture coordinate read from
    // the colour's place would sample the other texel.
    const uint32_t colour = 0x3E808000u;
    auto corner = [&](float sx, float sy) {
        return V{(sx / 320.0f - 1.0f) / 2.0f - 0.1f, (1.0f - sy / 240.0f) / 2.0f, 0.5f, colour, 0.75f, 0.5f};
    };
    // Edges a quarter pixel past pixel centres 10 and 20: centres 11-14 across, 21-23 down.
    const V a0 = corner(10.25f, 20.25f), a1 = corner(14.25f, 20.25f), a2 = corner(14.25f, 23.25f),
            a3 = corner(10.25f, 23.25f);
    const V b0 = corner(2.75f, 1.75f), b1 = corner(5.75f, 1.75f), b2 = corner(5.75f, 6.75f), b3 = corner(2.75f, 6.75f);
    const V vertices[] = {a0, a1, a2, a0, a2, a3, b0, b1, b2, b3};
    PCDeviceVertexBuffer* buffer = TestSupport::FilledVertexBuffer(vertices, sizeof vertices);
    const uint16_t index[6] = {0, 1, 2, 0, 2, 3};
    PCDeviceIndexBuffer* indices = TestSupport::FilledIndexBuffer(index, 6);
    ASSERT_NE(indices, nullptr);

    // A 2 x 1 texture: red on the left half, green on the right.
    PCDeviceTexture* texture = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(2, 1, 1, kFmtA8R8G8B8, &texture), kOk);
    void* p = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(g_Device->LockRect(texture, 0, &p, &pitch), kOk);
    static_cast<uint32_t*>(p)[0] = 0xFFFF0000u;
    static_cast<uint32_t*>(p)[1] = 0xFF00FF00u;
    g_Device->UnlockRect(texture, 0);
    g_Device->SetTexture(0, texture);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);  // the texel's opaque alpha
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetRenderStateCached(RS_LIGHTING, 0);

    ASSERT_EQ(g_Device->SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1), kOk);
    ASSERT_EQ(g_Device->SetStreamSource(0, buffer, 0, sizeof(V)), kOk);
    ASSERT_EQ(g_Device->SetIndices(indices), kOk);
    // Green texel x colour (0x80, 0x80, 0x00).
    const uint32_t drawn = 0x008000u;
    {
        SCOPED_TRACE("vertices 0-5");
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(g_Device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), kOk);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(CoveredPixels(px, 640, 20, 28), ExpectedPixels(20, 28, 11, 21, 15, 24));
        EXPECT_EQ(px[size_t(22) * 640 + 12] & 0xFFFFFF, drawn);
    }
    {
        SCOPED_TRACE("indexed from base vertex 6");
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, 6, 0, 4, 0, 2), kOk);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(CoveredPixels(px, 640, 20, 28), ExpectedPixels(20, 28, 3, 2, 6, 7));
        EXPECT_EQ(px[size_t(4) * 640 + 4] & 0xFFFFFF, drawn);
    }
    g_Device->SetStreamSource(0, nullptr, 0, 0);
    g_Device->SetIndices(nullptr);
    g_Device->SetTexture(0, nullptr);
    g_Device->ReleaseTexture(texture);
    g_Device->ReleaseIndexBuffer(indices);
    g_Device->ReleaseVertexBuffer(buffer);
}

// A clear writes only the buffers its flags name, and only inside the viewport; a
// viewport must lie inside the target.
TEST_F(GLDevice, ClearWritesTheNamedBuffersInsideTheViewport)
{
    SetRenderStateCached(RS_ZENABLE, 1);
    SetRenderStateCached(RS_ZFUNC, 4);  // less or equal
    // Depth 0 everywhere, then a colour-only clear: a draw at depth 0.5 stays hidden.
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
    g_Device->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    DrawRect(10, 10, 20, 20, 0xFFFF0000u);
    EXPECT_EQ(Read()[size_t(15) * 640 + 15] & 0xFFFFFF, 0x0000FFu);
    // A depth-only clear leaves the colour: the draw now passes.
    g_Device->Clear(CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    DrawRect(10, 10, 20, 20, 0xFFFF0000u);
    std::vector<uint32_t> px = Read();
    EXPECT_EQ(px[size_t(15) * 640 + 15] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[size_t(5) * 640 + 5] & 0xFFFFFF, 0x0000FFu);

    struct Case {
        const char* what;
        PCViewport viewport;
        int32_t result;
    } cases[] = {
        {"inside", {100, 50, 20, 10, 0.0f, 1.0f}, kOk},
        {"to the right edge", {600, 0, 40, 10, 0.0f, 1.0f}, kOk},
        {"past the right edge", {600, 0, 41, 10, 0.0f, 1.0f}, kInvalidCall},
        {"past the bottom", {0, 470, 10, 11, 0.0f, 1.0f}, kInvalidCall},
        {"no width", {0, 0, 0, 10, 0.0f, 1.0f}, kInvalidCall},
        {"no height", {0, 0, 10, 0, 0.0f, 1.0f}, kInvalidCall},
    };
    for (const Case& c : cases) EXPECT_EQ(g_Device->SetViewport(c.viewport), c.result) << c.what;
    ASSERT_EQ(g_Device->SetViewport({100, 50, 20, 10, 0.0f, 1.0f}), kOk);
    g_Device->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    px = Read();
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {{100, 50, 0x00FF00u}, {119, 59, 0x00FF00u}, {99, 50, 0x0000FFu},  {120, 55, 0x0000FFu},
                  {110, 49, 0x0000FFu}, {110, 60, 0x0000FFu}, {15, 15, 0xFF0000u}};
    for (const auto& p : probes) EXPECT_EQ(px[size_t(p.y) * 640 + p.x] & 0xFFFFFF, p.rgb) << p.x << "," << p.y;

    // Viewports short of the whole target on one side only: the clear still keeps to them.
    const PCViewport halves[] = {{0, 0, 320, 480, 0.0f, 1.0f},
                                 {320, 0, 320, 480, 0.0f, 1.0f},
                                 {0, 0, 640, 240, 0.0f, 1.0f},
                                 {0, 240, 640, 240, 0.0f, 1.0f}};
    for (const PCViewport& v : halves) {
        ASSERT_EQ(g_Device->SetViewport({0, 0, 640, 480, 0.0f, 1.0f}), kOk);
        g_Device->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        ASSERT_EQ(g_Device->SetViewport(v), kOk);
        g_Device->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        px = Read();
        for (uint32_t y : {0u, 239u, 240u, 479u})
            for (uint32_t x : {0u, 319u, 320u, 639u}) {
                const bool inside = x >= v.X && x < v.X + v.Width && y >= v.Y && y < v.Y + v.Height;
                EXPECT_EQ(px[size_t(y) * 640 + x] & 0xFFFFFF, inside ? 0x00FF00u : 0x0000FFu)
                    << "viewport " << v.X << "," << v.Y << " " << v.Width << "x" << v.Height << " at " << x << "," << y;
            }
    }
}

// A screen-space draw does not change the viewport: a world-space draw after it still
// maps clip space onto the viewport alone.
TEST_F(GLDevice, WorldSpaceDrawAfterAScreenSpaceDrawKeepsToTheViewport)
{
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    // The whole of clip space, clockwise on screen.
    const V quad[6] = {{-1, 1, 0.5f, 0xFFFF0000u}, {1, 1, 0.5f, 0xFFFF0000u},  {1, -1, 0.5f, 0xFFFF0000u},
                       {-1, 1, 0.5f, 0xFFFF0000u}, {1, -1, 0.5f, 0xFFFF0000u}, {-1, -1, 0.5f, 0xFFFF0000u}};
    g_Device->SetTransform(TS_WORLD, KWMatrix::Identity());
    g_Device->SetTransform(TS_VIEW, KWMatrix::Identity());
    g_Device->SetTransform(TS_PROJECTION, KWMatrix::Identity());
    SetRenderStateCached(RS_LIGHTING, 0);
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(g_Device->SetViewport({100, 50, 20, 10, 0.0f, 1.0f}), kOk);
    DrawRect(300, 300, 310, 310, 0xFF00FF00u);
    ASSERT_EQ(g_Device->SetFVF(FVF_XYZ | FVF_DIFFUSE), kOk);
    ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(V)), kOk);
    const std::vector<uint32_t> px = Read();
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {{100, 50, 0xFF0000u}, {119, 59, 0xFF0000u}, {99, 50, 0x0000FFu},
                  {120, 55, 0x0000FFu}, {110, 60, 0x0000FFu}, {5, 5, 0x0000FFu}};
    for (const auto& p : probes) EXPECT_EQ(px[size_t(p.y) * 640 + p.x] & 0xFFFFFF, p.rgb) << p.x << "," << p.y;
}

// The device holds 256 vertex-shader constant registers: a set that would run past
// register 255 is an invalid call; one running on from the registers shaders read into
// the rest (c90-c129) is kept.
TEST_F(GLDevice, ShaderConstantSetsEndAtRegister255)
{
    std::vector<float> values(4 * 256, 1.0f);
    const struct {
        uint32_t start, count;
        int32_t result;
    } cases[] = {{0, 256, kOk},           {255, 1, kOk},          {250, 6, kOk}, {90, 40, kOk},
                 {250, 7, kInvalidCall}, {256, 1, kInvalidCall}, {1, 256, kInvalidCall}};
    for (const auto& c : cases)
        EXPECT_EQ(g_Device->SetVertexShaderConstantF(c.start, values.data(), c.count), c.result)
            << c.start << "+" << c.count;
}

// Past the device's limits a call is refused: eight lights (0-7), sixteen texture stages
// (0-15), eight pixel-shader constants (c0-c7) and declarations of one to 64 elements.
TEST_F(GLDevice, CallsPastTheDeviceLimitsAreInvalid)
{
    for (const auto& [stage, result] : {std::pair{0u, kOk}, std::pair{15u, kOk}, std::pair{16u, kInvalidCall}})
        EXPECT_EQ(g_Device->SetTexture(stage, nullptr), result) << "stage " << stage;
    const PCLight light{};
    for (const auto& [index, result] : {std::pair{0u, kOk}, std::pair{7u, kOk}, std::pair{8u, kInvalidCall}}) {
        EXPECT_EQ(g_Device->SetLight(index, light), result) << "light " << index;
        EXPECT_EQ(g_Device->LightEnable(index, false), result) << "light " << index;
    }
    std::vector<float> values(4 * 16, 1.0f);
    const struct {
        uint32_t start, count;
        int32_t result;
    } constants[] = {{0, 8, kOk}, {7, 1, kOk}, {4, 4, kOk}, {0, 9, kInvalidCall}, {7, 2, kInvalidCall},
                     {8, 1, kInvalidCall}, {4, 5, kInvalidCall}};
    for (const auto& c : constants)
        EXPECT_EQ(g_Device->SetPixelShaderConstantF(c.start, values.data(), c.count), c.result)
            << c.start << "+" << c.count;
    std::vector<PCVertexElement> elements(65, PCVertexElement{0, 0, DECLTYPE_FLOAT3, 0, PCShader::kPosition, 0});
    for (const auto& [count, result] : {std::pair{0u, kInvalidCall}, std::pair{1u, kOk}, std::pair{64u, kOk},
                                        std::pair{65u, kInvalidCall}}) {
        PCVertexDeclaration* d = reinterpret_cast<PCVertexDeclaration*>(&elements);
        EXPECT_EQ(g_Device->CreateVertexDeclaration(elements.data(), count, &d), result) << count << " elements";
        EXPECT_EQ(d != nullptr, result == kOk) << count << " elements";
        if (d) g_Device->ReleaseVertexDeclaration(d);
    }
}

namespace {

// Channels of two colours differ by at most one step (the blender's rounding).
bool NearColour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

}  // namespace

// Blending, alpha testing and stencil testing give the colours Direct3D 9's state
// values name: a source (0xFF, 0x40, 0x00) of alpha 0x80 drawn over (0x40, 0x80, 0xC0).
TEST_F(GLDevice, BlendAlphaAndStencilStatesGiveTheirDirect3DResults)
{
    const uint32_t dest = 0xFF4080C0u, source = 0x80FF4000u;
    auto drawOver = [&] {
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, dest, 1.0f, 0);
        DrawRect(10, 10, 14, 14, source);
        return Read()[size_t(12) * 640 + 12] & 0xFFFFFF;
    };
    SetRenderStateCached(RS_ZENABLE, 0);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    const struct {
        uint32_t src, dst, op, rgb;
    } blends[] = {
        {2, 1, 1, 0xFF4000u},   // one, zero: the source
        {5, 6, 1, 0xA06060u},   // source alpha, inverse source alpha
        {2, 2, 1, 0xFFC0C0u},   // one, one: the sum, saturated
        {2, 2, 2, 0xBF0000u},   // subtract: source - dest
        {2, 2, 3, 0x0040C0u},   // reverse subtract: dest - source
        {2, 2, 4, 0x404000u},   // min
        {2, 2, 5, 0xFF80C0u},   // max
        {1, 3, 1, 0x402000u},   // dest x source colour
        {9, 1, 1, 0x402000u},   // source x dest colour
        {10, 1, 1, 0xBF2000u},  // source x (1 - dest colour)
        {1, 4, 1, 0x0060C0u},   // dest x (1 - source colour)
        {7, 1, 1, 0xFF4000u},   // source x dest alpha (1)
        {8, 2, 1, 0x4080C0u},   // source x (1 - dest alpha), plus dest
        {11, 2, 1, 0x4080C0u},  // source x min(source alpha, 1 - dest alpha), plus dest
    };
    for (const auto& b : blends) {
        SetRenderStateCached(RS_SRCBLEND, b.src);
        SetRenderStateCached(RS_DESTBLEND, b.dst);
        SetRenderStateCached(RS_BLENDOP, b.op);
        const uint32_t got = drawOver();
        EXPECT_TRUE(NearColour(got, b.rgb)) << std::hex << b.src << " " << b.dst << " " << b.op << ": " << got;
    }
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);

    // The alpha test against the reference's low byte: the source's alpha 0x80 passes or
    // the dest stays.
    SetRenderStateCached(RS_ALPHATESTENABLE, 1);
    const struct {
        uint32_t func, ref;
        bool drawn;
    } alphaTests[] = {
        {1, 0x00, false}, {2, 0x80, false}, {2, 0x81, true},  {3, 0x80, true},  {3, 0x7F, false},
        {4, 0x7F, false}, {4, 0x80, true},  {5, 0x80, false}, {5, 0x7F, true},  {6, 0x80, false},
        {6, 0x81, true},  {7, 0x80, true},  {7, 0x81, false}, {8, 0xFF, true},  {5, 0x17F, true},
    };
    for (const auto& a : alphaTests) {
        SetRenderStateCached(RS_ALPHAFUNC, a.func);
        SetRenderStateCached(RS_ALPHAREF, a.ref);
        EXPECT_EQ(drawOver(), a.drawn ? 0xFF4000u : 0x4080C0u) << "function " << a.func << " reference " << a.ref;
    }
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);

    // Stencil: a first draw writes the stencil of its pixels by the pass operation from
    // the cleared value; a second, over a wider rectangle, draws only where the value
    // equals the one expected.
    SetRenderStateCached(RS_STENCILENABLE, 1);
    SetRenderStateCached(RS_STENCILMASK, 0xFF);
    SetRenderStateCached(RS_STENCILWRITEMASK, 0xFF);
    SetRenderStateCached(RS_STENCILFAIL, 1);
    SetRenderStateCached(RS_STENCILZFAIL, 1);
    const struct {
        uint32_t cleared, op, expected;
    } stencils[] = {
        {5, 1, 5},   {5, 2, 0},     {5, 3, 9}, {5, 4, 6},   {0xFF, 4, 0xFF}, {5, 5, 4},
        {0, 5, 0},   {5, 6, 0xFA},  {5, 7, 6}, {0xFF, 7, 0}, {5, 8, 4},     {0, 8, 0xFF},
    };
    for (const auto& st : stencils) {
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, st.cleared);
        SetRenderStateCached(RS_STENCILFUNC, 8);  // always
        SetRenderStateCached(RS_STENCILREF, 9);
        SetRenderStateCached(RS_STENCILPASS, st.op);
        DrawRect(10, 10, 14, 14, 0xFF0000FFu);
        SetRenderStateCached(RS_STENCILFUNC, 3);  // equal
        SetRenderStateCached(RS_STENCILREF, st.expected);
        SetRenderStateCached(RS_STENCILPASS, 1);
        DrawRect(8, 8, 16, 16, 0xFF00FF00u);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(px[size_t(12) * 640 + 12] & 0xFFFFFF, 0x00FF00u) << "operation " << st.op << " from " << st.cleared;
        // Outside the first draw the stencil kept the cleared value.
        EXPECT_EQ(px[size_t(9) * 640 + 9] & 0xFFFFFF, st.cleared == st.expected ? 0x00FF00u : 0u)
            << "operation " << st.op << " from " << st.cleared;
    }
    SetRenderStateCached(RS_STENCILENABLE, 0);
}

// The presentation interval of a reset: immediate presents without waiting for the
// vertical blank, interval one waits for it; the reset back buffer starts whole.
TEST_F(GLDevice, ResetTakesThePresentationIntervalAndTheWholeBackBuffer)
{
    PCPresentParams params;
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    for (const uint32_t interval : {PRESENT_INTERVAL_IMMEDIATE, PRESENT_INTERVAL_ONE}) {
        params.PresentationInterval = interval;
        ASSERT_EQ(g_Device->Reset(params), kOk);
        EXPECT_EQ(SDL_GL_GetSwapInterval(), interval == PRESENT_INTERVAL_ONE ? 1 : 0) << std::hex << interval;
    }
    g_Device->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    const std::vector<uint32_t> px = Read();
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px.back() & 0xFFFFFF, 0x00FF00u);
}

// A shown frame covers the whole back buffer, top row first, whatever transforms the
// draws before it left: each picture pixel's centre lands on the centre of its quarter.
TEST_F(GLDevice, ShownFrameCoversTheBackBufferTopRowFirst)
{
    KWMatrix world = KWMatrix::Scaling(0.25f, 0.5f, 1.0f);
    world.m[3][0] = 0.5f;
    g_Device->SetTransform(TS_WORLD, world);
    g_Device->SetTransform(TS_PROJECTION, KWMatrix::Scaling(0.5f, 0.5f, 1.0f));
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    const V triangle[3] = {{0, 0, 0.5f, 0xFFFFFFFFu}, {1, 0, 0.5f, 0xFFFFFFFFu}, {0, -1, 0.5f, 0xFFFFFFFFu}};
    g_Device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, triangle, sizeof(V)), kOk);
    // 2 x 2 pixels, the rows 3 words apart.
    const uint32_t frame[6] = {0xFFFF0000u, 0xFF00FF00u, 0, 0xFF0000FFu, 0xFFFFFF00u, 0};
    ASSERT_EQ(g_Device->ShowFrame(frame, 2, 2, 3), kOk);
    const std::vector<uint32_t> px = Read();
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {{160, 120, 0xFF0000u}, {480, 120, 0x00FF00u}, {160, 360, 0x0000FFu}, {480, 360, 0xFFFF00u}};
    for (const auto& p : probes) {
        const uint32_t got = px[size_t(p.y) * 640 + p.x];
        EXPECT_TRUE(NearColour(got, p.rgb)) << p.x << "," << p.y << ": " << std::hex << got;
    }
    // The recorder's 16 x 16 back buffer shows the same quarters.
    PCPresentParams params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    PCDeviceRecorder recorder(params, PCDeviceCaps());
    ASSERT_EQ(recorder.ShowFrame(frame, 2, 2, 3), kOk);
    std::vector<uint32_t> recorded(16 * 16);
    ASSERT_EQ(recorder.ReadSurface(recorder.GetBackBuffer(), recorded.data()), kOk);
    for (const auto& p : probes)
        EXPECT_EQ(recorded[size_t(p.y / 30) * 16 + size_t(p.x / 40)] & 0xFFFFFF, p.rgb)
            << "recorder " << p.x << "," << p.y;
}

// A point-filtered stretch takes, for each destination pixel, the source pixel under
// its centre; pixels outside the destination rectangle keep theirs. Both devices alike.
TEST_F(GLDevice, PointStretchTakesTheSourcePixelUnderEachDestinationCentre)
{
    OnBothDevices([&](PCDevice* device) {
        const bool recorder = device != g_Device;
        // Fills level 0 of a texture: the recorder's surface holds its pixels itself.
        auto fill = [&](PCDeviceTexture* t, const std::vector<uint32_t>& argb) {
            if (recorder) {
                static_cast<PCRecorderSurface*>(device->GetTextureSurface(t, 0))->pixels = argb;
                return;
            }
            void* bits = nullptr;
            int32_t pitch = 0;
            ASSERT_EQ(device->LockRect(t, 0, &bits, &pitch), kOk);
            std::memcpy(bits, argb.data(), argb.size() * 4);
            device->UnlockRect(t, 0);
        };
        auto read = [&](PCDeviceTexture* t) {
            std::vector<uint32_t> px(4);
            EXPECT_EQ(device->ReadSurface(device->GetTextureSurface(t, 0), px.data()), kOk);
            return px;
        };
        const uint32_t A = 0xFF110000u, B = 0xFF002200u, C = 0xFF000033u, D = 0xFF444444u, Z = 0xFF555555u;
        PCDeviceTexture *row = nullptr, *pair = nullptr, *out = nullptr, *column = nullptr, *tall = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 1, 1, kFmtA8R8G8B8, &row), kOk);
        ASSERT_EQ(device->CreateTexture(2, 1, 1, kFmtA8R8G8B8, &pair), kOk);
        ASSERT_EQ(device->CreateTexture(4, 1, 1, kFmtA8R8G8B8, &out), kOk);
        ASSERT_EQ(device->CreateTexture(1, 2, 1, kFmtA8R8G8B8, &column), kOk);
        ASSERT_EQ(device->CreateTexture(1, 4, 1, kFmtA8R8G8B8, &tall), kOk);
        fill(row, {A, B, C, D});
        fill(pair, {A, B});
        fill(column, {C, D});
        auto surface = [&](PCDeviceTexture* t) { return device->GetTextureSurface(t, 0); };

        // Whole 2-pixel row over 4: each source pixel twice.
        fill(out, {Z, Z, Z, Z});
        ASSERT_EQ(device->StretchRect(surface(pair), nullptr, surface(out), nullptr, TEXF_POINT), kOk);
        EXPECT_EQ(read(out), (std::vector<uint32_t>{A, A, B, B}));
        // Pixels 1-2 of the row to pixels 1-2 of the output: the ends stay.
        fill(out, {Z, Z, Z, Z});
        const PCSurfaceRect middle{1, 0, 3, 1};
        ASSERT_EQ(device->StretchRect(surface(row), &middle, surface(out), &middle, TEXF_POINT), kOk);
        EXPECT_EQ(read(out), (std::vector<uint32_t>{Z, B, C, Z}));
        // Pixels 0-1 of the row to pixels 2-3 of the output.
        fill(out, {Z, Z, Z, Z});
        const PCSurfaceRect left{0, 0, 2, 1}, right{2, 0, 4, 1};
        ASSERT_EQ(device->StretchRect(surface(row), &left, surface(out), &right, TEXF_POINT), kOk);
        EXPECT_EQ(read(out), (std::vector<uint32_t>{Z, Z, A, B}));
        // A column of 2 over 4, top row first.
        ASSERT_EQ(device->StretchRect(surface(column), nullptr, surface(tall), nullptr, TEXF_POINT), kOk);
        EXPECT_EQ(read(tall), (std::vector<uint32_t>{C, C, D, D}));
        // Rows 2-3 of a column to rows 1-2 of another: the top and bottom rows stay.
        PCDeviceTexture* tallOut = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 4, 1, kFmtA8R8G8B8, &tallOut), kOk);
        fill(tall, {A, B, C, D});
        fill(tallOut, {Z, Z, Z, Z});
        const PCSurfaceRect lower{0, 2, 1, 4}, inner{0, 1, 1, 3};
        ASSERT_EQ(device->StretchRect(surface(tall), &lower, surface(tallOut), &inner, TEXF_POINT), kOk);
        EXPECT_EQ(read(tallOut), (std::vector<uint32_t>{Z, C, D, Z}));
        for (PCDeviceTexture* t : {row, pair, out, column, tall, tallOut}) device->ReleaseTexture(t);
    });
}

// Depth surfaces are neither read nor copied, textures have at least one pixel a side,
// and a clear leaves the buffers its flags do not name: on both devices alike.
TEST_F(GLDevice, DepthSurfacesEmptyTexturesAndPartialClearsOnBothDevices)
{
    OnBothDevices([&](PCDevice* device) {
        PCSurface* depth = device->GetDepthStencilSurface();
        PCSurface* back = device->GetBackBuffer();
        uint32_t w = 0, h = 0;
        device->GetSurfaceSize(back, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(device->ReadSurface(depth, px.data()), kInvalidCall);
        EXPECT_EQ(device->StretchRect(depth, nullptr, back, nullptr, TEXF_POINT), kInvalidCall);
        EXPECT_EQ(device->StretchRect(back, nullptr, depth, nullptr, TEXF_POINT), kInvalidCall);
        for (const auto& size : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{0u, 0u}}) {
            PCDeviceTexture* t = reinterpret_cast<PCDeviceTexture*>(&px);
            EXPECT_EQ(device->CreateTexture(size.first, size.second, 1, kFmtA8R8G8B8, &t), kInvalidCall)
                << size.first << "x" << size.second;
            EXPECT_EQ(t, nullptr);
        }
        ASSERT_EQ(device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), kOk);
        ASSERT_EQ(device->Clear(CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF00FF00u, 1.0f, 0), kOk);
        ASSERT_EQ(device->ReadSurface(back, px.data()), kOk);
        EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(px.back() & 0xFFFFFF, 0xFF0000u);
    });
}

// Stage 0's colour operations and arguments give Direct3D 9's results for a texel
// (0x40, 0x20, 0x10), a vertex colour (0x80, 0x40, 0xFF) and a texture factor
// (0x10, 0x20, 0x30); the sampler's address modes place a coordinate outside 0-1
// on a 2 x 1 texture of a red and a green texel.
TEST_F(GLDevice, StageOperationsAndAddressModesGiveTheirDirect3DResults)
{
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    auto drawAt = [&](float u) {
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        const uint32_t c = 0xFF8040FFu;
        const V quad[4] = {{10, 10, 0.5f, 1, c, u, 0.5f}, {14, 10, 0.5f, 1, c, u, 0.5f}, {14, 14, 0.5f, 1, c, u, 0.5f},
                           {10, 14, 0.5f, 1, c, u, 0.5f}};
        g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        EXPECT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), kOk);
        return Read()[size_t(12) * 640 + 12] & 0xFFFFFF;
    };
    auto texture = [](std::vector<uint32_t> texels) {
        PCDeviceTexture* t = nullptr;
        EXPECT_EQ(g_Device->CreateTexture(uint32_t(texels.size()), 1, 1, kFmtA8R8G8B8, &t), kOk);
        void* bits = nullptr;
        int32_t pitch = 0;
        EXPECT_EQ(g_Device->LockRect(t, 0, &bits, &pitch), kOk);
        std::memcpy(bits, texels.data(), texels.size() * 4);
        g_Device->UnlockRect(t, 0);
        return t;
    };
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetRenderStateCached(RS_TEXTUREFACTOR, 0xFF102030u);
    SetSamplerStateCached(0, SAMP_MAGFILTER, TEXF_POINT);
    SetSamplerStateCached(0, SAMP_MINFILTER, TEXF_POINT);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
    PCDeviceTexture* texel = texture({0xFF402010u});
    g_Device->SetTexture(0, texel);
    const struct {
        uint32_t op, arg1, arg2, rgb;
    } ops[] = {
        {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x402010u}, {TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, 0x8040FFu},
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, 0x200810u},   {TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, 0x401020u},
        {TOP_MODULATE4X, TA_TEXTURE, TA_DIFFUSE, 0x802040u}, {TOP_ADD, TA_TEXTURE, TA_DIFFUSE, 0xC060FFu},
        {TOP_SELECTARG1, TA_TFACTOR, TA_DIFFUSE, 0x102030u}, {TOP_SELECTARG1, TA_CURRENT, TA_TEXTURE, 0x8040FFu},
        {TOP_MODULATE, TA_TFACTOR, TA_TEXTURE, 0x040403u},
    };
    for (const auto& o : ops) {
        SetTextureStageStateCached(0, TSS_COLOROP, o.op);
        SetTextureStageStateCached(0, TSS_COLORARG1, o.arg1);
        SetTextureStageStateCached(0, TSS_COLORARG2, o.arg2);
        const uint32_t got = drawAt(0.5f);
        EXPECT_TRUE(NearColour(got, o.rgb)) << "op " << o.op << " args " << o.arg1 << " " << o.arg2 << ": " << std::hex
                                            << got;
    }

    PCDeviceTexture* pair = texture({0xFFFF0000u, 0xFF00FF00u});
    g_Device->SetTexture(0, pair);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetSamplerStateCached(0, SAMP_BORDERCOLOR, 0xFF0000FFu);
    const struct {
        uint32_t mode;
        float u;
        uint32_t rgb;
    } modes[] = {
        {1, 1.25f, 0xFF0000u}, {1, -0.25f, 0x00FF00u},  // wrap
        {2, 1.75f, 0xFF0000u}, {2, -0.75f, 0x00FF00u},  // mirror
        {3, 1.25f, 0x00FF00u}, {3, -0.25f, 0xFF0000u},  // clamp
        {4, 1.25f, 0x0000FFu}, {4, -0.25f, 0x0000FFu},  // border colour
    };
    for (const auto& m : modes) {
        SetSamplerStateCached(0, SAMP_ADDRESSU, m.mode);
        EXPECT_EQ(drawAt(m.u), m.rgb) << "mode " << m.mode << " at " << m.u;
    }

    // The second stage samples its texture at the vertices' coordinates too.
    SetSamplerStateCached(0, SAMP_ADDRESSU, 3);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    g_Device->SetTexture(1, pair);
    SetSamplerStateCached(1, SAMP_MAGFILTER, TEXF_POINT);
    SetSamplerStateCached(1, SAMP_MINFILTER, TEXF_POINT);
    SetSamplerStateCached(1, SAMP_ADDRESSU, 3);
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateCached(1, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_SELECTARG2);
    SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_CURRENT);
    for (const auto& [u, rgb] : {std::pair{0.25f, 0xFF0000u}, std::pair{0.75f, 0x00FF00u}})
        EXPECT_EQ(drawAt(u), rgb) << "second stage at " << u;
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    g_Device->SetTexture(1, nullptr);
    g_Device->SetTexture(0, nullptr);
    g_Device->ReleaseTexture(pair);
    g_Device->ReleaseTexture(texel);
}

// Culling by on-screen winding on the back buffer and on a texture target alike, the
// colour write mask, and the depth comparison against a cleared depth of 0.5.
TEST_F(GLDevice, CullingWriteMaskAndDepthFunctionGiveTheirDirect3DResults)
{
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    SetRenderStateCached(RS_ZENABLE, 0);
    PCDeviceTexture* t = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(32, 32, 1, kFmtA8R8G8B8, &t), kOk);
    const struct {
        uint32_t mode;
        bool clockwiseDrawn, counterDrawn;
    } culls[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const bool texture : {false, true}) {
        if (texture) display->m_DefaultTargets.RenderToTexture(t);
        PCSurface* target = texture ? g_Device->GetTextureSurface(t, 0) : nullptr;
        const uint32_t pitch = texture ? 32 : 640;
        for (const auto& c : culls) {
            SetRenderStateCached(RS_CULLMODE, c.mode);
            g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            DrawRect(2, 2, 6, 6, 0xFFFFFFFFu, true);
            DrawRect(10, 2, 14, 6, 0xFFFFFFFFu, false);
            const std::vector<uint32_t> px = Read(target);
            EXPECT_EQ((px[4 * pitch + 4] & 0xFFFFFF) != 0, c.clockwiseDrawn) << "cull " << c.mode << " texture " << texture;
            EXPECT_EQ((px[4 * pitch + 12] & 0xFFFFFF) != 0, c.counterDrawn) << "cull " << c.mode << " texture " << texture;
        }
        if (texture) {
            EXPECT_TRUE(display->m_DefaultTargets.RenderToScreen());
        }
    }
    SetRenderStateCached(RS_CULLMODE, 1);

    // Bits 0-3 of the write mask: red, green, blue, alpha.
    const struct {
        uint32_t mask, rgb;
    } masks[] = {{0xF, 0xFFFFFFu}, {0x1, 0xFF0000u}, {0x2, 0x00FF00u}, {0x4, 0x0000FFu}, {0x5, 0xFF00FFu}, {0x8, 0u}};
    for (const auto& m : masks) {
        SetRenderStateCached(RS_COLORWRITEENABLE, 0xF);
        g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetRenderStateCached(RS_COLORWRITEENABLE, m.mask);
        DrawRect(2, 2, 6, 6, 0xFFFFFFFFu);
        EXPECT_EQ(Read()[4 * 640 + 4] & 0xFFFFFF, m.rgb) << "mask " << m.mask;
    }
    SetRenderStateCached(RS_COLORWRITEENABLE, 0xF);

    // Depth 0.25, 0.5 and 0.75 against 0.5 (functions 1-8: never, less, equal, less or
    // equal, greater, not equal, greater or equal, always).
    SetRenderStateCached(RS_ZENABLE, 1);
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    const struct {
        uint32_t func;
        bool nearer, same, farther;
    } depths[] = {{1, false, false, false}, {2, true, false, false}, {3, false, true, false},
                  {4, true, true, false},   {5, false, false, true}, {6, true, false, true},
                  {7, false, true, true},   {8, true, true, true}};
    for (const auto& d : depths) {
        SetRenderStateCached(RS_ZFUNC, d.func);
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        for (int i = 0; i < 3; ++i) {
            const float x = 2.0f + 8.0f * float(i);
            const ScreenVertex v[3] = {{x, 2, zs[i], 1, 0xFFFFFFFFu}, {x + 4, 2, zs[i], 1, 0xFFFFFFFFu},
                                       {x, 6, zs[i], 1, 0xFFFFFFFFu}};
            g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
            ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), kOk);
        }
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ((px[3 * 640 + 3] & 0xFFFFFF) != 0, d.nearer) << "function " << d.func;
        EXPECT_EQ((px[3 * 640 + 11] & 0xFFFFFF) != 0, d.same) << "function " << d.func;
        EXPECT_EQ((px[3 * 640 + 19] & 0xFFFFFF) != 0, d.farther) << "function " << d.func;
    }
    g_Device->ReleaseTexture(t);
}

// Target calls: only target 0 takes a colour surface, the depth slot takes a depth
// surface or none; with none, draws are not depth tested.
TEST_F(GLDevice, TargetSlotsTakeOnlyTheirKindOfSurface)
{
    PCSurface* back = g_Device->GetBackBuffer();
    PCSurface* depth = g_Device->GetDepthStencilSurface();
    EXPECT_EQ(g_Device->SetRenderTarget(1, back), kInvalidCall);
    EXPECT_EQ(g_Device->SetRenderTarget(0, nullptr), kInvalidCall);
    EXPECT_EQ(g_Device->SetRenderTarget(0, depth), kInvalidCall);
    EXPECT_EQ(g_Device->GetRenderTarget(), back);
    EXPECT_EQ(g_Device->SetDepthStencilSurface(back), kInvalidCall);
    EXPECT_EQ(g_Device->GetCurrentDepthSurface(), depth);

    SetRenderStateCached(RS_ZENABLE, 1);
    SetRenderStateCached(RS_ZFUNC, 2);  // less
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 0.25f, 0);
    DrawRect(2, 2, 6, 6, 0xFFFFFFFFu);  // at depth 0.5: hidden
    EXPECT_EQ(Read()[4 * 640 + 4] & 0xFFFFFF, 0u);
    ASSERT_EQ(g_Device->SetDepthStencilSurface(nullptr), kOk);
    DrawRect(2, 2, 6, 6, 0xFFFFFFFFu);
    EXPECT_EQ(Read()[4 * 640 + 4] & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_EQ(g_Device->SetDepthStencilSurface(depth), kOk);
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawRect(2, 2, 6, 6, 0xFFFFFFFFu);  // the depth kept its 0.25
    EXPECT_EQ(Read()[4 * 640 + 4] & 0xFFFFFF, 0u);
}

// The recorder keeps pixel-shader constants in c0-c7: a set lands register by register
// from its start, and what would run past c7 is dropped.
TEST(RecordedPixelConstants, SetsLandFromTheirStartAndStopAtC7)
{
    PCDeviceRecorder recorder{PCPresentParams(), PCDeviceCaps()};
    const float values[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    recorder.SetPixelShaderConstantF(5, &values[0][0], 3);
    recorder.SetPixelShaderConstantF(6, &values[0][0], 3);
    EXPECT_EQ(recorder.m_PixelConstants[4][0], 0.0f);
    EXPECT_EQ(recorder.m_PixelConstants[5][0], 1.0f);
    EXPECT_EQ(recorder.m_PixelConstants[6][0], 1.0f);
    EXPECT_EQ(recorder.m_PixelConstants[7][3], 8.0f);
}
