// The pause and controller screens on the data set's HUD file: resuming plays the screen
// back at rate 9 and closes it through the failed load, back leads controls -> options ->
// main, the quit confirmations lock navigation until their first item and end the demo
// both ways, the demo-end mode takes the input, the text-id mapping of the two screens,
// the controller screen's reopen rule, "(MISSIONSTATUS)" and the mission panel.
#include "Code/Game/app/XMissionPanelTable.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/core/KWWideString.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/HudFileTest.h"

#include <string>

using namespace TestSupport;

namespace {

// Each wide character is cut down to one char, so the result matches the source only for codes
// that fit. The tests here compare digits, slashes and empty text with it.
std::string PauseNarrow(const KWWideString& w)
{
    std::string s;
    for (int i = 0; i < w.Length(); ++i) s += char(w.Data()[i]);
    return s;
}

// The app holds the screens and the tests drive them by hand: an action goes in through Frame or
// Press, SettleOn runs frames until the menu is at rest, and only then is the selection read. The
// screen goes away during a frame, so the tests fetch it again through Pause() rather than keep a
// pointer across frames.
class PauseScreenTest : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        app->m_CurrentState = XGameApp::kStateLevel;
    }
    void TearDown() override
    {
        // The mission tests point this global at a member of their fixture, so it must be cleared
        // before that fixture is destroyed.
        g_PlayerHandler = nullptr;
        // The demo exit locks the music for the front end that would follow.
        g_GameItemEnv.m_MusicLock = 0;
        HudFileTest::TearDown();
    }
    // The cast is unchecked, and a null slot stays null, which is how the tests see that the
    // screen has closed.
    XPauseScreen* Pause() { return static_cast<XPauseScreen*>(app->m_pPauseWnd); }
    // One frame of the open screens, with the actions pressed in it.
    void Frame(std::initializer_list<int> actions = {})
    {
        // The actions are visible to this one round of ticks and cleared afterwards, so a press
        // lasts a single frame.
        controls.pressed = actions;
        // The loop goes over the slots' addresses and reads each pointer only at its turn. A
        // controller screen put in its slot during the pause screen's tick would therefore be
        // ticked in the same frame, while a pause screen opened by the controller screen's tick
        // waits for the next one.
        for (XHudScriptWnd** slot : {&app->m_pPauseWnd, &app->m_pPadWnd})
            if (*slot) (*slot)->Tick(false);
        controls.pressed.clear();
    }
    // Frames until the pause screen rests at an item of the script (at most 300).
    bool SettleOn(int32_t script)
    {
        // The state is checked before a frame is run, so a screen already at rest costs no frame.
        for (int i = 0; i < 300; ++i) {
            XPauseScreen* s = Pause();
            // The script id alone is not enough: a screen that is leaving keeps its old id until
            // the next script loads, so the menu must also be ready, idle and unlocked.
            if (s && s->m_EntityId == script && s->m_Ready && s->m_MenuState == XHudInteractiveWnd::kMenuIdle &&
                !s->m_InputLocked)
                return true;
            Frame();
        }
        return false;
    }
    // Gives 0 both when no screen is open and when nothing is selected.
    int32_t SelectedId()
    {
        XHudMenuItem* item = Pause() ? Pause()->GetSelectedItem() : nullptr;
        return item ? item->id : 0;
    }
    void Press(int action)
    {
        Frame({action});
    }
    // These action numbers serve both as presses for a frame and as the action argument of
    // OnItemAction.
    enum { kSelect = 37, kStart = 16, kBack = 38, kUp = 44, kDown = 45 };
};

}  // namespace

TEST_F(PauseScreenTest, ResumePlaysBackNineTimesFasterThenClosesAndRestoresTheGame)
{
    // A script of -1 names no screen, and the main screen comes up.
    app->OpenPauseScreen(0, -1);
    ASSERT_NE(Pause(), nullptr);
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModePause);
    ASSERT_TRUE(SettleOn(XPauseScreen::kMainScript));
    EXPECT_EQ(SelectedId(), XPauseScreen::kItemResume);
    Press(kStart);
    ASSERT_NE(Pause(), nullptr);
    EXPECT_EQ(Pause()->m_Timeline.m_Rate, 9.0f);
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModePause);  // still playing back
    // The frame of the press itself is not counted. The limit of 100 ends the loop if the screen
    // stays open, and the count above 1 checked below shows that closing takes playback time
    // rather than a single tick.
    int frames = 0;
    while (Pause() && frames < 100) Frame(), ++frames;
    EXPECT_EQ(Pause(), nullptr);
    EXPECT_GT(frames, 1);
    EXPECT_EQ(app->GetTopMode(), 0);
    EXPECT_EQ(app->m_RememberedPauseText, XPauseScreen::kMainScript);
}

TEST_F(PauseScreenTest, BackLeadsFromControlsToOptionsToMain)
{
    app->OpenPauseScreen(0, -1);
    ASSERT_TRUE(SettleOn(XPauseScreen::kMainScript));
    Press(kDown);
    // Moving the selection keeps the same script, so this waits for the menu to come back to rest
    // before the selected item is read.
    ASSERT_TRUE(SettleOn(XPauseScreen::kMainScript));
    EXPECT_EQ(SelectedId(), XPauseScreen::kItemOptions);
    Press(kSelect);
    // The main screen plays out to its exit key before the options load.
    EXPECT_EQ(Pause()->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
    EXPECT_EQ(Pause()->m_EntityId, int32_t(XPauseScreen::kMainScript));
    ASSERT_TRUE(SettleOn(XPauseScreen::kOptionsScript));
    EXPECT_EQ(SelectedId(), 0x46000022);
    Press(kSelect);  // row 0: the menu base opens the controls
    ASSERT_TRUE(SettleOn(XPauseScreen::kControlsScript));
    EXPECT_EQ(SelectedId(), XMenuScreen::kDeviceRow);
    Press(kBack);
    ASSERT_TRUE(SettleOn(XPauseScreen::kOptionsScript));
    Press(kBack);
    ASSERT_TRUE(SettleOn(XPauseScreen::kMainScript));
    // The main screen was left from its options item but comes back on resume, so the earlier
    // selection is not kept.
    EXPECT_EQ(SelectedId(), XPauseScreen::kItemResume);
}

// The screens' items by event and action: each either goes to a screen (deferred, at the
// exit key), resumes (plays back to before the first key at rate 9, then unloads) or is
// not consumed.
TEST_F(PauseScreenTest, ItemActionsGoResumeOrPass)
{
    // kResume is the value expected in m_NextScript after a resume. kNone is a marker planted
    // there before the call, so finding 12345 afterwards proves that the field was not written.
    constexpr int32_t kResume = -1, kNone = 12345;
    const int32_t main = 0x0400027c, options = 0x040002ed, controls = 0x04000280, quit = 0x040002ab,
                  quitGame = 0x040002ac, other = 0x46000099;
    // The action matters as much as the item: 0x46000005 on the main screen goes to the quit
    // script with select but resumes with start. Start resumes from the main screen even for an
    // item without a select entry, while back passes there and leads one level up from options and
    // controls.
    const struct {
        int32_t script, item, action, result;
    } cases[] = {
        {main, 0x46000003, kSelect, options},  {main, 0x46000005, kStart, kResume},
        {main, 0x46000005, kSelect, quit},     {main, 0x46000010, kSelect, kResume},
        {main, 0x46000010, kStart, kResume},   {main, 0x4600003c, kStart, kResume},
        {main, 0x4600003c, kSelect, quitGame}, {main, other, kStart, kResume},
        {main, other, kBack, kNone},           {main, 0x4600000e, kSelect, kNone},
        {main, 0x46000010, kBack, kNone},      {options, other, kBack, main},
        {options, other, kStart, kNone},       {controls, other, kBack, options},
        {quit, 0x4600000f, kSelect, main},     {quit, 0x4600000f, kStart, kNone},
        {quitGame, 0x4600000f, kSelect, main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.script << " " << c.item << " " << std::dec << c.action);
        // Each case starts with an empty mode stack, so that modes left by the case before cannot
        // affect it.
        app->m_Modes.ClearGrowableArray(true);
        app->OpenPauseScreen(0, c.script);
        ASSERT_TRUE(SettleOn(c.script));
        XPauseScreen* pause = Pause();
        pause->m_NextScript = kNone;
        // Only the id is filled in, and the item is handed straight to the handler, so it need not
        // be the one selected on the screen.
        XHudMenuItem item;
        item.id = c.item;
        EXPECT_EQ(pause->OnItemAction(&item, c.action, pause), c.result != kNone);
        EXPECT_EQ(pause->m_NextScript, c.result);
        // An action that passes must leave the menu at rest, while a consumed one starts the
        // leaving phase and locks the input, so that no second choice can be made on the way out.
        if (c.result == kNone) {
            EXPECT_EQ(pause->m_MenuState, XHudInteractiveWnd::kMenuIdle);
        } else {
            EXPECT_EQ(pause->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
            EXPECT_TRUE(pause->m_InputLocked);
        }
        if (c.result == kResume) {
            EXPECT_EQ(pause->m_Timeline.m_TargetKey, XHudScriptTimeline::kBeforeFirst);
            EXPECT_FLOAT_EQ(pause->m_Timeline.m_Rate, 9.0f);
        } else if (c.result != kNone) {
            EXPECT_EQ(pause->m_NextStartKey, 0x46000037);
            // The target is used as an index into the keys on the next line, so this has to stop
            // the test first for a value such as kBeforeFirst.
            ASSERT_TRUE(pause->m_Timeline.IsRealKey(pause->m_Timeline.m_TargetKey));
            EXPECT_EQ(pause->m_Timeline.m_Keys[pause->m_Timeline.m_TargetKey].id, 0x46000037);
        }
        app->ClosePauseScreen(false);
        // The slot has to be empty before the next case opens its own screen, so a screen that is
        // still closing gets up to 100 frames.
        for (int i = 0; i < 100 && Pause(); ++i) Frame();
    }
    // What the option rows do is the menu's, and so is its answer: a step of the subtitles
    // row is consumed; the first row opens the controls but is not consumed.
    const uint8_t subtitles = g_Subtitles;
    app->m_Modes.ClearGrowableArray(true);
    app->OpenPauseScreen(0, options);
    ASSERT_TRUE(SettleOn(options));
    XHudMenuItem row;
    row.id = 0x46000028;
    EXPECT_TRUE(Pause()->OnItemAction(&row, 43, Pause()));
    row.id = 0x46000022;
    EXPECT_FALSE(Pause()->OnItemAction(&row, kSelect, Pause()));
    // The answer was false, yet the next script is set: an unconsumed action may still have had an
    // effect.
    EXPECT_EQ(Pause()->m_NextScript, controls);
    g_Subtitles = subtitles;
}

TEST_F(PauseScreenTest, QuitConfirmationsLockNavigationThenEndTheDemo)
{
    struct Case {
        int32_t script;
        bool quits;
    };
    for (const Case c : {Case{XPauseScreen::kQuitScript, false}, Case{XPauseScreen::kQuitGameScript, true}}) {
        SCOPED_TRACE(c.script);
        app->m_Modes.ClearGrowableArray(true);
        // 9 is neither of the expected values 0 and 1, so the check after the selection shows that
        // the choice wrote the field.
        app->m_DemoEndQuits = 9;
        app->OpenPauseScreen(0, c.script);
        ASSERT_NE(Pause(), nullptr);
        // Navigation before the first item is reached is ignored.
        EXPECT_TRUE(Pause()->m_InputLocked);
        // This press falls in the locked phase. If it were taken, the selection below would be on
        // yes instead of no; the same press after settling does move it to yes.
        Press(kDown);
        ASSERT_TRUE(SettleOn(c.script));
        EXPECT_EQ(SelectedId(), XPauseScreen::kItemQuitNo);
        Press(kDown);
        ASSERT_TRUE(SettleOn(c.script));
        ASSERT_EQ(SelectedId(), XPauseScreen::kItemQuitYes);
        XHudModelBinding* highlight = Pause()->FindModelBinding(0x150000cc);
        ASSERT_NE(highlight, nullptr);
        Press(kSelect);
        EXPECT_EQ(app->m_DemoEndQuits, c.quits ? 1 : 0);
        EXPECT_EQ(app->GetTopMode(), XGameApp::kModeDemoExit);
        // The demo end takes the input; the screen closes (as the level's teardown runs).
        ASSERT_NE(Pause(), nullptr);
        bool busy = false;
        EXPECT_FALSE(Pause()->CanTakeInput(busy));
        EXPECT_TRUE(Pause()->IsClosing());
        app->m_Loading = 0;
        for (int i = 0; i < 100 && Pause(); ++i) Frame();
        EXPECT_EQ(Pause(), nullptr);
    }
}

TEST_F(PauseScreenTest, TextIdsOfThePauseAndControllerScreens)
{
    // The second argument is what tells the two screens apart: false gives the pause screen, true
    // the controller screen. Neither is placed in the app's slots, because the text filter is
    // called directly.
    XPauseScreen pause(nullptr, false), pad(nullptr, true);
    XHudTextChannel channel;
    struct Case {
        int32_t in;
        bool pauseKeeps;
        int32_t pauseOut;
        bool padKeeps;
        int32_t padOut;
    };
    // The filter answers whether the text is kept and rewrites the id in place. 0x45000021 becomes
    // 0x4900003f on the pause screen and is dropped on the controller screen, 0x45000023 goes the
    // other way round, and 0x45000777 passes both unchanged. Where a text is dropped the output is
    // 0 here and is not compared.
    const Case cases[] = {
        {0x45000021, true, 0x4900003f, false, 0},
        {0x45000023, false, 0, true, 0x49000040},
        {0x4900001d, true, 0x490000c8, true, 0x490000c8},
        {0x4900002e, true, 0x490000c7, true, 0x490000c7},
        {0x45000003, true, 0x4900002c, true, 0x4900002c},  // the menus' own mapping first
        {0x45000777, true, 0x45000777, true, 0x45000777},
    };
    for (const Case& c : cases) {
        int32_t id = c.in;
        EXPECT_EQ(pause.FilterTextId(channel, id), c.pauseKeeps) << std::hex << c.in;
        if (c.pauseKeeps) { EXPECT_EQ(id, c.pauseOut) << std::hex << c.in; }
        // The first call may have rewritten the id, so the second screen starts from the input
        // again.
        id = c.in;
        EXPECT_EQ(pad.FilterTextId(channel, id), c.padKeeps) << std::hex << c.in;
        if (c.padKeeps) { EXPECT_EQ(id, c.padOut) << std::hex << c.in; }
    }
}

TEST_F(PauseScreenTest, ControllerScreenReopensByTheModeStackAndTheRememberedScreen)
{
    struct Case {
        bool shop;
        int32_t remembered;
        int32_t reopened;  // 0: none
    };
    // The first two cases remember the same screen and differ only in the shop mode below, which
    // shows that the mode stack decides before the remembered screen does. With -1 remembered, the
    // main screen opens.
    const Case cases[] = {{true, XPauseScreen::kOptionsScript, 0},
                          {false, XPauseScreen::kOptionsScript, XPauseScreen::kOptionsScript},
                          {false, -1, XPauseScreen::kMainScript}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        app->m_Modes.ClearGrowableArray(true);
        if (c.shop) app->PushMode(XGameApp::kModeShop);
        app->OpenPadScreen(0);
        ASSERT_NE(app->m_pPadWnd, nullptr);
        EXPECT_EQ(app->GetTopMode(), XGameApp::kModePad);
        // Set between opening and closing, so that this is the value in place when the closing
        // rule is applied.
        app->m_RememberedPauseText = c.remembered;
        app->ClosePadScreen(-1);
        for (int i = 0; i < 5 && app->m_pPadWnd; ++i) Frame();
        EXPECT_EQ(app->m_pPadWnd, nullptr);
        if (c.reopened == 0) {
            EXPECT_EQ(Pause(), nullptr);
            // Closing takes only the controller screen's own mode off, which uncovers the shop
            // mode pushed before it.
            EXPECT_EQ(app->GetTopMode(), XGameApp::kModeShop);
        } else {
            ASSERT_NE(Pause(), nullptr);
            EXPECT_EQ(Pause()->m_EntityId, c.reopened);
            EXPECT_EQ(app->GetTopMode(), XGameApp::kModePause);
            app->ClosePauseScreen(false);
            for (int i = 0; i < 100 && Pause(); ++i) Frame();
        }
    }
}

// Adds a player with small definition tables of its own, so the counts and the mission panel
// depend on what each test gives the player. The two missions use different counters: kCounter is
// a collection, held as numbered pieces, and kPlainCounter is a plain amount.
class PauseScreenMissionTest : public PauseScreenTest {
protected:
    void SetUp() override
    {
        PauseScreenTest::SetUp();
        for (uint32_t id : XPauseScreen::kCollectibleIds) AddPickupDefinition(pickups, id, 0, 10);
        AddPickupDefinition(pickups, kCounter, XPickupDefinition::kCollection, 16);
        AddPickupDefinition(pickups, kPlainCounter, 0, 10);
        for (uint32_t i = 0; i < 16; ++i) AddUpgradeDefinition(upgrades, XPauseScreen::kFirstUpgrade + i, 0);
        AddMissionDefinition(missions, kPanelMission, kCounter, 0x02000201, 0x45000701);
        AddMissionDefinition(missions, kBareMission, kPlainCounter, 0x02000202, 0x45000702);
        player.m_Pickups.SetDefinitions(&pickups);
        player.m_Upgrades.SetDefinitions(&upgrades);
        player.m_Missions.SetDefinitions(&missions);
        g_PlayerHandler = &player;
    }
    // The bracketed answers keep a missing channel and an untouched tag apart from an empty text,
    // which is a valid result when there is no mission.
    std::string Resolve(int32_t textId)
    {
        XHudTextChannel* text = Pause()->FindText(textId);
        if (!text) return "<no channel>";
        KWWideString tag;
        tag.AssignText("(MISSIONSTATUS)");
        if (!Pause()->ResolveTag(*text, tag)) return "<verbatim>";
        return PauseNarrow(tag);
    }
    // A binding that is not found counts as not shown.
    bool Shown(int32_t binding)
    {
        XHudModelBinding* b = Pause()->FindModelBinding(binding);
        return b && (b->flags & XHudBinding::kShown);
    }
    int32_t Model(int32_t binding)
    {
        // Reads the model the binding asks for, with 0 standing for a missing binding.
        XHudModelBinding* b = Pause()->FindModelBinding(binding);
        return b ? b->requestedModel : 0;
    }
    // Mission 0x54000002 has a panel row with objectives, 0x54000003 a row without.
    static constexpr uint32_t kPanelMission = 0x54000002, kBareMission = 0x54000003;
    static constexpr uint32_t kCounter = 0x47000050, kPlainCounter = 0x47000051;
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups{0, 16};
    GrowableArray<XUpgradeDefinition> upgrades{0, 16};
    GrowableArray<XMissionDefinition> missions{0, 4};
};

TEST_F(PauseScreenMissionTest, MissionStatusCountsAndTheirChannels)
{
    // Two of each of three collectibles: the text must say 3/8, not 6/8, because kinds are counted
    // and not amounts. The upgrades below include the last of the sixteen.
    for (int i : {0, 3, 7}) player.m_Pickups.Add(XPauseScreen::kCollectibleIds[i], 2);
    for (uint32_t i : {0u, 2u, 4u, 6u, 15u}) player.m_Upgrades.Add(XPauseScreen::kFirstUpgrade + i, 1);
    // The mission has to be active before the screen opens, because the screen's m_MissionId is
    // expected to hold it straight afterwards.
    player.m_Missions.ActivateMission(kBareMission);
    player.m_Pickups.Add(kPlainCounter, 4);
    app->OpenPauseScreen(0, -1);
    ASSERT_NE(Pause(), nullptr);
    EXPECT_EQ(Pause()->m_MissionId, int32_t(kBareMission));
    EXPECT_EQ(Resolve(XPauseScreen::kCollectiblesText), "3/8");
    EXPECT_EQ(Resolve(XPauseScreen::kUpgradesText), "5/16");
    int32_t current = 0, target = 0;
    // The expected numbers come from the mission handler itself, so the text is checked against
    // the player's progress rather than a fixed string.
    ASSERT_TRUE(player.m_Missions.GetProgress(kBareMission, current, target));
    EXPECT_EQ(Resolve(XPauseScreen::kMissionText), std::to_string(current) + "/" + std::to_string(target));
    // In a channel of another id the tag stays as it is.
    XHudTextChannel* other = Pause()->FindText(GameDataSet::kPauseTextBase);
    ASSERT_NE(other, nullptr);
    KWWideString tag;
    tag.AssignText("(MISSIONSTATUS)");
    EXPECT_FALSE(Pause()->ResolveTag(*other, tag));
    // A mission whose counter item has no maximum shows its count alone.
    AddMissionDefinition(missions, 0x54000004, 0x47000052, 0x02000203, 0x45000703);
    // The mission is not activated: the tag follows the screen's m_MissionId at the time it is
    // resolved, so changing the field is enough.
    Pause()->m_MissionId = 0x54000004;
    EXPECT_EQ(Resolve(XPauseScreen::kMissionText), "0");
    // Without a mission the mission channel is empty.
    Pause()->m_MissionId = -1;
    EXPECT_EQ(Resolve(XPauseScreen::kMissionText), "");

    // Each collectible and each upgrade counts once, however many of it are held.
    const uint32_t collectibles[] = {0x4700001f, 0x47000020, 0x47000021, 0x47000024,
                                     0x4700002e, 0x4700002f, 0x47000030, 0x47000031};
    // This table is local to the test, so the player must be given the fixture's table again
    // before it goes out of scope.
    GrowableArray<XPickupDefinition> own{0, 16};
    for (uint32_t id : collectibles) AddPickupDefinition(own, id, 0, 10);
    player.m_Pickups.SetDefinitions(&own);
    // Holding one collectible at a time and expecting 1/8 each time shows that all eight ids are
    // counted; a total alone would not tell which one was left out.
    for (int i = 0; i < 8; ++i) {
        for (uint32_t id : collectibles) player.m_Pickups.Set(id, 0);
        player.m_Pickups.Set(collectibles[i], 1);
        EXPECT_EQ(Resolve(XPauseScreen::kCollectiblesText), "1/8") << std::hex << collectibles[i];
    }
    for (uint32_t id : collectibles) player.m_Pickups.Set(id, 3);
    EXPECT_EQ(Resolve(XPauseScreen::kCollectiblesText), "8/8");
    player.m_Pickups.SetDefinitions(&pickups);
    // Only the first and last ids of the range, 0x4800000e and 0x4800001d, are held. A range
    // shifted by one at either end would give 1/16 instead of 2/16.
    for (uint32_t i = 0; i < 16; ++i) player.m_Upgrades.Set(0x4800000e + i, i == 0 || i == 15 ? 1 : 0);
    EXPECT_EQ(Resolve(XPauseScreen::kUpgradesText), "2/16");
}

TEST_F(PauseScreenMissionTest, PanelByMissionStateRowAndPiecesHeld)
{
    // The expected panel and objective models are taken from the table row, so they follow the
    // table's contents.
    const XMissionPanelRow& row = XMissionPanelTable::FindRow(kPanelMission);
    struct Case {
        const char* name;
        uint32_t mission;  // 0: none active
        bool closed;
    };
    const Case cases[] = {{"none", 0, false}, {"objectives", kPanelMission, false}, {"closed", kPanelMission, true},
                          {"row without objectives", kBareMission, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.m_Missions.Clear();
        player.m_Pickups.Clear();
        if (c.mission) player.m_Missions.ActivateMission(c.mission);
        // The pieces are handed out in every case, also without a mission, so that the checks
        // below show that holding pieces is not enough to bring up objectives.
        for (int piece : {1, 4}) player.m_Pickups.AddPiece(kCounter, piece);
        app->m_Modes.ClearGrowableArray(true);
        app->OpenPauseScreen(0, -1);
        ASSERT_NE(Pause(), nullptr);
        // The mission is closed only after the screen has opened, so its id is set again by hand
        // and the panel refreshed to show the closed state.
        if (c.closed) {
            player.m_Missions.CloseMission(c.mission);
            Pause()->m_MissionId = int32_t(c.mission);
            Pause()->RefreshMissionPanel();
        }
        // These two models are expected in all four cases, whatever the mission state.
        EXPECT_EQ(Model(0x1500009b), 0x02000070);
        EXPECT_EQ(Model(0x1500009c), 0x020000bf);
        XHudTextChannel* title = Pause()->FindText(XPauseScreen::kMissionText);
        ASSERT_NE(title, nullptr);
        if (!c.mission) {
            EXPECT_EQ(Model(XPauseScreen::kPictureBinding), XPauseScreen::kNoMissionModel);
            EXPECT_FALSE(Shown(XPauseScreen::kPanelBinding));
        } else {
            EXPECT_EQ(Model(XPauseScreen::kPictureBinding), c.mission == kPanelMission ? 0x02000201 : 0x02000202);
            // Closing a mission changes only the title colour among these checks: the picture, the
            // panel and the reached objectives are expected as for the open mission.
            EXPECT_EQ(title->m_Colour, c.closed ? 0x80282880u : 0x80808080u);
            EXPECT_EQ(Shown(XPauseScreen::kPanelBinding), c.mission == kPanelMission);
            if (c.mission == kPanelMission) { EXPECT_EQ(Model(XPauseScreen::kPanelBinding), row.m_Model); }
        }
        for (int i = 0; i < 16; ++i) {
            // Bindings are numbered by piece, so pieces 1 and 4 light the second and fifth of the
            // sixteen and the others stay hidden. The mission whose row has no objectives shows
            // none of them.
            const bool reached = c.mission == kPanelMission && (i == 1 || i == 4);
            EXPECT_EQ(Shown(XPauseScreen::kFirstObjectiveBinding + i), reached) << i;
            if (reached) { EXPECT_EQ(Model(XPauseScreen::kFirstObjectiveBinding + i), int32_t(uint32_t(row.m_Objectives[i]))); }
        }
        app->ClosePauseScreen(false);
        for (int i = 0; i < 100 && Pause(); ++i) Frame();
    }
}
