// The game world: game item lists, nearest-item searches, kills, fades and zone
// changes of XItem, the world update's order as a call record, the random pick, and
// the map placement and zone sub-file collection of the level loader.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "tests/support/CallLog.h"
#include "Code/Game/items/XTrigger.h"
#include "tests/support/RecordingTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/PlaneContactAnimator.h"
#include "tests/support/engine/TestAnimator.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

namespace {

// The ambient audio manager's delay as each recording handler update and move step
// saw it (the audio manager's update counts it down).
std::vector<float> g_AudioDelaySeen;

// {op, id} of the call log, from index `from`.
std::vector<std::string> Record(int from = 0)
{
    std::vector<std::string> out;
    for (int i = from; i < TestSupport::CallLog::Count(); ++i) {
        const TestSupport::LoggedCall& c = TestSupport::CallLog::At(i);
        out.push_back(std::string(c.m_Op) + (c.m_A ? ":" + std::to_string(c.m_A) : ""));
    }
    return out;
}

class RecordingHandler : public XItemHandler {
public:
    explicit RecordingHandler(uint32_t id, bool candidate = false) : m_Id(id), m_Candidate(candidate) {}
    bool Update() override
    {
        TestSupport::CallLog::Note("ItemUpdate", m_Id);
        g_AudioDelaySeen.push_back(g_GameItemEnv.m_AudioManager.m_Delay);
        if (m_Candidate) ++XGameItemEnv::s_CandidateCounter;
        return true;
    }
    void OnZoneChange(int16_t previous) override { zoneChanges.push_back(previous); }
    uint32_t m_Id;
    bool m_Candidate;
    std::vector<int16_t> zoneChanges;
};

// Records its physics update (slot 0), contact step (slot 4) and move step (slot 16).
template <typename Base>
class RecordingPhysics : public Base {
public:
    explicit RecordingPhysics(uint32_t id) : m_Id(id) {}
    bool Update() override
    {
        TestSupport::CallLog::Note("Physics", m_Id);
        return true;
    }
    void ResolveCollisions() override { TestSupport::CallLog::Note("Collide", m_Id); }
    bool Move() override
    {
        TestSupport::CallLog::Note("Move", m_Id);
        g_AudioDelaySeen.push_back(g_GameItemEnv.m_AudioManager.m_Delay);
        return true;
    }
    uint32_t m_Id;
};

// An animator's update in the call log (its id in the user word).
void NoteAnimatorUpdate(TestSupport::TestAnimator*, void* user)
{
    TestSupport::CallLog::Note("Animate", uint32_t(reinterpret_cast<uintptr_t>(user)));
}

class CountingTrigger : public XTrigger {
public:
    void UpdatePosition() override { ++kills; }
    int kills = 0;
};

class GameItemEnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::CallLog::Clear();
        g_CameraItem = nullptr;
        g_CameraHandler = nullptr;
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        g_CameraItem = nullptr;
        g_CameraHandler = nullptr;
        TestSupport::CallLog::Clear();
    }
    // An item in the world: engine category mask, game list mask, handler id (0: none).
    XItem* Add(uint32_t categories, uint32_t gameLists, uint32_t id = 0, const KWVector& at = {0, 0, 0, 0})
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        if (id) item->SetHandler(new RecordingHandler(id));
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, categories);
        item->SetListMask(gameLists);
        return item;
    }
    static std::vector<XItem*> Members(int list)
    {
        std::vector<XItem*> out;
        for (KWListNode* n = g_GameItemEnv.GetGameList(list)->m_pFirst; n; n = n->m_pNext)
            out.push_back(XItem::FromGameNode(n));
        return out;
    }
};

}  // namespace

TEST_F(GameItemEnvTest, StaticWorldIsTheCurrentEnvironmentWithItsCutsceneEvents)
{
    EXPECT_EQ(KWItemEnv::GetInstance(), &g_GameItemEnv);
    {
        TestSupport::TestItemEnv tool;  // a tool's environment is current while it lives
        EXPECT_EQ(KWItemEnv::GetInstance(), &tool);
    }
    EXPECT_EQ(KWItemEnv::GetInstance(), &g_GameItemEnv);
    ASSERT_EQ(g_GameItemEnv.m_CutsceneEvents.GetCount(), 13);
    EXPECT_EQ(g_GameItemEnv.m_CutsceneEvents[0], 0x16000018u);
    EXPECT_EQ(g_GameItemEnv.m_CutsceneEvents[12], 0x16000045u);
}

TEST_F(GameItemEnvTest, ListMasksLinkAtTheFrontAndUnlink)
{
    XItem* a = Add(0, 0x5);
    XItem* b = Add(0, 0x4);
    EXPECT_EQ(Members(0), (std::vector<XItem*>{a}));
    EXPECT_EQ(Members(2), (std::vector<XItem*>{b, a}));  // newest first
    b->SetListMask(0x4);  // the same mask: nothing moves
    EXPECT_EQ(Members(2), (std::vector<XItem*>{b, a}));
    a->SetListMask(0x10002);
    EXPECT_TRUE(Members(0).empty());
    EXPECT_EQ(Members(1), (std::vector<XItem*>{a}));
    EXPECT_EQ(Members(16), (std::vector<XItem*>{a}));
    EXPECT_EQ(Members(2), (std::vector<XItem*>{b}));
    SetItemListMask(a, 0);
    SetItemListMask(nullptr, 1);
    for (int i = 0; i < XItem::kListCount; ++i) EXPECT_EQ(Members(i), i == 2 ? std::vector<XItem*>{b} : std::vector<XItem*>{});
    g_GameItemEnv.RemoveAllItemsFromLists();
    EXPECT_TRUE(Members(2).empty());
    EXPECT_EQ(b->m_GameListMask, 0u);

    // An item deleted while still in game lists leaves them.
    auto* loose = static_cast<XItem*>(XItem::Create());
    loose->SetListMask(0x5);
    b->SetListMask(0x4);
    ASSERT_EQ(Members(2), (std::vector<XItem*>{b, loose}));
    delete loose;
    EXPECT_TRUE(Members(0).empty());
    EXPECT_EQ(Members(2), (std::vector<XItem*>{b}));
}

TEST_F(GameItemEnvTest, NearestItemSearches)
{
    float d = 0;
    EXPECT_EQ(g_GameItemEnv.FindNearestItem(3, {0, 0, 0, 0}, false, &d), nullptr);
    EXPECT_EQ(d, 3.4028235e38f);
    XItem* far = Add(0, 1 << 3, 0, {10, 0, 0, 0});
    XItem* high = Add(0, 1 << 3, 0, {2, 50, 0, 0});
    XItem* tieB = Add(0, 1 << 3, 0, {0, 0, 3, 0});
    XItem* tieA = Add(0, 1 << 3, 0, {3, 0, 0, 0});  // first in the list: wins the tie
    high->m_HandlerWords[1] = 0x107;
    far->m_HandlerWords[1] = 0x07;
    EXPECT_EQ(g_GameItemEnv.FindNearestItem(3, {0, 0, 0, 0}, false, &d), tieA);
    EXPECT_EQ(d, 9.0f);
    EXPECT_EQ(g_GameItemEnv.FindNearestItem(3, {0, 0, 0, 0}, true, &d), high);  // y ignored
    EXPECT_EQ(d, 4.0f);
    EXPECT_EQ(g_GameItemEnv.FindNearestItemOfKind(3, {0, 0, 0, 0}, 0x07, false, &d), far);
    EXPECT_EQ(g_GameItemEnv.FindNearestItemOfKind(3, {0, 0, 0, 0}, 0x307, true, &d), high);
    // From a start node the search goes on after it.
    KWListNodeEx* first = g_GameItemEnv.FindNearestItemNode(3, {0, 0, 0, 0}, -1, false, &d, nullptr);
    EXPECT_EQ(XItem::FromGameNode(g_GameItemEnv.FindNearestItemNode(3, {0, 0, 0, 0}, -1, false, &d, first)), tieB);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(tieB), tieB);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(&d), nullptr);
}

// Its update adds a new item at the end of the world and takes another item out of it.
class ListChangingHandler : public RecordingHandler {
public:
    using RecordingHandler::RecordingHandler;
    bool Update() override
    {
        RecordingHandler::Update();
        if (m_pRemove) {
            g_GameItemEnv.RemoveItem(m_pRemove);
            m_pRemoved = m_pRemove;
            m_pRemove = nullptr;
        }
        if (m_AddId) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->SetHandler(new ListChangingHandler(m_AddId));
            g_GameItemEnv.AddItemLast(item, 0);
            m_AddId = 0;
        }
        return true;
    }
    XItem* m_pRemove = nullptr;
    XItem* m_pRemoved = nullptr;
    uint32_t m_AddId = 0;
};

TEST_F(GameItemEnvTest, EveryPassWalksTheWorldAsItIsWhenItemsComeAndGo)
{
    XItem* items[6] = {};
    for (uint32_t id = 1; id <= 5; ++id) items[id] = Add(0, 0, id == 2 ? 0 : id);
    auto* changer = new ListChangingHandler(2);
    items[2]->SetHandler(changer);
    g_GameItemEnv.Update();  // a frame with the world unchanged
    TestSupport::CallLog::Clear();
    // In the items pass item 2 takes item 4 out and adds item 9 at the end: 4 is not
    // updated, 9 is, in the same pass.
    changer->m_pRemove = items[4];
    changer->m_AddId = 9;
    g_GameItemEnv.Update();
    EXPECT_EQ(Record(), (std::vector<std::string>{"ItemUpdate:1", "ItemUpdate:2", "ItemUpdate:3", "ItemUpdate:5",
                                                  "ItemUpdate:9"}));
    delete changer->m_pRemoved;
    // Two neighbours killed go in the same kill pass, and the walk goes on past them.
    items[1]->Kill();
    items[3]->Kill();
    items[5]->Kill();
    g_GameItemEnv.Update();
    g_GameItemEnv.Update();
    for (int id : {1, 3, 5}) EXPECT_EQ(g_GameItemEnv.ValidateItem(items[id]), nullptr) << id;
    EXPECT_EQ(g_GameItemEnv.ValidateItem(items[2]), items[2]);
    TestSupport::CallLog::Clear();
    g_GameItemEnv.Update();
    EXPECT_EQ(Record(), (std::vector<std::string>{"ItemUpdate:2", "ItemUpdate:9"}));
    // The last item adds one: nothing followed it before its visit, so the pass ends
    // there; the new item runs from the next frame on.
    auto* last = static_cast<ListChangingHandler*>(KWItem::FromListNode(g_GameItemEnv.GetMainList().m_pLast)->m_pHandler);
    last->m_AddId = 10;
    TestSupport::CallLog::Clear();
    g_GameItemEnv.Update();
    EXPECT_EQ(Record(), (std::vector<std::string>{"ItemUpdate:2", "ItemUpdate:9"}));
    TestSupport::CallLog::Clear();
    g_GameItemEnv.Update();
    EXPECT_EQ(Record(), (std::vector<std::string>{"ItemUpdate:2", "ItemUpdate:9", "ItemUpdate:10"}));
}

// A world with more items than the walk keeps at hand still updates every item, in every
// frame.
TEST_F(GameItemEnvTest, AWorldBeyondTheKeptWalkUpdatesEveryItem)
{
    for (int32_t i = 0; i < 4096; ++i) Add(0, 0);  // as many as the walk keeps
    Add(0, 0, 7);
    for (int frame = 0; frame < 2; ++frame) {
        TestSupport::CallLog::Clear();
        g_GameItemEnv.Update();
        EXPECT_EQ(Record(), (std::vector<std::string>{"ItemUpdate:7"})) << frame;
    }
}

TEST_F(GameItemEnvTest, KillNotifiesOnceAndTheItemGoesOnTheNextUpdate)
{
    CountingTrigger trigger;
    XItem* item = Add(0x1, 0x3, 0);
    item->m_pOwnerTrigger = &trigger;
    trigger.m_pItem = item;
    item->Kill();
    item->Kill();
    EXPECT_EQ(trigger.kills, 1);
    g_GameItemEnv.Update();
    EXPECT_TRUE(Members(0).empty());
    EXPECT_TRUE(Members(1).empty());
    EXPECT_EQ(g_GameItemEnv.ValidateItem(item), item);  // still in the world, marked remove
    EXPECT_TRUE(item->m_Flags & XItem::FLAG_GAME_REMOVE);
    g_GameItemEnv.Update();
    EXPECT_EQ(g_GameItemEnv.ValidateItem(item), nullptr);
    EXPECT_EQ(trigger.m_pItem, nullptr);  // the deleted item let go of its trigger
}

TEST_F(GameItemEnvTest, FadeReachesOneAndStops)
{
    XItem* item = Add(0, 0);
    item->m_UpdateFlags = XItem::UPDATE_FADE;
    item->m_CurrentFade = 0.0f;
    item->m_TargetFade = 1.0f;
    item->UpdateFade();
    EXPECT_GT(item->m_CurrentFade, 0.0f);
    EXPECT_TRUE(item->m_RenderState.flags & XItem::kTranslucentFlag);
    EXPECT_EQ(item->m_RenderState.colour[3], item->m_CurrentFade);
    int frames = 1;
    while ((item->m_UpdateFlags & XItem::UPDATE_FADE) && frames < 100) {
        item->UpdateFade();
        ++frames;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(item->m_CurrentFade, 1.0f);
    EXPECT_FALSE(item->m_RenderState.flags & XItem::kTranslucentFlag);
    // Toward 0 the fade moves by a tenth of the distance and snaps at 0.001.
    item->m_TargetFade = 0.0f;
    item->UpdateFade();
    EXPECT_FLOAT_EQ(item->m_CurrentFade, 0.9f);
    for (int i = 0; i < 100; ++i) item->UpdateFade();
    EXPECT_EQ(item->m_CurrentFade, 0.0f);
}

// One fade step toward a target between 0 and 1 (a frame factor of 1): d = target -
// current; up by 0.1 x (1.05 - d), down by 0.1 x (d + 1.05), then to the target once past
// target - 0.05; toward 0 a tenth of the way. Below 1 the item draws translucent with
// the fade as its alpha.
TEST_F(GameItemEnvTest, FadeStepTowardAPartialTarget)
{
    const struct {
        float current, target, after;
    } cases[] = {
        {0.2f, 0.5f, 0.275f},   // up, short of the snap
        {0.46f, 0.5f, 0.5f},    // up past 0.45: at the target
        {0.9f, 0.5f, 0.5f},     // down, still above 0.45: at the target
        {0.52f, 0.5f, 0.417f},  // down by 0.103, below 0.45: kept there
        {0.8f, 0.0f, 0.72f},    // toward 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target);
        XItem* item = Add(0, 0);
        item->m_UpdateFlags = XItem::UPDATE_FADE;
        item->m_CurrentFade = c.current;
        item->m_TargetFade = c.target;
        item->UpdateFade();
        EXPECT_NEAR(item->m_CurrentFade, c.after, 1e-5f);
        EXPECT_TRUE(item->m_RenderState.flags & XItem::kTranslucentFlag);
        EXPECT_EQ(item->m_RenderState.colour[3], item->m_CurrentFade);
        EXPECT_TRUE(item->m_UpdateFlags & XItem::UPDATE_FADE);
    }
}

// Setting the current fade or the target clamps to 0..1 and sets the fade-changed bit
// only when the two then differ; neither ever clears it.
TEST_F(GameItemEnvTest, FadeSettersClampAndMarkChanges)
{
    struct Case { bool current; float other, value, stored; uint8_t flagsBefore, flagsAfter; };
    const uint8_t F = XItem::UPDATE_FADE;
    for (Case c : {Case{true, 1.0f, 1.5f, 1.0f, 0, 0}, Case{true, 1.0f, -0.2f, 0.0f, 0, F},
                   Case{true, 0.0f, 0.0f, 0.0f, 0, 0}, Case{true, 0.5f, 0.5f, 0.5f, F, F},
                   Case{true, 0.5f, 0.25f, 0.25f, 0, F}, Case{false, 0.0f, 2.0f, 1.0f, 0, F},
                   Case{false, 0.3f, 0.3f, 0.3f, 0, 0}, Case{false, 0.0f, -1.0f, 0.0f, F, F}}) {
        XItem* item = Add(0, 0);
        item->m_UpdateFlags = c.flagsBefore;
        if (c.current) {
            item->m_TargetFade = c.other;
            item->SetCurrentFade(c.value);
            EXPECT_EQ(item->m_CurrentFade, c.stored) << c.value;
            EXPECT_EQ(item->m_TargetFade, c.other);
        } else {
            item->m_CurrentFade = c.other;
            item->SetFadeLevel(c.value);
            EXPECT_EQ(item->m_TargetFade, c.stored) << c.value;
            EXPECT_EQ(item->m_CurrentFade, c.other);
        }
        EXPECT_EQ(item->m_UpdateFlags, c.flagsAfter) << (c.current ? "current " : "level ") << c.value;
    }
}

TEST_F(GameItemEnvTest, LocationChangeTellsTheHandlerThePreviousZone)
{
    MapFileFixture maps(1);
    ASSERT_TRUE(maps.Linked());
    KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps.File(), 0x85000000, nullptr);
    ASSERT_NE(map, nullptr);
    const int16_t zone0 = int16_t(map->m_MapIndex << 8), zone1 = int16_t(zone0 | 1);
    XItem* item = Add(0, 0, 1);
    auto* handler = static_cast<RecordingHandler*>(item->m_pHandler);
    item->UpdateLocation({5, 1, 0, 1});
    item->UpdateLocation({6, 1, 0, 1});  // same zone: no call
    item->UpdateLocation({15, 1, 0, 1});
    item->UpdateLocation({15, 500, 0, 1});  // outside every zone
    EXPECT_EQ(handler->zoneChanges, (std::vector<int16_t>{-1, zone0, zone1}));
    EXPECT_EQ(item->m_LocationCode, -1);
    EXPECT_EQ(item->GetGeoFileCode(), HashCode(0xFFFFFFFFu));
    item->m_GeoRef.m_pFile = maps.File();
    EXPECT_EQ(item->GetGeoFileCode(), maps.File()->GetImage()->m_Code);
}

TEST_F(GameItemEnvTest, WorldUpdateRunsItsPassesInOrder)
{
    using GamePhysics = RecordingPhysics<XItemPhysics>;
    using EnginePhysics = RecordingPhysics<KWItemPhysicsExt>;
    // 1: moves under its own physics (list 0) with the post-update; 2: only collidable
    // (list 1); 3: list 0 but its contact step is off; 4: engine physics with the
    // post-update flag; 5: marked remove; 6: one-shot, without physics.
    XItem* items[7] = {};
    const uint32_t categories[7] = {0, 0x1, 0x2, 0x1, 0x1, 0x1, 0x1};
    for (uint32_t id = 1; id <= 6; ++id) items[id] = Add(categories[id], 0, id);
    items[1]->SetPhysics(new GamePhysics(1));
    items[1]->m_UpdateFlags = XItem::UPDATE_PHYSICS_POST;
    items[2]->SetPhysics(new GamePhysics(2));
    items[3]->SetPhysics(new GamePhysics(3));
    items[3]->m_pPhysics->m_Flags |= KWItemPhysics::FLAG_NO_RESOLVE;
    items[4]->SetPhysics(new EnginePhysics(4));
    items[4]->m_UpdateFlags = XItem::UPDATE_PHYSICS_POST;
    items[5]->m_Flags |= XItem::FLAG_GAME_REMOVE;
    items[6]->m_Flags |= XItem::FLAG_ONE_SHOT;
    // 6 also animates: its animator runs inside its item update, after the handler.
    auto* animator = TestSupport::TestAnimator::Make();
    animator->m_OnUpdate = &NoteAnimatorUpdate;
    animator->m_pUser = reinterpret_cast<void*>(uintptr_t(6));
    items[6]->AddAnimator(animator);
    // 7: the game's sphere physics with the post-update; 8: fading towards opaque.
    XItem* sphere = Add(0x1, 0, 7);
    sphere->SetPhysics(new RecordingPhysics<XItemPhysicsSphere>(7));
    sphere->m_UpdateFlags = XItem::UPDATE_PHYSICS_POST;
    XItem* fading = Add(0, 0, 8);
    fading->m_UpdateFlags = XItem::UPDATE_FADE;
    fading->m_TargetFade = 1.0f;
    fading->m_CurrentFade = items[6]->m_CurrentFade = 0.0f;
    g_AudioDelaySeen.clear();
    g_GameItemEnv.m_AudioManager.m_Delay = 1.0f;
    // A lone AI character thinks in the AI manager's update.
    struct ThinkingCharacter : XItemHandler_AI_Character {
        void Think() override { TestSupport::CallLog::Note("AIThink"); }
    };
    ThinkingCharacter thinker;
    // One always-live recording trigger shows where the trigger update runs.
    static const auto kTypes = TestSupport::RecordingTrigger::Types(59);
    TestSupport::TriggerTableBuilder table;
    table.Add(TestSupport::TriggerSpec().Row(6).State(KWTrigger::STATE_ALWAYS_LIVE));
    ASSERT_TRUE(TestSupport::BuildTriggers(g_TriggerManager, table, kTypes.data(), 1));
    const float before = g_GameItemEnv.m_WorldTime;
    g_GameItemEnv.m_ResetNeeded = 0;
    g_GameItemEnv.Update();
    g_TriggerManager.Clear();
    EXPECT_EQ(g_GameItemEnv.m_WorldTime, before + g_FrameRate.scaledAOverRate);
    // The frame began by rebuilding the maps: the next view resets its zone marks.
    EXPECT_EQ(g_GameItemEnv.m_ResetNeeded, 1);
    // Category list 0 is walked newest first.
    EXPECT_EQ(Record(), (std::vector<std::string>{"TriggerUpdate", "Physics:1", "Physics:2", "Physics:3", "Physics:4",
                                                  "Physics:7", "Collide:7", "Collide:4", "Collide:1", "AIThink",
                                                  "ItemUpdate:1", "ItemUpdate:2", "ItemUpdate:3", "ItemUpdate:4",
                                                  "ItemUpdate:6", "Animate:6", "ItemUpdate:7", "ItemUpdate:8", "Move:1", "Move:7"}));
    // The ambient audio runs once, after the item updates and before the post-update.
    const float stepped = 1.0f - g_FrameRate.frameFactor / 60.0f;
    EXPECT_EQ(g_AudioDelaySeen, (std::vector<float>{1, 1, 1, 1, 1, 1, 1, stepped, stepped}));
    // Only the item with the fade flag moved its fade.
    EXPECT_GT(fading->m_CurrentFade, 0.0f);
    EXPECT_EQ(items[6]->m_CurrentFade, 0.0f);
    g_GameItemEnv.m_AudioManager.m_Delay = 0.0f;
    EXPECT_FALSE(items[6]->m_Flags & XItem::FLAG_ONE_SHOT);
}

// After the post-update the world pushes touching items of its physics list apart.
TEST_F(GameItemEnvTest, WorldUpdatePushesTouchingItemsApart)
{
    XItem* pair[2];
    for (int i = 0; i < 2; ++i) {
        pair[i] = Add(0x1, 0, uint32_t(i + 1), {0.9f * float(i), 0, 0, 1});
        pair[i]->AddAnimator(TestSupport::TestAnimator::MakeSphereLocator(0x10000001, 0.5f));  // the shape query
        auto* physics = new XItemPhysics();
        physics->m_Flags |= KWItemPhysics::FLAG_NO_RESOLVE;
        pair[i]->SetPhysics(physics);
    }
    g_GameItemEnv.Update();
    // Depth 0.1, half each, as a velocity for the next update.
    EXPECT_NEAR(static_cast<XItemPhysics*>(pair[0]->m_pPhysics)->m_Velocity.x, -3.0f, 1e-4f);
    EXPECT_NEAR(static_cast<XItemPhysics*>(pair[1]->m_pPhysics)->m_Velocity.x, 3.0f, 1e-4f);
    g_GameItemEnv.Update();
    EXPECT_NEAR(pair[1]->m_Position.x - pair[0]->m_Position.x, 1.0f, 1e-4f);
}

TEST_F(GameItemEnvTest, ContactProbeStoresOnlyAPointClearOfTheWorld)
{
    // The probing item answers the probe locator with a sphere of radius 0.5; a
    // collidable item offers the floor plane y = 0.
    XItem* floor = Add(0x2, 0);
    auto* plane = new TestSupport::PlaneContactAnimator();
    plane->AddPlane({0, 1, 0, 0}, 0.0f);
    floor->AddAnimator(plane);
    XItem* item = Add(0x1, 0);
    item->SetPhysics(new XItemPhysics());
    auto* probe = TestSupport::TestAnimator::Make();
    item->AddAnimator(probe);

    EXPECT_FALSE(item->ProbeContactPoint());  // no probe locator
    EXPECT_EQ(item->m_ProbeFlag, 0);

    probe->m_LocatorHash = XItem::kContactProbeLocator;
    probe->m_Locator.m_Size[0] = 0.5f;
    probe->m_Locator.m_Position = {3, 0.25f, 4, 0};  // inside the floor's reach
    EXPECT_TRUE(item->ProbeContactPoint());
    EXPECT_EQ(item->m_ProbeFlag, 0);
    EXPECT_EQ(item->m_ProbePoint.y, 0.0f);
    EXPECT_GT(plane->m_Calls, 0);

    probe->m_Locator.m_Position = {3, 2, 4, 0};
    {
        // While another collision list holds the shared pools the probe cannot be
        // tested: it is not taken as clear.
        KWCollisionList holder;
        holder.Init();
        EXPECT_TRUE(item->ProbeContactPoint());
        EXPECT_EQ(item->m_ProbeFlag, 0);
    }
    EXPECT_TRUE(item->ProbeContactPoint());
    EXPECT_EQ(item->m_ProbeFlag, 1);
    EXPECT_EQ(item->m_ProbePoint.x, 3.0f);
    EXPECT_EQ(item->m_ProbePoint.y, 2.0f);
    EXPECT_EQ(item->m_ProbePoint.z, 4.0f);
}

TEST_F(GameItemEnvTest, TriggerReferenceFollowsTheCamera)
{
    XItem* camera = Add(0, 0);
    XItem* focus = Add(0, 0, 0, {7, 8, 9, 1});
    camera->m_Position = {1, 2, 3, 1};
    XItemHandler_Camera cameraHandler;
    struct Case {
        bool cameraItem, handler, focus;
        float x;
    } cases[] = {{false, false, false, 0}, {true, false, false, 0}, {true, true, false, 1}, {true, true, true, 7}};
    for (const Case& c : cases) {
        g_CameraItem = c.cameraItem ? camera : nullptr;
        camera->m_pHandler = c.handler ? new RecordingHandler(9) : nullptr;
        g_CameraHandler = &cameraHandler;
        g_CameraSubject.m_pItem = c.focus ? focus : nullptr;
        g_GameItemEnv.Update();
        EXPECT_EQ(g_TriggerManager.m_ReferencePosition[0], c.x) << c.cameraItem << c.handler << c.focus;
        delete camera->m_pHandler;
        camera->m_pHandler = nullptr;
    }
}

TEST_F(GameItemEnvTest, RandomPickDrawsFromTheCandidateCount)
{
    const uint32_t seed = g_Random.GetState();
    g_GameItemEnv.ResetFrameCounters();
    g_GameItemEnv.Update();
    EXPECT_EQ(XGameItemEnv::s_RandomPick, 0);
    EXPECT_EQ(XGameItemEnv::s_SharedCooldown, -1);
    for (uint32_t id = 1; id <= 3; ++id) {
        XItem* item = Add(0, 0);
        item->SetHandler(new RecordingHandler(id, true));
    }
    KWRandom copy = g_Random;
    g_GameItemEnv.Update();
    EXPECT_EQ(XGameItemEnv::s_CandidateCounter, 3);
    EXPECT_EQ(XGameItemEnv::s_RandomPick, int32_t(copy.Next() % 3));
    EXPECT_EQ(g_Random.GetState(), copy.GetState());
    g_Random.Seed(seed);  // the shared sequence stays as the program starts it
    g_GameItemEnv.ResetFrameCounters();
}

TEST_F(GameItemEnvTest, ZoneSubFilesComeFromTheZonesTheViewsSee)
{
    MapSpec spec = MapSpec::Row(2);
    spec.zones[0].needed[0] = 1u | (1u << 1) | (1u << 3) | (1u << 31);  // both end bits of a word
    spec.zones[0].needed[2] = 1u << 2;
    spec.zones[1].needed[0] = 1u << 9;
    MapFileFixture maps({spec});
    ASSERT_TRUE(maps.Linked());
    KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps.File(), 0x85000000, nullptr);
    ASSERT_NE(map, nullptr);
    // The view goes however the test ends (TearDown releases the maps).
    std::unique_ptr<KWItemEnvView, void (*)(KWItemEnvView*)> view(g_GameItemEnv.CreateView(0),
                                                                   [](KWItemEnvView* v) { g_GameItemEnv.RemoveView(v); });
    view->m_PortalZones.Add(map->m_State.GetZone(0));
    view->m_PortalZones.Add(map->m_State.GetZone(1));  // only the first zone counts
    GrowableArray<XFilePair> pairs(0, 16);
    g_GameItemEnv.CollectZoneSubFiles(pairs);
    const HashCode file = maps.File()->GetImage()->m_Code;
    ASSERT_EQ(pairs.GetCount(), 5);
    EXPECT_EQ(pairs[0], (XFilePair{file, 0x08000000}));
    EXPECT_EQ(pairs[1], (XFilePair{file, 0x08000001}));
    EXPECT_EQ(pairs[2], (XFilePair{file, 0x08000003}));
    EXPECT_EQ(pairs[3], (XFilePair{file, 0x0800001F}));
    EXPECT_EQ(pairs[4], (XFilePair{file, 0x08000002}));  // the bit number alone, for every mask
}

namespace {

class HubApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    HubApp() { Attach(*this); }
};

}  // namespace

TEST_F(GameItemEnvTest, HubMapsTakeTheirPlaceFromTheEntryEntity)
{
    const float lo[3] = {30, 0, 40}, hi[3] = {34, 2, 50};
    MapFileFixture maps({MapSpec::Row(2)}, "HUB", [&](GeoFileBuilder& b) {
        b.AddEntityEntry(0x0200017d, b.AddEntity(0, 0x601, 148, 1.0f, lo, hi));
    });
    ASSERT_TRUE(maps.Linked());
    HubApp app;
    XItem* holder = Add(0, 0);
    holder->m_GeoRef.m_pFile = maps.File();
    struct Case {
        HashCode level;
        int32_t entry;
        float x, z;
    } cases[] = {{0x01000071, 9, 32, 45}, {0x01000072, 9, 32, 45}, {0x01000071, 10, 0, 0},  // no such entity
                 {0x01000071, 0, 0, 0},   {0x01000001, 9, 0, 0}};
    for (const Case& c : cases) {
        app.m_CurrentLevel = int32_t(c.level);
        app.m_RequestedEntry = c.entry;
        KWItemAnimator* a = g_GameItemEnv.CreateMap(holder, MapFileFixture::Code(0));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_WorldMatrix.m[3][0], c.x) << c.level << " " << c.entry;
        EXPECT_EQ(a->m_WorldMatrix.m[3][1], 0.0f);
        EXPECT_EQ(a->m_WorldMatrix.m[3][2], c.z) << c.level << " " << c.entry;
        EXPECT_EQ(a->m_WorldValid, 0);
        DeleteItemAnimator(a);
    }
    // A hub file with only the entity of entry 10: entry 10 takes its place, entry 9
    // finds none.
    const float lo10[3] = {-10, 0, 4}, hi10[3] = {-6, 2, 8};
    MapFileFixture other({MapSpec::Row(2)}, "HUBTEN", [&](GeoFileBuilder& b) {
        b.AddEntityEntry(0x0200017e, b.AddEntity(0, 0x601, 148, 1.0f, lo10, hi10));
    });
    ASSERT_TRUE(other.Linked());
    holder->m_GeoRef.m_pFile = other.File();
    app.m_CurrentLevel = 0x01000072;
    for (const auto& [entry, x, z] : {std::tuple{10, -8.0f, 6.0f}, {9, 0.0f, 0.0f}}) {
        app.m_RequestedEntry = entry;
        KWItemAnimator* a = g_GameItemEnv.CreateMap(holder, MapFileFixture::Code(0));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_WorldMatrix.m[3][0], x) << entry;
        EXPECT_EQ(a->m_WorldMatrix.m[3][2], z) << entry;
        DeleteItemAnimator(a);
    }
}
