// The door trigger: its openers and radii, the camera that keeps it open, its lock and
// locked message, its item's removal and its record.
#include "Code/Game/items/XTrigger_Door.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItemHandler_Door.h"
#include "Code/Game/player/XCameraState.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <tuple>

namespace {

using namespace TestSupport;

uint32_t DoorFloat(float f) { return std::bit_cast<uint32_t>(f); }

class DoorTriggerTest : public DeviceLevel {
protected:
    // A door at the origin opening within 3 and shutting beyond 4 (horizontally).
    XTrigger_Door* Door(uint32_t who = 0, uint32_t options = 0, uint32_t locked = 0, uint32_t text = 0)
    {
        return Build<XTrigger_Door>(TriggerSpec().Row(kRowDoor).Entity(int32_t(kDeviceScript)).Param(0, locked)
                                        .Param(1, DoorFloat(30)).Param(2, DoorFloat(40)).Param(3, who)
                                        .Param(4, options).Param(5, text));
    }
    void Step(XTrigger_Door* d, int n = 1)
    {
        for (int i = 0; i < n; ++i) d->ProcessDormant();
    }
    // An item of the game list at the position.
    XItem* ListItem(int list, const KWVector& position)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = position;
        g_GameItemEnv.AddItemLast(item, 0);
        item->SetListMask(1u << list);
        return item;
    }
};

}  // namespace

// The door opens within the opening radius, stays open within the closing radius and
// shuts beyond it; the step runs on every third ProcessKind; distances are horizontal
// unless option 0x2.
TEST_F(DoorTriggerTest, OpensAndShutsByThePlayersDistance)
{
    XTrigger_Door* d = Door();
    ASSERT_EQ(d->GetClass(), &XTrigger_Door::s_Class);
    EXPECT_TRUE(d->m_State & KWTrigger::STATE_NEVER_FAR);
    MakePlayer({3.5f, 10.0f, 0.0f, 1.0f});
    Step(d);
    EXPECT_EQ(d->m_Open, 0);
    g_PlayerItem->m_Position.x = 2.5f;
    EXPECT_EQ(d->ProcessKind(), 3u);  // the first call steps
    EXPECT_EQ(d->m_Open, 1);
    g_PlayerItem->m_Position.x = 5.0f;
    d->ProcessKind();
    d->ProcessKind();
    EXPECT_EQ(d->m_Open, 1);  // the next step is the third call
    d->ProcessKind();
    EXPECT_EQ(d->m_Open, 0);
    g_PlayerItem->m_Position.x = 2.5f;
    Step(d);
    EXPECT_EQ(d->m_Open, 1);
    g_PlayerItem->m_Position.x = 3.5f;  // within the closing radius
    Step(d);
    EXPECT_EQ(d->m_Open, 1);

    // In 3-D the player 10 above is out of reach.
    XTrigger_Door* d3 = Door(0, XTrigger_Door::OPT_3D);
    g_PlayerItem->m_Position = {2.5f, 10.0f, 0.0f, 1.0f};
    Step(d3);
    EXPECT_EQ(d3->m_Open, 0);
    g_PlayerItem->m_Position.y = 0.0f;
    Step(d3);
    EXPECT_EQ(d3->m_Open, 1);
}

// Openers by word 3: the player, or the nearest item of game list 0, 1 or 3, or all three.
TEST_F(DoorTriggerTest, OpenerLists)
{
    MakePlayer({0, 0, 0, 1});  // the player stands at the door but opens only for word 3 = 0
    XItem* inList1 = ListItem(1, {2.0f, 0, 0, 1});
    XItem* inList3 = ListItem(3, {20.0f, 0, 0, 1});
    const struct {
        uint32_t who;
        bool opens;
    } rows[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
    for (const auto& r : rows) {
        XTrigger_Door* d = Door(r.who);
        Step(d);
        EXPECT_EQ(d->m_Open, r.opens ? 1 : 0) << r.who;
    }

    // One list's item near at a time, the player away: which words 0-5 open the door.
    g_PlayerItem->m_Position.x = 50.0f;
    XItem* inList0 = ListItem(0, {20.0f, 0, 0, 1});
    const struct {
        XItem* near;
        bool opens[6];
    } lists[] = {
        {inList0, {false, true, false, false, true, false}},
        {inList1, {false, false, true, false, true, false}},
        {inList3, {false, false, false, true, true, false}},
    };
    for (const auto& l : lists) {
        for (XItem* item : {inList0, inList1, inList3}) item->m_Position.x = item == l.near ? 2.0f : 20.0f;
        for (uint32_t who = 0; who < 6; ++who) {
            XTrigger_Door* d = Door(who);
            Step(d);
            EXPECT_EQ(d->m_Open, l.opens[who] ? 1 : 0) << "list item " << (l.near == inList0 ? 0 : l.near == inList1 ? 1 : 3) << ", word " << who;
        }
    }
}

// An open door stays open while the camera is near, looks at it, tracks, or the
// watch-bot is near.
TEST_F(DoorTriggerTest, CameraKeepsAnOpenDoorOpen)
{
    XItemHandler_Player* player = MakePlayer({2.0f, 0, 0, 1});
    XTrigger_Door* d = Door();
    Step(d);
    ASSERT_EQ(d->m_Open, 1);
    g_PlayerItem->m_Position.x = 50.0f;
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(0, 0, 20);
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* name;
        KWVector cameraAt;
        KWVector lookAt;
        int32_t mode;
        bool botNear;
        bool open;
    } cases[] = {
        {"camera near", {3.0f, 0, 0, 1}, {50, 0, 0, 1}, 1, false, true},
        {"looks at the door", {10.0f, 0, 0, 1}, {1, 0, 0, 1}, 1, false, true},
        {"tracking", {10.0f, 0, 0, 1}, {50, 0, 0, 1}, 2, false, true},
        {"watch-bot near", {10.0f, 0, 0, 1}, {50, 0, 0, 1}, 1, true, true},
        {"none", {10.0f, 0, 0, 1}, {50, 0, 0, 1}, 1, false, false},
    };
    XItem* bot = static_cast<XItem*>(XItem::Create());
    bot->m_Position = {1.0f, 0, 0, 1};
    g_GameItemEnv.AddItemLast(bot, 0);
    for (const Case& c : cases) {
        d->m_Open = 1;
        g_CameraItem->m_Position = c.cameraAt;
        g_CameraState.m_Target = c.lookAt;
        camera->m_Mode = c.mode;
        player->m_pWatchBotItem = c.botNear ? bot : nullptr;
        Step(d);
        EXPECT_EQ(d->m_Open, c.open ? 1 : 0) << c.name;
    }
}

// A locked door shows its message once per approach; 0x400 while open lets it shut
// first and then locks it; 0x800 unlocks.
TEST_F(DoorTriggerTest, LockAndLockedMessage)
{
    XHud hud;
    g_Hud = &hud;
    ClearHudMessageQueue();
    auto queued = [] {
        std::vector<int32_t> texts;
        for (const XHudMessage& m : g_HudMessageQueue) texts.push_back(m.textId);
        return texts;
    };
    XTrigger_Door* d = Door(0, 0, 1, 0x45000123);
    EXPECT_EQ(d->m_Locked, 1);
    MakePlayer({10.0f, 0, 0, 1});
    Step(d);
    EXPECT_EQ(d->m_MessageShown, 0);
    EXPECT_TRUE(queued().empty());
    g_PlayerItem->m_Position.x = 2.0f;
    Step(d, 3);
    EXPECT_EQ(d->m_MessageShown, 1);
    EXPECT_EQ(queued(), (std::vector<int32_t>{0x45000123})) << "once while the player stays";
    EXPECT_EQ(hud.m_ForcedMessageBox, 0) << "an ordinary message";
    EXPECT_EQ(d->m_Open, 0);  // locked: stays shut
    g_PlayerItem->m_Position.x = 10.0f;
    Step(d);
    EXPECT_EQ(d->m_MessageShown, 0);  // shown again on the next approach
    g_PlayerItem->m_Position.x = 2.0f;
    Step(d);
    EXPECT_EQ(queued(), (std::vector<int32_t>{0x45000123, 0x45000123}));
    g_PlayerItem->m_Position.x = 10.0f;
    Step(d);
    g_Hud = nullptr;
    ClearHudMessageQueue();

    d->ReceiveMessage(0x800, nullptr);
    g_PlayerItem->m_Position.x = 2.0f;
    Step(d);
    ASSERT_EQ(d->m_Open, 1);
    d->ReceiveMessage(0x400, nullptr);
    EXPECT_EQ(d->m_Locked, 0);
    EXPECT_EQ(d->m_LockPending, 1);
    Step(d);
    EXPECT_EQ(d->m_Open, 0);  // shuts at once with a lock pending
    Step(d);
    EXPECT_EQ(d->m_Open, 0);  // and stays shut
    d->ApplyPendingLock();  // the handler's shut event
    EXPECT_EQ(d->m_Locked, 1);
    EXPECT_EQ(d->m_LockPending, 0);
    d->ReceiveMessage(0x400, nullptr);  // shut: locks at once
    EXPECT_EQ(d->m_Locked, 1);
}

// Word 5 of 0, 0x45000000 (the text type alone) or -1 names no locked message: nothing
// is shown however near the player comes.
TEST_F(DoorTriggerTest, NoLockedMessageWithoutAText)
{
    for (uint32_t text : {0u, 0x45000000u, 0xFFFFFFFFu}) {
        XTrigger_Door* d = Door(0, 0, 1, text);
        if (!g_PlayerItem) MakePlayer({2.0f, 0, 0, 1});
        Step(d, 3);
        EXPECT_EQ(d->m_MessageShown, 0) << std::hex << text;
    }
}

// A door item removed by distance leaves the door shut (with a pending lock applied);
// the item comes back shut. The record keeps open and locked (32 bytes).
TEST_F(DoorTriggerTest, RemovedItemAndRecord)
{
    MakePlayer({2.0f, 0, 0, 1});
    XTrigger_Door* d = Door();
    d->Activate();
    ASSERT_NE(d->m_pItem, nullptr);
    EXPECT_EQ(d->m_pItem->m_pHandler->GetClass(), &XItemHandler_Door::s_Class);
    EXPECT_EQ(d->m_pItem->m_TargetFade, 1.0f);
    Step(d);
    ASSERT_EQ(d->m_Open, 1);
    d->m_LockPending = 1;
    d->RemoveItem(true);
    EXPECT_EQ(d->m_Open, 0);
    EXPECT_EQ(d->m_Locked, 1);
    EXPECT_TRUE(d->m_pItem->IsKilled());

    d->m_Open = 1;
    XBinaryBuffer buffer;
    ASSERT_EQ(d->SaveState(buffer), 32);
    d->m_Open = d->m_Locked = 0;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(d->LoadState(buffer, 28, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(d->LoadState(buffer, 32, 0));
    EXPECT_EQ(d->m_Open, 1);
    EXPECT_EQ(d->m_Locked, 1);
    // The near bands always count as visible.
    EXPECT_TRUE(d->IsZoneVisible(0));
    EXPECT_TRUE(d->IsZoneVisible(1));
}

namespace {

// One map of one zone, the box (0, 0, -5)..(10, 10, 5), in the item environment.
class DoorZoneTest : public DoorTriggerTest {
protected:
    void SetUp() override
    {
        DoorTriggerTest::SetUp();
        map.reset(new MapFileFixture({MapSpec::Row(1)}, "DOORMAP"));
        ASSERT_TRUE(map->Linked());
        RegisterGeoFile(map->File());
        ASSERT_NE(g_GameItemEnv.AddMap(map->File(), MapFileFixture::Code(0), nullptr), nullptr);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        UnregisterGeoFile(map->File());
        DoorTriggerTest::TearDown();
    }
    XTrigger_Door* ZoneDoor(float x, float y, float z, uint32_t options = XTrigger_Door::OPT_ZONE)
    {
        return Build<XTrigger_Door>(TriggerSpec().Row(kRowDoor).Entity(int32_t(kDeviceScript)).At(x, y, z)
                                        .Param(1, DoorFloat(30)).Param(2, DoorFloat(40)).Param(4, options));
    }
    std::unique_ptr<MapFileFixture> map;
};

}  // namespace

// A door with option 0x1 within 5 of its zone's centre shuts the zone off: the zone's shut
// word is 1 while the door is shut, 0 once its script has opened it, 1 again when its
// script shuts it and when its item goes. Its item carries the zone and flag 0x40.
TEST_F(DoorZoneTest, ShutWordFollowsTheDoor)
{
    MakePlayer({30.0f, 0, 0, 1});
    XTrigger_Door* d = ZoneDoor(5, 3, 0);
    ASSERT_NE(d->m_DoorZone, -1);
    const int32_t doorZone = d->m_DoorZone;  // the next door built replaces this one
    KWMapZoneState* zone = g_GameItemEnv.GetZoneState(d->m_DoorZone);
    ASSERT_NE(zone, nullptr);
    d->Activate();
    ASSERT_NE(d->m_pItem, nullptr);
    EXPECT_EQ(zone->m_Shut, 1u);
    EXPECT_EQ(d->m_pItem->m_GameWord & 0xFFFFu, uint32_t(d->m_DoorZone) & 0xFFFFu);
    EXPECT_TRUE(d->m_pItem->m_Flags & 0x40);

    KWItemHandler* h = d->m_pItem->m_pHandler;
    const auto waitOpen = Event(XItemHandler_Door::kEventWaitOpen), shut = Event(XItemHandler_Door::kEventShut);
    EXPECT_EQ(Post(h, waitOpen), 1);  // still shut: the script waits
    EXPECT_EQ(zone->m_Shut, 1u);
    g_PlayerItem->m_Position = {5.0f, 0, 1.0f, 1};
    Step(d);
    ASSERT_EQ(d->m_Open, 1);
    EXPECT_EQ(Post(h, waitOpen), 0);
    EXPECT_EQ(zone->m_Shut, 0u);
    g_PlayerItem->m_Position = {30.0f, 0, 0, 1};
    Step(d);
    ASSERT_EQ(d->m_Open, 0);
    EXPECT_EQ(Post(h, shut), 0);
    EXPECT_EQ(zone->m_Shut, 1u);
    zone->m_Shut = 0;
    d->RemoveItem(true);
    EXPECT_EQ(zone->m_Shut, 1u);

    // Too far from the zone's centre, or without the option, a door shuts no zone.
    for (auto [options, x, z] : {std::tuple{uint32_t(XTrigger_Door::OPT_ZONE), 9.5f, 4.5f}, std::tuple{0u, 5.0f, 0.0f}}) {
        XTrigger_Door* other = ZoneDoor(x, 0, z, options);
        EXPECT_NE(other->m_Zone, -1);
        EXPECT_EQ(other->m_DoorZone, -1);
        zone->m_Shut = 0;
        other->Activate();
        ASSERT_NE(other->m_pItem, nullptr);
        EXPECT_FALSE(other->m_pItem->m_Flags & 0x40);
        other->RemoveItem(true);
        EXPECT_EQ(zone->m_Shut, 0u);
    }
    // The handler's zone sync needs the option, the door zone and an item placed in a zone.
    XTrigger_Door* s = ZoneDoor(5, 3, 0);
    zone->m_Shut = 1;
    s->m_Open = 1;
    s->SyncZone();
    EXPECT_EQ(zone->m_Shut, 1u) << "no item";
    s->Activate();
    ASSERT_NE(s->m_pItem, nullptr);
    s->m_pItem->m_LocationCode = -1;
    zone->m_Shut = 1;
    s->SyncZone();
    EXPECT_EQ(zone->m_Shut, 1u) << "an item in no zone";
    s->m_pItem->m_LocationCode = s->m_Zone;
    s->SyncZone();
    EXPECT_EQ(zone->m_Shut, 0u) << "open";
    s->m_Open = 0;
    s->SyncZone();
    EXPECT_EQ(zone->m_Shut, 1u) << "shut";
    // Exactly 5 from the zone's centre (5, 5, 0) still shuts it; a little further does not.
    EXPECT_EQ(ZoneDoor(8, 1, 0)->m_DoorZone, doorZone);
    EXPECT_EQ(ZoneDoor(8, 0.9f, 0)->m_DoorZone, -1);
}
