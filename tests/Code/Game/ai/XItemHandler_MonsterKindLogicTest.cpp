// The kinds' own operations on the AI arena: spinning parts at their rates (and a part
// that cannot be attached), the thief's spin-up, the mines that go off once, the flying
// mine off the mesh, the large kinds' scale, the magnet bot's turn by animation and the
// knight's aimed part.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWMatrix.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/MonsterKindFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

namespace {

constexpr float kKindPi = std::numbers::pi_v<float>;

class MonsterKindLogicTest : public TestSupport::MonsterKindFixture {
protected:
    void SetUp() override
    {
        MonsterKindFixture::SetUp();
        AddPartFile(0x0100002F, {0x02000010});
        AddPartFile(0x01000031, {0x0200000F});
        AddPartFile(0x01000048, {0x0200000F});
        AddPartFile(0x0100004B, {0x02000010});
        AddPartFile(0x0100004F, {0x02000039});
        AddPartFile(0x01000056, {0x02000039});
        AddPartFile(0x01000057, {0x0200000F});
    }
    // The part's rotation (as a matrix) against its rest rotation (the one it was attached
    // with; none unless given) turned by the angle about the axis.
    static void ExpectTurned(const KWPlacementItem* part, XMonsterSpinner::Axis axis, float angle, const char* name,
                             const KWMatrix& rest = KWMatrix::Identity())
    {
        const KWMatrix got = KWMatrix::FromRotation(part->m_Rotation, part->m_RotationOrder);
        const KWMatrix want = rest * KWMatrix::FromRotation({axis == XMonsterSpinner::kX ? angle : 0.0f,
                                                             axis == XMonsterSpinner::kY ? angle : 0.0f,
                                                             axis == XMonsterSpinner::kZ ? angle : 0.0f, 0},
                                                            KW_EULER_ZXY);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[r][k], want.m[r][k], 1e-4f) << name << " " << r << k;
    }
    // Event records as the animator posts them.
    static int Post(XItemHandler_AI_Character* c, HashCode id, uint32_t arg = 0)
    {
        const auto e = TestSupport::AIStateEvent(id, arg);
        return c->PostEvent(reinterpret_cast<uintptr_t>(e.data()), 0);
    }
};

// The part of its row, attached at reset.
template <class T>
KWItemAnimator* PartOf(T* c)
{
    return c ? c->m_pPart : nullptr;
}

}  // namespace

// Every spinner turns its part about its axis by rate x frame factor / 60 a frame, at
// frame factors 1 and 2.
TEST_F(MonsterKindLogicTest, SpinnersTurnAtTheirRates)
{
    auto* eq02 = Make<XItemHandler_Monster_EQ02_MineBot>(arena.At(1, 1));
    auto* ew10 = Make<XItemHandler_Monster_EW10_Minion>(arena.At(2, 1));
    auto* eb14 = Make<XItemHandler_Monster_EB14_Minion>(arena.At(3, 1));
    auto* eq03 = Make<XItemHandler_Monster_EQ03_Spider>(arena.At(4, 1));
    auto* ef03 = Make<XItemHandler_Monster_EF03_EvilBot>(arena.At(5, 1));
    auto* ef01 = Make<XItemHandler_Monster_EF01_Mine>(arena.At(6, 1));
    ASSERT_TRUE(PartOf(eq02) && PartOf(ew10) && PartOf(eb14) && PartOf(eq03) && PartOf(ef03) && PartOf(ef01));
    struct Case {
        const char* name;
        XItemHandler_Monster* owner;
        KWItemAnimator* part;
        XMonsterSpinner::Axis axis;
        float rate;
        bool aimed;  // attached with the second marker: faces from the first towards it
    } cases[] = {
        {"EQ02", eq02, eq02->m_pPart, XMonsterSpinner::kZ, -2 * kKindPi, true},
        {"EW10", ew10, ew10->m_pPart, XMonsterSpinner::kZ, -2 * kKindPi, true},
        {"EB14", eb14, eb14->m_pPart, XMonsterSpinner::kZ, -kKindPi, false},
        {"EQ03", eq03, eq03->m_pPart, XMonsterSpinner::kY, kKindPi, true},
        {"EF03", ef03, ef03->m_pPart, XMonsterSpinner::kY, 8 * kKindPi, false},
        {"EF01", ef01, ef01->m_pPart, XMonsterSpinner::kY, 8 * kKindPi, false},
    };
    // The arena's second marker lies (0.5, 0.5, 0.5) from its first.
    const float diagonal = 1.0f / std::sqrt(3.0f);
    for (const Case& k : cases) {
        const KWMatrix rest = KWMatrix::FromRotation(k.part->m_Rotation, k.part->m_RotationOrder);
        // Every row places its part at the first marker.
        const float(&at)[3] = TestSupport::GameDataSet::kAICharacterPartMarkerAt[0];
        EXPECT_NEAR(k.part->m_Position.x, at[0], 1e-4f) << k.name;
        EXPECT_NEAR(k.part->m_Position.y, at[1], 1e-4f) << k.name;
        EXPECT_NEAR(k.part->m_Position.z, at[2], 1e-4f) << k.name;
        const KWVector forward = rest.GetRow(2);
        EXPECT_NEAR(forward.x, k.aimed ? diagonal : 0.0f, 1e-4f) << k.name;
        EXPECT_NEAR(forward.y, k.aimed ? diagonal : 0.0f, 1e-4f) << k.name;
        EXPECT_NEAR(forward.z, k.aimed ? diagonal : 1.0f, 1e-4f) << k.name;
        g_FrameRate.frameFactor = 1.0f;
        k.owner->AfterUpdate();
        ExpectTurned(k.part, k.axis, k.rate / 60.0f, k.name, rest);
        g_FrameRate.frameFactor = 2.0f;
        k.owner->AfterUpdate();
        ExpectTurned(k.part, k.axis, k.rate / 60.0f + k.rate / 30.0f, k.name, rest);
    }
    g_FrameRate.frameFactor = 1.0f;
    // The minion's and the mine's movement rows.
    EXPECT_EQ(ew10->m_VelocityDriven, 1);
    EXPECT_EQ(ew10->m_RootMotion, 0);
    EXPECT_FLOAT_EQ(ew10->m_MaxSpeed, 5.0f);
    EXPECT_FLOAT_EQ(ef01->m_MinSpeed, 2.0f);
    EXPECT_FLOAT_EQ(ef01->m_MaxSpeed, 2.0f);
}

// The armoured bot's wheels roll about their x axis at 40 % of the way from its least to its
// greatest speed (2 to 8) times 0.081193216 turns a unit. Its own wheel file is not in the
// arena, so a part on the arena's part bone stands in for them.
TEST_F(MonsterKindLogicTest, ArmouredWheelsRollAboutTheirAxle)
{
    testing::internal::CaptureStderr();
    auto* armoured = Make<XItemHandler_Monster_EW09_Armoured>(arena.At(2, 2));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(armoured, nullptr);
    ASSERT_EQ(armoured->AttachAnimator(TestSupport::GameDataSet::kCharacterFile,
                                       TestSupport::GameDataSet::kCharacterEntity,
                                       TestSupport::GameDataSet::kAICharacterPartBone, 0, 0, true),
              0);
    armoured->m_pWheels = armoured->GetExtraAnimator(0);
    armoured->m_MinSpeed = 2.0f;
    armoured->m_MaxSpeed = 8.0f;
    const float rate = 4.4f * 0.081193216f * 2.0f * kKindPi;
    g_FrameRate.frameFactor = 1.0f;
    armoured->AfterUpdate();
    ExpectTurned(armoured->m_pWheels, XMonsterSpinner::kX, rate / 60.0f, "EW09");
    g_FrameRate.frameFactor = 2.0f;
    armoured->AfterUpdate();
    g_FrameRate.frameFactor = 1.0f;
    ExpectTurned(armoured->m_pWheels, XMonsterSpinner::kX, rate / 60.0f + rate / 30.0f, "EW09");
}

// A part that cannot be attached is a data error: logged, the reset goes no further
// (the minion keeps the AI character's movement), and its frames run without a part.
TEST_F(MonsterKindLogicTest, MissingPartStopsTheResetOnly)
{
    parts.clear();
    testing::internal::CaptureStderr();
    auto* ew10 = Make<XItemHandler_Monster_EW10_Minion>(arena.At(2, 2));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(ew10, nullptr);
    EXPECT_EQ(ew10->m_pPart, nullptr);
    EXPECT_NE(log.find("XItemHandler_Monster_EW10_Minion: its part"), std::string::npos) << log;
    EXPECT_EQ(ew10->m_VelocityDriven, 0);
    EXPECT_TRUE(ew10->UpdateActive());
}

// A thief whose attack group is 20 frames from the end of its cooldown, with the player
// 2 units ahead, spins up from 2 pi to 6 pi a second in 40 frames, as does one whose group
// is attacking; with 40 frames left, or the player behind it, it stays at 2 pi.
TEST_F(MonsterKindLogicTest, ThiefSpinsUpNearTheEndOfItsCooldown)
{
    auto* thief = Make<XItemHandler_Monster_ThiefBot>(arena.At(2, 2));
    ASSERT_NE(thief, nullptr);
    ASSERT_NE(thief->m_pPart, nullptr);
    ASSERT_NE(thief->m_pAttackGroup, nullptr);
    EXPECT_STREQ(thief->m_pAttackGroup->GetName(), "AI_AttackGroup");
    AI_Controller* group = thief->m_pAttackGroup;
    group->m_Cooldown = 100;
    group->m_Active = 0;
    // The player within 4 units and 30 degrees of straight ahead.
    struct Case {
        uint32_t inactive;
        float playerZ;
        bool fast;
        uint8_t active;
        float playerX = 0.0f;
    } cases[] = {{80, 2.0f, true, 0},       {60, 2.0f, false, 0},       {80, -2.0f, false, 0},
                 {101, 2.0f, true, 0},      {0, 2.0f, true, 1},         {0, -2.0f, false, 1},
                 {70, 2.0f, false, 0},      {71, 2.0f, true, 0},        {0, 3.9f, true, 1},        {0, 4.1f, false, 1},        {0, 2.0f, true, 1, 1.0f},
                 {0, 2.0f, false, 1, 1.5f}, {0, 2.0f, false, 1, -1.5f}};
    for (const Case& k : cases) {
        PlacePlayer(arena.At(2 + k.playerX, 2 + k.playerZ));
        group->m_FramesInactive = k.inactive;
        group->m_Active = k.active;
        thief->m_SpinRate = thief->m_TargetSpinRate = XItemHandler_Monster_ThiefBot::kSlowSpin;
        int frames = 0;
        while (thief->m_SpinRate < XItemHandler_Monster_ThiefBot::kFastSpin - 1e-4f && frames < 100) {
            thief->SpinStep();
            ++frames;
        }
        if (k.fast) {
            EXPECT_EQ(frames, 40) << k.inactive << " " << k.playerX << " " << k.playerZ << " " << int(k.active);
        } else {
            EXPECT_EQ(frames, 100) << k.inactive << " " << k.playerX << " " << k.playerZ << " " << int(k.active);
            EXPECT_FLOAT_EQ(thief->m_SpinRate, XItemHandler_Monster_ThiefBot::kSlowSpin);
        }
    }
    // The part turns backwards about z by the rate a frame.
    group->m_Active = 0;
    thief->m_pPart->m_Rotation = {0, 0, 0, 1};
    thief->m_pPart->m_RotationOrder = KW_EULER_QUAT;
    thief->m_SpinRate = XItemHandler_Monster_ThiefBot::kSlowSpin;
    group->m_FramesInactive = 60;
    thief->SpinStep();
    ExpectTurned(thief->m_pPart, XMonsterSpinner::kZ, -XItemHandler_Monster_ThiefBot::kSlowSpin / 60.0f, "thief");
}

// An EQ04 mine touching the player goes off once, even with two contacts in one frame;
// a player within one unit goes off the contact test in its frame.
TEST_F(MonsterKindLogicTest, ContactMineGoesOffOnce)
{
    auto* mine = SpawnKind<XItemHandler_Monster_EQ04_Mine>(arena.At(2, 2));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->m_VelocityDriven, 1);
    EXPECT_FLOAT_EQ(mine->m_MinSpeed, 8.0f);
    EXPECT_FLOAT_EQ(mine->m_MaxSpeed, 8.0f);
    // Its root motion is left as every AI character has it.
    auto* plain = SpawnKind<XItemHandler_Monster_JailBotNormal>(arena.At(7, 7));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(mine->m_RootMotion, plain->m_RootMotion);
    PlacePlayer(arena.At(2, 5));
    mine->OnItemCollision(plain);  // another monster touching it: nothing
    EXPECT_TRUE(TestSupport::TakeExplosionKinds().empty());
    mine->OnItemCollision(player->player);
    mine->OnItemCollision(player->player);
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), (std::vector<HashCode>{0x52000006}));
    EXPECT_TRUE(mine->GetItem()->IsKilled());

    auto* near = SpawnKind<XItemHandler_Monster_EQ04_Mine>(arena.At(4, 4));
    ASSERT_NE(near, nullptr);
    PlacePlayer(arena.At(4.8f, 4.7f));
    near->AfterUpdate();
    EXPECT_TRUE(TestSupport::TakeExplosionKinds().empty()) << "1.06 units away in the plane: not yet";
    PlacePlayer(arena.At(4.6f, 4.5f));
    near->AfterUpdate();
    near->AfterUpdate();
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), (std::vector<HashCode>{0x52000006}));

    // The distance is measured along both x and z.
    for (const auto& [dx, dz, goesOff] : {std::tuple{0.0f, 1.1f, false}, std::tuple{0.0f, 0.9f, true},
                                          std::tuple{1.1f, 0.0f, false}, std::tuple{-0.9f, 0.0f, true}}) {
        auto* m = SpawnKind<XItemHandler_Monster_EQ04_Mine>(arena.At(6, 2));
        ASSERT_NE(m, nullptr);
        PlacePlayer(arena.At(6 + dx, 2 + dz));
        m->AfterUpdate();
        EXPECT_EQ(TestSupport::TakeExplosionKinds().size(), goesOff ? 1u : 0u) << dx << " " << dz;
        m->RemoveSelf();
    }
}

// An EF01 mine hit twice by one hit goes off once with its table's kind; a hit with flag
// 0x10 takes the AI character's path (which counts the hit, without damage for that
// flag); the player touching it sets it off.
TEST_F(MonsterKindLogicTest, FlyingMineGoesOffAtTheFirstHit)
{
    auto* mine = SpawnKind<XItemHandler_Monster_EF01_Mine>(arena.At(2, 2));
    ASSERT_NE(mine, nullptr);
    mine->m_ExplosionKindB = 0x52000011;
    mine->m_HealthByte = 3;
    mine->m_HitTest.m_Flags = 0x10;
    mine->m_HitTest.m_Sequence = 4;
    EXPECT_TRUE(mine->OnHit());
    EXPECT_EQ(mine->m_LastHitSequence, 4);
    EXPECT_EQ(mine->m_HealthByte, 3);
    EXPECT_TRUE(TestSupport::TakeExplosionKinds().empty());
    EXPECT_FALSE(mine->GetItem()->IsKilled());
    mine->m_HitTest.m_Flags = 0;
    EXPECT_FALSE(mine->OnHit()) << "the counted hit's sequence again";
    EXPECT_TRUE(TestSupport::TakeExplosionKinds().empty());
    mine->m_HitTest.m_Sequence = 5;
    EXPECT_TRUE(mine->OnHit());
    EXPECT_FALSE(mine->OnHit()) << "the same hit again";
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), (std::vector<HashCode>{0x52000011}));
    EXPECT_TRUE(mine->GetItem()->IsKilled());
    mine->m_HitTest.m_Sequence = 6;
    EXPECT_FALSE(mine->OnHit()) << "removed";

    auto* touched = SpawnKind<XItemHandler_Monster_EF01_Mine>(arena.At(5, 5));
    ASSERT_NE(touched, nullptr);
    touched->m_ExplosionKindB = 0x52000012;
    PlacePlayer(arena.At(5, 6));
    // Another monster touching it does not set it off; the player does, once.
    auto* other = SpawnKind<XItemHandler_Monster_JailBotNormal>(arena.At(7, 7));
    ASSERT_NE(other, nullptr);
    touched->OnItemCollision(other);
    EXPECT_TRUE(TestSupport::TakeExplosionKinds().empty());
    EXPECT_FALSE(touched->GetItem()->IsKilled());
    touched->OnItemCollision(player->player);
    touched->OnItemCollision(player->player);
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), (std::vector<HashCode>{0x52000012}));

    // A hit without a sequence number is never taken for the last one.
    auto* unnumbered = SpawnKind<XItemHandler_Monster_EF01_Mine>(arena.At(7, 2));
    ASSERT_NE(unnumbered, nullptr);
    unnumbered->m_ExplosionKindB = 0x52000011;
    unnumbered->m_LastHitSequence = 0xFFFF;
    unnumbered->m_HitTest.m_Flags = 0;
    unnumbered->m_HitTest.m_Sequence = 0xFFFF;
    EXPECT_TRUE(unnumbered->OnHit());
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), (std::vector<HashCode>{0x52000011}));
}

// A mine spawned on a path keeps off the mesh (no mesh search, no hold; only the physics
// bit 0x2) and floats; its hum starts once. Without a path it uses the mesh.
TEST_F(MonsterKindLogicTest, PathMineKeepsOffTheMesh)
{
    auto* pathMine = SpawnKind<XItemHandler_Monster_EF01_Mine>(arena.At(2, 2), {{2, 0x0B000049}});
    auto* mine = SpawnKind<XItemHandler_Monster_EF01_Mine>(arena.At(5, 5));
    ASSERT_TRUE(pathMine && mine);
    EXPECT_EQ(pathMine->m_PathMine, 1u);
    EXPECT_EQ(mine->m_PathMine, 0u);
    XItemPhysics* physics = TestSupport::AIArena::Physics(pathMine);
    EXPECT_NE(physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY, 0);
    pathMine->FindNavMesh();
    mine->FindNavMesh();
    EXPECT_EQ(pathMine->m_NavMesh, 0);
    EXPECT_NE(mine->m_NavMesh, 0);
    physics->m_Flags &= ~uint16_t(XItemPhysics::PHYS_UNCLAMPED);
    pathMine->UpdateNavMeshHold();
    EXPECT_NE(physics->m_Flags & XItemPhysics::PHYS_UNCLAMPED, 0);
    EXPECT_EQ(physics->m_GameFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
    // An item without physics has no flags to set.
    pathMine->GetItem()->m_pPhysics = nullptr;
    pathMine->UpdateNavMeshHold();
    pathMine->GetItem()->m_pPhysics = physics;
    for (XItemHandler_Monster_EF01_Mine* m : {pathMine, mine}) {
        EXPECT_EQ(m->m_Sounds.GetRecordCount(), 1);
        EXPECT_EQ(m->m_Sounds.GetRecord(0)->m_Id, 0x1AF00150u);
    }
    // The evil bot hums its own loop from its spawn.
    auto* spawner = Trigger<XTrigger_AI_Character>(&XTrigger_Monster::s_Class, kMonsterRow, arena.At(7, 7), {});
    spawner->m_Parameters[2] = XTrigger_AI_Character::kNoPath;
    auto* evil = Spawn<XItemHandler_Monster_EF03_EvilBot>(spawner, arena.At(7, 7));
    ASSERT_NE(evil, nullptr);
    ASSERT_EQ(evil->m_Sounds.GetRecordCount(), 1);
    EXPECT_EQ(evil->m_Sounds.GetRecord(0)->m_Id, 0x1AF00155u);
    // Spawned again while its loop still plays: no second voice.
    evil->OnSpawned(spawner);
    EXPECT_EQ(evil->m_Sounds.GetRecordCount(), 1);
}

// The large kinds are twice the size of the normal ones in every component.
TEST_F(MonsterKindLogicTest, LargeKindsAreTwiceTheScale)
{
    auto* jail = SpawnKind<XItemHandler_Monster_JailBotLarge>(arena.At(1, 1));
    auto* flambe = SpawnKind<XItemHandler_Monster_EW08_FlambeLarge>(arena.At(3, 1));
    auto* mine = SpawnKind<XItemHandler_Monster_EF01_MineLarge>(arena.At(5, 1));
    auto* normal = SpawnKind<XItemHandler_Monster_JailBotNormal>(arena.At(7, 1));
    ASSERT_TRUE(jail && flambe && mine && normal);
    for (XItemHandler_Monster* c : {static_cast<XItemHandler_Monster*>(jail), static_cast<XItemHandler_Monster*>(flambe),
                                    static_cast<XItemHandler_Monster*>(mine)}) {
        const KWVector s = c->GetItem()->m_Scale;
        EXPECT_FLOAT_EQ(s.x, 2.0f) << c->GetClass()->m_Name;
        EXPECT_FLOAT_EQ(s.y, 2.0f);
        EXPECT_FLOAT_EQ(s.z, 2.0f);
        EXPECT_FLOAT_EQ(s.w, 2.0f);
    }
    EXPECT_FLOAT_EQ(normal->GetItem()->m_Scale.x, 1.0f);
    // The large mine is a mine otherwise: it hums the mine's loop.
    ASSERT_EQ(mine->m_Sounds.GetRecordCount(), 1);
    EXPECT_EQ(mine->m_Sounds.GetRecord(0)->m_Id, 0x1AF00150u);
    EXPECT_EQ(flambe->m_VelocityDriven, 1);
    EXPECT_FLOAT_EQ(flambe->m_MinSpeed, 5.0f);
}

// The magnet bot turns on the spot by animation only once event 0x16000004 named its
// turn animation: state 0 -> 1 (the animation requested), the animation's end -> 3 (a
// turn by rotation), within 5 degrees -> 0. A frame without walking ends any turn.
TEST_F(MonsterKindLogicTest, MagnaBotTurnsByAnimationAfterTheEvent)
{
    auto* magna = Make<XItemHandler_Monster_EB11_MagnaBot>(arena.At(2, 2));
    ASSERT_NE(magna, nullptr);
    EXPECT_FLOAT_EQ(magna->m_DefaultTurnRate, kKindPi / 2.0f);
    XItem* item = magna->GetItem();
    magna->m_DesiredHeading = 1.0f;
    magna->MoveForward(0.5f, -1.0f);
    EXPECT_EQ(magna->m_TurnState, XItemHandler_Monster_EB11_MagnaBot::kTurnIdle) << "no turn animation yet";
    EXPECT_EQ(magna->m_Walked, 1);

    constexpr HashCode kTurn = 0x09000050;
    item->m_Rotation.y = 0.0f;
    EXPECT_EQ(Post(magna, XItemHandler_Monster_EB11_MagnaBot::kEventTurnAnimation, kTurn), 1);
    EXPECT_EQ(magna->m_TurnAnimation, kTurn);
    magna->m_CurrentAnim = XItemHandler_AI_Character::kIdleAnim;
    magna->MoveForward(0.5f, -1.0f);
    EXPECT_EQ(magna->m_TurnState, XItemHandler_Monster_EB11_MagnaBot::kTurnByAnimation);
    EXPECT_EQ(magna->m_AnimationPending, 1);
    magna->MoveForward(0.5f, -1.0f);
    EXPECT_EQ(magna->m_NextAnim, kTurn);
    EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.0f) << "the animation turns it";
    EXPECT_EQ(Post(magna, XItemHandler_AI_Character::kEventAnimEnd), 1);
    EXPECT_EQ(magna->m_TurnState, XItemHandler_Monster_EB11_MagnaBot::kTurnByRotation);
    magna->MoveForward(0.5f, -1.0f);
    EXPECT_GT(item->m_Rotation.y, 0.0f) << "turned by rotation";
    item->m_Rotation.y = 0.99f;
    magna->MoveForward(0.5f, -1.0f);
    EXPECT_EQ(magna->m_TurnState, XItemHandler_Monster_EB11_MagnaBot::kTurnIdle);

    magna->m_TurnState = XItemHandler_Monster_EB11_MagnaBot::kTurnByAnimation;
    magna->BeforeUpdate();
    magna->AfterUpdate();
    EXPECT_EQ(magna->m_TurnState, XItemHandler_Monster_EB11_MagnaBot::kTurnIdle);
    EXPECT_NE(TestSupport::AIArena::Physics(magna)->m_Flags & 0x4, 0);
    EXPECT_NE(TestSupport::AIArena::Physics(magna)->m_GameFlags & 0x4u, 0u);
}

// Whether the magnet bot turns on the spot, by state and heading error: idle needs 30
// degrees and a turn animation, a turn by rotation goes on down to 5 degrees (below, it
// ends), a turn by animation always goes on. The walk waits while it turns.
TEST_F(MonsterKindLogicTest, MagnaBotTurnThresholdsInDegrees)
{
    auto* magna = Make<XItemHandler_Monster_EB11_MagnaBot>(arena.At(2, 2));
    ASSERT_NE(magna, nullptr);
    using M = XItemHandler_Monster_EB11_MagnaBot;
    constexpr float kDegree = kKindPi / 180.0f;
    struct Case {
        int32_t state;
        HashCode animation;
        float degrees;
        bool turn;
        int32_t stateAfter;
    } cases[] = {
        {M::kTurnIdle, 0x09000050, 29.5f, false, M::kTurnIdle},
        {M::kTurnIdle, 0x09000050, 30.5f, true, M::kTurnIdle},
        {M::kTurnIdle, 0x09000050, -30.5f, true, M::kTurnIdle},
        {M::kTurnIdle, 0, 90.0f, false, M::kTurnIdle},
        {M::kTurnByRotation, 0, 4.5f, false, M::kTurnIdle},
        {M::kTurnByRotation, 0, -5.5f, true, M::kTurnByRotation},
        {M::kTurnByRotation, 0, 5.5f, true, M::kTurnByRotation},
        {M::kTurnByAnimation, 0, 0.0f, true, M::kTurnByAnimation},
    };
    for (const Case& k : cases) {
        magna->m_TurnState = k.state;
        magna->m_TurnAnimation = k.animation;
        magna->m_TurningOnSpot = k.turn ? 0 : 1;
        EXPECT_EQ(magna->NeedsTurnOnSpot(k.degrees * kDegree), k.turn) << k.state << " " << k.degrees;
        EXPECT_EQ(magna->m_TurnState, k.stateAfter) << k.state << " " << k.degrees;
        EXPECT_EQ(magna->m_TurningOnSpot, k.turn ? 1 : 0) << k.state << " " << k.degrees;
    }

    // The turn animation's event is taken in every state; the animation's end only ends a
    // turn by animation (elsewhere the AI character takes it and the state stays).
    magna->m_TurnState = M::kTurnByAnimation;
    magna->m_AnimationPending = 0;
    EXPECT_EQ(Post(magna, M::kEventTurnAnimation, 0x09000051), 1);
    EXPECT_EQ(magna->m_TurnState, M::kTurnByAnimation);
    EXPECT_EQ(magna->m_TurnAnimation, 0x09000051u);
    EXPECT_EQ(magna->m_AnimationPending, 1);
    magna->m_TurnState = M::kTurnIdle;
    Post(magna, XItemHandler_AI_Character::kEventAnimEnd);
    EXPECT_EQ(magna->m_TurnState, M::kTurnIdle);

    // A turn begun while walking (animation 0x09000003) waits for the event to name its
    // animation before it requests one.
    magna->m_CurrentAnim = 0x09000003;
    magna->m_NextAnim = 0x09000003;
    magna->TurnOnSpot(1.0f, 1.0f, 0);
    EXPECT_EQ(magna->m_TurnState, M::kTurnByAnimation);
    EXPECT_EQ(magna->m_AnimationPending, 0);
    magna->TurnOnSpot(1.0f, 1.0f, 0);
    EXPECT_EQ(magna->m_NextAnim, 0x09000003u);
}

// The knight's part sits at marker 0x10000019 and points at 0x1000001A, measured in the
// item's own frame whatever its yaw.
TEST_F(MonsterKindLogicTest, KnightAimsItsPartBetweenItsMarkers)
{
    testing::internal::CaptureStderr();
    auto* knight = Make<XItemHandler_Monster_EB13_KnightBot>(arena.At(2, 2));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(knight, nullptr);
    // Without its part there is nothing to aim.
    ASSERT_EQ(knight->GetExtraAnimator(0), nullptr);
    knight->AimPart();
    ASSERT_EQ(knight->AttachAnimator(TestSupport::GameDataSet::kCharacterFile, TestSupport::GameDataSet::kCharacterEntity,
                                     TestSupport::GameDataSet::kAICharacterPartBone, 0, 0, true),
              0);
    knight->GetItem()->m_Rotation.y = 1.0f;
    knight->GetItem()->m_WorldValid = 0;
    knight->AimPart();
    KWItemAnimator_Anim* part = knight->GetExtraAnimator(0);
    const float(&from)[3] = TestSupport::GameDataSet::kAICharacterPartMarkerAt[0];
    EXPECT_NEAR(part->m_Position.x, from[0], 1e-4f);
    EXPECT_NEAR(part->m_Position.y, from[1], 1e-4f);
    EXPECT_NEAR(part->m_Position.z, from[2], 1e-4f);
    // The second marker lies (0.5, 0.5, 0.5) from the first.
    EXPECT_EQ(part->m_RotationOrder, KW_EULER_ZXY);
    EXPECT_NEAR(part->m_Rotation.y, kKindPi / 4.0f, 1e-4f);
    EXPECT_NEAR(part->m_Rotation.x, std::atan2(std::sqrt(0.5f), 0.5f) - kKindPi / 2.0f, 1e-4f);
}

// The rocket kinds keep two record hit tests.
TEST_F(MonsterKindLogicTest, RocketKindsKeepTwoRecordHitTests)
{
    auto* rockets = Make<XItemHandler_Monster_2Rockets>(arena.At(2, 2));
    auto* security = Make<XItemHandler_Monster_SecurityBot>(arena.At(3, 2));
    auto* dog = Make<XItemHandler_Monster_Dogbot>(arena.At(4, 2));
    ASSERT_TRUE(rockets && security && dog);
    EXPECT_EQ(rockets->m_RecordHitTestLimit, 2);
    EXPECT_EQ(security->m_RecordHitTestLimit, 2);
    EXPECT_EQ(dog->m_RecordHitTestLimit, 1);
}
