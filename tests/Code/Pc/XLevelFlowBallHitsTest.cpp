// The player ball hurt in the whole program on the generated data set: the ball level's
// hazard starts an attack on its marker again and again; the ball held in it takes a
// fifth of its health and is knocked back with the sparks.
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

// Held in the hazard, the ball is hit within the hazard's first two attacks: a fifth of
// its health goes, it is knocked back (the hit state) with the sparks and three seconds
// of invulnerability; at 80 % it carries no smoke.
TEST(LevelFlowBallHits, TheHazardHitsTheBallWithItsSparks)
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
    // Nothing on the way from the entry hits the ball.
    EXPECT_FLOAT_EQ(ball->m_Health, full);
    EXPECT_EQ(BallHitsSparks(), 0);

    const float* at = GameDataSet::kBallHazardAt;
    const KWVector inHazard = {at[0], GameDataSet::kBallHazardRise, at[2], 1.0f};
    int hitFrame = -1;
    for (int frame = 0; frame < 4 * GameDataSet::kBallHazardPeriod && hitFrame < 0; ++frame) {
        BallHitsPut(ball, inHazard);
        h.Frame();
        if (ball->m_Health != full) hitFrame = frame;
    }
    ASSERT_GE(hitFrame, 0);
    EXPECT_NEAR(ball->m_Health, 0.8f * full, 1e-4f);
    EXPECT_EQ(ball->m_MoveState, BallHitsBall::BALL_HIT);
    EXPECT_GE(BallHitsSparks(), 1);
    EXPECT_GT(ball->m_InvulnerabilityTimer, 2.9f);
    h.Frame();
    EXPECT_FALSE(BallHitsSmokes(ball));
    EXPECT_EQ(h.Finish(), 0);
}
