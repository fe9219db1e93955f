// The watch-bot's steering as the player sees it: a companion cut off from its slot
// far from the player is lost, near it it waits; the companion flies to what the player
// may interact with and drops it once there; hovering counts its settled frames; the
// remote bot's engine is as loud as it flies fast.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/ai/XWatchBotMode.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWVector.h"
#include "tests/support/WatchBotRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace TestSupport;

class WatchBotModeSteerTest : public WatchBotRig {
protected:
    XWatchBotMode_Companion* Companion() const
    {
        return static_cast<XWatchBotMode_Companion*>(m_Bot->GetModeObject(XItemHandler_WatchBot::MODE_COMPANION));
    }
};

}  // namespace

// A wall between the bot and every slot: the bot more than 10 units from the player
// is lost (state 7), following or hovering; within 10 it stays where it is and keeps
// moving. A bot whose probe
// reports contact (flag 0x2) is put back by the camera instead and keeps moving.
TEST_F(WatchBotModeSteerTest, ABlockedCompanionFarFromThePlayerIsLost)
{
    const KWVector owner = m_Player->GetItem()->m_Position;
    AddMeshItem(MeshSpec::QueryQuad({{{owner.x - 20, owner.y - 5, owner.z + 4},
                                      {owner.x + 20, owner.y - 5, owner.z + 4},
                                      {owner.x + 20, owner.y + 10, owner.z + 4},
                                      {owner.x - 20, owner.y + 10, owner.z + 4}}},
                                    {0, 0, 1}));
    XWatchBotMode_Companion* companion = Companion();
    const struct
    {
        float away;
        bool contact;
        int32_t state;
    } rows[] = {{12.0f, false, XWatchBotMode::kStateLost},
                {8.0f, false, XWatchBotMode::kStateMove},
                {12.0f, true, XWatchBotMode::kStateMove}};
    for (const auto& row : rows) {
        m_BotItem->m_Position = {owner.x, owner.y + 1.0f, owner.z + row.away, 1};
        m_BotItem->m_ProbeFlag &= ~0x2;
        if (row.contact) m_BotItem->m_ProbeFlag |= 0x2;
        m_BotItem->m_WorldValid = 0;
        float distance = -1.0f;
        EXPECT_EQ(companion->Steer(&distance), row.state) << row.away << " " << row.contact;
        if (row.contact) continue;
        // Hovering there, the companion goes the same way.
        m_BotItem->m_Position = {owner.x, owner.y + 1.0f, owner.z + row.away, 1};
        m_BotItem->m_WorldValid = 0;
        companion->SetState(XWatchBotMode::kStateHover, true);
        companion->DispatchState(XWatchBotMode::kUpdate, true);
        EXPECT_EQ(companion->GetState(), row.state) << "hovering " << row.away << " " << row.contact;
    }
}

// The player standing by something to interact with: the companion takes it as its
// point of interest for 10 seconds and flies over to it.
TEST_F(WatchBotModeSteerTest, TheCompanionFliesToWhatThePlayerMayInteractWith)
{
    const KWVector owner = m_Player->GetItem()->m_Position;
    XItem* offer = AddListOneItem({owner.x + 5.0f, owner.y, owner.z + 3.0f, 1});
    ASSERT_NE(offer, nullptr);
    m_Player->m_pInteractTarget = offer;
    XWatchBotMode_Companion* companion = Companion();
    BotFrame();
    EXPECT_NEAR(companion->m_InterestTimer, 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(companion->m_InterestPoint.x, offer->m_Position.x);
    EXPECT_FLOAT_EQ(companion->m_InterestPoint.z, offer->m_Position.z);
    float nearest = 1e9f;
    for (int i = 0; i < 600; ++i) {
        BotFrame();
        nearest = std::min(nearest, std::hypot(m_BotItem->m_Position.x - offer->m_Position.x,
                                               m_BotItem->m_Position.z - offer->m_Position.z));
    }
    EXPECT_LT(nearest, 1.0f);
    m_Player->m_pInteractTarget = nullptr;

    // With nothing on offer any more, the point is dropped once the bot comes within
    // squared distance 0.5 of it (at the owner's height plus 0.25) or the timer runs out;
    // until then the timer counts down a 60th of a second each frame.
    const struct
    {
        float off, timer;
        bool dropped;
    } rows[] = {{0.6f, 5.0f, true}, {0.75f, 5.0f, false}, {3.0f, 0.01f, true}};
    for (const auto& row : rows) {
        companion->m_InterestPoint = offer->m_Position;
        companion->m_InterestTimer = row.timer;
        companion->PlaceAt({offer->m_Position.x + row.off, owner.y + 0.25f, offer->m_Position.z, 1});
        float distance = 0.0f;
        companion->Steer(&distance);
        if (row.dropped) {
            EXPECT_EQ(companion->m_InterestTimer, 0.0f) << row.off;
            EXPECT_EQ(companion->m_InterestPoint.x, 0.0f) << row.off;
        } else {
            EXPECT_NEAR(companion->m_InterestTimer, row.timer - 1.0f / 60.0f, 1e-4f) << row.off;
            EXPECT_EQ(companion->m_InterestPoint.x, offer->m_Position.x) << row.off;
        }
    }
}

// Hovering counts the frames the companion stays settled; once it is not (the player
// walks off), the count starts again and the companion follows (state 3).
TEST_F(WatchBotModeSteerTest, HoveringCountsSettledFramesUntilThePlayerMoves)
{
    XWatchBotMode_Companion* companion = Companion();
    companion->m_FormationSlot = 4;
    const struct
    {
        int32_t moveState;
        int32_t state;
        uint32_t settledFrames;
    } rows[] = {{2, XWatchBotMode::kStateHover, 600}, {42, XWatchBotMode::kStateMove, 0}};
    for (const auto& row : rows) {
        m_Player->m_MoveState = row.moveState;
        companion->SetState(XWatchBotMode::kStateHover, true);
        companion->PlaceAt(companion->SlotPoint(4));
        companion->m_Velocity = {0, 0, 0, 0};
        m_Bot->m_CurrentAnim = 0;  // no hover animation playing: no idle show yet
        companion->m_SettledFrames = 599;
        companion->DispatchState(XWatchBotMode::kUpdate, true);
        EXPECT_EQ(companion->GetState(), row.state) << row.moveState;
        EXPECT_EQ(companion->m_SettledFrames, row.settledFrames) << row.moveState;
    }
}

// The remote engine's volume: 25 for each unit of speed over 5 (over 0 while boosting),
// at most 100.
TEST_F(WatchBotModeSteerTest, TheRemoteEngineIsLouderTheFasterTheBotFlies)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, XItemHandler_WatchBot::MODE_REMOTE);
    XWatchBotMode* remote = m_Bot->GetModeObject(XItemHandler_WatchBot::MODE_REMOTE);
    const struct
    {
        int32_t state;
        float speed;
        int32_t volume;
    } rows[] = {
        {XWatchBotMode::kStateMove, 4.0f, 0},     {XWatchBotMode::kStateMove, 6.0f, 25},
        {XWatchBotMode::kStateMove, 7.0f, 50},    {XWatchBotMode::kStateMove, 20.0f, 100},
        {XWatchBotMode::kStateBoost, 2.0f, 50},   {XWatchBotMode::kStateBoost, 4.5f, 100},
    };
    for (const auto& row : rows) {
        remote->SetState(row.state);
        // Without the stick the flight keeps 0.95 of its velocity in the frame.
        remote->m_Velocity = {0, 0, row.speed / 0.95f, 0};
        remote->Update();
        EXPECT_NEAR(Length3(remote->m_Velocity), row.speed, 1e-3f) << row.state << " " << row.speed;
        EXPECT_EQ(m_Bot->m_Sounds.GetVolume(XWatchBotMode::kEngineSound), row.volume) << row.state << " " << row.speed;
    }
}
