// The final sweeper fight's machines, rider and missile on a small level: the machine's
// two state machines, its hits and its hatch; the health pickup's spin and lifetime; the
// rider's hops, choices, hits and defeat, its seat and its turn to the player; the
// missile.

#include "tests/support/SweeperBossFight.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

// ----- Machine -----

TEST_F(SweeperBossTest, MachineCountsHitsOnlyWhileOpen)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(0);
    for (int32_t state : {1, 2, 4, 5, 7}) {
        m->m_MainState = state;
        EXPECT_FALSE(m->OnHit()) << state;
    }
    EXPECT_EQ(m->m_HitPoints, 1);
    EXPECT_EQ(c->m_Stage, 5);

    m->m_MainState = Machine::MAIN_OPEN;
    m->m_HitPoints = 2;
    EXPECT_TRUE(m->OnHit());
    EXPECT_EQ(m->m_MainState, Machine::MAIN_HIT);
    EXPECT_EQ(c->m_Stage, 6);
    m->SetMainState(Machine::MAIN_OPEN);
    EXPECT_TRUE(m->OnHit());
    EXPECT_TRUE(m->IsDestroyed());
    EXPECT_EQ(c->m_Stage, 7);

    c->m_Stage = Controller::kTopStage;
    Machine* other = c->GetPart(1);
    other->SetMainState(Machine::MAIN_OPEN);
    EXPECT_TRUE(other->OnHit());
    EXPECT_EQ(c->m_Stage, Controller::kTopStage) << "the stage stops at 15";
}

TEST_F(SweeperBossTest, MachineMainStatesFollowTheirOwnScriptsSignal)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(2);
    KWItemAnimator* closed = m->m_pMainAnimator;
    m->m_OpenOrder = Machine::kOrderNow;
    m->UpdateMainState();
    ASSERT_EQ(m->m_MainState, Machine::MAIN_OPENING);
    ASSERT_NE(m->m_pMainAnimator, closed);
    EXPECT_NE(closed->m_Flags & KWPlacementItem::FLAG_REMOVE, 0) << "the old script is marked for removal";

    const auto signal = SignalEvent(1.0f);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    Post(m, signal, 0);
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPENING) << "only the main script's signal counts";
    EXPECT_EQ(m->m_HatchSignal, 1);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pMainAnimator));
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPEN);
    EXPECT_EQ(m->m_MainSignal, 0) << "a change clears the signal";
    EXPECT_EQ(m->m_OpenOrder, 0);

    // Open while the timer is above 0: 4 seconds are 240 frames.
    m->m_OpenTimer = Controller::kOpenSeconds;
    int frames = 0;
    while (m->m_MainState == Machine::MAIN_OPEN && frames < 400) m->UpdateMainState(), ++frames;
    EXPECT_GE(frames, 241);
    EXPECT_LE(frames, 242);
    EXPECT_EQ(m->m_MainState, Machine::MAIN_CLOSING);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pMainAnimator));
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_CLOSED);
}

TEST_F(SweeperBossTest, HatchReleasesTheOrderedWaveAfterItsDelay)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(1);
    m->m_HatchOrder = Machine::kOrderNow;
    m->m_WaveRow = 30;
    m->m_HatchDelay = 20.0f;
    c->m_ReleasedCount = 0;
    for (int i = 0; i < 20; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSED);
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPENING);
    EXPECT_EQ(c->m_ReleasedCount, 2);
    EXPECT_EQ(m->m_WaveRow, -1);
    EXPECT_EQ(m->m_HatchOrder, 0);

    Post(m, SignalEvent(1.0f), reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    m->UpdateHatchState();
    ASSERT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    // An item of list 8 near the machine holds the hatch open.
    auto* near = static_cast<XItem*>(XItem::Create());
    near->m_Position = m->GetItem()->m_Position;
    g_GameItemEnv.AddItemLast(near, 0);
    SetItemListMask(near, 1u << Machine::kHatchBlockList);
    for (int i = 0; i < 80; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    near->m_Position.x += 10.5f;
    for (int i = 0; i < 49; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSING);
}

// The pickup spins 2 degrees a frame about its vertical axis (its other angles 0) and
// counts its ten seconds down. While they last, its flag wait holds the script (no hit
// yet); once they are over the wait lets the script on, and a collection still frees the
// arena for the next pickup.
TEST_F(SweeperBossTest, HealthPickupSpinsAndStopsWaitingAfterItsLifetime)
{
    using Health = XItemHandler_FinalBossHealth;
    Controller* c = StartFight();
    XItemHandler_Player* player = MakePlayer();
    player->m_Health = player->m_MaxHealth - 1.0f;
    c->m_PickupTimer = 0.0f;
    c->ProcessKind();
    XItem* pickup = c->m_pPickup;
    ASSERT_NE(pickup, nullptr);
    auto* health = static_cast<Health*>(pickup->m_pHandler);
    pickup->SetRotation({0.2f, 0.0f, 0.3f, 0.0f});
    health->Update();
    EXPECT_EQ(pickup->m_Rotation.x, 0.0f);
    EXPECT_EQ(pickup->m_Rotation.z, 0.0f);
    EXPECT_FLOAT_EQ(pickup->m_Rotation.y, Health::kSpinStep);
    const auto wait = Event(Health::kEventWaitHit, {0});
    struct Step {
        int frames;  // updates before the wait is asked
        int answer;
    };
    // 590 frames leave a sixth of a second; 20 more are past the end.
    const Step steps[] = {{1, 1}, {588, 1}, {20, 0}};
    int frames = 1;
    for (const Step& st : steps) {
        for (int i = 0; i < st.frames; ++i) health->Update();
        frames += st.frames;
        EXPECT_EQ(Post(health, wait), st.answer) << frames;
        EXPECT_NEAR(pickup->m_Rotation.y, WrapAngle(float(frames) * Health::kSpinStep), 1e-3f) << frames;
    }
    EXPECT_LT(health->m_Lifetime, 0.0f);
    EXPECT_EQ(Post(health, Event(Health::kEventCollect, {0xFFFFFFFFu, 0})), 0);
    EXPECT_EQ(c->m_pPickup, nullptr);
}

// ----- Rider -----

class SweeperRiderTest : public SweeperBossTest {
protected:
    void SetUp() override
    {
        SweeperBossTest::SetUp();
        c = StartFight();
        c->Activate();
        rider = c->GetBoss();
        ASSERT_NE(rider, nullptr);
        rider->m_FinalPhase = 1;
    }
    Controller* c = nullptr;
    Rider* rider = nullptr;
};

TEST_F(SweeperRiderTest, HitsCountOnlyWhileVulnerableAndTheFifthDefeats)
{
    // The player's trigger (link 0 to a recording trigger) owns the player item.
    MakePlayer({0, 0, 20, 1});
    g_PlayerItem->SetOwnerTrigger(Recording(7));
    Recording(7)->SetLink(0, Recording(6));

    rider->m_BossState = Rider::STATE_POPPED_UP;
    rider->UpdateActive();
    EXPECT_EQ(rider->m_Vulnerable, 0) << "popped up without a signal";
    EXPECT_FALSE(rider->OnHit());
    Signal(rider, 1.0f);
    rider->UpdateActive();
    ASSERT_EQ(rider->m_Vulnerable, 1);
    rider->m_FinalPhase = 0;
    EXPECT_FALSE(rider->OnHit());
    rider->m_FinalPhase = 1;
    for (int hit = 1; hit <= 4; ++hit) {
        rider->m_Vulnerable = 1;
        rider->m_BossState = Rider::STATE_ATTACK_A;
        ASSERT_TRUE(rider->OnHit()) << hit;
        EXPECT_EQ(rider->m_BossState, Rider::STATE_HIT);
        EXPECT_FALSE(rider->OnHit()) << "not again while hit";
        EXPECT_EQ(c->m_Stage, 5 + hit);
    }
    rider->m_Vulnerable = 1;
    rider->m_BossState = Rider::STATE_ATTACK_B;
    Recording(6)->messages.clear();
    ASSERT_TRUE(rider->OnHit());
    EXPECT_EQ(rider->m_BossState, Rider::STATE_DEFEATED);
    EXPECT_EQ(rider->m_HitsLeft, 0);
    EXPECT_EQ(Recording(6)->messages.size(), 1u);
    EXPECT_EQ(Recording(6)->messages[0].message, 1u);
    rider->UpdateActive();
    EXPECT_EQ(app.m_FinalBossStatus.m_BossHitsLeft, 0);

    // Without the player trigger's link 0 the defeating hit does not count.
    rider->m_HitsLeft = 1;
    rider->m_BossState = Rider::STATE_ATTACK_A;
    rider->m_Vulnerable = 1;
    Recording(7)->SetLink(0, nullptr);
    const uint8_t stage = c->m_Stage;
    EXPECT_FALSE(rider->OnHit());
    EXPECT_EQ(c->m_Stage, stage);
}

TEST_F(SweeperRiderTest, HopsOneMachineAtATimeAndPopsUpAtItsTarget)
{
    rider->m_BossState = Rider::STATE_HOPPING;
    rider->m_AnimFlags[1] = 0;
    rider->UpdateActive();  // seated at machine 2; a new target is drawn
    ASSERT_EQ(rider->m_Seated, 1);
    ASSERT_NE(rider->m_TargetPart, 2);
    const KWVector seat2 = c->GetPart(2)->GetItem()->m_Position;
    EXPECT_EQ(c->GetItem()->m_Position.x, seat2.x);
    // Hops to the drawn target, then to the far end the other way: each hop one machine,
    // facing along the row (+x up, -x down).
    const uint8_t drawn = rider->m_TargetPart;
    for (const uint8_t target : {drawn, uint8_t(drawn > 2 ? 0 : 4)}) {
        SCOPED_TRACE(int(target));
        if (target != drawn) {
            // Seated again on its machine, then sent to the target.
            rider->m_TargetPart = rider->m_CurrentPart;
            rider->m_BossState = Rider::STATE_HOPPING;
            rider->UpdateActive();
            ASSERT_EQ(rider->m_Seated, 1);
        }
        rider->m_TargetPart = target;
        const int step = target > rider->m_CurrentPart ? 1 : -1;
        int guard = 0;
        while (rider->m_BossState == Rider::STATE_HOPPING && guard++ < 20) {
            Signal(rider, 1.0f);
            const uint8_t before = rider->m_CurrentPart;
            rider->UpdateActive();  // the hop ends: unseated
            if (rider->m_BossState != Rider::STATE_HOPPING) break;
            EXPECT_EQ(rider->GetSignal(), 0);
            rider->UpdateActive();  // the next hop
            EXPECT_EQ(int(rider->m_CurrentPart), int(before) + step);
            EXPECT_NEAR(c->GetItem()->m_Rotation.y, float(step) * 1.5707964f, 1e-6f);
        }
        EXPECT_EQ(rider->m_BossState, Rider::STATE_POPPED_UP);
        EXPECT_EQ(rider->m_CurrentPart, target);
        // Popped up, it stands upright facing back along z.
        const KWVector& turned = rider->GetItem()->m_Rotation;
        EXPECT_EQ(turned.x, 0.0f);
        EXPECT_NEAR(turned.y, 3.14159265f, 1e-6f);
        EXPECT_EQ(turned.z, 0.0f);
    }
}

// Without a seat machine (its controller gone, or a machine number past the row) the hop
// waits: the rider is not seated, stays where it is and draws no target.
TEST_F(SweeperRiderTest, HopsNowhereWithoutASeatMachine)
{
    XItem* item = rider->GetItem();
    ASSERT_NE(item, nullptr);
    const struct {
        const char* name;
        bool controller;
        uint8_t part;
    } cases[] = {{"no controller", false, 2}, {"machine past the row", true, 7}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rider->m_pController = k.controller ? c : nullptr;
        rider->m_BossState = Rider::STATE_HOPPING;
        rider->m_Seated = 0;
        rider->m_CurrentPart = rider->m_TargetPart = k.part;
        item->SetPosition({40.0f, 1.0f, -30.0f, 1.0f});
        rider->UpdateActive();
        EXPECT_EQ(rider->m_Seated, 0);
        EXPECT_EQ(rider->m_BossState, Rider::STATE_HOPPING);
        EXPECT_EQ(rider->m_TargetPart, k.part);
        EXPECT_EQ(item->m_Position.x, 40.0f);
        EXPECT_EQ(item->m_Position.z, -30.0f);
    }
    rider->m_pController = c;
    rider->m_CurrentPart = rider->m_TargetPart = 2;
}

TEST_F(SweeperRiderTest, ChoosesAfterFiftyFramesThenLeaves)
{
    rider->m_BossState = Rider::STATE_CHOOSING;
    for (int i = 0; i < 50; ++i) rider->UpdateActive();
    EXPECT_EQ(rider->m_BossState, Rider::STATE_CHOOSING);
    KWRandom predict = g_Random;
    const uint32_t r = predict.Next() % 100;
    rider->UpdateActive();
    // No monster lives: attack A above 65, else B.
    EXPECT_EQ(rider->m_BossState, r > 65 ? Rider::STATE_ATTACK_A : Rider::STATE_ATTACK_B);
    EXPECT_EQ(rider->m_Vulnerable, 0);
    rider->UpdateActive();
    EXPECT_EQ(rider->m_Vulnerable, 1) << "vulnerable while it attacks";
    rider->m_BossState = Rider::STATE_CHOOSING;
    rider->UpdateActive();  // step 1
    EXPECT_EQ(rider->m_BossState, Rider::STATE_ATTACK_A);
    rider->m_BossState = Rider::STATE_CHOOSING;
    rider->m_AttackStep = 3;
    rider->UpdateActive();
    EXPECT_EQ(rider->m_BossState, Rider::STATE_LEAVING);
    EXPECT_EQ(rider->m_AttackStep, 0);
}

// Out of its hops, every frame the rider sits on its machine's seat marker (3 above the
// machine) and turns a tenth of the way to the player's heading, from wherever it was.
TEST_F(SweeperRiderTest, SitsOnItsSeatAndTurnsTowardsThePlayer)
{
    MakePlayer({10, 0, 10, 1});  // from machine 2 at the origin: heading pi / 4
    XItem* item = rider->GetItem();
    ASSERT_NE(item, nullptr);
    const KWVector seat = c->GetPart(2)->GetItem()->m_Position;
    for (const uint8_t state : {Rider::STATE_POPPED_UP, Rider::STATE_TAUNT}) {
        SCOPED_TRACE(int(state));
        rider->m_BossState = state;
        item->SetPosition({seat.x + 5.0f, seat.y - 2.0f, seat.z + 1.0f, 1});
        item->SetRotation({0, 0, 0, 0});
        rider->UpdateActive();
        EXPECT_FLOAT_EQ(item->m_Position.x, seat.x);
        EXPECT_FLOAT_EQ(item->m_Position.y, seat.y + 3.0f);
        EXPECT_FLOAT_EQ(item->m_Position.z, seat.z);
        EXPECT_NEAR(item->m_Rotation.y, 0.1f * 0.78539816f, 1e-5f);
    }
}

// ----- Missile -----

TEST_F(SweeperRiderTest, MissileStartsAtTheShootersLocatorAndEndsOnAHit)
{
    XItem* shooter = c->GetPart(0)->GetItem();
    MakePlayer({shooter->m_Position.x, shooter->m_Position.y + 5.0f, 30, 1});  // level with the start
    EXPECT_EQ(XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, nullptr), nullptr);
    EXPECT_EQ(XItemHandler_CorvaxMissile::CreateCorvaxMissile(c->GetItem(), g_PlayerItem), nullptr)
        << "the rider's model here has no missile locator";
    XItem* missile = XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, g_PlayerItem);
    ASSERT_NE(missile, nullptr);
    auto* handler = static_cast<XItemHandler_CorvaxMissile*>(missile->m_pHandler);
    ASSERT_TRUE(IsKindOf(handler, &XItemHandler_CorvaxMissile::s_Class));
    EXPECT_EQ(handler->m_pShooter, shooter);
    EXPECT_EQ(handler->m_pOwnerItem, shooter);
    EXPECT_TRUE(IsKindOf(missile->m_pPhysics, &XItemPhysics_Projectile::s_Class));
    EXPECT_EQ(missile->m_GameListMask & 0x800u, 0x800u);
    EXPECT_EQ(missile->m_Position.y, shooter->m_Position.y + 5.0f);
    const auto* physics = static_cast<const XItemPhysics_Projectile*>(missile->m_pPhysics);
    EXPECT_GT(physics->m_Velocity.z, 0.0f) << "aimed at the player";
    auto* arc = static_cast<XItemPhysics_Projectile*>(XItemPhysics_Projectile::Create());
    arc->SetJumpHeight(4.0f);
    EXPECT_FLOAT_EQ(physics->m_FallSpeed, arc->m_FallSpeed) << "an arc 4 units high";
    delete arc;

    EXPECT_TRUE(handler->OnHit());
    EXPECT_TRUE(missile->IsKilled());
    int blasts = 0;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
        auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
        blasts += item->m_GeoRef.m_Code == XItemHandler_CorvaxMissile::kBlastEntity;
    }
    EXPECT_EQ(blasts, 1);
}

// In flight the missile's impact test runs every frame on its marker: an item of the
// hittable list that the marker touches ends the missile in a blast; one out of reach
// does not.
TEST_F(SweeperRiderTest, MissileExplodesOnAnItemItTouchesInFlight)
{
    XItem* shooter = c->GetPart(0)->GetItem();
    MakePlayer({shooter->m_Position.x, shooter->m_Position.y + 5.0f, 30, 1});
    XItem* missile = XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, g_PlayerItem);
    ASSERT_NE(missile, nullptr);
    missile->UpdateAnimators();
    KWLocatorRecord marker{};
    ASSERT_NE(missile->GetLocator(XItemHandler_CorvaxMissile::kImpactMarker, &marker, 0, nullptr), 0u);
    const auto victim = [](const KWVector& at) {
        auto* item = new ShapeItem;
        item->m_Position = at;
        item->SetHandler(new XItemHandler_Script);
        item->records[0x10000010] = {ShapeItem::Sphere(at, 0.5f)};
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, 0x800);
        return item;
    };
    const KWVector at = marker.m_Position;
    victim({at.x + 10.0f, at.y, at.z, 1});
    missile->m_pHandler->Update();
    EXPECT_FALSE(missile->IsKilled()) << "nothing within reach";
    victim({at.x, at.y, at.z + 1.0f, 1});
    missile->m_pHandler->Update();
    EXPECT_TRUE(missile->IsKilled());
    int blasts = 0;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
        const auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
        blasts += item->m_GeoRef.m_Code == XItemHandler_CorvaxMissile::kBlastEntity;
    }
    EXPECT_EQ(blasts, 1);
}

}  // namespace
