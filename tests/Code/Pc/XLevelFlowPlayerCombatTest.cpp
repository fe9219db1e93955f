// Player combat in the whole program on the generated data set: the punch on the F key
// played by its generated animation (state 27, one attack, back to standing at the
// animation's end), and five hits that kill the player, whose generated death animation
// restarts the level from its continue point.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace TestSupport;

namespace {

constexpr int kCombatFlowKeyF = 0x09;  // the punch's key (SDL scancode)

// Starts the program, enters the test level and lets it run half a second: its player
// (null when a step failed).
XItemHandler_Player* EnterCombatFlowLevel(FlowHarness& h)
{
    if (!h.Start() || !h.EnterLevel(GameDataSet::kTestLevel)) return nullptr;
    h.Frame(30);
    return g_PlayerHandler;
}

}  // namespace

// F starts the punch (state 27) with its generated animation; the animation's attack
// record starts the attack hit test once, for one sequence, on the punch marker; the
// animation's end event returns the player to standing (2).
TEST(LevelFlowPlayerCombat, FPunchesOnceAndTheAnimationEndReturnsToStanding)
{
    using T = GameDataSet;
    FlowHarness h;
    XItemHandler_Player* player = EnterCombatFlowLevel(h);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->m_MoveState, 2);
    const uint16_t before = player->m_AttackTest.m_Sequence;

    h.HoldKey(kCombatFlowKeyF);
    h.Frame();
    h.HoldKey(kCombatFlowKeyF, false);
    EXPECT_EQ(player->m_MoveState, 27);
    std::vector<uint16_t> sequences;  // each attack sequence seen, once
    int frames = 0, attackFrame = -1;
    HashCode marker = 0;
    while (player->m_MoveState == 27 && frames < 600) {
        h.Frame();
        ++frames;
        const uint16_t s = player->m_AttackTest.m_Sequence;
        if (s != before && std::find(sequences.begin(), sequences.end(), s) == sequences.end()) {
            sequences.push_back(s);
            if (attackFrame < 0) attackFrame = frames, marker = player->m_AttackTest.m_Marker;
        }
    }
    EXPECT_EQ(player->m_MoveState, 2);
    h.Frame();
    EXPECT_EQ(player->m_CurrentAnim, T::kPlayerStand);
    ASSERT_EQ(sequences.size(), 1u);
    EXPECT_EQ(marker, T::kPlayerPunchMarker);
    // The attack record lies inside the animation, its end at the last frame: the attack
    // comes some frames after the start and some frames before the end.
    EXPECT_GT(attackFrame, 1);
    EXPECT_LT(attackFrame, frames - 1);
    EXPECT_EQ(h.Finish(), 0);
}

// Five hits through the player's OnHit, each after the last one's invulnerability has run
// out (the knock-back ended by its animation's end event within the animation), kill the
// player; the generated death animation's flag event then restarts the level from its
// continue point with a new player at full health.
TEST(LevelFlowPlayerCombat, FiveHitsKillThePlayerAndTheDeathAnimationRestartsTheLevel)
{
    using T = GameDataSet;
    FlowHarness h;
    XItemHandler_Player* first = EnterCombatFlowLevel(h);
    ASSERT_NE(first, nullptr);
    for (int hit = 1; hit <= 5; ++hit) {
        SCOPED_TRACE(hit);
        first->m_HitTest.m_Flags = 0;
        EXPECT_TRUE(first->OnHit());
        if (hit == 5) break;
        EXPECT_EQ(first->m_MoveState, 26);
        // The knock-back animation's end event ends the hit state.
        int knocked = 0;
        while (first->m_MoveState == 26 && knocked < 2 * T::kKnockBackFrames + 2) h.Frame(), ++knocked;
        EXPECT_NE(first->m_MoveState, 26);
        int frames = 0;
        while (first->m_InvulnerabilityTimer > 0.001f && frames < 2000) h.Frame(), ++frames;
        EXPECT_LT(frames, 2000);
        h.Frame(12);  // past the stagger cooldown
    }
    EXPECT_EQ(first->m_MoveState, 29);
    EXPECT_LE(first->m_Health, 0.001f);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    // The level's timed mission runs: it is the restart controller, so the world's
    // state byte keeps its death bit clear. Without it the restart reloads the level.
    ASSERT_NE(h.app.m_pMissionTrigger, nullptr);
    EXPECT_FALSE(g_GameItemEnv.m_StateFlags & 0x02);
    h.app.ClearCurrentMission();
    // The death animation plays and sets animation flag 1 itself; the restart follows.
    int frames = 0;
    while (!h.app.m_Loading && frames < 600) {
        h.Frame();
        ++frames;
        if (!h.app.m_Loading) {
            EXPECT_EQ(first->m_MoveState, 29);
            EXPECT_NE(std::find(std::begin(T::kPlayerDeaths), std::end(T::kPlayerDeaths), first->m_CurrentAnim),
                      std::end(T::kPlayerDeaths));
        }
    }
    ASSERT_TRUE(h.app.m_Loading);
    // Not before the flag's frame (at 30 frames a second, two program frames each).
    EXPECT_GE(frames, T::kDeathFlagAt);
    ASSERT_TRUE(h.RunChange());
    h.Frame(30);
    ASSERT_NE(g_PlayerHandler, nullptr);
    EXPECT_EQ(g_PlayerHandler->m_MoveState, 2);
    EXPECT_EQ(g_PlayerHandler->m_Health, g_PlayerHandler->m_MaxHealth);
    EXPECT_EQ(h.Finish(), 0);
}
