// The front-end menu screen on the data set's front-end scripts and a few scripts of the
// test's own (bonus list, level select, credits, a slideshow): the script table, the
// title's idle attract, the bonus list's locks, cooldown and movie player, the logo
// skip, the unlock bits from saved games, the level select's items, the credits pages,
// the list fade, the colour tags, the slot pictures and the load screen's save flows.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWMemCard.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/core/KWWideString.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/MovieClipBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/HudMenuTest.h"
#include "tests/support/engine/MovieDisplay.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kFrontEndFile = XFrontEnd::kFile;
constexpr int32_t kLevelItemBase = 0x46000100;
// The bonus list's rows, in item order: a clip, the five-part movie, a slideshow, a row
// outside the table.
constexpr int kBonusRows[] = {0, XFrontEnd::kMultiPartRow, 14, 30};
constexpr int32_t kPressStartScreen = 0x0400aa01;

void AddMenu(GeoFileBuilder& b, uint32_t entity, const std::vector<std::pair<uint32_t, float>>& items,
             const std::vector<uint32_t>& texts = {}, const std::vector<uint32_t>& models = {})
{
    ScriptSpec s;
    s.events.push_back(ScriptSpec::HudKey(10, 0, XFrontEnd::kEntryKey));
    int16_t frame = 20;
    for (const auto& [event, value] : items) {
        s.events.push_back(ScriptSpec::MenuKey(frame, event, value));
        frame = int16_t(frame + 10);
    }
    s.events.push_back(ScriptSpec::HudKey(frame, 0, XFrontEnd::kExitKeyBack));
    for (uint32_t text : texts) s.events.push_back(ScriptSpec::HudText(0, uint16_t(frame + 11), text));
    for (uint32_t model : models) {
        const auto channel = uint8_t(s.channelStates.size());
        s.channelStates.push_back(0);
        s.curves.push_back({0, {}});
        s.events.push_back(ScriptSpec::HudBinding(3, 0, uint16_t(frame + 11), channel, model, -1, 0x02000001));
    }
    s.events.push_back(ScriptSpec::Short(18, int16_t(frame + 10)));
    b.AddScript(entity, s);
}

// The data set's front-end scripts with the test's own bonus list, level select, credits,
// slideshow and new-game screen in place of the data set's.
std::unique_ptr<RegisteredGeoFile> MakeFile()
{
    GeoFileBuilder b(kFrontEndFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GameDataSet::AddFrontEndScripts(b, {XFrontEnd::kBonusListScript, XFrontEnd::kLevelSelectScript,
                                        XFrontEnd::kCreditsScript, XFrontEnd::kNewGameScript});
    std::vector<std::pair<uint32_t, float>> bonus = {{XFrontEnd::kItemBonusRead, 0.0f}};
    for (int row : kBonusRows) bonus.push_back({XFrontEnd::kItemBonusEntry, float(row)});
    AddMenu(b, XFrontEnd::kBonusListScript, bonus, {0x450002e4, 0x450002f1}, {XMenuScreen::kPressHighlight});
    std::vector<std::pair<uint32_t, float>> levels;
    for (uint32_t i = 0; i < 15; ++i) levels.push_back({kLevelItemBase + i, 0.0f});
    AddMenu(b, XFrontEnd::kLevelSelectScript, levels, {0x45000069});
    AddMenu(b, XFrontEnd::kCreditsScript, {{XFrontEnd::kItemCredits, 0.0f}}, {XFrontEnd::kCreditsText});
    AddMenu(b, 0x0400015b, {{0x46000070, 0.0f}});
    AddMenu(b, XFrontEnd::kNewGameScript, {{XFrontEnd::kItemCheckDevice, 0.0f}, {XFrontEnd::kItemNewSlot0, 0.0f}});
    // A language's slideshow (a bonus view outside the table) and the logo script: a
    // still picture, then an item after it.
    AddMenu(b, 0x04000335, {{0x46000071, 0.0f}});
    AddMenu(b, XFrontEnd::kLogoScript, {{XFrontEnd::kItemStill, 0.0f}, {0x46000072, 0.0f}});
    // A screen of the test's own: the press-start item with an item after it.
    AddMenu(b, kPressStartScreen, {{XFrontEnd::kItemPressStart, 0.0f}, {0x46000073, 0.0f}});
    // The level's controls screen, reached from the front end's options too.
    AddMenu(b, XMenuScreen::kLevelControlsScript, {{XMenuScreen::kDeviceRow, 0.0f}});
    return std::make_unique<RegisteredGeoFile>(b);
}

// A screen that records its sounds, music, selected items and movie attempts; movies
// start when `movies` says so (a started one stays on top until the test closes it).
class Screen : public XFrontEnd {
public:
    using XFrontEnd::XFrontEnd;
    struct Music {
        HashCode id;
        bool restart, unlessPlaying;
        bool operator==(const Music&) const = default;
    };
    void PlayMenuSound(HashCode id) override { sounds.push_back(id); }
    void PlayMusic(HashCode id, bool restart, bool unlessPlaying) override
    {
        music.push_back({id, restart, unlessPlaying});
    }
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) override
    {
        selected.push_back(item->id);
        XFrontEnd::OnItemSelected(item, window);
    }
    void UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window) override
    {
        updated.push_back(item->id);
        XFrontEnd::UpdateItem(item, arg, window);
    }
    std::vector<HashCode> sounds;
    std::vector<Music> music;
    std::vector<int32_t> selected;
    std::vector<int32_t> updated;  // the item of every update, in order
};

// A pickup table filled without definitions.
struct Pickups : XInventoryItemTable {
    using XInventoryTable::AppendRecord;
};

class FrontEnd : public HudMenuTest {
protected:
    void SetUp() override
    {
        HudMenuTest::SetUp();
        file = MakeFile();
        ASSERT_TRUE(file->linked);
        view = new XGameView();
        g_Display->AddWindow(view);
        screen = new Screen(reinterpret_cast<XHudScriptWnd**>(&screen));
        g_ContinuePointManager.Clear(false);
    }
    void TearDown() override
    {
        XFrontEnd::s_AllLevelsCheat = XFrontEnd::s_AllBonusesCheat = 0;
        for (int32_t& s : g_SaveGameManager->m_SlotStatus) s = 0;
        for (int32_t& c : g_SaveGameManager->m_Counters) c = 0;
        g_SaveGameManager->m_pStorage = nullptr;
        g_SaveGameManager->ReleaseSlotImages();
        g_ContinuePointManager.Clear(false);
        HudMenuTest::TearDown();
    }
    void TickElements() override
    {
        ++g_Timer.m_FrameCount;
        if (screen) screen->Tick(false);
        if (tickMessages && XSaveLoadScreen::s_pCurrent) XSaveLoadScreen::s_pCurrent->Tick(false);
    }
    void Load(int32_t script, int32_t startKey = -1)
    {
        ASSERT_TRUE(screen->LoadScript(uint32_t(script), kFrontEndFile, startKey, XHudScriptWnd::kDefaultStart));
    }
    bool Resting()
    {
        return FramesUntil([&] { return screen->m_Ready && screen->m_MenuState == XHudInteractiveWnd::kMenuIdle; });
    }
    // A key held for one frame and let go in the next.
    void Press(int key)
    {
        Frame({key});
        Frame();
    }
    // The bonus list with every row's item, resting on the first bonus; the read of the
    // slots has not run (its item is gone) and the unlocks are the test's.
    void OpenBonusList(uint32_t unlocked)
    {
        Load(XFrontEnd::kBonusListScript);
        screen->RemoveItemAt(screen->FindItemByKeyId(XFrontEnd::kItemBonusRead));
        screen->m_UnlockedBonuses = unlocked;
        screen->m_InputLocked = false;
        screen->SelectItem(0, true, false);
        ASSERT_TRUE(Resting());
        screen->sounds.clear();
    }
    // Movies play from ten-second clips of the given names written under root, on a
    // display that decodes them against the fixture's fake clock.
    void PlayMoviesFrom(const TempDir& root, std::initializer_list<const char*> clips)
    {
        std::string error;
        MovieClipSpec spec;
        spec.frames = 250;
        for (const char* name : clips)
            ASSERT_TRUE(WriteMovieClip(root / ("game/data/Mov/" + std::string(name) + ".avi"), spec, &error))
                << error;
        app->SetDataRoot((root / "game").c_str());
        KWDisplay::DeleteInstance();
        view = nullptr;
        KWDisplay::SetInstance(new MovieDisplay(&movieClock));
        g_Display->m_Mode = KWDisplay::DefaultMode();
    }
    Platform::FakeClock movieClock{1000000};
    // A valid slot holding the live continue point as it is now.
    void SaveSlot(int32_t slot)
    {
        auto* image = new XMemcardTovrelSave();
        ASSERT_TRUE(image->PrepareSave(slot));
        delete g_SaveGameManager->m_pSlotImages[slot];
        g_SaveGameManager->m_pSlotImages[slot] = image;
        g_SaveGameManager->m_SlotStatus[slot] = XMemcardGameSave::kStatusValid;
    }

    // The save manager started again on the storage, with no flow running.
    void UseStorage(KWMemCard& storage)
    {
        XSaveGameManager* mgr = g_SaveGameManager;
        for (int32_t& counter : mgr->m_Counters) counter = 0;
        mgr->ReleaseSlotImages();
        mgr->Init();
        mgr->m_pStorage = &storage;
        screen->selected.clear();
    }
    // A slot screen whose read has selected the slot item and opened the input.
    bool RestsOnSlotItem(int32_t slotItem)
    {
        return FramesUntil([&] {
            const XHudMenuItem* item = screen->GetSelectedItem();
            return item && item->id == slotItem && screen->m_MenuState == 0 && !screen->m_InputLocked;
        });
    }

    XGameView* view = nullptr;
    Screen* screen = nullptr;
    bool tickMessages = false;  // the save manager's message screen ticks with the frames
};

}  // namespace

TEST_F(FrontEnd, ScriptsChooseRateMusicAndFirstItem)
{
    using M = Screen::Music;
    const struct Case {
        int32_t script;
        float rate;
        M music;
        int32_t first;
        bool hidden;
    } cases[] = {
        {XFrontEnd::kBootWaitScript, 0.2f, {XFrontEnd::kQuietMusic, true, false}, XFrontEnd::kItemBootWait, false},
        {XFrontEnd::kAttractScript, 1.0f, {XFrontEnd::kQuietMusic, true, false}, XFrontEnd::kItemAttract, false},
        {XFrontEnd::kLogoScript, 1.0f, {XFrontEnd::kQuietMusic, true, false}, XFrontEnd::kItemStill, false},
        {XFrontEnd::kTitleAfterLogosScript, 5.0f, {XFrontEnd::kMenuMusic, true, true}, XFrontEnd::kItemPressStart, false},
        {XFrontEnd::kMainMenuScript, 3.0f, {XFrontEnd::kMenuMusic, false, true}, XFrontEnd::kItemNewGame, false},
        {XMenuScreen::kSoundOptionsScript, 3.0f, {XFrontEnd::kMenuMusic, false, true}, 0x46000022, false},
        {XMenuScreen::kFrontEndControlsScript, 3.0f, {XFrontEnd::kMenuMusic, false, true}, XMenuScreen::kDeviceRow, false},
        {XFrontEnd::kQuitScript, 3.0f, {XFrontEnd::kMenuMusic, false, true}, XFrontEnd::kItemQuitNo, false},
        {XFrontEnd::kCreditsScript, 0.5f, {XFrontEnd::kCreditsMusic, true, false}, XFrontEnd::kItemCredits, true},
        // Bonus views (a slideshow of the table, a language's slideshow): sideways
        // navigation at rate 1.
        {0x0400015b, 1.0f, {XFrontEnd::kMenuMusic, false, true}, 0x46000070, false},
        {0x04000335, 1.0f, {XFrontEnd::kMenuMusic, false, true}, 0x46000071, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        view->m_Hidden = 0;
        screen->music.clear();
        screen->selected.clear();
        Load(c.script);
        EXPECT_FLOAT_EQ(screen->m_Timeline.m_Rate, c.rate);
        EXPECT_EQ(screen->music, std::vector<M>{c.music});
        EXPECT_EQ(view->m_Hidden, c.hidden ? 1 : 0);
        const bool bonusView =
            c.script == 0x0400015b || c.script == 0x04000335 || c.script == XFrontEnd::kCreditsScript;
        EXPECT_EQ(screen->m_BonusView, bonusView);
        ASSERT_TRUE(FramesUntil([&] { return !screen->selected.empty(); }));
        EXPECT_EQ(screen->selected.front(), c.first);
        EXPECT_EQ(screen->m_NavMode, bonusView ? XHudInteractiveWnd::kNavHorizontal : XHudInteractiveWnd::kNavVertical);
    }
    EXPECT_EQ(screen->m_NavMode, XHudInteractiveWnd::kNavHorizontal);
}

// A screen plays on to its first item rather than jumping there, whether it opened at a
// key or not; only a slot screen opened at a key jumps. The test's menus have their entry
// key at frame 10 and their first item at frame 20.
TEST_F(FrontEnd, ScreensMoveToTheirFirstItemUnlessASlotScreenOpensAtAKey)
{
    const struct Case {
        int32_t script, startKey;
        float from;  // where the screen starts
        int32_t first;
        bool jumps;
    } cases[] = {
        {XFrontEnd::kCreditsScript, XFrontEnd::kEntryKey, 10.0f, XFrontEnd::kItemCredits, false},
        {XFrontEnd::kCreditsScript, -1, 0.0f, XFrontEnd::kItemCredits, false},
        {XFrontEnd::kNewGameScript, -1, 0.0f, XFrontEnd::kItemCheckDevice, false},
        {XFrontEnd::kNewGameScript, XFrontEnd::kEntryKey, 10.0f, XFrontEnd::kItemCheckDevice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.script << " at " << c.startKey);
        screen->selected.clear();
        Load(c.script, c.startKey);
        bool passedBetween = false;
        for (int i = 0; i < 200 && screen->selected.empty(); ++i) {
            Frame();
            passedBetween |= screen->GetTime() > c.from + 0.01f && screen->GetTime() < 19.99f;
        }
        ASSERT_FALSE(screen->selected.empty());
        EXPECT_EQ(screen->selected.front(), c.first);
        EXPECT_EQ(passedBetween, !c.jumps);
    }
}

// The movie scripts play from their first item wherever they are opened: at their entry
// key (no item there) or at a later item's key.
TEST_F(FrontEnd, MovieScriptsOpenedAtAKeyStartAtTheirFirstItem)
{
    const struct {
        int32_t script, startKey, first;
    } cases[] = {{XFrontEnd::kAttractScript, XFrontEnd::kEntryKey, XFrontEnd::kItemAttract},
                 {XFrontEnd::kLogoScript, 0x46000072, XFrontEnd::kItemStill}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        screen->selected.clear();
        Load(c.script, c.startKey);
        EXPECT_TRUE(FramesUntil([&] { return !screen->selected.empty(); }));
        EXPECT_EQ(screen->selected, std::vector<int32_t>{c.first});
    }
}

TEST_F(FrontEnd, TwoMinutesOnTheTitlePlayTheAttractScript)
{
    Load(XFrontEnd::kTitleAfterLogosScript);
    ASSERT_TRUE(Resting());
    screen->music.clear();
    int frames = 0;
    while (frames < 8000 && screen->m_NextScript != XFrontEnd::kAttractScript) {
        Frame();
        ++frames;
    }
    // 120 s of 60 Hz ticks (the first counted at the arrival).
    EXPECT_NEAR(frames, 7200, 2);
    EXPECT_EQ(screen->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
    EXPECT_EQ(screen->music, (std::vector<Screen::Music>{{XFrontEnd::kQuietMusic, true, false}}));
    ASSERT_TRUE(FramesUntil([&] { return screen->m_EntityId == XFrontEnd::kAttractScript; }));
}

// The title's press-start item takes pause, select and the menu's start: each goes on to
// the main menu (played to the end) with the confirm sound; back or a movie skip does not.
TEST_F(FrontEnd, TitleGoesOnToTheMainMenuOnPauseSelectOrStart)
{
    const struct {
        int32_t action;
        bool taken;
    } cases[] = {{38, false}, {36, false}, {16, true}, {37, true}, {41, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Load(XFrontEnd::kTitleAfterLogosScript);
        ASSERT_TRUE(Resting());
        screen->sounds.clear();
        XHudMenuItem* item = screen->GetSelectedItem();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->id, XFrontEnd::kItemPressStart);
        EXPECT_EQ(screen->OnItemAction(item, c.action, screen), c.taken);
        EXPECT_EQ(screen->m_NextScript == XFrontEnd::kMainMenuScript, c.taken);
        EXPECT_EQ(screen->sounds, c.taken ? std::vector<HashCode>{XMenuScreen::kConfirmSound} : std::vector<HashCode>{});
    }
}

// The menus' items and back: a screen reached by select or back is played to (the next
// script at its entry key, the timeline playing to this screen's entry key), the main
// menu's and the credits' back load the title at once, and every handled action plays the
// confirm sound. The quit confirmation's yes ends the demo.
TEST_F(FrontEnd, MenuItemsAndBackGoToTheirScreens)
{
    constexpr int32_t kSelect = 37, kBack = 38, kSkip = 36;
    constexpr int32_t kOptions = XMenuScreen::kSoundOptionsScript, kControls = XMenuScreen::kFrontEndControlsScript;
    enum Outcome { kNothing, kPlaysTo, kLoadsNow, kEndsDemo };
    const struct Case {
        int32_t script, item, action;
        Outcome outcome;
        int32_t target;  // the script played to or loaded
    } cases[] = {
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame, kSelect, kPlaysTo, XFrontEnd::kLoadGameScript},
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemOptions, kSelect, kPlaysTo, kOptions},
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemBonus, kSelect, kPlaysTo, XFrontEnd::kBonusListScript},
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemQuit, kSelect, kPlaysTo, XFrontEnd::kQuitScript},
        // The options screen's quit (an item the data set's options lack).
        {kOptions, XFrontEnd::kItemQuitFromOptions, kSelect, kPlaysTo, XFrontEnd::kQuitScript},
        {XFrontEnd::kQuitScript, XFrontEnd::kItemQuitNo, kSelect, kPlaysTo, XFrontEnd::kMainMenuScript},
        {XFrontEnd::kQuitScript, XFrontEnd::kItemQuitYes, kSelect, kEndsDemo, 0},
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame, kSkip, kNothing, 0},
        {XFrontEnd::kQuitScript, XFrontEnd::kItemQuitYes, kSkip, kNothing, 0},
        // Back, by screen.
        {XFrontEnd::kMainMenuScript, XFrontEnd::kItemOptions, kBack, kLoadsNow, XFrontEnd::kTitleScript},
        {kOptions, 0x46000022, kBack, kPlaysTo, XFrontEnd::kMainMenuScript},
        {kControls, XMenuScreen::kDeviceRow, kBack, kPlaysTo, kOptions},
        {XMenuScreen::kLevelControlsScript, XMenuScreen::kDeviceRow, kBack, kPlaysTo, kOptions},
        {XFrontEnd::kQuitScript, XFrontEnd::kItemQuitNo, kBack, kNothing, 0},
        {XFrontEnd::kCreditsScript, XFrontEnd::kItemCredits, kBack, kLoadsNow, XFrontEnd::kTitleScript},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.script << " item " << c.item << std::dec << " action "
                                        << c.action);
        app->m_Loading = 0;
        Load(c.script);
        ASSERT_TRUE(Resting());
        screen->m_NextScript = -1;
        XHudMenuItem other{-1, c.item, 0};
        XHudMenuItem* item = &other;
        if (screen->SelectItemByKeyId(c.item, true)) {
            ASSERT_TRUE(Resting());
            item = screen->GetSelectedItem();
        }
        view->m_Hidden = c.script == XFrontEnd::kCreditsScript ? 1 : 0;
        screen->sounds.clear();
        const int32_t before = screen->m_EntityId;
        EXPECT_EQ(screen->OnItemAction(item, c.action, screen), c.outcome != kNothing);
        EXPECT_EQ(screen->sounds,
                  c.outcome != kNothing ? std::vector<HashCode>{XMenuScreen::kConfirmSound} : std::vector<HashCode>{});
        EXPECT_EQ(app->m_Loading, c.outcome == kEndsDemo ? 1 : 0);
        switch (c.outcome) {
        case kNothing:
        case kEndsDemo:
            EXPECT_EQ(screen->m_EntityId, before);
            EXPECT_EQ(screen->m_NextScript, -1);
            break;
        case kPlaysTo: {
            EXPECT_EQ(screen->m_EntityId, before);
            EXPECT_EQ(screen->m_NextScript, c.target);
            EXPECT_EQ(screen->m_NextStartKey, XFrontEnd::kEntryKey);
            EXPECT_EQ(screen->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
            const int32_t key = screen->m_Timeline.m_TargetKey;
            ASSERT_GE(key, 0);
            EXPECT_EQ(screen->m_Timeline.m_Keys[key].id, XFrontEnd::kEntryKey);
            break;
        }
        case kLoadsNow:
            EXPECT_EQ(screen->m_EntityId, c.target);
            EXPECT_EQ(view->m_Hidden, 0);
            break;
        }
        if (c.outcome == kEndsDemo) {
            EXPECT_TRUE(screen->m_InputLocked);
        }
    }
}

// A still picture of the logo script stays 120 updates, or until a skip after its first
// four, then the next item follows.
TEST_F(FrontEnd, StillPictureStaysTwoSecondsUnlessSkipped)
{
    const struct {
        int skipAt;  // the update in which the skip key is held (0: none)
        int updates; // updates of the still item before the next one is selected
    } cases[] = {{0, 120}, {4, 120}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skipAt);
        screen->selected.clear();
        screen->updated.clear();
        Load(XFrontEnd::kLogoScript);
        ASSERT_TRUE(FramesUntil([&] { return !screen->selected.empty(); }));
        ASSERT_EQ(screen->selected.back(), XFrontEnd::kItemStill);
        const auto stillUpdates = [&] {
            return int(std::count(screen->updated.begin(), screen->updated.end(), XFrontEnd::kItemStill));
        };
        for (int i = 0; i < 300 && screen->selected.back() == XFrontEnd::kItemStill; ++i) {
            if (stillUpdates() + 1 == c.skipAt) {
                Frame({MenuKeyboard::kReturn});
            } else {
                Frame();
            }
        }
        EXPECT_EQ(screen->selected.back(), 0x46000072);
        EXPECT_EQ(stillUpdates(), c.updates);
    }
}

// The title's press-start item and the logo's still picture hold the navigation: Down
// leaves them selected.
TEST_F(FrontEnd, PressStartAndStillPictureTakeNoNavigation)
{
    const struct {
        int32_t script, first;
    } cases[] = {{kPressStartScreen, XFrontEnd::kItemPressStart}, {XFrontEnd::kLogoScript, XFrontEnd::kItemStill}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        screen->selected.clear();
        Load(c.script);
        ASSERT_TRUE(FramesUntil([&] { return !screen->selected.empty(); }));
        ASSERT_EQ(screen->selected.back(), c.first);
        for (int i = 0; i < 3; ++i) Press(MenuKeyboard::kDown);
        EXPECT_EQ(screen->m_Selected, 0);
        EXPECT_EQ(screen->selected, std::vector<int32_t>{c.first});
    }
}

// Entering texts: the bonus list's titles take their row's label while the row's item
// exists (a locked row's dimmed to 0.4 of the fade), the slot screens' dimmed texts show
// at 0.4, and the rest keep what they have. Text alpha is 0x80 at full.
TEST_F(FrontEnd, EnteringTextsTakeTheirTitlesAndDimming)
{
    OpenBonusList(1u << 0);  // rows 0, 13 and 14 have items; row 0 alone is unlocked
    const struct {
        int32_t id;
        const char16_t* text;  // nullptr: the text is left as it was
        uint32_t alpha;
    } cases[] = {
        {0x450002e4, u"!!!Tibbet's Home Clip", 0x80},
        {0x450002f1, u"Bonus Movie 14", 51},
        {0x450002e5, nullptr, 0x80},  // row 1: no item
        {0x4500002f, nullptr, 51},   {0x45000030, nullptr, 51}, {0x45000031, nullptr, 51},
        {0x49000029, nullptr, 51},   {0x4900002a, nullptr, 51}, {0x4900002b, nullptr, 51},
        {0x45000099, nullptr, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        XHudTextChannel text;
        text.m_Id = c.id;
        text.SetLiteralText("old");
        text.SetAlpha(1.0f);
        screen->OnTextEnter(text);
        EXPECT_EQ(std::u16string(text.m_Text.Data() ? text.m_Text.Data() : u""), std::u16string(c.text ? c.text : u"old"));
        EXPECT_EQ(text.m_Colour >> 24, c.alpha);
    }
    // Two texts keep the shown state they enter with.
    for (int32_t id : {0x45000182, 0x45000183}) {
        for (bool shown : {false, true}) {
            XHudTextChannel text;
            text.m_Id = id;
            if (shown) text.m_Flags |= XHudTextChannel::kShown;
            else text.m_Flags &= ~uint32_t(XHudTextChannel::kShown);
            EXPECT_EQ(screen->OnTextEnter(text), shown) << std::hex << id;
        }
    }
}

TEST_F(FrontEnd, LockedOrUnknownBonusRowsStartNothing)
{
    // Only the clip row is unlocked; the row outside the table counts as locked.
    OpenBonusList(1u << 0);
    for (int item : {1, 2, 3}) {
        SCOPED_TRACE(item);
        screen->SelectItem(item, true, false);
        ASSERT_TRUE(Resting());
        Frame();
        screen->sounds.clear();
        Press(MenuKeyboard::kReturn);
        EXPECT_EQ(screen->sounds, std::vector<HashCode>{XFrontEnd::kLockedSound});
        EXPECT_EQ(screen->m_pBusyItem, nullptr);
        EXPECT_EQ(screen->m_EntityId, XFrontEnd::kBonusListScript);
    }
}

// A bonus that starts is confirmed: a clip hides the list's press highlight, a slideshow
// loads in place of the list.
TEST_F(FrontEnd, StartedBonusConfirmsAndHidesThePressHighlight)
{
    OpenBonusList(0xFFFFFFFFu);
    XHudModelBinding* highlight = screen->FindModelBinding(XMenuScreen::kPressHighlight);
    ASSERT_NE(highlight, nullptr);
    ASSERT_TRUE(highlight->flags & XHudBinding::kShown);
    Frame();
    Press(MenuKeyboard::kReturn);  // the clip of row 0
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kConfirmSound});
    EXPECT_FALSE(highlight->flags & XHudBinding::kShown);

    screen->SelectItem(2, true, false);
    ASSERT_TRUE(Resting());
    Frame();
    screen->sounds.clear();
    Press(MenuKeyboard::kReturn);
    ASSERT_EQ(screen->m_EntityId, 0x0400015b);
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kConfirmSound});
}

// Rows 0-13 of the bonus table are movies: starting one makes its item busy with the
// movie player (value 1) on the list. Rows 14-23 are screens: no item is busy and the list's
// highlight goes with the list.
TEST_F(FrontEnd, BonusRowsStartTheirMovieOrLoadTheirScreen)
{
    for (int row = 0; row < XFrontEnd::kBonusRows; ++row) {
        SCOPED_TRACE(row);
        OpenBonusList(0xFFFFFFFFu);
        XHudMenuItem* item = screen->GetItem(0);
        ASSERT_NE(item, nullptr);
        item->value = row;
        const bool movie = row <= 13;
        bool unloadsHighlight = movie;
        ASSERT_TRUE(screen->StartBonus(item, unloadsHighlight));
        EXPECT_EQ(unloadsHighlight, !movie);
        EXPECT_EQ(screen->m_pBusyItem == item, movie);
        if (movie) {
            EXPECT_EQ(screen->m_BusyValue, 1);
            EXPECT_EQ(screen->m_EntityId, XFrontEnd::kBonusListScript);
        }
    }
}

TEST_F(FrontEnd, BonusCannotStartWithinTenUpdatesOfTheList)
{
    // From the slideshow, back returns to the list on the row's item.
    OpenBonusList(0xFFFFFFFFu);
    screen->SelectItem(2, true, false);
    ASSERT_TRUE(Resting());
    Frame();
    Press(MenuKeyboard::kReturn);
    ASSERT_EQ(screen->m_EntityId, 0x0400015b);
    ASSERT_TRUE(Resting());
    Frame();
    screen->music.clear();
    Frame({MenuKeyboard::kEscape});
    ASSERT_EQ(screen->m_EntityId, XFrontEnd::kBonusListScript);
    EXPECT_EQ(screen->m_InputCooldown, XFrontEnd::kBonusCooldown);
    // The menu music comes back unless it plays already.
    ASSERT_FALSE(screen->music.empty());
    EXPECT_EQ(screen->music.back(), (Screen::Music{XFrontEnd::kMenuMusic, false, true}));
    EXPECT_EQ(screen->FindItemByKeyId(XFrontEnd::kItemBonusRead), -1);
    EXPECT_EQ(screen->m_Selected, 2);
    // Return on every update: nothing starts until the cooldown has run out.
    int updates = 0;
    while (updates < 20 && screen->m_EntityId == XFrontEnd::kBonusListScript) {
        Frame({MenuKeyboard::kReturn});
        Frame();
        updates += 2;
    }
    EXPECT_EQ(screen->m_EntityId, 0x0400015b);
    EXPECT_GE(updates, XFrontEnd::kBonusCooldown);
}

TEST_F(FrontEnd, BonusMovieThatDoesNotStartReleasesItsItem)
{
    OpenBonusList(0xFFFFFFFFu);
    Frame();
    Press(MenuKeyboard::kReturn);  // the clip of row 0: no movie file
    EXPECT_EQ(screen->m_pBusyItem, nullptr);
    // As after a movie that ended: the menu music restarts from its beginning unless it
    // plays already.
    ASSERT_FALSE(screen->music.empty());
    EXPECT_EQ(screen->music.back(), (Screen::Music{XFrontEnd::kMenuMusic, true, true}));
    EXPECT_EQ(screen->m_SelectedBonus, 0);
    EXPECT_EQ(XGameApp::Get()->GetTopMode(), 0);
    // The list takes input again.
    Press(MenuKeyboard::kDown);
    ASSERT_TRUE(Resting());
    EXPECT_EQ(screen->m_Selected, 1);
}

TEST_F(FrontEnd, FivePartMovieWaitsTenTicksBetweenPartsBehindBlack)
{
    OpenBonusList(0xFFFFFFFFu);
    screen->SelectItem(1, true, false);
    ASSERT_TRUE(Resting());
    Frame();
    const int32_t start = g_Timer.m_FrameCount;
    // The first part is tried in the tick of the press; none has a movie file.
    Frame({MenuKeyboard::kReturn});
    ASSERT_GE(screen->m_MultiPart, 0);
    std::vector<int32_t> attempts;
    bool blackThroughout = true;
    while (screen->m_MultiPart >= 0 && g_Timer.m_FrameCount - start < 200) {
        if (attempts.empty() || attempts.back() != screen->m_LastMovieAttempt)
            attempts.push_back(screen->m_LastMovieAttempt);
        Frame();
        if (screen->m_MultiPart >= 0)
            blackThroughout = blackThroughout && screen->m_Alpha == 0.0f &&
                              screen->GetOwningWindow()->m_ClearColour == 0x80000000u;
    }
    EXPECT_EQ(screen->m_MultiPart, -1);
    EXPECT_TRUE(blackThroughout);
    if (attempts.back() != screen->m_LastMovieAttempt) attempts.push_back(screen->m_LastMovieAttempt);
    ASSERT_EQ(attempts.size(), 5u);
    for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], XFrontEnd::kMovieRetryTicks);
    EXPECT_EQ(screen->m_pBusyItem, nullptr);
    Frame();
    EXPECT_EQ(screen->m_Alpha, 1.0f);
}

TEST_F(FrontEnd, UnlockBitsComeFromTheValidSlots)
{
    const uint32_t always = XFrontEnd::kAlwaysUnlocked;
    const struct Case {
        uint32_t levels;
        std::vector<HashCode> collectibles;
        uint32_t expected;
    } cases[] = {
        {0x8, {}, 0xF},                                 // level bit 3: clips 0-3
        {0x1000 | 0x4, {}, 0xFFF},                      // game complete: clip 11 too
        {0x0, {0x4700001f, 0x47000031}, 0x1 | (1u << 12) | (1u << 19)},
        {0x800, {}, 0x1},                               // bit 11 alone needs the complete marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        g_ContinuePointManager.Clear(false);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelsReachedVariable, c.levels);
        Pickups pickups;
        for (HashCode id : c.collectibles) pickups.AppendRecord(id, 1);
        g_ContinuePointManager.StoreInventoryTable(pickups, 0);
        SaveSlot(1);
        screen->ComputeUnlockedBonuses(true, true);
        EXPECT_EQ(screen->m_UnlockedBonuses, c.expected | always);
        EXPECT_EQ(screen->m_InputCooldown, XFrontEnd::kBonusCooldown);
    }
    // Without reading the saves, or from a slot that does not parse: the fixed bits only.
    screen->ComputeUnlockedBonuses(true, false);
    EXPECT_EQ(screen->m_UnlockedBonuses, always);
    std::memset(static_cast<XMemcardTovrelSave*>(g_SaveGameManager->m_pSlotImages[1])->m_Image.m_Area, 0xFA,
                XMemcardTovrelSave::kAreaSize);
    screen->ComputeUnlockedBonuses(true, true);
    EXPECT_EQ(screen->m_UnlockedBonuses, always);
    XFrontEnd::s_AllBonusesCheat = 1;
    screen->ComputeUnlockedBonuses(true, false);
    EXPECT_EQ(screen->m_UnlockedBonuses, 0xFFFFFFFFu);
}

TEST_F(FrontEnd, LanguageChoosesSlideshowSevenScreenAndSubFile)
{
    const struct {
        int32_t language, screen, subFile;
    } cases[] = {{6, 0x04000335, 0x08000002}, {7, 0x04000336, 0x08000003}, {8, 0x0400033e, 0x08000006},
                 {11, 0x0400033f, 0x08000007}, {0, 0x040002cb, 0x08000001}, {255, 0x040002cb, 0x08000001}};
    for (const auto& c : cases) {
        int32_t subFile = 0;
        EXPECT_EQ(XFrontEnd::BonusScreen(XFrontEnd::kLanguageRow, c.language, &subFile), c.screen) << c.language;
        EXPECT_EQ(subFile, c.subFile) << c.language;
    }
    int32_t subFile = 0;
    EXPECT_EQ(XFrontEnd::BonusScreen(14, 6, &subFile), 0x0400015b);
    EXPECT_EQ(subFile, -1);
    EXPECT_EQ(XFrontEnd::BonusScreen(0, 6, &subFile), -1);  // a movie row
    EXPECT_EQ(XFrontEnd::BonusScreen(24, 6, &subFile), -1);
    // Every row's screen (language 0 for row 20): rows 0-13 are movies.
    const int32_t screens[XFrontEnd::kBonusRows] = {
        -1,         -1,         -1,         -1,         -1,         -1,         -1,         -1,
        -1,         -1,         -1,         -1,         -1,         -1,         0x0400015b, 0x04000204,
        0x040002c6, 0x040002c7, 0x040002c8, 0x040002c9, 0x040002cb, 0x04000286, 0x04000337, 0x04000338};
    for (int row = 0; row < XFrontEnd::kBonusRows; ++row)
        EXPECT_EQ(XFrontEnd::BonusScreen(row, 0, nullptr), screens[row]) << row;
}

TEST_F(FrontEnd, LevelSelectKeepsTheLevelsReachedAndSelectsTheCurrentOne)
{
    const struct Case {
        uint32_t reached;
        HashCode level;
        bool cheat;
        int items, selected;
    } cases[] = {
        {0x0, 0, false, 1, 0},                                        // only the first level
        {0x1 | 0x10, GetLevelTableRow(2)->m_Level, false, 5, 2},      // the current level's row
        {0x1000 | 0x8, 0x01999999, false, 4, 3},                      // no row: the last item
        {0x2, GetLevelTableRow(1)->m_Level, true, 12, 1},             // the cheat opens 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reached);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelsReachedVariable, c.reached);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, c.level);
        XFrontEnd::s_AllLevelsCheat = c.cheat ? 1 : 0;
        Load(XFrontEnd::kLevelSelectScript);
        EXPECT_EQ(screen->m_Items.GetCount(), c.items);
        EXPECT_EQ(screen->m_Selected, c.selected);
        // The 15 level bindings show up to the last item, as objects and as models.
        std::string objects, models;
        for (int row = 0; row < 15; ++row) {
            XHudBinding b;
            b.id = XMenuScreen::kRowBindings[row];
            objects += screen->OnObjectEnter(b) ? '1' : '0';
            models += screen->OnModelEnter(b) ? '1' : '0';
        }
        const std::string expected = std::string(size_t(c.items), '1') + std::string(size_t(15 - c.items), '0');
        EXPECT_EQ(objects, expected);
        EXPECT_EQ(models, expected);
    }
}

// Picking a level on the level select starts the loaded game there: the saved level's row
// at the saved entry, an earlier row as a replay from its entry 0.
TEST_F(FrontEnd, LevelSelectStartsTheLoadedGameAtThePickedRow)
{
    if (!g_SaveGameManager->m_pWorkImage) g_SaveGameManager->Init();  // the loaded game's image
    ASSERT_NE(g_SaveGameManager->m_pWorkImage, nullptr);
    constexpr HashCode kEntryVariable = 0x58000001;
    const HashCode saved = GetLevelTableRow(1)->m_Level;
    const struct Case {
        int row;
        HashCode level;
        int32_t entry;
        uint8_t replay;
    } cases[] = {{1, saved, 3, 0}, {0, GetLevelTableRow(0)->m_Level, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelsReachedVariable, 0x2);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, saved);
        g_ContinuePointManager.SetVariable(kEntryVariable, 3);
        app->m_Loading = 0;
        app->m_Replay = 0;
        Load(XFrontEnd::kLevelSelectScript);
        ASSERT_TRUE(Resting());
        ASSERT_EQ(screen->m_Selected, 1);  // the saved level's row
        if (c.row == 0) {
            Press(MenuKeyboard::kUp);
            ASSERT_TRUE(Resting());
        }
        ASSERT_EQ(screen->m_Selected, c.row);
        Press(MenuKeyboard::kReturn);
        EXPECT_EQ(app->m_Loading, 1);
        EXPECT_EQ(app->m_RequestedState, XGameApp::kStateLevel);
        EXPECT_EQ(app->m_RequestedLevel, int32_t(c.level));
        EXPECT_EQ(app->m_RequestedEntry, c.entry);
        EXPECT_EQ(app->m_Replay, c.replay);
    }
}

// A front-end screen whose script the data lacks does not leave the player before an empty
// screen: the flow goes on as it would after that screen (each case on the data set's
// front end without that script).
TEST_F(FrontEnd, AMissingScreenGoesOnAsTheFlowWouldAfterIt)
{
    if (!g_SaveGameManager->m_pWorkImage) g_SaveGameManager->Init();  // the loaded game's image
    ASSERT_NE(g_SaveGameManager->m_pWorkImage, nullptr);
    const HashCode saved = GetLevelTableRow(1)->m_Level;
    constexpr int32_t kLevel = -2;  // a level change is asked for in place of a screen
    constexpr int32_t kNothing = -3;  // no screen follows: the front end stays without a script
    const struct Case {
        int32_t missing;
        int32_t selectedBonus;
        int32_t then;          // the script loaded instead, or kLevel
        HashCode level;        // the level asked for
        int32_t entry;
    } cases[] = {
        {XFrontEnd::kLevelSelectScript, -1, kLevel, saved, 3},  // the loaded slot's level
        {XFrontEnd::kNewGameScript, -1, kLevel, GetLevelTableRow(0)->m_Level, 0},
        {XFrontEnd::kContinueScript, -1, XFrontEnd::kLoadGameScript, 0, 0},
        {XFrontEnd::kBonusListScript, -1, XFrontEnd::kMainMenuScript, 0, 0},
        {XFrontEnd::kCreditsScript, -1, XFrontEnd::kTitleScript, 0, 0},
        {XFrontEnd::kCreditsScript, 0, XFrontEnd::kBonusListScript, 0, 0},  // picked on the bonus list
        {0x04000204, 0, XFrontEnd::kBonusListScript, 0, 0},                  // a slideshow
        // Nothing comes before the title: it does not go round to the main menu.
        {XFrontEnd::kTitleScript, -1, kNothing, 0, 0},
        {XFrontEnd::kTitleAfterLogosScript, -1, kNothing, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.missing << " bonus " << c.selectedBonus);
        screen->Clear();  // the script of the last case's file goes before its file
        file.reset();
        GeoFileBuilder b(kFrontEndFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        GameDataSet::AddFrontEndScripts(b, {uint32_t(c.missing)});
        file = std::make_unique<RegisteredGeoFile>(b);
        ASSERT_TRUE(file->linked);
        g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, saved);
        g_ContinuePointManager.SetVariable(0x58000001, 3);
        app->m_Loading = 0;
        app->m_RequestedLevel = -1;
        Load(XFrontEnd::kMainMenuScript);
        screen->m_SelectedBonus = c.selectedBonus;
        screen->ChangeScript(c.missing, true, -1);
        if (c.then == kLevel) {
            EXPECT_EQ(app->m_Loading, 1);
            EXPECT_EQ(app->m_RequestedLevel, int32_t(c.level));
            EXPECT_EQ(app->m_RequestedEntry, c.entry);
        } else if (c.then == kNothing) {
            EXPECT_EQ(app->m_RequestedLevel, -1);
            EXPECT_EQ(screen->GetLoadState(), XHudScriptWnd::Timeline::kNoScript);
            EXPECT_NE(screen->m_EntityId, XFrontEnd::kMainMenuScript);
        } else {
            EXPECT_EQ(app->m_RequestedLevel, -1);
            EXPECT_EQ(screen->m_EntityId, c.then);
            EXPECT_NE(screen->GetLoadState(), XHudScriptWnd::Timeline::kNoScript);
        }
    }
}

TEST_F(FrontEnd, CreditsPagesFollowAsEachLeavesTheClipAndEndAfterTheLast)
{
    Load(XFrontEnd::kCreditsScript);
    XHudTextChannel* text = screen->FindText(XFrontEnd::kCreditsText);
    ASSERT_NE(text, nullptr);
    // Entering, the credits text starts empty; another text keeps its own.
    XHudTextChannel other;
    other.m_Id = 0x45000099;
    for (XHudTextChannel* t : {text, &other}) {
        t->SetLiteralText("page");
        screen->OnTextEnter(*t);
    }
    EXPECT_EQ(text->m_Text.Length(), 0);
    EXPECT_EQ(other.m_Text.Length(), 4);
    // A 40-pixel clip from y 100 and the text laid out from y 150; each page (no lines
    // laid out) starts below the clip.
    text->m_ClipRect[1] = 100;
    text->m_ClipRect[3] = 40;
    text->m_Rect[1] = 150;
    ASSERT_TRUE(FramesUntil([&] { return screen->m_CreditsPage == 0; }));
    EXPECT_TRUE(text->m_Flags & XHudTextChannel::kScrolling);
    // The first page starts where the script lays the text out (it may have moved up
    // one tick since), not at the clip's bottom 10 pixels higher.
    EXPECT_NEAR(text->m_ScrollOffset[1], 0.0f, 1.0f);
    // While its anchored rectangles wait for the text's next draw, the page stands still.
    const float offset = text->m_ScrollOffset[1];
    text->m_Flags |= XHudTextChannel::kPosAnchored | XHudTextChannel::kPosRefreshPending;
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_FLOAT_EQ(text->m_ScrollOffset[1], offset);
    EXPECT_EQ(screen->m_CreditsPage, 0);
    text->m_Flags &= ~(XHudTextChannel::kPosAnchored | XHudTextChannel::kPosRefreshPending);
    text->m_ScrollOffset[1] = -10.0f;  // its top at the clip's bottom
    int ticks = 0;
    while (screen->m_CreditsPage == 0 && ticks < 100) {
        Frame();
        ++ticks;
    }
    EXPECT_EQ(ticks, 41);  // one pixel a tick until its bottom is above y 100
    EXPECT_EQ(screen->m_CreditsPage, 1);
    EXPECT_FLOAT_EQ(text->m_ScrollOffset[1], -10.0f);
    // A page laid out in two 15-pixel lines: its bottom starts at 170 and passes above
    // y 100 30 ticks later than an empty page's.
    text->m_Layout.m_Lines.Add({0, 0, 15.0f, 50.0f});
    text->m_Layout.m_Lines.Add({0, 0, 15.0f, 50.0f});
    ticks = 0;
    while (screen->m_CreditsPage == 1 && ticks < 200) {
        Frame();
        ++ticks;
    }
    EXPECT_EQ(ticks, 71);
    EXPECT_EQ(screen->m_CreditsPage, 2);
    for (int i = 0; i < 1000 && screen->m_CreditsPage != 15; ++i) Frame();
    ASSERT_EQ(screen->m_CreditsPage, 15);
    for (int i = 0; i < 45; ++i) Frame();
    // After the last page: the hide flag goes and the title is played to.
    EXPECT_EQ(screen->m_NextScript, XFrontEnd::kTitleScript);
    EXPECT_EQ(view->m_Hidden, 0);
}

// Credits whose script lacks the credits text have no page to show: they end at once and
// the title follows, rather than holding the player on an empty screen.
TEST_F(FrontEnd, CreditsWithoutTheirTextEndAtOnce)
{
    Load(XFrontEnd::kCreditsScript);
    XHudTextChannel* text = screen->FindText(XFrontEnd::kCreditsText);
    ASSERT_NE(text, nullptr);
    text->m_Id = 0x45000099;  // the script's only text is some other one
    EXPECT_TRUE(FramesUntil([&] { return screen->m_NextScript == XFrontEnd::kTitleScript; }));
    EXPECT_EQ(view->m_Hidden, 0);
}

TEST_F(FrontEnd, ListFadeDimsTheTitlesThenLeavesForTheMainMenu)
{
    OpenBonusList(1u << 0);
    XHudTextChannel* title = screen->FindText(0x450002e4);
    ASSERT_NE(title, nullptr);
    Frame({MenuKeyboard::kEscape});
    EXPECT_TRUE(screen->m_FadingOut);
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kConfirmSound});
    std::vector<uint32_t> alphas;
    for (int i = 0; i < 12 && screen->m_FadingOut; ++i) {
        Frame();
        alphas.push_back(title->m_Colour >> 24);
    }
    EXPECT_FALSE(screen->m_FadingOut);
    ASSERT_EQ(alphas.size(), 10u);
    EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend()));
    EXPECT_EQ(alphas.back(), 0u);
    EXPECT_EQ(screen->m_NextScript, XFrontEnd::kMainMenuScript);
    EXPECT_EQ(screen->m_NextStartKey, XFrontEnd::kExitKeyBack);
    ASSERT_TRUE(FramesUntil([&] { return screen->m_EntityId == XFrontEnd::kMainMenuScript; }));
}

// Back on the level select fades the level rows out, then returns to the load screen at
// its entry key (the bonus list alone returns to the main menu).
TEST_F(FrontEnd, LevelSelectFadeReturnsToTheLoadScreen)
{
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelsReachedVariable, 0x1 | 0x2);
    Load(XFrontEnd::kLevelSelectScript);
    ASSERT_TRUE(Resting());
    Frame({MenuKeyboard::kEscape});
    ASSERT_TRUE(screen->m_FadingOut);
    for (int i = 0; i < 12 && screen->m_FadingOut; ++i) Frame();
    EXPECT_FALSE(screen->m_FadingOut);
    EXPECT_EQ(screen->m_NextScript, 0x4000011);
    EXPECT_EQ(screen->m_NextStartKey, 0x46000037);
    ASSERT_TRUE(FramesUntil([&] { return screen->m_EntityId == 0x4000011; }));
}

// The load screen hides a slot's marks (objects 0x15000033 to 0x15000035, slots 0 to 2)
// while that slot's state is 1, 4 or 5.
TEST_F(FrontEnd, LoadScreenHidesTheMarksOfSlotsInStatesOneFourAndFive)
{
    Load(XFrontEnd::kLoadGameScript);
    for (int32_t status = 0; status <= 6; ++status) {
        const bool hidden = status == 1 || status == 4 || status == 5;
        for (int32_t slot = 0; slot < 3; ++slot) {
            for (int32_t& s : g_SaveGameManager->m_SlotStatus) s = 0;
            g_SaveGameManager->m_SlotStatus[slot] = status;
            std::string shown;
            for (int32_t mark = 0; mark < 3; ++mark) {
                XHudObjectBinding b;
                b.id = 0x15000033 + mark;
                shown += screen->OnObjectEnter(b) ? '1' : '0';
            }
            std::string expected = "111";
            if (hidden) expected[size_t(slot)] = '0';
            EXPECT_EQ(shown, expected) << "status " << status << " in slot " << slot;
        }
    }
    // Elsewhere the marks are left alone.
    Load(XFrontEnd::kNewGameScript);
    g_SaveGameManager->m_SlotStatus[0] = 1;
    XHudObjectBinding b;
    b.id = 0x15000033;
    EXPECT_TRUE(screen->OnObjectEnter(b));
}

TEST_F(FrontEnd, ColourTagsAndTheLoadScreensMissionStatus)
{
    Load(XFrontEnd::kLoadGameScript);
    XHudTextChannel& text = *screen->m_Texts[0];
    const struct {
        const char* tag;
        std::u16string value;
    } cases[] = {{"(COL_DEF)", u"\uFFF9"}, {"(COL_A)", u"\uFFFA"}, {"(COL_B)", u"\uFFFB"},
                 {"(COL_C)", u"\uFFFC"},   {"(MISSIONSTATUS)", u""}};
    for (const auto& c : cases) {
        KWWideString tag(c.tag);
        ASSERT_TRUE(screen->ResolveTag(text, tag)) << c.tag;
        EXPECT_EQ(std::u16string(tag.Data() ? tag.Data() : u""), c.value) << c.tag;
    }
    KWWideString other("(OTHER)");
    EXPECT_FALSE(screen->ResolveTag(text, other));
}

TEST_F(FrontEnd, SlotPictureNeedsTheSavedLevelsRow)
{
    // Slot 0 saved in a level without a row, slot 1 in the first level.
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, 0x01999999);
    SaveSlot(0);
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, GetLevelTableRow(0)->m_Level);
    SaveSlot(1);
    Load(XFrontEnd::kNewGameScript);
    XHudModelBinding picture;
    picture.id = 0x150000c9;
    EXPECT_FALSE(screen->OnModelEnter(picture));
    picture.id = 0x150000cb;
    EXPECT_EQ(screen->OnModelEnter(picture), GetLevelTableRow(0)->m_SlotPicture != -1);
    picture.id = 0x150000ca;  // slot 2 holds nothing
    EXPECT_FALSE(screen->OnModelEnter(picture));
}

// The logo movies play in the screen's view and can be skipped only after their first
// four ticks: a press in tick 3 or 4 is refused, a later one ends the movie, and the
// next logo follows.
TEST_F(FrontEnd, LogoSkipIsRefusedInTheMoviesFirstFourTicks)
{
    TempDir root;
    PlayMoviesFrom(root, {"Pellmor", "Corvine"});
    Load(XFrontEnd::kBootWaitScript);
    ASSERT_TRUE(screen->SelectItemByKeyId(XFrontEnd::kItemPellmor, false));
    const auto movieOn = [&] { return app->GetTopMode() == XGameApp::kModeMovie; };
    ASSERT_TRUE(FramesUntil(movieOn));
    EXPECT_EQ(screen->GetSelectedItem()->id, XFrontEnd::kItemPellmor);
    // The tick the movie started in is its first. The first logo: a press in tick 3 is
    // refused, one in tick 5 taken.
    for (int tick = 2; tick <= 5; ++tick) {
        if (tick == 3 || tick == 5) Frame({MenuKeyboard::kReturn});
        else Frame();
        EXPECT_EQ(movieOn(), tick < 5) << tick;
    }
    ASSERT_TRUE(FramesUntil(movieOn));
    EXPECT_EQ(screen->GetSelectedItem()->id, XFrontEnd::kItemCorvine);
    // The second: a press in tick 4 is refused, one in tick 6 taken.
    for (int tick = 2; tick <= 6; ++tick) {
        if (tick == 4 || tick == 6) Frame({MenuKeyboard::kReturn});
        else Frame();
        EXPECT_EQ(movieOn(), tick < 6) << tick;
    }
}

// A bonus clip that starts plays over the quiet music, restarted from its beginning;
// skipped after its first four ticks, it releases the list's item and the menu music
// restarts unless it plays.
TEST_F(FrontEnd, BonusClipPlaysOverTheQuietMusicAndGivesTheMenuMusicBack)
{
    TempDir root;
    PlayMoviesFrom(root, {"EnterM01"});
    OpenBonusList(1u << 0);
    Frame();
    screen->music.clear();
    Press(MenuKeyboard::kReturn);  // the clip of row 0
    const auto movieOn = [&] { return app->GetTopMode() == XGameApp::kModeMovie; };
    ASSERT_TRUE(movieOn());
    EXPECT_EQ(screen->music, (std::vector<Screen::Music>{{XFrontEnd::kQuietMusic, true, false}}));
    EXPECT_NE(screen->m_pBusyItem, nullptr);
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_TRUE(movieOn());
    Frame({MenuKeyboard::kReturn});
    EXPECT_FALSE(movieOn());
    ASSERT_TRUE(FramesUntil([&] { return screen->m_pBusyItem == nullptr; }));
    EXPECT_EQ(screen->music.back(), (Screen::Music{XFrontEnd::kMenuMusic, true, true}));
    EXPECT_EQ(screen->m_Selected, 0);
}

// After the last movie of the attract script (one that does not start counts as ended)
// the title follows, entering from its start: it plays forward onto its press-start key
// (frame 20 of the data set's title) rather than back from where the attract script ended.
TEST_F(FrontEnd, AfterTheLastMovieTheTitleEntersFromItsStart)
{
    Load(XFrontEnd::kAttractScript);
    ASSERT_TRUE(FramesUntil([&] { return screen->m_EntityId == XFrontEnd::kTitleAfterLogosScript; }));
    std::vector<float> times = {screen->GetTime()};
    while (times.size() < 100 && screen->m_MenuState != XHudInteractiveWnd::kMenuIdle) {
        Frame();
        times.push_back(screen->GetTime());
    }
    ASSERT_EQ(screen->GetSelectedItem()->id, XFrontEnd::kItemPressStart);
    EXPECT_LT(times.front(), 20.0f);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// The game view's hide flag belongs to the front end: the credits set it, and the front
// end going away leaves the scene drawn.
TEST_F(FrontEnd, LeavingTheFrontEndShowsTheGameViewAgain)
{
    Load(XFrontEnd::kCreditsScript);
    ASSERT_EQ(view->m_Hidden, 1);
    delete screen;
    screen = nullptr;
    EXPECT_EQ(view->m_Hidden, 0);
}

namespace {

// A storage whose slot A holds an image and whose answers the test chooses: the ready
// check's, the listing's, every load's after the first (the slots' read) and the saves'.
class SlotStorage : public KWMemCard {
public:
    std::vector<uint8_t> slotA;
    int32_t readyAnswer = KW_MEMCARD_DONE, listAnswer = KW_MEMCARD_DONE, laterLoads = KW_MEMCARD_DONE,
            saveAnswer = KW_MEMCARD_DONE;
    uint8_t present = 1;  // the slots found by the listing
    int loads = 0, checks = 0;
    int32_t CheckReady(int32_t) override
    {
        ++checks;
        return readyAnswer;
    }
    int32_t EnumerateSlots(uint8_t* mask) override
    {
        if (mask) *mask = present;
        return listAnswer;
    }
    int32_t SaveSlot(int32_t, const void*, uint32_t) override { return saveAnswer; }
    int32_t LoadSlot(int32_t, void* buffer) override
    {
        if (loads++ > 0 && laterLoads != KW_MEMCARD_DONE) return laterLoads;
        std::memcpy(buffer, slotA.data(), slotA.size());
        return KW_MEMCARD_DONE;
    }
};

}  // namespace

// The load screen on the real save manager: the read of the slots selects slot A, or on
// failure goes back to the main menu; loading slot A goes to the level select (done), or
// reloads the screen at its read (failed, 4, or a storage error, 5).
TEST_F(FrontEnd, LoadScreenFollowsTheSaveFlowResults)
{
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, GetLevelTableRow(0)->m_Level);
    XMemcardTovrelSave saved;
    ASSERT_TRUE(saved.PrepareSave(0));
    XSaveGameManager* mgr = g_SaveGameManager;
    const struct Case {
        int32_t listAnswer, laterLoads;
        int32_t script;  // where the screen goes (the load screen: reloaded at its read)
    } cases[] = {
        {KW_MEMCARD_DONE, KW_MEMCARD_DONE, XFrontEnd::kLevelSelectScript},
        {KW_MEMCARD_DONE, KW_MEMCARD_BAD_DATA, XFrontEnd::kLoadGameScript},
        {KW_MEMCARD_DONE, -1, XFrontEnd::kLoadGameScript},
        {KW_MEMCARD_BAD_DATA, KW_MEMCARD_DONE, XFrontEnd::kMainMenuScript},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laterLoads);
        SCOPED_TRACE(c.listAnswer);
        SlotStorage storage;
        storage.slotA.assign(static_cast<const uint8_t*>(saved.GetData()),
                             static_cast<const uint8_t*>(saved.GetData()) + saved.GetSize());
        storage.listAnswer = c.listAnswer;
        storage.laterLoads = c.laterLoads;
        UseStorage(storage);
        Load(XFrontEnd::kLoadGameScript);
        if (c.listAnswer != KW_MEMCARD_DONE) {
            EXPECT_TRUE(FramesUntil([&] { return screen->m_EntityId == c.script; }));
            mgr->m_pStorage = nullptr;
            continue;
        }
        ASSERT_TRUE(RestsOnSlotItem(XFrontEnd::kItemLoadSlot0));
        EXPECT_EQ(screen->FindItemByKeyId(XFrontEnd::kItemReadSlots), -1);
        EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
        Frame();
        screen->selected.clear();
        Press(MenuKeyboard::kReturn);
        if (c.script == XFrontEnd::kLevelSelectScript) {
            EXPECT_TRUE(FramesUntil([&] { return screen->m_EntityId == c.script; }));
        } else {
            EXPECT_TRUE(FramesUntil([&] {
                return !screen->selected.empty() && screen->selected.back() == XFrontEnd::kItemReadSlots;
            }));
            EXPECT_EQ(screen->m_EntityId, c.script);
        }
        EXPECT_EQ(screen->m_pBusyItem, nullptr);
        mgr->m_pStorage = nullptr;
    }
}

// Continue from the title on the real save manager: the read of the slots selects the
// continue item, which loads the current slot and goes on to the level select; without a
// valid current slot, when its load fails on the storage, or when the read fails, the
// load screen follows.
TEST_F(FrontEnd, ContinueLoadsTheCurrentSlotOrFallsBackToTheLoadScreen)
{
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, GetLevelTableRow(0)->m_Level);
    XMemcardTovrelSave saved;
    ASSERT_TRUE(saved.PrepareSave(0));
    // The read of the slots makes slot A current when it finds it.
    const struct Case {
        const char* name;
        uint8_t present;
        int32_t listAnswer, laterLoads, currentSlot;
        int32_t script;  // where the screen goes
    } cases[] = {
        {"slot A loads", 1, KW_MEMCARD_DONE, KW_MEMCARD_DONE, -1, XFrontEnd::kLevelSelectScript},
        {"no current slot", 0, KW_MEMCARD_DONE, KW_MEMCARD_DONE, -1, XFrontEnd::kLoadGameScript},
        {"current slot empty", 0, KW_MEMCARD_DONE, KW_MEMCARD_DONE, 1, XFrontEnd::kLoadGameScript},
        {"storage error", 1, KW_MEMCARD_DONE, -1, -1, XFrontEnd::kLoadGameScript},
        {"read fails", 1, KW_MEMCARD_BAD_DATA, KW_MEMCARD_DONE, -1, XFrontEnd::kLoadGameScript},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotStorage storage;
        storage.slotA.assign(static_cast<const uint8_t*>(saved.GetData()),
                             static_cast<const uint8_t*>(saved.GetData()) + saved.GetSize());
        storage.present = c.present;
        storage.listAnswer = c.listAnswer;
        storage.laterLoads = c.laterLoads;
        UseStorage(storage);
        g_SaveGameManager->m_CurrentSlot = c.currentSlot;
        Load(XFrontEnd::kContinueScript);
        if (c.listAnswer == KW_MEMCARD_DONE) {
            ASSERT_TRUE(FramesUntil([&] {
                return !screen->selected.empty() && screen->selected.back() == XFrontEnd::kItemContinueGame;
            }));
        }
        EXPECT_TRUE(FramesUntil([&] { return screen->m_EntityId == c.script; }));
        EXPECT_EQ(screen->m_pBusyItem, nullptr);
        g_SaveGameManager->m_pStorage = nullptr;
    }
}

// The new-game slot screen on the real save manager: the device check selects slot A's
// item, or on failure goes back to the main menu; a new game whose save fails (6) reloads
// the screen at its device check, and when the failure is reported by a message the
// reload waits until the message screen is gone.
TEST_F(FrontEnd, NewGameScreenFollowsTheSaveFlowResults)
{
    GeoFileBuilder messages(XSaveLoadScreen::kScriptFile);
    messages.AddEntityEntry(0x02000001, messages.AddEntity(0));
    GameDataSet::AddMessageScreenScripts(messages);
    RegisteredGeoFile messageFile(messages);
    ASSERT_TRUE(messageFile.linked);
    tickMessages = true;
    XSaveGameManager* mgr = g_SaveGameManager;
    const struct Case {
        const char* name;
        int32_t readyAnswer, saveAnswer;
        int32_t script;      // where the screen goes
        bool message;        // the failure is reported by a message first
    } cases[] = {
        {"device check fails", -3, KW_MEMCARD_DONE, XFrontEnd::kMainMenuScript, false},
        {"save fails", KW_MEMCARD_DONE, KW_MEMCARD_BAD_DATA, XFrontEnd::kNewGameScript, false},
        {"save fails with a message", KW_MEMCARD_DONE, KW_MEMCARD_FILE_ERROR, XFrontEnd::kNewGameScript, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotStorage storage;
        storage.present = 0;
        storage.readyAnswer = c.readyAnswer;
        storage.saveAnswer = c.saveAnswer;
        UseStorage(storage);
        Load(XFrontEnd::kNewGameScript);
        if (c.readyAnswer != KW_MEMCARD_DONE) {
            // While the storage still shows a message the way back waits, and the failed
            // check is not asked of the storage again.
            ASSERT_TRUE(FramesUntil([&] { return screen->m_PendingScript == c.script; }));
            storage.m_Operation = KW_MEMCARD_SAVING;
            const int checks = storage.checks;
            for (int i = 0; i < 5; ++i) Frame();
            EXPECT_EQ(storage.checks, checks);
            EXPECT_EQ(screen->m_EntityId, XFrontEnd::kNewGameScript);
            storage.m_Operation = KW_MEMCARD_IDLE;
            EXPECT_TRUE(FramesUntil([&] { return screen->m_EntityId == c.script; }));
            mgr->m_pStorage = nullptr;
            continue;
        }
        ASSERT_TRUE(RestsOnSlotItem(XFrontEnd::kItemNewSlot0));
        EXPECT_EQ(screen->FindItemByKeyId(XFrontEnd::kItemCheckDevice), -1);
        Frame();
        screen->selected.clear();
        Press(MenuKeyboard::kReturn);
        if (c.message) {
            ASSERT_TRUE(FramesUntil([&] {
                const XSaveLoadScreen* s = XSaveLoadScreen::s_pCurrent;
                return s && s->m_State == XSaveLoadScreen::kStateShown;
            }));
            EXPECT_EQ(std::string(XSaveLoadScreen::s_pCurrent->m_Message.m_Text), "!UNKOWN ERROR CREATING NEW GAME!");
            for (int i = 0; i < 5; ++i) Frame();
            EXPECT_TRUE(screen->selected.empty());
            XSaveLoadScreen* s = XSaveLoadScreen::s_pCurrent;
            ASSERT_TRUE(s->OnItemAction(s->GetItem(s->FindItemByKeyId(XSaveLoadScreen::kFirstOption)), 37, s));
            // The flow ends with the answer; while the answered message is still on
            // display (its screen held open by not ticking it) the navigation waits.
            tickMessages = false;
            ASSERT_TRUE(FramesUntil([&] { return screen->m_PendingScript == XFrontEnd::kNewGameScript; }));
            for (int i = 0; i < 5; ++i) Frame();
            EXPECT_EQ(XSaveLoadScreen::s_pCurrent, s);
            EXPECT_EQ(screen->m_PendingScript, XFrontEnd::kNewGameScript);
            EXPECT_TRUE(screen->selected.empty());
            tickMessages = true;
        }
        EXPECT_TRUE(FramesUntil([&] {
            return !screen->selected.empty() && screen->selected.back() == XFrontEnd::kItemCheckDevice;
        }));
        EXPECT_EQ(screen->m_EntityId, c.script);
        EXPECT_EQ(screen->m_pBusyItem, nullptr);
        mgr->m_pStorage = nullptr;
    }
    tickMessages = false;
}

// The two slot screens: their script, the first item (its flow: the device check, the
// read of the slots) and the first slot item.
namespace {
struct SlotScreen {
    int32_t script, first, slotItem;
};
const SlotScreen kSlotScreens[] = {
    {XFrontEnd::kNewGameScript, XFrontEnd::kItemCheckDevice, XFrontEnd::kItemNewSlot0},
    {XFrontEnd::kLoadGameScript, XFrontEnd::kItemReadSlots, XFrontEnd::kItemLoadSlot0},
};
}  // namespace

// Both slot screens and the bonus list hold their first item while its flow (the device
// check, the read of the slots) runs: Up and Down move nothing until the flow has ended
// and the first slot item (the first bonus) is selected with the input open.
TEST_F(FrontEnd, SlotScreensHoldTheFirstItemUntilItsFlowEnds)
{
    std::vector<SlotScreen> screens(std::begin(kSlotScreens), std::end(kSlotScreens));
    screens.push_back({XFrontEnd::kBonusListScript, XFrontEnd::kItemBonusRead, XFrontEnd::kItemBonusEntry});
    for (const SlotScreen& c : screens) {
        SCOPED_TRACE(c.script);
        SlotStorage storage;
        storage.present = 0;
        storage.readyAnswer = storage.listAnswer = KW_MEMCARD_BUSY;
        UseStorage(storage);
        Load(c.script);
        for (int i = 0; i < 30; ++i) Press(i % 3 == 2 ? MenuKeyboard::kUp : MenuKeyboard::kDown);
        const XHudMenuItem* item = screen->GetSelectedItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->id, c.first);
        storage.readyAnswer = storage.listAnswer = KW_MEMCARD_DONE;
        EXPECT_TRUE(RestsOnSlotItem(c.slotItem));
        g_SaveGameManager->m_pStorage = nullptr;
    }
}

// While the flow of a picked slot runs, the slot screen plays back to the key of its
// first item (the device check, the read of the slots).
TEST_F(FrontEnd, SlotBeingWrittenOrReadPlaysBackToTheFirstItemsKey)
{
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, GetLevelTableRow(0)->m_Level);
    XMemcardTovrelSave saved;
    ASSERT_TRUE(saved.PrepareSave(0));
    for (const SlotScreen& c : kSlotScreens) {
        SCOPED_TRACE(c.script);
        SlotStorage storage;
        storage.slotA.assign(static_cast<const uint8_t*>(saved.GetData()),
                             static_cast<const uint8_t*>(saved.GetData()) + saved.GetSize());
        storage.present = c.script == XFrontEnd::kLoadGameScript ? 1 : 0;
        UseStorage(storage);
        Load(c.script);
        ASSERT_TRUE(RestsOnSlotItem(c.slotItem));
        storage.laterLoads = storage.saveAnswer = KW_MEMCARD_BUSY;  // the slot's flow does not end
        Frame();
        Press(MenuKeyboard::kReturn);
        ASSERT_NE(screen->m_pBusyItem, nullptr);
        EXPECT_EQ(screen->m_pBusyItem->id, c.slotItem);
        const auto& keys = screen->m_Timeline.m_Keys;
        int32_t firstKey = -1;
        for (int i = 0; i < keys.GetCount() && firstKey < 0; ++i)
            if (keys[i].id == c.first) firstKey = i;
        ASSERT_GE(firstKey, 0);
        EXPECT_EQ(screen->m_Timeline.m_TargetKey, firstKey);
        g_SaveGameManager->m_pStorage = nullptr;
    }
}

// Back on a slot screen waits until the screen rests: then the main menu follows, played to
// through this screen's exit key (back) rather than jumped to, with the confirm sound.
TEST_F(FrontEnd, BackOnASlotScreenPlaysToItsExitKeyOnceResting)
{
    constexpr int32_t kBack = 38;
    for (const SlotScreen& c : kSlotScreens) {
        SCOPED_TRACE(c.script);
        SlotStorage storage;
        storage.present = 0;
        UseStorage(storage);
        Load(c.script);
        ASSERT_TRUE(RestsOnSlotItem(c.slotItem));
        ASSERT_TRUE(Resting());
        screen->m_NextScript = -1;
        screen->sounds.clear();
        // While the timeline moves, or while the storage shows a message, back is refused.
        ASSERT_TRUE(screen->GoToKeyById(XFrontEnd::kEntryKey, false));
        ASSERT_EQ(screen->GetLoadState(), XHudScriptWnd::Timeline::kMoving);
        EXPECT_FALSE(screen->OnItemAction(screen->GetSelectedItem(), kBack, screen));
        ASSERT_TRUE(screen->GoToKeyById(c.slotItem, true));
        ASSERT_EQ(screen->GetLoadState(), XHudScriptWnd::Timeline::kResting);
        storage.m_Operation = KW_MEMCARD_SAVING;
        EXPECT_FALSE(screen->OnItemAction(screen->GetSelectedItem(), kBack, screen));
        storage.m_Operation = KW_MEMCARD_IDLE;
        EXPECT_EQ(screen->m_NextScript, -1);
        EXPECT_TRUE(screen->sounds.empty());
        EXPECT_TRUE(screen->OnItemAction(screen->GetSelectedItem(), kBack, screen));
        EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kConfirmSound});
        EXPECT_EQ(screen->m_NextScript, XFrontEnd::kMainMenuScript);
        EXPECT_EQ(screen->m_NextStartKey, XFrontEnd::kEntryKey);
        EXPECT_EQ(screen->GetLoadState(), XHudScriptWnd::Timeline::kMoving);
        const int32_t key = screen->m_Timeline.m_TargetKey;
        ASSERT_GE(key, 0);
        EXPECT_EQ(screen->m_Timeline.m_Keys[key].id, XFrontEnd::kExitKeyBack);
        EXPECT_TRUE(FramesUntil([&] { return screen->m_EntityId == XFrontEnd::kMainMenuScript; }));
        g_SaveGameManager->m_pStorage = nullptr;
    }
}
