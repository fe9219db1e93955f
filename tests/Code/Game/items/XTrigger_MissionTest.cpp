// The mission trigger: starting, counting and ending by count or by time-out with the
// mission table and output links, the flags, the briefing's mode 15, the countdown under
// a menu mode, the linked clock, the 40-byte state record, CompleteMission and a mission
// deleted while it is the current one.
#include "Code/Game/items/XTrigger_Mission.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudCountdown.h"
#include "Code/Game/hud/XHudTimer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Clock.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/HudFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kMission = 0x54000005, kCounter = 0x47000010;
constexpr uint32_t kRowMission = 53, kRowClock = 55;
constexpr int kCountLinkTarget = 1, kTimeOutLinkTarget = 2;

struct MissionApp : InventoryApp {
    const GrowableArray<XMissionDefinition>* GetMissionDefinitions() override { return &missions; }
    XHud* GetHud() override { return &hud; }
    GrowableArray<XMissionDefinition> missions{0, 4};
    XHud hud;
};

const XTriggerManager::TypeEntry kTypes[] = {
    {0, &RecordingTrigger::s_Class}, {37, &XTrigger_Clock::s_Class}, {72, &XTrigger_Mission::s_Class}};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class MissionTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        AddMissionDefinition(app.missions, kMission, kCounter);
        AddPickupDefinition(app.definitions, kCounter, 0, 3);
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
        g_PlayerItem = static_cast<XItem*>(XItem::Create());
    }
    void TearDown() override
    {
        manager.Clear();
        g_PlayerHandler = nullptr;
        delete player;
        delete g_PlayerItem;
        g_PlayerItem = nullptr;
        g_GameItemEnv.m_MusicLock = 0;
        g_FrameRate.frameFactor = 1.0f;
    }
    // The HUD's timer display, made here (the test has no HUD file), so that what the
    // mission shows can be read.
    XHudTimer* GiveHudTimer()
    {
        if (!app.hud.m_pTimer) app.hud.m_pTimer = new XHudTimer(&app.hud.m_pTimer);
        auto* timer = static_cast<XHudTimer*>(app.hud.m_pTimer);
        timer->m_Value = -1.0f;
        return timer;
    }
    // Mission 0 with the given words, its links 6 and 7 to recording triggers 1 and 2,
    // and further missions (words 0 and 1) after them.
    XTrigger_Mission* Build(float time, float bonus, uint32_t count, uint32_t flags, HashCode id = kMission,
                            int extraMissions = 0)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowMission).Param(0, id).Param(1, Bits(time)).Param(2, Bits(bonus))
                      .Param(3, count).Param(4, flags).Target(6, kCountLinkTarget).Target(7, kTimeOutLinkTarget));
        table.Add(TriggerSpec().Row(kRowRecording));
        table.Add(TriggerSpec().Row(kRowRecording));
        for (int i = 0; i < extraMissions; ++i)
            table.Add(TriggerSpec().Row(kRowMission).Param(0, kMission + 1 + HashCode(i)).Param(1, Bits(10.0f)));
        EXPECT_TRUE(BuildTriggers(manager, table, kTypes, 3));
        return Mission(0);
    }
    // A new player: an empty mission table.
    void NewPlayer()
    {
        XItem* item = g_PlayerItem;  // the player's destructor lets go of the player item
        delete player;
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
        g_PlayerItem = item;
    }
    XTrigger_Mission* Mission(int i) { return static_cast<XTrigger_Mission*>(manager.GetTrigger(i)); }
    RecordingTrigger* Link(int i) { return static_cast<RecordingTrigger*>(manager.GetTrigger(i)); }
    void On(XTrigger_Mission* m) { manager.SendMessage(m, KWTrigger::MSG_ON); }
    void Frames(XTrigger_Mission* m, int n)
    {
        for (int i = 0; i < n; ++i) m->UpdateRange(0, 0.0f);
    }
    int32_t State() { return player->m_Missions.GetCount(kMission); }

    MissionApp app;
    XTriggerManager manager;
    XItemHandler_Player* player = nullptr;
};

// The mission's endings as one table: each case starts the mission (with the table's state
// given first), sends further 0x100 messages, runs frames, and expects the ending's link,
// the mission table's state and the remaining time.
TEST_F(MissionTriggerTest, Endings)
{
    struct Case {
        const char* name;
        float time, bonus;
        uint32_t count, flags;
        int32_t stateBefore;  // 0: none
        int messages;         // further 0x100 after the start
        int frames;
        int link;             // 6, 7, or 0 while running
        int32_t stateAfter;
        float remaining;      // checked when >= 0
        bool counterFull = false;  // the mission's counter item at its maximum
    } cases[] = {
        {"three more messages", 0, 0, 3, 0, 0, 2, 1, 0, 1, -1},
        {"third counted message ends", 0, 0, 3, 0, 0, 3, 1, 6, 3, -1},
        {"count 0 with the mission active", 0, 0, 0, 0, 1, -1, 0, 6, 3, -1},
        {"count ending keeps the state", 0, 0, 0, XTrigger_Mission::FLAG_COUNT_KEEPS_STATE, 1, -1, 0, 6, 1, -1},
        {"bonus time", 30, 5, 5, 0, 0, 2, 60, 0, 1, 39.0f},
        {"time-out", 30, 5, 5, 0, 0, 2, 2500, 7, 2, 0.0f},
        {"time-out keeps the state", 2, 0, 0, XTrigger_Mission::FLAG_TIMEOUT_KEEPS_STATE, 0, 0, 200, 7, 1, 0.0f},
        {"counter item full", 0, 0, 5, XTrigger_Mission::FLAG_END_AT_MAXIMUM, 0, 0, 1, 6, 3, -1, true},
        {"counter item full without the flag", 0, 0, 5, 0, 0, 0, 1, 0, 1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewPlayer();
        if (c.stateBefore) player->m_Missions.Set(kMission, c.stateBefore);
        if (c.counterFull) player->m_Pickups.Add(kCounter, 3);
        XTrigger_Mission* m = Build(c.time, c.bonus, c.count, c.flags);
        On(m);
        for (int i = 0; i < c.messages; ++i) On(m);
        Frames(m, c.frames);
        const std::vector<RecordingTrigger::Message> fired{{0x101, 0}};
        EXPECT_EQ(Link(kCountLinkTarget)->messages, c.link == 6 ? fired : std::vector<RecordingTrigger::Message>{});
        EXPECT_EQ(Link(kTimeOutLinkTarget)->messages, c.link == 7 ? fired : std::vector<RecordingTrigger::Message>{});
        EXPECT_EQ(m->m_Started, c.link == 0 ? 1 : 0);
        EXPECT_EQ(State(), c.stateAfter);
        if (c.remaining >= 0) {
            EXPECT_NEAR(m->m_Remaining, c.remaining, 0.02f);
        }
        if (c.link) {
            EXPECT_EQ(app.m_pMissionTrigger, nullptr);
        }
        manager.Clear();
    }
}

// 0x200 ends a running mission by time-out with its time left kept; flag 0x2000 leaves
// the current-mission reference.
TEST_F(MissionTriggerTest, OffEndsByTimeOutAndKeepsTheTime)
{
    for (uint32_t flags : {0u, uint32_t(XTrigger_Mission::FLAG_KEEPS_CURRENT)}) {
        XTrigger_Mission* m = Build(30, 0, 3, flags);
        On(m);
        EXPECT_EQ(app.m_pMissionTrigger, m);
        Frames(m, 60);
        manager.SendMessage(m, KWTrigger::MSG_OFF);
        EXPECT_EQ(Link(kTimeOutLinkTarget)->messages.size(), 1u);
        EXPECT_NEAR(m->m_Remaining, 29.0f, 0.01f);
        EXPECT_EQ(State(), XMissionTable::kCompleted);
        EXPECT_EQ(app.m_pMissionTrigger, flags ? m : nullptr);
        // Deleted while it is the current mission: the reference goes with it.
        manager.Clear();
        EXPECT_EQ(app.m_pMissionTrigger, nullptr);
        NewPlayer();
    }
}

// While another mission is current, 0x100 to a second one is ignored; the current one
// counts it and ends in the next frame.
TEST_F(MissionTriggerTest, SecondMissionWaitsForTheCurrentOne)
{
    XTrigger_Mission* m = Build(30, 0, 1, 0, kMission, 1);
    XTrigger_Mission* other = Mission(3);
    On(m);
    On(other);
    EXPECT_EQ(other->m_Started, 0);
    On(m);
    EXPECT_EQ(m->m_Count, -1);
    EXPECT_EQ(m->m_Started, 1);
    Frames(m, 1);
    EXPECT_EQ(m->m_Started, 0);
    EXPECT_EQ(Link(kCountLinkTarget)->messages.size(), 1u);
}

// Without a briefing only a timed mission becomes the current one; a dying player (move
// state 29) holds the countdown until the state ends.
TEST_F(MissionTriggerTest, OnlyATimedMissionIsCurrentAndADyingPlayerHoldsItsTime)
{
    XTrigger_Mission* untimed = Build(0, 0, 2, 0);
    On(untimed);
    EXPECT_EQ(untimed->m_Started, 1);
    EXPECT_EQ(app.m_pMissionTrigger, nullptr);
    manager.Clear();
    NewPlayer();
    XTrigger_Mission* m = Build(30, 0, 0, 0);
    On(m);
    EXPECT_EQ(app.m_pMissionTrigger, m);
    Frames(m, 60);
    EXPECT_NEAR(m->m_Remaining, 29.0f, 1e-3f);
    player->m_MoveState = 29;
    Frames(m, 60);
    EXPECT_NEAR(m->m_Remaining, 29.0f, 1e-3f);
    player->m_MoveState = 0;
    Frames(m, 60);
    EXPECT_NEAR(m->m_Remaining, 28.0f, 1e-3f);
}

// A mission without an id keeps no table state: 0x100 starts it and the next 0x100 ends it
// by count whatever its count word. Without the player item or its handler a mission does
// not end by its counter item.
TEST_F(MissionTriggerTest, WithoutAnIdOrAPlayerNoTableIsRead)
{
    for (HashCode none : {HashCode(0), HashCode(0x54000000)}) {
        SCOPED_TRACE(none);
        XTrigger_Mission* m = Build(0, 0, 3, 0, none);
        On(m);
        EXPECT_EQ(m->m_Started, 1);
        On(m);
        EXPECT_EQ(m->m_Started, 0);
        EXPECT_EQ(Link(kCountLinkTarget)->messages.size(), 1u);
        manager.Clear();
        NewPlayer();
    }
    // The counter item is full, but the player item or its handler is missing.
    XTrigger_Mission* m = Build(0, 0, 5, XTrigger_Mission::FLAG_END_AT_MAXIMUM);
    On(m);
    ASSERT_EQ(m->m_Started, 1);
    player->m_Pickups.Add(kCounter, 3);
    XItem* item = g_PlayerItem;
    g_PlayerItem = nullptr;
    Frames(m, 1);
    g_PlayerItem = item;
    g_PlayerHandler = nullptr;
    Frames(m, 1);
    g_PlayerHandler = player;
    EXPECT_EQ(m->m_Started, 1);
    EXPECT_TRUE(Link(kCountLinkTarget)->messages.empty());
    Frames(m, 1);
    EXPECT_EQ(m->m_Started, 0) << "with both back it ends";
    EXPECT_EQ(Link(kCountLinkTarget)->messages.size(), 1u);
}

// A timed mission shows its time each frame; under a menu mode (1-3) it stops unless
// flag 0x400 keeps it running, and the display is not refreshed either way.
TEST_F(MissionTriggerTest, CountdownUnderAMenu)
{
    for (uint32_t flags : {0u, uint32_t(XTrigger_Mission::FLAG_RUNS_UNDER_MENU)}) {
        XTrigger_Mission* m = Build(30, 0, 0, flags);
        XHudTimer* timer = GiveHudTimer();
        On(m);
        Frames(m, 1);
        EXPECT_EQ(timer->m_Value, 30.0f - 1.0f / 60);
        Frames(m, 1);
        const float after2 = m->m_Remaining;
        EXPECT_LT(after2, 30.0f - 1.0f / 60);
        EXPECT_EQ(timer->m_Value, after2);
        float before = after2;
        for (int32_t menu : {1, 2, 3}) {
            SCOPED_TRACE(menu);
            app.PushMode(menu);
            Frames(m, 30);
            EXPECT_EQ(timer->m_Value, after2);  // not refreshed
            EXPECT_NEAR(m->m_Remaining, flags ? before - 0.5f : before, 1e-3f);
            before = m->m_Remaining;
            app.PopMode(menu, true);
        }
        // Any other mode on top is no menu: the countdown runs and shows.
        app.PushMode(XGameApp::kModePause);
        Frames(m, 30);
        EXPECT_NEAR(m->m_Remaining, before - 0.5f, 1e-3f);
        EXPECT_EQ(timer->m_Value, m->m_Remaining);
        app.PopMode(XGameApp::kModePause, true);
        manager.Clear();
        NewPlayer();
    }
}

// The briefing under a menu mode waits in mode 15 below the menu until the menu closes.
TEST_F(MissionTriggerTest, BriefingThroughModeFifteen)
{
    XTrigger_Mission* m = Build(30, 0, 0, XTrigger_Mission::FLAG_BRIEFING);
    app.PushMode(1);
    On(m);
    ASSERT_EQ(app.m_Modes.GetCount(), 2);
    EXPECT_EQ(app.m_Modes[0], XGameApp::kModeMission);
    EXPECT_EQ(app.m_Modes[1], 1);
    EXPECT_EQ(app.m_pMissionTrigger, m);
    EXPECT_EQ(m->m_BriefingShown, 0);
    Frames(m, 5);
    EXPECT_EQ(m->m_Remaining, 30.0f);  // not running before the briefing
    EXPECT_EQ(m->m_BriefingShown, 0);  // nor shown while another mode is on top
    app.PopMode(1, false);
    Frames(m, 1);
    EXPECT_EQ(m->m_BriefingShown, 1);
    EXPECT_EQ(m->m_BriefingDone, 1);
    EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeMission));
    EXPECT_LT(m->m_Remaining, 30.0f);
    // The screen's end marks the briefing done and takes mode 15 off the stack.
    m->m_BriefingDone = 0;
    app.PushMode(XGameApp::kModeMission);
    app.PushMode(XGameApp::kModePause);
    m->MarkShownAndPopMode();
    EXPECT_EQ(m->m_BriefingDone, 1);
    EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeMission));

    // A mission without a briefing takes a waiting mode 15 off the stack, even below a menu.
    manager.Clear();
    NewPlayer();
    XTrigger_Mission* plain = Build(30, 0, 0, 0);
    app.PushMode(XGameApp::kModeMission);
    app.PushMode(1);
    On(plain);
    EXPECT_EQ(plain->m_BriefingShown, 1);
    EXPECT_EQ(plain->m_BriefingDone, 1);
    ASSERT_EQ(app.m_Modes.GetCount(), 2);
    EXPECT_EQ(app.m_Modes[1], 1);
    EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeMission));
}

// The linked clock: message 0x100 on the first frame, the time each frame (75.5 s as 1
// minute, 15 seconds, 50 hundredths), 0x200 at the end.
TEST_F(MissionTriggerTest, LinkedClock)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMission).Param(0, kMission).Param(1, Bits(75.5f)).Target(2, 1));
    table.Add(TriggerSpec().Row(kRowClock));
    ASSERT_TRUE(BuildTriggers(manager, table, kTypes, 3));
    XTrigger_Mission* m = Mission(0);
    KWTrigger* clock = manager.GetTrigger(1);
    auto* item = static_cast<XItem*>(XItem::Create());
    auto* hands = static_cast<XItemHandler_Clock*>(XItemHandler_Clock::Create());
    item->SetHandler(hands);
    clock->m_pItem = item;
    XHudTimer* timer = GiveHudTimer();
    On(m);
    g_FrameRate.frameFactor = 0.0f;
    // Before the clock's item is there the countdown still runs and the clock is started.
    clock->m_pItem = nullptr;
    Frames(m, 1);
    EXPECT_EQ(timer->m_Value, 75.5f);
    EXPECT_EQ(*clock->GetTimerFlag(), 1);
    clock->m_pItem = item;
    timer->m_Value = -1.0f;
    Frames(m, 1);
    EXPECT_EQ(timer->m_Value, 75.5f);
    EXPECT_EQ(*clock->GetTimerFlag(), 1);
    EXPECT_EQ(hands->m_Hours, 1);
    EXPECT_EQ(hands->m_Minutes, 15);
    EXPECT_EQ(hands->m_Seconds, 50);
    manager.SendMessage(m, KWTrigger::MSG_OFF);
    EXPECT_EQ(*clock->GetTimerFlag(), 0);
    clock->m_pItem = nullptr;
    delete item;
}

// The 40-byte record: a restored mission continues its countdown.
TEST_F(MissionTriggerTest, StateRecordContinuesTheCountdown)
{
    XTrigger_Mission* m = Build(30, 0, 3, 0);
    On(m);
    Frames(m, 600);
    XBinaryBuffer buffer;
    ASSERT_EQ(m->SaveState(buffer), 40);
    manager.Clear();
    m = Build(30, 0, 3, 0);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(m->LoadState(buffer, 36, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(m->LoadState(buffer, 40, 0));
    EXPECT_EQ(m->m_Started, 1);
    EXPECT_EQ(m->m_Count, 2);
    EXPECT_EQ(m->m_BriefingDone, 1);
    EXPECT_NEAR(m->m_Remaining, 20.0f, 0.01f);
    Frames(m, 60);
    EXPECT_NEAR(m->m_Remaining, 19.0f, 0.01f);
}

// The application's completion: the mission ends without a link and is marked completed;
// a mission with music locks the music while it runs.
TEST_F(MissionTriggerTest, CompleteMissionAndMusic)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMission).Param(0, kMission).Param(1, Bits(30.0f)).Param(5, 0x1B000004));
    ASSERT_TRUE(BuildTriggers(manager, table, kTypes, 3));
    XTrigger_Mission* m = Mission(0);
    On(m);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    m->CompleteMission();
    EXPECT_EQ(m->m_Started, 0);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);
    EXPECT_EQ(State(), XMissionTable::kCompleted);
    EXPECT_EQ(app.m_pMissionTrigger, nullptr);
}

// The briefing on the mission screen (HUD element 0x40): the screen takes the mission as
// its owner, mode 15 stays on top and the mission waits while it plays; its end marks the
// briefing done and takes mode 15 off. Without the screen the briefing counts as done at
// once and mode 15 does not stay behind either. Then the mission runs.
TEST_F(MissionTriggerTest, BriefingOnTheMissionScreen)
{
    g_Hud = &app.hud;
    for (bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "with the mission screen" : "without it");
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        std::unique_ptr<RegisteredGeoFile> file = screen ? MakeHudFile() : nullptr;
        XTrigger_Mission* m = Build(30, 0, 0, XTrigger_Mission::FLAG_BRIEFING);
        On(m);
        EXPECT_EQ(app.m_pMissionTrigger, m);
        EXPECT_EQ(m->m_BriefingShown, 1);
        XHudCountdown* countdown = app.hud.GetCountdown();
        if (screen) {
            ASSERT_NE(countdown, nullptr);
            EXPECT_EQ(countdown->m_pMissionTrigger, m);
            EXPECT_EQ(app.GetTopMode(), XGameApp::kModeMission);
            EXPECT_EQ(m->m_BriefingDone, 0);
            Frames(m, 5);
            EXPECT_EQ(m->m_Remaining, 30.0f);  // waits for the screen
            for (int i = 0; i < 300 && app.IsModeOnStack(XGameApp::kModeMission); ++i) countdown->Tick(false);
        } else {
            EXPECT_EQ(countdown, nullptr);
        }
        EXPECT_EQ(m->m_BriefingDone, 1);
        EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeMission));
        Frames(m, 1);
        EXPECT_LT(m->m_Remaining, 30.0f);
        manager.Clear();
        NewPlayer();
        KWDisplay::DeleteInstance();
    }
    g_Hud = nullptr;
}

}  // namespace
