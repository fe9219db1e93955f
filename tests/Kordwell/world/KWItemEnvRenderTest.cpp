// Drawing a view: zones and their objects, portal veils, the backdrop, the mirrored
// pass and the main list with its cull modes, observed through what they leave (the
// draw records queued in the view's buckets, the view's polygon calls) and test items.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/MapViewRig.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::LookCamera;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

HashCode Entity(int k) { return 0x02000000u + HashCode(k); }

// An item that records how it was drawn.
struct ProbeItem : KWItem {
    struct Draw {
        uint32_t pass;
        uint8_t mirror;
        KWMatrix parent;
        KWLightManager* lights;
        uint32_t lightSet;
        KWFogState fog;
    };
    std::vector<Draw>* log = nullptr;
    int result = 0;
    KWBox box{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};

    int RenderItem(const KWMatrix*, const KWRenderState*) override
    {
        KWLightManager* lights = KWLightManager::GetCurrent();
        if (log)
            log->push_back({g_RenderPassFlags, g_MirrorFlag, g_Transforms.WorldParent, lights,
                            lights ? lights->GetCurrentSet() : 0xFFFFu, g_FogState});
        return result;
    }
    bool GetBounds(KWBox* out, uint32_t) override
    {
        const KWVector p = m_WorldMatrix.GetRow(3);
        *out = {{box.m_Min.x + p.x, box.m_Min.y + p.y, box.m_Min.z + p.z, 0},
                {box.m_Max.x + p.x, box.m_Max.y + p.y, box.m_Max.z + p.z, 0}};
        return true;
    }
    void Place(float x, float y, float z) { m_WorldMatrix.SetRow(3, {x, y, z, 1}); }
};

// A backdrop animator that records the matrix and the fog it was drawn with.
struct ProbeBackdrop : KWItemAnimator {
    static std::vector<KWVector> s_Drawn;
    static std::vector<KWFogState> s_Fog;
    int Render(const KWMatrix* parent, const KWRenderState*, uint32_t*) override
    {
        s_Drawn.push_back(parent->GetRow(3));
        s_Fog.push_back(g_FogState);
        return 0;
    }
};
std::vector<KWVector> ProbeBackdrop::s_Drawn;
std::vector<KWFogState> ProbeBackdrop::s_Fog;

struct RenderEnv : TestSupport::TestItemEnv {
    int backdropsMade = 0;
    KWItemAnimator* CreateMap(KWPlacementItem*, uint32_t) override
    {
        ++backdropsMade;
        return new ProbeBackdrop;
    }
};

class MapRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Env = new RenderEnv;
        m_View = m_Env->CreateView(0);
        SetCurrentView(&m_Wnd);
        ProbeBackdrop::s_Drawn.clear();
        ProbeBackdrop::s_Fog.clear();
        g_Transforms.WorldParent = KWMatrix::Identity();
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        g_ReflectionHeight = 0.0f;
        g_Transforms.WorldParent = KWMatrix::Identity();
        for (ProbeItem* i : m_Items) {
            m_Env->RemoveItem(i);
            delete i;
        }
        m_Env->RemoveView(m_View);
        delete m_Env;
    }
    KWItemAnimator_Map* Add(MapFileFixture& f, int k = 0)
    {
        return m_Env->AddMap(f.File(), MapFileFixture::Code(k), nullptr);
    }
    void Frame(const KWVector& from = {5, 5, 0, 1}, const KWVector& to = {500, 5, 0, 1})
    {
        m_Camera.Look(from, to);
        m_Env->BeginView(m_View, &m_Camera, m_Camera.WorldMatrix());
        m_Env->RenderView(m_View);
    }
    // The records the meshes queued since the last call (the buckets are emptied).
    std::vector<KWDrawRecord> Queued()
    {
        std::vector<KWDrawRecord> all;
        for (KWRenderBucket& b : m_Wnd.m_Buckets) {
            for (KWDrawRecord& r : b) all.push_back(r);
            b.Empty();
        }
        return all;
    }
    ProbeItem* Item(uint32_t mask, uint8_t cullMode, float x, float y, float z)
    {
        auto* i = new ProbeItem;
        i->log = &m_Draws;
        i->CullMode() = cullMode;
        i->Place(x, y, z);
        m_Env->AddItem(i, mask, 10);
        m_Items.push_back(i);
        return i;
    }

    TestSupport::ScopedDisplay m_Display;
    LookCamera m_Camera;
    KWViewWnd m_Wnd;
    RenderEnv* m_Env = nullptr;
    KWItemEnvView* m_View = nullptr;
    std::vector<ProbeItem*> m_Items;
    std::vector<ProbeItem::Draw> m_Draws;
};

TEST_F(MapRender, NoMapDrawsNothingAndKeepsTheFog)
{
    g_FogState = {0x11223344u, 1, 2, 3, 4, 1};
    Item(0, 0, 0, 0, 0);
    m_Env->RenderView(m_View);
    EXPECT_EQ(g_FogState.colour, 0x11223344u);
    EXPECT_TRUE(m_Draws.empty());
}

// Row(3) whose zones list placement 0 (an entity at x = 15, in zone 1) twice; the map
// has two texture-animation values (no zone or placement names one).
MapFileFixture* SharedObject(const std::vector<GeoFileBuilder::Level>& levels = {}, float x = 15)
{
    MapSpec s = MapSpec::Row(3);
    s.textureAnims = 2;
    s.placements.resize(1);
    s.placements[0].position[0] = x;
    s.placements[0].position[1] = 5;
    s.placements[0].entity = Entity(1);
    s.zones[0].objects = {0};
    s.zones[1].objects = {0};
    s.zones[2].objects = {0};
    return new MapFileFixture({s}, "LEVEL1", [levels](GeoFileBuilder& b) {
        // Meshes that skip their own frustum test (the map tests the object first).
        TestSupport::MeshSpec mesh;
        mesh.flags |= 0x20;
        b.AddEntityEntry(Entity(2), b.AddMesh(0, mesh));
        b.AddEntityEntry(Entity(3), b.AddMesh(0, mesh));
        b.AddEntityEntry(Entity(1), b.AddMesh(0, mesh), levels.empty() ? -1 : b.AddLevelList(levels));
    });
}

TEST_F(MapRender, AnObjectOfTwoVisibleZonesIsDrawnOncePerView)
{
    std::unique_ptr<MapFileFixture> f(SharedObject());
    ASSERT_TRUE(f->Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m = Add(*f);
    ASSERT_TRUE(m_Env->IsZoneResident(m->m_MapIndex << 8));
    Frame();
    std::vector<KWDrawRecord> queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    KWMapObject* o = m->m_State.GetObject(0);
    // The object's draw instance of its level 0, and the map's image current.
    ASSERT_NE(o->m_Buffers.Instances(0), nullptr);
    EXPECT_EQ(queued[0].m_pInstance, o->m_Buffers.Instances(0));
    EXPECT_EQ(queued[0].m_pGeoImage, f->File()->GetImage());
    EXPECT_EQ(g_DistanceFade.m_On, 0);
    EXPECT_EQ(g_CurrentRenderState.keyA[0], 0);
    EXPECT_EQ(g_CurrentRenderState.keyA[1], 1);
    EXPECT_EQ(KWLightManager::GetCurrent(), nullptr);  // cleared after the view
    Frame();  // the next view draws it again
    EXPECT_EQ(Queued().size(), 1u);

    // Behind the camera's zone the object is no candidate: its box is off the rectangle.
    Frame({25, 5, 0, 1}, {500, 5, 0, 1});
    EXPECT_EQ(Queued().size(), 0u);
}

// An object is a candidate when it is always drawn, or when its box may reach the zone's
// clip rectangle and its home zone is resident. Its entity's sphere stays in the
// frustum in every case, so only the candidate test decides.
TEST_F(MapRender, ObjectCandidatesNeedTheirBoxOnTheRectangleAndAResidentHomeZone)
{
    // A box well above the view (60 degrees up from the camera at y = 5).
    const KWBox offScreen{{14, 20, -1, 0}, {16, 21, 1, 0}};
    struct Case {
        const char* name;
        bool boxOffScreen;
        int16_t home;  // 1 the object's own zone, 2 a zone switched out, -1 none
        uint16_t flags;
        size_t drawn;
    } cases[] = {
        {"box on the rectangle, home resident", false, 1, 0, 1},
        {"box off the rectangle, home resident", true, 1, 0, 0},
        {"box on the rectangle, no home zone", false, -1, 0, 0},
        {"box on the rectangle, home zone not resident", false, 2, 0, 0},
        {"always drawn: box off the rectangle, no home zone", true, -1, KWMapObject::kAlwaysDraw, 1},
        {"always drawn: box off the rectangle, home zone not resident", true, 2, KWMapObject::kAlwaysDraw, 1},
    };
    std::unique_ptr<MapFileFixture> f(SharedObject());
    ASSERT_TRUE(f->Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m = Add(*f);
    KWMapObject* o = m->m_State.GetObject(0);
    ASSERT_EQ(o->m_HomeZone, 1);
    ASSERT_GT(o->m_Radius, 0.0f);
    const KWBox box = o->m_Box;
    ASSERT_TRUE(m->m_State.GetZone(2)->m_Resident);
    m->m_State.GetZone(2)->m_Resident = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o->m_Box = c.boxOffScreen ? offScreen : box;
        o->m_HomeZone = c.home;
        o->m_Flags = c.flags;
        Frame();
        EXPECT_EQ(Queued().size(), c.drawn);
    }
}

TEST_F(MapRender, DetailLevelsFollowTheDistanceToTheNearestView)
{
    // Level 0 (entity 2) up to 20 units, level 1 (entity 3) beyond.
    std::unique_ptr<MapFileFixture> f(SharedObject({{Entity(2), 20, 0, 0, 0, 0, 0}, {Entity(3), 0, 0, 0, 0, 0, 0}}, 25));
    ASSERT_TRUE(f->Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m = Add(*f);
    KWGeoFileHeader* h = f->File()->GetImage();
    Frame({5, 5, 0, 1});  // 20 units away: level 1
    std::vector<KWDrawRecord> queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_pEntity, h->FindEntity(Entity(3))->m_Entry.Target<KWGeoEntity>());
    EXPECT_EQ(queued[0].m_pInstance, m->m_State.GetObject(0)->m_Buffers.Instances(1));
    Frame({15, 5, 0, 1});  // 10 units away: level 0
    queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_pEntity, h->FindEntity(Entity(2))->m_Entry.Target<KWGeoEntity>());
    EXPECT_EQ(queued[0].m_pInstance, m->m_State.GetObject(0)->m_Buffers.Instances(0));
}

TEST_F(MapRender, FadesAndTextureFramesAroundAnObjectsDraw)
{
    struct Case {
        const char* name;
        std::vector<GeoFileBuilder::Level> levels;
        uint8_t fadeOn;
        uint32_t exempt;
        float start, end;
        uint8_t blendB;
    } cases[] = {
        // Level 1 (beyond 10) computes a fade factor over 0..40: 0.5 at 20 units.
        {"fade factor", {{Entity(2), 10, 0, 0, 0, 0, 0}, {Entity(3), 0, 0, 40, 0, 4, 0}}, 0, 0, 0, 0, 128},
        // The blended selector fades level 0 out from 5 to 30 less the base distance (the
        // entity's word 60, here its sphere radius, the square root of 3), fade kind 3.
        {"distance fade", {{Entity(2), 30, 5, 0, 0, 0x41, 3}}, 1, 3, 5, 30 - std::sqrt(3.0f), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MapFileFixture> f(SharedObject(c.levels, 25));
        ASSERT_TRUE(f->Linked()) << GetGeoLinkContext().m_Message;
        KWItemAnimator_Map* m = Add(*f);
        // The object's frame is its base frame 2 plus texture-animation value 1: 3.25.
        m->m_State.GetObject(0)->m_TextureFrame = 2;
        m->m_State.GetObject(0)->m_TextureAnim = 1;
        ASSERT_EQ(m->m_State.m_Values.GetCount(), 2);
        m->m_State.m_Values[0] = 7.5f;
        m->m_State.m_Values[1] = 1.25f;
        Queued();
        Frame({5, 5, 0, 1});
        const std::vector<KWDrawRecord> queued = Queued();
        ASSERT_EQ(queued.size(), 1u);
        const KWDrawRecord& d = queued[0];
        // The record holds the fade as clip-space end and scale (k the depth scale).
        const float k = g_ProjectionDepthScale;
        EXPECT_EQ(d.m_FadeOn, c.fadeOn);
        EXPECT_EQ(d.m_FadeExempt, c.exempt);
        if (c.fadeOn) {
            EXPECT_NEAR(d.m_FadeEnd, c.end * k, 1e-5f * k);
            EXPECT_NEAR(d.m_FadeScale * (c.start * k - c.end * k), 1.0f, 1e-5f);
        }
        EXPECT_EQ(d.m_State.blendB, c.blendB);
        EXPECT_EQ(d.m_State.keyA[0], 3);
        EXPECT_EQ(d.m_State.keyA[1], 4);
        EXPECT_EQ(d.m_State.blendA, 64);  // a quarter of the way to frame 4
        // Everything back after the zone.
        EXPECT_EQ(g_DistanceFade.m_On, 0);
        EXPECT_EQ(g_CurrentRenderState.blendB, 0);
        EXPECT_EQ(g_CurrentRenderState.keyA[0], 0);
        m_Env->ReleaseMaps();
    }
}

TEST_F(MapRender, PortalVeilsFadeInOverTheLastThreeUnitsOfTheRange)
{
    MapSpec s = MapSpec::Row(2);
    s.portals[0].outline = {{10, 0, -5, 1, 0, 0, 0xFF0000FFu}, {10, 10, -5, 1, 0, 1, 0xFF00FF00u},
                            {10, 10, 5, 1, 1, 1, 0xFFFF0000u}, {10, 0, 5, 1, 1, 0, 0xFF123456u}};
    s.portals[0].outlineFlags = 1;
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    Add(f);
    KWGeoMapPortal* portal = f.Map(0)->GetPortal(0);
    m_Camera.Look({5, 5, 0, 1}, {500, 5, 0, 1});
    m_Camera.UpdateDisplay(0);
    KWVector corner{10, 0, -5, 1}, clip;
    Vec4Transform(&clip, &corner, &g_Transforms.View);
    Vec4Transform(&clip, &clip, &g_Transforms.CullProjection);
    const float depth = clip.z;  // every outline point lies at this clip depth

    struct Case {
        float range;
        bool drawn;
        uint32_t alpha;
    } cases[] = {
        {0.5f, false, 0},             // below 1: no veil
        {depth, true, 0x7F},          // at the range: half the alpha
        {depth + 1.5f, true, 0x3F},   // halfway
        {depth + 3.5f, false, 0},     // more than 3 units short of the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        portal->m_Range = c.range;
        KWPolyBatch& batch = m_Wnd.m_PolyBatch;
        batch.Reset();
        m_Wnd.SetPolyCull(true);
        Frame();
        ASSERT_EQ(batch.m_Count, c.drawn ? 2u : 0u);  // from both zones' lists
        if (!c.drawn) continue;
        EXPECT_EQ(batch.m_Flags[0] & KWPolyBatch::kCull, 0u);  // culling back off after the veil
        const KWPolyRecord& r = batch.Record(batch.m_Count - 1);
        ASSERT_EQ(r.vertexCount, 4u);
        EXPECT_EQ(r.blendMode, 0u);
        // The batch stores colours as A R G B: the outline's bytes R, G, B swap ends.
        EXPECT_EQ(r.vertices[0].colour & 0x00FFFFFFu, 0x563412u);  // reversed order
        EXPECT_EQ(r.vertices[3].colour & 0x00FFFFFFu, 0xFF0000u);
        EXPECT_NEAR(double(r.vertices[0].colour >> 24), double(c.alpha), 1.0);
    }
}

TEST_F(MapRender, BackdropFollowsTheCameraAndTheViewValueComesFromTheZone)
{
    MapSpec s = MapSpec::Row(2);
    s.backdrops = {0x02000009u};
    s.zones[0].info.backdrop = 0;
    s.zones[0].info.flags32 = 1;
    s.zones[0].info.backdropHeight = 7;
    s.zones[1].info.flags34 = 1;
    s.zones[1].info.viewValue = 42;
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* map = Add(f);
    // The backdrop takes the fog of its own zone, though the zone drawn last is another.
    KWMapZoneState& own = map->m_State.m_Zones[0];
    own.m_FogColour = 0x10203040u;
    own.m_FogStart = 2;
    own.m_FogEnd = 30;
    own.m_FogFar = 0.75f;
    own.m_FogNear = 0.25f;
    own.m_FogOn = 1;
    KWMapZoneState& next = map->m_State.m_Zones[1];
    next.m_FogColour = 0x99999999u;
    next.m_FogStart = next.m_FogEnd = next.m_FogFar = next.m_FogNear = 9;
    next.m_FogOn = 0;
    Frame({5, 5, 1, 1});
    ASSERT_EQ(ProbeBackdrop::s_Drawn.size(), 1u);
    const KWVector p = ProbeBackdrop::s_Drawn[0];
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 7.0f);
    EXPECT_EQ(p.z, 1.0f);
    EXPECT_EQ(m_Wnd.m_ZoneValue, 42u);
    ASSERT_EQ(ProbeBackdrop::s_Fog.size(), 1u);
    const KWFogState& fog = ProbeBackdrop::s_Fog[0];
    EXPECT_EQ(fog.colour, 0x10203040u);
    EXPECT_EQ(fog.start, 2.0f);
    EXPECT_EQ(fog.end, 30.0f);
    EXPECT_EQ(fog.farAmount, 0.75f);
    EXPECT_EQ(fog.nearAmount, 0.25f);
    EXPECT_EQ(fog.on, 1);
    Frame({6, 5, 2, 1});
    EXPECT_EQ(m_Env->backdropsMade, 1);  // made once, kept in its slot
    EXPECT_EQ(ProbeBackdrop::s_Drawn.back().x, 6.0f);
}

// Of the drawn zones whose description supplies a view value, the first one (the
// camera's own zone comes first) gives it; a later one does not replace it.
TEST_F(MapRender, TheFirstDrawnZoneWithAViewValueGivesIt)
{
    MapSpec s = MapSpec::Row(2);
    s.zones[0].info.flags34 = 1;
    s.zones[0].info.viewValue = 41;
    s.zones[1].info.flags34 = 1;
    s.zones[1].info.viewValue = 42;
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    Add(f);
    Frame({5, 5, 0, 1});  // zone 0, looking through the portal into zone 1
    EXPECT_EQ(m_Wnd.m_ZoneValue, 41u);
    Frame({15, 5, 0, 1});  // zone 1, zone 0 behind the camera
    EXPECT_EQ(m_Wnd.m_ZoneValue, 42u);
}

TEST_F(MapRender, MirroredAndVisibleZoneItemsHandTheirMatricesToTheMainList)
{
    MapFileFixture f({MapSpec::Row(3)});
    ASSERT_TRUE(f.Linked());
    KWItemAnimator_Map* map = Add(f);
    g_ReflectionHeight = 2.0f;
    ProbeItem* mirrored = Item(1u << 3, 0, 15, 5, 0);
    ProbeItem* hidden = Item(1u << 3, 0, 15, 500, 0);  // outside every zone: not mirrored
    Frame();
    // Mirrored first (pass bit 3, the flag, y reflected about 2), then the main list.
    ASSERT_EQ(m_Draws.size(), 2u);  // the item outside every zone is drawn by neither pass
    EXPECT_EQ(m_Draws[0].pass & 8, 8u);
    EXPECT_EQ(m_Draws[0].mirror, 1);
    KWVector up{0, 5, 0, 1}, r;
    Vec4Transform(&r, &up, &m_Draws[0].parent);
    EXPECT_FLOAT_EQ(r.y, -1.0f);
    EXPECT_EQ(m_Draws[1].pass, 2u);  // matrices kept from the mirrored pass
    EXPECT_EQ(m_Draws[1].mirror, 0);
    // Map 0's light sets are current while the view draws; the item's zone selects.
    EXPECT_EQ(m_Draws[1].lights, m_Env->GetLightManager());
    EXPECT_EQ(m_Draws[1].lightSet, 1u);
    EXPECT_EQ(KWLightManager::GetCurrent(), nullptr);
    EXPECT_FALSE(mirrored->m_TransformFlags & KWPlacementItem::XF_PRECOMPUTED);
    EXPECT_EQ(g_MirrorFlag, 0);
    EXPECT_FLOAT_EQ(g_Transforms.WorldParent.m[1][1], 1.0f);
    (void)hidden;

    // The visible-zone list: pass bit 2; an item whose result has bit 1 keeps computing.
    m_Draws.clear();
    ProbeItem* listed = Item(1u << 2, 0, 25, 5, 0);
    listed->result = 2;
    m_Env->RenderVisibleItems();
    ASSERT_EQ(m_Draws.size(), 1u);
    EXPECT_EQ(m_Draws[0].pass & 4, 4u);
    EXPECT_FALSE(listed->m_TransformFlags & KWPlacementItem::XF_PRECOMPUTED);

    // With the map hidden no zone is drawn and none sets its fog: the mirrored item is
    // drawn with the view's neutral fog, tint 0x80808080, start and far amount the
    // smallest normal float, end and near amount the largest, off. The caller's fog is
    // back afterwards.
    m_Draws.clear();
    map->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    const KWFogState saved = g_FogState, before = {0x11223344u, 1, 2, 3, 4, 1};
    g_FogState = before;
    Frame();
    ASSERT_FALSE(m_Draws.empty());
    EXPECT_EQ(m_Draws[0].pass & 8, 8u);
    const KWFogState& fog = m_Draws[0].fog;
    EXPECT_EQ(fog.colour, 0x80808080u);
    EXPECT_EQ(fog.start, 1.17549435e-38f);
    EXPECT_EQ(fog.end, 3.40282347e+38f);
    EXPECT_EQ(fog.farAmount, 1.17549435e-38f);
    EXPECT_EQ(fog.nearAmount, 3.40282347e+38f);
    EXPECT_EQ(fog.on, 0);
    EXPECT_EQ(g_FogState.colour, before.colour);
    EXPECT_EQ(g_FogState.start, before.start);
    EXPECT_EQ(g_FogState.nearAmount, before.nearAmount);
    EXPECT_EQ(g_FogState.on, before.on);
    g_FogState = saved;
}

TEST_F(MapRender, CullModesOfTheMainList)
{
    // Zone 2 is hidden from zone 0: it is not entered, only its neighbour zone 1 is.
    MapSpec s = MapSpec::Row(3);
    s.zones[0].hidden[0] = 1u << 2;
    for (auto& c : s.portals[1].corners) c[2] *= 6;  // portal 1 spans z -30..30
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked());
    Add(f);
    struct Case {
        const char* name;
        uint8_t mode;
        KWVector at;
        KWBox box;
        bool drawn;
        uint8_t result;
    } cases[] = {
        {"mode 0 anywhere", 0, {25, 5, -300, 1}, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, true, 0},
        {"frustum, inside", 1, {15, 5, 0, 1}, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, true, 0},
        {"frustum, outside", 1, {15, 5, -300, 1}, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, false, 2},
        {"zone, entered", 2, {15, 5, 0, 1}, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, true, 0},
        // In zone 2 (not entered), touching visible zone 1 through portal 1, off its
        // rectangle but inside the frustum.
        {"zone, through a neighbour", 2, {21, 5, -19, 1}, {{-1.5f, -0.5f, -0.5f, 0}, {1.5f, 0.5f, 0.5f, 0}}, true, 1},
        {"zone, no visible neighbour", 2, {28, 5, 0, 1}, {{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}}, false, 2},
        {"outside every zone", 0, {15, 500, 0, 1}, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Draws.clear();
        ProbeItem* i = Item(0, c.mode, c.at.x, c.at.y, c.at.z);
        i->box = c.box;
        i->CullResult() = 0xEE;
        Frame();
        EXPECT_EQ(m_Draws.size(), c.drawn ? 1u : 0u);
        if (c.mode) {
            EXPECT_EQ(i->CullResult(), c.result);
        }
        m_Env->RemoveItem(i);
        m_Items.pop_back();
        delete i;
    }

    // Portal culling: drawn only while its portal is visible.
    m_Draws.clear();
    ProbeItem* p = Item(0, 1, 15, 5, 0);
    p->m_Flags |= KWPlacementItem::FLAG_PORTAL_CULL;
    p->m_GameWord = 1;  // portal 1: zones 1 (visible) and 2
    Frame();
    EXPECT_EQ(m_Draws.size(), 1u);
    m_Draws.clear();
    Frame({25, 5, 0, 1}, {-500, 5, 0, 1});  // from zone 2 looking back: zone 1 visible again
    EXPECT_EQ(m_Draws.size(), 1u);
}

}  // namespace
