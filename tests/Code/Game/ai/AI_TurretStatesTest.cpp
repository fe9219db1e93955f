// The turret states on the AI arena with a turret kind (its parts are not in the arena,
// so it has no states of its own): tracking the target, turning
// back and shutting down, coming back at the animation's end, and the pitched shot with
// its sounds and its snap back to rest.
#include "Code/Game/ai/AI_Activate.h"
#include "Code/Game/ai/AI_Deactivate.h"
#include "Code/Game/ai/AI_PitchedTurretAttack.h"
#include "Code/Game/ai/AI_TrackTarget.h"
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kTurretTestPi = std::numbers::pi_v<float>;
using TurretKind = XItemHandler_Monster_EP06_Turret;
constexpr float kTurretStep = TurretKind::kAimRate;

class AITurretStatesTest : public TestSupport::AIStateFixture {
protected:
    void SetUp() override
    {
        AIStateFixture::SetUp();
        testing::internal::CaptureStderr();
        turret = static_cast<TurretKind*>(arena.AddCharacter(arena.At(4, 4), &TurretKind::s_Class));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(turret, nullptr);
        turretItem = turret->GetItem();
        turretItem->m_Rotation.y = 0.0f;
        g_AIManager.m_Clock = 10.0f;  // the last attack start lies long past
    }
    void SendTurretAnimEnd() { SendAnimEnd(turret); }

    TurretKind* turret = nullptr;
    XItem* turretItem = nullptr;
};

}  // namespace

// Tracking: the target yaw is the heading to the target and the turret turns 3 degrees a
// frame until it points there; with an animation the state only plays it.
TEST_F(AITurretStatesTest, TrackTargetTurnsTheTurret)
{
    auto* t = new AI_TrackTarget;
    t->Setup(turret, 10.0f, 0);
    ASSERT_TRUE(turret->AddController(t, 0));
    EXPECT_EQ(t->GetBasePriority(), 30);
    PlacePlayer(arena.At(7, 4));  // east: pi/2
    turret->m_MainList.Update();
    ASSERT_EQ(turret->m_MainList.GetCurrent(), t);
    EXPECT_NEAR(turret->m_TargetYaw, kTurretTestPi / 2, 1e-5f);
    EXPECT_NEAR(turret->m_TurretYaw, kTurretStep, 1e-6f);
    for (int f = 0; f < 40; ++f) turret->m_MainList.Update();
    EXPECT_NEAR(turret->m_TurretYaw, kTurretTestPi / 2, 1e-5f);
    EXPECT_FLOAT_EQ(turretItem->m_Rotation.y, 0.0f) << "the body stays";
    // Without a target the last target yaw is kept.
    RemovePlayer();
    turret->m_MainList.Update();
    EXPECT_NEAR(turret->m_TurretYaw, kTurretTestPi / 2, 1e-5f);

    AI_TrackTarget animated;
    animated.Setup(turret, 10.0f, 0x090000b0);
    PlacePlayer(arena.At(4, 7));
    animated.Update();
    EXPECT_EQ(turret->m_NextAnim, 0x090000b0u);
    EXPECT_NEAR(turret->m_TurretYaw, kTurretTestPi / 2, 1e-5f) << "no aim step";
}

// Shutting down: eligible without a target or beyond the range; with keep aiming the
// turret turns back towards the body's yaw, and once its yaw is down to 0.001 it is
// deactivated and plays the animation; the activation then becomes eligible and
// activates the turret at its animation's end (only then).
TEST_F(AITurretStatesTest, DeactivateTurnsBackThenActivateRestores)
{
    constexpr HashCode kOff = 0x090000b1, kOn = 0x090000b2;
    auto* off = new AI_Deactivate;
    off->Setup(turret, kOff, 5.0f, 1);
    auto* on = new AI_Activate;
    on->Setup(turret, kOn);
    ASSERT_TRUE(turret->AddController(off, 0));
    ASSERT_TRUE(turret->AddController(on, 0));
    struct Case {
        bool player;
        float z;
        uint8_t priority;
    } cases[] = {{false, 0, 90}, {true, 9.5f, 90}, {true, 9.0f, 1}, {true, 6.0f, 1}};
    for (const Case& k : cases) {
        if (k.player)
            PlacePlayer(arena.At(4, k.z));
        else
            RemovePlayer();
        EXPECT_EQ(off->GetBasePriority(), k.priority) << k.player << " " << k.z;
    }
    EXPECT_EQ(on->GetBasePriority(), 1) << "active";
    PlacePlayer(arena.At(4, 10));
    turret->m_TurretYaw = 0.2f;
    turret->m_MainList.Update();
    ASSERT_EQ(turret->m_MainList.GetCurrent(), off);
    EXPECT_NEAR(turret->m_TurretYaw, 0.2f - kTurretStep, 1e-6f);
    EXPECT_EQ(turret->m_Deactivated, 0);
    int frames = 1;
    while (!turret->m_Deactivated && frames < 20) {
        turret->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 5) << "four steps back, then the shut-down";
    EXPECT_EQ(turret->m_NextAnim, kOff);
    // Deactivated: the activation (added later, same priority) waits for the shut-down
    // to lose its range, then plays and activates at the end.
    EXPECT_EQ(on->GetBasePriority(), 90);
    PlacePlayer(arena.At(4, 6));
    turret->m_MainList.Update();
    ASSERT_EQ(turret->m_MainList.GetCurrent(), on);
    EXPECT_EQ(turret->m_NextAnim, kOn);
    const auto other = TestSupport::AIStateEvent(0x16000007);
    EXPECT_EQ(on->OnEvent(other.data(), 0), 0u);
    EXPECT_EQ(turret->m_Deactivated, 1) << "only the animation's end activates";
    SendTurretAnimEnd();
    EXPECT_EQ(turret->m_Deactivated, 0);
    EXPECT_EQ(on->GetBasePriority(), 1);

    // Without keep aiming a turned turret is left as it is.
    AI_Deactivate still;
    still.Setup(turret, kOff, 5.0f, 0);
    turret->m_TurretYaw = 0.2f;
    still.Update();
    EXPECT_FLOAT_EQ(turret->m_TurretYaw, 0.2f);
    EXPECT_EQ(turret->m_Deactivated, 0);
}

// The pitched shot: the turret keeps tracking; the gun pitches up at the pitch rate with
// its raise sound (started once, stopped when raised), fires the attack animation,
// pitches down with its lower sound and finishes. Without a target it keeps the turret's
// yaw and still pitches. Leaving it early snaps the pitch back to rest.
TEST_F(AITurretStatesTest, PitchedShotRaisesFiresAndLowers)
{
    constexpr HashCode kPitch = 0x090000b3, kFire = 0x090000b4, kRaise = 0x1a000101, kLower = 0x1a000102;
    auto* a = new AI_PitchedTurretAttack;
    a->Setup(turret, kPitch, kFire, 0.0f, 10.0f, 0.5f, 0.0f, 0.3f, 0.1f, kRaise, kLower);
    ASSERT_TRUE(turret->AddController(a, 0));
    turret->m_TargetVisible = 1;
    PlacePlayer(arena.At(4.5f, 8));
    // The voices of a sound on the turret's emitter.
    auto voices = [&](HashCode id) {
        int n = 0;
        for (KWSoundVoice* v = turret->m_Sounds.m_Voices.FirstVoice(); v;
             v = KWSoundVoice::FromOwnerNode(v->m_OwnerNode.m_pNext))
            n += v->m_SoundId == id;
        return n;
    };
    turret->m_MainList.Update();
    ASSERT_EQ(turret->m_MainList.GetCurrent(), a);
    EXPECT_EQ(a->m_Phase, AI_PitchedTurretAttack::kRaising);
    EXPECT_GT(turret->m_TurretYaw, 0.0f) << "tracking";
    EXPECT_EQ(turret->m_NextAnim, kPitch);
    EXPECT_NEAR(turret->m_AimPitch, 0.1f, 1e-6f);
    EXPECT_EQ(voices(kRaise), 1);
    turret->m_MainList.Update();
    EXPECT_EQ(voices(kRaise), 1) << "started once while it plays";
    turret->m_MainList.Update();
    EXPECT_NEAR(turret->m_AimPitch, 0.3f, 1e-6f);
    EXPECT_EQ(a->m_Phase, AI_PitchedTurretAttack::kFiring);
    EXPECT_EQ(voices(kRaise), 0) << "raised: the raise sound stops";
    turret->m_MainList.Update();
    EXPECT_EQ(turret->m_NextAnim, kFire);
    EXPECT_EQ(voices(kLower), 0);
    SendTurretAnimEnd();
    EXPECT_EQ(a->m_Phase, AI_PitchedTurretAttack::kLowering);
    turret->m_MainList.Update();
    EXPECT_EQ(turret->m_NextAnim, kPitch);
    EXPECT_EQ(voices(kLower), 1);
    turret->m_MainList.Update();
    EXPECT_EQ(voices(kLower), 1);
    turret->m_MainList.Update();
    EXPECT_NEAR(turret->m_AimPitch, 0.0f, 1e-6f);
    EXPECT_TRUE(a->IsFinished());
    EXPECT_EQ(voices(kLower), 0);
    EXPECT_EQ(voices(kRaise), 0);

    // Left while raised: the pitch snaps back to rest.
    AI_PitchedTurretAttack early;
    early.Setup(turret, kPitch, kFire, 0.0f, 10.0f, 0.5f, -0.2f, 1.2f, 0.5f, kRaise, kLower);
    early.Enter();
    early.Update();
    // With no target (the player gone) the turret holds its yaw and the gun goes on rising.
    RemovePlayer();
    const float yaw = turret->m_TurretYaw;
    early.Update();
    EXPECT_EQ(turret->m_TurretYaw, yaw);
    EXPECT_NEAR(turret->m_AimPitch, 1.0f, 1e-6f);
    early.Exit();
    EXPECT_NEAR(turret->m_AimPitch, -0.2f, 1e-6f);
}
