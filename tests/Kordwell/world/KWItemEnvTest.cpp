#include "Kordwell/world/KWItemEnv.h"

#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <gtest/gtest.h>

#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/TestAnimator.h"

#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::TestItemEnv;

class KWItemEnvTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Previous = KWItemEnv::GetInstance();
        m_Env = new TestItemEnv;
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;
        // The environment that was current before is current again.
        EXPECT_EQ(KWItemEnv::GetInstance(), m_Previous);
        EXPECT_TRUE(HeapIsEmpty()) << "environment leaked";
        TestHeapFixture::TearDown();
    }
    KWItem* NewItem(uint32_t tag)
    {
        auto* item = static_cast<KWItem*>(KWItem::Create());
        item->m_GameWord = tag;
        return item;
    }
    std::vector<uint32_t> MainOrder()
    {
        std::vector<uint32_t> v;
        for (KWListNode* n = m_Env->GetMainList().m_pFirst; n; n = n->m_pNext) v.push_back(KWItem::FromListNode(n)->m_GameWord);
        return v;
    }
    std::vector<KWItem*> Category(int i)
    {
        std::vector<KWItem*> v;
        for (KWListNode* n = m_Env->GetCategoryList(i)->m_pFirst; n; n = n->m_pNext)
            v.push_back(static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData));
        return v;
    }
    KWItemEnv* m_Env = nullptr;
    KWItemEnv* m_Previous = nullptr;
};

TEST_F(KWItemEnvTest, PriorityOrderWithTiesInInsertionOrder)
{
    m_Env->AddItem(NewItem(1), 0, 50);
    m_Env->AddItem(NewItem(2), 0, 10);
    m_Env->AddItem(NewItem(3), 0, 50);
    m_Env->AddItem(NewItem(4), 0, 255);
    m_Env->AddItemLast(NewItem(5), 0);
    m_Env->AddItem(NewItem(6), 0, 255);
    EXPECT_EQ(MainOrder(), (std::vector<uint32_t>{2, 1, 3, 4, 5, 6}));
    // Each item keeps the priority it joined with; the appended one has the lowest.
    std::vector<int> priorities;
    for (KWListNode* n = m_Env->GetMainList().m_pFirst; n; n = n->m_pNext)
        priorities.push_back(KWItem::FromListNode(n)->m_Priority);
    EXPECT_EQ(priorities, (std::vector<int>{10, 50, 50, 255, 255, 255}));
    EXPECT_EQ(m_Env->GetMainListChanges(), 6u);
    KWItem* first = KWItem::FromListNode(m_Env->GetMainList().m_pFirst);
    m_Env->RemoveItem(first);
    delete first;
    EXPECT_EQ(MainOrder(), (std::vector<uint32_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(m_Env->GetMainListChanges(), 7u);
    // The rest are deleted by the engine shutdown in the teardown (its heap check).
}

TEST_F(KWItemEnvTest, CategoryMaskChangesTouchOnlyChangedLists)
{
    KWItem* other = NewItem(9);
    m_Env->AddItem(other, 0b00111, 0);
    KWItem* item = NewItem(1);
    m_Env->AddItem(item, 0b00101, 0);
    EXPECT_EQ(Category(0), (std::vector<KWItem*>{item, other}));
    EXPECT_EQ(Category(2), (std::vector<KWItem*>{item, other}));
    item->SetEnvListMembership(m_Env, 0b00110);
    EXPECT_EQ(Category(0), (std::vector<KWItem*>{other}));
    EXPECT_EQ(Category(1), (std::vector<KWItem*>{item, other}));
    EXPECT_EQ(Category(2), (std::vector<KWItem*>{item, other}));  // untouched: still at the head
    EXPECT_EQ(item->GetEnvListNode(0)->m_pOwnerOrData, item->GetEnvListNode(0));
    // Removal takes the item out of every category list as well as the main list.
    m_Env->RemoveItem(item);
    EXPECT_EQ(MainOrder(), std::vector<uint32_t>{9});
    for (int list = 0; list < 3; ++list) EXPECT_EQ(Category(list), std::vector<KWItem*>{other}) << list;
    delete item;
}

// An environment with category lists beyond the five every item holds inline: the items
// made while it is current keep a node for each further list.
class WiderItemEnv : public KWItemEnv {
public:
    WiderItemEnv() : KWItemEnv(2, 0) {}
    void LoadGlobalData() override {}
};

TEST_F(KWItemEnvTest, FurtherCategoryListsUseTheItemsExtensionNodes)
{
    auto wide = std::make_unique<WiderItemEnv>();
    KWItem* item = NewItem(1);
    ASSERT_EQ(item->m_ExtensionCount, 2);
    EXPECT_EQ(item->GetEnvListNode(4), &item->m_CategoryNodes[4]);
    EXPECT_EQ(item->GetEnvListNode(5), &item->m_pExtensionNodes[0]);
    EXPECT_EQ(item->GetEnvListNode(6), &item->m_pExtensionNodes[1]);
    EXPECT_EQ(item->GetEnvListNode(7), nullptr);
    auto members = [&](int list) {
        std::vector<KWItem*> v;
        for (KWListNode* n = wide->GetCategoryList(list)->m_pFirst; n; n = n->m_pNext)
            v.push_back(static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData));
        return v;
    };
    wide->AddItem(item, 0b1010000, 0);
    EXPECT_EQ(members(4), std::vector<KWItem*>{item});
    EXPECT_EQ(members(6), std::vector<KWItem*>{item});
    item->SetEnvListMembership(wide.get(), 0b0100000);
    EXPECT_TRUE(members(4).empty());
    EXPECT_EQ(members(5), std::vector<KWItem*>{item});
    EXPECT_TRUE(members(6).empty());
    wide->RemoveItem(item);
    EXPECT_TRUE(members(5).empty());
    delete item;
}

TEST_F(KWItemEnvTest, UpdateItemsSkipsRemovedAndRayQueryRoutes)
{
    KWItem* a = NewItem(1);
    KWItem* b = NewItem(2);
    auto* anim = TestSupport::TestAnimator::Make();
    auto* anim2 = TestSupport::TestAnimator::Make();
    anim->m_RayHit = anim2->m_RayHit = true;
    a->AddAnimator(anim);
    b->AddAnimator(anim2);
    m_Env->AddItem(a, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    m_Env->AddItem(b, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    // An item outside the collidable list meets no item query.
    KWItem* c = NewItem(3);
    auto* anim3 = TestSupport::TestAnimator::Make();
    anim3->m_RayHit = true;
    c->AddAnimator(anim3);
    m_Env->AddItem(c, 1u << KWItemEnv::VISIBLE_ZONE_LIST, 0);
    EXPECT_EQ(anim->m_EffectsEnabled, 1);  // AddItem notifies the animators
    b->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_Env->UpdateItems();
    EXPECT_EQ(anim->m_Updates, 1);
    EXPECT_EQ(anim2->m_Updates, 0);

    KWRayQuery q;
    q.m_Start = {0, 0, 0, 1};
    q.m_Delta = {1, 0, 0, 0};
    m_Env->RayQueryItems(&q);
    EXPECT_EQ(anim->m_RayQueries + anim2->m_RayQueries, 2);
    q.m_StopAtFirstHit = 1;
    q.m_HitFlags = 0;
    m_Env->RayQueryItems(&q);
    EXPECT_EQ(anim->m_RayQueries + anim2->m_RayQueries, 3);
    EXPECT_EQ(anim3->m_RayQueries, 0);

    KWSphereQuery sq;
    sq.Init({0, 0, 0, 1}, 1, kSphereQueryPolygons);
    m_Env->SphereQueryItems(&sq);
    EXPECT_EQ(anim->m_SphereQueries, 1);
    EXPECT_EQ(anim2->m_SphereQueries, 1);
    EXPECT_EQ(anim3->m_SphereQueries, 0);
}

// A map animator that counts the queries routed to it.
class CountingMap : public KWItemAnimator_Map {
public:
    void Collide(const KWMatrix*, KWCollisionList*, uint32_t*) override { ++m_Collides; }
    bool SphereQuery(const KWMatrix*, KWSphereQuery*, uint32_t*) override { return ++m_Spheres, false; }
    void RayQuery(const KWMatrix*, KWRayQuery*, uint32_t* value) override { m_RayValue = *value; }
    void ShadowCastQuery(KWShadowCastQuery*) override { ++m_Shadows; }
    int m_Collides = 0, m_Spheres = 0, m_Shadows = 0;
    uint32_t m_RayValue = 0;
};

TEST_F(KWItemEnvTest, MapsRegisterByTheirEntryAndAreAddedOnce)
{
    MapFileFixture level(3, "LEVEL1");
    MapFileFixture other(1, "OTHER");
    EXPECT_EQ(m_Env->GetZoneCode({0, 0, 0, 1}), -1);
    EXPECT_EQ(m_Env->GetMap(0), nullptr);
    EXPECT_EQ(m_Env->GetMapRecordCount(), 1);  // record 0 is never a map's

    // Registration numbers records by first sight; the code is the entry's index form.
    EXPECT_EQ(m_Env->RegisterMap(level.File()->GetImage(), level.Map(2)), 0x100);
    EXPECT_EQ(m_Env->RegisterMap(other.File()->GetImage(), other.Map(0)), 0x200);
    EXPECT_EQ(m_Env->RegisterMap(level.File()->GetImage(), level.Map(2)), 0x100);
    EXPECT_EQ(m_Env->GetMapRecord(1).m_pFile, level.File());
    EXPECT_EQ(m_Env->GetMapRecord(1).m_Code, 0x85000002u);
    EXPECT_EQ(m_Env->GetMapRecord(2).m_Code, 0x85000000u);

    // The plain code and the index form name the same map; twice gives the same animator.
    KWItemAnimator_Map* main = m_Env->AddMap(level.File(), 0x85000000u, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(m_Env->AddMap(level.File(), MapFileFixture::Code(0), nullptr), main);
    EXPECT_EQ(m_Env->GetMapCount(), 1);
    EXPECT_EQ(main->m_MapIndex, 3u);  // its Bind registered it as record 3
    EXPECT_EQ(main->m_GeoRef.m_Code, 0x85000000u);
    EXPECT_EQ(main->m_GeoRef.m_Generation, -1);
    EXPECT_EQ(main->GetGeoMap(), level.Map(0));
    EXPECT_EQ(main->GetGeoObject(), level.Map(0));
    KWItemAnimator_Map* side = m_Env->AddMap(level.File(), MapFileFixture::Code(2), nullptr);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->m_MapIndex, 1u);
    EXPECT_EQ(m_Env->FindMapItemByRef(level.File(), MapFileFixture::Code(2)), side);
    EXPECT_EQ(m_Env->FindMapItemByRef(level.File(), 0x85000002u), side);
    EXPECT_EQ(m_Env->FindMapItemByRef(level.File(), MapFileFixture::Code(1)), nullptr);
    EXPECT_EQ(m_Env->FindMapItemByRef(other.File(), MapFileFixture::Code(0)), nullptr);

    // A code the file lacks, and a map that never registered, add nothing.
    EXPECT_EQ(m_Env->AddMap(level.File(), MapFileFixture::Code(7), nullptr), nullptr);
    EXPECT_EQ(m_Env->GetMapCount(), 2);

    // Index as a signed byte: 255 and 0 give map 0; an unused record gives null.
    EXPECT_EQ(m_Env->GetMap(255), main);
    EXPECT_EQ(m_Env->GetMap(0), main);
    EXPECT_EQ(m_Env->GetMap(1), side);
    EXPECT_EQ(m_Env->GetMap(2), nullptr);
    EXPECT_EQ(m_Env->GetGeoMap(1), level.Map(2));

    side->m_Bounds = {{10, 10, 10, 0}, {20, 20, 20, 0}};
    EXPECT_EQ(m_Env->FindMapAt({15, 15, 15, 1}), side);
    EXPECT_EQ(m_Env->FindMapAt({20, 20, 20, 1}), side);  // margin 0: the faces belong
    EXPECT_EQ(m_Env->FindMapAt({0, 0, 0, 1}), main);     // outside every box: map 0
    EXPECT_EQ(m_Env->GetGeoMapAt({0, 0, 0, 1}), level.Map(0));

    m_Env->ReleaseMaps();
    EXPECT_EQ(m_Env->GetMapCount(), 0);
    EXPECT_EQ(m_Env->GetMap(1), nullptr);
    EXPECT_EQ(m_Env->GetMapRecordCount(), 4);  // records stay
    EXPECT_EQ(m_Env->GetMapRecord(3).m_pAnimator, nullptr);
}

TEST_F(KWItemEnvTest, AGivenMapThatRegisteredElsewhereIsNotAdded)
{
    // The map binds while another environment is current, so only that one holds its
    // record: this environment, with no record of its own, turns it down.
    MapFileFixture level(1, "LEVEL1");
    auto* other = new TestItemEnv;
    auto* given = new CountingMap;
    ASSERT_TRUE(given->Bind(level.File(), MapFileFixture::Code(0)));
    EXPECT_EQ(other->GetMapRecordCount(), 2);
    EXPECT_EQ(m_Env->GetMapRecordCount(), 1);
    EXPECT_EQ(m_Env->AddMap(level.File(), MapFileFixture::Code(0), given), nullptr);
    EXPECT_EQ(m_Env->GetMapCount(), 0);
    EXPECT_EQ(m_Env->GetMap(0), nullptr);
    delete given;  // still the caller's
    delete other;
}

TEST_F(KWItemEnvTest, AFileThatGoesTakesItsMapRecordsAndTheirIndicesAreHandedOutAgain)
{
    auto first = std::make_unique<MapFileFixture>(1, "FIRST");
    auto second = std::make_unique<MapFileFixture>(1, "SECOND");
    auto third = std::make_unique<MapFileFixture>(1, "THIRD");
    EXPECT_EQ(m_Env->RegisterMap(first->File()->GetImage(), first->Map(0)), 0x100);
    EXPECT_EQ(m_Env->RegisterMap(second->File()->GetImage(), second->Map(0)), 0x200);
    KWItemAnimator_Map* map = m_Env->AddMap(third->File(), MapFileFixture::Code(0), nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->m_MapIndex, 3u);

    // A record in the middle is freed; the records after it keep their indices.
    const KWGeoFile* gone = second->File();
    second.reset();
    EXPECT_EQ(m_Env->GetMapRecordCount(), 4);
    EXPECT_EQ(m_Env->GetMapRecord(2).m_pFile, nullptr);
    EXPECT_EQ(m_Env->GetMap(3), map);
    for (int i = 1; i < m_Env->GetMapRecordCount(); ++i) EXPECT_NE(m_Env->GetMapRecord(i).m_pFile, gone) << i;

    // The last one goes with its (released) map: both freed records leave the table, and
    // the next file's map takes index 2 again.
    m_Env->ReleaseMaps();
    third.reset();
    EXPECT_EQ(m_Env->GetMapRecordCount(), 2);
    MapFileFixture next(1, "NEXT");
    EXPECT_EQ(m_Env->RegisterMap(next.File()->GetImage(), next.Map(0)), 0x200);
    EXPECT_EQ(m_Env->RegisterMap(first->File()->GetImage(), first->Map(0)), 0x100);
}

TEST_F(KWItemEnvTest, ZoneCodesAndMarksComeFromTheMapAtThePoint)
{
    // Map 0's zones live in a part that is not loaded: they are not resident.
    TestSupport::MapSpec row = TestSupport::MapSpec::Row(2);
    for (auto& z : row.zones) z.ownSubZone = 1;
    MapFileFixture level({row, TestSupport::MapSpec::Row(1)}, "LEVEL1",
                         [](TestSupport::GeoFileBuilder& b) { b.AddPart(); });
    ASSERT_TRUE(level.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* main = m_Env->AddMap(level.File(), MapFileFixture::Code(0), nullptr);
    KWItemAnimator_Map* side = m_Env->AddMap(level.File(), MapFileFixture::Code(1), nullptr);
    side->m_Bounds = {{100, 0, 0, 0}, {200, 10, 10, 0}};
    ASSERT_EQ(main->m_State.m_Zones.GetCount(), 2);
    ASSERT_EQ(side->m_State.m_Zones.GetCount(), 1);

    EXPECT_EQ(m_Env->GetZoneCode({15, 5, 5, 1}), 0x0101);
    EXPECT_EQ(m_Env->GetZoneCode({10, 5, 5, 1}), 0x0101);   // on the plane: the front side
    EXPECT_EQ(m_Env->GetZoneCode({150, 5, 5, 1}), 0x0200);
    EXPECT_EQ(m_Env->GetZoneCode({50, 150, 5, 1}), -1);  // map 0 holds it, its tree answers 255

    main->m_State.m_Zones[1].m_Visible = 2;
    main->m_State.m_Zones[1].m_Seen = 1;
    side->m_State.m_Zones[0].m_Visible = -1;  // seen through a window only
    EXPECT_EQ(side->m_State.m_Zones[0].m_Resident, 1);  // no part of its own: switched in when added
    struct Case {
        int32_t code;
        bool visible, resident, seen;
    } cases[] = {
        {0x0101, true, false, true},
        {0x0100, false, false, false},
        {0x0200, false, true, false},
        {0xFFFF, false, false, false},      // -1 in the low 16 bits
        {-1, false, false, false},
        {0x0205, false, false, false},      // no such zone
        {0x0300, false, false, false},      // no such map
        {0x12340101, true, false, true},    // only the low 16 bits count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_Env->IsZoneVisible(c.code), c.visible) << std::hex << c.code;
        EXPECT_EQ(m_Env->IsZoneResident(c.code), c.resident) << std::hex << c.code;
        EXPECT_EQ(m_Env->IsZoneSeen(c.code), c.seen) << std::hex << c.code;
    }
    m_Env->ResetZoneMarks();
    EXPECT_FALSE(m_Env->IsZoneVisible(0x0101));
    EXPECT_FALSE(m_Env->IsZoneSeen(0x0101));
    EXPECT_TRUE(m_Env->IsZoneResident(0x0200));  // residency is no mark
}

TEST_F(KWItemEnvTest, MapQueriesGoToTheMapAtTheQueryPoint)
{
    MapFileFixture level(2);
    KWCollisionList cq;  // the map is found at the body's placement
    cq.Init();
    cq.m_Placement.SetRow(3, {150, 5, 5, 1});
    KWSphereQuery sq;
    sq.Init({150, 5, 5, 1}, 1, kSphereQueryPolylines | kSphereQueryPolygons);
    KWRayQuery rq;
    rq.m_Start = {0, 0, 0, 1};
    KWShadowCastQuery shadow;
    shadow.m_Position.x = 150;
    // No map: nothing happens.
    m_Env->CollideWithMap(&cq);
    m_Env->SphereQueryMap(&sq);
    m_Env->RayQueryMap(&rq, 5);
    m_Env->ShadowCastMap(&shadow);

    auto* main = new CountingMap;
    ASSERT_TRUE(main->Bind(level.File(), MapFileFixture::Code(0)));
    ASSERT_EQ(m_Env->AddMap(level.File(), MapFileFixture::Code(0), main), main);
    auto* side = new CountingMap;
    ASSERT_TRUE(side->Bind(level.File(), MapFileFixture::Code(1)));
    ASSERT_EQ(m_Env->AddMap(level.File(), MapFileFixture::Code(1), side), side);
    side->m_Bounds = {{100, 0, 0, 0}, {200, 10, 10, 0}};

    m_Env->CollideWithMap(&cq);
    m_Env->SphereQueryMap(&sq);
    m_Env->RayQueryMap(&rq, 5);
    m_Env->ShadowCastMap(&shadow);
    EXPECT_EQ(side->m_Collides, 1);
    EXPECT_EQ(side->m_Spheres, 1);
    EXPECT_EQ(side->m_Shadows, 1);
    EXPECT_EQ(main->m_RayValue, 5u);
    EXPECT_EQ(main->m_Collides + main->m_Spheres + main->m_Shadows, 0);
}

TEST_F(KWItemEnvTest, MapObjectsSoundsAndBackdropItemsGoThroughEveryMap)
{
    MapFileFixture level(2);
    KWItemAnimator_Map* main = m_Env->AddMap(level.File(), MapFileFixture::Code(0), nullptr);
    KWItemAnimator_Map* side = m_Env->AddMap(level.File(), MapFileFixture::Code(1), nullptr);
    KWMapObject o;
    o.m_Code = 0x02000040;
    main->m_State.m_Objects.Add(o);
    o.m_Code = 0x02000041;
    side->m_State.m_Objects.Add(o);
    side->m_State.m_Objects.Add(o);
    // By code: the first map holding it; by index: the first map with that many objects.
    EXPECT_EQ(m_Env->FindMapObject(0x02000041), &side->m_State.m_Objects[0]);
    EXPECT_EQ(m_Env->FindMapObject(0), &main->m_State.m_Objects[0]);
    EXPECT_EQ(m_Env->FindMapObject(1), &side->m_State.m_Objects[1]);
    EXPECT_EQ(m_Env->FindMapObject(2), nullptr);
    EXPECT_EQ(m_Env->FindMapObject(0x02000042), nullptr);

    // Only visible maps service their sound slots (a stopping slot becomes free).
    side->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    main->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
    {
        TestSupport::RecordingSoundClient client;
        SetSoundClient(&client);
        side->m_State.m_SoundSlots[0].m_State = KWMapSoundSlot::kStopping;
        main->m_State.m_SoundSlots[0].m_State = KWMapSoundSlot::kStopping;
        m_Env->UpdateMapSounds();
        EXPECT_EQ(side->m_State.m_SoundSlots[0].m_State, KWMapSoundSlot::kFree);
        EXPECT_EQ(main->m_State.m_SoundSlots[0].m_State, KWMapSoundSlot::kStopping);
        main->m_State.m_SoundSlots[0].m_State = KWMapSoundSlot::kFree;
        SetSoundClient(nullptr);
    }

    // Backdrop items: flagged ones are deleted and their slots emptied, the others refreshed.
    auto* keep = TestSupport::TestAnimator::Make();
    auto* drop = TestSupport::TestAnimator::Make();
    drop->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    keep->m_WorldValid = 1;
    keep->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    side->m_State.m_ItemSlots.Add(nullptr);
    side->m_State.m_ItemSlots.Add(drop);
    main->m_State.m_ItemSlots.Add(keep);
    m_Env->RefreshMapItems();
    EXPECT_EQ(side->m_State.m_ItemSlots[1], nullptr);
    EXPECT_EQ(main->m_State.m_ItemSlots[0], keep);
    EXPECT_EQ(keep->m_Updates, 1);  // refreshed through UpdateMap

    // A backdrop item is made for the placing item's file with an identity world matrix
    // that is still to be worked out.
    KWItem* placer = NewItem(1);
    placer->m_GeoRef.m_pFile = level.File();
    KWItemAnimator* made = m_Env->CreateMap(placer, MapFileFixture::Code(1));
    ASSERT_NE(made, nullptr);
    const KWMatrix identity = KWMatrix::Identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(made->m_WorldMatrix.m[r][c], identity.m[r][c]) << r << c;
    EXPECT_EQ(made->m_WorldValid, 0);
    EXPECT_EQ(m_Env->CreateMap(placer, MapFileFixture::Code(7)), nullptr);  // no such entry
    side->m_State.m_ItemSlots.Add(made);
    placer->m_GeoRef.m_pFile = nullptr;
    delete placer;
    // The rest go with their maps.
}

TEST_F(KWItemEnvTest, LightsComeFromTheManagerAndTheWorldsGoWithTheEnvironment)
{
    KWLight* point = m_Env->CreatePointLight(0x80402010u, 1.0f, 5.0f);
    KWLight* spot = m_Env->CreateDirectedLight(0xFF000000u, {0, -1, 0, 0}, 2.0f, 8.0f);
    ASSERT_NE(point, spot);
    EXPECT_EQ(point->m_Directed, 0);
    EXPECT_EQ(point->m_PackedColour, 0x80402010u);
    EXPECT_FLOAT_EQ(point->m_FirstRange, 1.0f);
    EXPECT_FLOAT_EQ(point->m_Range, 5.0f);
    EXPECT_EQ(point->m_InUse, 1);
    EXPECT_EQ(point->m_Dirty, 1);
    EXPECT_EQ(spot->m_Directed, 1);
    EXPECT_FLOAT_EQ(spot->m_Direction.y, -1.0f);
    EXPECT_EQ(m_Env->GetLightManager()->GetLightCount(), 2u);
    m_Env->ClearLights();
    EXPECT_EQ(m_Env->GetLightManager()->GetLightCount(), 0u);
    m_Env->CreatePointLight(0, 0, 1);  // left for the environment's destructor

    // The rigid-body world is the environment's: the teardown's heap check sees it freed.
    m_Env->m_p6DWorld = new KW6DWorld;
    m_Env->m_p6DWorld->m_Groups.Add(nullptr);
}

TEST_F(KWItemEnvTest, ViewsAndDistance)
{
    struct Client : KWSoundClient {
        bool Init() override { return true; }
        bool LoadLibrary() override { return true; }
        bool SendBatch(bool) override { return true; }
        int GetListenerCount() const { return m_Listeners.GetCount(); }
    };
    auto* client = new Client;
    SetSoundClient(client);
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 3, 1}), 10000.0f);
    KWItemEnvView* v = m_Env->CreateView(1);
    v->m_CameraPosition = {1, 2, 3, 1};
    KWItemEnvView* w = m_Env->CreateView(0);
    w->m_CameraPosition = {1, 2, 13, 1};
    ASSERT_NE(v->m_pListener, nullptr);
    EXPECT_EQ(v->m_pListener->m_Active, 1);
    EXPECT_EQ(w->m_pListener->m_Active, 0);
    EXPECT_EQ(client->GetListenerCount(), 2);
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 3, 1}), 0.0f);
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 10, 1}), 3.0f);
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 3, 0}), 1.0f);  // all four components
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 20000, 1}), 10000.0f);  // the search starts at 1e8
    // Releasing the maps empties every view's zone arrays.
    static KWMapZoneState zone;
    v->m_PortalZones.Add(&zone);
    w->m_NeighbourZones.Add(&zone);
    m_Env->ReleaseMaps();
    EXPECT_EQ(v->m_PortalZones.GetCount(), 0);
    EXPECT_EQ(w->m_NeighbourZones.GetCount(), 0);
    // The view's owned object goes with it (the teardown's heap check).
    w->m_pOwned = new KWItemEnvViewObject;
    m_Env->RemoveView(w);
    EXPECT_EQ(client->GetListenerCount(), 1);
    EXPECT_EQ(m_Env->GetViewCount(), 1);
    EXPECT_FLOAT_EQ(m_Env->GetDistanceToNearestView({1, 2, 13, 1}), 10.0f);  // the removed view no longer counts
    m_Env->RemoveView(v);
    EXPECT_EQ(m_Env->GetViewCount(), 0);
    EXPECT_EQ(client->GetListenerCount(), 0);
    SetSoundClient(nullptr);
    delete client;
}

TEST(KWItemEnvDeathTest, AddingAMapFromAnUnloadedFileStops)
{
    EXPECT_DEATH(
        {
            TestItemEnv env;
            static KWGeoFile file;
            file.SetName("LEVEL1");
            env.AddMap(&file, 0x85000000u, nullptr);
        },
        "GeoFile Not Loaded LEVEL1 : #ref 0x85000000");
}

TEST(KWItemEnvDeathTest, AMapMissingFromItsFilesTableStops)
{
    EXPECT_DEATH(
        {
            TestItemEnv env;
            MapFileFixture level(1);
            static const uint32_t stray[4] = {0x500};
            env.RegisterMap(level.File()->GetImage(), reinterpret_cast<const KWGeoMap*>(stray));
        },
        "not in its file's map table");
}

}  // namespace
