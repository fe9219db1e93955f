// The turret kinds on the AI arena: the aim step (rate, seam, pose), the turning sound,
// the angle to the target, hits, the shut-down and return through the turret states, and
// a turret built with its part tracking its target.
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"

#include "Code/Game/ai/AI_Activate.h"
#include "Code/Game/ai/AI_Deactivate.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/MonsterKindFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kTurretKindPi = std::numbers::pi_v<float>;

class TurretKindTest : public TestSupport::AIStateFixture {
protected:
    template <class T>
    T* Make(float x = 4, float z = 4)
    {
        // The kinds' parts are not in the arena: no states of their own (logged).
        testing::internal::CaptureStderr();
        auto* t = static_cast<T*>(arena.AddCharacter(arena.At(x, z), &T::s_Class, 6));
        testing::internal::GetCapturedStderr();
        if (t) t->GetItem()->m_Rotation.y = 0.0f;
        return t;
    }
    // Aim steps until the turret stops moving (at most n); the steps taken.
    static std::vector<float> Steps(XItemHandler_Monster_Turret* t, int n = 400)
    {
        std::vector<float> steps;
        for (int i = 0; i < n; ++i) {
            const float s = t->TurnAimTowardsTarget();
            if (std::fabs(s) < 1e-7f) break;
            steps.push_back(s);
        }
        return steps;
    }
};

// With the EP02, EP04 and EP05 turrets' part files there (each the part skin 0x03000012), so
// that their states are built.
class BuiltTurretTest : public TestSupport::MonsterKindFixture {
protected:
    void SetUp() override
    {
        for (HashCode file :
             {TestSupport::GameDataSet::kMonsterTurretPartFile, HashCode(0x0100003E), HashCode(0x01000035)}) {
            TestSupport::GeoFileBuilder b(file);
            TestSupport::GameDataSet::AddMonsterTurretPart(b);
            parts.push_back(std::make_unique<TestSupport::RegisteredGeoFile>(b));
        }
        MonsterKindFixture::SetUp();
    }
};

}  // namespace

// From 0 to 0.2: a normal turret takes three steps of 3 degrees and one of the rest;
// EP05 seven of 1.5 degrees and one of the rest. From 6.2 to 0.1 the normal turret
// crosses the seam forwards (+0.183), EP05 turns back 6.1 radians in 1.5-degree steps.
TEST_F(TurretKindTest, AimStepsAndTheSeam)
{
    auto* normal = Make<XItemHandler_Monster_EP06_Turret>();
    auto* ep05 = Make<XItemHandler_Monster_EP05_Turret>(5, 4);
    ASSERT_TRUE(normal && ep05);
    EXPECT_FLOAT_EQ(normal->m_AimRate, 0.05235988f);
    EXPECT_FLOAT_EQ(ep05->m_AimRate, 0.02617994f);
    normal->m_TargetYaw = ep05->m_TargetYaw = 0.2f;
    const std::vector<float> a = Steps(normal), b = Steps(ep05);
    ASSERT_EQ(a.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], 0.05236f, 1e-5f);
    EXPECT_NEAR(a[3], 0.0429f, 1e-4f);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_NEAR(b[7], 0.0167f, 1e-4f);
    EXPECT_FLOAT_EQ(normal->m_AimYaw, normal->m_TurretYaw) << "the aimed bone follows";
    EXPECT_FLOAT_EQ(ep05->m_AimYaw, 0.0f) << "EP05 aims no bone";

    normal->m_TurretYaw = ep05->m_TurretYaw = 6.2f;
    normal->m_TargetYaw = ep05->m_TargetYaw = 0.1f;
    Steps(normal);
    EXPECT_NEAR(normal->m_TurretYaw - 6.2f, 0.1832f, 1e-3f) << "forward over the seam, not wrapped";
    const std::vector<float> back = Steps(ep05);
    EXPECT_EQ(back.size(), size_t(std::ceil(6.1f / 0.02617994f)));
    for (float s : back) EXPECT_LT(s, 0.0f);
    EXPECT_NEAR(ep05->m_TurretYaw, 0.1f, 1e-4f);
}

// The turn animation is requested and, while current, posed at the yaw relative to the
// body in degrees, in [0, 360); EP05 poses at the turret yaw itself.
TEST_F(TurretKindTest, TurnAnimationIsPosed)
{
    auto* normal = Make<XItemHandler_Monster_EP06_Turret>();
    auto* ep05 = Make<XItemHandler_Monster_EP05_Turret>(5, 4);
    ASSERT_TRUE(normal && ep05);
    for (XItemHandler_Monster_Turret* t : {static_cast<XItemHandler_Monster_Turret*>(normal),
                                           static_cast<XItemHandler_Monster_Turret*>(ep05)}) {
        t->GetItem()->m_Rotation.y = 1.0f;
        t->m_TurretYaw = 0.5f;
        t->m_TargetYaw = 0.5f;
        t->m_CurrentAnim = 0;
        t->TurnAimTowardsTarget();
        EXPECT_EQ(t->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);
        EXPECT_FLOAT_EQ(t->m_TurnPose, 0.0f) << "not posed while another animation is current";
        t->m_CurrentAnim = XItemHandler_AI_Character::kWalkAnim;
        t->TurnAimTowardsTarget();
    }
    EXPECT_NEAR(normal->m_TurnPose, (2.0f * kTurretKindPi - 0.5f) * 57.29578f, 1e-2f);
    EXPECT_NEAR(ep05->m_TurnPose, 0.5f * 57.29578f, 1e-3f);
}

// The turning sound starts on a moving frame (for EP02 only with the target in sight,
// EP05 without), stops on the first still one; EP06 is silent.
TEST_F(TurretKindTest, TurningSound)
{
    auto* ep02 = Make<XItemHandler_Monster_EP02_Turret>();
    auto* ep05 = Make<XItemHandler_Monster_EP05_Turret>(5, 4);
    auto* ep06 = Make<XItemHandler_Monster_EP06_Turret>(6, 4);
    ASSERT_TRUE(ep02 && ep05 && ep06);
    constexpr HashCode kTurning = XItemHandler_Monster_EP02_Turret::kTurningSound;
    for (XItemHandler_Monster_Turret* t : {static_cast<XItemHandler_Monster_Turret*>(ep02),
                                           static_cast<XItemHandler_Monster_Turret*>(ep05),
                                           static_cast<XItemHandler_Monster_Turret*>(ep06)}) {
        t->m_TargetVisible = 0;
        t->m_TargetYaw = 1.0f;
        t->TurnAimTowardsTarget();
    }
    EXPECT_FALSE(IsSoundPlaying(ep02, kTurning)) << "out of sight";
    EXPECT_TRUE(IsSoundPlaying(ep05, kTurning));
    EXPECT_EQ(ep06->m_Sounds.GetRecordCount(), 0);
    EXPECT_FALSE(IsSoundPlaying(ep06, kTurning));
    ep02->m_TargetVisible = 1;
    ep02->TurnAimTowardsTarget();
    EXPECT_TRUE(IsSoundPlaying(ep02, kTurning));
    // Moving on, the sound playing is kept: no second voice.
    ep02->TurnAimTowardsTarget();
    EXPECT_EQ(ep02->m_Sounds.m_Voices.Count(), 1);
    ep02->m_TargetYaw = ep02->m_TurretYaw + 0.0005f;
    ep02->TurnAimTowardsTarget();
    EXPECT_FALSE(IsSoundPlaying(ep02, kTurning)) << "a step of 0.0005 is still";
    // EP05's shut-down stops its sound.
    ep05->SetDeactivated();
    EXPECT_FALSE(IsSoundPlaying(ep05, kTurning));
    EXPECT_EQ(ep05->m_Deactivated, 1);
}

// The angle to the target is pi without one, else measured from the turret yaw; a hit
// plays the turret's hit sound and one with 0x400000 takes all health; a TurretBot so
// hit dies and its aimed bone stops following. A repeated hit is refused.
TEST_F(TurretKindTest, AngleAndHits)
{
    auto* t = Make<XItemHandler_Monster_EP04_Turret>();
    auto* bot = Make<XItemHandler_Monster_TurretBot>(6, 4);
    ASSERT_TRUE(t && bot);
    EXPECT_NE(t->m_BehaviourFlags & XItemHandler_Monster_EP04_Turret::kBehaviourFlag, 0u);
    EXPECT_FLOAT_EQ(t->GetAngleToTarget(), kTurretKindPi);
    PlacePlayer(arena.At(7, 4));  // east of the turret: heading pi/2
    t->m_TurretYaw = 0.5f;
    EXPECT_NEAR(t->GetAngleToTarget(), kTurretKindPi / 2 - 0.5f, 1e-5f);
    // North-east of the turret: heading pi/4.
    t->GetItem()->m_Position = arena.At(4, 6);
    PlacePlayer(arena.At(7, 9));
    EXPECT_NEAR(t->GetAngleToTarget(), kTurretKindPi / 4 - 0.5f, 1e-5f);

    struct Case {
        XItemHandler_AI_Character* c;
        uint32_t flags;
        uint8_t health;
        uint8_t locked;
    } cases[] = {{t, 0, 4, 0}, {t, XItemHandler_Monster_Turret::kHitKills, 0, 0}, {bot, 0, 4, 0},
                 {bot, XItemHandler_Monster_Turret::kHitKills, 0, 1}};
    uint16_t sequence = 1;
    for (const Case& k : cases) {
        k.c->m_HealthByte = 5;
        k.c->m_AimLocked = 0;
        k.c->m_HitTest.m_Flags = k.flags;
        k.c->m_HitTest.m_pAttacker = g_PlayerItem;
        k.c->m_HitTest.m_pIgnored = nullptr;
        k.c->m_HitTest.m_Sequence = sequence++;
        EXPECT_TRUE(k.c->OnHit());
        EXPECT_EQ(k.c->m_HealthByte, k.health) << k.flags;
        EXPECT_EQ(k.c->m_AimLocked, k.locked) << k.flags;
        EXPECT_EQ(k.c->m_Targetable, k.health > 0 ? 1 : 0) << k.flags << ": the dead are no target";
        // The same hit again is refused, and the turret says so.
        k.c->m_HealthByte = 5;
        EXPECT_FALSE(k.c->OnHit()) << k.flags;
        EXPECT_EQ(k.c->m_HealthByte, 5) << k.flags;
    }
}

// AI_Deactivate turns the turret back to the body and deactivates it; the activation's
// animation end activates it again.
TEST_F(TurretKindTest, DeactivateAndActivate)
{
    auto* t = Make<XItemHandler_Monster_EP02_Turret>();
    ASSERT_NE(t, nullptr);
    auto* off = new AI_Deactivate;
    off->Setup(t, 0x09000078, 10.0f, 1);
    auto* on = new AI_Activate;
    on->Setup(t, 0x09000077);
    ASSERT_TRUE(t->AddController(off, 0));
    ASSERT_TRUE(t->AddController(on, 0));
    t->m_TurretYaw = 0.1f;
    int frames = 0;
    while (!t->m_Deactivated && frames < 20) {
        t->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 3) << "two steps back, then the shut-down";
    EXPECT_NEAR(t->m_TurretYaw, 0.0f, 1e-6f);
    PlacePlayer(arena.At(4, 6));
    t->m_MainList.Update();
    ASSERT_EQ(t->m_MainList.GetCurrent(), on);
    SendAnimEnd(t);
    EXPECT_EQ(t->m_Deactivated, 0);
}

// Built with its part, an EP02 or EP04 turret's second list follows the target: every
// frame the target yaw becomes the heading to the player and the turret turns one aim
// step (3 degrees) towards it, until it points at the player.
TEST_F(BuiltTurretTest, SecondListTracksThePlayer)
{
    auto* ep02 = Make<XItemHandler_Monster_EP02_Turret>(arena.At(4, 4));
    auto* ep04 = Make<XItemHandler_Monster_EP04_Turret>(arena.At(4, 6));
    for (XItemHandler_Monster_Turret* t : {static_cast<XItemHandler_Monster_Turret*>(ep02),
                                           static_cast<XItemHandler_Monster_Turret*>(ep04)}) {
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(t->GetClass()->m_Name);
        ASSERT_NE(t->GetExtraAnimator(0), nullptr) << "the part is attached";
        const KWVector at = t->GetItem()->m_Position;
        PlacePlayer({at.x + 3.0f, at.y, at.z, 1});  // along +x: heading pi / 2
        t->m_SecondList.Update();
        ASSERT_NE(t->m_SecondList.GetCurrent(), nullptr);
        EXPECT_STREQ(t->m_SecondList.GetCurrent()->GetName(), "AI_TrackTarget");
        EXPECT_NEAR(t->m_TargetYaw, kTurretKindPi / 2.0f, 1e-5f);
        EXPECT_NEAR(t->m_TurretYaw, XItemHandler_Monster_Turret::kAimRate, 1e-6f);
        for (int i = 0; i < 40; ++i) t->m_SecondList.Update();
        EXPECT_NEAR(t->m_TurretYaw, kTurretKindPi / 2.0f, 1e-5f);
    }
}

// Built with its part, an EP05 turret left turned when the player goes out of range turns
// back to its body and shuts down.
TEST_F(BuiltTurretTest, EP05TurnsBackAndShutsDownOutOfRange)
{
    auto* t = Make<XItemHandler_Monster_EP05_Turret>(arena.At(4, 4));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetExtraAnimator(0), nullptr) << "the part is attached";
    const KWVector at = t->GetItem()->m_Position;
    PlacePlayer({at.x + 40.0f, at.y, at.z, 1});
    t->m_TurretYaw = 0.1f;
    int frames = 0;
    while (!t->m_Deactivated && frames < 60) {
        t->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(t->m_Deactivated, 1);
    EXPECT_LT(frames, 10) << "a few 1.5-degree steps back, then the shut-down";
    EXPECT_NEAR(t->m_TurretYaw, 0.0f, 1e-6f);
}
