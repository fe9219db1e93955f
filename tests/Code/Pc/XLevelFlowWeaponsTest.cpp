// The weapons in the whole program on the generated data: the bare hand, a scrap pickup,
// the scrap gun firing on R, the energy kept by a continue point, and the aim view on
// Left Shift.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Projectile.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

constexpr int kWeaponsFlowKeyR = 0x15, kWeaponsFlowKeyLeftShift = 0xE1;

// The model is on the player's item, bound to the weapon marker's bone.
bool WeaponsFlowShows(HashCode model)
{
    for (KWItemAnimator* a = g_PlayerItem ? g_PlayerItem->GetFirstAnimator() : nullptr; a; a = a->GetNextAnimator())
        if (a->m_GeoRef.m_Code == model && !(a->m_Flags & KWPlacementItem::FLAG_REMOVE) && a->m_pExternalMatrix)
            return true;
    return false;
}

}  // namespace

TEST(LevelFlowWeapons, BareHandScrapPickupScrapGunShotAndStoredEnergy)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->m_pWeapon, nullptr);
    EXPECT_EQ(player->m_pWeapon->GetSlot(), 0);
    EXPECT_TRUE(WeaponsFlowShows(0x04000065));

    // The scrap beside the entry goes into the pickup table.
    auto* nearScrap = static_cast<XTrigger_Pickup*>(g_TriggerManager.GetTrigger(T::kNearScrap));
    ASSERT_TRUE(IsKindOf(nearScrap, &XTrigger_Pickup::s_Class));
    for (int frames = 0; frames < 30 && !nearScrap->m_Collected; ++frames) h.Frame();
    ASSERT_EQ(player->m_Pickups.GetCount(T::kScrap), T::kScrapAmount);

    // The scrap gun: slot 3 with its model; R held and let go fires one plain shot.
    player->m_Upgrades.Add(0x48000005, 1);
    ASSERT_TRUE(player->SelectWeapon(0x48000005, 1));
    EXPECT_EQ(player->m_pWeapon->GetSlot(), 3);
    EXPECT_TRUE(WeaponsFlowShows(0x0400005C));
    EXPECT_FALSE(WeaponsFlowShows(0x04000065));
    const auto plainShots = [] {
        int n = 0;
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
            const XItem* item = XItem::FromGameNode(node);
            n += item && item->m_GeoRef.m_Code == 0x040001BCu &&
                 static_cast<XItemHandler_Projectile*>(item->m_pHandler)->m_HitTest.m_pIgnored == g_PlayerItem;
        }
        return n;
    };
    EXPECT_EQ(plainShots(), 0);
    h.HoldKey(kWeaponsFlowKeyR);
    h.Frame(4);
    h.HoldKey(kWeaponsFlowKeyR, false);
    h.Frame(4);
    EXPECT_EQ(plainShots(), 1);
    EXPECT_EQ(player->m_Pickups.GetCount(T::kScrap), T::kScrapAmount - 1);

    // A continue point keeps the energy; the player trigger gives it back on re-entry.
    player->SetEnergy(40.0f);
    g_ContinuePointManager.RecordContinuePoint(0, g_PlayerItem->m_Position, T::kTestLevel, false);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000028, 0.0f), 40.0f);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame();
    ASSERT_NE(g_PlayerHandler, nullptr);
    EXPECT_EQ(g_PlayerHandler->m_Energy, 40.0f);
    g_ContinuePointManager.Clear(false);
    EXPECT_EQ(h.Finish(), 0);
}

// The test level's row gives the aim view's upgrade, and the entry cut-scene of the level
// a new game enters gives it there: holding Aim (Left Shift) on the ground opens the aim
// view, the camera in its aiming mode with the first-person arm; it stays while Aim is
// held and closes on the release, the camera back to following.
TEST(LevelFlowWeapons, HoldingAimOpensTheAimViewAndLettingGoClosesIt)
{
    for (HashCode level : {GameDataSet::kTestLevel, GameDataSet::kFirstLevel}) {
        SCOPED_TRACE(testing::Message() << std::hex << level);
        FlowHarness h;
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(h.EnterLevel(level));
        // Aim opens on its press: the player stands, no fade runs and the camera follows.
        ASSERT_TRUE(h.RunUntil(
            [] {
                const XGameView* view = XGameView::GetCurrent();
                return g_PlayerHandler && g_PlayerHandler->m_MoveState == 2 && g_CameraHandler &&
                       g_CameraHandler->IsFreeFollowing() && view && view->m_FadeMode == 0;
            },
            600));
        h.Frame(10);
        XItemHandler_Player* player = g_PlayerHandler;
        ASSERT_NE(player, nullptr);
        ASSERT_NE(g_CameraHandler, nullptr);
        EXPECT_TRUE(player->HasAimViewUpgrade());
        EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_FOLLOW);

        h.HoldKey(kWeaponsFlowKeyLeftShift);
        const auto open = [&] {
            return player->m_AimView == 1 && g_CameraHandler->m_Mode == XItemHandler_Camera::MODE_TRACK;
        };
        ASSERT_TRUE(h.RunUntil(open, 10));
        EXPECT_NE(player->m_pAimViewArmItem, nullptr);
        h.Frame(60);
        EXPECT_TRUE(open());

        h.HoldKey(kWeaponsFlowKeyLeftShift, false);
        ASSERT_TRUE(h.RunUntil(
            [&] { return player->m_AimView == 0 && g_CameraHandler->m_Mode == XItemHandler_Camera::MODE_FOLLOW; },
            60));
        EXPECT_EQ(player->m_pAimViewArmItem, nullptr);
        EXPECT_EQ(player->m_MoveState, 2);
        EXPECT_EQ(h.Finish(), 0);
    }
}
