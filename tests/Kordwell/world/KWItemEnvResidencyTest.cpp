// Zone residency: which sub-zone parts the item environment requests and releases
// from the zones the views are in, zones switching in and out as their parts come and
// go, and parts streamed by distance to the views' range records.
#include <gtest/gtest.h>

#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::GeoFileBuilder;

class Residency : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Env = new TestSupport::TestItemEnv;
        m_View = m_Env->CreateView(0);
        m_Previous = g_LoadQueue;
        SetLoadQueue(&m_Queue);
    }
    void TearDown() override
    {
        m_Queue.m_Pending = KWList{};
        SetLoadQueue(m_Previous);
        m_Env->RemoveView(m_View);
        delete m_Env;
    }
    // The part's state; parts get objects (not loaded) before the map is added.
    int32_t State(MapFileFixture& f, int part) { return f.File()->GetImage()->GetSubFileState(uint32_t(part), false); }
    // A queued part arrives.
    void Arrive(MapFileFixture& f, int part)
    {
        KWGeoSubFile* p = f.Image().SetPart(part, KWGeoSubFile::NotLoaded);
        if (m_Queue.m_Pending.Contains(&p->m_ListNode)) m_Queue.m_Pending.Remove(&p->m_ListNode);
        f.Image().SetPart(part, KWGeoSubFile::Loaded);
    }
    std::vector<int> Pending()
    {
        std::vector<int> v;
        for (KWListNode* n = m_Queue.m_Pending.m_pFirst; n; n = n->m_pNext)
            v.push_back(static_cast<KWGeoSubFile*>(KWFile::FromListNode(n))->m_PartIndex);
        return v;
    }
    void CameraIn(KWItemAnimator_Map* m, int zone)
    {
        m_View->m_PortalZones.ClearGrowableArray(false);
        m_View->m_PortalZones.Add(m->m_State.GetZone(zone));
    }

    KWLoadQueue m_Queue;
    KWLoadQueue* m_Previous = nullptr;
    TestSupport::TestItemEnv* m_Env = nullptr;
    KWItemEnvView* m_View = nullptr;
};

// Zones 0, 1, 2 of a row with their own sub-zone parts 1, 2, 3: zone 0 needs 1 and 3,
// zone 1 needs 2 and 3, zone 2 needs 3.
MapFileFixture* ThreeOwnParts()
{
    MapSpec s = MapSpec::Row(3);
    const uint32_t needs[3] = {(1u << 1) | (1u << 3), (1u << 2) | (1u << 3), 1u << 3};
    for (int z = 0; z < 3; ++z) {
        s.zones[size_t(z)].ownSubZone = uint32_t(z + 1);
        s.zones[size_t(z)].needed[0] = needs[z];
    }
    return new MapFileFixture({s}, "LEVEL1", [](GeoFileBuilder& b) {
        for (int k = 0; k < 3; ++k) b.AddPart();
    });
}

TEST_F(Residency, SubZonesFollowTheCameraZone)
{
    std::unique_ptr<MapFileFixture> f(ThreeOwnParts());
    ASSERT_TRUE(f->Linked()) << GetGeoLinkContext().m_Message;
    for (int p = 1; p <= 3; ++p) f->Image().SetPart(p, KWGeoSubFile::NotLoaded);
    KWItemAnimator_Map* m = m_Env->AddMap(f->File(), MapFileFixture::Code(0), nullptr);
    ASSERT_NE(m, nullptr);
    // Added: no request, no zone switched in.
    EXPECT_TRUE(Pending().empty());
    EXPECT_FALSE(m_Env->IsZoneResident(m->m_MapIndex << 8));

    CameraIn(m, 0);
    m_Env->RebuildMaps();
    EXPECT_EQ(m_Env->m_ResetNeeded, 1);
    EXPECT_EQ(Pending(), (std::vector<int>{1, 3}));  // the zone's own part first
    EXPECT_TRUE(f->File()->m_LoadedSubZones.Test(3));
    EXPECT_FALSE(f->File()->m_LoadedSubZones.Test(1));  // joins once it has arrived

    m_Env->RebuildMaps();  // the queue is busy now: nothing more is asked
    EXPECT_EQ(Pending(), (std::vector<int>{1, 3}));
    Arrive(*f, 1);
    Arrive(*f, 3);
    m_Env->RebuildMaps();
    EXPECT_TRUE(f->File()->m_LoadedSubZones.Test(1));
    EXPECT_TRUE(m_Env->IsZoneResident(m->m_MapIndex << 8));
    EXPECT_FALSE(m_Env->IsZoneResident((m->m_MapIndex << 8) | 1));

    // Into zone 1: part 1 goes, part 2 is asked for, part 3 stays; zone 0 switches out.
    CameraIn(m, 1);
    m_Env->RebuildMaps();
    EXPECT_EQ(State(*f, 1), KWGeoSubFile::DeLoading);
    EXPECT_EQ(State(*f, 3), KWGeoSubFile::Loaded);
    EXPECT_FALSE(m_Env->IsZoneResident(m->m_MapIndex << 8));
    EXPECT_TRUE(Pending().empty());  // a frame that switched a zone out asks for nothing
    m_Env->RebuildMaps();
    EXPECT_EQ(Pending(), (std::vector<int>{2}));

    // A busy queue: the release still happens, no request.
    Arrive(*f, 2);
    f->Image().SetPart(1, KWGeoSubFile::NotLoaded);
    m_Env->RebuildMaps();  // part 1 seen unloaded: it leaves the loaded set
    EXPECT_FALSE(f->File()->m_LoadedSubZones.Test(1));
    m_Queue.m_State = KWLoadQueue::kReading;
    CameraIn(m, 0);
    m_Env->RebuildMaps();
    EXPECT_EQ(State(*f, 2), KWGeoSubFile::DeLoading);
    EXPECT_TRUE(Pending().empty());
    m_Queue.m_State = KWLoadQueue::kIdle;
    m_Env->RebuildMaps();
    EXPECT_EQ(Pending(), (std::vector<int>{1}));

    // With request false nothing is asked or released.
    m_Queue.m_Pending = KWList{};
    f->Image().SetPart(1, KWGeoSubFile::NotLoaded);
    CameraIn(m, 2);
    m_Env->RebuildMapData(false);
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(State(*f, 3), KWGeoSubFile::Loaded);
}

// A zone's own part joins the loaded set only once the parts it depends on are loaded
// as well; until then the zone stays out.
TEST_F(Residency, AnOwnPartCountsWithItsDependenciesLoaded)
{
    MapSpec s = MapSpec::Row(1);
    s.zones[0].ownSubZone = 1;
    s.zones[0].needed[0] = 1u << 1;
    MapFileFixture f({s}, "LEVEL1", [](GeoFileBuilder& b) {
        const int own = b.AddPart(), dependency = b.AddPart();
        b.SetDependencies(own, {uint16_t(dependency)});
        b.SetDependants(dependency, {uint16_t(own)});
    });
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    f.Image().SetPart(1, KWGeoSubFile::Loaded);
    f.Image().SetPart(2, KWGeoSubFile::NotLoaded);
    KWItemAnimator_Map* m = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
    ASSERT_NE(m, nullptr);
    CameraIn(m, 0);
    m_Env->RebuildMaps();
    EXPECT_FALSE(f.File()->m_LoadedSubZones.Test(1));
    EXPECT_FALSE(m_Env->IsZoneResident(m->m_MapIndex << 8));
    Arrive(f, 2);
    m_Env->RebuildMaps();
    EXPECT_TRUE(f.File()->m_LoadedSubZones.Test(1));
    EXPECT_TRUE(m_Env->IsZoneResident(m->m_MapIndex << 8));
}

class Streaming : public Residency {
protected:
    // Zone 0 (no own part: always resident) streams four parts.
    void Make(const std::vector<MapSpec::StreamedPart>& parts = {{{0, 5, 0}, 1}, {{5, 5, 0}, 0.5f}, {{9, 5, 0}, 1},
                                                                 {{20, 5, 0}, 1}})
    {
        MapSpec s = MapSpec::Row(2);
        s.zones[0].subZone = 0x23000200u;
        m_File.reset(new MapFileFixture({s}, "LEVEL1", [this, &parts](GeoFileBuilder& b) {
            m_Parts = MapSpec::AddStreamedZone(b, 0x23000200u, parts);
        }));
        ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
        for (int p : m_Parts)
            if (p) m_File->Image().SetPart(p, KWGeoSubFile::NotLoaded);
        m_Map = m_Env->AddMap(m_File->File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(m_Map, nullptr);
        m_Zone = m_Map->m_State.GetZone(0);
    }
    void Range(float x, float radius)
    {
        m_Range.m_Slots[0] = {x, 5, 0, 0};
        m_Range.m_Slots[1] = {radius, 0, 0, 0};
        m_View->m_RangeRecords.ClearGrowableArray(false);
        m_View->m_RangeRecords.Add(&m_Range);
    }
    std::unique_ptr<MapFileFixture> m_File;
    std::vector<int> m_Parts;
    KWItemAnimator_Map* m_Map = nullptr;
    KWMapZoneState* m_Zone = nullptr;
    KWCollisionShape m_Range{};
};

TEST_F(Streaming, OnePartPerMapAndFrameNearestFirst)
{
    Make();
    // Without range records every part counts as touching: the first one comes.
    EXPECT_TRUE(m_Zone->m_Resident);
    EXPECT_EQ(Pending(), (std::vector<int>{m_Parts[0]}));
    EXPECT_EQ(m_Zone->m_LoadedParts.m_Words[0], 1u);
    m_Queue.m_Pending = KWList{};
    m_File->Image().SetPart(m_Parts[0], KWGeoSubFile::NotLoaded);
    m_Zone->m_LoadedParts = KWBitSet128{};

    // A sphere at x = 3, radius 2: parts 0 (d1 0) and 1 (d1 -0.5) touch it; part 2 lies
    // 3 beyond its radius (left alone), part 3 far beyond.
    Range(3, 2);
    m_Env->RebuildMaps();
    EXPECT_EQ(Pending(), (std::vector<int>{m_Parts[1]}));
    EXPECT_EQ(m_File->Image().SetPart(m_Parts[1], KWGeoSubFile::Queued)->m_Priority, ~0x7FFFFFFE);
    m_Env->RebuildMaps();
    EXPECT_EQ(Pending(), (std::vector<int>{m_Parts[1], m_Parts[0]}));
    EXPECT_EQ(m_Zone->m_LoadedParts.m_Words[0], 3u);

    // Parts more than 5 beyond the range go; those in the band stay.
    for (int k : {0, 1, 2, 3}) {
        Arrive(*m_File, m_Parts[size_t(k)]);
        m_Zone->m_LoadedParts.Set(k);
    }
    // At x = 12: part 0 lies 9 beyond the radius (released); part 2 touches, parts 1
    // and 3 lie within the 5-unit band: all three stay.
    Range(12, 2);
    m_Env->RebuildMaps();
    EXPECT_EQ(State(*m_File, m_Parts[0]), KWGeoSubFile::DeLoading);
    for (int k : {1, 2, 3}) EXPECT_EQ(State(*m_File, m_Parts[size_t(k)]), KWGeoSubFile::Loaded) << k;
    EXPECT_TRUE(m_Zone->m_LoadedParts.Test(0));  // until a later frame sees it unloaded
    m_File->Image().SetPart(m_Parts[0], KWGeoSubFile::NotLoaded);
    m_Env->RebuildMaps();
    EXPECT_FALSE(m_Zone->m_LoadedParts.Test(0));  // seen unloaded: its bit goes

    // A range that does not reach the zone: every requested part goes, the first too.
    Arrive(*m_File, m_Parts[0]);
    m_Zone->m_LoadedParts.Set(0);
    Range(500, 2);
    m_Env->RebuildMaps();
    for (int k : {0, 1, 2, 3}) EXPECT_EQ(State(*m_File, m_Parts[size_t(k)]), KWGeoSubFile::DeLoading) << k;
    EXPECT_FALSE(m_Zone->m_LoadedParts.IsAnySet());
}

// A zone object may list objects of the file's main part beside its streamed parts:
// those never stream, so a range far beyond one leaves the main part loaded, and the
// streamed part beside it still comes and goes.
TEST_F(Streaming, MainPartObjectsStayWithTheirFile)
{
    MapSpec::StreamedPart inMain{{0, 5, 0}, 1};
    inMain.inMainPart = true;
    Make({inMain, {{9, 5, 0}, 1}});
    ASSERT_EQ(m_Parts[0], 0);
    EXPECT_EQ(Pending(), (std::vector<int>{m_Parts[1]}));  // without ranges: the streamed part only
    Arrive(*m_File, m_Parts[1]);
    m_Zone->m_LoadedParts.Set(1);

    Range(9, 1);  // the main-part object lies 7 beyond the range
    m_Env->RebuildMaps();
    EXPECT_EQ(State(*m_File, 0), KWGeoSubFile::Loaded);
    EXPECT_FALSE(m_Zone->m_LoadedParts.Test(0));
    Range(500, 2);  // out of the zone: the streamed part goes, the main part stays
    m_Env->RebuildMaps();
    EXPECT_EQ(State(*m_File, m_Parts[1]), KWGeoSubFile::DeLoading);
    EXPECT_EQ(State(*m_File, 0), KWGeoSubFile::Loaded);
}

}  // namespace
