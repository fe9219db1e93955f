// The idle states on the AI arena: the alert idle's distances and angle, the turn idle's
// hysteresis, the periodic idle's countdown.
#include "Code/Game/ai/AI_AlertIdle.h"
#include "Code/Game/ai/AI_PeriodicIdle.h"
#include "Code/Game/ai/AI_TurnIdle.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kIdleDegree = std::numbers::pi_v<float> / 180.0f;

class AIIdleStatesTest : public TestSupport::AIStateFixture {
protected:
    // The player at distance d and angle a (radians, from the character's heading +z).
    void PlacePlayerAt(float d, float a)
    {
        const KWVector at = item->m_Position;
        PlacePlayer({at.x + d * std::sin(a), at.y, at.z + d * std::cos(a), 1});
    }
};

}  // namespace

// The alert idle enters within its enter distance, stays within its stay distance, and
// only while the target lies within the maximum angle; without a target it never runs.
TEST_F(AIIdleStatesTest, AlertIdleDistancesAndAngle)
{
    auto* s = new AI_AlertIdle;
    s->Setup(c, 0x09000050, 100.0f, 4.0f, 6.0f, 0.5f);
    ASSERT_TRUE(c->AddController(s, 0));
    EXPECT_EQ(s->GetBasePriority(), 1) << "no target";
    struct Case {
        float d, a;
        bool active;
        uint8_t priority;
    } cases[] = {{3.9f, 0.0f, false, 20}, {4.1f, 0.0f, false, 1},  {5.9f, 0.0f, true, 20},
                 {6.1f, 0.0f, true, 1},   {3.0f, 0.45f, false, 20}, {3.0f, -0.55f, false, 1},
                 {3.0f, 0.55f, true, 1}};
    for (const Case& k : cases) {
        PlacePlayerAt(k.d, k.a);
        s->m_Active = k.active ? 1 : 0;
        EXPECT_EQ(s->GetBasePriority(), k.priority) << k.d << " " << k.a << " " << k.active;
    }
    s->m_Active = 0;
    PlacePlayerAt(3.0f, 0.0f);
    c->m_MainList.Update();
    EXPECT_EQ(c->m_MainList.GetCurrent(), s);
    EXPECT_EQ(c->m_NextAnim, 0x09000050u);
}

// The turn idle turns once the target is more than 40 degrees off (with the turn
// animation at pi/2 per second) and stops below 10 degrees, idling in between; a
// character that may not turn in place only idles.
TEST_F(AIIdleStatesTest, TurnIdleTurnsWithHysteresis)
{
    auto* s = new AI_TurnIdle;
    s->Setup(c, 5.0f, 7.0f);
    ASSERT_TRUE(c->AddController(s, 0));
    PlacePlayerAt(3.0f, 35.0f * kIdleDegree);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), s);
    EXPECT_EQ(s->m_Turning, 0) << "35 degrees is inside the dead band";
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kIdleAnim);
    PlacePlayerAt(3.0f, 60.0f * kIdleDegree);
    c->m_MainList.Update();
    EXPECT_EQ(s->m_Turning, 1);
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kTurnAnim);
    int frames = 0;
    while (s->m_Turning && frames < 200) {
        c->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(s->m_Turning, 0);
    EXPECT_LT(std::fabs(c->GetAngleToTarget()), 10.0f * kIdleDegree);
    EXPECT_GT(std::fabs(c->GetAngleToTarget()), 5.0f * kIdleDegree) << "it stops as soon as it is below 10 degrees";
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kIdleAnim);
    // Beyond the enter distance the inactive state is not eligible; active, it holds to
    // the stay distance.
    PlacePlayerAt(6.0f, 0.0f);
    EXPECT_EQ(s->GetBasePriority(), 21);
    s->m_Active = 0;
    EXPECT_EQ(s->GetBasePriority(), 1);
}

// Interval 3 waits exactly 3 frames, plays one of its animations (forced) through to
// the animation end and counts again only while inactive; interval 100 waits between 75
// and 124 frames.
TEST_F(AIIdleStatesTest, PeriodicIdleCountdown)
{
    const HashCode anims[] = {0x09000060, 0x09000061};
    auto* s = new AI_PeriodicIdle;
    s->Setup(c, 3, 2, anims);
    ASSERT_TRUE(c->AddController(s, 0));
    EXPECT_EQ(s->m_Countdown, 3);
    for (int f = 0; f < 3; ++f) {
        c->m_MainList.Update();
        EXPECT_NE(c->m_MainList.GetCurrent(), s) << f;
    }
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), s);
    EXPECT_TRUE(s->m_Chosen == anims[0] || s->m_Chosen == anims[1]);
    EXPECT_EQ(c->m_NextAnim, s->m_Chosen);
    EXPECT_EQ(s->m_Countdown, 3);
    for (int f = 0; f < 5; ++f) c->m_MainList.Update();
    EXPECT_EQ(c->m_MainList.GetCurrent(), s) << "it plays until the animation ends";
    EXPECT_EQ(s->m_Countdown, 3) << "no counting while active";
    SendAnimEnd();
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), s);

    AI_PeriodicIdle wide;
    int lo = 1000, hi = 0;
    for (int i = 0; i < 200; ++i) {
        wide.Setup(c, 100, 1, anims);
        lo = std::min(lo, wide.m_Countdown);
        hi = std::max(hi, wide.m_Countdown);
    }
    EXPECT_GE(lo, 75);
    EXPECT_LE(hi, 124);
    EXPECT_LT(lo, 80);
    EXPECT_GT(hi, 119);
}
