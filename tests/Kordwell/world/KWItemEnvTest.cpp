#include "Kordwell/world/KWItemEnv.h"

#include "Kordwell/anim/KWItemAnimator_StandIn.h"
#include "Kordwell/core/KWSoundClient.h"
#include "Kordwell/core/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemQueries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

class KWItemEnvTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Env = new KWItemEnv(0, 0);
        m_File = new KWGeoFile;
        m_File->m_pImage = reinterpret_cast<KWGeoFileHeader*>(m_Image);
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;
        delete m_File;
        EXPECT_EQ(KWItemEnv::GetInstance(), nullptr);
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
    KWGeoFile* m_File = nullptr;
    char m_Image[4] = {};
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
    KWItem* first = KWItem::FromListNode(m_Env->GetMainList().m_pFirst);
    m_Env->RemoveItem(first);
    delete first;
    EXPECT_EQ(MainOrder(), (std::vector<uint32_t>{1, 3, 4, 5, 6}));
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
}

TEST_F(KWItemEnvTest, UpdateItemsSkipsRemovedAndRayQueryRoutes)
{
    KWItem* a = NewItem(1);
    KWItem* b = NewItem(2);
    auto* anim = static_cast<KWItemAnimator_StandIn*>(KWItemAnimator_StandIn::CreateKind<2>());
    auto* anim2 = static_cast<KWItemAnimator_StandIn*>(KWItemAnimator_StandIn::CreateKind<2>());
    anim->m_RayHit = anim2->m_RayHit = true;
    a->AddAnimator(anim);
    b->AddAnimator(anim2);
    m_Env->AddItem(a, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    m_Env->AddItem(b, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    EXPECT_EQ(anim->m_EffectsEnabled, 1);  // AddItem notifies the animators
    b->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_Env->UpdateItems();
    EXPECT_EQ(anim->m_Updates, 1);
    EXPECT_EQ(anim2->m_Updates, 0);

    KWRayQuery q{{0, 0, 0, 1}, {1, 0, 0, 0}, 0, 0};
    m_Env->RayQueryItems(&q);
    EXPECT_EQ(anim->m_RayQueries + anim2->m_RayQueries, 2);
    q.m_StopAtFirstHit = 1;
    q.m_Hit = 0;
    m_Env->RayQueryItems(&q);
    EXPECT_EQ(anim->m_RayQueries + anim2->m_RayQueries, 3);
}

TEST_F(KWItemEnvTest, MapsAndZones)
{
    EXPECT_EQ(m_Env->GetZoneCode({0, 0, 0, 1}), -1);
    EXPECT_EQ(m_Env->GetMap(0), nullptr);
    const uint32_t code = 0x85000000u;
    // Unregistered: the made animator is released, nothing is added.
    EXPECT_EQ(m_Env->AddMap(m_File, code, nullptr), nullptr);
    EXPECT_EQ(m_Env->GetMapCount(), 0);
    EXPECT_EQ(m_Env->RegisterMap(m_File, code), 0x100);
    EXPECT_EQ(m_Env->RegisterMap(m_File, code), 0x100);
    EXPECT_EQ(m_Env->RegisterMap(m_File, code | 1), 0x200);
    KWItemAnimator* map0 = m_Env->AddMap(m_File, code, nullptr);
    ASSERT_NE(map0, nullptr);
    EXPECT_EQ(m_Env->AddMap(m_File, code, nullptr), map0);  // twice: the same map
    EXPECT_EQ(m_Env->GetMapCount(), 1);
    KWItemAnimator* map1 = m_Env->AddMap(m_File, code | 1, nullptr);
    map1->m_Bounds = {{10, 10, 10, 0}, {20, 20, 20, 0}};
    EXPECT_EQ(static_cast<KWItemAnimator_StandIn*>(map1)->m_MapIndex, 2u);
    EXPECT_EQ(m_Env->GetMap(255), map0);
    EXPECT_EQ(m_Env->GetMap(2), map1);
    EXPECT_EQ(m_Env->FindMapAt({15, 15, 15, 1}), map1);
    EXPECT_EQ(m_Env->FindMapAt({0, 0, 0, 1}), map0);
    EXPECT_EQ(m_Env->GetZoneCode({15, 15, 15, 1}), 0x200);
    EXPECT_FALSE(m_Env->IsZoneSeen(0x200));
    m_Env->SetZoneSeen(0x200, true);
    EXPECT_TRUE(m_Env->IsZoneSeen(0x200));
    // Map queries go to the map at the point.
    KWSphereQuery sq{{15, 15, 15, 1}, 1};
    m_Env->SphereQueryMap(&sq);
    KWRayQuery rq{{0, 0, 0, 1}, {1, 0, 0, 0}, 0, 0};
    m_Env->RayQueryMap(&rq, 0);
    EXPECT_EQ(static_cast<KWItemAnimator_StandIn*>(map1)->m_SphereQueries, 1);
    EXPECT_EQ(static_cast<KWItemAnimator_StandIn*>(map0)->m_RayQueries, 1);
    EXPECT_EQ(static_cast<KWItemAnimator_StandIn*>(map0)->m_SphereQueries, 0);
    m_Env->ReleaseMaps();
    EXPECT_EQ(m_Env->GetMapCount(), 0);
    m_Env->RayQueryMap(&rq, 0);  // no map: nothing
    EXPECT_EQ(m_Env->GetMap(2), nullptr);
    EXPECT_EQ(m_Env->GetMapRecordCount(), 3);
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
    m_Env->RemoveView(w);
    EXPECT_EQ(client->GetListenerCount(), 1);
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
            KWItemEnv env(0, 0);
            static KWGeoFile file;
            file.SetName("LEVEL1");
            env.AddMap(&file, 0x85000000u, nullptr);
        },
        "GeoFile Not Loaded LEVEL1 : #ref 0x85000000");
}

}  // namespace
