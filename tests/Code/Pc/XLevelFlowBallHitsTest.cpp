// The player ball hurt in the whole program on the generated data set: the ball level's
// hazard starts an attack on its marker again and again; the ball held in it takes a
// fifth of its health a hit, no more than one hit in three seconds, and each hit's
// knock-back spawns the sparks; below 40 % of its health the ball carries the damage
// smoke, which stays after it has left the hazard.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <vector>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

using BallHitsBall = XItemHandler_PlayerBall;

// The sparks' items alive in the world (either kind).
int BallHitsSparks()
{
    int n = 0;
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
        auto* item = static_cast<XItem*>(KWItem::FromListNode(node));
        if (item->IsKilled()) continue;
        const HashCode code = item->m_GeoRef.m_Code;
        if (code == GameDataSet::kBallSparks[0] || code == GameDataSet::kBallSparks[1]) ++n;
    }
    return n;
}

bool BallHitsSmokes(const BallHitsBall* ball)
{
    KWBaseParticleSys* system = ball->m_pBodyAnimator ? ball->m_pBodyAnimator->FindParticleSys() : nullptr;
    return system && system->GetHashCode() == GameDataSet::kBallDamageSmoke;
}

// The ball's sphere put at rest at the point.
void BallHitsPut(BallHitsBall* ball, const KWVector& at)
{
    XItemPhysicsSphere* s = ball->Sphere();
    s->SetPosition(at);
    s->SetVelocity({0, 0, 0, 0});
    g_PlayerItem->m_Position = at;
    g_PlayerItem->m_WorldValid = 0;
}

}  // namespace

// Held in the hazard, the ball is hit at once and then every three seconds (its
// invulnerability), never sooner; every hit costs a fifth of the health, knocks it back
// (the hit state) and spawns the sparks. No smoke after one or two hits; the third
// leaves it below 40 % and the smoke is on its body from then on, out of the hazard too.
TEST(LevelFlowBallHits, TheHazardsHitsSparkAndTheThirdBringsTheSmoke)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kBallLevel));
    h.Frame(30);
    ASSERT_NE(g_PlayerItem, nullptr);
    ASSERT_TRUE(IsKindOf(g_PlayerItem->m_pHandler, &BallHitsBall::s_Class));
    auto* ball = static_cast<BallHitsBall*>(g_PlayerItem->m_pHandler);
    ASSERT_NE(ball->Sphere(), nullptr);
    ASSERT_NE(ball->m_pBodyAnimator, nullptr);
    const float full = ball->m_MaxHealth;
    // The whole roll to here kept the ball unhurt: nothing on its way hits it.
    EXPECT_FLOAT_EQ(ball->m_Health, full);
    EXPECT_EQ(BallHitsSparks(), 0);
    EXPECT_FALSE(BallHitsSmokes(ball));

    const float* at = GameDataSet::kBallHazardAt;
    const KWVector inHazard = {at[0], GameDataSet::kBallHazardRise, at[2], 1.0f};
    std::vector<int> hitFrames;
    float health = ball->m_Health;
    for (int frame = 0; frame < 900 && hitFrames.size() < 3; ++frame) {
        BallHitsPut(ball, inHazard);
        h.Frame();
        if (ball->m_Health == health) {
            // Between hits the health holds and the smoke stays off until the third.
            if (hitFrames.size() < 3) ASSERT_FALSE(BallHitsSmokes(ball)) << frame;
            continue;
        }
        hitFrames.push_back(frame);
        SCOPED_TRACE(hitFrames.size());
        EXPECT_NEAR(ball->m_Health, health - 0.2f * full, 1e-4f);
        health = ball->m_Health;
        EXPECT_EQ(ball->m_MoveState, BallHitsBall::BALL_HIT);
        EXPECT_GE(BallHitsSparks(), 1);
        EXPECT_GT(ball->m_InvulnerabilityTimer, 2.9f);
    }
    ASSERT_EQ(hitFrames.size(), 3u);
    // Hit as soon as it is held there: the hazard's first attack lasts into the entry.
    EXPECT_LT(hitFrames[0], 2 * GameDataSet::kBallHazardPeriod + 2);
    // Three seconds (180 frames at 60 a second) of invulnerability, then the next
    // attack (a new one starts every period) hits again.
    for (size_t i = 1; i < hitFrames.size(); ++i) {
        const int gap = hitFrames[i] - hitFrames[i - 1];
        EXPECT_GE(gap, 180) << i;
        EXPECT_LE(gap, 180 + 2 * GameDataSet::kBallHazardPeriod + 2) << i;
    }
    EXPECT_LT(ball->m_Health, 0.4f * full);
    // The smoke comes with the frame that reads the health (the next at the latest).
    h.Frame();
    EXPECT_TRUE(BallHitsSmokes(ball));

    // Out of the hazard, on the flat of zone 0: no more hits, and the smoke stays.
    BallHitsPut(ball, {GameDataSet::kBallPadAt[0] - 3.0f, 1.0f, 6.0f, 1.0f});
    h.Frame(400);
    EXPECT_FLOAT_EQ(ball->m_Health, health);
    EXPECT_TRUE(BallHitsSmokes(ball));
    EXPECT_EQ(BallHitsSparks(), 0);
    EXPECT_EQ(h.Finish(), 0);
}
