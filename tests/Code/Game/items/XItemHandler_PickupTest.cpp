// The pickup handler: staggered collection checks, collect radii by control mode, who
// collects and when, the timed pickup's fade and end, the health glow.
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XEffect_ColourBlend.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr HashCode kScrapId = XItemHandler_Pickup::kScrap, kHealth = XItemHandler_Pickup::kHealth;
constexpr HashCode kBoltId = 0x47000002;

class PickupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::AddPickupDefinition(app.definitions, kScrapId, 0, 0);
        TestSupport::AddPickupDefinition(app.definitions, kBoltId, 0, 0);
        // Health: four quarters.
        TestSupport::AddPickupDefinition(app.definitions, kHealth, 0, 4);
        TestSupport::AddPickupDefinition(app.definitions, 0x47000023, 0, 4);
        playerItem = MakeItem<XItemHandler_Player>({0, 0, 0, 1});
        playerItem->SetListMask(1);
        player = static_cast<XItemHandler_Player*>(playerItem->m_pHandler);
        g_PlayerItem = playerItem;
        g_PlayerHandler = player;
    }
    void TearDown() override
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_ContinuePointManager.m_GatherIndex = -1;
        g_GameItemEnv.ClearLevelItems();
        g_FrameRate.frameFactor = 1.0f;
    }
    template <typename H>
    XItem* MakeItem(const KWVector& at)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->SetHandler(new H);
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        static_cast<XItemHandler*>(item->m_pHandler)->SetUp();
        return item;
    }
    XItemHandler_Pickup* MakePickup(HashCode id, float distance, int32_t amount = 1)
    {
        XItem* item = MakeItem<XItemHandler_Pickup>({distance, 0, 0, 1});
        auto* p = static_cast<XItemHandler_Pickup*>(item->m_pHandler);
        p->m_PickupId = id;
        p->m_Amount = amount;
        p->m_CheckDelay = 0;
        return p;
    }

    TestSupport::InventoryApp app;
    XItem* playerItem = nullptr;
    XItemHandler_Player* player = nullptr;
};

// Pickups made together take their first check delays from one shared round-robin byte:
// ten in one frame check on ten different frames. Beyond 10 units the next check waits
// 20 frames; nearer it is the round robin's next value (at most 10).
TEST_F(PickupTest, ChecksAreStaggered)
{
    std::set<int> delays;
    for (int i = 0; i < 10; ++i) {
        XItemHandler_Pickup p;
        delays.insert(p.m_CheckDelay);
        EXPECT_LE(p.m_CheckDelay, 10);
    }
    EXPECT_EQ(delays.size(), 10u);

    XItemHandler_Pickup* far = MakePickup(kBoltId, 10.5f);
    XItemHandler_Pickup* near = MakePickup(kBoltId, 9.5f);
    far->UpdateActive();
    near->UpdateActive();
    EXPECT_EQ(far->m_CheckDelay, 20);
    EXPECT_LE(near->m_CheckDelay, 10);
    // Counting down: no check (and no collection) until the delay has run out.
    far->GetItem()->m_Position.x = 0.5f;
    for (int i = 0; i < 20; ++i) far->UpdateActive();
    EXPECT_EQ(far->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    far->UpdateActive();
    EXPECT_NE(far->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);

    // Within 10 units (and out of reach) the next delay comes round the shared byte: up to
    // 10, up to 3 in control mode 2, always 0 in modes 3 and 4.
    for (const auto& [mode, most] : {std::pair{0, 10}, std::pair{2, 3}, std::pair{3, 0}, std::pair{4, 0}}) {
        app.m_HealthBarStyle = uint8_t(mode);
        XItemHandler_Pickup* p = MakePickup(kBoltId, 5.0f);
        std::set<int> seen;
        for (int i = 0; i < 30; ++i) {
            p->m_CheckDelay = 0;
            p->UpdateActive();
            seen.insert(p->m_CheckDelay);
        }
        std::set<int> expected;
        for (int n = 0; n <= most; ++n) expected.insert(n);
        EXPECT_EQ(seen, expected) << "mode " << mode;
    }
}

// A pickup in view turns by -2 degrees a frame about its vertical axis, in the collection
// check and in the dormant step; one whose zone state byte is set does not turn.
TEST_F(PickupTest, SpinsWhileInView)
{
    XItemHandler_Pickup* p = MakePickup(kBoltId, 50.0f);
    XItem* item = p->GetItem();
    item->m_Flags &= uint16_t(~XItem::FLAG_ONE_SHOT);
    item->m_Rotation = {0.1f, 1.0f, 0.2f, 0};
    p->UpdateActive();
    EXPECT_NEAR(item->m_Rotation.y, 1.0f - 0.034906585f, 1e-6f);
    p->RunDormant();
    EXPECT_NEAR(item->m_Rotation.y, 1.0f - 2 * 0.034906585f, 1e-6f);
    EXPECT_EQ(item->m_Rotation.x, 0.1f);
    EXPECT_EQ(item->m_Rotation.z, 0.2f);
    item->CullResult() = 1;
    p->UpdateActive();
    p->RunDormant();
    EXPECT_NEAR(item->m_Rotation.y, 1.0f - 2 * 0.034906585f, 1e-6f);
}

// A player variant with a wider pull (the race and chase balls answer 6.0).
class PickupTestRacePlayer : public XItemHandler_Player {
public:
    float GetPickupAttractRange() const override { return 6.0f; }
};

// The collect radius is 1 unit, 1.4 with control mode 2 and 3 with modes 3 and 4 (which
// are never pulled); outside it a pickup within the player's attraction range, at least 2.5
// (the walking player answers 2.0), asks to be pulled, and is pulled when it lies within
// the player's own range of the goal 0.5 above the player.
TEST_F(PickupTest, CollectRadiusFollowsTheControlMode)
{
    XItem* raceItem = MakeItem<PickupTestRacePlayer>({0, 0, 0, 1});
    auto* race = static_cast<XItemHandler_Player*>(raceItem->m_pHandler);
    struct Case { bool racer; uint8_t mode; float distance; bool collected, attracted; };
    const Case cases[] = {
        {false, 0, 0.99f, true, false}, {false, 0, 1.01f, false, true}, {false, 2, 1.39f, true, false},
        {false, 2, 1.41f, false, true}, {false, 0, 1.9f, false, true},   {false, 0, 2.49f, false, false},
        {false, 0, 2.51f, false, false},
        {false, 3, 2.49f, true, false}, {false, 3, 2.99f, false, false}, {true, 3, 2.99f, true, false},
        {true, 4, 2.99f, true, false},  {true, 3, 3.01f, false, false},  {true, 0, 5.9f, false, true},
        {true, 0, 6.01f, false, false},
    };
    for (const Case& c : cases) {
        g_PlayerItem = c.racer ? raceItem : playerItem;
        g_PlayerHandler = c.racer ? race : player;
        app.m_HealthBarStyle = c.mode;
        XItemHandler_Pickup* p = MakePickup(kBoltId, c.distance, 2);
        p->UpdateActive();
        const bool collected = p->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED;
        EXPECT_EQ(collected, c.collected) << c.racer << " " << int(c.mode) << " " << c.distance;
        EXPECT_EQ(bool(p->m_PickupFlags & XItemHandler_Pickup::PICKUP_ATTRACTED), c.attracted)
            << c.racer << " " << int(c.mode) << " " << c.distance;
        p->GetItem()->Kill();
    }
    EXPECT_EQ(player->m_Pickups.GetCount(kBoltId), 2 * 3);
    EXPECT_EQ(race->m_Pickups.GetCount(kBoltId), 2 * 2);

    // Right on the attraction range (6 units straight above the racer, 5.5 from the goal
    // above it) the pickup still asks, and is pulled.
    g_PlayerItem = raceItem;
    g_PlayerHandler = race;
    app.m_HealthBarStyle = 0;
    XItemHandler_Pickup* edge = MakePickup(kBoltId, 0.0f, 2);
    edge->GetItem()->m_Position = {0, 6, 0, 1};
    edge->UpdateActive();
    EXPECT_NE(edge->m_PickupFlags & XItemHandler_Pickup::PICKUP_ATTRACTED, 0);
}

// The player walks through health it cannot use (shown at a quarter brightness); scrap is
// collected even unwanted, its collector deciding; nothing is collected while a continue
// point is gathered.
TEST_F(PickupTest, WhoCollectsAndWhen)
{
    // The player's health table counts quarters of its hit points.
    player->m_MaxHealth = 100.0f;
    player->m_Health = 50.0f;
    XItemHandler_Pickup* health = MakePickup(kHealth, 0.5f);
    health->AddHealthGlow();  // as the pickup trigger gives health
    health->m_CheckDelay = 100;  // the updates below only refresh the glow
    health->Update();
    EXPECT_EQ(health->m_GlowAlpha, 1.0f);
    const auto* glow = static_cast<XEffect_ColourBlend*>(health->m_Effects.FindEffect(XEffect_ColourBlend::kKind));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->m_Target.w, 1.0f);
    player->m_Health = player->m_MaxHealth;
    health->Update();
    EXPECT_EQ(health->m_GlowAlpha, 0.25f);
    health->m_CheckDelay = 0;
    health->UpdateActive();
    EXPECT_EQ(health->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    EXPECT_EQ(player->m_Health, player->m_MaxHealth);

    g_ContinuePointManager.m_GatherIndex = 3;
    XItemHandler_Pickup* bolt = MakePickup(kBoltId, 0.5f);
    bolt->UpdateActive();
    EXPECT_EQ(bolt->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    g_ContinuePointManager.m_GatherIndex = -1;
    bolt->m_CheckDelay = 0;
    bolt->UpdateActive();
    EXPECT_NE(bolt->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);

    // Scrap the table will not take (its maximum is reached) is still collected, without
    // a collector.
    app.definitions[0].m_Maximum = 1;
    player->m_Pickups.Add(kScrapId, 1);
    XItemHandler_Pickup* scrap = MakePickup(kScrapId, 0.5f);
    scrap->UpdateActive();
    EXPECT_NE(scrap->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    EXPECT_EQ(player->m_Pickups.GetCount(kScrapId), 1);
}

// Both health kinds (0x47000003 and the big 0x47000023) glow at full brightness while the
// player can use them and at a quarter once its health is full.
TEST_F(PickupTest, BothHealthKindsDimWhenUnusable)
{
    player->m_MaxHealth = 100.0f;
    for (const HashCode id : {kHealth, HashCode(0x47000023)}) {
        XItemHandler_Pickup* health = MakePickup(id, 0.5f);
        health->AddHealthGlow();
        health->m_CheckDelay = 100;
        const auto* glow = static_cast<XEffect_ColourBlend*>(health->m_Effects.FindEffect(XEffect_ColourBlend::kKind));
        ASSERT_NE(glow, nullptr);
        for (const auto& [hp, alpha] : {std::pair{50.0f, 1.0f}, std::pair{100.0f, 0.25f}}) {
            player->m_Health = hp;
            health->Update();
            EXPECT_EQ(health->m_GlowAlpha, alpha) << std::hex << id << " " << hp;
            EXPECT_EQ(glow->m_Target.w, alpha) << std::hex << id << " " << hp;
        }
    }
}

// Collected, a pickup marks its pickup trigger collected and, with the trigger's word 7
// bit 0x1, sets its outputs pending (0x100000) so its links fire; without the bit they
// stay quiet. A model pickup (flag 0x20) dies at collection.
TEST_F(PickupTest, CollectionMarksTheTriggerAndFiresItsLinks)
{
    for (const uint32_t word7 : {0x0u, 0x1u}) {
        auto* trigger = static_cast<XTrigger_Pickup*>(XTrigger_Pickup::s_Class.Create());
        ASSERT_NE(trigger, nullptr);
        trigger->m_Parameters[7] = word7;
        XItemHandler_Pickup* bolt = MakePickup(kBoltId, 0.5f);
        bolt->m_PickupFlags |= XItemHandler_Pickup::PICKUP_MODEL;
        bolt->GetItem()->SetOwnerTrigger(trigger);
        bolt->UpdateActive();
        EXPECT_NE(bolt->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0) << word7;
        EXPECT_EQ(trigger->m_Collected, 1) << word7;
        EXPECT_EQ((trigger->m_State & 0x100000u) != 0, word7 == 0x1u) << word7;
        EXPECT_TRUE(bolt->GetItem()->IsKilled()) << word7;
        bolt->GetItem()->SetOwnerTrigger(nullptr);
        delete trigger;
    }
}

// A timed pickup with life time 5 s is gone at 5 s: collected by nobody, or removed
// with flag 0x10.
TEST_F(PickupTest, TimedPickupsFadeAndEnd)
{
    for (bool removeAtEnd : {false, true}) {
        XItemHandler_Pickup* p = MakePickup(kBoltId, 50.0f);
        p->m_PickupFlags = XItemHandler_Pickup::PICKUP_TIMED | (removeAtEnd ? XItemHandler_Pickup::PICKUP_REMOVE_AT_END : 0);
        p->m_Staggered = false;
        KWItemAnimator* model = p->GetItem()->AddAnimator(TestSupport::TestAnimator::Make());
        model->m_RenderState.colour[3] = 0.75f;
        // Untouched for 4 s; then it fades out over its last second (half at 4.5 s).
        for (int frame = 0; frame < 240; ++frame) p->UpdateActive();
        EXPECT_EQ(model->m_RenderState.colour[3], 0.75f);
        EXPECT_FALSE(model->m_RenderState.flags & XItem::kTranslucentFlag);
        for (int frame = 240; frame < 270; ++frame) p->UpdateActive();
        EXPECT_NEAR(model->m_RenderState.colour[3], 0.5f, 1e-3f);
        EXPECT_TRUE(model->m_RenderState.flags & XItem::kTranslucentFlag);
        // Still there just before 5 s; at 5 s it ends.
        for (int frame = 270; frame < 299; ++frame) p->UpdateActive();
        EXPECT_NEAR(model->m_RenderState.colour[3], 1.0f / 60, 1e-3f);
        EXPECT_EQ(p->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
        EXPECT_FALSE(p->GetItem()->IsKilled());
        // A second at most: a clock that does not reach 5 s fails here instead of hanging.
        for (int frame = 299; frame < 360 && p->m_LifeClock < 5.0f - 1e-4f; ++frame) p->UpdateActive();
        ASSERT_GE(p->m_LifeClock, 5.0f - 1e-4f);
        if (removeAtEnd) {
            EXPECT_TRUE(p->GetItem() == nullptr || p->GetItem()->IsKilled());
        } else {
            EXPECT_NE(p->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
            EXPECT_EQ(model->m_RenderState.colour[3], 1.0f) << "whole again for its collect animation";
        }
    }
}

// A dormant pickup runs its collection check only while pulled or when its trigger's word
// 7 has bit 0x4; a hidden pickup being pulled is collected at once by its pull's target.
TEST_F(PickupTest, DormantAndHiddenSteps)
{
    auto* trigger = static_cast<KWTrigger*>(KWTrigger::Create());
    for (uint32_t word7 : {0x0u, 0x4u, 0x40u, 0x44u}) {
        SCOPED_TRACE(word7);
        XItemHandler_Pickup* bolt = MakePickup(kBoltId, 0.5f);
        bolt->GetItem()->m_Flags &= uint16_t(~XItem::FLAG_ONE_SHOT);  // one-shot items stop there
        bolt->GetItem()->SetOwnerTrigger(trigger);
        trigger->m_Parameters[7] = word7;
        bolt->RunDormant();
        EXPECT_EQ((bolt->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED) != 0, (word7 & 0x4) != 0);
        bolt->GetItem()->SetOwnerTrigger(nullptr);
    }
    XItemHandler_Pickup* pulled = MakePickup(kBoltId, 0.5f);
    pulled->GetItem()->m_Flags &= uint16_t(~XItem::FLAG_ONE_SHOT);
    pulled->m_PickupFlags |= XItemHandler_Pickup::PICKUP_ATTRACTED;
    pulled->RunDormant();
    EXPECT_NE(pulled->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);

    // Hidden: only a pulled pickup is collected, and by the item its pull goes to (another
    // player here), not by the current player.
    const int32_t before = player->m_Pickups.GetCount(kBoltId);
    XItem* otherItem = MakeItem<XItemHandler_Player>({20, 0, 0, 1});
    auto* other = static_cast<XItemHandler_Player*>(otherItem->m_pHandler);
    g_PlayerItem = playerItem;
    g_PlayerHandler = player;
    XItemHandler_Pickup* hidden = MakePickup(kBoltId, 10.0f);
    hidden->UpdateHidden();
    EXPECT_EQ(hidden->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    ASSERT_TRUE(XItemPhysics_PickupAttract::AttractItem(hidden->GetItem(), otherItem, 0.0f, {0, 0.5f, 0, 0}, true, false));
    hidden->m_PickupFlags |= XItemHandler_Pickup::PICKUP_ATTRACTED;
    hidden->UpdateHidden();
    EXPECT_NE(hidden->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    EXPECT_EQ(other->m_Pickups.GetCount(kBoltId), 1);
    EXPECT_EQ(player->m_Pickups.GetCount(kBoltId), before);
    delete trigger;
}

}  // namespace

// A script's handler event of no id removes the pickup; an event with an id leaves it.
TEST_F(PickupTest, AnEventOfNoIdRemovesThePickup)
{
    for (const HashCode id : {0x16000001u, 0xFFFFFFFFu}) {
        XItemHandler_Pickup* p = MakePickup(kBoltId, 50.0f);
        uint8_t record[56] = {11, 56};
        std::memcpy(&record[12], &id, 4);
        EXPECT_EQ(p->HandleEvent(record, 0, nullptr), id == 0xFFFFFFFFu ? 1 : 0) << std::hex << id;
        EXPECT_EQ(p->GetItem()->IsKilled(), id == 0xFFFFFFFFu) << std::hex << id;
    }
}

// A model pickup sparkles when it is the frame's pick, the shared cooldown has run out and
// its own countdown (30 at the start and after each sparkle, falling by 1 per update) has
// reached 0: a pickup picked every frame sparkles on its 30th update, then every 30 updates.
// Each sparkle sets the shared cooldown to 5.
TEST_F(PickupTest, AModelPickupSparklesEveryThirtyUpdates)
{
    XItemHandler_Pickup* p = MakePickup(kBoltId, 20.0f);
    p->m_PickupFlags |= XItemHandler_Pickup::PICKUP_MODEL;
    std::vector<int> sparkles;
    for (int update = 1; update <= 60; ++update) {
        XGameItemEnv::s_CandidateCounter = 0;
        XGameItemEnv::s_RandomPick = 0;
        XGameItemEnv::s_SharedCooldown = 0;
        p->Update();
        if (XGameItemEnv::s_SharedCooldown == 5) sparkles.push_back(update);
    }
    EXPECT_EQ(sparkles, (std::vector<int>{30, 60}));
    // Its countdown run out, it still waits for its pick and for a shared cooldown below 1.
    struct Case {
        int32_t pick;
        int8_t cooldown;
        bool sparkles;
    } const cases[] = {{1, 0, false}, {0, 1, false}, {0, 0, true}};
    for (const Case& c : cases) {
        p->m_SparkleCountdown = 0;
        XGameItemEnv::s_CandidateCounter = 0;
        XGameItemEnv::s_RandomPick = c.pick;
        XGameItemEnv::s_SharedCooldown = c.cooldown;
        p->Update();
        EXPECT_EQ(p->m_SparkleCountdown, c.sparkles ? 30 : 0) << c.pick << " " << int(c.cooldown);
    }
    XGameItemEnv::s_RandomPick = 0;
    XGameItemEnv::s_CandidateCounter = 0;
    XGameItemEnv::s_SharedCooldown = 0;
}
