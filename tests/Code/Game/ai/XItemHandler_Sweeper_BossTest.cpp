// The final sweeper fight's machines, rider and missile on a small level: the machine's
// two state machines, its hits and its hatch; the health pickup's spin and lifetime; the
// rider's hops, choices, hits and defeat, its seat and its turn to the player; the
// missile.

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "tests/support/SweeperBossFight.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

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

// Each state of the two state machines runs a script of its own from the arena file; a
// change to the current state keeps the script and the signal. A hit machine closes at
// its main script's signal 1, a closing hatch closes at its signal 1 and waits 50 frames.
// The frame's update runs both state machines and takes the machine out of environment
// list bit 2.
TEST_F(SweeperBossTest, MachineStatesRunTheirOwnScripts)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(3);
    const auto code = [](const KWItemAnimator* a) { return a ? a->m_GeoRef.m_Code : 0u; };
    EXPECT_EQ(code(m->m_pMainAnimator), 0x04000258u);
    EXPECT_EQ(code(m->m_pHatchAnimator), 0x0400025Fu);
    const std::pair<int32_t, HashCode> mains[] = {{Machine::MAIN_OPENING, 0x04000259}, {Machine::MAIN_OPEN, 0x0400025A},
                                                  {Machine::MAIN_CLOSING, 0x0400025B}, {Machine::MAIN_HIT, 0x0400025C},
                                                  {Machine::MAIN_DESTROYED, 0x0400025D}, {Machine::MAIN_CLOSED, 0x04000258}};
    for (const auto& [state, script] : mains) {
        m->m_MainSignal = 1;
        m->SetMainState(state);
        EXPECT_EQ(m->m_MainState, state);
        EXPECT_EQ(code(m->m_pMainAnimator), script) << state;
        EXPECT_EQ(m->m_MainSignal, 0) << state;
    }
    const std::pair<int32_t, HashCode> hatches[] = {{Machine::HATCH_OPENING, 0x04000260},
                                                    {Machine::HATCH_OPEN, 0x04000261},
                                                    {Machine::HATCH_CLOSING, 0x04000262},
                                                    {Machine::HATCH_CLOSED, 0x0400025F}};
    for (const auto& [state, script] : hatches) {
        m->m_HatchSignal = 1;
        m->SetHatchState(state);
        EXPECT_EQ(m->m_HatchState, state);
        EXPECT_EQ(code(m->m_pHatchAnimator), script) << state;
        EXPECT_EQ(m->m_HatchSignal, 0) << state;
    }
    KWItemAnimator* closed = m->m_pMainAnimator;
    m->m_MainSignal = 1;
    m->SetMainState(Machine::MAIN_CLOSED);
    EXPECT_EQ(m->m_pMainAnimator, closed);
    EXPECT_EQ(m->m_MainSignal, 1) << "no change, the signal kept";
    EXPECT_EQ(closed->m_Flags & KWPlacementItem::FLAG_REMOVE, 0);

    const auto signal = SignalEvent(1.0f), two = SignalEvent(2.0f);
    m->SetMainState(Machine::MAIN_HIT);
    EXPECT_EQ(Post(m, two, reinterpret_cast<uintptr_t>(m->m_pMainAnimator)), 0);
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_HIT);
    EXPECT_EQ(Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pMainAnimator)), 0);
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_CLOSING);

    m->SetHatchState(Machine::HATCH_CLOSING);
    m->m_HatchDelay = 3.0f;
    Post(m, two, reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSING);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSED);
    EXPECT_EQ(m->m_HatchDelay, Machine::kHatchWait);

    // The frame's update: both state machines, and out of list bit 2.
    XItem* item = m->GetItem();
    m->SetMainState(Machine::MAIN_CLOSED);
    m->m_OpenOrder = Machine::kOrderNow;
    m->m_HatchOrder = Machine::kOrderNow;
    m->m_WaveRow = 30;
    m->m_HatchDelay = 0.0f;
    item->SetEnvListBit2(true);
    ASSERT_NE(item->m_CategoryMask & 4u, 0u);
    m->Update();
    EXPECT_EQ(item->m_CategoryMask & 4u, 0u);
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPENING);
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPENING);
}

// Without the arena file the machine has no scripts to run, but its states still change.
TEST_F(SweeperBossTest, MachineWithoutTheArenaFileStillChangesState)
{
    Controller* c = BuildFight(5);
    c->ProcessKind();
    ASSERT_EQ(c->GetPartCount(), 5);
    Machine* m = c->GetPart(1);
    ASSERT_NE(m->GetItem(), nullptr);
    EXPECT_EQ(m->m_pMainAnimator, nullptr);
    m->m_MainSignal = 1;
    m->SetMainState(Machine::MAIN_OPENING);
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPENING);
    EXPECT_EQ(m->m_MainSignal, 0);
    EXPECT_EQ(m->m_pMainAnimator, nullptr);
    m->SetHatchState(Machine::HATCH_OPENING);
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPENING);
    EXPECT_EQ(m->m_pHatchAnimator, nullptr);
}

TEST_F(SweeperBossTest, HatchReleasesTheOrderedWaveAfterItsDelay)
{
    // The character table names a monster file for the wave's kind (5, variant 0).
    constexpr HashCode kTableFile = 0x01000023, kTableEntity = 0x14000005, kMonsterFile = 0x01000052;
    GeoFileBuilder table(kTableFile);
    std::vector<uint8_t> row(24, 0);
    std::memcpy(row.data(), &kMonsterFile, 4);
    table.AddEntry(kGeoType20, kTableEntity, table.AddItemList(0, {{true, 1, row}}));
    GeoFileBuilder monster(kMonsterFile);
    monster.AddEntityEntry(XTrigger_AI_Character::kCharacterEntity, monster.AddEntity(0));
    Controller* c = StartFight({{kTableFile, GeoFileSet::Bytes(table)}, {kMonsterFile, GeoFileSet::Bytes(monster)}});
    ASSERT_TRUE(app.characterTable.Open(kTableFile, kTableEntity, true));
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
    // The wave's two monsters come out in a row on the machine's side of the arena: at
    // its x, height 2.4, z 35 and 38.
    std::vector<float> zs;
    KWList* list = g_GameItemEnv.GetGameList(1);
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
        const XItem* monster = XItem::FromGameNode(node);
        if (!monster || !IsKindOf(monster->m_pHandler, &XItemHandler_AI_Character::s_Class) ||
            static_cast<XItemHandler_AI_Character*>(monster->m_pHandler)->m_pOwnerItem != m->GetItem())
            continue;
        EXPECT_EQ(monster->m_Position.x, m->GetItem()->m_Position.x);
        EXPECT_FLOAT_EQ(monster->m_Position.y, 2.4f);
        zs.push_back(monster->m_Position.z);
    }
    std::sort(zs.begin(), zs.end());
    EXPECT_EQ(zs, (std::vector<float>{35.0f, 38.0f}));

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
    g_GameItemEnv.ClearLevelItems();
    ReleaseGeoFileByHash(kMonsterFile, true);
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
    EXPECT_EQ(rider->m_NextAnim, Rider::kAnimDefeated);
    EXPECT_EQ(rider->m_ForceFlag, 1);
    EXPECT_EQ(c->m_Stage, 10);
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

// Out of its hops, each state answers the animation signal: popped up it is vulnerable
// once signalled and chooses at signal 2; a taunt or attack ends at signal 1 (the second
// attack asks for a hop there and ends at 2), all the while vulnerable; a hit rider
// leaves at signal 1 and asks for a hop. Every other frame leaves it invulnerable. It sits
// on the seat marker throughout.
TEST_F(SweeperRiderTest, EachStateAnswersTheSignal)
{
    XItem* item = rider->GetItem();
    ASSERT_NE(item, nullptr);
    const KWVector seat = c->GetPart(2)->GetItem()->m_Position + KWVector{0, 3, 0, 0};
    enum Then { STAY, IDLE, LEAVE };
    struct Case {
        uint8_t state, signal, next;
        bool vulnerable, hop;
        Then then;
    };
    const Case cases[] = {
        {Rider::STATE_IDLE, 0, Rider::STATE_CHOOSING, false, false, IDLE},
        {Rider::STATE_LEAVING, 0, Rider::STATE_LEAVING, false, false, STAY},
        {Rider::STATE_LEAVING, 2, Rider::STATE_LEAVING, false, false, STAY},
        {Rider::STATE_LEAVING, 1, Rider::STATE_HOPPING, false, false, STAY},
        {Rider::STATE_POPPED_UP, 0, Rider::STATE_POPPED_UP, false, false, STAY},
        {Rider::STATE_POPPED_UP, 1, Rider::STATE_POPPED_UP, true, false, STAY},
        {Rider::STATE_POPPED_UP, 2, Rider::STATE_CHOOSING, true, false, IDLE},
        {Rider::STATE_TAUNT, 0, Rider::STATE_TAUNT, true, false, STAY},
        {Rider::STATE_TAUNT, 2, Rider::STATE_TAUNT, true, false, STAY},
        {Rider::STATE_TAUNT, 1, Rider::STATE_CHOOSING, true, false, IDLE},
        {Rider::STATE_ATTACK_A, 0, Rider::STATE_ATTACK_A, true, false, STAY},
        {Rider::STATE_ATTACK_A, 1, Rider::STATE_CHOOSING, true, false, IDLE},
        {Rider::STATE_ATTACK_7, 0, Rider::STATE_ATTACK_7, true, false, STAY},
        {Rider::STATE_ATTACK_7, 1, Rider::STATE_CHOOSING, true, false, IDLE},
        {Rider::STATE_ATTACK_B, 0, Rider::STATE_ATTACK_B, true, false, STAY},
        {Rider::STATE_ATTACK_B, 1, Rider::STATE_ATTACK_B, true, true, STAY},
        {Rider::STATE_ATTACK_B, 2, Rider::STATE_CHOOSING, true, false, IDLE},
        {Rider::STATE_HIT, 0, Rider::STATE_HIT, false, false, STAY},
        {Rider::STATE_HIT, 2, Rider::STATE_HIT, false, false, STAY},
        {Rider::STATE_HIT, 1, Rider::STATE_LEAVING, false, true, LEAVE},
        {Rider::STATE_DEFEATED, 1, Rider::STATE_DEFEATED, false, false, STAY},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(k.state) << " signal " << int(k.signal));
        rider->m_BossState = k.state;
        rider->m_AnimFlags[1] = k.signal;
        rider->m_Vulnerable = 1;
        rider->m_HopRequest = 0;
        rider->m_Seated = 1;
        rider->m_AttackStep = 2;
        rider->m_AttackTimer = 7.0f;
        rider->m_CurrentAnim = rider->m_NextAnim = 0;
        item->SetPosition({seat.x + 4.0f, seat.y + 1.0f, seat.z - 2.0f, 1});
        rider->UpdateActive();
        EXPECT_EQ(rider->m_BossState, k.next);
        EXPECT_EQ(rider->m_Vulnerable, k.vulnerable ? 1 : 0);
        EXPECT_EQ(rider->m_HopRequest, k.hop ? 1 : 0);
        EXPECT_EQ(rider->m_NextAnim, k.then == IDLE ? Rider::kAnimIdle : k.then == LEAVE ? Rider::kAnimLeave : 0u);
        EXPECT_EQ(rider->m_AttackTimer, k.then == IDLE ? 0.0f : 7.0f);
        EXPECT_EQ(rider->m_Seated, k.then == LEAVE ? 0 : 1);
        EXPECT_EQ(rider->m_AttackStep, k.then == LEAVE ? 0 : 2);
        EXPECT_FLOAT_EQ(item->m_Position.x, seat.x);
        EXPECT_FLOAT_EQ(item->m_Position.y, seat.y);
        EXPECT_FLOAT_EQ(item->m_Position.z, seat.z);
    }
    // Without a seat machine (a machine number past the row) it sits at the origin.
    rider->m_CurrentPart = rider->m_TargetPart = 7;
    rider->m_BossState = Rider::STATE_TAUNT;
    rider->m_AnimFlags[1] = 0;
    item->SetPosition({seat.x + 4.0f, seat.y + 1.0f, seat.z - 2.0f, 1});
    rider->UpdateActive();
    EXPECT_EQ(item->m_Position.x, 0.0f);
    EXPECT_EQ(item->m_Position.y, 0.0f);
    EXPECT_EQ(item->m_Position.z, 0.0f);
    rider->m_CurrentPart = rider->m_TargetPart = 2;
}

// Until the final phase (unless defeated), and whenever the world is paused (top mode 2
// or 3), the rider stays hidden 6 below its machine and the status shows no final phase;
// the status always carries its hits left, and its physics is held still (no velocity,
// no contact state, unlimited steps).
TEST_F(SweeperRiderTest, HidesBelowItsMachineUntilTheFinalPhase)
{
    XItem* item = rider->GetItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics::s_Class));
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    const KWVector machine = c->GetPart(2)->GetItem()->m_Position;
    struct Case {
        const char* name;
        uint8_t finalPhase, state;
        int32_t mode;  // pushed on the mode stack, 0 none
        bool hidden;
    } const cases[] = {
        {"before the final phase", 0, Rider::STATE_POPPED_UP, 0, true},
        {"defeated before it", 0, Rider::STATE_DEFEATED, 0, false},
        {"final phase", 1, Rider::STATE_POPPED_UP, 0, false},
        {"paused, mode 2", 1, Rider::STATE_POPPED_UP, 2, true},
        {"paused, mode 3", 1, Rider::STATE_POPPED_UP, 3, true},
        {"other mode on top", 1, Rider::STATE_POPPED_UP, 4, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.mode) app.PushMode(k.mode);
        rider->m_FinalPhase = k.finalPhase;
        rider->m_BossState = k.state;
        rider->m_AnimFlags[1] = 1;
        rider->m_Vulnerable = 0;
        rider->m_HitsLeft = 3;
        app.m_FinalBossStatus.m_BossHitsLeft = 9;
        app.m_FinalBossStatus.m_Phase = 7;
        physics->m_Velocity = {1, 2, 3, 0};
        physics->m_Flags2 = 0x5;
        physics->m_GameFlags &= ~uint32_t(XItemPhysics::GAME_NO_STEP_LIMIT);
        item->SetPosition({machine.x + 4.0f, machine.y + 1.0f, machine.z - 2.0f, 1});
        rider->UpdateActive();
        EXPECT_EQ(app.m_FinalBossStatus.m_BossHitsLeft, 3);
        EXPECT_EQ(app.m_FinalBossStatus.m_Phase, k.hidden ? 0 : k.finalPhase);
        EXPECT_EQ(physics->m_Velocity.x, 0.0f);
        EXPECT_EQ(physics->m_Velocity.y, 0.0f);
        EXPECT_EQ(physics->m_Velocity.z, 0.0f);
        EXPECT_EQ(physics->m_Flags2, 0);
        EXPECT_NE(physics->m_GameFlags & XItemPhysics::GAME_NO_STEP_LIMIT, 0u);
        EXPECT_FLOAT_EQ(item->m_Position.x, machine.x);
        EXPECT_FLOAT_EQ(item->m_Position.y, machine.y + (k.hidden ? -6.0f : 3.0f));
        EXPECT_FLOAT_EQ(item->m_Position.z, machine.z);
        EXPECT_EQ(rider->m_Vulnerable, !k.hidden && k.state == Rider::STATE_POPPED_UP ? 1 : 0)
            << "the state runs only when shown";
        if (k.mode) app.PopMode(k.mode, true);
    }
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

// Each choice by its step and the draw r (random mod 100), over many draws: step 0 (after
// 50 frames) with no monster alive attacks A above 65, else B; with one alive (a special
// request counts) attacks A up to 49 (and skips step 1), else taunts; step 1 attacks A;
// step 2 leaves up to 49, else taunts; step 3 leaves. A taunt's animation comes from a
// second draw q: up to 32 low, above 65 high, else middle. Every choice unseats it.
TEST_F(SweeperRiderTest, ChoosesByStepAndDraw)
{
    struct Pick {
        uint8_t state;
        HashCode anim;
        uint8_t step;
    };
    const auto taunt = [](uint32_t q, uint8_t step) {
        return Pick{Rider::STATE_TAUNT,
                    q <= 32 ? Rider::kAnimTauntLow : q > 65 ? Rider::kAnimTauntHigh : Rider::kAnimTauntMid, step};
    };
    const Pick attackA1{Rider::STATE_ATTACK_A, Rider::kAnimAttackA, 1};
    const Pick attackA2{Rider::STATE_ATTACK_A, Rider::kAnimAttackA, 2};
    const Pick attackB{Rider::STATE_ATTACK_B, Rider::kAnimAttackB, 1};
    const Pick leave{Rider::STATE_LEAVING, Rider::kAnimLeave, 0};
    struct Case {
        const char* name;
        uint8_t step;
        bool living;
        std::function<Pick(uint32_t r, uint32_t q)> expect;
    } const cases[] = {
        {"step 0, none alive", 0, false, [&](uint32_t r, uint32_t) { return r > 65 ? attackA1 : attackB; }},
        {"step 0, one alive", 0, true,
         [&](uint32_t r, uint32_t q) { return r <= 49 ? attackA2 : taunt(q, 1); }},
        {"step 1", 1, true, [&](uint32_t, uint32_t) { return attackA2; }},
        {"step 2", 2, false, [&](uint32_t r, uint32_t q) { return r <= 49 ? leave : taunt(q, 3); }},
        {"step 3", 3, false, [&](uint32_t, uint32_t) { return leave; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->m_SpecialRequested = k.living ? 1 : 0;
        std::set<uint32_t> draws, taunts;
        for (uint32_t seed = 1; seed <= 1500; ++seed) {
            g_Random.Seed(seed);
            KWRandom predict = g_Random;
            const uint32_t r = predict.Next() % 100, q = predict.Next() % 100;
            rider->m_BossState = Rider::STATE_CHOOSING;
            rider->m_AttackStep = k.step;
            rider->m_AttackTimer = 50.0f;
            rider->m_Seated = 1;
            rider->m_CurrentAnim = rider->m_NextAnim = 0;
            rider->UpdateActive();
            const Pick want = k.expect(r, q);
            ASSERT_EQ(rider->m_BossState, want.state) << "r " << r;
            ASSERT_EQ(rider->m_NextAnim, want.anim) << "r " << r << " q " << q;
            ASSERT_EQ(rider->m_AttackStep, want.step) << "r " << r;
            EXPECT_EQ(rider->m_Seated, 0);
            if (k.step == 0) { EXPECT_EQ(rider->m_AttackTimer, 0.0f); }
            draws.insert(r);
            if (want.state == Rider::STATE_TAUNT) taunts.insert(q);
        }
        for (uint32_t edge : {49u, 50u, 65u, 66u}) EXPECT_EQ(draws.count(edge), 1u) << "drawn: " << edge;
        if (!taunts.empty()) {
            for (uint32_t edge : {32u, 33u, 65u, 66u}) EXPECT_EQ(taunts.count(edge), 1u) << "taunt drawn: " << edge;
        }
    }
    c->m_SpecialRequested = 0;
    // Before the 50 frames are over step 0 only counts.
    rider->m_BossState = Rider::STATE_CHOOSING;
    rider->m_AttackStep = 0;
    rider->m_AttackTimer = 49.0f;
    rider->UpdateActive();
    EXPECT_EQ(rider->m_BossState, Rider::STATE_CHOOSING);
    EXPECT_EQ(rider->m_AttackTimer, 50.0f);
    EXPECT_EQ(rider->m_AttackStep, 0);
}

// The signal event keeps its value as a byte (fractions cut, negatives and NaN 0, above
// 255 held at 255); the fire event launches a missile from the rider at the player;
// every event answers 1.
TEST_F(SweeperRiderTest, KeepsTheSignalAndFiresOnItsEvents)
{
    const struct {
        float value;
        uint8_t kept;
    } signals[] = {{1.0f, 1}, {2.9f, 2}, {0.5f, 0}, {-3.0f, 0}, {254.0f, 254}, {300.0f, 255}, {std::nanf(""), 0}};
    for (const auto& k : signals) {
        rider->m_AnimFlags[1] = 77;
        EXPECT_EQ(Post(rider, SignalEvent(k.value)), 1) << k.value;
        EXPECT_EQ(rider->GetSignal(), k.kept) << k.value;
    }
    MakePlayer({0, 0, 30, 1});
    XItem* item = rider->GetItem();
    item->AddAnimator(TestAnimator::MakeSphereLocator(XItemHandler_CorvaxMissile::kStartLocator, 0.1f, {0, 1, 0, 0}));
    const auto missiles = [] {
        std::vector<XItem*> found;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* it = static_cast<XItem*>(KWItem::FromListNode(n));
            if (IsKindOf(it->m_pHandler, &XItemHandler_CorvaxMissile::s_Class)) found.push_back(it);
        }
        return found;
    };
    ASSERT_TRUE(missiles().empty());
    rider->m_AnimFlags[1] = 2;
    EXPECT_EQ(Post(rider, Event(Rider::kEventFire, {0})), 1);
    const std::vector<XItem*> fired = missiles();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(static_cast<XItemHandler_CorvaxMissile*>(fired[0]->m_pHandler)->m_pShooter, item);
    EXPECT_EQ(rider->GetSignal(), 2) << "the fire event leaves the signal";
    EXPECT_EQ(Post(rider, Event(0x16000099, {0})), 1);
    EXPECT_EQ(missiles().size(), 1u);
    EXPECT_EQ(rider->GetSignal(), 2);
}

// A counted hit that does not defeat plays the hard hit animation when the draw (random
// mod 100) is 70 or more, else the plain one, both forced.
TEST_F(SweeperRiderTest, HitAnimationByTheDraw)
{
    std::set<uint32_t> draws;
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        g_Random.Seed(seed * 0x9E3779B9u);
        KWRandom predict = g_Random;
        const uint32_t r = predict.Next() % 100;
        rider->m_HitsLeft = 5;
        rider->m_BossState = Rider::STATE_ATTACK_A;
        rider->m_Vulnerable = 1;
        rider->m_ForceFlag = 0;
        ASSERT_TRUE(rider->OnHit());
        EXPECT_EQ(rider->m_HitsLeft, 4);
        EXPECT_EQ(rider->m_NextAnim, r >= 70 ? Rider::kAnimHitHard : Rider::kAnimHit) << r;
        EXPECT_EQ(rider->m_ForceFlag, 1);
        draws.insert(r);
    }
    EXPECT_EQ(draws.count(69), 1u);
    EXPECT_EQ(draws.count(70), 1u);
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
    // From a machine moved off the origin to (3, 0, 5), the heading to a player at
    // (13, 0, 15) is pi / 4 again, and (-7, 0, 15) gives -pi / 4.
    XItem* machine = c->GetPart(2)->GetItem();
    machine->SetPosition({3, 0, 5, 1});
    machine->UpdateAnimators();
    for (const float x : {13.0f, -7.0f}) {
        SCOPED_TRACE(x);
        g_PlayerItem->SetPosition({x, 0, 15, 1});
        rider->m_BossState = Rider::STATE_TAUNT;
        item->SetRotation({0, 0, 0, 0});
        rider->UpdateActive();
        EXPECT_FLOAT_EQ(item->m_Position.x, 3.0f);
        EXPECT_FLOAT_EQ(item->m_Position.z, 5.0f);
        EXPECT_NEAR(item->m_Rotation.y, (x > 3.0f ? 0.1f : -0.1f) * 0.78539816f, 1e-5f);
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
