// The rolling and bouncing monsters on the AI arena: the roller's coasting, drive,
// rebound and stop, its walk rate, the bouncers' turn away, the spinning tops' one clash
// effect, the watch-bot that neither turns nor clashes, and the dodgem's flagged death.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/engine/MonsterKindFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kRollPi = std::numbers::pi_v<float>;

class RollingMonsterTest : public TestSupport::MonsterKindFixture {
protected:
    void SetUp() override
    {
        MonsterKindFixture::SetUp();
        AddPartFile(XItemHandler_Monster_SpinTop::kClashFile, {XItemHandler_Monster_SpinTop::kClashScript});
    }
    static int ClashEffects() { return LiveModels(XItemHandler_Monster_SpinTop::kClashScript); }
};

}  // namespace

// Each kind's reset: the roller's thrust, turn rate and speed range, the bouncers' speed
// range; all velocity-driven, the spinning top without root motion.
TEST_F(RollingMonsterTest, ResetValuesOfTheKinds)
{
    auto* roller = Make<XItemHandler_Monster_EB10_RollerBot>(arena.At(2, 2));
    auto* dodgem = Make<XItemHandler_Monster_EW07_Dodgem>(arena.At(3, 2));
    auto* top = Make<XItemHandler_Monster_SpinTop>(arena.At(4, 2));
    auto* wheeled = Make<XItemHandler_Monster_Wheeled>(arena.At(5, 2));
    ASSERT_TRUE(roller && dodgem && top && wheeled);
    EXPECT_FLOAT_EQ(roller->m_ThrustStrength, 10.0f);
    EXPECT_FLOAT_EQ(roller->m_DefaultTurnRate, 3.0f * kRollPi);
    EXPECT_FLOAT_EQ(roller->m_Damping, 0.985f);
    EXPECT_FLOAT_EQ(wheeled->m_ThrustStrength, 0.0f);
    EXPECT_EQ(wheeled->m_VelocityDriven, 0);
    struct Case {
        XItemHandler_AI_Character* c;
        float lo, hi;
        uint8_t rootMotion;
    } cases[] = {{roller, 3.0f, 16.0f, 1}, {dodgem, 4.0f, 7.0f, 1}, {top, 4.0f, 7.0f, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(k.c->m_VelocityDriven, 1) << k.c->GetClass()->m_Name;
        EXPECT_FLOAT_EQ(k.c->m_MinSpeed, k.lo) << k.c->GetClass()->m_Name;
        EXPECT_FLOAT_EQ(k.c->m_MaxSpeed, k.hi) << k.c->GetClass()->m_Name;
        EXPECT_EQ(k.c->m_RootMotion, k.rootMotion) << k.c->GetClass()->m_Name;
    }
    // The bouncers may start an attack even right after another one started.
    const float savedStart = g_AIManager.m_LastAttackStart;
    g_AIManager.m_LastAttackStart = g_AIManager.m_Clock;
    EXPECT_TRUE(dodgem->CanStartAttack());
    EXPECT_TRUE(top->CanStartAttack());
    EXPECT_FALSE(roller->CanStartAttack());
    g_AIManager.m_LastAttackStart = savedStart;
}

// Coasting, the roller keeps 0.985 of its velocity a frame whatever the frame rate:
// about 40 % after 60 frames; the physics takes the velocity every frame.
TEST_F(RollingMonsterTest, CoastingLosesOnePointFivePercentAFrame)
{
    auto* roller = Make<XItemHandler_Monster_EB10_RollerBot>(arena.At(2, 2));
    ASSERT_NE(roller, nullptr);
    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        roller->m_Velocity = {0, 0, 5.0f, 0};
        for (int i = 0; i < 60; ++i) roller->AfterUpdate();
        EXPECT_NEAR(roller->m_Velocity.z, 5.0f * std::pow(0.985f, 60.0f), 1e-3f) << factor;
        EXPECT_NEAR(roller->m_Velocity.z / 5.0f, 0.40f, 0.01f);
    }
    g_FrameRate.frameFactor = 1.0f;
    roller->m_Velocity = {1.0f, 0, 2.0f, 0};
    roller->UpdateActive();
    const KWVector v = TestSupport::AIArena::Physics(roller)->m_Velocity;
    EXPECT_FLOAT_EQ(v.x, roller->m_Velocity.x);
    EXPECT_FLOAT_EQ(v.z, roller->m_Velocity.z);
}

// The drive turns by at most the default rate a frame and thrusts 1/60 of the strength
// along the new yaw; the walk plays at twice the speed's place in the range.
TEST_F(RollingMonsterTest, DriveTurnsThrustsAndSetsTheWalkRate)
{
    auto* roller = Make<XItemHandler_Monster_EB10_RollerBot>(arena.At(2, 2));
    ASSERT_NE(roller, nullptr);
    XItem* item = roller->GetItem();
    roller->m_DesiredHeading = 1.0f;
    roller->DriveStep(0.0f, -1.0f);
    const float step = 3.0f * kRollPi / 60.0f;
    EXPECT_NEAR(item->m_Rotation.y, step, 1e-5f);
    EXPECT_NEAR(roller->m_Velocity.x, std::sin(step) * 10.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(roller->m_Velocity.z, std::cos(step) * 10.0f / 60.0f, 1e-5f);

    roller->m_DesiredHeading = item->m_Rotation.y;
    roller->m_Velocity = {0, 0, 6.25f, 0};
    roller->m_CurrentAnim = XItemHandler_AI_Character::kWalkAnim;
    roller->MoveForward(1.0f, -1.0f);
    ASSERT_NE(roller->GetAnimAnimator(), nullptr);
    EXPECT_NEAR(roller->GetAnimAnimator()->m_Speed, 2.0f * (6.25f - 3.0f) / 13.0f, 1e-4f) << "half the normal rate";
    EXPECT_NEAR(roller->m_Velocity.z, 6.25f + std::cos(item->m_Rotation.y) * 10.0f / 60.0f, 1e-4f) << "driven";
}

// SetHeading turns the velocity by the heading change and rebounds at 40 %; the yaw
// stays. A hit that takes the last health stops the roller dead.
TEST_F(RollingMonsterTest, ReboundAndStop)
{
    auto* roller = Make<XItemHandler_Monster_EB10_RollerBot>(arena.At(2, 2));
    ASSERT_NE(roller, nullptr);
    XItem* item = roller->GetItem();
    struct Case {
        float heading;
        KWVector before, after;
    } cases[] = {
        {0.0f, {3.0f, 0, 4.0f, 0}, {-1.2f, 0, -1.6f, 0}},
        {kRollPi / 2.0f, {0, 0, 5.0f, 0}, {-2.0f, 0, 0, 0}},
        {kRollPi / 2.0f, {4.0f, 0, 0, 0}, {0, 0, 1.6f, 0}},  // +x turns to -z, then rebounds
    };
    for (const Case& k : cases) {
        roller->m_Velocity = k.before;
        roller->SetHeading(k.heading);
        EXPECT_NEAR(roller->m_Velocity.x, k.after.x, 1e-5f) << k.heading;
        EXPECT_NEAR(roller->m_Velocity.z, k.after.z, 1e-5f) << k.heading;
        EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.0f);
    }
    roller->m_Velocity = {0, 0, 5.0f, 0};
    roller->m_HealthByte = 2;
    roller->m_HitTest.m_Sequence = 7;
    EXPECT_TRUE(roller->OnHit());
    EXPECT_FLOAT_EQ(roller->m_Velocity.z, 5.0f) << "health left";
    roller->m_HitTest.m_Sequence = 8;
    EXPECT_TRUE(roller->OnHit());
    EXPECT_EQ(roller->m_HealthByte, 0);
    EXPECT_FLOAT_EQ(roller->m_Velocity.z, 0.0f);
}

// Two spinning tops running into each other both turn away, and one clash effect shows
// between them, placed and turned towards the other; the watch-bot neither turns a
// bouncer nor makes an effect. The effect is forgotten once it is removed.
TEST_F(RollingMonsterTest, BouncersTurnAwayAndClashOnce)
{
    auto* a = Make<XItemHandler_Monster_SpinTop>(arena.At(2, 2));
    auto* b = Make<XItemHandler_Monster_SpinTop>(arena.At(3, 3));
    auto* dodgem = Make<XItemHandler_Monster_EW07_Dodgem>(arena.At(4, 2));
    auto* watchBot = arena.AddCharacter(arena.At(5, 2), nullptr, XItemHandler_AI_Character::kWatchBotKind);
    ASSERT_TRUE(a && b && dodgem && watchBot);
    a->OnItemCollision(b);
    b->OnItemCollision(a);
    EXPECT_NEAR(a->m_DesiredHeading, std::atan2(-1.0f, -1.0f), 1e-5f);
    EXPECT_NEAR(b->m_DesiredHeading, std::atan2(1.0f, 1.0f), 1e-5f);
    EXPECT_EQ(ClashEffects(), 1);
    ASSERT_NE(a->m_pClashEffect, nullptr);
    EXPECT_EQ(b->m_pClashEffect, nullptr);
    const float angle = kRollPi / 4.0f;
    const KWVector at = a->GetItem()->m_Position;
    EXPECT_NEAR(a->m_pClashEffect->m_Position.x, at.x + 0.623f * std::sin(angle), 1e-4f);
    EXPECT_NEAR(a->m_pClashEffect->m_Position.y, at.y + 1.034f, 1e-4f);
    EXPECT_NEAR(a->m_pClashEffect->m_Position.z, at.z + 0.623f * std::cos(angle), 1e-4f);
    EXPECT_NEAR(a->m_pClashEffect->m_Rotation.y, angle, 1e-5f);

    for (XItemHandler_AI_Character* bouncer : {static_cast<XItemHandler_AI_Character*>(b),
                                                static_cast<XItemHandler_AI_Character*>(dodgem)}) {
        const float before = bouncer->m_DesiredHeading;
        bouncer->OnItemCollision(watchBot);
        EXPECT_FLOAT_EQ(bouncer->m_DesiredHeading, before) << bouncer->GetClass()->m_Name;
    }
    EXPECT_EQ(ClashEffects(), 1);
    dodgem->OnItemCollision(a);
    EXPECT_NEAR(dodgem->m_DesiredHeading, std::atan2(2.0f, 0.0f), 1e-5f);

    a->m_pClashEffect->Kill();
    a->AfterUpdate();
    EXPECT_EQ(a->m_pClashEffect, nullptr);
}

// The dodgem dies to a hit with flag 0x10; another hit takes one point.
TEST_F(RollingMonsterTest, DodgemDiesToFlaggedHits)
{
    auto* dodgem = Make<XItemHandler_Monster_EW07_Dodgem>(arena.At(2, 2));
    ASSERT_NE(dodgem, nullptr);
    dodgem->m_HealthByte = 3;
    dodgem->m_HitTest.m_Sequence = 1;
    dodgem->m_HitTest.m_Flags = 0;
    EXPECT_TRUE(dodgem->OnHit());
    EXPECT_EQ(dodgem->m_HealthByte, 2);
    dodgem->m_HitTest.m_Sequence = 2;
    dodgem->m_HitTest.m_Flags = 0x10;
    EXPECT_TRUE(dodgem->OnHit());
    EXPECT_EQ(dodgem->m_HealthByte, 0);
    EXPECT_EQ(dodgem->m_Targetable, 0);
}
