// The player's side of the watch-bot: the companion made only with its upgrade and in the
// control modes that allow one, killed and forgotten; the remote control from an
// activation pad (stand point, mode request at the pad, music) and its refusal while a
// request waits; the control frames taking the stick and the end giving back the weapon
// and the music; the stick pose's smoothing.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

constexpr HashCode kBotScrapGun = 0x48000005;

class PlayerWatchBotTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        for (HashCode u : {XItemHandler_Player::kWatchBotUpgrade, kBotScrapGun})
            AddUpgradeDefinition(m_App.m_UpgradeDefinitions, u, 0);
        for (float& s : XItemHandler_Player::s_StickPose) s = 0.0f;
        ASSERT_NE(MakePlayer(), nullptr);
    }
    void TearDown() override
    {
        for (float& s : XItemHandler_Player::s_StickPose) s = 0.0f;
        g_GameItemEnv.m_MusicLock = 0;
        PlayerRig::TearDown();
    }
    // The player owns the watch-bot upgrade and gets its companion.
    XItemHandler_WatchBot* GiveCompanion()
    {
        m_Player->m_Upgrades.Add(XItemHandler_Player::kWatchBotUpgrade, 1);
        m_Player->CreateWatchBot();
        return m_Player->GetWatchBotHandler();
    }
};

}  // namespace

// Without the upgrade, or in control modes 2, 3, 4 and 6, no caller gets a companion;
// otherwise the item is the row's handler on entity 0x03000011, category 2, kind 87,
// the player's item its owner and mode 1 asked for. A second call keeps the one there.
TEST_F(PlayerWatchBotTest, TheCompanionNeedsItsUpgradeAndAControlModeThatAllowsIt)
{
    m_Player->CreateWatchBot();
    EXPECT_EQ(m_Player->m_pWatchBotItem, nullptr);  // no upgrade
    m_Player->m_Upgrades.Add(XItemHandler_Player::kWatchBotUpgrade, 1);
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE(int(mode));
        m_App.m_HealthBarStyle = mode;
        m_Player->OnSkinChanged(0);
        const bool allowed = mode != 2 && mode != 3 && mode != 4 && mode != 6;
        XItem* bot = m_Player->m_pWatchBotItem;
        ASSERT_EQ(bot != nullptr, allowed);
        if (!bot) continue;
        XItemHandler_WatchBot* handler = m_Player->GetWatchBotHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(bot->m_HandlerWords[0], 2);
        EXPECT_EQ(bot->GetKind(), 87);
        EXPECT_EQ(bot->m_TargetFade, 1.0f);
        EXPECT_EQ(handler->m_RequestedMode, XItemHandler_WatchBot::MODE_COMPANION);  // behind its fade
        for (int m = 1; m <= 2; ++m) EXPECT_EQ(handler->GetModeObject(m)->m_pOwner, m_Item);
        m_Player->CreateWatchBot();
        EXPECT_EQ(m_Player->m_pWatchBotItem, bot);
        m_Player->KillWatchBot();
        EXPECT_TRUE(bot->IsKilled());
        EXPECT_EQ(m_Player->m_pWatchBotItem, nullptr);
    }
}

// From an activation pad: the stand point 0.2 above the pad, mode 2 asked for at the
// pad's position and rotation behind a fade, control mode 1, state 53 with its animation,
// gravity back on; with no music playing the quiet music is kept to come back. A second
// start while that request waits does nothing.
TEST_F(PlayerWatchBotTest, TheControlStartsAtThePadAndWaitsForItsRequest)
{
    XItemHandler_WatchBot* bot = GiveCompanion();
    ASSERT_NE(bot, nullptr);
    bot->m_RequestedMode = 0;
    XItem* pad = AddItem(0, {3, 1, 4, 1});
    pad->m_Rotation = {0, 0.7f, 0, 0};
    m_Physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    m_Physics->m_FallSpeed = -2.0f;
    m_Player->StartWatchBotControl(pad, true);
    EXPECT_EQ(m_App.m_HealthBarStyle, 1);
    EXPECT_EQ(m_Player->m_MoveState, 53);
    EXPECT_EQ(m_Player->m_NextAnim, XItemHandler_Player::kControlStartAnim);
    EXPECT_FLOAT_EQ(m_Player->m_AnchorPoint.y, 1.2f);
    EXPECT_EQ(m_Player->m_AnchorPoint.x, 3.0f);
    EXPECT_EQ(bot->m_RequestedMode, XItemHandler_WatchBot::MODE_REMOTE);
    EXPECT_EQ(bot->m_RequestPosition.z, 4.0f);
    EXPECT_EQ(bot->m_RequestRotation.y, 0.7f);
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);
    EXPECT_EQ(m_Physics->m_FallSpeed, 0.0f);
    EXPECT_EQ(m_Player->m_SavedMusic, int32_t(XItemHandler_Player::kQuietMusic));
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);

    m_Player->m_MoveState = 2;
    m_App.m_HealthBarStyle = 0;
    m_Player->StartWatchBotControl(nullptr, false);
    EXPECT_EQ(m_Player->m_MoveState, 2);
    EXPECT_EQ(m_App.m_HealthBarStyle, 0);
}

// The gravity reset is for the game's physics only: a player item without physics starts
// the control all the same.
TEST_F(PlayerWatchBotTest, TheControlStartsOnAPlayerItemWithoutPhysics)
{
    XItemHandler_WatchBot* bot = GiveCompanion();
    ASSERT_NE(bot, nullptr);
    bot->m_RequestedMode = 0;
    m_Item->SetPhysics(nullptr);
    delete m_Physics;
    m_Physics = nullptr;
    m_Player->StartWatchBotControl(nullptr, false);
    EXPECT_EQ(m_Player->m_MoveState, 53);
    EXPECT_EQ(bot->m_RequestedMode, XItemHandler_WatchBot::MODE_REMOTE);
}

// Using an activation pad (kind 76) as the interaction target starts the control behind
// a fade: the request waits, the target is let go.
TEST_F(PlayerWatchBotTest, UsingAnActivationPadStartsTheControlBehindAFade)
{
    XItemHandler_WatchBot* bot = GiveCompanion();
    ASSERT_NE(bot, nullptr);
    bot->m_RequestedMode = 0;
    const int32_t mode = bot->m_Mode;
    XItem* pad = AddItem(0, {3, 1, 4, 1});
    pad->m_HandlerWords[1] = 76;
    m_Player->m_pInteractTarget = pad;
    m_Controls->pressed = {kActionMultiUse};
    m_Player->UpdateInteractionInput();
    EXPECT_EQ(m_Player->m_MoveState, 53);
    EXPECT_EQ(bot->m_RequestedMode, XItemHandler_WatchBot::MODE_REMOTE);
    EXPECT_EQ(bot->m_FadeOnModeChange, 1);
    EXPECT_EQ(bot->m_Mode, mode);
    EXPECT_EQ(m_Player->m_pInteractTarget, nullptr);
}

// State 42 with the scrap gun: the gun waits and the stick (slot 4) is taken; when the
// control mode leaves 1 the control ends: the gun again, the end animation, standing,
// the saved music played and forgotten. Without a companion nothing starts.
TEST_F(PlayerWatchBotTest, TheControlTakesTheStickAndTheEndGivesTheGunBack)
{
    m_Player->StartWatchBotControl(nullptr, false);
    EXPECT_EQ(m_Player->m_MoveState, 2);  // no companion
    ASSERT_NE(GiveCompanion(), nullptr);
    m_Player->m_Upgrades.Add(kBotScrapGun, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kBotScrapGun, 1));
    m_Player->GetWatchBotHandler()->m_RequestedMode = 0;
    m_Player->StartWatchBotControl(nullptr, false);
    m_Player->m_MoveState = 42;
    m_Player->UpdateWatchBotControl();
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kBotScrapGun));
    ASSERT_NE(m_Player->m_pWeapon, nullptr);
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 4);
    EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(XItemHandler_Player::kControlStickItem));
    EXPECT_TRUE(m_Player->m_MoveFlags & 0x800);
    m_Player->UpdateWatchBotControl();  // holding the stick: nothing changes
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kBotScrapGun));

    m_App.m_HealthBarStyle = 0;
    m_Player->UpdateWatchBotControl();
    EXPECT_EQ(m_Player->m_MoveState, 2);
    EXPECT_EQ(m_Player->m_NextAnim, XItemHandler_Player::kControlEndAnim);
    EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(kBotScrapGun));
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
    EXPECT_EQ(m_Player->m_SavedMusic, -1);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);
}

// The stick pose: layer 1's weight follows the stick's smoothed deflection by a tenth a
// frame and decays the same way once it is let go; layer 0 takes the rest.
TEST_F(PlayerWatchBotTest, TheStickPoseFollowsAndDecaysByATenth)
{
    KWItemAnimator_Anim* anim = m_Player->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    anim->PlayAnim(0, GameDataSet::kPlayerEntity, 0);
    anim->PlayAnim(1, GameDataSet::kPlayerEntity, 0);
    ASSERT_NE(anim->GetLayerController(1), nullptr);
    m_App.m_HealthBarStyle = 1;
    m_Player->m_MoveState = 42;
    m_Controls->Set(kActionMoveRight, 0, 1);
    m_Player->UpdateWatchBotControl();
    EXPECT_FLOAT_EQ(XItemHandler_Player::s_StickPose[0], 0.1f);
    EXPECT_FLOAT_EQ(anim->GetLayerController(1)->GetWeight(), 0.1f);
    EXPECT_FLOAT_EQ(anim->GetLayerController(0)->GetWeight(), 0.9f);
    m_Controls->Step();
    m_Player->UpdateWatchBotControl();
    EXPECT_FLOAT_EQ(XItemHandler_Player::s_StickPose[0], 0.09f);
    EXPECT_FLOAT_EQ(anim->GetLayerController(1)->GetWeight(), 0.09f);
    EXPECT_FLOAT_EQ(anim->GetLayerController(0)->GetWeight(), 0.91f);
}
