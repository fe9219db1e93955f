// The player's holds in the whole program on the generated data: dropped beside the test
// level's ledge edge it grabs it and its hands settle on the edge; dropped onto the rail
// it catches it, rides it to the end and slides off to land.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace TestSupport;

namespace {

// The player falling from the position, facing +z, the fall just begun.
void HoldsFlowDrop(const KWVector& at)
{
    XItem* item = g_PlayerItem;
    item->SetPosition(at);
    item->SetRotation({0, 0, 0, 0});
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    physics->m_PreviousPosition = at;
    physics->m_Velocity = {0, 0, 0, 0};
    physics->m_FallSpeed = -0.1f;
    physics->m_Flags &= uint16_t(~0x3u);  // gravity back on after a hold
    g_PlayerHandler->m_MoveState = 9;
    g_PlayerHandler->m_MoveFlags |= XItemHandler_Player::MOVE_DESCENDING;
}

KWVector HoldsFlowMarker(HashCode code)
{
    KWLocatorRecord record{};
    EXPECT_NE(g_PlayerItem->GetLocator(code, &record, 0, nullptr), 0u);
    return record.m_Position;
}

}  // namespace

TEST(LevelFlowHolds, GrabsTheLedgeAndRidesTheRailToItsEnd)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    ASSERT_NE(g_PlayerHandler, nullptr);
    XItemHandler_Player* player = g_PlayerHandler;

    // The rail is the path manager's list 4.
    const GrowableArray<XPath*>* rails = g_GameItemEnv.m_PathManager.GetList(4);
    ASSERT_NE(rails, nullptr);
    ASSERT_EQ(rails->GetCount(), 1);
    EXPECT_EQ((*rails)[0]->GetId(), T::kRailPath);

    // The ledge: the grab point 0.1 above the edge's middle.
    const float* ledge = T::kLedgeFrom;
    const float grabX = ledge[0] + T::kLedgeLength / 2.0f;
    HoldsFlowDrop({grabX - T::kGrabMarkerAt[0], ledge[1] - T::kGrabMarkerAt[1] + 0.1f, ledge[2] - T::kGrabMarkerAt[2], 1});
    h.Frame();
    ASSERT_EQ(player->m_MoveState, 21);
    EXPECT_NEAR(player->m_AnchorPoint.z, ledge[2], 1e-3f);
    h.Frame(6);
    const KWVector hand = HoldsFlowMarker(XItemHandler_Player::kGrabMarker);
    EXPECT_NEAR(hand.y, ledge[1], 0.02f);
    EXPECT_NEAR(hand.z, ledge[2], 0.02f);
    EXPECT_NE(player->m_MoveState, 9);

    // The rail: dropped with the hand just above its first point's end of the segment.
    player->ReturnToIdle();
    const float(&rail)[3][3] = T::kRailPoints;
    HoldsFlowDrop({rail[0][0] - 0.5f - T::kGrabMarkerAt[0], rail[0][1] - T::kGrabMarkerAt[1] + 0.2f,
                   rail[0][2] - T::kGrabMarkerAt[2], 1});
    std::set<int> states;
    int frames = 0;
    for (; frames < 600; ++frames) {
        h.Frame();
        states.insert(player->m_MoveState);
        if (states.count(34) && player->m_MoveState != 34) break;
    }
    EXPECT_TRUE(states.count(32));
    EXPECT_TRUE(states.count(33));
    EXPECT_TRUE(states.count(34));
    EXPECT_LT(frames, 600);
    // It left at the rail's far end, moving on along it, and is down on the floor.
    EXPECT_LT(g_PlayerItem->m_Position.x, rail[2][0]);
    EXPECT_NEAR(g_PlayerItem->m_Position.y, T::kFloorHeight, 0.05f);
    EXPECT_NEAR(g_PlayerItem->m_Position.z, rail[2][2], 1.0f);
    EXPECT_EQ(player->m_pRailEffect, nullptr);
    EXPECT_EQ(h.Finish(), 0);
}
