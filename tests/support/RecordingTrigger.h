#pragma once
// A trigger kind for tests of the game: it records each message that reaches it (with
// the sender's map index, -1 for none), each band update and each removal of its item by
// a script, and notes both in the
// call log ("TriggerMessage" index message, "TriggerUpdate" index band) so tests can
// check their order among other calls. Header-only: only the game's tests include it.
// A manager builds it through a type table such as RecordingTrigger::Types (type id).
#include "tests/support/CallLog.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Counter.h"
#include "Code/Game/items/XTrigger_Group.h"
#include "Code/Game/items/XTrigger_MessageRelay.h"
#include "Code/Game/items/XTrigger_Pattern.h"
#include "Code/Game/items/XTrigger_Sequence.h"
#include "Code/Game/items/XTrigger_Timer.h"
#include "tests/support/TriggerTableBuilder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TestSupport {

class RecordingTrigger : public XTrigger {
public:
    struct Message {
        uint32_t message;
        int32_t sender;
        bool operator==(const Message&) const = default;
    };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        messages.push_back({message, sender ? int32_t(sender->m_MapIndex) : -1});
        CallLog::Note("TriggerMessage", uint32_t(int32_t(m_MapIndex)), message);
        return kNothing;
    }
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        bands.push_back(band);
        CallLog::Note("TriggerUpdate", uint32_t(int32_t(m_MapIndex)), uint32_t(band));
        return XTrigger::UpdateRange(band, distanceSq);
    }
    uint32_t ProcessKind() override { return ++processed, kNothing; }
    uint32_t ProcessDormant() override { return ++dormant, kNothing; }
    uint32_t ProcessHidden() override { return ++hidden, kNothing; }
    void OnItemRemovedByScript() override { ++removedByScript; }

    static void* Create() { return CreateOf<RecordingTrigger>(); }
    static const KWClassRecord s_Class;
    // A one-entry type table that makes the type id a recording trigger.
    static std::array<XTriggerManager::TypeEntry, 1> Types(int32_t typeId) { return {{{typeId, &s_Class}}}; }

    std::vector<Message> messages;
    std::vector<int32_t> bands;
    int processed = 0, dormant = 0, hidden = 0, removedByScript = 0;
};

inline const KWClassRecord RecordingTrigger::s_Class = {&XTrigger::s_Class, "RecordingTrigger",
                                                        int32_t(sizeof(RecordingTrigger)), &RecordingTrigger::Create,
                                                        nullptr};

// Class-table rows of the kinds tests build (the row's type id in brackets).
enum TriggerRow : uint32_t {
    kRowRecording = 0,  // (0) recorded through LogicKindTypes
    kRowTimer = 5,      // (60)
    kRowCounter = 6,    // (59)
    kRowRelay = 13,     // (61)
    kRowGroup = 14,     // (69)
    kRowSequence = 38,  // (71)
    kRowPattern = 43,   // (70)
    // Level, message, range-activated and player kinds.
    kRowPlayer = 0,           // (0) through the game's own type table
    kRowCameraMarker = 20,    // (2)
    kRowCameraValues = 35,    // (3)
    kRowDistance = 2,         // (57)
    kRowDistanceObject = 88,  // (58)
    kRowSwitchPath = 12,      // (67)
    kRowChangeLevel = 15,     // (62)
    kRowLoad = 16,            // (63)
    kRowDeload = 17,          // (64)
    kRowDisplayMessage = 39,  // (68)
    kRowFloorReflection = 57, // (73)
    kRowObjectAudio = 79,     // (74)
    kRowDeloadSubfile = 89,   // (66)
    kRowLoadSubfile = 90,     // (65)
    // Pickup kinds.
    kRowPickupChoice = 29,    // (41)
    kRowPickupScrap = 25,     // (44)
    kRowPickupGadget = 28,    // (48)
    kRowPickupHealth = 26,    // (47)
    kRowScript = 4,           // (22)
    kRowCutscene = 19,        // (23)
    // Devices, fans, doors, fluids, clocks and lights.
    kRowSwitch = 22,          // (32)
    kRowLever = 23,           // (33)
    kRowPressurePad = 24,     // (34)
    kRowSpringPad = 49,       // (35)
    kRowActivationPad = 36,   // (76)
    kRowFixSwitch = 31,       // (79)
    kRowWatchbotSwitch = 66,  // (90)
    kRowShop = 44,            // (82)
    kRowAmmoPoint = 46,       // (78)
    kRowBossCannon = 76,      // (21)
    kRowFan = 7,              // (25)
    kRowFanBooster = 9,       // (26)
    kRowFanHorizontal = 34,   // (27)
    kRowDoor = 21,            // (29)
    kRowFluid = 50,           // (36)
    kRowClock = 55,           // (37)
    kRowLight = 77,           // (38)
    // Watch-bot, tutorial, player-hint and camera kinds.
    kRowWatchbotZone = 60,    // (87)
    kRowSlideUnder = 59,      // (88)
    kRowAlertIcon = 61,       // (89)
    kRowTutorialSteps = 78,   // (92)
    kRowCameraTrigger = 1,    // (1)
    kRowCameraSequence = 85,  // (4)
};


// The logic and group kinds as the game builds them, and type 0 as a recording trigger.
inline const XTriggerManager::TypeEntry* LogicKindTypes(int32_t& count)
{
    static const XTriggerManager::TypeEntry types[] = {
        {0, &RecordingTrigger::s_Class},          {59, &XTrigger_Counter::s_Class},
        {60, &XTrigger_Timer::s_Class},           {61, &XTrigger_MessageRelay::s_Class},
        {69, &XTrigger_Group::s_Class},           {70, &XTrigger_Pattern::s_Class},
        {71, &XTrigger_Sequence::s_Class}};
    count = int32_t(sizeof types / sizeof types[0]);
    return types;
}

// Builds the manager's triggers from a bare table through the given type table; the
// manager's own type table is put back afterwards. False when the table is refused.
inline bool BuildTriggers(XTriggerManager& manager, const TriggerTableBuilder& table,
                          const XTriggerManager::TypeEntry* types, int32_t typeCount)
{
    const std::vector<uint8_t> bytes = table.Build();
    manager.SetTypeTable(types, typeCount);
    const bool built = manager.BuildFromTable({bytes.data(), bytes.data() + bytes.size()}, bytes.data(), 0x01000001);
    manager.SetTypeTable(XTriggerManager::s_TypeTable, XTriggerManager::kTypeIdLimit);
    return built;
}

// Builds through the game's own type table (every kind built so far).
inline bool BuildGameTriggers(XTriggerManager& manager, const TriggerTableBuilder& table)
{
    return BuildTriggers(manager, table, XTriggerManager::s_TypeTable, XTriggerManager::kTypeIdLimit);
}

}  // namespace TestSupport
