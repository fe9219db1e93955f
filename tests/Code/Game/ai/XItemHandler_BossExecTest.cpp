// The executive boss's parts on a small level: one part's state walk through an opening,
// its hits and ducks, its strikes, the bomb it pushes out and the blocking that follows,
// the push-out's need of both chute ends, a part without an item, its turret's turn and
// its bomb shot; the rolling bomb's script events and look-around.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/ai/XItemHandler_BossExecBomb.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Projectile.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/ExecBossFight.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

using namespace TestSupport;

// ----- Part -----

// One bound part of a running fight, with the player: the part's events, conditions and
// hits go straight to its handler.
class BossExecPartTest : public ExecBossTest {
protected:
    void SetUp() override
    {
        ExecBossTest::SetUp();
        controller = BuildFight(1);
        ASSERT_EQ(Send(controller, KWTrigger::MSG_ON), 0x10000000u);
        part = Part(1);
        ASSERT_NE(part, nullptr);
        player = MakePlayer({0, 0, 10, 1});
    }
    int AnimEnd() { return Post(part, Event(XItemHandler_BossExec::kEventAnimEnd)); }
    int Condition(uint32_t value) { return Post(part, Event(XItemHandler_BossExec::kEventCondition, {value})); }
    // A ready part opened with the mode and risen (condition 5).
    void OpenAndRise(int32_t mode)
    {
        part->m_PartState = XItemHandler_BossExec::STATE_READY;
        ASSERT_TRUE(part->Open(mode, 60.0f, 60.0f));
        ASSERT_EQ(Condition(5), 1);
    }
    void Hit(XItem* attacker, uint32_t flags, uint16_t sequence)
    {
        part->m_HitTest.m_pAttacker = attacker;
        part->m_HitTest.m_pIgnored = nullptr;
        part->m_HitTest.m_Flags = flags;
        part->m_HitTest.m_Sequence = sequence;
        part->OnHit();
    }
    // The bomb file with the bomb's still script, and the other files in the same index.
    void MountBombs(std::vector<GeoFileSet::File> files = {})
    {
        GeoFileBuilder bombs(XItemHandler_BossExec::kBombFile);
        ScriptSpec still;
        still.events = {ScriptSpec::Short(18, 60)};
        bombs.AddScript(XItemHandler_BossExec::kBombEntity, still);
        files.push_back({XItemHandler_BossExec::kBombFile, GeoFileSet::Bytes(bombs)});
        set.Mount(files);
    }
    // The turret skins, to mount beside the bombs.
    static std::vector<GeoFileSet::File> TurretSkins()
    {
        std::vector<GeoFileSet::File> skins;
        for (HashCode code : XItemHandler_BossExec::kTurretSkins)
            skins.push_back({code, GameDataSet::ExecTurretFile(code)});
        return skins;
    }
    bool ScriptActive() const
    {
        return (static_cast<KWItemAnimator*>(part->GetScriptAnimator())->m_Flags & KWPlacementItem::FLAG_ACTIVE) != 0;
    }
    void TearDown() override
    {
        ExecBossTest::TearDown();
        ReleaseGeoFileByHash(kNoBreechSkin, true);
    }
    // A turret skin without the breech locator.
    static constexpr HashCode kNoBreechSkin = 0x010000AA;

    XTrigger_BossExecController* controller = nullptr;
    XItemHandler_BossExec* part = nullptr;
    XItemHandler_Player* player = nullptr;
};

// The walk of a mode-4 turret from the fight's start to its second close: 1, 10, 11, 2,
// 3, 4, 5 (through its attack, 8), 10, 11; the script runs only while the hatch moves, the
// busy bit is cleared when the part has closed, and the turret's wanted animation is
// played at the next update.
TEST_F(BossExecPartTest, StateWalkOfAnOpening)
{
    using P = XItemHandler_BossExec;
    EXPECT_EQ(part->m_PartState, P::STATE_BOUND);
    Send(controller, XTrigger_BossExecController::kMsgWake);
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSING);
    part->Update();
    EXPECT_EQ(part->m_CurrentAnim, int32_t(P::kAnimClose));
    controller->m_BusyMask = 1;
    EXPECT_EQ(AnimEnd(), 0);
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSED);
    EXPECT_EQ(controller->m_BusyMask, 0u);
    EXPECT_TRUE(ScriptActive());
    EXPECT_EQ(Condition(5), 0);  // closed: the script waits for nothing more
    EXPECT_EQ(Condition(6), 1);
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
    EXPECT_FALSE(ScriptActive());
    part->Update();  // a ready part plays no turret animation: the closed pose waits
    EXPECT_EQ(part->m_CurrentAnim, int32_t(P::kAnimClose));
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimClosed));
    EXPECT_FALSE(part->Open(7, 60.0f, 60.0f));  // no such mode

    EXPECT_TRUE(part->Open(4, 30.0f, 30.0f));
    EXPECT_EQ(part->m_PartState, P::STATE_OPENING);
    EXPECT_TRUE(ScriptActive());
    EXPECT_NE(part->GetSkeletalAnimator()->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_FALSE(part->Open(4, 30.0f, 30.0f));  // already opening
    EXPECT_EQ(Condition(6), 0);
    EXPECT_EQ(Condition(5), 1);
    EXPECT_EQ(part->m_PartState, P::STATE_RISING);
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimRise));
    EXPECT_FALSE(ScriptActive());
    AnimEnd();
    EXPECT_EQ(part->m_PartState, P::STATE_ATTACKING);
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimAttack));
    AnimEnd();
    EXPECT_EQ(part->m_PartState, P::STATE_OPEN);
    EXPECT_EQ(part->m_Mode, 4);  // re-opened with its mode kept
    for (int frame = 0; frame < 29; ++frame) part->Update();
    EXPECT_EQ(part->m_PartState, P::STATE_OPEN);
    part->Update();
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSING);
    EXPECT_EQ(part->m_CurrentAnim, int32_t(P::kAnimClose));
    AnimEnd();
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSED);
}

// Binding to a controller (again, after a fight was reset) starts the part over: waiting,
// a turret at its blend pose that wants its open idle.
TEST_F(BossExecPartTest, AttachStartsThePartOver)
{
    using P = XItemHandler_BossExec;
    OpenAndRise(1);
    part->m_CurrentAnim = int32_t(P::kAnimHit);
    EXPECT_FALSE(part->Attach(nullptr, 3));
    EXPECT_EQ(part->m_PartState, P::STATE_RISING);
    ASSERT_TRUE(part->Attach(controller, 3));
    EXPECT_EQ(part->m_pController, controller);
    EXPECT_EQ(part->m_ChildIndex, 3);
    EXPECT_EQ(part->m_Mode, 1);
    EXPECT_EQ(part->m_PartState, P::STATE_BOUND);
    EXPECT_EQ(part->m_AnimState, P::STATE_BOUND);
    EXPECT_EQ(part->m_CurrentAnim, int32_t(P::kAnimBlend));
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimOpenIdle));
    // Only a waiting part closes when told.
    part->m_PartState = P::STATE_OPEN;
    part->Close();
    EXPECT_EQ(part->m_PartState, P::STATE_OPEN);
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimOpenIdle));
    part->m_PartState = P::STATE_BOUND;
    part->Close();
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSING);
    EXPECT_EQ(part->m_AnimState, P::STATE_CLOSING);
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimClose));
}

// The hatch script's two questions: condition 5 (may the part rise?) raises an opening
// part, holding its script, and lets a closed one's script on; condition 6 (may it settle?)
// settles a closed part, ready with its turret put away, or blocked while its spawn is
// still in the chute, and holds an opening one. A turret wants its rise; a spawning part
// keeps its animation.
TEST_F(BossExecPartTest, HatchConditionsRiseAndSettleThePart)
{
    using P = XItemHandler_BossExec;
    const struct {
        uint32_t condition;
        int32_t state, mode;
        bool spawned;
        int answer;
        int32_t newState;
        bool scriptActive, turretShown;
        HashCode wanted;
    } cases[] = {
        {5, P::STATE_OPENING, 1, false, 1, P::STATE_RISING, false, true, P::kAnimRise},
        {5, P::STATE_OPENING, 5, false, 1, P::STATE_RISING, false, true, P::kAnimHit},
        {5, P::STATE_CLOSED, 1, false, 0, P::STATE_CLOSED, true, true, P::kAnimHit},
        {5, P::STATE_OPEN, 1, false, 1, P::STATE_OPEN, true, true, P::kAnimHit},
        {6, P::STATE_CLOSED, 1, false, 1, P::STATE_READY, false, false, P::kAnimHit},
        {6, P::STATE_CLOSED, 6, true, 1, P::STATE_BLOCKED, false, true, P::kAnimHit},
        {6, P::STATE_OPENING, 1, false, 0, P::STATE_OPENING, true, true, P::kAnimHit},
        {6, P::STATE_OPEN, 1, false, 1, P::STATE_OPEN, true, true, P::kAnimHit},
    };
    XItem* chute = ListItem(&XItemHandler::s_Class);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.condition << " " << c.state << " " << c.mode << " " << c.spawned);
        part->m_PartState = c.state;
        part->m_Mode = c.mode;
        part->m_pSpawned = c.spawned ? chute : nullptr;
        part->m_RequestedAnim = int32_t(P::kAnimHit);
        static_cast<KWItemAnimator*>(part->GetScriptAnimator())->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
        part->GetSkeletalAnimator()->m_Flags |= KWPlacementItem::FLAG_VISIBLE | KWPlacementItem::FLAG_ACTIVE;
        EXPECT_EQ(Condition(c.condition), c.answer);
        EXPECT_EQ(part->m_PartState, c.newState);
        EXPECT_EQ(ScriptActive(), c.scriptActive);
        constexpr uint16_t kShown = KWPlacementItem::FLAG_VISIBLE | KWPlacementItem::FLAG_ACTIVE;
        EXPECT_EQ((part->GetSkeletalAnimator()->m_Flags & kShown) == kShown, c.turretShown);
        EXPECT_EQ(part->m_RequestedAnim, int32_t(c.wanted));
    }
    part->m_pSpawned = nullptr;
}

// Hits count only on an open turret of mode 1 or 4 with a controller: another attacker
// and the 0x10 / 0x40 hits make it duck; weak player hits register on the third new
// attack sequence of the opening; a strong hit at once.
TEST_F(BossExecPartTest, HitsRegisterOrDuck)
{
    using P = XItemHandler_BossExec;
    OpenAndRise(1);
    XItem* other = ListItem(&XItemHandler_AI_Character::s_Class);
    struct Step {
        bool byPlayer;
        uint32_t flags;
        uint16_t sequence;
        int32_t state, hitCount, controllerHits;
    };
    const Step steps[] = {
        {false, 0, 1, P::STATE_DUCKING, 0, 0},      {true, 0x10, 2, P::STATE_DUCKING, 0, 0},
        {true, 0x40, 3, P::STATE_DUCKING, 0, 0},    {true, 0, 4, P::STATE_DUCKING, 1, 0},
        {true, 0, 4, P::STATE_DUCKING, 1, 0},       {true, 0, 5, P::STATE_DUCKING, 2, 0},
        {true, 0, 6, P::STATE_HIT, 3, 1},           {true, 0x100, 6, P::STATE_HIT, 3, 2},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& st = steps[i];
        part->m_PartState = P::STATE_OPEN;
        Hit(st.byPlayer ? g_PlayerItem : other, st.flags, st.sequence);
        EXPECT_EQ(part->m_PartState, st.state) << i;
        EXPECT_EQ(part->m_HitCount, st.hitCount) << i;
        EXPECT_EQ(controller->m_Hits, st.controllerHits) << i;
    }
    EXPECT_EQ(part->m_RequestedAnim, int32_t(P::kAnimHit));
    AnimEnd();
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSING);

    // Not counted: a closed part, a part in mode 0 or a spawn mode.
    const std::pair<int32_t, int32_t> ignored[] = {
        {P::STATE_READY, 1}, {P::STATE_STRIKING, 1}, {P::STATE_OPEN, 0}, {P::STATE_OPEN, 2}};
    for (const auto& [state, mode] : ignored) {
        part->m_PartState = state;
        part->m_Mode = mode;
        part->m_HitTest.m_Flags = 0x100;
        part->m_HitTest.m_pAttacker = g_PlayerItem;
        EXPECT_FALSE(part->OnHit()) << state << " " << mode;
        EXPECT_EQ(part->m_PartState, state);
    }
    EXPECT_EQ(controller->m_Hits, 2);
}

// An open turret ducks when the player crouches (move state 27) within 4 units; after
// rising, a mode-1 turret strikes one time in four.
TEST_F(BossExecPartTest, DucksNearACrouchingPlayerAndStrikesSometimes)
{
    using P = XItemHandler_BossExec;
    struct Case {
        float distance;
        uint8_t moveState;
        int32_t mode, state;
    };
    const Case cases[] = {{3.9f, 27, 1, P::STATE_DUCKING}, {4.1f, 27, 1, P::STATE_OPEN},
                          {3.0f, 26, 1, P::STATE_OPEN},    {3.0f, 27, 4, P::STATE_DUCKING},
                          {3.0f, 27, 0, P::STATE_OPEN}};
    for (const Case& c : cases) {
        part->m_PartState = P::STATE_OPEN;
        part->m_Mode = c.mode;
        part->m_OpenTime = 0.0f;
        part->m_OpenLimit = 60.0f;
        g_PlayerItem->m_Position = {part->GetItem()->m_Position.x, part->GetItem()->m_Position.y,
                                    part->GetItem()->m_Position.z + c.distance, 1};
        player->m_MoveState = c.moveState;
        part->Update();
        EXPECT_EQ(part->m_PartState, c.state) << c.distance << " " << int(c.moveState) << " " << c.mode;
    }
    // Without the player's item or its handler there is no one to duck from.
    for (const bool withItem : {false, true}) {
        part->m_PartState = P::STATE_OPEN;
        part->m_Mode = 1;
        g_PlayerItem->m_Position = part->GetItem()->m_Position;
        g_PlayerItem = withItem ? player->GetItem() : nullptr;
        g_PlayerHandler = withItem ? nullptr : player;
        part->Update();
        EXPECT_EQ(part->m_PartState, P::STATE_OPEN) << withItem;
        g_PlayerItem = player->GetItem();
        g_PlayerHandler = player;
    }
    player->m_MoveState = 0;

    int strikes = 0;
    for (int i = 0; i < 400; ++i) {
        part->m_PartState = P::STATE_RISING;
        part->m_Mode = 1;
        AnimEnd();
        if (part->m_PartState == P::STATE_STRIKING) {
            ++strikes;
            EXPECT_EQ(part->m_Strike.m_Marker, P::kStrikeMarker);
            EXPECT_EQ(part->m_Strike.m_pAttacker, part->GetItem());
        } else {
            EXPECT_EQ(part->m_PartState, P::STATE_OPEN);
        }
    }
    EXPECT_GT(strikes, 70);
    EXPECT_LT(strikes, 130);
}

// Mode 6 pushes a hidden bomb out from the breech to the muzzle; once out it is shown and
// released, and the closed part settles. A bomb near the ready part keeps it blocked
// until it is more than 2 units away. Without the player a spawn mode cannot open.
TEST_F(BossExecPartTest, BombIsPushedOutAndBlocksThePart)
{
    using P = XItemHandler_BossExec;
    MountBombs();

    part->m_PartState = P::STATE_READY;
    g_PlayerItem = nullptr;
    EXPECT_FALSE(part->Open(6, 60.0f, 60.0f));
    EXPECT_EQ(part->m_Mode, 0);
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
    g_PlayerItem = player->GetItem();

    // The part turned, so that its chute runs across x and z.
    part->GetItem()->SetRotation({0, 0.5f, 0, 0});
    part->GetItem()->UpdateAnimators();
    ASSERT_TRUE(part->Open(6, 60.0f, 60.0f));
    XItem* bomb = part->m_pSpawned;
    ASSERT_NE(bomb, nullptr);
    ASSERT_TRUE(IsKindOf(bomb->m_pHandler, &XItemHandler_BossExecBomb::s_Class));
    auto* bombHandler = static_cast<XItemHandler_BossExecBomb*>(bomb->m_pHandler);
    EXPECT_EQ(bomb->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_NE(bomb->m_GameListMask & P::kSpawnListBit, 0u);
    KWLocatorRecord breech{}, muzzle{};
    ASSERT_TRUE(part->GetItem()->GetLocator(P::kBreech, &breech, 0, nullptr));
    ASSERT_TRUE(part->GetItem()->GetLocator(P::kMuzzle, &muzzle, 0, nullptr));
    ASSERT_GT(std::fabs(muzzle.m_Position.x - breech.m_Position.x), 0.1f);
    EXPECT_NEAR(bomb->m_Position.x, breech.m_Position.x, 1e-4f);
    EXPECT_NEAR(bomb->m_Position.y, breech.m_Position.y, 1e-4f);
    EXPECT_NEAR(bomb->m_Position.z, breech.m_Position.z, 1e-4f);
    EXPECT_EQ(bomb->m_Position.w, 1.0f);  // a point, as every item's position
    EXPECT_EQ(Post(bombHandler, Event(XItemHandler_BossExecBomb::kEventCondition, {12})), 1);
    ASSERT_EQ(Condition(5), 1);
    EXPECT_EQ(part->m_PartState, P::STATE_RISING);
    part->Update();
    // A twentieth of the chute per frame (frame factor 1).
    EXPECT_NEAR(bomb->m_Position.x, breech.m_Position.x + 0.05f * (muzzle.m_Position.x - breech.m_Position.x), 1e-4f);
    EXPECT_NEAR(bomb->m_Position.y, breech.m_Position.y + 0.05f * (muzzle.m_Position.y - breech.m_Position.y), 1e-4f);
    EXPECT_NEAR(bomb->m_Position.z, breech.m_Position.z + 0.05f * (muzzle.m_Position.z - breech.m_Position.z), 1e-4f);
    EXPECT_EQ(bomb->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    for (int frame = 0; frame < 40 && part->m_pSpawned; ++frame) part->Update();
    EXPECT_EQ(part->m_pSpawned, nullptr);
    EXPECT_EQ(part->m_pReleased, bomb);
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSED);
    EXPECT_NE(bomb->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_NEAR(bomb->m_Position.x, muzzle.m_Position.x, 1e-4f);
    EXPECT_NEAR(bomb->m_Position.z, muzzle.m_Position.z, 1e-4f);
    EXPECT_EQ(bombHandler->m_Released, 1);
    EXPECT_EQ(Post(bombHandler, Event(XItemHandler_BossExecBomb::kEventCondition, {12})), 0);

    EXPECT_EQ(Condition(6), 1);
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
    // Frame after frame, the bomb moved about: within 2 units across (2 itself included,
    // its height aside) it blocks the part, beyond it frees it.
    const KWVector centre = part->GetItem()->m_Position;
    struct Step {
        float across, up;
        int32_t state;
    };
    const Step steps[] = {{1.9f, 0.0f, P::STATE_BLOCKED}, {2.1f, 0.0f, P::STATE_READY},
                          {2.0f, 0.0f, P::STATE_BLOCKED}, {2.0f, 0.0f, P::STATE_BLOCKED},
                          {2.1f, 0.0f, P::STATE_READY},   {1.9f, 5.0f, P::STATE_BLOCKED},
                          {2.1f, 0.0f, P::STATE_READY}};
    for (const Step& st : steps) {
        bomb->m_Position = {centre.x + st.across, centre.y + st.up, centre.z, 1};
        part->Update();
        EXPECT_EQ(part->m_PartState, st.state) << st.across << " " << st.up;
        if (st.state == P::STATE_BLOCKED) {
            EXPECT_FALSE(part->Open(1, 60.0f, 60.0f));
        }
    }
    // A killed item is no longer read.
    bomb->m_Position = {centre.x, centre.y, centre.z, 1};
    bomb->Kill();
    part->Update();
    EXPECT_EQ(part->m_pReleased, nullptr);
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
}

// A spawn killed in the chute, or gone from the world, is let go at the next update, and
// so is a released one gone from the world: the part no longer waits for it.
TEST_F(BossExecPartTest, ASpawnKilledOrGoneIsLetGo)
{
    using P = XItemHandler_BossExec;
    MountBombs();
    for (const bool killed : {true, false}) {
        part->m_PartState = P::STATE_READY;
        ASSERT_TRUE(part->Open(6, 60.0f, 60.0f)) << killed;
        XItem* bomb = part->m_pSpawned;
        ASSERT_NE(bomb, nullptr);
        if (killed)
            bomb->Kill();
        else
            g_GameItemEnv.RemoveItem(bomb);
        part->Update();
        EXPECT_EQ(part->m_pSpawned, nullptr) << killed;
        if (!killed) delete bomb;
    }
    XItem* released = ListItem(&XItemHandler::s_Class);
    part->m_pReleased = released;
    part->m_PartState = P::STATE_BLOCKED;
    g_GameItemEnv.RemoveItem(released);
    part->Update();
    EXPECT_EQ(part->m_pReleased, nullptr);
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
    delete released;
}

// A spawn mode opens only while no spawn of the part is still waiting and while the part
// has its script: otherwise the opening fails, with no new spawn.
TEST_F(BossExecPartTest, ASpawnModeNeedsItsScriptAndNoSpawnWaiting)
{
    using P = XItemHandler_BossExec;
    MountBombs();
    XItem* waiting = ListItem(&XItemHandler::s_Class);
    part->m_PartState = P::STATE_READY;
    part->m_pSpawned = waiting;
    EXPECT_FALSE(part->Open(6, 60.0f, 60.0f));
    EXPECT_EQ(part->m_pSpawned, waiting);
    EXPECT_EQ(part->m_Mode, 0);
    part->m_pSpawned = nullptr;
    part->GetItem()->RemoveAnimator(part->GetScriptAnimator());
    ASSERT_EQ(part->GetScriptAnimator(), nullptr);
    EXPECT_FALSE(part->Open(6, 60.0f, 60.0f));
    EXPECT_EQ(part->m_pSpawned, nullptr);
    EXPECT_EQ(part->m_Mode, 0);
}

// An open turret alternates its two idles at each animation end while it has time left,
// and closes at the first end after its time ran out.
TEST_F(BossExecPartTest, OpenTurretIdlesUntilItsTimeRunsOut)
{
    using P = XItemHandler_BossExec;
    OpenAndRise(1);
    part->m_PartState = P::STATE_OPEN;
    part->m_RequestedAnim = int32_t(0x090000e7);
    part->Update();
    ASSERT_EQ(part->m_CurrentAnim, int32_t(0x090000e7));
    const int32_t wanted[] = {0x0900002d, 0x090000e7, 0x0900002d};
    for (int32_t next : wanted) {
        EXPECT_EQ(AnimEnd(), 0);
        EXPECT_EQ(part->m_PartState, P::STATE_OPEN);
        EXPECT_EQ(part->m_RequestedAnim, next);
        part->Update();
        EXPECT_EQ(part->m_CurrentAnim, next);
    }
    part->m_OpenTime = part->m_OpenLimit;
    AnimEnd();
    EXPECT_EQ(part->m_PartState, P::STATE_CLOSING);
    EXPECT_EQ(part->m_RequestedAnim, int32_t(0x090000e1));
}

// Every turret opening binds one of the three turret skins, drawn at random, at one and a
// half times its size.
TEST_F(BossExecPartTest, TurretOpeningsDrawTheirSkin)
{
    using P = XItemHandler_BossExec;
    std::vector<KWGeoFile*> skins;
    for (HashCode code : P::kTurretSkins) skins.push_back(GetGeoFile(code));
    std::vector<int> drawn(3, 0);
    for (int opening = 0; opening < 12; ++opening) {
        part->m_PartState = P::STATE_READY;
        ASSERT_TRUE(part->Open(1, 60.0f, 60.0f));
        KWItemAnimator_Anim* turret = part->GetSkeletalAnimator();
        ASSERT_NE(turret, nullptr);
        const auto at = std::find(skins.begin(), skins.end(), turret->m_GeoRef.m_pFile);
        ASSERT_NE(at, skins.end()) << opening;
        ++drawn[size_t(at - skins.begin())];
        EXPECT_EQ(turret->m_Scale.x, 1.5f);
        EXPECT_EQ(turret->m_Scale.z, 1.5f);
    }
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), 0) << drawn[0] << " " << drawn[1] << " " << drawn[2];
}

// Whatever touches a ready hatch (the player here) blocks it while it stands within two
// units; a touch while the hatch is open is not taken.
TEST_F(BossExecPartTest, TouchingItemBlocksAReadyHatch)
{
    using P = XItemHandler_BossExec;
    XItem* standing = player->GetItem();
    const KWVector centre = part->GetItem()->m_Position;
    standing->m_Position = {centre.x + 1.0f, centre.y, centre.z, 1};
    part->m_PartState = P::STATE_OPEN;
    part->OnItemCollision(player);
    EXPECT_EQ(part->m_pReleased, nullptr);

    part->m_PartState = P::STATE_READY;
    part->OnItemCollision(player);
    part->Update();
    EXPECT_EQ(part->m_PartState, P::STATE_BLOCKED);
    EXPECT_FALSE(part->Open(1, 60.0f, 60.0f));
    standing->m_Position = {centre.x + 3.0f, centre.y, centre.z, 1};
    part->Update();
    EXPECT_EQ(part->m_PartState, P::STATE_READY);
}

// The spawn is pushed only along a whole chute: once the part's turret is re-skinned with
// a skin that has its muzzle but no breech, the bomb waits hidden where it is.
TEST_F(BossExecPartTest, PushOutNeedsBreechAndMuzzle)
{
    using P = XItemHandler_BossExec;
    MountBombs({{kNoBreechSkin, GameDataSet::ExecTurretFile(kNoBreechSkin, false)}});
    part->m_PartState = P::STATE_READY;
    ASSERT_TRUE(part->Open(6, 60.0f, 60.0f));
    XItem* bomb = part->m_pSpawned;
    ASSERT_NE(bomb, nullptr);
    const KWVector start = bomb->m_Position;
    ASSERT_TRUE(part->SetSkin(kNoBreechSkin));
    KWLocatorRecord locator{};
    ASSERT_FALSE(part->GetItem()->GetLocator(P::kBreech, &locator, 0, nullptr));
    ASSERT_TRUE(part->GetItem()->GetLocator(P::kMuzzle, &locator, 0, nullptr));
    ASSERT_EQ(Condition(5), 1);
    for (int frame = 0; frame < 40; ++frame) part->Update();
    EXPECT_EQ(part->m_PartState, P::STATE_RISING);
    EXPECT_EQ(part->m_pSpawned, bomb);
    EXPECT_EQ(bomb->m_Position.x, start.x);
    EXPECT_EQ(bomb->m_Position.y, start.y);
    EXPECT_EQ(bomb->m_Position.z, start.z);
    EXPECT_EQ(bomb->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
}

// A part's model needs its item: a handler on none fails to take its script.
TEST_F(BossExecPartTest, InitNeedsAnItem)
{
    auto* loose = static_cast<XItemHandler_BossExec*>(XItemHandler_BossExec::Create());
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(loose->Init(int32_t(kDeviceScript), 0xFFFFFFFFu));
    delete loose;
}

// Init takes a script animator the item already has only when both its script and its
// file are the ones asked for; otherwise it makes the script's animator, and fails when
// the file has no such script or cannot be loaded.
TEST_F(BossExecPartTest, InitTakesTheItemsScriptOnlyWhenScriptAndFileMatch)
{
    using P = XItemHandler_BossExec;
    MountBombs(TurretSkins());
    XItem* item = part->GetItem();
    const auto scripts = [item] {
        int n = 0;
        for (KWItemAnimator* a = item->GetFirstAnimator(); a; a = a->GetNextAnimator())
            n += IsKindOf(a, &KWItemAnimator_Script::s_Class) ? 1 : 0;
        return n;
    };
    const struct {
        const char* name;
        HashCode script, file;
        bool ok;
        int added;
    } cases[] = {
        {"the same script of the level", kDeviceScript, 0xFFFFFFFFu, true, 0},
        {"another script of the level", kPlainScript, 0xFFFFFFFFu, true, 1},
        {"the same script asked of a file without it", kDeviceScript, P::kBombFile, false, 0},
        {"a file that cannot be loaded", kDeviceScript, 0x010000EE, false, 0},
    };
    for (const auto& c : cases) {
        const int before = scripts();
        EXPECT_EQ(part->Init(int32_t(c.script), c.file), c.ok) << c.name;
        EXPECT_EQ(scripts() - before, c.added) << c.name;
    }
}

// A skin the turret cannot take is refused: a file without the turret's skeleton leaves a
// part the turret it has and an item without one none, and so does a full heap.
TEST_F(BossExecPartTest, ASkinTheTurretCannotTakeIsRefused)
{
    using P = XItemHandler_BossExec;
    MountBombs(TurretSkins());  // the bomb file: a script, no turret skeleton
    KWItemAnimator_Anim* turret = part->GetSkeletalAnimator();
    ASSERT_NE(turret, nullptr);
    EXPECT_FALSE(part->SetSkin(P::kBombFile));
    EXPECT_EQ(part->GetSkeletalAnimator(), turret);
    auto* bare = static_cast<P*>(ListItem(&P::s_Class)->m_pHandler);
    EXPECT_FALSE(bare->SetSkin(P::kBombFile));
    EXPECT_EQ(bare->GetSkeletalAnimator(), nullptr);
    EXPECT_TRUE(bare->SetSkin(P::kTurretSkins[0]));
    EXPECT_NE(bare->GetSkeletalAnimator(), nullptr);
    // With the heap full an item without a turret cannot be given one, even of a skin
    // already loaded.
    auto* empty = static_cast<P*>(ListItem(&P::s_Class)->m_pHandler);
    const uint8_t wasOutOfMemory = g_MemOutOfMemory;
    std::vector<void*> held;
    for (uint32_t size = 1u << 26; size >= 8; size /= 2)
        while (void* p = MemAlloc(size)) held.push_back(p);
    const bool skinned = empty->SetSkin(P::kTurretSkins[0]);
    for (void* p : held) MemFree(p);
    g_MemOutOfMemory = wasOutOfMemory;
    EXPECT_FALSE(skinned);
    EXPECT_EQ(empty->GetSkeletalAnimator(), nullptr);
}

// A rising, open or attacking turret turns a twentieth of the way to the player each
// frame (its world yaw: its own and its item's); a ducking or striking one holds, and a
// turn of 0.001 or less is not made.
TEST_F(BossExecPartTest, TurretTurnsTowardsThePlayer)
{
    using P = XItemHandler_BossExec;
    struct Case {
        int32_t state;
        float playerHeading, itemYaw;
        bool turns;
    };
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    const Case cases[] = {{P::STATE_RISING, quarter, 0.0f, true},    {P::STATE_OPEN, quarter, 0.0f, true},
                          {P::STATE_OPEN, -quarter, 0.3f, true},     {P::STATE_ATTACKING, quarter, 0.0f, true},
                          {P::STATE_DUCKING, quarter, 0.0f, false},  {P::STATE_STRIKING, quarter, 0.0f, false},
                          {P::STATE_OPEN, 0.019f, 0.0f, false}};
    KWItemAnimator_Anim* turret = part->GetSkeletalAnimator();
    ASSERT_NE(turret, nullptr);
    XItem* item = part->GetItem();
    for (const Case& c : cases) {
        item->SetRotation({0, c.itemYaw, 0, 0});
        turret->SetRotation({0, 0, 0, 0});
        g_PlayerItem->m_Position = {item->m_Position.x + 10.0f * std::sin(c.playerHeading), item->m_Position.y,
                                    item->m_Position.z + 10.0f * std::cos(c.playerHeading), 1};
        part->m_PartState = c.state;
        part->m_Mode = 1;
        part->m_OpenTime = 0.0f;
        part->m_OpenLimit = 600.0f;
        part->Update();
        const float expected = c.turns ? AngleLerp(c.itemYaw, c.playerHeading, 0.05f) - c.itemYaw : 0.0f;
        EXPECT_NEAR(turret->m_Rotation.y, expected, 1e-5f) << c.state << " " << c.playerHeading;
    }
    item->SetRotation({0, 0, 0, 0});
}

// The fire event lobs a bomb shot from the launcher at the player, its arc 3 units above
// the player, the part's item its owner, exploding as kind 0x52000021. Without the
// player no shot is left.
TEST_F(BossExecPartTest, FireEventLobsABombShotAtThePlayer)
{
    using P = XItemHandler_BossExec;
    GeoFileBuilder bombs(P::kBombFile);
    bombs.AddEntityEntry(P::kShotEntity, bombs.AddEntity(0));
    set.Mount({{P::kBombFile, GeoFileSet::Bytes(bombs)}});
    const auto shots = [] {
        std::vector<XItem*> found;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (item->m_GeoRef.m_Code == P::kShotEntity) found.push_back(item);
        }
        return found;
    };
    XItem* item = part->GetItem();
    item->SetRotation({0, 0.5f, 0, 0});
    KWLocatorRecord launcher{};
    ASSERT_TRUE(item->GetLocator(P::kLauncher, &launcher, 0, nullptr));

    g_PlayerItem = nullptr;
    EXPECT_EQ(Post(part, Event(P::kEventFire)), 0);
    EXPECT_TRUE(shots().empty());
    g_PlayerItem = player->GetItem();
    EXPECT_EQ(Post(part, Event(P::kEventFire)), 0);
    const std::vector<XItem*> made = shots();
    ASSERT_EQ(made.size(), 1u);
    XItem* shot = made[0];
    ASSERT_TRUE(IsKindOf(shot->m_pHandler, &XItemHandler_Projectile::s_Class));
    const auto* handler = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
    EXPECT_EQ(handler->m_HitTest.m_pIgnored, item) << "the part's own shot spares it";
    EXPECT_EQ(handler->m_PrimaryExplosion, P::kShotExplosion);
    EXPECT_NEAR(shot->m_Position.y, launcher.m_Position.y, 1e-5f);
    EXPECT_NEAR(shot->m_Position.z, launcher.m_Position.z, 1e-5f);
    EXPECT_FLOAT_EQ(shot->m_Rotation.y, 0.5f);
    ASSERT_TRUE(IsKindOf(shot->m_pPhysics, &XItemPhysics_Projectile::s_Class));
    const auto* physics = static_cast<const XItemPhysics_Projectile*>(shot->m_pPhysics);
    EXPECT_GT(physics->m_Velocity.z, 0.0f) << "aimed at the player";
    auto* arc = static_cast<XItemPhysics_Projectile*>(XItemPhysics_Projectile::Create());
    arc->m_Gravity = physics->m_Gravity;
    arc->SetJumpHeight(g_PlayerItem->m_Position.y - launcher.m_Position.y + 3.0f);
    EXPECT_FLOAT_EQ(physics->m_FallSpeed, arc->m_FallSpeed) << "an arc 3 units above the player";
    delete arc;
    EXPECT_FLOAT_EQ(physics->m_Gravity, 24.5f);
    item->SetRotation({0, 0, 0, 0});
}

// ----- Bomb -----

class BossExecBombTest : public ExecBossTest {};

// The bomb answers its own condition (12: not yet released); every other script event is
// a plain handler's: a hold keeps its script waiting, a removal takes the bomb away.
TEST_F(BossExecBombTest, BombScriptEvents)
{
    XItem* bomb = ListItem(&XItemHandler_BossExecBomb::s_Class);
    auto* handler = static_cast<XItemHandler_BossExecBomb*>(bomb->m_pHandler);
    EXPECT_EQ(Post(handler, Event(XItemHandler_BossExecBomb::kEventCondition, {12})), 1);
    handler->m_Released = 1;
    EXPECT_EQ(Post(handler, Event(XItemHandler_BossExecBomb::kEventCondition, {12})), 0);
    constexpr uint32_t kHold = 0x1600000B, kRemove = 0x1600002A;
    EXPECT_EQ(Post(handler, Event(kHold)), 1);
    EXPECT_FALSE(bomb->IsKilled());
    EXPECT_EQ(Post(handler, Event(kRemove)), 1);
    EXPECT_TRUE(bomb->IsKilled());
}

// The bomb looks around only every tenth frame and explodes when an item of list 0 (else
// list 1) lies within 1.5 units.
TEST_F(BossExecBombTest, BombChecksEveryTenFrames)
{
    struct Case {
        int list;
        float distance;
        bool explodes;
    };
    const Case cases[] = {{0, 1.4f, true}, {1, 1.4f, true}, {0, 1.6f, false}, {2, 0.5f, false}};
    for (const Case& c : cases) {
        g_GameItemEnv.ClearLevelItems();
        XItem* bomb = ListItem(&XItemHandler_BossExecBomb::s_Class);
        bomb->m_Position = {0, 0, 0, 1};
        XItem* near = ListItem(&XItemHandler::s_Class);
        SetItemListMask(near, 1u << c.list);
        near->m_Position = {c.distance, 3.0f, 0, 1};  // horizontal distance only
        for (int frame = 1; frame < XItemHandler_BossExecBomb::kCheckPeriod; ++frame) bomb->m_pHandler->Update();
        EXPECT_FALSE(bomb->IsKilled()) << c.list << " " << c.distance;
        bomb->m_pHandler->Update();
        EXPECT_EQ(bomb->IsKilled(), c.explodes) << c.list << " " << c.distance;
    }
}

}  // namespace
