// The watch-bot level in the whole program on the generated data: a fresh entry gives
// the player the watch-bot, whose companion settles beside the player and follows it as
// it walks (W). The remote control flies the bot (steered by the movement keys seen from
// the camera) into the level's watch-bot zone, which hands it to the path mode on the
// zone's path without a fade; the keys move it along the path over the floor of kind
// 0x58 (sound environment 99), the zone allows the boost, and E hands the bot back to the
// companion through a fade out and in. 600 frames end without a fatal report.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

constexpr int kBotLevelKeyW = 0x1a, kBotLevelKeyA = 0x04, kBotLevelKeyS = 0x16, kBotLevelKeyD = 0x07;
constexpr int kBotLevelKeyE = 0x08, kBotLevelKeyShift = 0xe1, kBotLevelKeyR = 0x15, kBotLevelKeyTab = 0x2b;

float BotLevelGap(const XItem* a, const XItem* b)
{
    return std::hypot(a->m_Position.x - b->m_Position.x, a->m_Position.z - b->m_Position.z);
}

int BotLevelFatalReports(const FlowHarness& h)
{
    return int(std::count_if(h.app.log.begin(), h.app.log.end(),
                             [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }));
}

// Holds the movement keys that point the stick toward the world heading as seen from
// the camera: W and S along the camera's heading, D and A across it (swapped for the
// path mode, whose stick mirrors left and right).
void BotLevelSteer(FlowHarness& h, float heading, bool mirrored)
{
    const float a = AngleDelta(g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f, heading);
    const bool right = std::sin(a) > 0.3f, left = std::sin(a) < -0.3f;
    h.HoldKey(kBotLevelKeyW, std::cos(a) > 0.3f);
    h.HoldKey(kBotLevelKeyS, std::cos(a) < -0.3f);
    h.HoldKey(kBotLevelKeyD, mirrored ? left : right);
    h.HoldKey(kBotLevelKeyA, mirrored ? right : left);
}

// The bot's trails in the view's trail list (the ones the view draws).
int BotLevelTrails(const XItem* bot)
{
    XGameView* view = XGameView::GetCurrent();
    const KWSwooshList* list = view ? view->GetSwooshList() : nullptr;
    int n = 0;
    for (int32_t i = 0; list && i < list->GetCount(); ++i) {
        const KWSwooshSys* trail = list->GetTrail(i);
        n += trail && trail->m_pItem == bot &&
             std::count(std::begin(GameDataSet::kWatchBotTrails), std::end(GameDataSet::kWatchBotTrails), trail->m_Hash);
    }
    return n;
}

void BotLevelRelease(FlowHarness& h)
{
    for (int key : {kBotLevelKeyW, kBotLevelKeyA, kBotLevelKeyS, kBotLevelKeyD, kBotLevelKeyShift})
        h.HoldKey(key, false);
}

// Enters the watch-bot level and runs until the player's bot follows it as the companion.
void EnterBotLevelWithCompanion(FlowHarness& h, XItemHandler_Player*& player, XItemHandler_WatchBot*& bot,
                                XItem*& botItem)
{
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kWatchBotLevel));
    h.Frame();
    player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    bot = player->GetWatchBotHandler();
    ASSERT_NE(bot, nullptr);
    botItem = player->m_pWatchBotItem;
    for (int f = 0; f < 120 && bot->m_Mode != XItemHandler_WatchBot::MODE_COMPANION; ++f) h.Frame();
    ASSERT_EQ(bot->m_Mode, XItemHandler_WatchBot::MODE_COMPANION);
}

}  // namespace

TEST(LevelFlowWatchBotLevel, TheZoneTakesTheRemoteBotAlongItsPathOverTheEchoFloor)
{
    using Bot = XItemHandler_WatchBot;
    FlowHarness h;
    XItemHandler_Player* player = nullptr;
    Bot* bot = nullptr;
    XItem* botItem = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBotLevelWithCompanion(h, player, bot, botItem));
    EXPECT_EQ(player->m_Upgrades.GetCount(GameDataSet::kWatchBotUpgrade), 1);
    ASSERT_NE(bot->m_pRotorAnimator, nullptr);
    h.Frame(240);
    EXPECT_LT(BotLevelGap(botItem, g_PlayerItem), 3.0f) << "settled beside the player";

    const KWVector walkStart = g_PlayerItem->m_Position;
    h.HoldKey(kBotLevelKeyW);
    h.Frame(60);
    h.HoldKey(kBotLevelKeyW, false);
    EXPECT_GT(std::hypot(g_PlayerItem->m_Position.x - walkStart.x, g_PlayerItem->m_Position.z - walkStart.z), 1.5f);
    h.Frame(120);
    EXPECT_LT(BotLevelGap(botItem, g_PlayerItem), 3.0f) << "followed the player";
    EXPECT_EQ(bot->m_Mode, Bot::MODE_COMPANION) << "the zone lies away from the player";

    // The remote control: the keys fly the bot into the zone at the path's first point.
    player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(bot->m_Mode, Bot::MODE_REMOTE);
    h.Frame(30);
    const float* zone = GameDataSet::kWatchBotPathPoints[0];
    int flight = 0;
    for (; flight < 600 && bot->m_Mode == Bot::MODE_REMOTE; ++flight) {
        BotLevelSteer(h, std::atan2(zone[0] - botItem->m_Position.x, zone[2] - botItem->m_Position.z), false);
        h.Frame();
    }
    BotLevelRelease(h);
    ASSERT_EQ(bot->m_Mode, Bot::MODE_PATH) << "after " << flight << " frames at " << botItem->m_Position.x << ", "
                                           << botItem->m_Position.z;
    EXPECT_EQ(bot->GetPathId(), GameDataSet::kWatchBotPath);
    EXPECT_NE(bot->m_pControlTrigger, nullptr);
    EXPECT_EQ(XGameView::GetCurrent()->m_FadeMode, XGameView::kFadeNone) << "seamless";
    ASSERT_NE(g_SoundClient, nullptr);
    h.Frame();
    EXPECT_EQ(g_SoundClient->m_Environment, 0) << "over the plain floor";

    // Along the path (toward -x): the bot keeps to it and reaches the kind-0x58 floor.
    const float* last = GameDataSet::kWatchBotPathPoints[5];
    const float alongPath = std::atan2(last[0] - zone[0], last[2] - zone[2]);
    float offPath = 0.0f;
    for (int f = 0; f < 600 && botItem->m_Position.x > 6.0f; ++f) {
        BotLevelSteer(h, alongPath, true);
        h.Frame();
        if (botItem->m_Position.x < 11.0f) offPath = std::max(offPath, std::fabs(botItem->m_Position.z - zone[2]));
    }
    BotLevelRelease(h);
    EXPECT_LT(botItem->m_Position.x, 6.0f);
    EXPECT_LT(offPath, 0.5f);
    EXPECT_NEAR(botItem->m_Position.y, zone[1], 0.5f);
    h.Frame();
    EXPECT_EQ(bot->m_Mode, Bot::MODE_PATH);
    EXPECT_EQ(g_SoundClient->m_Environment, XWatchBotMode_Remote::kEchoEnvironment);

    // The zone allows the boost: held, it gives state 8; let go, it drops at once.
    h.HoldKey(kBotLevelKeyShift);
    h.Frame(2);
    EXPECT_EQ(bot->GetCurrentModeObject()->GetState(), XWatchBotMode::kStateBoost);
    EXPECT_EQ(BotLevelTrails(botItem), 2) << "the boost draws two trails";
    h.HoldKey(kBotLevelKeyShift, false);
    h.Frame(2);
    EXPECT_NE(bot->GetCurrentModeObject()->GetState(), XWatchBotMode::kStateBoost);

    // E: back to the companion behind a fade out and in.
    h.HoldKey(kBotLevelKeyE);
    h.Frame(2);
    h.HoldKey(kBotLevelKeyE, false);
    bool fadedOut = false;
    int back = 0;
    for (; back < 120 && bot->m_Mode != Bot::MODE_COMPANION; ++back) {
        h.Frame();
        fadedOut |= XGameView::GetCurrent()->m_FadeMode == XGameView::kFadeOut;
    }
    EXPECT_TRUE(fadedOut);
    EXPECT_EQ(bot->m_Mode, Bot::MODE_COMPANION);
    EXPECT_GE(back, 25) << "the switch waits for the dark screen";
    EXPECT_EQ(XGameApp::Get()->m_HealthBarStyle, 0);
    EXPECT_EQ(bot->m_pPath, nullptr);
    h.Frame(60);
    EXPECT_EQ(BotLevelFatalReports(h), 0);
}

// Flown at the level's wall of kind 0x20, the remote bot bumps off it: for 120 frames it
// drives on at half the stick's speed in the direction away from the wall it took at the
// bump, though the keys still push it toward the wall, and it never reaches the wall.
TEST(LevelFlowWatchBotLevel, TheRemoteBotBumpsOffAWallOfKind0x20)
{
    using Bot = XItemHandler_WatchBot;
    FlowHarness h;
    XItemHandler_Player* player = nullptr;
    Bot* bot = nullptr;
    XItem* botItem = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBotLevelWithCompanion(h, player, bot, botItem));
    player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(bot->m_Mode, Bot::MODE_REMOTE);
    h.Frame(30);
    auto* remote = static_cast<XWatchBotMode_Remote*>(bot->GetCurrentModeObject());
    const float wallX = (GameDataSet::kWatchBotWallX[0] + GameDataSet::kWatchBotWallX[1]) * 0.5f;
    const float wallZ = GameDataSet::kWatchBotWallZ;
    const auto towardWall = [&] {
        return std::atan2(wallX - botItem->m_Position.x, wallZ - botItem->m_Position.z);
    };
    int flight = 0;
    for (; flight < 900 && !remote->m_Bumping; ++flight) {
        BotLevelSteer(h, towardWall(), false);
        h.Frame();
    }
    ASSERT_EQ(remote->m_Bumping, 1) << "after " << flight << " frames at " << botItem->m_Position.x << ", "
                                    << botItem->m_Position.z;
    EXPECT_EQ(bot->m_Mode, Bot::MODE_REMOTE) << "the flight kept away from the zone";
    EXPECT_LT(botItem->m_Position.z, wallZ);
    float nearest = botItem->m_Position.z;
    int bumpFrames = 0;
    for (; bumpFrames < 130 && remote->m_Bumping; ++bumpFrames) {
        BotLevelSteer(h, towardWall(), false);
        h.Frame();
        if (remote->m_Bumping) { EXPECT_EQ(remote->m_StickMagnitude, 0.5f); }
        nearest = std::max(nearest, botItem->m_Position.z);
    }
    BotLevelRelease(h);
    EXPECT_LT(nearest, wallZ) << "kept off the wall";
    EXPECT_EQ(bumpFrames, 120);
    EXPECT_EQ(remote->m_Bumping, 0) << "the bump ends after 120 frames";
    EXPECT_EQ(BotLevelFatalReports(h), 0);
}

// The companion left alone beside a still player plays its idle shows (each ends and the
// bot hovers again); a recall homes it to the player's hand with its three trails drawn,
// and they go when the homing ends.
TEST(LevelFlowWatchBotLevel, TheIdleCompanionShowsAndARecallDrawsItsTrails)
{
    using Bot = XItemHandler_WatchBot;
    FlowHarness h;
    XItemHandler_Player* player = nullptr;
    Bot* bot = nullptr;
    XItem* botItem = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBotLevelWithCompanion(h, player, bot, botItem));
    XWatchBotMode* companion = bot->GetCurrentModeObject();
    ASSERT_NE(companion, nullptr);

    const auto* idleShows = std::begin(GameDataSet::kWatchBotShowAnims);
    const auto isIdleShow = [&](HashCode anim) { return std::count(idleShows, idleShows + 7, anim) > 0; };
    int shows = 0, ended = 0;
    bool showing = false;
    for (int f = 0; f < 900 && ended < 2; ++f) {
        h.Frame();
        const bool now = companion->GetState() == XWatchBotMode::kStateIdle && isIdleShow(companion->CurrentAnim());
        shows += now && !showing;
        ended += showing && !now && companion->GetState() == XWatchBotMode::kStateHover;
        showing = now;
    }
    EXPECT_GE(shows, 2) << "the idle shows play";
    EXPECT_EQ(ended, 2) << "each show ends back in the hover";
    EXPECT_EQ(BotLevelTrails(botItem), 0);

    ASSERT_TRUE(bot->Recall());
    h.Frame();
    EXPECT_EQ(companion->GetState(), XWatchBotMode::kStateCarry);
    EXPECT_EQ(BotLevelTrails(botItem), 3) << "homing draws the three trails";
    h.Frame(30);
    EXPECT_NE(companion->GetState(), XWatchBotMode::kStateCarry) << "the still player takes no docking";
    EXPECT_EQ(BotLevelTrails(botItem), 0) << "the trails go with the homing";
    EXPECT_EQ(BotLevelFatalReports(h), 0);
}

// The trick show: a weapon part brings the watch-bot's command gadget; with the gadget
// selected and the camera settled, R sends the companion into its trick (state 9). The
// camera's mode 1 takes the trick preset, the music plays at half volume and the sound
// environment takes the trick's parameters while the bot plays the part's trick and flies
// with it to its show point before the camera. The preset leaves the settled camera
// settled, so the show lasts to the trick's end, which sends the bot back to follow the
// player with the preset, the music and the parameters given back.
TEST(LevelFlowWatchBotLevel, ATrickFliesItsShowBeforeTheCameraAndGivesEverythingBack)
{
    using Bot = XItemHandler_WatchBot;
    FlowHarness h;
    XItemHandler_Player* player = nullptr;
    Bot* bot = nullptr;
    XItem* botItem = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBotLevelWithCompanion(h, player, bot, botItem));
    XWatchBotMode* companion = bot->GetCurrentModeObject();
    ASSERT_NE(companion, nullptr);
    ASSERT_NE(g_SoundClient, nullptr);
    ASSERT_NE(g_CameraHandler, nullptr);

    const XWatchBotTrick& trick = XWatchBotTrickBag::s_Tricks[0];
    ASSERT_EQ(trick.item, GameDataSet::kWatchBotTrickParts[0]);
    player->m_Upgrades.Add(trick.item, 1);
    ASSERT_EQ(player->m_Upgrades.GetCount(GameDataSet::kWatchBotCommandGadget), 1) << "the part brings the gadget";
    // The gadget's page of the inventory (Tab held, D turns the pages), taken on release.
    h.HoldKey(kBotLevelKeyTab);
    h.Frame(3);
    XHudInventory* inventory = h.app.m_Hud.GetInventory();
    ASSERT_NE(inventory, nullptr);
    for (int turn = 0; turn < 8 && XHudInventory::kPageItems[XHudInventory::PageOf(inventory->m_Page)] !=
                                       GameDataSet::kWatchBotCommandGadget;
         ++turn) {
        h.HoldKey(kBotLevelKeyD);
        h.Frame();
        h.HoldKey(kBotLevelKeyD, false);
        h.Frame(30);
    }
    h.HoldKey(kBotLevelKeyTab, false);
    h.Frame();
    ASSERT_EQ(player->m_CurrentWeaponId, int32_t(GameDataSet::kWatchBotCommandGadget));
    h.Frame(240);
    const int32_t music = g_SoundClient->GetMusicVolume();
    ASSERT_GE(music, 2);
    ASSERT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    ASSERT_EQ(g_CameraHandler->GetModePreset(1), 1);
    ASSERT_TRUE(g_CameraHandler->IsCameraSettled(0.1f));

    h.HoldKey(kBotLevelKeyR);
    h.Frame();
    h.HoldKey(kBotLevelKeyR, false);
    ASSERT_EQ(companion->GetState(), XWatchBotMode::kStateCommandAction);
    ASSERT_EQ(companion->m_pTrick, &trick);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 22);
    EXPECT_EQ(g_SoundClient->GetMusicVolume(), music / 2);
    EXPECT_EQ(g_SoundClient->m_EnvParam1, 0);
    EXPECT_EQ(g_SoundClient->m_EnvParam2, 1);

    // The flight: on the trick preset with the music down all the way to the show point
    // and on to the trick's end.
    float nearest = 1e9f;
    bool played = false, heldThroughout = true;
    int frames = 0;
    for (; frames < 600 && companion->GetState() == XWatchBotMode::kStateCommandAction; ++frames) {
        heldThroughout &= g_CameraHandler->m_Mode == XItemHandler_Camera::MODE_FOLLOW &&
                          g_CameraHandler->GetModePreset(1) == 22 && g_SoundClient->GetMusicVolume() == music / 2 &&
                          g_SoundClient->m_EnvParam2 == 1;
        nearest = std::min(nearest, Length3(botItem->m_Position - XWatchBotMode::PointBeforeCamera(trick.distance)));
        played |= companion->CurrentAnim() == trick.anim;
        h.Frame();
    }
    EXPECT_TRUE(heldThroughout);
    EXPECT_LT(nearest, 0.2f) << "reached the show point";
    EXPECT_TRUE(played) << "the part's trick played";
    EXPECT_GE(frames, GameDataSet::kWatchBotTrickShowFrames) << "the camera kept the show going to the trick's end";
    EXPECT_EQ(companion->GetState(), XWatchBotMode::kStateMove) << "the trick's end, after " << frames << " frames";
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);
    EXPECT_EQ(g_SoundClient->GetMusicVolume(), music);
    EXPECT_EQ(g_SoundClient->m_EnvParam1, 0);
    EXPECT_EQ(g_SoundClient->m_EnvParam2, 0);
    h.Frame(120);
    EXPECT_LT(BotLevelGap(botItem, g_PlayerItem), 3.0f) << "back beside the player";
    EXPECT_EQ(BotLevelFatalReports(h), 0);
}
