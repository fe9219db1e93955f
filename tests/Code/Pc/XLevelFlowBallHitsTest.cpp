// The player ball hurt in the whole program on the generated data set: the ball level's
// hazard starts an attack on its marker again and again; the ball held in it takes a
// fifth of its health a hit, is knocked back with the sparks and, hurt enough, smokes.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// invulnerability), never sooner. Every hit costs a fifth of the health, knocks the ball
// back (the hit state) with the sparks, and the knock-back's end brings it back to
// standing, where the next attack can reach it. No smoke down to 40 % (three hits); the
// fourth leaves it below and the smoke is on its body from then on, out of the hazard too.
TEST(LevelFlowBallHits, TheHazardHitsEveryThreeSecondsAndTheFourthHitBringsTheSmoke)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(T::kBallLevel));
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
    EXPECT_FALSE(BallHitsSmokes(ball));

    const float* at = T::kBallHazardAt;
    const KWVector inHazard = {at[0], T::kBallHazardRise, at[2], 1.0f};
    // At rest before the hazard first: the roll animation's rate has fallen to nothing,
    // which must not hold the knock-back.
    for (int frame = 0; frame < 90; ++frame) {
        BallHitsPut(ball, {at[0], 1.0f, at[2] - 4.0f, 1.0f});
        h.Frame();
    }
    EXPECT_EQ(ball->m_MoveState, BallHitsBall::BALL_ROLL);
    EXPECT_LT(std::fabs(ball->m_RunBlend), 0.05f);
    // The knock-back's script frames run at 30 a second, two program frames each.
    const int knockBack = 2 * T::kKnockBackFrames;
    constexpr size_t kHits = 4;
    std::vector<int> hitFrames, standFrames;
    float health = ball->m_Health;
    for (int frame = 0; frame < 1200 && standFrames.size() < kHits; ++frame) {
        BallHitsPut(ball, inHazard);
        const uint8_t before = ball->m_MoveState;
        h.Frame();
        if (before == BallHitsBall::BALL_HIT && ball->m_MoveState != BallHitsBall::BALL_HIT) {
            EXPECT_EQ(ball->m_MoveState, BallHitsBall::BALL_STAND) << frame;
            standFrames.push_back(frame);
        }
        if (ball->m_Health == health) {
            // Between hits the health holds and the smoke stays off until the fourth:
            // at exactly 40 % it does not start.
            if (hitFrames.size() < kHits) { ASSERT_FALSE(BallHitsSmokes(ball)) << frame; }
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
    ASSERT_EQ(hitFrames.size(), kHits);
    ASSERT_EQ(standFrames.size(), kHits);
    // Hit as soon as it is held there: the hazard's first attack lasts into the entry.
    EXPECT_LT(hitFrames[0], 2 * T::kBallHazardPeriod + 2);
    for (size_t i = 0; i < hitFrames.size(); ++i) {
        SCOPED_TRACE(i);
        // The hit state lasts while the knock-back animation plays (some frames, at most
        // its script's length), then the ball stands.
        EXPECT_GE(standFrames[i] - hitFrames[i], 2);
        EXPECT_LE(standFrames[i] - hitFrames[i], knockBack + 2);
        if (i == 0) continue;
        // Three seconds (180 frames at 60 a second) of invulnerability, then the next
        // attack (a new one starts every period) hits again.
        const int gap = hitFrames[i] - hitFrames[i - 1];
        EXPECT_GE(gap, 180);
        EXPECT_LE(gap, 180 + 2 * T::kBallHazardPeriod + 2);
    }
    EXPECT_LT(ball->m_Health, 0.4f * full);
    EXPECT_TRUE(BallHitsSmokes(ball));

    // Out of the hazard, on the flat of zone 0: no more hits, and the smoke stays. The
    // frames are drawn from here on: the smoke's points come from the drawn body.
    BallHitsPut(ball, {T::kBallPadAt[0] - 3.0f, 1.0f, 6.0f, 1.0f});
    h.render = true;
    h.Frame(400);
    EXPECT_FLOAT_EQ(ball->m_Health, health);
    EXPECT_TRUE(BallHitsSmokes(ball));
    EXPECT_EQ(BallHitsSparks(), 0);
    // The smoke is seen: its puffs start on the body's surface (a box kBallBodySize
    // across round the animator), not all at one point, and are not transparent.
    const KWVector centre = ball->m_pBodyAnimator->m_WorldMatrix.GetRow(3);
    KWVector points[16];
    ASSERT_EQ(KWItemAnimator_Anim::EmitOnSurface(ball->m_pBodyAnimator, points, 16), 16u);
    const float half = 0.5f * T::kBallBodySize;
    for (const KWVector& p : points) {
        const float d = std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                                  (p.z - centre.z) * (p.z - centre.z));
        EXPECT_GE(d, half - 1e-3f);
        EXPECT_LE(d, half * std::sqrt(3.0f) + 1e-3f);
    }
    float spread = 0.0f;
    for (const KWVector& p : points) spread = std::max(spread, std::fabs(p.x - points[0].x) + std::fabs(p.y - points[0].y));
    EXPECT_GT(spread, half);
    KWBaseParticleSys* smoke = ball->m_pBodyAnimator->FindParticleSys();
    int live = 0;
    for (int i = 0; i < smoke->m_PoolSize; ++i) {
        const KWParticle& p = smoke->m_pPool[i];
        if (p.lifeStep == 0.0f) continue;
        ++live;
        EXPECT_GT(p.packedColour >> 24, 0u) << i;
    }
    EXPECT_GT(live, 0);
    EXPECT_EQ(h.Finish(), 0);
}
