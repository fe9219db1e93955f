// Scene views on the recording device: the begin step, the order of both paths'
// passes, the sort keys, draw commands, lines, the polygon batch, the immediate
// primitives and movies.
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWMoviePlayer.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWRenderState.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace PCDev;
using Log = std::vector<std::string>;

namespace {

Log* g_Events = nullptr;
std::map<const void*, std::string>* g_Names = nullptr;

// Particle systems are named by their address, draw records by their entity's (a
// bucket holds copies of the records).
std::string NameOf(const void* p)
{
    auto it = g_Names->find(p);
    if (it == g_Names->end()) it = g_Names->find(static_cast<const KWDrawRecord*>(p)->m_pEntity);
    return it == g_Names->end() ? "?" : it->second;
}

void Listen(const char* event, const void* object)
{
    static const std::map<std::string, std::string> kShort = {
        {"DrawRecordShader", "S"},        {"DrawRecordFixed", "F"},
        {"DrawRecordShaderShadowStage", "SS"}, {"DrawRecordFixedShadowStage", "FS"},
        {"DrawRecordReflection", "R"},    {"DrawRecordProjectedReflection", "P"},
        {"ParticleSystem", "PS"}};
    auto it = kShort.find(event);
    if (it != kShort.end() && it->second != "PS" &&
        g_CurrentSkinContext != static_cast<const KWDrawRecord*>(object)->m_pSkinContext)
        g_Events->push_back("another skin context");
    if (it != kShort.end())
        g_Events->push_back(it->second + " " + NameOf(object));
    else
        g_Events->push_back(event);
}

// The passes' record executors, logged instead of drawn.
const KWRecordExecutors kLoggedExecutors = {
    [](KWDrawRecord* r) { Listen("DrawRecordShader", r); },
    [](KWDrawRecord* r) { Listen("DrawRecordShaderShadowStage", r); },
    [](KWDrawRecord* r) { Listen("DrawRecordFixed", r); },
    [](KWDrawRecord* r) { Listen("DrawRecordFixedShadowStage", r); },
    [](KWDrawRecord* r) { Listen("DrawRecordReflection", r); },
    [](KWDrawRecord* r) { Listen("DrawRecordProjectedReflection", r); }};

// A particle system whose sorted-pass draws are logged.
struct LoggedParticleSys : KWParticleSys {
    void Draw(int pass) override
    {
        if (pass == 1) Listen("ParticleSystem", this);
    }
    static void* Make()
    {
        void* mem = MemAlloc(sizeof(LoggedParticleSys));
        return mem ? new (mem) LoggedParticleSys : nullptr;
    }
};
const KWClassRecord kLoggedParticleSys = {&KWParticleSys::s_Class, "LoggedParticleSys",
                                          int32_t(sizeof(LoggedParticleSys)), &LoggedParticleSys::Make, nullptr};

// The device display with its render-target, glow, effect and movie services logged.
struct FakeMovie : KWMoviePlayer {
    Log* log;
    int frames;
    explicit FakeMovie(Log* l, int f) : log(l), frames(f) {}
    bool Open(const char* path) override { return std::strcmp(path, "missing") != 0; }
    int32_t Update() override { return frames-- > 0 ? 1 : 0; }
    int32_t SetPaused(bool paused) override
    {
        log->push_back(paused ? "MoviePaused" : "MovieRuns");
        return 1;
    }
    void Stop() override { log->push_back("MovieStop"); }
    void Release() override { log->push_back("MovieRelease"); }
};

struct LoggingDisplay : PCDisplay {
    using PCDisplay::PCDisplay;
    Log* log = nullptr;
    bool target = true;
    int movieFrames = 2;
    std::vector<std::pair<float, float>> glyphs;
    std::vector<uint32_t> glyphFillModes;  // the device's fill mode at each glyph
    void Note(const char* s)
    {
        if (log) log->push_back(s);
    }
    bool HasRenderTarget() override { return target; }
    void RenderTargetBegin() override { Note("TargetBegin"); }
    void RenderTargetEnd() override { Note("TargetEnd"); }
    void UnbindShadowStage() override
    {
        Note("UnbindShadow");
        stage1AtUnbind = static_cast<PCDeviceRecorder*>(g_Device)->m_StageStates[1][TSS_COLOROP];
    }
    uint32_t stage1AtUnbind = 0;
    void RenderTargetComposite() override
    {
        Note("Composite");
        lightingAtComposite = static_cast<PCDeviceRecorder*>(g_Device)->m_RenderStates[RS_LIGHTING];
    }
    uint32_t lightingAtComposite = 0;
    void BeginGlowTarget() override { Note("GlowBegin"); }
    void EndGlowTarget() override { Note("GlowEnd"); }
    void DrawViewEffect(KWWnd*, uint32_t e) override { Note(("Effect " + std::to_string(e)).c_str()); }
    void ReapplyScreenMode() override { Note("ReapplyMode"); }
    void FlushBatch(int32_t kind) override
    {
        Note(("FlushBatch" + std::to_string(kind)).c_str());
        PCDisplay::FlushBatch(kind);
    }
    void ResetBatch(int32_t kind) override
    {
        Note(("ResetBatch" + std::to_string(kind)).c_str());
        PCDisplay::ResetBatch(kind);
    }
    KWMoviePlayer* CreateMoviePlayer() override { return new FakeMovie(log, movieFrames); }
    void DrawGlyph(uint8_t code, const float p[4], uint32_t colour) override
    {
        glyphs.push_back({p[0], p[1]});
        glyphFillModes.push_back(static_cast<PCDeviceRecorder*>(g_Device)->m_RenderStates[RS_FILLMODE]);
        PCDisplay::DrawGlyph(code, p, colour);
    }
};

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorded.Open());
        display.log = &events;
        g_Events = &events;
        g_Names = &names;
        g_RecordExecutors = kLoggedExecutors;
        view.SetRectValues(0, 0, 100, 100);
        view.UpdateScreenRects();
        for (int i = 0; i < KWViewWnd::kBucketCount; ++i) records[i] = Record(float(i), 0, 0);
    }
    void TearDown() override
    {
        g_RecordExecutors = KWRecordExecutors::kMesh;
        g_Events = nullptr;
        g_Names = nullptr;
        recorded.Uninstall();
    }
    PCDeviceRecorder& Device() { return recorded.Device(); }

    // A record whose depth key is w (its entity's box centre at the origin, key matrix w
    // in [3][3]), with its own entity of that sort bias and blend mode.
    KWDrawRecord Record(float w, int16_t bias, uint8_t blend)
    {
        KWDrawRecord r;
        r.Init();
        entities.push_back(std::make_unique<KWGeoEntity>());
        KWGeoEntity* e = entities.back().get();
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        e->m_Entity.m_Kind8 = uint32_t(uint16_t(bias)) | uint32_t(blend) << 16;
        r.m_pEntity = e;
        r.m_pInstance = &instance;
        r.m_KeyMatrix = KWMatrix::Identity();
        r.m_KeyMatrix.m[3][3] = w;
        r.m_WorldViewProj = KWMatrix::Identity();
        return r;
    }
    void Name(KWDrawRecord* r, const std::string& n) { names[r->m_pEntity] = n; }

    TestSupport::RecordedDisplay<LoggingDisplay> recorded{TestSupport::kRecordingOwners};
    LoggingDisplay& display = recorded.display;
    KWViewWnd view;
    Log events;
    std::map<const void*, std::string> names;
    std::vector<std::unique_ptr<KWGeoEntity>> entities;
    PCEntityCache instance;
    KWDrawRecord records[KWViewWnd::kBucketCount];
};

}  // namespace

TEST_F(ViewFixture, BeginRenderSuspensionViewportAndClears)
{
    // Suspended: buckets are emptied, nothing else; Render keeps what was added.
    view.m_Buckets[3].Append(&records[3], 1);
    display.SetSuspended(true);
    view.BeginRender();
    EXPECT_EQ(view.m_Buckets[3].GetCount(), 0);
    view.m_Buckets[3].Append(&records[3], 1);
    view.Render();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(view.m_Buckets[3].GetCount(), 1);
    display.SetSuspended(false);

    // A refused viewport.
    Device().m_FailCall = "SetViewport";
    view.BeginRender();
    EXPECT_EQ(view.m_ViewportFailed, 1);
    Device().m_FailCall.clear();
    view.BeginRender();
    EXPECT_EQ(view.m_ViewportFailed, 0);
    EXPECT_EQ(Device().m_Viewport.Width, 100u);

    struct Case {
        uint32_t colour;
        bool cleared;
        uint32_t alpha;  // of the clear or the filled rectangle
        bool filled;
    } cases[] = {{0x40102030u, false, 0x80, true},
                 {0x01102030u, false, 0x02, true},
                 {0x00102030u, false, 0x00, false},  // a fill that would change nothing
                 {0x80102030u, true, 0x00, false},
                 {0xC0102030u, true, 0x80, false}};
    view.m_Flags |= KWWnd::kClearColour;
    for (const Case& c : cases) {
        view.m_ClearColour = c.colour;
        Device().ResetCounts();
        Device().m_Draws.clear();
        view.BeginRender();
        EXPECT_EQ(Device().Count("Clear"), c.cleared ? 1 : 0) << std::hex << c.colour;
        ASSERT_EQ(Device().m_Draws.size(), c.filled ? 1u : 0u) << std::hex << c.colour;
        if (c.filled) {
            const auto& d = Device().m_Draws[0];
            EXPECT_EQ(d.type, uint32_t(PT_TRIANGLEFAN));
            uint32_t argb;
            std::memcpy(&argb, d.vertices.data() + 16, 4);
            EXPECT_EQ(argb, (c.alpha << 24) | 0x302010u);
        }
    }

    // Flag 0x4 clears depth and stencil alone; the developer's wireframe switch (bit 0 of
    // the parent render-state flags) sets the fill mode, wireframe 2 or solid 3.
    view.m_Flags = KWWnd::kClearDepth;
    const uint32_t savedFlags = g_ParentRenderState.flags;
    for (const bool wireframe : {true, false}) {
        g_ParentRenderState.flags = wireframe ? (savedFlags | 1u) : (savedFlags & ~1u);
        Device().m_LogCalls = true;
        Device().m_Log.clear();
        view.BeginRender();
        Device().m_LogCalls = false;
        Log clears;
        for (const std::string& call : Device().m_Log)
            if (call.rfind("Clear ", 0) == 0) clears.push_back(call);
        EXPECT_EQ(clears, (Log{"Clear " + std::to_string(CLEAR_ZBUFFER | CLEAR_STENCIL) + " 0"}));
        EXPECT_EQ(Device().m_RenderStates[RS_FILLMODE], wireframe ? 2u : 3u);
    }
    g_ParentRenderState.flags = savedFlags;
}

// A framed view draws its frame in the active colour only while it is the display's
// active window.
TEST_F(ViewFixture, AFramedViewTakesTheActiveColourOnlyWhenActive)
{
    view.m_Flags |= KWWnd::kFramed;
    view.m_BorderColour = 0xFF112233u;
    view.m_ActiveBorderColour = 0xFF445566u;
    KWViewWnd other;
    // The vertices hold the colour with red and blue swapped.
    struct {
        KWWnd* active;
        uint32_t colour;
    } cases[] = {{&view, 0xFF665544u}, {&other, 0xFF332211u}, {nullptr, 0xFF332211u}};
    for (const auto& c : cases) {
        display.m_pActiveWnd = c.active;
        Device().m_Draws.clear();
        view.BeginRender();
        bool framed = false;
        for (const auto& d : Device().m_Draws) {
            if (d.type != uint32_t(PT_LINESTRIP)) continue;
            uint32_t argb;
            std::memcpy(&argb, d.vertices.data() + 16, 4);
            EXPECT_EQ(argb, c.colour);
            framed = true;
        }
        EXPECT_TRUE(framed);
    }
    display.m_pActiveWnd = nullptr;

    // The frame is drawn through the view's screen rectangle grown by one pixel on
    // every side.
    view.SetRectValues(10, 20, 50, 40);
    view.UpdateScreenRects();
    // A translucent clear colour fills the window (0, 0, w, h); the frame runs from
    // (-1, -1) to (w, h): at the screen position (10, 20) both in screen pixels.
    view.m_Flags |= KWWnd::kClearColour;
    view.m_ClearColour = 0x40102030u;
    Device().m_Draws.clear();
    view.BeginRender();
    EXPECT_EQ(Device().m_Viewport.X, 9u);
    EXPECT_EQ(Device().m_Viewport.Y, 19u);
    EXPECT_EQ(Device().m_Viewport.Width, 52u);
    EXPECT_EQ(Device().m_Viewport.Height, 42u);
    auto corners = [](const PCDeviceRecorder::Draw& d, int n) {
        std::vector<std::pair<float, float>> xy(n);
        for (int i = 0; i < n; ++i) {
            std::memcpy(&xy[i].first, d.vertices.data() + d.stride * i, 4);
            std::memcpy(&xy[i].second, d.vertices.data() + d.stride * i + 4, 4);
        }
        return xy;
    };
    using XY = std::vector<std::pair<float, float>>;
    ASSERT_EQ(Device().m_Draws.size(), 2u);
    ASSERT_EQ(Device().m_Draws[0].type, uint32_t(PT_TRIANGLEFAN));
    EXPECT_EQ(corners(Device().m_Draws[0], 4), (XY{{10, 20}, {60, 20}, {60, 60}, {10, 60}}));
    ASSERT_EQ(Device().m_Draws[1].type, uint32_t(PT_LINESTRIP));
    EXPECT_EQ(corners(Device().m_Draws[1], 5), (XY{{9, 19}, {60, 19}, {60, 60}, {9, 60}, {9, 19}}));
}

TEST_F(ViewFixture, BothPathsDrawThePassesInOrderAndEmptyTheBuckets)
{
    const char* shaderOrder[] = {"S b3",  "ResetBatch0", "S b9",   "S b10", "FlushBatch1", "TargetBegin",
                                 "P b2",  "TargetEnd",   "S b11",  "S b12", "FlushBatch1", "TargetBegin",
                                 "S b13", "TargetEnd",   "SS b13", "UnbindShadow", "S b0", "FlushBatch1",
                                 "S b5", "S b7", "FlushBatch1", "GlowBegin",
                                 "S b4",  "GlowEnd",     "FlushBatch1", "S b6", "S b8", "FlushBatch1",
                                 "TargetBegin", "R b1", "TargetEnd"};
    const char* fixedOrder[] = {"F b3",  "ResetBatch0", "F b9",   "F b10", "F b11", "F b12", "TargetBegin",
                                "F b13", "TargetEnd",   "FS b13", "UnbindShadow", "F b0",
                                "FlushBatch1", "F b5", "F b7", "FlushBatch1", "GlowBegin",
                                "F b4",  "GlowEnd",     "FlushBatch1", "F b6", "F b8", "FlushBatch1"};
    view.GetSwooshList();
    view.GetQuadBatchList();
    view.m_Flags |= KWWnd::kReflects | KWWnd::kPrepares;
    KWDrawRecord uninstanced = Record(1, 0, 0);
    uninstanced.m_pInstance = nullptr;
    Name(&uninstanced, "none");
    for (bool shaders : {true, false}) {
        display.m_UseShaders = shaders;
        view.BeginRender();
        for (int i = 0; i < KWViewWnd::kBucketCount - 1; ++i) {
            // Each record has a skin context of its own (only compared, never read), which must
            // be current while it executes and no longer current after the passes.
            records[i].m_pSkinContext = reinterpret_cast<const KWSkinDrawContext*>(&records[i]);
            view.m_Buckets[i].Append(&records[i], 1);
            Name(&records[i], std::string(1, 'b').append(std::to_string(i)));
            // A record without a draw instance is skipped by every pass.
            view.m_Buckets[i].Append(&uninstanced, 1);
        }
        events.clear();
        view.Render();
        EXPECT_EQ(g_CurrentSkinContext, nullptr);
        const Log expected = shaders ? Log(std::begin(shaderOrder), std::end(shaderOrder))
                                     : Log(std::begin(fixedOrder), std::end(fixedOrder));
        EXPECT_EQ(events, expected) << (shaders ? "shaders" : "fixed");
        for (int i = 0; i < KWViewWnd::kBucketCount; ++i) {
            if (shaders || (i != 1 && i != 2)) {
                EXPECT_EQ(view.m_Buckets[i].GetCount(), 0) << "bucket " << i;
            }
        }
        view.PrepareDraw();
    }
}

// Before its first bucket the fixed-function path turns lighting on, disables stage 1
// with the arguments current and texture factor, and wraps sampler 0, whatever the
// device held before.
TEST_F(ViewFixture, TheFixedPathStartsLitWithStage1OffOnTheTextureFactor)
{
    static std::vector<uint32_t> atFirstDraw;
    atFirstDraw.clear();
    g_RecordExecutors.m_Fixed = [](KWDrawRecord*) {
        if (!atFirstDraw.empty()) return;
        atFirstDraw = {CachedRenderState(RS_LIGHTING),
                       CachedTextureStageState(1, TSS_COLOROP),
                       CachedTextureStageState(1, TSS_ALPHAOP),
                       CachedTextureStageState(1, TSS_COLORARG1),
                       CachedTextureStageState(1, TSS_COLORARG2),
                       CachedTextureStageState(1, TSS_ALPHAARG1),
                       CachedTextureStageState(1, TSS_ALPHAARG2),
                       CachedSamplerState(0, SAMP_ADDRESSU),
                       CachedSamplerState(0, SAMP_ADDRESSV)};
    };
    display.m_UseShaders = false;
    view.BeginRender();
    SetRenderStateCached(RS_LIGHTING, 0);
    for (uint32_t type : {TSS_COLOROP, TSS_ALPHAOP}) SetTextureStageStateCached(1, type, TOP_MODULATE);
    for (uint32_t type : {TSS_COLORARG1, TSS_COLORARG2, TSS_ALPHAARG1, TSS_ALPHAARG2})
        SetTextureStageStateCached(1, type, TA_TEXTURE);
    SetSamplerStateCached(0, SAMP_ADDRESSU, 3);  // clamped
    SetSamplerStateCached(0, SAMP_ADDRESSV, 3);
    view.m_Buckets[3].Append(&records[3], 1);
    view.Render();
    EXPECT_EQ(atFirstDraw, (std::vector<uint32_t>{1, TOP_DISABLE, TOP_DISABLE, TA_CURRENT, TA_TFACTOR, TA_CURRENT,
                                                  TA_TFACTOR, 1, 1}));  // address 1: wrap
}

// The full-screen effects follow bucket 5's passes: 0x2 always, the rest only while
// the display's shadow switch is on, in the order 0x1, 0x8, 0x100, then the shadow
// overlay when the view asks for it and its shadow pass drew something (lighting off
// around it without shaders).
TEST_F(ViewFixture, FullScreenEffectsNeedTheShadowSwitchAndTheOverlayAShadow)
{
    struct Case {
        uint32_t effects, flags;
        int shadowsOn;
        bool caster, shaders;
        Log drawn;
    } cases[] = {
        {0x10B, KWWnd::kShadowOverlay, 1, true, true, {"Effect 2", "Effect 1", "Effect 8", "Effect 256", "Composite"}},
        {0x10B, KWWnd::kShadowOverlay, 1, true, false, {"Effect 2", "Effect 1", "Effect 8", "Effect 256", "Composite"}},
        {0x10B, KWWnd::kShadowOverlay, 0, true, true, {"Effect 2"}},
        {0x10B, KWWnd::kShadowOverlay, 1, false, true, {"Effect 2", "Effect 1", "Effect 8", "Effect 256"}},
        {0x109, 0, 1, true, true, {"Effect 1", "Effect 8", "Effect 256"}},
        {0x100, KWWnd::kShadowOverlay, 1, true, false, {"Effect 256", "Composite"}},
        {0x008, 0, 1, false, true, {"Effect 8"}},
        {0x002, 0, 1, false, true, {"Effect 2"}},
    };
    for (const Case& c : cases) {
        view.m_Effects = c.effects;
        view.m_Flags = c.flags;
        display.m_ShadowsOn = c.shadowsOn;
        display.m_UseShaders = c.shaders;
        display.lightingAtComposite = 99;
        view.BeginRender();
        if (c.caster) view.m_Buckets[13].Append(&records[13], 1);
        events.clear();
        view.Render();
        Log drawn;
        for (const std::string& e : events)
            if (e.rfind("Effect", 0) == 0 || e == "Composite") drawn.push_back(e);
        EXPECT_EQ(drawn, c.drawn) << std::hex << c.effects << " shadows " << c.shadowsOn << " caster " << c.caster;
        if (!c.shaders && !c.drawn.empty() && c.drawn.back() == "Composite") {
            EXPECT_EQ(display.lightingAtComposite, 0u);
        }
        view.PrepareDraw();
    }
}

TEST_F(ViewFixture, ReflectionPassesNeedTheirFlagsShadersAndTarget)
{
    struct Case {
        uint32_t flags;
        bool shaders, target;
        int projected, reflected;
    } cases[] = {{0, true, true, 0, 0},          {KWWnd::kReflects, true, true, 1, 0},
                 {KWWnd::kPrepares, true, true, 0, 1}, {KWWnd::kPrepares, false, true, 0, 0},
                 {KWWnd::kPrepares, true, false, 0, 0}};
    Name(&records[1], "b1");
    Name(&records[2], "b2");
    for (const Case& c : cases) {
        view.m_Flags = c.flags;
        display.m_UseShaders = c.shaders;
        display.target = c.target;
        view.BeginRender();
        view.m_Buckets[1].Append(&records[1], 1);
        view.m_Buckets[2].Append(&records[2], 1);
        events.clear();
        view.Render();
        int p = 0, r = 0;
        for (const std::string& e : events) {
            p += e == "P b2";
            r += e == "R b1";
        }
        EXPECT_EQ(p, c.projected) << c.flags << c.shaders << c.target;
        EXPECT_EQ(r, c.reflected) << c.flags << c.shaders << c.target;
        EXPECT_EQ(view.m_Buckets[1].GetCount(), 0);
        view.PrepareDraw();
    }

    // A projected record draws with its world flattened for the target towards its
    // projector position (height 0), then its view and projection.
    static float s_Uploaded[4][4];
    g_RecordExecutors.m_ProjectedReflection = [](KWDrawRecord*) {
        std::memcpy(s_Uploaded, static_cast<PCDeviceRecorder*>(g_Device)->m_Constants[0], sizeof s_Uploaded);
    };
    view.m_Flags = KWWnd::kReflects;
    display.m_UseShaders = true;
    display.target = true;
    display.m_ShadowTarget.m_View = KWMatrix::FromRotation({0.2f, 0.4f, 0, 0}, KWEulerOrder(2));
    KWDrawRecord& r = records[2];
    r.m_World = KWMatrix::FromRotation({0, 0.3f, 0.1f, 0}, KWEulerOrder(2));
    r.m_World.m[3][0] = 2, r.m_World.m[3][1] = 3, r.m_World.m[3][2] = -1;
    r.m_View = KWMatrix::FromRotation({0.1f, 0, 0, 0}, KWEulerOrder(2));
    r.m_Projection = KWMatrix::Identity();
    r.m_Projection.m[2][3] = 1, r.m_Projection.m[3][3] = 0;
    r.m_ProjectorPosition[0] = 5, r.m_ProjectorPosition[1] = 9, r.m_ProjectorPosition[2] = 1;
    view.BeginRender();
    view.m_Buckets[2].Append(&r, 1);
    view.Render();
    KWMatrix flat;
    display.m_ShadowTarget.BuildFlattenedMatrix(&flat, r.m_World, 0.0f, {5, 9, 1, 1});
    const KWMatrix expect = flat * r.m_View * r.m_Projection;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(s_Uploaded[i][j], expect.m[i][j], 1e-5f) << i << "," << j;
}

TEST_F(ViewFixture, SortedAndBucketPassKeys)
{
    // Sorted pass 0: list A (bias > 0, blend 1 and 3), then B (bias 0), then C (bias < 0,
    // blend 2 and 4), each farthest first; ties keep their order.
    KWDrawRecord r1 = Record(5, 0, 0), r2 = Record(7, 0, 0), r3 = Record(1, 2, 0), r4 = Record(3, 0, 1),
                 r5 = Record(0.5f, 1, 0), r6 = Record(2, -1, 0), r7 = Record(4, -1, 0), r8 = Record(5, 0, 0),
                 r9 = Record(3, 0, 2);
    const std::pair<KWDrawRecord*, const char*> all[] = {{&r1, "r1"}, {&r2, "r2"}, {&r3, "r3"}, {&r4, "r4"},
                                                         {&r5, "r5"}, {&r6, "r6"}, {&r7, "r7"}, {&r8, "r8"},
                                                         {&r9, "r9"}};
    KWParticleSysManager* particles = view.GetParticleSysManager();
    KWBaseParticleSys* system = particles->Create(HashCode(-1), &kLoggedParticleSys, nullptr);
    system->m_SortBias = 1.0f;  // 16383 + w (w = 1): behind the mesh record of bias 1
    system->m_SortedPass = 0;
    system->m_EmitterPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    names[system] = "p1";
    // A small positive bias: 0.25 x 16383 + 1, about 4097, behind the blend-1 record r4
    // (3 + 10000) in list A.
    KWBaseParticleSys* slight = particles->Create(HashCode(-1), &kLoggedParticleSys, nullptr);
    slight->m_SortBias = 0.25f;
    slight->m_SortedPass = 0;
    slight->m_EmitterPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    names[slight] = "p2";
    KWBaseParticleSys* other = particles->Create(HashCode(-1), &kLoggedParticleSys, nullptr);
    other->m_SortedPass = 2;  // another pass
    g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
    display.m_ShadowsOn = 0;
    view.BeginRender();
    for (auto& [r, n] : all) {
        view.m_Buckets[0].Append(r, 1);
        Name(r, n);
    }
    events.clear();
    view.Render();
    Log draws;
    for (const std::string& e : events)
        if ((e[0] == 'S' || e[0] == 'P') && e.back() != '?') draws.push_back(e);  // pass 0 only
    EXPECT_EQ(draws,
              (Log{"S r3", "S r5", "PS p1", "S r4", "PS p2", "S r2", "S r1", "S r8", "S r9", "S r7", "S r6"}));

    // Bucket passes: nearest first with shaders, farthest first without; c and d tie
    // and keep their bucket order. A record without an entity (drawn as "?") is left out
    // of bucket and sorted passes alike, though it has a draw instance.
    KWDrawRecord a = Record(3, 0, 0), b = Record(1, 0, 0), c = Record(2, 0, 0), d = Record(2, 0, 0);
    KWDrawRecord noEntity = Record(0, 0, 0);
    noEntity.m_pEntity = nullptr;
    Name(&a, "a");
    Name(&b, "b");
    Name(&c, "c");
    Name(&d, "d");
    for (bool shaders : {true, false}) {
        display.m_UseShaders = shaders;
        view.BeginRender();
        for (KWDrawRecord* r : {&a, &b, &noEntity, &c, &d}) view.m_Buckets[3].Append(r, 1);
        view.m_Buckets[0].Append(&noEntity, 1);
        events.clear();
        view.Render();
        Log order;
        for (const std::string& e : events)
            if (e.size() == 3 && (e[0] == 'S' || e[0] == 'F')) order.push_back(e.substr(2));
        EXPECT_EQ(order, shaders ? (Log{"b", "c", "d", "a"}) : (Log{"a", "c", "d", "b"}));
    }

    // The key is w of the box centre under the key matrix: the box (1, 2, 3) to (3, 6, 5),
    // centre (2, 4, 4), under a w column (1, 10, 100, 1000) gives 2 + 40 + 400 + 1000 =
    // 1442, between the plain keys 1441.5 and 1442.5.
    KWDrawRecord boxed = Record(1000, 0, 0), below = Record(1441.5f, 0, 0), above = Record(1442.5f, 0, 0);
    boxed.m_KeyMatrix.m[0][3] = 1;
    boxed.m_KeyMatrix.m[1][3] = 10;
    boxed.m_KeyMatrix.m[2][3] = 100;
    boxed.m_pEntity->m_Entity.m_Box = {{1, 2, 3, 0}, {3, 6, 5, 0}};
    Name(&boxed, "x");
    Name(&below, "l");
    Name(&above, "h");
    for (bool shaders : {true, false}) {
        display.m_UseShaders = shaders;
        view.BeginRender();
        for (KWDrawRecord* r : {&above, &boxed, &below}) view.m_Buckets[3].Append(r, 1);
        events.clear();
        view.Render();
        Log order;
        for (const std::string& e : events)
            if (e.size() == 3 && (e[0] == 'S' || e[0] == 'F')) order.push_back(e.substr(2));
        EXPECT_EQ(order, shaders ? (Log{"l", "x", "h"}) : (Log{"h", "x", "l"}));
    }
}

TEST_F(ViewFixture, SpriteCommandsPlayWithTheAlphaLimitAndOnlyWhenRecordedInTheDraw)
{
    struct Recorder : KWViewWnd {
        std::vector<KWSpriteRect> sprites;
        std::vector<KWRotatedSpriteRect> rotated;
        bool OnDraw() override
        {
            for (const KWSpriteRect& s : sprites) AddDrawSprite(s);
            for (const KWRotatedSpriteRect& s : rotated) AddDrawRotatedSprite(s);
            return true;
        }
    } w;
    w.SetRectValues(0, 0, 100, 100);
    w.UpdateScreenRects();
    const KWSpriteRect s = {0xFF102030u, 10, 10, 16, 16, 0, 0, 1, 1};
    w.sprites = {s, {0x7F102030u, 10, 10, 16, 16, 0, 0, 1, 1}};
    KWRotatedSpriteRect r;
    static_cast<KWSpriteRect&>(r) = s;
    r.angle = r.uvAngle = 0.0f;
    // A quarter turn of the corners about the rectangle's centre (18, 18), and a quarter
    // turn the other way of the texture coordinates about (0.5, 0.5).
    KWRotatedSpriteRect turned = r;
    turned.angle = turned.uvAngle = float(M_PI / 2);
    w.rotated = {r, turned};
    // Added outside the draw: gone at the next draw.
    w.AddDrawSprite({0xFF0000FFu, 50, 50, 4, 4, 0, 0, 1, 1});
    Device().m_Draws.clear();
    w.DrawTree();
    ASSERT_EQ(Device().m_Draws.size(), 4u);
    const float turnedCorners[4][4] = {{26, 10, 0, 1}, {26, 26, 0, 0}, {10, 26, 1, 0}, {10, 10, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        float xyuv[4];
        std::memcpy(&xyuv[0], Device().m_Draws[3].vertices.data() + 28 * i, 8);
        std::memcpy(&xyuv[2], Device().m_Draws[3].vertices.data() + 28 * i + 20, 8);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(xyuv[k], turnedCorners[i][k], 1e-4) << "corner " << i << " value " << k;
    }
    auto colourOf = [](const PCDeviceRecorder::Draw& d) {
        uint32_t c;
        std::memcpy(&c, d.vertices.data() + 16, 4);
        return c;
    };
    EXPECT_EQ(colourOf(Device().m_Draws[0]), 0x80302010u);
    EXPECT_EQ(colourOf(Device().m_Draws[1]), 0x7F302010u);
    EXPECT_EQ(Device().m_Draws[2].vertices, Device().m_Draws[0].vertices);  // zero angles: a sprite
    float x[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&x[i], Device().m_Draws[0].vertices.data() + 28 * i, 4);
    EXPECT_EQ(std::vector<float>(x, x + 4), (std::vector<float>{10, 26, 26, 10}));
}

// Every add operation returns its new record, which starts with the command's code.
// The rotated sprite keeps its corner angle and the negated texture angle.
TEST_F(ViewFixture, EachAddReturnsItsRecord)
{
    KWRotatedSpriteRect rotated;
    static_cast<KWSpriteRect&>(rotated) = {0xFF102030u, 1, 2, 3, 4, 0, 0, 1, 1};
    rotated.angle = 0.5f;
    rotated.uvAngle = 0.25f;
    const KWQuadVertex quad[4] = {};
    const std::pair<void*, uint32_t> added[] = {{view.AddDrawObject(nullptr, false, false), 1},
                                                {view.AddDrawRect(0, 0, 4, 4), 2},
                                                {view.AddDrawValue(2), 3},
                                                {view.AddDrawSprite({0xFF102030u, 1, 2, 3, 4, 0, 0, 1, 1}), 4},
                                                {view.AddDrawRotatedSprite(rotated), 5},
                                                {view.AddDrawQuad(quad), 6}};
    for (const auto& [record, code] : added) {
        ASSERT_NE(record, nullptr) << code;
        uint32_t stored;
        std::memcpy(&stored, record, 4);
        EXPECT_EQ(stored, code);
    }
    float angles[2];
    std::memcpy(angles, static_cast<const uint8_t*>(added[4].first) + 32, sizeof angles);
    EXPECT_EQ(angles[0], 0.5f);
    EXPECT_EQ(angles[1], -0.25f);
}

// A quad recorded in window coordinates plays at the window's place on the screen, in
// its turn among the sprites recorded before and after it.
TEST_F(ViewFixture, QuadCommandsPlayAtTheWindowsScreenPosition)
{
    struct Recorder : KWViewWnd {
        bool OnDraw() override
        {
            const KWQuadVertex v[4] = {{0xFF102030u, 0, 0, 0, 0},
                                       {0xFF102030u, 10, 0, 1, 0},
                                       {0xFF102030u, 10, 8, 1, 1},
                                       {0xFF102030u, 0, 8, 0, 1}};
            for (int16_t x : {1, 2, 3}) AddDrawSprite({0xFF102030u, x, 0, 4, 4, 0, 0, 1, 1});
            AddDrawQuad(v);
            AddDrawSprite({0xFF102030u, 4, 0, 4, 4, 0, 0, 1, 1});
            return true;
        }
    } w;
    w.SetRectValues(30, 20, 50, 50);
    w.UpdateScreenRects();
    Device().m_Draws.clear();
    w.DrawTree();
    ASSERT_EQ(Device().m_Draws.size(), 5u);
    auto corners = [](const PCDeviceRecorder::Draw& d) {
        std::vector<std::pair<float, float>> xy(4);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(&xy[size_t(i)].first, d.vertices.data() + 28 * i, 4);
            std::memcpy(&xy[size_t(i)].second, d.vertices.data() + 28 * i + 4, 4);
        }
        return xy;
    };
    EXPECT_EQ(corners(Device().m_Draws[3]),
              (std::vector<std::pair<float, float>>{{30, 20}, {40, 20}, {40, 28}, {30, 28}}));
    for (int k : {0, 1, 2, 4}) {
        const float left = 30.0f + float(k == 4 ? 4 : k + 1);
        EXPECT_EQ(corners(Device().m_Draws[size_t(k)])[0], std::make_pair(left, 20.0f)) << "sprite " << k;
    }
}

// A clip command recorded in window coordinates becomes the viewport of the commands
// after it, moved to the window's screen place and clamped into its clip rectangle.
TEST_F(ViewFixture, ClipCommandsClampTheViewportIntoTheClipRectangle)
{
    view.SetRectValues(10, 20, 60, 40);  // clip rectangle x 10..70, y 20..60
    view.UpdateScreenRects();
    const struct {
        int32_t x, y, w, h;
        uint32_t vx, vy, vw, vh;
    } cases[] = {{5, 5, 20, 10, 15, 25, 20, 10},    // inside
                 {50, 30, 40, 40, 60, 50, 10, 10},  // over the right and bottom edges
                 {-5, -8, 20, 20, 10, 20, 15, 12},  // over the left and top edges
                 {70, 0, 10, 10, 70, 20, 0, 10},    // wholly right of the window
                 {-30, 5, 10, 10, 10, 25, 0, 10},   // wholly left of it
                 {5, -30, 10, 10, 15, 20, 10, 0}};  // wholly above it
    for (const auto& c : cases) {
        view.RecycleCommandBlocks();
        view.BeginRender();
        view.AddDrawRect(c.x, c.y, c.w, c.h);
        view.AddDrawSprite({0xFF102030u, 0, 0, 4, 4, 0, 0, 1, 1});
        Device().m_LogCalls = true;
        Device().m_Log.clear();
        view.Render();
        Device().m_LogCalls = false;
        // The sprite draws through the clipped viewport.
        std::string viewportAtDraw;
        for (const std::string& call : Device().m_Log) {
            if (call.rfind("SetViewport", 0) == 0) viewportAtDraw = call;
            if (call.rfind("DrawPrimitiveUP", 0) == 0) break;
        }
        EXPECT_EQ(viewportAtDraw, "SetViewport " + std::to_string(c.vw) + " " + std::to_string(c.vh)) << c.x;
        EXPECT_EQ(Device().m_Viewport.X, c.vx) << c.x;
        EXPECT_EQ(Device().m_Viewport.Y, c.vy) << c.x;
        EXPECT_EQ(Device().m_Viewport.Width, c.vw) << c.x;
        EXPECT_EQ(Device().m_Viewport.Height, c.vh) << c.x;
    }
}

// An image command samples its texture point-filtered (1) when recorded so, else
// linearly (2); the sprite after it draws that way.
TEST_F(ViewFixture, ImageCommandsChooseTheFilter)
{
    struct Recorder : KWViewWnd {
        bool point = false;
        bool OnDraw() override
        {
            AddDrawObject(nullptr, point, false);
            AddDrawSprite({0xFF102030u, 10, 10, 16, 16, 0, 0, 1, 1});
            return true;
        }
    } w;
    w.SetRectValues(0, 0, 100, 100);
    w.UpdateScreenRects();
    for (const bool point : {true, false, true}) {
        w.point = point;
        Device().m_Draws.clear();
        w.DrawTree();
        ASSERT_EQ(Device().m_Draws.size(), 1u);
        for (uint32_t state : {SAMP_MAGFILTER, SAMP_MINFILTER, SAMP_MIPFILTER})
            EXPECT_EQ(Device().m_SamplerStates[0][state], point ? 1u : 2u) << point << " " << state;
    }
}

TEST_F(ViewFixture, LinesFitUpTo4096AndDrawIn256Chunks)
{
    KWColouredPoint a = {}, b = {};
    b.x = 1;
    b.r = 0x11;
    b.a = 0xFF;
    view.BeginRender();
    for (int i = 0; i < 4097; ++i) view.AddLine(a, b);
    EXPECT_EQ(view.m_Lines.m_VertexCount, 8192);
    EXPECT_EQ(view.m_Lines.m_pVertices[1].colour, 0xFF110000u);
    Device().m_Draws.clear();
    view.Render();
    int chunks = 0;
    for (const auto& d : Device().m_Draws) chunks += d.type == PT_LINELIST && d.count == 16;
    EXPECT_EQ(chunks, 256);
    view.BeginRender();
    EXPECT_EQ(view.m_Lines.m_VertexCount, 0);
}

namespace {
// The line segments the device drew (line lists and line strips of 20-byte vertices),
// each as its two ends' x coordinates.
std::vector<std::pair<float, float>> DrawnSegments(const PCDeviceRecorder& device)
{
    std::vector<std::pair<float, float>> out;
    for (const auto& d : device.m_Draws) {
        const auto x = [&](uint32_t i) {
            float f;
            std::memcpy(&f, d.vertices.data() + size_t(i) * d.stride, sizeof f);
            return f;
        };
        if (d.type == PT_LINELIST)
            for (uint32_t i = 0; i < d.count; ++i) out.push_back({x(2 * i), x(2 * i + 1)});
        else if (d.type == PT_LINESTRIP)
            for (uint32_t i = 0; i < d.count; ++i) out.push_back({x(i), x(i + 1)});
    }
    return out;
}
}  // namespace

TEST_F(ViewFixture, LineStripsAndOutlinesJoinSuccessivePoints)
{
    using Segments = std::vector<std::pair<float, float>>;
    // A strip of 3 points is 2 lines; the point after the count is never joined.
    KWColouredPoint strip[4] = {};
    for (int i = 0; i < 4; ++i) strip[i].x = float(i + 1);
    view.BeginRender();
    view.AddLineStrip(3, strip);
    ASSERT_EQ(view.m_Lines.m_VertexCount, 4);
    const float stripEnds[4] = {1, 2, 2, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.m_Lines.m_pVertices[i].x, stripEnds[i]) << i;
    view.AddLineStrip(1, strip);  // fewer than 2 points: nothing
    EXPECT_EQ(view.m_Lines.m_VertexCount, 4);

    const KWVector p[5] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}};
    struct Case {
        const char* what;
        std::function<void()> draw;
        Segments lines;
    } const cases[] = {
        {"polyline of 3", [&] { view.DrawPolyline3D(0xFFFFFFFFu, 3, p); }, {{1, 2}, {2, 3}}},
        {"polyline of 1", [&] { view.DrawPolyline3D(0xFFFFFFFFu, 1, p); }, {}},
        {"triangle", [&] { view.DrawTriangle3D(0xFFFFFFFFu, p[0], p[1], p[2]); }, {{1, 2}, {2, 3}, {3, 1}}},
        {"quad", [&] { view.DrawQuad3D(0xFFFFFFFFu, p[0], p[1], p[2], p[3]); }, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
    };
    for (const Case& c : cases) {
        Device().m_Draws.clear();
        c.draw();
        EXPECT_EQ(DrawnSegments(Device()), c.lines) << c.what;
    }
}

namespace {
std::vector<KWPolyInputVertex> PolygonBatchQuad()
{
    std::vector<KWPolyInputVertex> v(4);
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 0.5f, 1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80};
    return v;
}
}  // namespace

TEST_F(ViewFixture, PolygonsOfOneBlendModeSetTheBlendOnce)
{
    const auto quad = PolygonBatchQuad();
    view.BeginRender();
    for (uint32_t mode : {2u, 2u, 0u, 2u}) {
        view.SetPolyBlend(mode);
        view.AddPolygon(4, quad.data());
    }
    Device().m_LogCalls = true;
    Device().m_Log.clear();
    view.Render();
    // What reaches the device through the state cache: additive destination blending
    // (one, value 2) once for the first pair, the default for mode 0, additive again, and
    // the default restored after the batch.
    const std::string additive = "SetRenderState " + std::to_string(RS_DESTBLEND) + " 2";
    const std::string standard = "SetRenderState " + std::to_string(RS_DESTBLEND) + " 6";
    Log blends;
    for (const std::string& call : Device().m_Log)
        if (call == additive || call == standard) blends.push_back(call == additive ? "one" : "inverse");
    EXPECT_EQ(blends, (Log{"one", "inverse", "one", "inverse"}));
    Device().m_LogCalls = false;
}

// Each polygon draws with its own depth flags: writing from 0x4, testing (less-equal,
// 4) or not (always, 8). Fans take the first set, strips the second.
TEST_F(ViewFixture, PolygonsDrawWithTheirOwnDepthFlags)
{
    const auto quad = PolygonBatchQuad();
    const struct {
        bool write, test;
        uint32_t zwrite, zfunc;
    } cases[] = {{false, true, 0, 4}, {true, false, 1, 8}, {false, false, 0, 8}};
    for (const auto& c : cases) {
        view.BeginRender();
        view.SetPolyDepth(c.write, c.test);
        view.AddPolygon(4, quad.data());
        view.SetPolyDepthB(c.write, c.test);
        view.AddPolygonStrip(4, quad.data());
        uint32_t zwrite = Device().m_RenderStates[RS_ZWRITEENABLE], zfunc = Device().m_RenderStates[RS_ZFUNC];
        Device().m_LogCalls = true;
        Device().m_Log.clear();
        view.Render();
        Device().m_LogCalls = false;
        const std::string setWrite = "SetRenderState " + std::to_string(RS_ZWRITEENABLE) + " ";
        const std::string setFunc = "SetRenderState " + std::to_string(RS_ZFUNC) + " ";
        int draws = 0;
        for (const std::string& call : Device().m_Log) {
            if (call.rfind(setWrite, 0) == 0) zwrite = uint32_t(std::stoul(call.substr(setWrite.size())));
            if (call.rfind(setFunc, 0) == 0) zfunc = uint32_t(std::stoul(call.substr(setFunc.size())));
            if (call.rfind("DrawPrimitiveUP", 0) == 0) {
                ++draws;
                EXPECT_EQ(zwrite, c.zwrite) << c.write << c.test << " draw " << draws;
                EXPECT_EQ(zfunc, c.zfunc) << c.write << c.test << " draw " << draws;
            }
        }
        EXPECT_EQ(draws, 2) << c.write << c.test;
    }
}

TEST_F(ViewFixture, PolygonBatchTexturesStoreLimitsAndShadowReceivers)
{
    PCTexture tex, receiver;
    ASSERT_EQ(g_Device->CreateTexture(8, 8, 1, kFmtA8R8G8B8, &tex.m_pDeviceTexture), kOk);
    ASSERT_EQ(g_Device->CreateTexture(8, 8, 1, kFmtA8R8G8B8, &receiver.m_pDeviceTexture), kOk);
    PCDeviceTexture* t1 = tex.m_pDeviceTexture;
    KWTextureRecord receiving = {};
    receiving.m_FlagsWord = KWTextureRecord::kShadowReceiver;
    receiver.m_pRecord = &receiving;
    const auto quad = PolygonBatchQuad();

    view.BeginRender();
    view.SetPolyTexture(&tex);
    view.AddPolygon(4, quad.data());
    view.SetPolyTexture(nullptr);
    view.AddPolygon(4, quad.data());
    std::vector<KWPolyInputVertex> big(30, quad[0]);
    view.AddPolygon(30, big.data());  // over 29 vertices: dropped
    view.SetPolyTextureB(&tex);
    view.AddPolygonStrip(4, quad.data());
    EXPECT_EQ(view.m_PolyBatch.m_Count, 3u);
    EXPECT_EQ(view.m_PolyBatch.Record(2).flags & KWPolyBatch::kStrip, KWPolyBatch::kStrip);
    Device().m_Draws.clear();
    view.Render();
    ASSERT_GE(Device().m_Draws.size(), 3u);
    // The polygon without a texture draws with the previous one's.
    EXPECT_EQ(Device().m_Draws[0].texture0, t1);
    EXPECT_EQ(Device().m_Draws[1].texture0, t1);
    EXPECT_EQ(Device().m_Draws[0].type, uint32_t(PT_TRIANGLEFAN));
    EXPECT_EQ(Device().m_Draws[2].type, uint32_t(PT_TRIANGLESTRIP));
    EXPECT_EQ(view.m_PolyBatch.m_Count, 0u);

    // Two vertices make no triangle: neither a fan nor a strip reaches the device.
    view.BeginRender();
    view.AddPolygon(2, quad.data());
    view.AddPolygonStrip(2, quad.data());
    EXPECT_EQ(view.m_PolyBatch.m_Count, 2u);
    Device().m_Draws.clear();
    view.Render();
    EXPECT_EQ(Device().m_Draws.size(), 0u);

    // A shadow-receiving fan goes to the shadow pass and is drawn there as a strip, twice.
    display.m_ShadowsOn = 1;
    view.BeginRender();
    view.SetPolyTexture(&receiver);
    view.AddPolygon(4, quad.data());
    Device().m_Draws.clear();
    events.clear();
    view.Render();
    int strips = 0, fans = 0;
    for (const auto& d : Device().m_Draws) {
        strips += d.type == PT_TRIANGLESTRIP && d.count == 2;
        fans += d.type == PT_TRIANGLEFAN && d.stride == 28 && d.count == 2 && d.fvf == (FVF_XYZW | FVF_DIFFUSE | FVF_TEX1);
    }
    EXPECT_EQ(strips, 2);
    EXPECT_EQ(fans, 0);
    EXPECT_NE(std::find(events.begin(), events.end(), "TargetBegin"), events.end());

    // The store holds 1024 polygons.
    view.BeginRender();
    for (int i = 0; i < 1030; ++i) view.AddPolygon(4, quad.data());
    EXPECT_EQ(view.m_PolyBatch.m_Count, KWPolyBatch::kStoreSize);
    view.BeginRender();
}

// A polygon's texture samples clamped (3) in U with texture flag 0x100000 and in V with
// 0x200000, wrapping (1) otherwise, whatever the polygon before it used.
TEST_F(ViewFixture, PolygonTexturesClampUAndVByTheirFlags)
{
    PCTexture tex;
    ASSERT_EQ(g_Device->CreateTexture(8, 8, 1, kFmtA8R8G8B8, &tex.m_pDeviceTexture), kOk);
    KWTextureRecord record = {};
    tex.m_pRecord = &record;
    const auto quad = PolygonBatchQuad();
    display.m_UseShaders = true;
    const struct {
        uint32_t flags, u, v;
    } cases[] = {{0, 1, 1},
                 {KWTextureRecord::kClampV, 1, 3},
                 {KWTextureRecord::kClampU, 3, 1},
                 {KWTextureRecord::kClampU | KWTextureRecord::kClampV, 3, 3},
                 {0, 1, 1}};
    for (const auto& c : cases) {
        record.m_FlagsWord = c.flags;
        view.BeginRender();
        view.SetPolyTexture(&tex);
        view.AddPolygon(4, quad.data());
        Device().m_Draws.clear();
        view.Render();
        ASSERT_EQ(Device().m_Draws.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(Device().m_Draws[0].address0[0], c.u) << std::hex << c.flags;
        EXPECT_EQ(Device().m_Draws[0].address0[1], c.v) << std::hex << c.flags;
    }
}

// Casters' shadow-stage draws may leave texture stage 1 on; the shadow-receiving
// polygons drawn after them go through stage 0 alone, on both paths.
TEST_F(ViewFixture, ShadowPolygonsAfterTheCastersDrawWithStage1Off)
{
    const KWRecordExecutors logged = g_RecordExecutors;
    g_RecordExecutors.m_ShaderShadowStage = [](KWDrawRecord*) { SetTextureStageStateCached(1, TSS_COLOROP, TOP_MODULATE); };
    g_RecordExecutors.m_FixedShadowStage = g_RecordExecutors.m_ShaderShadowStage;
    PCTexture receiver;
    ASSERT_EQ(g_Device->CreateTexture(8, 8, 1, kFmtA8R8G8B8, &receiver.m_pDeviceTexture), kOk);
    KWTextureRecord receiving = {};
    receiving.m_FlagsWord = KWTextureRecord::kShadowReceiver;
    receiver.m_pRecord = &receiving;
    const auto quad = PolygonBatchQuad();
    display.m_ShadowsOn = 1;
    for (const bool shaders : {false, true}) {
        display.m_UseShaders = shaders;
        display.stage1AtUnbind = 0;
        view.BeginRender();
        view.SetPolyTexture(&receiver);
        view.AddPolygon(4, quad.data());
        view.m_Buckets[13].Append(&records[13], 1);
        view.Render();
        EXPECT_EQ(display.stage1AtUnbind, TOP_DISABLE) << "shaders " << shaders;
        view.PrepareDraw();
    }
    g_RecordExecutors = logged;
}

// After drawing a record, a bucket or sorted pass keeps its instance's CPU vertex copy
// in use only when the copy was stamped this frame; a stale copy is dropped, and the
// other instance flags stay.
TEST_F(ViewFixture, ACopyStaysInUseOnlyWhileStampedEveryFrame)
{
    const int32_t frame = g_Timer.m_FrameCount;
    g_Timer.m_FrameCount = 40;
    PCEntityCache fresh, stale;
    for (int bucket : {3, 0}) {  // a bucket pass, then sorted pass 0
        fresh.Flags() = stale.Flags() = PCEntityCache::kCopyInUse | PCEntityCache::kCopyLent;
        fresh.CopyFrame() = 40;
        stale.CopyFrame() = 39;
        KWDrawRecord a = Record(1, 0, 0), b = Record(2, 0, 0);
        a.m_pInstance = &fresh;
        b.m_pInstance = &stale;
        view.BeginRender();
        view.m_Buckets[bucket].Append(&a, 1);
        view.m_Buckets[bucket].Append(&b, 1);
        view.Render();
        EXPECT_EQ(fresh.Flags(), PCEntityCache::kCopyInUse | PCEntityCache::kCopyLent) << "bucket " << bucket;
        EXPECT_EQ(stale.Flags(), PCEntityCache::kCopyLent) << "bucket " << bucket;
    }
    g_Timer.m_FrameCount = frame;
}

// Glow records sample their texture clamped in U and V on stage 0 (clamp is address
// mode 3), whichever path draws them.
TEST_F(ViewFixture, GlowRecordsDrawWithSampler0Clamped)
{
    static uint32_t s_Address[2];
    const KWRecordExecutors logged = g_RecordExecutors;
    g_RecordExecutors.m_Shader = [](KWDrawRecord*) {
        const auto* d = static_cast<PCDeviceRecorder*>(g_Device);
        s_Address[0] = d->m_SamplerStates[0][SAMP_ADDRESSU];
        s_Address[1] = d->m_SamplerStates[0][SAMP_ADDRESSV];
    };
    g_RecordExecutors.m_Fixed = g_RecordExecutors.m_Shader;
    display.m_ShadowsOn = 1;
    for (const bool shaders : {false, true}) {
        display.m_UseShaders = shaders;
        s_Address[0] = s_Address[1] = 0;
        view.BeginRender();
        view.m_Buckets[4].Append(&records[4], 1);
        view.Render();
        EXPECT_EQ(s_Address[0], 3u) << "shaders " << shaders;
        EXPECT_EQ(s_Address[1], 3u) << "shaders " << shaders;
        view.PrepareDraw();
    }
    g_RecordExecutors = logged;
}

TEST_F(ViewFixture, Text3DIsCentredByItsAlignmentAndNotDrawnBehindTheCamera)
{
    g_Transforms.ViewScreen = KWMatrix::Identity();
    view.DrawText3D({100, 100, 0, 1}, 4, "ab\nc", 0xFFFFFFFFu);
    ASSERT_EQ(display.glyphs.size(), 3u);
    EXPECT_EQ(display.glyphs[0], std::make_pair(88.0f, 88.0f));
    EXPECT_EQ(display.glyphs[1], std::make_pair(100.0f, 88.0f));
    EXPECT_EQ(display.glyphs[2], std::make_pair(88.0f, 100.0f));
    display.glyphs.clear();

    // The glyphs draw with the depth test off, whatever it was before.
    SetRenderStateCached(RS_ZENABLE, 1);
    Device().m_LogCalls = true;
    Device().m_Log.clear();
    view.DrawText3D({100, 100, 0, 1}, 0, "ab", 0xFFFFFFFFu);
    const std::string zPrefix = "SetRenderState " + std::to_string(RS_ZENABLE) + " ";
    std::string depthTest = "1";
    Log glyphDepthTests;
    for (const std::string& call : Device().m_Log) {
        if (call.rfind(zPrefix, 0) == 0) depthTest = call.substr(zPrefix.size());
        if (call.rfind("DrawPrimitiveUP", 0) == 0) glyphDepthTests.push_back(depthTest);
    }
    EXPECT_EQ(glyphDepthTests, (Log{"0", "0"}));
    Device().m_LogCalls = false;

    // Each alignment code places the 36 x 24 text of "abc\nd" around the point, which
    // projects to (110, 160) / 2 = (55, 80): its z reaches the screen's y through [2][1].
    g_Transforms.ViewScreen = KWMatrix::Identity();
    g_Transforms.ViewScreen.m[2][1] = 1.0f;
    g_Transforms.ViewScreen.m[3][0] = 10.0f;
    g_Transforms.ViewScreen.m[3][1] = 20.0f;
    g_Transforms.ViewScreen.m[3][3] = 2.0f;
    const std::pair<float, float> topLeft[10] = {{55, 80}, {55, 56}, {55, 68}, {37, 80}, {37, 68},
                                                 {37, 56}, {19, 80}, {19, 68}, {19, 56}, {55, 80}};
    for (int alignment = 0; alignment < 10; ++alignment) {
        display.glyphs.clear();
        view.DrawText3D({100, 100, 40, 1}, alignment, "abc\nd", 0xFFFFFFFFu);
        ASSERT_EQ(display.glyphs.size(), 4u) << alignment;
        const auto [x, y] = topLeft[alignment];
        EXPECT_EQ(display.glyphs[0], std::make_pair(x, y)) << "alignment " << alignment;
        EXPECT_EQ(display.glyphs[3], std::make_pair(x, y + 12)) << "alignment " << alignment;
    }
    // Every element of the x, y and w columns counts: (1, 2, 3, 1) projects to
    // x = 2 + 6 + 15 + 7 = 30, y = 1 + 8 + 6 - 3 = 12, w = 0.5 + 0.5 + 1.5 - 0.5 = 2.
    const float columns[3][4] = {{2, 3, 5, 7}, {1, 4, 2, -3}, {0.5f, 0.25f, 0.5f, -0.5f}};
    for (int row = 0; row < 4; ++row) {
        g_Transforms.ViewScreen.m[row][0] = columns[0][row];
        g_Transforms.ViewScreen.m[row][1] = columns[1][row];
        g_Transforms.ViewScreen.m[row][3] = columns[2][row];
    }
    display.glyphs.clear();
    view.DrawText3D({1, 2, 3, 1}, 0, "x", 0xFFFFFFFFu);
    ASSERT_EQ(display.glyphs.size(), 1u);
    EXPECT_EQ(display.glyphs[0], std::make_pair(15.0f, 6.0f));

    display.glyphs.clear();
    g_Transforms.ViewScreen = KWMatrix::Identity();
    g_Transforms.ViewScreen.m[3][3] = -1.0f;  // w <= 0
    view.DrawText3D({100, 100, 0, 1}, 0, "x", 0xFFFFFFFFu);
    EXPECT_TRUE(display.glyphs.empty());
}

// The window's 2D lines, frames and filled rectangles: 20-byte vertices {x, y, the
// display's 2D depth, 1, colour} at the window's screen position plus their coordinates,
// the colour's red and blue bytes swapped. They draw with the depth test off and alpha
// blending on, and leave the depth test at the display's own setting (here the
// W-buffer, 2) and blending off, whatever the depth test was before.
TEST_F(ViewFixture, TwoDimensionalPrimitivesDrawWithoutTheDepthTestAndRestoreIt)
{
    display.m_Settings.depthMode = 2;
    display.m_Depth2D = 0.25f;
    view.SetRectValues(10, 20, 100, 100);
    view.UpdateScreenRects();
    const std::string zPrefix = "SetRenderState " + std::to_string(RS_ZENABLE) + " ";
    const std::string blendPrefix = "SetRenderState " + std::to_string(RS_ALPHABLENDENABLE) + " ";
    // The rectangle from (1, 2) to (30, 40) at (10, 20): the corners in turn, back to the first.
    const std::vector<std::pair<float, float>> loop = {{11, 22}, {40, 22}, {40, 60}, {11, 60}, {11, 22}};
    const struct {
        const char* name;
        std::function<void(KWViewWnd&)> draw;
        uint32_t type, count;
        std::vector<std::pair<float, float>> points;
    } primitives[] = {
        {"line", [](KWViewWnd& v) { v.DrawLine2D(0xFF102030u, 1, 2, 30, 40); }, PT_LINELIST, 1, {{11, 22}, {40, 60}}},
        {"frame", [](KWViewWnd& v) { v.DrawFrame2D(0xFF102030u, 1, 2, 30, 40); }, PT_LINESTRIP, 4, loop},
        {"filled rectangle", [](KWViewWnd& v) { v.FillRect2D(0xFF102030u, 1, 2, 30, 40); }, PT_TRIANGLEFAN, 2,
         {loop.begin(), loop.begin() + 4}},
    };
    Device().m_LogCalls = true;
    for (const auto& p : primitives) {
        SCOPED_TRACE(p.name);
        SetRenderStateCached(RS_ZENABLE, 1);
        SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
        Device().m_Log.clear();
        Device().m_Draws.clear();
        p.draw(view);
        std::string depthTest = "1", blending = "0";
        Log atDraw;
        for (const std::string& call : Device().m_Log) {
            if (call.rfind(zPrefix, 0) == 0) depthTest = call.substr(zPrefix.size());
            if (call.rfind(blendPrefix, 0) == 0) blending = call.substr(blendPrefix.size());
            if (call.rfind("DrawPrimitiveUP", 0) == 0) atDraw.push_back(depthTest + " " + blending);
        }
        EXPECT_EQ(atDraw, Log{"0 1"});
        EXPECT_EQ(CachedRenderState(RS_ZENABLE), 2u);
        EXPECT_EQ(CachedRenderState(RS_ALPHABLENDENABLE), 0u);

        ASSERT_EQ(Device().m_Draws.size(), 1u);
        const auto& d = Device().m_Draws[0];
        EXPECT_EQ(d.type, p.type);
        EXPECT_EQ(d.count, p.count);
        ASSERT_EQ(d.stride, 20u);
        ASSERT_EQ(d.vertices.size(), 20 * p.points.size());
        std::vector<std::pair<float, float>> points;
        for (size_t i = 0; i < p.points.size(); ++i) {
            float xyzw[4];
            uint32_t colour;
            std::memcpy(xyzw, d.vertices.data() + 20 * i, 16);
            std::memcpy(&colour, d.vertices.data() + 20 * i + 16, 4);
            points.emplace_back(xyzw[0], xyzw[1]);
            EXPECT_EQ(xyzw[2], 0.25f) << i;
            EXPECT_EQ(xyzw[3], 1.0f) << i;
            EXPECT_EQ(colour, 0xFF302010u) << i;
        }
        EXPECT_EQ(points, p.points);
    }
    Device().m_LogCalls = false;
}

TEST_F(ViewFixture, MoviesOpenAdvanceAndClose)
{
    EXPECT_EQ(view.OpenMovie("missing", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(view.m_MovieDone, 1);
    view.CloseMovie();
    events.clear();
    display.movieFrames = 2;
    EXPECT_EQ(view.OpenMovie("clip", 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(view.m_MovieDone, 0);
    // The display pauses and resumes the movies of its top-level windows.
    display.m_Windows.AddTail(&view.m_ListNode);
    display.SetMoviesPaused(true);
    display.SetMoviesPaused(false);
    display.m_Windows.Remove(&view.m_ListNode);
    EXPECT_EQ(events, (Log{"MoviePaused", "MovieRuns"}));
    events.clear();
    view.AdvanceMovie();
    view.AdvanceMovie();
    EXPECT_EQ(view.m_MovieDone, 0);
    view.AdvanceMovie();  // the clip's end closes it
    EXPECT_EQ(view.m_MovieDone, 1);
    EXPECT_EQ(view.m_pMovie, nullptr);
    EXPECT_EQ(events, (Log{"MovieStop", "MovieRelease", "ReapplyMode"}));
}

TEST_F(ViewFixture, TextGridCellsDrawAsGlyphsInTheirCellsAndColours)
{
    view.m_Flags |= KWWnd::kHasText;
    view.SetRectValues(20, 10, 48, 24);
    view.UpdateScreenRects();
    KWWnd::Printf(&view, "~C302A\nB");
    view.BeginRender();
    view.Render();
    ASSERT_EQ(display.glyphs.size(), 2u);
    EXPECT_EQ(display.glyphs[0], std::make_pair(20.0f, 10.0f));
    EXPECT_EQ(display.glyphs[1], std::make_pair(20.0f, 22.0f));
    // Colour levels l become bytes l x 85: red 3, green 0, blue 2.
    const auto& d = Device().m_Draws.back();
    uint32_t argb;
    std::memcpy(&argb, d.vertices.data() + 16, 4);
    EXPECT_EQ(argb, 0xFFFF00AAu);

    // The developer's wireframe switch covers the scene only: the grid draws solid (fill
    // mode 3) on both paths.
    const uint32_t savedFlags = g_ParentRenderState.flags;
    g_ParentRenderState.flags |= 1u;
    for (const bool shaders : {true, false}) {
        display.m_UseShaders = shaders;
        display.glyphFillModes.clear();
        view.BeginRender();
        EXPECT_EQ(Device().m_RenderStates[RS_FILLMODE], 2u);
        view.Render();
        EXPECT_EQ(display.glyphFillModes, (std::vector<uint32_t>{3u, 3u})) << "shaders " << shaders;
    }
    g_ParentRenderState.flags = savedFlags;
}

TEST_F(ViewFixture, LoadIndicatorDrawsIntoAViewWithItsFlag)
{
    KWLoadQueue queue;
    queue.m_Activity.m_Display = 1;
    KWLoadQueue* saved = g_LoadQueue;
    g_LoadQueue = &queue;
    for (uint32_t flags : {0u, uint32_t(KWWnd::kLoadIndicator)}) {
        view.m_Flags = flags;
        Device().m_Draws.clear();
        view.DrawTree();
        int rects = 0;
        for (const auto& d : Device().m_Draws) rects += d.type == PT_TRIANGLEFAN && d.stride == 20;
        // Four boxes, each an outer square and a level square.
        EXPECT_EQ(rects, flags ? 8 : 0);
    }
    g_LoadQueue = saved;
}
