// The watch-bot's handler and its companion and remote modes on the player's rig: mode
// requests (seamless between 2 and 3, behind a fade back to 1, at once while the world
// is paused) with the end of the player's control; switch use; hits and animation ends
// reaching the mode; the companion's formation and its flight to it; the remote mode's
// stick, boost, climb and hand-back.
#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace TestSupport;
using Bot = XItemHandler_WatchBot;

class WatchBotHandlerTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        AddUpgradeDefinition(m_App.m_UpgradeDefinitions, XItemHandler_Player::kWatchBotUpgrade, 0);
        m_View = std::make_unique<XGameView>();
        ASSERT_NE(MakePlayer(), nullptr);
        m_Player->m_Upgrades.Add(XItemHandler_Player::kWatchBotUpgrade, 1);
        m_Player->CreateWatchBot();
        m_Bot = m_Player->GetWatchBotHandler();
        ASSERT_NE(m_Bot, nullptr);
        m_BotItem = m_Player->m_pWatchBotItem;
        // The companion's first request waits behind its fade: the screen is dark.
        m_View->m_FadeMode = XGameView::kFadeOut;
        m_View->m_FadeValue = 0.0f;
        m_Bot->ApplyModeRequest();
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_COMPANION);
        ClearFade();
    }
    void TearDown() override
    {
        g_GameItemEnv.m_MusicLock = 0;
        g_GameItemEnv.ClearLevelItems();
        m_View.reset();
        PlayerRig::TearDown();
    }
    void ClearFade()
    {
        m_View->m_FadeMode = XGameView::kFadeNone;
        m_View->m_FadeValue = 1.0f;
    }
    // One frame of the bot: its physics, then its update; the controls step.
    void BotFrame()
    {
        if (auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics)) Frame(physics);
        m_Bot->UpdateActive();
        m_Controls->Step();
    }
    XWatchBotMode* Mode(int32_t m) const { return m_Bot->GetModeObject(m); }
    int PostBotEvent(HashCode id)
    {
        EventRecord record(id, {});
        return m_Bot->PostEvent(reinterpret_cast<uintptr_t>(record.bytes.data()), 0);
    }

    std::unique_ptr<XGameView> m_View;
    Bot* m_Bot = nullptr;
    XItem* m_BotItem = nullptr;
};

}  // namespace

// Requests: between 2 and 3 the change is made in the call, without a fade; 2 to 1 with a
// fade ends the player's control and fades out, switches once the screen is dark and
// fades in; while the world is paused a fade request changes at once.
TEST_F(WatchBotHandlerTest, ModeRequestsFadeOnlyOnTheWayBackToTheCompanion)
{
    m_Player->StartWatchBotControl(nullptr, false);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // no fade asked: at once
    EXPECT_EQ(m_BotItem->m_HandlerWords[0], 7);
    const struct {
        int32_t to;
        bool fade;
    } seamless[] = {{Bot::MODE_PATH, true}, {Bot::MODE_REMOTE, true}, {Bot::MODE_PATH, false}, {Bot::MODE_REMOTE, false}};
    for (const auto& c : seamless) {
        m_Bot->RequestMode(c.to, c.fade);
        m_Bot->ApplyModeRequest();
        EXPECT_EQ(m_Bot->m_Mode, c.to) << c.to << c.fade;
        EXPECT_EQ(m_Bot->m_RequestedMode, 0);
        EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeNone);
    }
    m_Player->m_MoveState = 42;
    EXPECT_TRUE(m_Bot->RequestMode(Bot::MODE_COMPANION, true));
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_App.m_HealthBarStyle, 0);
    EXPECT_EQ(m_Player->m_MoveState, 2);  // the player's control ended
    EXPECT_EQ(m_BotItem->m_HandlerWords[0], 2);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(m_View->m_FadeFrames, 30);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    m_View->m_FadeValue = 0.5f;
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // not dark yet
    m_View->m_FadeValue = 0.0f;
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeIn);
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateMove);

    ClearFade();
    m_App.PushMode(2);
    EXPECT_FALSE(m_Bot->RequestMode(Bot::MODE_REMOTE, true));  // applied, nothing left pending
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeNone);
    m_App.RemoveMode(2);
}

// A switch is used only in mode 2 with no return to 1 or 2 pending and the remote mode
// not crashed (state 7); the remote mode then plays its switch state.
TEST_F(WatchBotHandlerTest, SwitchUseNeedsTheRemoteModeFreeToAct)
{
    XItem* sw = AddItem(0, {0, 0, 0, 1});
    EXPECT_FALSE(m_Bot->UseSwitch(sw));  // mode 1
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    const struct {
        int32_t pending, state;
        bool used;
    } cases[] = {{Bot::MODE_COMPANION, XWatchBotMode::kStateMove, false},
                 {Bot::MODE_REMOTE, XWatchBotMode::kStateMove, false},
                 {0, XWatchBotMode::kStateLost, false},
                 {Bot::MODE_PATH, XWatchBotMode::kStateMove, true},
                 {0, XWatchBotMode::kStateHover, true}};
    for (const auto& c : cases) {
        m_Bot->m_RequestedMode = c.pending;
        Mode(2)->m_State = c.state;
        m_Bot->m_pSwitch = nullptr;
        EXPECT_EQ(m_Bot->UseSwitch(sw), c.used) << c.pending << " " << c.state;
        EXPECT_EQ(Mode(2)->GetState(), c.used ? XWatchBotMode::kStateUseSwitch : c.state);
        EXPECT_EQ(m_Bot->m_pSwitch, c.used ? sw : nullptr);
    }
    m_Bot->m_RequestedMode = 0;
    m_Bot->ClearSwitchTarget(AddItem(0, {0, 0, 0, 1}));
    EXPECT_EQ(m_Bot->m_pSwitch, sw);  // another switch: kept
    m_Bot->ClearSwitchTarget(sw);
    EXPECT_EQ(m_Bot->m_pSwitch, nullptr);
}

// A hit crashes the remote mode (not while it uses a switch), and the crash animation's
// end hands back to the companion behind a fade; a hit on the companion loses it, and
// its animation end puts it one above the camera's resting position.
TEST_F(WatchBotHandlerTest, HitsAndAnimationEndsReachTheMode)
{
    EXPECT_TRUE(m_Bot->OnHit());
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateLost);
    EXPECT_EQ(m_Bot->m_NextAnim, XWatchBotMode::kLostAnim);
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateMove);
    EXPECT_FLOAT_EQ(m_BotItem->m_Position.y, 1.0f);  // no camera item: its rest is the origin

    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    Mode(2)->SetState(XWatchBotMode::kStateUseSwitch);
    m_Bot->OnHit();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateUseSwitch);
    Mode(2)->SetState(XWatchBotMode::kStateMove);
    m_Bot->OnHit();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateLost);
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1);
}

// The formation points lie 1.5 from the owner in world directions, at 1.5 times the
// slot's height factor.
TEST_F(WatchBotHandlerTest, FormationSlotsAroundTheOwner)
{
    auto* companion = static_cast<XWatchBotMode_Companion*>(Mode(1));
    const KWVector o = m_Item->m_Position;
    const struct {
        int32_t slot;
        float dx, dy, dz;
    } slots[] = {{0, 0.0f, 1.5f, 1.5f}, {2, 1.5f, 1.875f, 0.0f}, {4, 0.0f, 2.25f, -1.5f}, {6, -1.5f, 1.875f, 0.0f}};
    for (const auto& c : slots) {
        const KWVector p = companion->SlotPoint(c.slot);
        EXPECT_NEAR(p.x - o.x, c.dx, 1e-5f) << c.slot;
        EXPECT_NEAR(p.y - o.y, c.dy, 1e-5f) << c.slot;
        EXPECT_NEAR(p.z - o.z, c.dz, 1e-5f) << c.slot;
    }
}

// The companion flies from its entry point to its formation slot beside the standing
// player and settles there into its hover state.
TEST_F(WatchBotHandlerTest, TheCompanionFliesToItsSlotAndHovers)
{
    auto* companion = static_cast<XWatchBotMode_Companion*>(Mode(1));
    companion->m_FormationSlot = 4;
    const KWVector slot = companion->SlotPoint(4);
    const KWVector start = m_BotItem->m_Position;
    ASSERT_GT(Length3(slot - start), 3.0f);
    for (int i = 0; i < 600 && companion->GetState() != XWatchBotMode::kStateHover; ++i) BotFrame();
    EXPECT_EQ(companion->GetState(), XWatchBotMode::kStateHover);
    EXPECT_LT(Length3(m_BotItem->m_Position - companion->SlotPoint(companion->m_FormationSlot)), 0.5f);
}

// Remote: forward on the stick flies the bot along the camera's heading (+z without a
// camera); the boost control gives state 8 and its release drops it at once; the climb
// controls lift and drop the bot; the exit control asks for the companion with a fade.
TEST_F(WatchBotHandlerTest, TheRemoteModeFliesByTheStick)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    const KWVector start = m_BotItem->m_Position;
    m_Controls->Set(kActionMoveForward, 0, 60);
    for (int i = 0; i < 60; ++i) BotFrame();
    EXPECT_GT(m_BotItem->m_Position.z - start.z, 1.0f);
    EXPECT_NEAR(m_BotItem->m_Position.x, start.x, 0.01f);

    m_Controls->Set(kActionFlitterBoost, m_Controls->Frame(), 2);
    BotFrame();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateBoost);
    BotFrame();
    BotFrame();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateMove);

    const float y = m_BotItem->m_Position.y;
    m_Controls->Set(kActionFlitterUp, m_Controls->Frame(), 30);
    for (int i = 0; i < 30; ++i) BotFrame();
    EXPECT_GT(m_BotItem->m_Position.y, y + 0.5f);

    m_Controls->Set(kActionFlitterExit, m_Controls->Frame(), 1);
    BotFrame();
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    BotFrame();
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // until the screen is dark
}
