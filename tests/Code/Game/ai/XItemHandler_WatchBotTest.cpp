// The watch-bot's handler and its companion and remote modes on the player's rig: mode
// requests (seamless between 2 and 3, behind a fade back to 1, at once while the world
// is paused) with the end of the player's control; switch use; hits and animation ends
// reaching the mode; the companion's formation and its flight to it; the remote mode's
// stick, boost, climb and hand-back; the path mode along a path.
#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>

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

namespace {

// The handler with two paths in the map: six points along +x at height 2 (x 2 to 12)
// and a path of a single point.
class WatchBotPathTest : public WatchBotHandlerTest {
protected:
    static constexpr HashCode kAlongX = 0x0B000761, kOnePoint = 0x0B000762;
    void EditMap(MapSpec& map) override
    {
        map.paths.push_back(
            MapSpec::Path::Through(kAlongX, {{2, 2, 0}, {4, 2, 0}, {6, 2, 0}, {8, 2, 0}, {10, 2, 0}, {12, 2, 0}}));
        map.paths.push_back(MapSpec::Path::Through(kOnePoint, {{5, 2, 0}}));
    }
    void SetUp() override
    {
        WatchBotHandlerTest::SetUp();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
    }
    void TearDown() override
    {
        g_GameItemEnv.m_PathManager.Clear();
        WatchBotHandlerTest::TearDown();
    }
    XWatchBotMode_Path* Path() const { return static_cast<XWatchBotMode_Path*>(Mode(3)); }
    // The remote control, then the path mode on the path with the bot at the point.
    void EnterPath(HashCode path, const KWVector& at)
    {
        m_Player->StartWatchBotControl(nullptr, false);
        m_BotItem->m_Position = at;
        m_Bot->SetPath(g_GameItemEnv.m_PathManager.FindPath(path));
        m_Bot->RequestMode(Bot::MODE_PATH, false);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_PATH);
    }
};

}  // namespace

// The spline starts at the path's end nearer the bot: the points are taken in reverse
// when the nearest one lies in the second half.
TEST_F(WatchBotPathTest, TheSplineStartsAtTheNearerEnd)
{
    const struct {
        float x, firstX;
    } cases[] = {{2.5f, 2.0f}, {6.5f, 2.0f}, {7.5f, 12.0f}, {11.5f, 12.0f}};
    for (const auto& c : cases) {
        EnterPath(kAlongX, {c.x, 2, 0, 1});
        EXPECT_EQ(Path()->m_Spline.GetCount(), 6);
        EXPECT_EQ(Path()->m_Spline.GetControlPoint(0).x, c.firstX) << c.x;
        m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    }
}

// With the camera looking along +z and the path along +x, the stick's left and right move
// the bot along the path the other way round from the remote mode (right: toward -x);
// forward moves it nowhere along a path across the view.
TEST_F(WatchBotPathTest, TheStickMovesTheBotAlongThePath)
{
    const struct {
        int action;
        float dx;  // sign of the move along x
    } cases[] = {{kActionMoveRight, -1.0f}, {kActionMoveLeft, 1.0f}, {kActionMoveForward, 0.0f}};
    for (const auto& c : cases) {
        EnterPath(kAlongX, {7, 2, 0, 1});
        for (int i = 0; i < 5; ++i) BotFrame();
        const KWVector start = m_BotItem->m_Position;
        m_Controls->Set(c.action, m_Controls->Frame(), 60);
        for (int i = 0; i < 60; ++i) BotFrame();
        const float moved = m_BotItem->m_Position.x - start.x;
        if (c.dx == 0.0f)
            EXPECT_NEAR(moved, 0.0f, 0.1f) << c.action;
        else
            EXPECT_GT(moved * c.dx, 1.0f) << c.action;
        EXPECT_NEAR(m_BotItem->m_Position.z, 0.0f, 0.25f) << c.action;  // kept on the path
        EXPECT_NEAR(m_BotItem->m_Position.y, 2.0f, 0.25f) << c.action;
        for (int i = 0; i < 30; ++i) BotFrame();
        m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    }
}

// A path of one point makes no spline to move along: the stick leaves the bot where it
// is.
TEST_F(WatchBotPathTest, ASinglePointPathMovesNothing)
{
    EnterPath(kOnePoint, {7, 2, 0, 1});
    const KWVector start = m_BotItem->m_Position;
    m_Controls->Set(kActionMoveForward, m_Controls->Frame(), 30);
    m_Controls->Set(kActionMoveRight, m_Controls->Frame(), 30);
    for (int i = 0; i < 30; ++i) BotFrame();
    EXPECT_EQ(Path()->m_AlongStep, 0.0f);
    EXPECT_NEAR(Length3(m_BotItem->m_Position - start), 0.0f, 0.01f);
}

// From the path mode the remote mode blends the path's velocity into its own over 20
// frames, where the bot is; the exit control of the path mode drops the path and the
// controlling trigger and asks for the companion behind a fade.
TEST_F(WatchBotPathTest, PathToRemoteBlendsAndExitReturnsToTheCompanion)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    Path()->m_Velocity = {3, 0, 0, 0};
    const KWVector at = m_BotItem->m_Position;
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    EXPECT_EQ(Mode(2)->m_BlendFrames, 20u);
    EXPECT_EQ(Mode(2)->m_BlendFromVelocity.x, 3.0f);
    EXPECT_EQ(m_BotItem->m_Position.x, at.x);  // not placed anew

    m_Bot->RequestMode(Bot::MODE_PATH, false);
    m_Controls->Set(kActionFlitterExit, m_Controls->Frame(), 1);
    BotFrame();
    EXPECT_EQ(m_Bot->m_pPath, nullptr);
    EXPECT_EQ(m_Bot->m_pControlTrigger, nullptr);
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1);
}

// The trick bag gives each trick the player owns once before it shuffles again, and
// nothing while the player owns none.
TEST_F(WatchBotHandlerTest, TheTrickBagShowsEachOwnedTrickOncePerShuffle)
{
    XWatchBotTrickBag& bag = Mode(1)->m_TrickBag;
    EXPECT_EQ(bag.Pick(), nullptr);
    const int owned[] = {2, 9, 14};
    for (int row : owned) {
        const HashCode item = XWatchBotTrickBag::s_Tricks[row].item;
        AddUpgradeDefinition(m_App.m_UpgradeDefinitions, item, 0);
        m_Player->m_Upgrades.Add(item, 1);
    }
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
        std::set<int> shown;
        for (int i = 0; i < 3; ++i) {
            const XWatchBotTrick* trick = bag.Pick();
            ASSERT_NE(trick, nullptr);
            shown.insert(int(trick - XWatchBotTrickBag::s_Tricks));
        }
        EXPECT_EQ(shown, std::set<int>(std::begin(owned), std::end(owned))) << shuffle;
    }
    EXPECT_EQ(XWatchBotTrickBag::s_Tricks[9].distance, 0.4f);
    EXPECT_EQ(XWatchBotTrickBag::s_Tricks[14].atCamera, 1);
}
