// The item environment's view begin: the portal pass, the neighbour walk with its
// zone sound calls, and the marks they leave, over maps the builder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Kordwell/core/KWTimer.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/MapViewRig.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::LookCamera;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

class Visibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Env = new TestSupport::TestItemEnv;
        m_View = m_Env->CreateView(0);
    }
    void TearDown() override
    {
        m_Env->RemoveView(m_View);
        delete m_Env;
    }
    // Adds map k of the file.
    KWItemAnimator_Map* Add(MapFileFixture& f, int k = 0)
    {
        return m_Env->AddMap(f.File(), MapFileFixture::Code(k), nullptr);
    }
    void Look(const KWVector& from, const KWVector& to, KWItemEnvView* view = nullptr)
    {
        m_Camera.Look(from, to);
        m_Env->BeginView(view ? view : m_View, &m_Camera, m_Camera.WorldMatrix());
    }
    // Visible marks of the map's zones.
    static std::vector<int> Marks(KWItemAnimator_Map* m)
    {
        std::vector<int> v;
        for (const KWMapZoneState& z : m->m_State.m_Zones) v.push_back(z.m_Visible);
        return v;
    }
    static std::vector<int> Codes(const GrowableArray<KWMapZoneState*>& a)
    {
        std::vector<int> v;
        for (const KWMapZoneState* z : a) v.push_back(z->m_Code);
        return v;
    }

    TestSupport::ScopedDisplay m_Display;
    LookCamera m_Camera;
    TestSupport::TestItemEnv* m_Env = nullptr;
    KWItemEnvView* m_View = nullptr;
};

// Row(4) with its groups replaced: each {zone, target, portal, extra, facing}.
MapSpec RowWithGroups(int n, const std::vector<std::vector<MapSpec::Entry>>& groups)
{
    MapSpec s = MapSpec::Row(n);
    for (size_t z = 0; z < groups.size(); ++z) s.zones[z].entries = groups[z];
    return s;
}

TEST_F(Visibility, PortalPassCases)
{
    struct Case {
        const char* name;
        MapSpec spec;
        KWVector from, to;
        std::vector<int> marks;     // visible marks of the zones after the view
        std::vector<int> portalZones;
    };
    MapSpec range50 = MapSpec::Row(8), range05 = MapSpec::Row(8), backFacing = MapSpec::Row(3);
    range50.portals[5].range = 50.0f;  // its nearest corner lies at a clip depth of about 54
    range05.portals[5].range = 0.5f;   // below 1: no range test
    backFacing.zones[0].entries[0].facing = 1;
    MapSpec window = MapSpec::Row(3), hidden = MapSpec::Row(4);
    window.portals[0].flags = 1;
    hidden.zones[0].hidden[0] = 1u << 2;
    // Zone 1 is reached through two quads of one group: the union of both rectangles.
    MapSpec twoQuads = MapSpec::Row(2);
    twoQuads.portals.push_back(twoQuads.portals[0]);
    for (int k : {1, 2}) twoQuads.portals[0].corners[k][2] = -2.0f;  // z -5..-2
    for (int k : {0, 3}) twoQuads.portals[1].corners[k][2] = 2.0f;   // z 2..5
    twoQuads.zones[0].entries = {{0, 1, 0, 1, 0}, {0, 1, 1, 0, 0}};
    const KWVector inZone0{5, 5, 0, 1}, ahead{100, 5, 0, 1};
    // A leaning quad in the plane x = 10 seen from above its middle: its first three
    // corners land at (560, 672), (320, 192) and (80, 384) on the screen, no two of them
    // level, so the facing test weighs both of its products.
    MapSpec leaning = MapSpec::Row(2);
    const float leaningCorners[4][3] = {{10, 0, -5}, {10, 10, 0}, {10, 4, 5}, {10, 0, 5}};
    std::memcpy(leaning.portals[0].corners, leaningCorners, sizeof leaningCorners);
    MapSpec leaningBack = leaning;
    leaningBack.zones[0].entries[0].facing = 1;

    const Case cases[] = {
        {"straight row", MapSpec::Row(4), inZone0, ahead, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {"behind the camera", MapSpec::Row(4), {15, 5, 0, 1}, ahead, {0, 1, 2, 3}, {1, 2, 3}},
        {"seen from its back", backFacing, inZone0, ahead, {1, 0, 0}, {0}},
        {"leaning portal from its front", leaning, {5, 9, 0, 1}, {100, 9, 0, 1}, {1, 2}, {0, 1}},
        {"leaning portal from its back", leaningBack, {5, 9, 0, 1}, {100, 9, 0, 1}, {1, 0}, {0}},
        // From zone 1 looking back: portal 0 faces the camera (the entry's facing 1).
        {"looking back", MapSpec::Row(3), {15, 5, 0, 1}, {-100, 5, 0, 1}, {2, 1, 0}, {1, 0}},
        {"range 50 at depth 54", range50, inZone0, ahead, {1, 2, 3, 4, 5, 6, 0, 0}, {0, 1, 2, 3, 4, 5}},
        {"range 0.5: no test", range05, inZone0, ahead, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"window portal", window, inZone0, ahead, {1, -2, 0}, {0}},
        {"hidden zone", hidden, inZone0, ahead, {1, 2, 0, 0}, {0, 1}},
        {"two quads", twoQuads, inZone0, ahead, {1, 2}, {0, 1}},
        // Reached at depth 3 first, then at depth 2: entered again.
        {"shorter path later", RowWithGroups(4, {{{0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}}, {{1, 2, 1, 0, 0}}, {{2, 3, 2, 0, 0}}}),
         inZone0, ahead, {1, 2, 2, 3}, {0, 1, 2, 3}},
        // Reached at depth 2 first, then at depth 3: not entered again.
        {"longer path later", RowWithGroups(4, {{{0, 2, 0, 0, 0}, {0, 1, 0, 0, 0}}, {{1, 2, 1, 0, 0}}, {{2, 3, 2, 0, 0}}}),
         inZone0, ahead, {1, 2, 2, 3}, {0, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFileFixture f({c.spec});
        ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
        KWItemAnimator_Map* m = Add(f);
        ASSERT_NE(m, nullptr);
        Look(c.from, c.to);
        EXPECT_EQ(Marks(m), c.marks);
        std::vector<int> codes;
        for (int z : c.portalZones) codes.push_back(int(m->m_MapIndex << 8) | z);  // each file registers anew
        EXPECT_EQ(Codes(m_View->m_PortalZones), codes);
        m_Env->ReleaseMaps();
    }
}

TEST_F(Visibility, ClipRectanglesNarrowAndWidenThroughPortals)
{
    MapSpec twoQuads = MapSpec::Row(2);
    twoQuads.portals.push_back(twoQuads.portals[0]);
    for (int k : {1, 2}) twoQuads.portals[0].corners[k][2] = -2.0f;
    for (int k : {0, 3}) twoQuads.portals[1].corners[k][2] = 2.0f;
    twoQuads.zones[0].entries = {{0, 1, 0, 1, 0}, {0, 1, 1, 0, 0}};
    // The quad cut into halves z -5..0 and 0..5, listed in either order.
    MapSpec halves = MapSpec::Row(2);
    halves.portals.push_back(halves.portals[0]);
    for (int k : {2, 3}) halves.portals[0].corners[k][2] = 0.0f;
    for (int k : {0, 1}) halves.portals[1].corners[k][2] = 0.0f;
    halves.zones[0].entries = {{0, 1, 0, 1, 0}, {0, 1, 1, 0, 0}};
    MapSpec reversed = halves;
    reversed.zones[0].entries = {{0, 1, 1, 1, 0}, {0, 1, 0, 0, 0}};
    MapFileFixture f({MapSpec::Row(2), twoQuads, halves, reversed});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* whole = Add(f, 0);
    Look({5, 5, 0, 1}, {100, 5, 0, 1});
    const float* r = whole->m_State.m_Zones[0].m_Clip;
    EXPECT_EQ(r[2], 640.0f);  // the camera zone: the whole display
    const float* c = whole->m_State.m_Zones[1].m_Clip;
    // The quad x = 10, z -5..5, y 0..10 seen from 5 units: 240 * 5 / 5 pixels each side.
    EXPECT_NEAR(c[0], 80.0f, 1e-3f);
    EXPECT_NEAR(c[2], 560.0f, 1e-3f);
    EXPECT_NEAR(c[1], 0.0f, 1e-3f);
    EXPECT_NEAR(c[3], 480.0f, 1e-3f);
    const std::vector<float> wholeRect(c, c + 6);
    m_Env->ReleaseMaps();

    KWItemAnimator_Map* split = Add(f, 1);
    Look({5, 5, 0, 1}, {100, 5, 0, 1});
    const float* u = split->m_State.m_Zones[1].m_Clip;
    EXPECT_EQ(std::vector<float>(u, u + 6), wholeRect);  // the union of the two halves
    m_Env->ReleaseMaps();
    for (int k : {2, 3}) {
        KWItemAnimator_Map* cut = Add(f, k);
        Look({5, 5, 0, 1}, {100, 5, 0, 1});
        const float* h = cut->m_State.m_Zones[1].m_Clip;
        EXPECT_EQ(std::vector<float>(h, h + 6), wholeRect) << k;  // in either order
        m_Env->ReleaseMaps();
    }
    split = Add(f, 1);

    // A portal behind the near plane passes the whole rectangle on.
    Look({9.8f, 5, 0, 1}, {100, 5, 0, 1});
    EXPECT_EQ(split->m_State.m_Zones[1].m_Clip[2], 640.0f);
    EXPECT_EQ(split->m_State.m_Zones[1].m_Clip[0], 0.0f);
}

TEST_F(Visibility, DepthLimitListsButDoesNotEnterTheSixteenthZone)
{
    MapFileFixture f({MapSpec::Row(20)});
    ASSERT_TRUE(f.Linked());
    KWItemAnimator_Map* m = Add(f);
    Look({5, 5, 0, 1}, {500, 5, 0, 1});
    EXPECT_EQ(m->m_State.m_Zones[14].m_Visible, 15);
    EXPECT_EQ(m->m_State.m_Zones[15].m_Visible, 0);  // linked, not entered
    EXPECT_EQ(m->m_State.m_Zones[15].m_PortalDepth, 0);
    ASSERT_EQ(m_View->m_PortalZones.GetCount(), 16);
    EXPECT_EQ(m_View->m_PortalZones[15]->m_Code, 0x10F);
    EXPECT_TRUE(m_Env->IsZoneVisible(0x10E));
    EXPECT_FALSE(m_Env->IsZoneVisible(0x10F));
}

TEST_F(Visibility, TwoViewsInOneFrameKeepTheSmallestDepth)
{
    MapFileFixture f({MapSpec::Row(6)});
    ASSERT_TRUE(f.Linked());
    KWItemAnimator_Map* m = Add(f);
    KWItemEnvView* second = m_Env->CreateView(0);
    m_Env->m_ResetNeeded = 1;
    Look({5, 5, 0, 1}, {500, 5, 0, 1});
    EXPECT_EQ(m->m_State.m_Zones[3].m_Visible, 4);
    Look({25, 5, 0, 1}, {500, 5, 0, 1}, second);
    EXPECT_EQ(m->m_State.m_Zones[3].m_Visible, 2);
    EXPECT_EQ(m->m_State.m_Zones[0].m_Visible, 1);  // kept from the first view
    // The next frame's first view starts from cleared marks.
    m_Env->m_ResetNeeded = 1;
    Look({25, 5, 0, 1}, {500, 5, 0, 1}, second);
    EXPECT_EQ(m->m_State.m_Zones[0].m_Visible, 0);
    m_Env->RemoveView(second);
}

TEST_F(Visibility, CameraOutsideEveryZoneSeesNothing)
{
    MapFileFixture f({MapSpec::Row(3)});
    ASSERT_TRUE(f.Linked());
    KWItemAnimator_Map* m = Add(f);
    Look({5, 500, 0, 1}, {100, 500, 0, 1});
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(m_View->m_PortalZones.GetCount(), 0);
    EXPECT_EQ(m_View->m_NeighbourZones.GetCount(), 0);
    EXPECT_EQ(m_Camera.m_Updates, 1);
    // The view keeps the camera's position and target; the stored camera position is
    // the camera matrix's translation.
    EXPECT_EQ(m_View->m_CameraPosition.x, 5.0f);
    EXPECT_EQ(m_View->m_CameraPosition.y, 500.0f);
    EXPECT_EQ(m_View->m_CameraTarget.x, 100.0f);
    EXPECT_EQ(m_View->m_CameraTarget.y, 500.0f);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.x, 5.0f);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.y, 500.0f);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.w, 1.0f);
}

TEST_F(Visibility, OutLeadingPortalContinuesInTheNearestOtherMap)
{
    // Map A: zone 1 leads out through a portal at x = 20. Map B: zone 0 has the
    // out-leading portal there too, and leads on to its zone 1.
    MapSpec a = MapSpec::Row(2), b = MapSpec::Row(2);
    MapSpec::Portal out = a.portals[0];
    for (auto& c : out.corners) c[0] = 20;
    out.a = 1, out.b = -1;
    a.portals.push_back(out);
    a.zones[1].entries.push_back({1, -1, 1, 0, 0});
    MapSpec::Portal in = out;
    in.a = 0;
    b.portals.insert(b.portals.begin(), in);  // portal 0 leads out, portal 1 from zone 0 to 1
    for (auto& c : b.portals[1].corners) c[0] = 30;
    b.zones[0].entries = {{0, 1, 1, 0, 0}};
    b.zones[1].entries = {};
    MapFileFixture f({a, b});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* ma = Add(f, 0);
    KWItemAnimator_Map* mb = Add(f, 1);
    mb->m_Bounds = {{1000, 0, 0, 0}, {1001, 1, 1, 0}};  // points route to map A
    EXPECT_EQ(m_Env->FindNearestZoneInOtherMaps(ma, *f.Map(0)->GetPortal(1)), 0x200);
    EXPECT_EQ(m_Env->FindNearestZoneInOtherMaps(mb, *f.Map(1)->GetPortal(0)), 0x101);
    Look({5, 5, 0, 1}, {500, 5, 0, 1});
    EXPECT_EQ(Marks(ma), (std::vector<int>{1, 2}));
    EXPECT_EQ(Marks(mb), (std::vector<int>{3, 4}));
    EXPECT_EQ(Codes(m_View->m_PortalZones), (std::vector<int>{0x100, 0x101, 0x200, 0x201}));
}

// A point emitter's sound plays while the listener is within its outer distance, and
// stops at the next sound update once the listener is beyond it or in a zone that does
// not list the emitter.
TEST_F(Visibility, PointSoundsStopOnceTheListenerLeavesThem)
{
    MapSpec s = MapSpec::Row(2);
    s.emitters.resize(1);
    s.zones[0].soundRefs = {{0, 0}};
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked());
    KWGeoMapEmitter* e = f.Map(0)->GetEmitter(0);
    e->m_Code = 0x1a000020u;
    e->m_Flags = 0x40;  // active whatever the walk
    e->m_Position[0] = 2, e->m_Position[1] = 5, e->m_Position[2] = 0;
    e->m_Inner = 1.0f;
    e->m_Volume = 3;
    TestSupport::RecordingSoundClient client;
    SetSoundClient(&client);
    KWItemAnimator_Map* m = Add(f);
    const struct {
        const char* what;
        float outer;
        KWVector to;
        bool playing;
    } cases[] = {
        {"still within its reach", 1000, {8, 5, 0, 1}, true},
        {"beyond its outer distance", 4, {9, 5, 0, 1}, false},
        {"in a zone that does not list it", 1000, {15, 5, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e->m_Outer = c.outer;
        Look({1, 5, 0, 1}, {500, 5, 0, 1});
        ASSERT_NE(m->m_State.m_PointVoices.m_pFirst, nullptr);
        m_Env->UpdateMapSounds();
        ASSERT_NE(m->m_State.m_PointVoices.m_pFirst, nullptr);
        Look(c.to, {500, 5, 0, 1});
        m_Env->UpdateMapSounds();
        EXPECT_EQ(m->m_State.m_PointVoices.m_pFirst != nullptr, c.playing);
        // Letting the map's sounds go (as the map does when it goes away) stops a point
        // sound that still plays.
        client.Take();
        m->m_State.ReleaseSounds();
        int removes = 0;
        for (const auto& [id, word] : client.Take()) removes += id == CMD_REMOVE;
        EXPECT_EQ(removes, c.playing ? 1 : 0);
    }
    SetSoundClient(nullptr);
}

// The camera zone's emitters: music and sound-environment codes of the zone's sound
// group act through the current environment and the sound client; the other emitters
// play as point sounds when the listener lies within their outer distance in all three
// axes.
TEST_F(Visibility, ZoneAndPointEmittersPlayMusicEnvironmentsAndNearSamples)
{
    struct MusicEnv : TestSupport::TestItemEnv {
        struct Call {
            uint32_t id, flags;
            int32_t fade1, fade2;
        };
        std::vector<Call> calls;
        void PlayMapMusic(uint32_t id, uint32_t flags, int32_t fade1, int32_t fade2) override
        {
            calls.push_back({id, flags, fade1, fade2});
        }
    };
    MapSpec s = MapSpec::Row(2);
    s.emitters.resize(7);
    s.zones[0].soundMask = 1;
    // Group 0 (the zone's): music, environment. Group 5 (no zone walk hears it): a near
    // sample, a far one, music, and two samples that take the outer distance of the
    // default sample entry (20: no sound bank is loaded), one within it, one beyond.
    s.zones[0].soundRefs = {{0, 0}, {0, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}};
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked());
    KWGeoMap* g = f.Map(0);
    const struct {
        HashCode code;
        uint32_t flags;
        float x, z, outer;
        uint8_t volume, music0, music1;
    } emitters[] = {
        {0x1b000030u, 0x1, 2, 0, 1000, 0, 7, 9},
        {0x1c000040u, 0x1, 2, 0, 1000, 5, 0, 0},
        {0x1a000050u, 0x40, 2, -4, 5, 3, 0, 0},  // 5 away squared from (1, 5, -2)
        {0x1a000060u, 0x40, 2, 6, 5, 3, 0, 0},   // 65 away squared
        {0x1b000070u, 0x40, 2, 0, 1000, 0, 3, 4},
        {0x1a000080u, 0x40, 1, 8, 0, 3, 0, 0},   // 100 away squared
        {0x1a000090u, 0x40, 25, 0, 0, 3, 0, 0},  // 580 away squared
    };
    for (uint32_t k = 0; k < 7; ++k) {
        KWGeoMapEmitter* e = g->GetEmitter(k);
        e->m_Code = emitters[k].code;
        e->m_Flags = emitters[k].flags;
        e->m_Position[0] = emitters[k].x, e->m_Position[1] = 5, e->m_Position[2] = emitters[k].z;
        e->m_Outer = emitters[k].outer;
        e->m_Inner = 1.0f;
        e->m_Volume = emitters[k].volume;
        e->m_Music[0] = emitters[k].music0;
        e->m_Music[1] = emitters[k].music1;
    }
    TestSupport::RecordingSoundClient client;
    SetSoundClient(&client);
    KWItemAnimator_Map* m = Add(f);
    {
        MusicEnv music;  // the current environment while it lives
        Look({1, 5, -2, 1}, {500, 5, -2, 1});
        ASSERT_EQ(music.calls.size(), 2u);
        EXPECT_EQ(music.calls[0].id, 0x1b000030u);  // the zone's, first
        EXPECT_EQ(music.calls[0].flags, 0x1u);
        EXPECT_EQ(music.calls[0].fade1, 9);  // the emitter's second music byte, then its first
        EXPECT_EQ(music.calls[0].fade2, 7);
        EXPECT_EQ(music.calls[1].id, 0x1b000070u);
        EXPECT_EQ(music.calls[1].flags, 0x40u);
        EXPECT_EQ(music.calls[1].fade1, 4);
        EXPECT_EQ(music.calls[1].fade2, 3);
    }
    EXPECT_EQ(client.Environment(), 5);
    // The point voices of the samples in reach, each tagged with its emitter index + 1.
    std::vector<uint32_t> tags;
    for (KWListNode* n = m->m_State.m_PointVoices.m_pFirst; n; n = n->m_pNext)
        tags.push_back(KWSoundVoice::FromOwnerNode(n)->m_Tag);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<uint32_t>{0x30000003u, 0x30000006u}));
    m->m_State.ReleaseSounds();
    SetSoundClient(nullptr);
}

TEST_F(Visibility, NeighbourWalkPlaysTheZoneSoundsInOrder)
{
    MapSpec s = MapSpec::Row(6);
    const uint32_t masks[6] = {1, 2, 6, 8, 16, 32};
    s.emitters.resize(6);
    for (int z = 0; z < 6; ++z) {
        s.zones[z].soundMask = masks[z];
        s.zones[z].soundRefs = {{uint8_t(z), uint16_t(z)}};  // group z, emitter z
    }
    s.zones[2].soundRefs.push_back({1, 2});  // group 1 in zone 2: already heard through zone 1
    s.portals[4].flags = 1;  // a window: the walk does not pass it
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked());
    KWGeoMap* g = f.Map(0);
    for (int z = 0; z < 6; ++z) {
        KWGeoMapEmitter* e = g->GetEmitter(uint32_t(z));
        e->m_Code = 0x1a000010u + uint32_t(z);
        e->m_Outer = 1000.0f;
        e->m_Volume = 3;
    }
    TestSupport::RecordingSoundClient client;
    SetSoundClient(&client);
    KWItemAnimator_Map* m = Add(f);
    Look({5, 5, 0, 1}, {500, 5, 0, 1});

    // The zones' sounds took the slots in the walk's order: the camera's zone at the
    // listener (flag 0), then each newly heard group at depth + 2 through its portal.
    struct Slot {
        int zone;
        int flag;
        uint32_t group;
        HashCode code;
    } expected[] = {
        {0x100, 0, 1, 0x1a000010u}, {0x101, 2, 2, 0x1a000011u}, {0x102, 3, 4, 0x1a000012u},
        {0x103, 4, 8, 0x1a000013u}, {0x104, 5, 16, 0x1a000014u},
    };
    const KWMapState& st = m->m_State;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st.m_SoundSlots[i].m_State, KWMapSoundSlot::kPlaying);
        EXPECT_EQ(st.m_SoundSlots[i].m_Zone, expected[i].zone);
        EXPECT_EQ(st.m_SoundSlots[i].m_Flag, expected[i].flag);
        EXPECT_EQ(st.m_SoundSlots[i].m_GroupBit, expected[i].group);
        EXPECT_EQ(st.m_SoundSlots[i].m_Code, expected[i].code);
        EXPECT_NE(st.m_SoundSlots[i].m_Voices.m_pFirst, nullptr);
    }
    EXPECT_EQ(st.m_SoundSlots[5].m_State, KWMapSoundSlot::kFree);
    // The camera zone's group was aged after the walk.
    EXPECT_EQ(st.m_SoundSlots[0].m_RefreshFrame, st.m_SoundSlots[1].m_RefreshFrame - 1);
    // The sounds reach through the portal's nearest point, not the emitter.
    EXPECT_FLOAT_EQ(st.m_SoundSlots[1].m_Position.x, g->GetPortal(0)->m_Corners[0][0]);
    EXPECT_EQ(Codes(m_View->m_NeighbourZones), (std::vector<int>{0x100, 0x101, 0x102, 0x103, 0x104}));
    for (int z = 0; z < 6; ++z) EXPECT_EQ(m_Env->IsZoneSeen(0x100 | z), z < 4) << z;

    // The next frame's update, which runs before that frame's walk, keeps every slot the
    // walk refreshed (the aged camera zone's too): a zone sound plays on while it is heard.
    g_Timer.m_FrameCount += 1;
    m_Env->UpdateMapSounds();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(st.m_SoundSlots[i].m_State, KWMapSoundSlot::kPlaying) << i;
    g_Timer.m_FrameCount -= 1;

    // Slots not refreshed for two frames stop on the next update and are then free.
    g_Timer.m_FrameCount += 2;
    m_Env->UpdateMapSounds();
    EXPECT_EQ(st.m_SoundSlots[0].m_State, KWMapSoundSlot::kStopping);
    m_Env->UpdateMapSounds();
    EXPECT_EQ(st.m_SoundSlots[0].m_State, KWMapSoundSlot::kFree);
    EXPECT_EQ(st.m_SoundSlots[0].m_Voices.m_pFirst, nullptr);
    g_Timer.m_FrameCount -= 2;

    // A hidden map walks nothing.
    m->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
    Look({5, 5, 0, 1}, {500, 5, 0, 1});
    EXPECT_EQ(m_View->m_NeighbourZones.GetCount(), 0);
    m->m_State.ReleaseSounds();
    SetSoundClient(nullptr);
}

}  // namespace
