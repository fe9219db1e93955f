// The scripted door: its wait events against the open byte of its door trigger, the
// pending lock it applies on the trigger, and the zone condition it takes from the trigger.
#include "Code/Game/items/XItemHandler_Door.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Door.h"

namespace {

// A door trigger that answers the zone condition and records the band asked.
class ZoneDoor : public XTrigger_Door {
public:
    bool IsZoneVisible(int32_t band) override
    {
        bands.push_back(band);
        return visible;
    }
    std::vector<int32_t> bands;
    bool visible = true;
};

// An event record of the id (12 bytes: the id at 12 needs 16).
std::vector<uint8_t> Event(HashCode id)
{
    std::vector<uint8_t> r(20, 0);
    r[1] = uint8_t(r.size());
    std::memcpy(r.data() + 12, &id, 4);
    return r;
}

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        item = static_cast<XItem*>(XItem::Create());
        door = static_cast<XItemHandler_Door*>(XItemHandler_Door::Create());
        item->SetHandler(door);
    }
    void TearDown() override { delete item; }
    XItem* item = nullptr;
    XItemHandler_Door* door = nullptr;
};

}  // namespace

// The script waits at the open event while the door is shut and goes on once the
// trigger opens it; it waits at the shut event until the door is told to shut; the
// door's shutting applies a pending lock.
TEST_F(DoorTest, WaitEventsFollowTheTriggersOpenByte)
{
    ZoneDoor trigger;
    item->m_pOwnerTrigger = &trigger;
    const struct {
        HashCode event;
        uint8_t open;
        int answer;
        uint8_t locked;
    } cases[] = {
        {XItemHandler_Door::kEventWaitOpen, 0, 1, 0},  {XItemHandler_Door::kEventWaitOpen, 2, 1, 0},
        {XItemHandler_Door::kEventWaitOpen, 1, 0, 0},  {XItemHandler_Door::kEventWaitShut, 1, 1, 0},
        {XItemHandler_Door::kEventWaitShut, 0, 0, 0},  {XItemHandler_Door::kEventOpened, 0, 0, 0},
        {XItemHandler_Door::kEventShut, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        SCOPED_TRACE(int(c.open));
        trigger.m_Open = c.open;
        trigger.m_Locked = 0;
        trigger.m_LockPending = 1;
        const std::vector<uint8_t> e = Event(c.event);
        EXPECT_EQ(door->PostEvent(reinterpret_cast<uintptr_t>(e.data()), 0), c.answer);
        EXPECT_EQ(trigger.m_Locked, c.locked);
        EXPECT_EQ(trigger.m_LockPending, 1 - c.locked);
    }
    // Without its door trigger nothing holds the script.
    item->m_pOwnerTrigger = nullptr;
    for (HashCode id : {XItemHandler_Door::kEventWaitOpen, XItemHandler_Door::kEventWaitShut,
                        XItemHandler_Door::kEventShut}) {
        const std::vector<uint8_t> e = Event(id);
        EXPECT_EQ(door->PostEvent(reinterpret_cast<uintptr_t>(e.data()), 0), 0);
    }
}

// With a trigger the door's zone is in view as the trigger's band-0 condition says.
TEST_F(DoorTest, ZoneConditionComesFromTheTrigger)
{
    ZoneDoor trigger;
    item->m_pOwnerTrigger = &trigger;
    for (bool visible : {true, false}) {
        trigger.visible = visible;
        EXPECT_EQ(door->IsZoneVisible(), visible);
    }
    EXPECT_EQ(trigger.bands, (std::vector<int32_t>{0, 0}));
    item->m_pOwnerTrigger = nullptr;
    item->m_LocationCode = -1;
    EXPECT_FALSE(door->IsZoneVisible());  // outside every zone of the environment
}
