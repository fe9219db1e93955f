// The player's holds in the whole program on the generated data: dropped beside the test
// level's ledge edge it grabs it and its hands settle on the edge; dropped onto the rail
// it catches it, rides it to the end and slides off to land; dropped onto the hook strip
// it hangs there only with the hook gadget, travels along it on W to its end and lets go
// on Jump with the weapon it held before back in its hand.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeapon.h"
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

constexpr int kHoldsFlowKeyW = 0x1a;
constexpr HashCode kHoldsFlowScrapGun = 0x48000005;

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

TEST(LevelFlowHolds, TheHookGadgetHangsOnTheStripTravelsToItsEndAndLetsGo)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    player->m_Upgrades.Add(kHoldsFlowScrapGun, 1);
    ASSERT_TRUE(player->SelectWeapon(kHoldsFlowScrapGun, 1));

    // Dropped with the hang point (the grab marker raised by 0.15) just above the strip,
    // two units along it, away from the ledge and the rail.
    const float* strip = T::kHookStripAt;
    const KWVector drop = {strip[0] - T::kGrabMarkerAt[0], strip[1] - T::kGrabMarkerAt[1] - 0.15f + 0.1f,
                           strip[2] + 2.0f - T::kGrabMarkerAt[2], 1};
    const auto hang = [] {
        KWVector at = HoldsFlowMarker(XItemHandler_Player::kGrabMarker);
        at.y += 0.15f;
        return at;
    };
    // Without the gadget the strip is not taken.
    HoldsFlowDrop(drop);
    for (int f = 0; f < 30; ++f) {
        h.Frame();
        ASSERT_NE(player->m_MoveState, 36) << f;
    }

    player->m_Upgrades.Add(T::kHookGadget, 1);
    player->ReturnToIdle();
    HoldsFlowDrop(drop);
    h.Frame();
    ASSERT_EQ(player->m_MoveState, 36);
    EXPECT_EQ(player->m_pWeapon ? player->m_pWeapon->GetSlot() : -1, 6);
    EXPECT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), 12);
    // The grab animation's end hangs the player (37), the hand on the strip.
    for (int f = 0; f < T::kHookFrames + 2 && player->m_MoveState == 36; ++f) h.Frame();
    ASSERT_EQ(player->m_MoveState, 37);
    const KWVector grabbed = hang();
    EXPECT_NEAR(grabbed.x, strip[0], 0.02f);
    EXPECT_NEAR(grabbed.y, strip[1], 0.02f);
    EXPECT_NEAR(grabbed.z, strip[2] + 2.0f, 0.02f);
    h.Frame(30);
    EXPECT_NEAR(hang().z, grabbed.z, 0.01f) << "no stick, no travel";
    EXPECT_NEAR(hang().y, strip[1], 0.02f) << "held up without gravity";

    // W travels along the strip (+z) up to its end, where the hand stops.
    h.HoldKey(kHoldsFlowKeyW);
    h.Frame(30);
    EXPECT_GT(hang().z, grabbed.z + 0.5f);
    EXPECT_GT(player->m_RailSpeed, 0.5f);
    h.Frame(90);
    h.HoldKey(kHoldsFlowKeyW, false);
    const float stripEnd = strip[2] + T::kHookStripLength;
    EXPECT_NEAR(hang().z, stripEnd, 0.05f);
    EXPECT_NEAR(hang().x, strip[0], 0.1f);
    EXPECT_NEAR(hang().y, strip[1], 0.02f);
    EXPECT_EQ(player->m_MoveState, 37);

    // Jump lets go: the let-go animation lifts the player off, it falls to the floor and
    // the scrap gun is back.
    const int jumpKey = h.app.m_Options.GetValue(g_ControlBindingTable[2].m_OptionKey);
    h.HoldKey(jumpKey);
    h.Frame();
    h.HoldKey(jumpKey, false);
    EXPECT_EQ(player->m_MoveState, 38);
    for (int f = 0; f < 120 && !(g_PlayerItem->m_Position.y < T::kFloorHeight + 0.05f && player->m_MoveState != 38 &&
                                   player->m_MoveState != 9);
         ++f)
        h.Frame();
    EXPECT_NEAR(g_PlayerItem->m_Position.y, T::kFloorHeight, 0.05f);
    EXPECT_EQ(player->m_CurrentWeaponId, int32_t(kHoldsFlowScrapGun));
    EXPECT_EQ(player->m_pWeapon ? player->m_pWeapon->GetSlot() : -1, 3);
    EXPECT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), 1);
    EXPECT_EQ(h.Finish(), 0);
}
