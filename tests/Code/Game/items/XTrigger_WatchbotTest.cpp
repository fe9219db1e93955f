// The watch-bot zone trigger: entering and leaving by the two radii and by message,
// nested zones on the watch-bot's zone count with the release to remote control, the
// mode request and path of mode 3, disabling, and the boost bit of word 2.
#include "Code/Game/items/XTrigger_Watchbot.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kWatchbotNoPath = XItemHandler_WatchBot::kNoPath;

class WatchbotZoneTest : public DeviceLevel {
protected:
    // The player with its watch-bot at the position, in the mode.
    XItemHandler_WatchBot* MakeWatchBot(const KWVector& at, int32_t mode)
    {
        XItemHandler_Player* player = MakePlayer();
        auto* item = static_cast<XItem*>(XItem::Create());
        auto* bot = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
        item->SetHandler(bot);
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        player->m_pWatchBotItem = item;
        bot->m_Mode = mode;
        return bot;
    }
    static void MoveBot(const KWVector& at) { g_PlayerHandler->m_pWatchBotItem->m_Position = at; }
    // The watch-bot takes the mode it was asked for.
    static void TakeRequest(XItemHandler_WatchBot* bot)
    {
        if (bot->m_RequestedMode) bot->m_Mode = bot->m_RequestedMode;
        bot->m_RequestedMode = 0;
    }
    // A zone trigger of the mode at x with inner and outer radii in tenths.
    static TriggerSpec Zone(float x, uint32_t mode, uint32_t path, uint32_t inner, uint32_t outer)
    {
        return TriggerSpec().Row(kRowWatchbotZone).At(x, 0, 0).Param(0, mode).Param(1, path).Param(3, inner).Param(4, outer);
    }
};

}  // namespace

// Two mode-3 zones of one path nest: the count goes 1, 2 on entry and 1, 0 on leaving
// beyond the outer radius; the last one out releases the watch-bot to mode 2 without a
// path. Two mode-1 zones hand over instead (the newer one holds the watch-bot alone).
TEST_F(WatchbotZoneTest, NestedZonesCountUpAndDownAndTheLastOutReleases)
{
    TriggerTableBuilder table;
    table.Add(Zone(0, 3, kWatchbotNoPath, 20, 40));
    table.Add(Zone(1, 3, kWatchbotNoPath, 20, 40));
    auto* a = Build<XTrigger_Watchbot>(table);
    auto* b = At<XTrigger_Watchbot>(1);
    ASSERT_EQ(a->GetClass(), &XTrigger_Watchbot::s_Class);
    XItemHandler_WatchBot* bot = MakeWatchBot({0.5f, 0, 0, 1}, 3);

    EXPECT_EQ(a->ProcessKind(), 3u);
    EXPECT_EQ(a->m_Engaged, 1);
    EXPECT_EQ(bot->m_ZoneCount, 1);
    b->ProcessKind();
    EXPECT_EQ(bot->m_ZoneCount, 2);
    a->ProcessKind();  // still inside: nothing more
    EXPECT_EQ(bot->m_ZoneCount, 2);
    EXPECT_EQ(bot->m_RequestedMode, 0);

    MoveBot({4.5f, 0, 0, 1});  // beyond A's outer radius, inside B's
    a->UpdateRange(3, 1e6f);  // engaged: the zone step whatever the band
    EXPECT_EQ(a->m_Engaged, 0);
    EXPECT_EQ(bot->m_ZoneCount, 1);
    EXPECT_EQ(bot->m_RequestedMode, 0);
    MoveBot({6.0f, 0, 0, 1});
    b->UpdateRange(3, 1e6f);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    EXPECT_EQ(bot->m_pControlTrigger, nullptr);
    EXPECT_EQ(bot->m_pPath, nullptr);
    EXPECT_EQ(bot->m_RequestedMode, 2);

    // Mode 1: the first zone asks for the mode; the second takes the watch-bot over.
    TriggerTableBuilder companion;
    companion.Add(Zone(0, 1, 0, 20, 0));
    companion.Add(Zone(1, 1, 0, 20, 0));
    a = Build<XTrigger_Watchbot>(companion);
    b = At<XTrigger_Watchbot>(1);
    bot = MakeWatchBot({0.5f, 0, 0, 1}, 2);
    a->ProcessKind();
    EXPECT_EQ(bot->m_RequestedMode, 1);
    a->ProcessKind();  // a pending request is not repeated
    TakeRequest(bot);
    b->ProcessKind();
    EXPECT_EQ(bot->m_pControlTrigger, b);
    EXPECT_EQ(bot->m_ZoneCount, 1);
    manager.SendMessage(a, KWTrigger::MSG_OFF);  // not the mode trigger: nothing
    EXPECT_EQ(bot->m_ZoneCount, 1);
    EXPECT_EQ(bot->m_RequestedMode, 0);
    manager.SendMessage(b, KWTrigger::MSG_OFF);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    EXPECT_EQ(bot->m_RequestedMode, 2);
}

// A zone engaged by message 0x100 takes the watch-bot on its next step (count 1) and,
// left beyond its outer radius, releases it to mode 2.
TEST_F(WatchbotZoneTest, AZoneEngagedByMessageReleasesWhenLeft)
{
    auto* a = Build<XTrigger_Watchbot>(Zone(0, 3, kWatchbotNoPath, 20, 40));
    XItemHandler_WatchBot* bot = MakeWatchBot({0.5f, 0, 0, 1}, 3);
    manager.SendMessage(a, KWTrigger::MSG_ON);
    ASSERT_EQ(a->m_Engaged, 1);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    a->UpdateRange(3, 1e6f);
    EXPECT_EQ(bot->m_ZoneCount, 1);
    EXPECT_EQ(bot->m_pControlTrigger, a);
    a->UpdateRange(3, 1e6f);  // held: counted once
    EXPECT_EQ(bot->m_ZoneCount, 1);
    MoveBot({4.5f, 0, 0, 1});
    a->UpdateRange(3, 1e6f);
    EXPECT_EQ(a->m_Engaged, 0);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    EXPECT_EQ(bot->m_pControlTrigger, nullptr);
    EXPECT_EQ(bot->m_RequestedMode, 2);
}

// The outer radius ends the zone only when above 0 and above the inner one; otherwise
// only message 0x200 or disabling leaves it.
TEST_F(WatchbotZoneTest, OuterRadiusNotAboveInnerNeverLeavesByDistance)
{
    const struct {
        uint32_t inner, outer;
        bool leaves;
    } cases[] = {{20, 0, false}, {20, 20, false}, {20, 10, false}, {20, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outer);
        auto* zone = Build<XTrigger_Watchbot>(Zone(0, 3, kWatchbotNoPath, c.inner, c.outer));
        XItemHandler_WatchBot* bot = MakeWatchBot({1.9f, 0, 0, 1}, 3);
        zone->ProcessKind();
        ASSERT_EQ(zone->m_Engaged, 1);
        MoveBot({100, 0, 0, 1});
        zone->ProcessKind();
        EXPECT_EQ(zone->m_Engaged, c.leaves ? 0 : 1);
        EXPECT_EQ(bot->m_ZoneCount, c.leaves ? 0 : 1);
    }
    // 0x200 and disabling leave.
    auto* zone = Build<XTrigger_Watchbot>(Zone(0, 3, kWatchbotNoPath, 20, 0));
    XItemHandler_WatchBot* bot = MakeWatchBot({0, 0, 0, 1}, 3);
    zone->ProcessKind();
    manager.SendMessage(zone, KWTrigger::MSG_OFF);
    EXPECT_EQ(zone->m_Engaged, 0);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    zone->ProcessKind();
    ASSERT_EQ(bot->m_ZoneCount, 1);
    zone->Disable();
    EXPECT_EQ(zone->m_Engaged, 0);
    EXPECT_EQ(bot->m_ZoneCount, 0);
    EXPECT_FALSE(zone->IsEnabled());
}

// Mode 3 sets the path of word 1 only when it differs from the watch-bot's; a missing
// watch-bot leaves everything alone; bit 0x4 of word 2 allows boosting.
TEST_F(WatchbotZoneTest, PathModeRequestsAndBoostBit)
{
    auto* same = Build<XTrigger_Watchbot>(Zone(0, 3, kWatchbotNoPath, 20, 0).Param(2, 0x4));
    EXPECT_EQ(same->ProcessKind(), 3u);  // no player, no watch-bot
    EXPECT_EQ(same->m_Engaged, 0);
    XItemHandler_WatchBot* bot = MakeWatchBot({0, 0, 0, 1}, 1);
    same->ProcessKind();
    EXPECT_EQ(bot->m_RequestedMode, 3);  // waits: there is no game view to fade
    EXPECT_EQ(bot->GetPathId(), kWatchbotNoPath);  // the path is already none
    EXPECT_TRUE(same->AllowsBoost());

    auto* other = Build<XTrigger_Watchbot>(Zone(0, 3, 0x0B000077, 20, 0).Param(2, 0x3));
    bot = MakeWatchBot({0, 0, 0, 1}, 3);
    manager.SendMessage(other, KWTrigger::MSG_ON);
    EXPECT_EQ(other->m_Engaged, 1);
    // No level path has the id: the watch-bot is given none.
    EXPECT_EQ(bot->GetPathId(), kWatchbotNoPath);
    EXPECT_FALSE(other->AllowsBoost());
}

// Only a path-mode zone gives the watch-bot its path: a zone of another mode leaves the
// path it has.
TEST_F(WatchbotZoneTest, OnlyThePathModeSetsThePath)
{
    constexpr HashCode kRoute = 0x0B000031;
    MapSpec m = MapSpec::Row(1);
    m.paths = {MapSpec::Path::Through(kRoute, {{0, 0, 0}, {10, 0, 0}})};
    MapFileFixture map(std::vector<MapSpec>{m});
    ASSERT_TRUE(map.Linked());
    ASSERT_NE(g_GameItemEnv.AddMap(map.File(), MapFileFixture::Code(0), nullptr), nullptr);
    g_GameItemEnv.m_PathManager.CreateLists();
    g_GameItemEnv.m_PathManager.Build();
    for (const uint32_t mode : {1u, 2u}) {
        auto* zone = Build<XTrigger_Watchbot>(Zone(0, mode, 0, 20, 0));
        XItemHandler_WatchBot* bot = MakeWatchBot({0, 0, 0, 1}, 3 - int32_t(mode));
        bot->SetPath(g_GameItemEnv.m_PathManager.FindPath(kRoute));
        ASSERT_EQ(bot->GetPathId(), kRoute);
        zone->ProcessKind();
        EXPECT_EQ(zone->m_Engaged, 1) << mode;
        EXPECT_EQ(bot->m_RequestedMode, int32_t(mode));
        EXPECT_EQ(bot->GetPathId(), kRoute) << mode;
    }
    g_GameItemEnv.m_PathManager.Clear();
    g_GameItemEnv.ReleaseMaps();
}
