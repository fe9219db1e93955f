// The beam handlers: their arcs and script items, end points, headings and the aim path;
// the electricity explosion's four wandering beams.
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XItemHandler_ElectricityArc.h"
#include "Code/Game/player/XItemHandler_ElectricityExplosion.h"
#include "Code/Game/player/XItemHandler_ElectroBombArc.h"
#include "Code/Game/player/XItemHandler_MagneticArc.h"
#include "Code/Game/player/XItemHandler_ScramblerAimPath.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HeapWalker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr HashCode kBeamFile = 0x01000002;  // the player's file
constexpr HashCode kWatchBotFile = 0x0100001E;

uint32_t BeamHeapInUse()
{
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
    return used;
}

class BeamHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XEffectDrawList::Reset();
        m_SavedCamera = g_CameraState.m_Position;
        g_CameraState.m_Position = {0, 10, 0, 1};
    }
    void TearDown() override
    {
        for (XItem* item : m_Items) delete item;
        g_GameItemEnv.ClearLevelItems();
        if (m_Files) ReleaseFiles();
        XEffectDrawList::Reset();
        g_CameraState.m_Position = m_SavedCamera;
    }
    // The player's file with the beams' scripts (those not left out); with the watch-bot's
    // file, which the electricity explosion makes its beams from, also served.
    void LoadBeamFile(bool withScripts = true, bool withWatchBotFile = false)
    {
        TestSupport::GeoFileBuilder b(kBeamFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        if (withScripts) TestSupport::GameDataSet::AddBeamData(b);
        std::vector<TestSupport::GeoFileSet::File> files = {{kBeamFile, TestSupport::GeoFileSet::Bytes(b)}};
        if (withWatchBotFile) {
            TestSupport::GeoFileBuilder w(kWatchBotFile);
            w.AddEntityEntry(0x02000001, w.AddEntity(0));
            files.push_back({kWatchBotFile, TestSupport::GeoFileSet::Bytes(w)});
        }
        m_Files = std::make_unique<TestSupport::GeoFileSet>();
        m_Files->Mount(files);
        ASSERT_TRUE(EnsureGeoFileLoading(kBeamFile, "test"));
        TestSupport::GeoFileSet::PumpAll();
    }
    void ReleaseFiles()
    {
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kBeamFile, true);
        ReleaseGeoFileByHash(kWatchBotFile, true);
        m_Files.reset();
    }
    template <class Handler>
    Handler* Beam()
    {
        KWGeoFile* file = GetGeoFile(kBeamFile);
        XItem* item = XGameItemEnv::CreateItem(file, -1, &Handler::s_Class);
        if (!item) return nullptr;
        m_Items.push_back(item);
        return static_cast<Handler*>(item->m_pHandler);
    }

    TestSupport::InventoryApp m_App;
    std::unique_ptr<TestSupport::GeoFileSet> m_Files;
    std::vector<XItem*> m_Items;
    KWVector m_SavedCamera{};
};

// What each beam makes at set-up: its arcs with their settings and its script items.
TEST_F(BeamHandlerTest, EachBeamMakesItsArcsAndScriptItems)
{
    LoadBeamFile();
    auto* electric = Beam<XItemHandler_ElectricityArc>();
    auto* magnet = Beam<XItemHandler_MagneticArc>();
    auto* bomb = Beam<XItemHandler_ElectroBombArc>();
    ASSERT_TRUE(electric && magnet && bomb);

    ASSERT_NE(electric->m_pStartItem, nullptr);
    ASSERT_NE(electric->m_pEndItem, nullptr);
    // New script items have no world matrix yet: the first draw computes it.
    EXPECT_EQ(electric->m_pStartItem->m_WorldValid, 0);
    EXPECT_EQ(electric->m_pEndItem->m_WorldValid, 0);
    for (int i = 0; i < 3; ++i) {
        const XEffect_Arc* arc = electric->GetArc(i);
        ASSERT_NE(arc, nullptr) << i;
        EXPECT_EQ(arc->m_Type, 1);
        EXPECT_EQ(arc->m_Texture, 0x06000001u);
        EXPECT_EQ(arc->m_File, kBeamFile);
        EXPECT_EQ(arc->m_Colour, 0x3CFF3232u);
        EXPECT_EQ(arc->m_SegmentLength, 1.5f);
        EXPECT_EQ(arc->m_Jitter, 1);
        EXPECT_EQ(arc->m_Taper, 0);
        EXPECT_EQ(arc->m_Bolts.GetCount(), 1);
    }
    EXPECT_EQ(electric->GetArc(3), nullptr);
    EXPECT_EQ(electric->GetArc(5), nullptr);
    EXPECT_EQ(electric->GetSecondArc(), nullptr);

    EXPECT_EQ(magnet->m_pStartItem, nullptr);
    EXPECT_EQ(magnet->m_pEndItem, nullptr);
    ASSERT_NE(magnet->GetArc(0), nullptr);
    EXPECT_EQ(magnet->GetArc(1), nullptr);
    EXPECT_EQ(magnet->GetArc(0)->m_Colour, 0x464080FFu);
    EXPECT_EQ(magnet->GetArc(0)->m_Modifiers.GetCount(), 1);
    ASSERT_NE(magnet->GetSecondArc(), nullptr);
    EXPECT_EQ(magnet->GetSecondArc()->m_FixedSegments, 12);
    EXPECT_EQ(magnet->GetSecondArc()->m_Width, 0.25f);

    EXPECT_NE(bomb->m_pStartItem, nullptr);
    EXPECT_EQ(bomb->m_pEndItem, nullptr);
    ASSERT_NE(bomb->GetArc(1), nullptr);
    EXPECT_EQ(bomb->GetArc(2), nullptr);
    EXPECT_EQ(bomb->GetArc(1)->m_Taper, 1);
}

// Without the player's scripts (or file) the set-up still answers true with the arcs
// alone; a script that cannot be made leaves nothing behind on the heap.
TEST_F(BeamHandlerTest, MissingPiecesStayNone)
{
    auto* bare = Beam<XItemHandler_ElectricityArc>();  // no file at all
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_pStartItem, nullptr);
    EXPECT_NE(bare->GetArc(0), nullptr);
    LoadBeamFile(false);
    auto* electric = Beam<XItemHandler_ElectricityArc>();
    ASSERT_NE(electric, nullptr);
    EXPECT_TRUE(electric->SetUp());
    EXPECT_EQ(electric->m_pStartItem, nullptr);
    EXPECT_EQ(electric->m_pEndItem, nullptr);
    const uint32_t before = BeamHeapInUse();
    EXPECT_EQ(electric->CreateScript(kBeamFile, 0x04000242), nullptr);
    EXPECT_EQ(BeamHeapInUse(), before);
}

// The end item rides arc 0's drawn tip: while the reach grows it runs out from the start
// toward the end. The start item sits at the start. Killing the beam kills both.
TEST_F(BeamHandlerTest, EndItemRidesTheDrawnTip)
{
    LoadBeamFile();
    auto* electric = Beam<XItemHandler_ElectricityArc>();
    ASSERT_NE(electric, nullptr);
    XItem* start = electric->m_pStartItem;
    XItem* end = electric->m_pEndItem;
    ASSERT_TRUE(start && end);
    const KWVector s{1, 0, 1, 0}, e{1, 0, 11, 0};
    float previous = 0.0f;
    for (int frame = 0; frame < 30; ++frame) {
        electric->SetEndPoints(s, e, frame == 0);
        ASSERT_TRUE(electric->Update());
        EXPECT_EQ(start->m_Position.z, 1.0f);
        EXPECT_EQ(end->m_Position.z, electric->GetArc(0)->m_LastPoint.z);
        const float out = end->m_Position.z - 1.0f;
        EXPECT_GT(out, previous) << frame;
        EXPECT_LT(out, 10.0f) << frame;
        previous = out;
    }
    EXPECT_FALSE(XEffectDrawList::IsEmpty());
    EXPECT_EQ(GetEffectDrawList()->m_Entries.GetCount(), 3);
    m_Items[0]->Kill();
    delete m_Items[0];
    m_Items.clear();
    EXPECT_TRUE(start->IsKilled());
    EXPECT_TRUE(end->IsKilled());
    EXPECT_TRUE(XEffectDrawList::IsEmpty());
}

// The first-frame flag points every arc at the end at once; without it a type-1 arc's
// heading eases toward a new end. A magnet beam moves no script items.
TEST_F(BeamHandlerTest, FirstFrameSnapsTheHeading)
{
    auto* magnet = Beam<XItemHandler_MagneticArc>();
    ASSERT_NE(magnet, nullptr);
    const KWVector s{0, 0, 0, 0};
    magnet->SetEndPoints(s, {10, 0, 0, 0}, 1);
    for (const XEffect_Arc* arc : {magnet->GetArc(0), magnet->GetSecondArc()}) {
        EXPECT_NEAR(arc->m_Heading, 1.5707964f, 1e-6f);
        EXPECT_EQ(arc->m_End.x, 10.0f);
    }
    magnet->Update();
    EXPECT_NEAR(magnet->GetArc(0)->m_Heading, 1.5707964f, 1e-5f);
    magnet->SetEndPoints(s, {0, 0, 10, 0}, 0);
    magnet->Update();
    EXPECT_NEAR(magnet->GetArc(0)->m_Heading, 1.5707964f * (1.0f - 0.075f), 1e-5f);
    magnet->SetEndPoints(s, {0, 0, 10, 0}, 1);
    EXPECT_NEAR(magnet->GetArc(0)->m_Heading, 0.0f, 1e-6f);
}

// The aim path's curve: gravity 24.5, launch height 3.0 and 10 points to a point level
// with the start peak 3.0 above it.
TEST_F(BeamHandlerTest, AimPathPeaksAtTheLaunchHeight)
{
    auto* path = Beam<XItemHandler_ScramblerAimPath>();
    ASSERT_NE(path, nullptr);
    ASSERT_NE(path->m_pPathArc, nullptr);
    EXPECT_EQ(path->m_pPathArc->m_Type, 2);
    EXPECT_EQ(path->m_pPathArc->m_Texture, 0x0600001Eu);
    path->SetPath({0, 2, 0, 0}, {8, 2, 0, 0}, 24.5f, 3.0f, 10);
    ASSERT_TRUE(path->Update());
    const XEffectDrawEntry* entry = path->m_pPathArc->m_pEntry;
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->m_Vertices.GetCount(), 22);
    float peak = -1e9f;
    for (const auto& v : entry->m_Vertices) peak = std::max(peak, v.y);
    EXPECT_NEAR(peak, 5.0f, 1e-3f);
    path->m_pPathArc = nullptr;
    path->SetPath({0, 0, 0, 0}, {1, 0, 0, 0}, 1.0f, 1.0f, 3);  // no arc: nothing
}

// ---- Electricity explosion ----

// An electricity explosion at the point, made as SpawnElectricityExplosion makes it but
// without a model and outside the world (the test deletes it).
XItemHandler_ElectricityExplosion* ElectricityExplosionAt(const KWVector& at)
{
    XItem* item = XGameItemEnv::CreateItem(nullptr, -1, &XItemHandler_ElectricityExplosion::s_Class);
    if (!item) return nullptr;
    item->m_Position = at;
    return static_cast<XItemHandler_ElectricityExplosion*>(item->m_pHandler);
}

XItemHandler_ElectroBombArc* BeamOf(XItem* beam)
{
    return beam ? static_cast<XItemHandler_ElectroBombArc*>(beam->m_pHandler) : nullptr;
}

// Without the watch-bot's file no beam is made and the life waits; once the file is there
// the four beams come, rising from 10 above the blast on the first frame, then wandering
// to new goals 8 away, their arcs' reach reset at each new goal.
TEST_F(BeamHandlerTest, ElectricityExplosionRetriesItsBeamsThenRetargetsThem)
{
    LoadBeamFile(true, false);
    const KWVector at{2, 1, 3, 1};
    XItemHandler_ElectricityExplosion* blast = ElectricityExplosionAt(at);
    ASSERT_NE(blast, nullptr);
    blast->UpdateActive();
    blast->UpdateDormant();
    EXPECT_EQ(blast->m_pBeams[0], nullptr);
    EXPECT_EQ(blast->m_Life, 100.0f);
    EXPECT_EQ(blast->m_HitTest.m_pAttacker, blast->GetItem());
    EXPECT_TRUE(blast->m_HitTest.m_Flags & XItemHandler_ElectricityExplosion::kBeamHits);
    XItem* blastItem = blast->GetItem();
    delete blastItem;
    ReleaseFiles();

    LoadBeamFile(true, true);
    blast = ElectricityExplosionAt(at);
    const uint16_t sequence = XAttackHitTest::s_Sequence;
    blast->UpdateActive();
    EXPECT_EQ(blast->m_Life, 99.0f);
    EXPECT_EQ(XAttackHitTest::s_Sequence, uint16_t(sequence + 4));  // one attack per beam
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        XItemHandler_ElectroBombArc* beam = BeamOf(blast->m_pBeams[i]);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetItem()->m_GeoRef.m_pFile, GetGeoFile(kWatchBotFile));
        const XEffect_Arc* arc = beam->GetArc(0);
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->m_Start.y, at.y + 10.0f);
        EXPECT_EQ(arc->m_End.x, at.x);
        EXPECT_EQ(arc->m_End.y, at.y);
    }
    // Second frame: every end has reached its goal (the blast), so each takes a new goal 8
    // away and runs halfway to it.
    // Each goal lies along (16 r - 8, 2 r - 1, 16 r - 8) from the blast, its three draws
    // taken beam by beam from the shared generator.
    for (int i = 0; i < 4; ++i) BeamOf(blast->m_pBeams[i])->GetArc(0)->m_Reach = 5.0f;
    KWRandom draws = g_Random;
    blast->UpdateActive();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const KWVector goal = blast->m_Goals[i] - at;
        EXPECT_NEAR(std::sqrt(goal.x * goal.x + goal.y * goal.y + goal.z * goal.z), 8.0f, 1e-4f);
        const float dx = 16.0f * draws.NextFloat() - 8.0f;
        const float dy = 2.0f * draws.NextFloat() - 1.0f;
        const float dz = 16.0f * draws.NextFloat() - 8.0f;
        const float scale = 8.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(goal.x, dx * scale, 1e-4f);
        EXPECT_NEAR(goal.y, dy * scale, 1e-4f);
        EXPECT_NEAR(goal.z, dz * scale, 1e-4f);
        const KWVector end = blast->m_Ends[i] - at;
        EXPECT_NEAR(end.x, goal.x * 0.5f, 1e-4f);
        EXPECT_NEAR(end.z, goal.z * 0.5f, 1e-4f);
        const XEffect_Arc* arc = BeamOf(blast->m_pBeams[i])->GetArc(0);
        EXPECT_EQ(arc->m_Start.y, at.y);
        EXPECT_NEAR(arc->m_End.x, blast->m_Ends[i].x, 1e-5f);
        EXPECT_LT(arc->m_Reach, 5.0f);  // reset, then grown by this frame's step only
    }
    delete blast->GetItem();
}

// The blast lives 100 frames, then kills its item; its end kills the beams.
TEST_F(BeamHandlerTest, ElectricityExplosionLivesAHundredFramesAndTakesItsBeams)
{
    LoadBeamFile(true, true);
    XItemHandler_ElectricityExplosion* blast = ElectricityExplosionAt({0, 0, 0, 1});
    XItem* item = blast->GetItem();
    for (int i = 0; i < 100; ++i) blast->UpdateActive();
    EXPECT_FALSE(item->IsKilled());
    blast->UpdateActive();
    EXPECT_TRUE(item->IsKilled());
    XItem* beams[4];
    std::copy(std::begin(blast->m_pBeams), std::end(blast->m_pBeams), beams);
    EXPECT_FALSE(beams[0]->IsKilled());
    delete item;
    for (XItem* beam : beams) EXPECT_TRUE(beam->IsKilled());
}

}  // namespace
