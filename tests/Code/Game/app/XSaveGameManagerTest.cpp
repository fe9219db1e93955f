// The save manager's flows on the real slot storage in a temporary user-data folder,
// with the message screen answered as the player would (keys of the menu actions, the
// select action on an option item); the save image's descriptions,
// new images and the stream sizes it can and cannot store.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/app/XTovrelMemcardDialog.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/core/KWCrc32.h"
#include "Kordwell/pc/PCMemCard.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/MenuKeyboard.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/SaveSlotFileBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kOptionKey = 0x58000016;  // a kept option

class SaveApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    SaveApp()
    {
        Attach(*this);
        SetUserDataPath(userRoot.c_str());
    }
};

std::string Narrow(const KWWideString& w)
{
    std::string out;
    for (int i = 0; i < w.Length(); ++i) out.push_back(char(w.GetChar(i)));
    return out;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    const std::string s = ReadFile(path);
    return {s.begin(), s.end()};
}

// A storage that answers each operation from a list in turn (the last answer repeats):
// the codes of storages other than the slot files, such as "no storage" (-8, -1).
class ScriptedStorage : public KWMemCard {
public:
    std::vector<int32_t> ready{KW_MEMCARD_DONE}, listing{KW_MEMCARD_DONE}, saving{KW_MEMCARD_DONE},
        loading{KW_MEMCARD_DONE};
    uint8_t present = 0;  // the slots the listing reports
    int readyCalls = 0;
    int32_t CheckReady(int32_t) override { return ++readyCalls, Next(ready); }
    int32_t EnumerateSlots(uint8_t* mask) override
    {
        if (mask) *mask = present;
        return Next(listing);
    }
    int32_t SaveSlot(int32_t, const void*, uint32_t) override { return Next(saving); }
    int32_t LoadSlot(int32_t, void*) override { return Next(loading); }

private:
    static int32_t Next(std::vector<int32_t>& answers)
    {
        const int32_t r = answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
        return r;
    }
};

class SaveFlows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message screen's scripts, with and without options.
        GeoFileBuilder b(XSaveLoadScreen::kScriptFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        GameDataSet::AddMessageScreenScripts(b);
        scripts = std::make_unique<RegisteredGeoFile>(b);
        ASSERT_TRUE(scripts->linked);
        app = std::make_unique<SaveApp>();
        keys = std::make_unique<MenuKeyboard>(*app);
        g_ContinuePointManager.Clear(false);
        mgr = g_SaveGameManager;
        for (int32_t& c : mgr->m_Counters) c = 0;
        mgr->m_LastUsedSlot = mgr->m_ChosenSlot = mgr->m_CurrentSlot = -1;
        mgr->ReleaseSlotImages();
        mgr->Init();
    }
    void TearDown() override
    {
        mgr->CloseMessage();
        mgr->ReleaseSlotImages();
        delete XSaveLoadScreen::s_pCurrent;
        g_ContinuePointManager.Clear(false);
        keys.reset();
        app.reset();
        scripts.reset();
    }
    // Answers an option as the player would: by the key of menu action 36 + option
    // (Return, Escape, Space, Backspace) held for one update of the screen, or by the
    // select action on the option's item.
    void PressButton(XSaveLoadScreen& screen, int32_t option)
    {
        static const int kKeys[4] = {MenuKeyboard::kReturn, MenuKeyboard::kEscape, MenuKeyboard::kSpace,
                                     MenuKeyboard::kBackspace};
        keys->Read({kKeys[option - 1]});
        screen.Update();
        keys->Read();
    }
    static void ChooseItem(XSaveLoadScreen& screen, int32_t option)
    {
        if (XHudMenuItem* item = screen.GetItem(screen.FindItemByKeyId(0x46000019 + option)))
            screen.OnItemAction(item, 37, &screen);
    }
    std::unique_ptr<MenuKeyboard> keys;
    std::unique_ptr<RegisteredGeoFile> scripts;

    XMemcardTovrelSave& Work() { return *static_cast<XMemcardTovrelSave*>(mgr->m_pWorkImage); }

    // Starts a flow and steps it until it reports a result (-1 after too many frames).
    // Each frame the open message screen is answered from `answers` (message text ->
    // option), as the player would: buttons for kind 1, menu events for kind 2.
    int32_t Drive(const std::function<int32_t(uint8_t&, bool)>& flow)
    {
        uint8_t busy = 0;
        if (flow(busy, true) != 0) return -2;
        for (int frame = 0; frame < 2000; ++frame) {
            const int32_t r = flow(busy, false);
            if (r != 0) return r;
            if (XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent) {
                const KWMemCardMessage& m = screen->m_Message;
                if (seen.empty() || seen.back() != m.m_Text) seen.push_back(m.m_Text);
                for (const auto& [text, option] : answers)
                    if (text == m.m_Text && screen->m_Chosen == 0) {
                        if (m.m_Kind == 1)
                            PressButton(*screen, option);
                        else
                            ChooseItem(*screen, option);
                    }
            }
        }
        return -1;
    }
    int32_t CheckDevice() { return Drive([&](uint8_t& b, bool r) { return mgr->RunCheckDevice(b, r); }); }
    int32_t ReadSlots() { return Drive([&](uint8_t& b, bool r) { return mgr->RunReadSlots(b, r); }); }
    int32_t Save() { return Drive([&](uint8_t& b, bool r) { return mgr->RunSaveGame(b, r); }); }
    int32_t NewGame(int32_t slot) { return Drive([&](uint8_t& b, bool r) { return mgr->RunNewGame(slot, b, r); }); }
    int32_t Load(int32_t slot) { return Drive([&](uint8_t& b, bool r) { return mgr->RunLoadGame(slot, b, r); }); }

    // The live continue point of a game in the level of row `row` at an entry, with scrap.
    void SetLiveGame(int32_t row, int32_t entry, uint32_t scrap)
    {
        g_ContinuePointManager.SetVariable(0x58000006, GetLevelTableRow(row)->m_Level);
        g_ContinuePointManager.SetVariable(0x58000001, uint32_t(entry));
        g_ContinuePointManager.SetVariable(kOptionKey, 0x20001);
        XInventoryItemTable pickups;
        GrowableArray<XPickupDefinition> definitions;
        XPickupDefinition scrapDefinition{};
        scrapDefinition.m_Id = XInventoryItemTable::kScrap;
        definitions.Add(scrapDefinition);
        pickups.SetDefinitions(&definitions);
        pickups.Set(XInventoryItemTable::kScrap, int32_t(scrap));
        g_ContinuePointManager.StoreInventoryTable(pickups, 0);
    }
    void AllowLevelRequest() { app->m_Loading = 0; }

    std::unique_ptr<SaveApp> app;
    XSaveGameManager* mgr = nullptr;
    std::vector<std::pair<std::string, int>> answers;
    std::vector<std::string> seen;
};

}  // namespace

TEST_F(SaveFlows, MessageScreenAnswersByKindAndIgnoresOptionsBeyondTheCount)
{
    struct Case {
        int32_t kind;
        int32_t count;
        bool menu;      // answer on the option item, else by its key (Return on a menu: its selection)
        int32_t option;
        int32_t result;  // 0: still waiting
    };
    const Case cases[] = {
        {1, 4, false, 1, 1}, {1, 4, false, 4, 4}, {1, 2, false, 3, 0}, {1, 4, true, 2, 0},
        {2, 4, true, 3, 3},  {2, 1, true, 1, 1},  {2, 1, true, 2, 0},  {2, 4, false, 1, 1},
    };
    static const HashCode kIds[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    static const char* const kTexts[4] = {"A", "B", nullptr, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.count) + " " + std::to_string(c.option));
        int32_t answer = 0;
        EXPECT_FALSE(mgr->ShowMessage(c.kind, 0x22000001, answer, c.count, -3, kIds, nullptr, kTexts));
        XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent;
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->m_Message.m_Text, "Message");
        EXPECT_STREQ(MessageOptionText(screen->m_Message, 3), "Opt4");
        EXPECT_EQ(screen->m_Message.m_Selected, 0);
        EXPECT_EQ(screen->m_Message.m_SizeKb, 9999);
        EXPECT_EQ(screen->IsMarkerShown(), c.count == 1);
        if (c.menu)
            ChooseItem(*screen, c.option);
        else
            PressButton(*screen, c.option);
        const bool answered = mgr->ShowMessage(c.kind, 0x22000001, answer, c.count, 0, kIds, nullptr, kTexts);
        EXPECT_EQ(answered, c.result != 0);
        if (answered) {
            EXPECT_EQ(answer, c.result);
            EXPECT_EQ(mgr->m_pDialog, nullptr);
            EXPECT_EQ(XSaveLoadScreen::s_pCurrent, nullptr);  // deleting the dialog closed it
        }
        mgr->CloseMessage();
    }

    // An answered screen that is already closing is not taken as the answer to the same
    // message asked again: the message opens a screen of its own.
    int32_t answer = 0;
    EXPECT_FALSE(mgr->ShowMessage(1, 0x22000001, answer, 2, 0, kIds, nullptr, kTexts));
    std::unique_ptr<XSaveLoadScreen> closing(XSaveLoadScreen::s_pCurrent);
    ASSERT_NE(closing, nullptr);
    PressButton(*closing, 1);
    closing->StartClose();
    EXPECT_FALSE(mgr->ShowMessage(1, 0x22000001, answer, 2, 0, kIds, nullptr, kTexts));
    EXPECT_EQ(answer, 0);
    EXPECT_NE(XSaveLoadScreen::s_pCurrent, nullptr);
    EXPECT_NE(XSaveLoadScreen::s_pCurrent, closing.get());
}

TEST_F(SaveFlows, MessageScreenCountdownsAndRefreshes)
{
    // Whether the screen loaded its script since `Unload` (a load leaves it freshly
    // loaded until its first timeline step, which these frames never take).
    auto unload = [](XSaveLoadScreen& s) { s.m_Flags &= ~XHudScriptWnd::kFreshlyLoaded; };
    auto loaded = [](const XSaveLoadScreen& s) { return (s.m_Flags & XHudScriptWnd::kFreshlyLoaded) ? 1 : 0; };
    // The key the screen's timeline was last sent to (`mark` forgets it).
    auto mark = [](XSaveLoadScreen& s) { s.m_Timeline.m_TargetKey = XHudScriptTimeline::kBetween; };
    auto target = [](const XSaveLoadScreen& s) { return s.m_Timeline.m_TargetKey; };
    auto message = [&](HashCode id, const char* text) {
        mgr->m_Message = KWMemCardMessage();
        mgr->m_Message.m_Kind = 2;
        mgr->m_Message.m_TextId = id;
        mgr->m_Message.m_ButtonCount = 2;
        mgr->m_Message.m_Text = text;
    };
    auto open = [&] {
        auto screen = std::make_unique<XSaveLoadScreen>();
        message(0x22000001, "first");
        EXPECT_TRUE(screen->OpenMessage());
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateOpening);
        screen->Update();
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateShown);
        return screen;
    };

    // An answer stays for 4 frames, then the timeline plays to its end key (state 9).
    {
        auto screen = open();
        ChooseItem(*screen, 2);
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateAutoClose);
        mark(*screen);
        for (int i = 0; i < 3; ++i) screen->Update();
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateAutoClose);
        EXPECT_NE(target(*screen), -999);
        screen->Update();
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateClosingReload);
        EXPECT_EQ(target(*screen), -999);
        // A reload that becomes pending in state 9 is done on the next frame.
        screen->m_ReloadPending = true;
        message(0x22000003, "third");
        mark(*screen);
        unload(*screen);
        screen->Update();
        EXPECT_EQ(loaded(*screen), 1);
        EXPECT_STREQ(screen->m_Message.m_Text, "third");
        EXPECT_FALSE(screen->m_ReloadPending);
    }
    // A new message during the countdown is loaded at its end, in place of closing.
    {
        auto screen = open();
        ChooseItem(*screen, 1);
        message(0x22000002, "second");
        mark(*screen);
        unload(*screen);
        screen->Refresh();
        EXPECT_TRUE(screen->m_ReloadPending);
        EXPECT_STREQ(screen->m_Message.m_Text, "first");  // the answer stays shown
        ChooseItem(*screen, 2);              // the new message is not shown yet
        EXPECT_EQ(screen->m_Chosen, 0);
        for (int i = 0; i < 3; ++i) screen->Update();
        EXPECT_EQ(loaded(*screen), 0);
        screen->Update();
        EXPECT_EQ(loaded(*screen), 1);
        EXPECT_NE(target(*screen), -999);
        EXPECT_STREQ(screen->m_Message.m_Text, "second");
        EXPECT_EQ(screen->m_Chosen, 0);
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateCloseRequested);  // reopened
    }
    // Refreshes by state: (state before, state after, script reloaded, timeline to key 0).
    struct Case {
        int32_t before, after;
        bool reloads, restarts;
    };
    const Case cases[] = {{2, 4, true, false}, {4, 5, false, false}, {5, 5, false, false}, {6, 7, false, false},
                          {7, 7, false, false}, {1, 1, false, true},  {8, 8, false, true},  {9, 9, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        auto screen = open();
        screen->m_State = c.before;
        screen->m_ClosingCountdown = 3;
        message(0x22000002, "second");
        mark(*screen);
        unload(*screen);
        screen->Refresh();
        EXPECT_EQ(screen->m_State, c.after);
        EXPECT_EQ(loaded(*screen), c.reloads ? 1 : 0);
        if (!c.reloads) {
            EXPECT_EQ(target(*screen) == 0, c.restarts);  // a reload selects the first option
        }
        EXPECT_STREQ(screen->m_Message.m_Text, "second");
        if (c.before == 6 || c.before == 7) {
            EXPECT_EQ(screen->m_ClosingCountdown, c.before == 6 ? 10 : 3);
        }
    }
    // State 7 counts 10 frames down, then plays to key 0 and is closed (state 8).
    {
        auto screen = open();
        screen->m_State = XSaveLoadScreen::kStateClosingCountdown;
        screen->Refresh();
        mark(*screen);
        for (int i = 0; i < 9; ++i) screen->Update();
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateClosingRefreshed);
        EXPECT_NE(target(*screen), 0);
        screen->Update();
        EXPECT_EQ(screen->m_State, XSaveLoadScreen::kStateClosedAfterCountdown);
        EXPECT_EQ(target(*screen), 0);
    }
}

TEST_F(SaveFlows, NewGameSaveLoadAndDescriptions)
{
    // An empty folder: every slot is empty and its image a new game.
    EXPECT_EQ(CheckDevice(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mgr->m_SlotStatus[i], XMemcardGameSave::kStatusEmpty);
        EXPECT_TRUE(mgr->m_pSlotImages[i]->IsValid(i));
    }

    // A new game in slot 1 writes DATA1: the image and the CRC-32 of its 51204 bytes.
    g_ContinuePointManager.SetVariable(kOptionKey, 0x20001);
    EXPECT_EQ(NewGame(1), 2);
    EXPECT_EQ(mgr->m_LastUsedSlot, 1);
    EXPECT_EQ(app->m_RequestedLevel, int32_t(GetLevelTableRow(0)->m_Level));
    const std::vector<uint8_t> file = FileBytes(g_MemCard.SlotPath(1));
    ASSERT_EQ(file.size(), 51208u);
    uint32_t trailer = 0;
    std::memcpy(&trailer, &file[51204], 4);
    EXPECT_EQ(trailer, Crc32(file.data(), 51204));
    EXPECT_EQ(file, SaveSlotFile(std::vector<uint8_t>(file.begin(), file.begin() + 51204)));

    // A new image reads back as row 0's level, nothing reached, the current options.
    XContinuePointManager back;
    ASSERT_TRUE(Work().ReadInto(back));
    EXPECT_EQ(back.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);
    EXPECT_EQ(back.GetVariable(0x58000007, 1), 0u);
    EXPECT_EQ(back.GetVariable(kOptionKey, 0), 0x20001u);

    // Save a game in row 1 at entry 3 over slot B: the storage asks through the game's
    // dialog before it overwrites.
    SetLiveGame(1, 3, 77);
    answers = {{"!CHOOSE SLOT!", 3 - 1}, {"!OVERWRITE SAVED DATA?!", 1}};
    EXPECT_EQ(Save(), 1);
    EXPECT_EQ(mgr->m_LastUsedSlot, 1);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "!OVERWRITE SAVED DATA?!"), seen.end());

    // Rescan, then the slot's descriptions.
    EXPECT_EQ(ReadSlots(), 1);
    EXPECT_EQ(mgr->m_SlotStatus[1], XMemcardGameSave::kStatusValid);
    const XLevelTableRow* row1 = GetLevelTableRow(1);
    KWWideString text;
    ASSERT_TRUE(mgr->GetSlotDescription(text, 1));
    EXPECT_EQ(Narrow(text), std::string("Tovrel B (") + row1->m_Name + ")");
    ASSERT_TRUE(mgr->GetSlotSaveText(text, 1));
    EXPECT_EQ(Narrow(text), std::string(row1->m_Name) + "\nSCRAP:77\n");
    ASSERT_TRUE(mgr->GetSlotSaveText(text, 0));
    EXPECT_EQ(Narrow(text), "!!!Empty");
    // There are three slots: no text for any other.
    for (int32_t slot : {-1, 3}) {
        KWWideString none;
        EXPECT_FALSE(mgr->GetSlotSaveText(none, slot)) << slot;
        EXPECT_FALSE(mgr->GetSlotDescription(none, slot)) << slot;
        EXPECT_EQ(Narrow(none), "") << slot;
    }

    // The HUD's save tags.
    mgr->m_CurrentSlot = 2;
    mgr->m_Message.m_SizeKb = 9999;
    mgr->m_Message.m_SlotName = "1";
    const std::pair<const char*, std::string> tags[] = {
        {"(mcNAME)", "Tovrel"},
        {"(mcKB)", "9999"},
        {"(mcSAVENAME)", "Tovrel C"},
        {"(mcSLOT)", "1"},
        {"(mcSAVENAME1)", "Tovrel A"},
        {"(mcSAVENAMEDESC2)", std::string(row1->m_Name) + "\nSCRAP:77\n"},
        {"(mcSAVEDESCSHORT2)", std::string("Tovrel B (") + row1->m_Name + ")"},
        {"(mcSAVENAME4)", ""},
        {"(mcOTHER)", ""},
    };
    for (const auto& [tag, want] : tags) {
        KWWideString out;
        EXPECT_EQ(mgr->AppendSaveTag(tag, out), !want.empty()) << tag;
        EXPECT_EQ(Narrow(out), want) << tag;
    }
    mgr->m_Message.m_SlotName = nullptr;
    KWWideString slotless;
    EXPECT_TRUE(mgr->AppendSaveTag("(mcSLOT)", slotless));
    EXPECT_EQ(Narrow(slotless), "MC SLOT ERROR");

    // Load it into a cleared live manager: the saved level and entry are asked for.
    g_ContinuePointManager.Clear(false);
    AllowLevelRequest();
    EXPECT_EQ(Load(1), 1);
    ASSERT_TRUE(Work().ApplyLoad(true, -1));
    EXPECT_EQ(app->m_RequestedLevel, int32_t(row1->m_Level));
    EXPECT_EQ(app->m_RequestedEntry, 3);
    EXPECT_EQ(app->m_Replay, 0);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(kOptionKey, 0), 0x20001u);

    // Starting row 0 from it is a replay at entry 0.
    AllowLevelRequest();
    ASSERT_TRUE(Work().ApplyLoad(true, 0));
    EXPECT_EQ(app->m_Replay, 1);
    EXPECT_EQ(app->m_RequestedLevel, int32_t(GetLevelTableRow(0)->m_Level));
    EXPECT_EQ(app->m_RequestedEntry, 0);

    // With the slot images released (a level change) the slots' descriptions are not
    // answered and their tags stay; the slot names still are.
    mgr->ReleaseSlotImages();
    for (const char* tag : {"(mcSAVENAMEDESC2)", "(mcSAVEDESCSHORT2)"}) {
        KWWideString out;
        EXPECT_FALSE(mgr->AppendSaveTag(tag, out)) << tag;
        EXPECT_EQ(Narrow(out), "") << tag;
    }
    KWWideString name;
    EXPECT_TRUE(mgr->AppendSaveTag("(mcSAVENAME2)", name));
    EXPECT_EQ(Narrow(name), "Tovrel B");
}

// The front end's load of a slot puts the loaded game into the live continue point; a
// failed load leaves the live game as it is.
TEST_F(SaveFlows, FrontEndLoadReadsTheSlotIntoTheLiveGame)
{
    g_ContinuePointManager.SetVariable(kOptionKey, 0x20001);
    ASSERT_EQ(NewGame(0), 2);
    g_ContinuePointManager.Clear(false);
    g_ContinuePointManager.SetVariable(0x58000006, 0x01000099);
    auto load = [](int32_t slot) {
        return [slot](uint8_t& busy, bool restart) { return XMenuScreen::LoadGameFromSlot(slot, busy, restart); };
    };
    EXPECT_EQ(Drive(load(0)), 1);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(kOptionKey, 0), 0x20001u);

    g_ContinuePointManager.SetVariable(0x58000006, 0x01000099);
    EXPECT_EQ(Drive(load(2)), 4);  // nothing saved there
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000099u);
}

// A new game without storage hands the menus' remembered selection to the application.
TEST_F(SaveFlows, NewGameWithoutStorageTakesTheMenusSelection)
{
    XMenuScreen::s_LastSelection = 2;
    uint8_t busy = 0;
    ASSERT_EQ(mgr->RunNewGame(0, busy, true), 0);
    mgr->m_Counters[XSaveGameManager::kFlowNew] = 15;  // the storage reported none
    EXPECT_EQ(mgr->RunNewGame(0, busy, false), 2);
    EXPECT_EQ(app->m_RememberedMenuSelection, 2);
    EXPECT_EQ(mgr->m_LastUsedSlot, -1);
    XMenuScreen::s_LastSelection = -1;
}

// Continuing without saving: the first call of a frame loop (with or without its first-call
// flag) only starts the flow; the next one forgets the last used slot and starts a new game.
TEST_F(SaveFlows, ContinueWithoutSaveStartsANewGameOnItsSecondCall)
{
    uint8_t busy = 1;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        mgr->m_LastUsedSlot = 1;
        EXPECT_EQ(mgr->RunContinueWithoutSave(busy, restart), XSaveGameManager::kBusy);
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(mgr->m_LastUsedSlot, 1);
        EXPECT_EQ(mgr->RunContinueWithoutSave(busy, false), XSaveGameManager::kNewGameStarted);
        EXPECT_EQ(mgr->m_LastUsedSlot, -1);
        mgr->m_LastUsedSlot = 2;
        EXPECT_EQ(mgr->RunContinueWithoutSave(busy, false), XSaveGameManager::kNewGameStarted);
        EXPECT_EQ(mgr->m_LastUsedSlot, 2);  // later calls change nothing
    }
}

TEST_F(SaveFlows, StorageFileErrorsShowTheirMessageThenFail)
{
    // A new game whose slot folder cannot be made (a file holds its name): the storage
    // reports a file error, the message is answered, and the flow fails with 6.
    std::filesystem::create_directories(std::filesystem::path(g_MemCard.FolderPath()).parent_path());
    WriteFile(g_MemCard.FolderPath(), "not a folder");
    answers = {{"!UNKOWN ERROR CREATING NEW GAME!", 1}};
    EXPECT_EQ(NewGame(0), 6);
    EXPECT_EQ(seen, (std::vector<std::string>{"!UNKOWN ERROR CREATING NEW GAME!"}));
    EXPECT_EQ(mgr->m_LastUsedSlot, -1);
    std::filesystem::remove(g_MemCard.FolderPath());

    // A saved slot whose file turns into a folder: the load reports a file error, shows
    // its message and fails with 4, the slot damaged.
    SetLiveGame(1, 0, 5);
    answers = {{"!CHOOSE SLOT!", 1}, {"!UNKOWN ERROR LOADING GAME!", 1}};
    ASSERT_EQ(Save(), 1);
    ASSERT_EQ(CheckDevice(), 1);
    ASSERT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    std::filesystem::remove(g_MemCard.SlotPath(0));
    std::filesystem::create_directory(g_MemCard.SlotPath(0));
    seen.clear();
    EXPECT_EQ(Load(0), 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"!UNKOWN ERROR LOADING GAME!"}));
    EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusDamaged);
    std::filesystem::remove(g_MemCard.SlotPath(0));
}

// The storage's error codes in every flow: "no storage" (-8, -1) starts a new game
// without a slot, a file error (-7) shows its message first, the rest fail.
TEST_F(SaveFlows, StorageErrorCodesTakeTheirBranches)
{
    enum Flow { kCheck, kNew, kSave, kLoad };
    struct Case {
        const char* name;
        Flow flow;
        std::vector<int32_t> ready, listing, saving, loading;
        int32_t result;
        int32_t lastUsed;     // the last used slot afterwards (2 before)
        const char* message;  // the message shown, or null
        int readyCalls;       // -1: not checked
        uint8_t present = 0;  // the slots the listing reports
    };
    const std::vector<int32_t> done{KW_MEMCARD_DONE};
    const Case cases[] = {
        {"check: no storage (-8)", kCheck, {-8}, done, done, done, 2, -1, nullptr, 1},
        {"check: no storage (-1)", kCheck, {-1}, done, done, done, 2, -1, nullptr, 1},
        {"check: other error", kCheck, {-3}, done, done, done, 4, 2, nullptr, 1},
        {"check: listing without storage (-8)", kCheck, done, {-8}, done, done, 2, -1, nullptr, 1},
        {"check: listing gone (-1) starts again", kCheck, done, {-1, KW_MEMCARD_DONE}, done, done, 1, 2, nullptr, 2},
        {"check: listing error", kCheck, done, {-3}, done, done, 4, 2, nullptr, 1},
        {"check: a slot gone (-1) starts again", kCheck, done, done, done, {-1, KW_MEMCARD_DONE}, 1, 2, nullptr, 2, 0x2},
        {"check: a slot's other error", kCheck, done, done, done, {-3}, 4, 2, nullptr, 1, 0x2},
        {"check: a slot's bad data goes on", kCheck, done, done, done, {-4, KW_MEMCARD_DONE}, 1, 2, nullptr, 1, 0x3},
        {"new game: no storage (-8)", kNew, done, done, {-8}, done, 2, -1, nullptr, -1},
        {"new game: no storage (-1)", kNew, done, done, {-1}, done, 2, -1, nullptr, -1},
        {"new game: file error", kNew, done, done, {-7}, done, 6, 2, "!UNKOWN ERROR CREATING NEW GAME!", -1},
        {"new game: other error", kNew, done, done, {-3}, done, 6, 2, nullptr, -1},
        {"new game: saved", kNew, done, done, done, done, 2, 1, nullptr, -1},
        {"save: file error", kSave, {-7}, done, done, done, 4, 2, "!UNKNOWN ERROR SAVING GAME!", 1},
        {"save: no card (-4)", kSave, {-4}, done, done, done, 5, 2, nullptr, 1},
        {"save: other error", kSave, {-2}, done, done, done, 4, 2, nullptr, 1},
        {"save: a slot gone (-1) checks again", kSave, done, done, done, {-1, KW_MEMCARD_DONE}, 4, 2, "!CHOOSE SLOT!", 2, 0x1},
        {"save: a slot's other error", kSave, done, done, done, {-3}, 4, 2, nullptr, 1, 0x1},
        {"load: no card (-5)", kLoad, done, done, done, {-5}, 5, 1, nullptr, -1},
        {"load: no storage (-1)", kLoad, done, done, done, {-1}, 5, 1, nullptr, -1},
        {"load: file error", kLoad, done, done, done, {-7}, 4, 1, "!UNKOWN ERROR LOADING GAME!", -1},
        {"load: other error", kLoad, done, done, done, {-2}, 4, 1, nullptr, -1},
    };
    answers = {{"!UNKOWN ERROR CREATING NEW GAME!", 1}, {"!UNKNOWN ERROR SAVING GAME!", 1},
               {"!UNKOWN ERROR LOADING GAME!", 1}, {"!CHOOSE SLOT!", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStorage storage;
        storage.ready = c.ready, storage.listing = c.listing, storage.saving = c.saving, storage.loading = c.loading;
        storage.present = c.present;
        mgr->m_pStorage = &storage;
        for (int32_t& counter : mgr->m_Counters) counter = 0;
        mgr->m_LastUsedSlot = 2;
        mgr->m_SlotStatus[1] = XMemcardGameSave::kStatusValid;
        seen.clear();
        int32_t result = -1;
        switch (c.flow) {
        case kCheck: result = CheckDevice(); break;
        case kNew: result = NewGame(1); break;
        case kSave: result = Save(); break;
        case kLoad: result = Load(1); break;
        }
        mgr->m_pStorage = nullptr;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mgr->m_LastUsedSlot, c.lastUsed);
        EXPECT_EQ(seen, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        if (c.readyCalls >= 0) { EXPECT_EQ(storage.readyCalls, c.readyCalls); }
        if (c.flow == kLoad && c.result == 5) { EXPECT_EQ(mgr->m_SlotStatus[1], XMemcardGameSave::kStatusNoCard); }
        mgr->CloseMessage();
    }
}

// The busy byte a flow hands back is set on exactly the frames the storage answered
// busy, and clear on the frame the flow ends.
TEST_F(SaveFlows, BusyByteFollowsTheStorageFrameByFrame)
{
    enum Flow { kCheck, kRead, kNew, kLoad };
    struct Case {
        const char* name;
        Flow flow;
        std::vector<int32_t> ready, listing, saving, loading;
        std::vector<int32_t> busy;  // the busy byte after each call following the start
        int32_t result;
    };
    const std::vector<int32_t> done{KW_MEMCARD_DONE};
    const std::vector<int32_t> busyThenDone{KW_MEMCARD_BUSY, KW_MEMCARD_DONE};
    const Case cases[] = {
        {"check", kCheck, busyThenDone, busyThenDone, done, busyThenDone, {1, 1, 1, 0}, 1},
        {"read", kRead, done, busyThenDone, done, busyThenDone, {1, 1, 0}, 1},
        {"new game", kNew, done, done, busyThenDone, done, {1, 0}, 2},
        {"load", kLoad, done, done, done, busyThenDone, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStorage storage;
        storage.present = 0x1;  // slot 0 only
        storage.ready = c.ready, storage.listing = c.listing, storage.saving = c.saving, storage.loading = c.loading;
        mgr->m_pStorage = &storage;
        for (int32_t& counter : mgr->m_Counters) counter = 0;
        mgr->m_SlotStatus[0] = XMemcardGameSave::kStatusValid;
        auto step = [&](uint8_t& busy, bool restart) {
            switch (c.flow) {
            case kCheck: return mgr->RunCheckDevice(busy, restart);
            case kRead: return mgr->RunReadSlots(busy, restart);
            case kNew: return mgr->RunNewGame(0, busy, restart);
            case kLoad: return mgr->RunLoadGame(0, busy, restart);
            }
            return -1;
        };
        uint8_t busy = 1;
        EXPECT_EQ(step(busy, true), XSaveGameManager::kBusy);
        EXPECT_EQ(busy, 0);
        std::vector<int32_t> seenBusy;
        int32_t result = 0;
        for (int frame = 0; frame < 10 && result == 0; ++frame) {
            busy = 7;
            result = step(busy, false);
            seenBusy.push_back(busy);
        }
        mgr->m_pStorage = nullptr;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seenBusy, c.busy);
        if (c.flow != kNew) { EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid); }
    }
}

// The save's slot choice: a menu of the three slots and "!CANCEL!", the cancel selected;
// the file errors' messages have the one option "!OK!".
TEST_F(SaveFlows, TheSaveMessagesAndTheirOptions)
{
    struct Expected {
        int32_t kind;
        HashCode textId;
        int32_t count, selected;
        const char* text;
        HashCode ids[4];
        const char* options[4];
    };
    auto check = [](const KWMemCardMessage& m, const Expected& e) {
        EXPECT_EQ(int32_t(m.m_Kind), e.kind);
        EXPECT_EQ(m.m_TextId, e.textId);
        EXPECT_EQ(int32_t(m.m_ButtonCount), e.count);
        EXPECT_EQ(int32_t(m.m_Selected), e.selected);
        EXPECT_STREQ(m.m_Text, e.text);
        for (int i = 0; i < e.count; ++i) {
            EXPECT_EQ(MessageOptionId(m, i), e.ids[i]) << i;
            EXPECT_STREQ(MessageOptionText(m, i), e.options[i]) << i;
        }
    };
    // Steps the save until its message shows.
    XSaveGameManager* const manager = mgr;
    auto showing = [manager](int32_t (XSaveGameManager::*flow)(uint8_t&, bool)) {
        uint8_t busy = 0;
        (manager->*flow)(busy, true);
        for (int frame = 0; frame < 50 && !XSaveLoadScreen::s_pCurrent; ++frame) (manager->*flow)(busy, false);
        return XSaveLoadScreen::s_pCurrent;
    };
    ScriptedStorage storage;
    mgr->m_pStorage = &storage;
    SetLiveGame(1, 0, 5);
    XSaveLoadScreen* screen = showing(&XSaveGameManager::RunSaveGame);
    ASSERT_NE(screen, nullptr);
    check(screen->m_Message, {2, 0x22020009, 4, 3, "!CHOOSE SLOT!", {0x490000a4, 0x490000a5, 0x490000a6, 0x49000071},
                              {"!SLOT A!", "!SLOT B!", "!SLOT C!", "!CANCEL!"}});
    mgr->CloseMessage();
    delete XSaveLoadScreen::s_pCurrent;

    storage.ready = {-7};
    for (int32_t& counter : mgr->m_Counters) counter = 0;
    screen = showing(&XSaveGameManager::RunSaveGame);
    ASSERT_NE(screen, nullptr);
    check(screen->m_Message, {2, 0xFFFFFFFFu, 1, 0, "!UNKNOWN ERROR SAVING GAME!", {0xFFFFFFFFu}, {"!OK!"}});
    mgr->CloseMessage();
    delete XSaveLoadScreen::s_pCurrent;
    mgr->m_pStorage = nullptr;
}

// Slot images released while a save waits on the storage (a level change): the scan
// of a present slot without its image fails the save rather than waiting for ever.
TEST_F(SaveFlows, ASaveWhoseSlotImagesWereReleasedFails)
{
    ScriptedStorage storage;
    storage.present = 0x1;
    storage.listing = {KW_MEMCARD_BUSY, KW_MEMCARD_DONE};
    mgr->m_pStorage = &storage;
    SetLiveGame(1, 0, 5);
    uint8_t busy = 0;
    ASSERT_EQ(mgr->RunSaveGame(busy, true), XSaveGameManager::kBusy);
    ASSERT_EQ(mgr->RunSaveGame(busy, false), XSaveGameManager::kBusy);
    EXPECT_EQ(busy, 1);
    mgr->ReleaseSlotImages();
    int32_t result = XSaveGameManager::kBusy;
    for (int frame = 0; frame < 10 && result == XSaveGameManager::kBusy; ++frame) result = mgr->RunSaveGame(busy, false);
    EXPECT_EQ(result, XSaveGameManager::kFailed);
    EXPECT_EQ(XSaveLoadScreen::s_pCurrent, nullptr);  // no slot choice was offered
    mgr->m_pStorage = nullptr;
}

TEST_F(SaveFlows, CancelEmptySlotsAndDamage)
{
    SetLiveGame(1, 0, 5);
    // "!CANCEL!" ends the save with 4 and keeps the last used slot.
    mgr->m_LastUsedSlot = 2;
    answers = {{"!CHOOSE SLOT!", 4}};
    EXPECT_EQ(Save(), 4);
    EXPECT_EQ(mgr->m_LastUsedSlot, 2);
    EXPECT_FALSE(std::filesystem::exists(g_MemCard.FolderPath()));

    // An empty slot fails on the first call after the start, without the storage.
    EXPECT_EQ(CheckDevice(), 1);
    uint8_t busy = 0;
    EXPECT_EQ(mgr->RunLoadGame(0, busy, true), 0);
    EXPECT_EQ(mgr->RunLoadGame(0, busy, false), 4);
    EXPECT_EQ(g_MemCard.m_Operation, KW_MEMCARD_IDLE);

    // A flipped byte: the load fails, the slot is damaged and its image a new game.
    answers = {{"!CHOOSE SLOT!", 1}};
    EXPECT_EQ(Save(), 1);
    EXPECT_EQ(CheckDevice(), 1);
    ASSERT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    std::vector<uint8_t> file = FileBytes(g_MemCard.SlotPath(0));
    file[100] ^= 0x10;
    WriteFile(g_MemCard.SlotPath(0), std::string(file.begin(), file.end()));
    EXPECT_EQ(Load(0), 4);
    EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusDamaged);
    XContinuePointManager fresh;
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pSlotImages[0])->ReadInto(fresh));
    EXPECT_EQ(fresh.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);

    // A valid tag over a stream that does not parse is damaged too, and the live
    // options stay as they are.
    std::vector<uint8_t> image(51204, 0xFB);
    const uint32_t tag = XMemcardTovrelSave::kTag;
    std::memcpy(image.data(), &tag, 4);
    const std::vector<uint8_t> broken = ContinuePointStreamBuilder().Variables({{kOptionKey, 7}}).Bytes();
    std::copy(broken.begin(), broken.end() - 8, image.begin() + 4);  // cut inside the block
    WriteFile(g_MemCard.SlotPath(1), [&] {
        const std::vector<uint8_t> f = SaveSlotFile(image);
        return std::string(f.begin(), f.end());
    }());
    // A rescan and the device check both mark slot 0 damaged and read on past it.
    EXPECT_EQ(ReadSlots(), 1);
    EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusDamaged);
    EXPECT_EQ(mgr->m_SlotStatus[1], XMemcardGameSave::kStatusValid);
    EXPECT_EQ(CheckDevice(), 1);
    ASSERT_EQ(mgr->m_SlotStatus[1], XMemcardGameSave::kStatusValid);  // the tag is right
    KWWideString text;
    ASSERT_TRUE(mgr->GetSlotSaveText(text, 1));
    EXPECT_EQ(Narrow(text), "!!!Damaged");
    EXPECT_EQ(Load(1), 4);
    EXPECT_EQ(mgr->m_SlotStatus[1], XMemcardGameSave::kStatusDamaged);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(kOptionKey, 0), 0x20001u);
    // The work image does not keep what failed to load: it is a new game.
    fresh.Clear(false);
    ASSERT_TRUE(Work().ReadInto(fresh));
    EXPECT_EQ(fresh.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);
    std::memcpy(Work().m_Image.m_Area, image.data() + 4, 51200);
    AllowLevelRequest();
    EXPECT_FALSE(Work().ApplyLoad(true, -1));
    EXPECT_EQ(g_ContinuePointManager.GetVariable(kOptionKey, 0), 0x20001u);
    EXPECT_EQ(app->m_Loading, 0);

    // A file whose checksum is right but whose tag is not the game's: the scan marks the
    // slot damaged (it was empty before) and resets its image to a new game.
    ASSERT_EQ(mgr->m_SlotStatus[2], XMemcardGameSave::kStatusEmpty);
    std::vector<uint8_t> foreign(51204, 0xFB);
    const uint32_t otherTag = 0x12345678;
    std::memcpy(foreign.data(), &otherTag, 4);
    WriteFile(g_MemCard.SlotPath(2), [&] {
        const std::vector<uint8_t> f = SaveSlotFile(foreign);
        return std::string(f.begin(), f.end());
    }());
    EXPECT_EQ(ReadSlots(), 1);
    EXPECT_EQ(mgr->m_SlotStatus[2], XMemcardGameSave::kStatusDamaged);
    ASSERT_TRUE(mgr->GetSlotSaveText(text, 2));
    EXPECT_EQ(Narrow(text), "!!!Damaged");
    EXPECT_TRUE(mgr->m_pSlotImages[2]->IsValid(2));
    fresh.Clear(false);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pSlotImages[2])->ReadInto(fresh));
    EXPECT_EQ(fresh.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);
}

TEST_F(SaveFlows, LoadedOptionsOutOfRangeFallBackToTheirDefaults)
{
    // The live game has a music volume of its own; the saved one is out of range.
    app->m_Options.RegisterOptions();
    g_ContinuePointManager.SetVariable(0x5800000e, 50);
    const std::vector<uint8_t> stream = ContinuePointStreamBuilder()
                                            .Variables({{0x58000006, GetLevelTableRow(1)->m_Level},
                                                        {0x58000016, 0x10000},
                                                        {0x5800000e, 150},
                                                        {0x5800000d, 40},
                                                        {0x5800000a, uint32_t(-11)},
                                                        {0x58000019, 300}})
                                            .End()
                                            .Bytes();
    std::memcpy(Work().m_Image.m_Area, stream.data(), stream.size());
    AllowLevelRequest();
    ASSERT_TRUE(Work().ApplyLoad(true, -1));
    EXPECT_EQ(uint32_t(app->m_RequestedLevel), GetLevelTableRow(1)->m_Level);
    const XContinuePointManager& live = g_ContinuePointManager;
    EXPECT_EQ(live.GetVariable(0x5800000e, 77), 77u);  // dropped: the registered default holds
    EXPECT_EQ(app->m_Options.GetValue(0x5800000e), 70);
    EXPECT_EQ(live.GetVariable(0x5800000a, 77), 77u);
    EXPECT_EQ(live.GetVariable(0x58000019, 77), 77u);  // a keyboard binding past the key arrays
    EXPECT_EQ(live.GetVariable(0x5800000d, 77), 40u);
    EXPECT_EQ(live.GetVariable(0x58000016, 77), 0x10000u);
}

TEST_F(SaveFlows, StreamSizesAtTheEndOfTheArea)
{
    answers = {{"!CHOOSE SLOT!", 1}, {"!OVERWRITE SAVED DATA?!", 1}, {"!UNKNOWN ERROR SAVING GAME!", 1}};
    SetLiveGame(1, 0, 5);
    XBinaryBuffer base;
    g_ContinuePointManager.WriteContinuePoint(base);
    const int32_t empty = base.GetSize() + XContinuePointBlock::kHeaderSize;  // with an empty trigger block
    auto setStreamSize = [&](int32_t total) {
        XContinuePointBlock block;
        block.m_Header[XContinuePointBlock::kMagic] = XContinuePointBlock::kTriggerMagic;
        block.m_Header[XContinuePointBlock::kKey] = GetLevelTableRow(1)->m_Level;
        block.m_Header[XContinuePointBlock::kType] = XContinuePointBlock::kTriggerType;
        const std::vector<uint8_t> data = PatternBytes(size_t(total - empty));
        block.m_Buffer.Append(data.data(), int32_t(data.size()));
        block.m_Header[XContinuePointBlock::kLength] = uint32_t(data.size());
        g_ContinuePointManager.ClearTriggerBlocks();
        g_ContinuePointManager.AddTriggerBlock(block);
        XBinaryBuffer stream;
        g_ContinuePointManager.WriteContinuePoint(stream);
        return stream.GetSize();
    };

    // 51199 bytes (an odd-sized trigger record) round-trip.
    ASSERT_EQ(setStreamSize(51199), 51199);
    EXPECT_EQ(Save(), 1);
    const std::vector<uint8_t> saved = FileBytes(g_MemCard.SlotPath(0));
    XContinuePointManager back;
    EXPECT_EQ(ReadSlots(), 1);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pSlotImages[0])->ReadInto(back));
    ASSERT_EQ(back.GetTriggerBlockCount(), 1);
    EXPECT_EQ(back.GetTriggerBlock(0)->m_Buffer.GetSize(), 51199 - empty);

    // 51200 and 51204 bytes cannot be stored: the save fails visibly, the file stays.
    for (int32_t size : {51200, 51204}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(setStreamSize(size), size);
        seen.clear();
        EXPECT_EQ(Save(), 4);
        EXPECT_NE(std::find(seen.begin(), seen.end(), "!UNKNOWN ERROR SAVING GAME!"), seen.end());
        EXPECT_EQ(FileBytes(g_MemCard.SlotPath(0)), saved);
    }

    // After the slot images were released (a level commit) a save works again.
    ASSERT_EQ(setStreamSize(1000), 1000);
    mgr->ReleaseSlotImages();
    EXPECT_EQ(Save(), 1);
    EXPECT_NE(FileBytes(g_MemCard.SlotPath(0)), saved);

    // A scan after a level commit creates the images and reads the slots into them.
    mgr->ReleaseSlotImages();
    EXPECT_EQ(ReadSlots(), 1);
    ASSERT_NE(mgr->m_pSlotImages[0], nullptr);
    EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    back.Clear(false);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pSlotImages[0])->ReadInto(back));
    ASSERT_EQ(back.GetTriggerBlockCount(), 1);
    EXPECT_EQ(back.GetTriggerBlock(0)->m_Buffer.GetSize(), 1000 - empty);

    // Its file gone, the next scan marks the slot empty and its image a new game.
    std::filesystem::remove(g_MemCard.SlotPath(0));
    EXPECT_EQ(ReadSlots(), 1);
    EXPECT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusEmpty);
    back.Clear(false);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pSlotImages[0])->ReadInto(back));
    EXPECT_EQ(back.GetTriggerBlockCount(), 0);
    EXPECT_EQ(back.GetVariable(0x58000006, 0), GetLevelTableRow(0)->m_Level);
}

// A replayed level's save merges into the work image's earlier save; a work image that
// does not parse is refused visibly and nothing is written.
TEST_F(SaveFlows, ReplaySaveOverAWorkImageThatDoesNotParseIsRefused)
{
    answers = {{"!CHOOSE SLOT!", 1}, {"!UNKNOWN ERROR SAVING GAME!", 1}};
    SetLiveGame(1, 0, 5);
    app->m_Replay = 1;
    const std::vector<uint8_t> broken = ContinuePointStreamBuilder().Variables({{kOptionKey, 7}}).Bytes();
    std::memset(Work().m_Image.m_Area, 0xFB, sizeof Work().m_Image.m_Area);
    std::memcpy(Work().m_Image.m_Area, broken.data(), broken.size() - 8);  // cut inside the block
    const std::vector<uint8_t> area(Work().m_Image.m_Area, Work().m_Image.m_Area + sizeof Work().m_Image.m_Area);
    EXPECT_EQ(Save(), 4);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "!UNKNOWN ERROR SAVING GAME!"), seen.end());
    EXPECT_FALSE(std::filesystem::exists(g_MemCard.SlotPath(0)));
    EXPECT_EQ(std::vector<uint8_t>(Work().m_Image.m_Area, Work().m_Image.m_Area + sizeof Work().m_Image.m_Area), area);

    // Over a work image that parses, the replay's save goes through.
    seen.clear();
    XBinaryBuffer earlier;
    g_ContinuePointManager.WriteContinuePoint(earlier);
    std::memcpy(Work().m_Image.m_Area, earlier.GetData(), size_t(earlier.GetSize()));
    EXPECT_EQ(Save(), 1);
    EXPECT_TRUE(std::filesystem::exists(g_MemCard.SlotPath(0)));
    app->m_Replay = 0;
}

// The base manager's own names, as a game without labels of its own shows them.
TEST(SaveGameManagerBase, SlotLabelsAndGameName)
{
    XSaveGameManager base;
    base.m_CurrentSlot = 1;
    const std::pair<const char*, const char*> tags[] = {
        {"(mcSAVENAME1)", "GameSave #1"},
        {"(mcSAVENAME3)", "GameSave #3"},
        {"(mcSAVENAME)", "GameSave #2"},
        {"(mcNAME)", "Game"},
    };
    for (const auto& [tag, want] : tags) {
        KWWideString out;
        EXPECT_TRUE(base.AppendSaveTag(tag, out)) << tag;
        EXPECT_EQ(Narrow(out), want) << tag;
    }
}
