#pragma once
// The player's test world with its watch-bot: the player owns the watch-bot upgrade and
// made its bot, which took its first request (the companion) behind a dark screen; the
// game view is left unfaded. BotFrame runs one frame of the bot.
#include <memory>

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/view/XGameView.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

namespace TestSupport {

class WatchBotRig : public PlayerRig {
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
        ASSERT_EQ(m_Bot->m_Mode, XItemHandler_WatchBot::MODE_COMPANION);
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

    std::unique_ptr<XGameView> m_View;
    XItemHandler_WatchBot* m_Bot = nullptr;
    XItem* m_BotItem = nullptr;
};

}  // namespace TestSupport
