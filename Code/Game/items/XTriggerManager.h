#pragma once
// XTriggerManager: owns the triggers of the loaded level. It creates them from the
// level's first map's trigger table through the class table (93 rows {category, type id,
// 0, 1}) and a type table ({type id, class record}), resolves their links, groups them by
// map zone, and every frame updates the triggers of the live zone groups against a
// reference position: it delivers pending link outputs, settles pending messages, and
// gives each trigger its distance band and fade. It delivers message words between
// triggers, finds triggers by class, type or entity, collects the files of nearby
// triggers, and starts and restores the continue point's trigger states.
//
// The trigger array is indexed by map index: an absent record leaves a null entry.
#include "Code/Game/app/XFilePair.h"
#include "Code/Game/app/XPatternTable.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWDataExtent.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

struct KWClassRecord;
class KWItemAnimator_Map;
class KWTrigger;
struct KWTriggerRecord;
class XTrigger;
class XTriggerTable;

class XTriggerManager {
public:
    static constexpr int32_t kMaxActivations = 30;
    static constexpr int32_t kClassRowCount = 93;
    static constexpr int32_t kTypeIdLimit = 94;
    static constexpr uint16_t kAlwaysLiveZone = 0xFFFF;
    // Deliveries nested deeper than this (links that feed back into each other) are
    // dropped.
    static constexpr int32_t kMaxMessageDepth = 16;
    static constexpr uint32_t kLinkDefaultMessage = 0x101;
    static constexpr int32_t kChangeLevelType = 62;

    struct TypeEntry {
        int32_t m_TypeId;
        const KWClassRecord* m_Class;  // null: a plain KWTrigger
    };
    // The game's type table: every type id, with the class records of the kinds built.
    static const TypeEntry s_TypeTable[kTypeIdLimit];

    struct ZoneGroup : KWObject {
        GrowableArray<KWTrigger*> m_Triggers{0, 4};
        uint16_t m_ZoneCode = kAlwaysLiveZone;
    };

    XTriggerManager() = default;
    XTriggerManager(const XTriggerManager&) = delete;
    XTriggerManager& operator=(const XTriggerManager&) = delete;
    ~XTriggerManager();

    // The class table's type id and category of a row; -1 and 6 outside 0..92.
    static int32_t TypeIdOfClassRow(int32_t row);
    static int32_t CategoryOfClassRow(int32_t row);
    // The type table the next build creates triggers through (the game's by default).
    void SetTypeTable(const TypeEntry* table, int32_t count)
    {
        m_pTypeTable = table;
        m_TypeCount = count;
    }
    // The class record of a type id (first entry with it), or null.
    const KWClassRecord* FindTypeClass(int32_t typeId) const;

    // Loads the record lists (the pattern lists) of data file 0x01000026.
    void LoadRecordLists();
    // Starts a gather of trigger states for the current level.
    void StartStateGather(int32_t arg);
    // Hands the stored trigger states of the current level to the triggers, then removes
    // every trigger's item and resets every trigger. Nothing when the level differs from
    // the stored one (the application's replay flag) and arg is non-zero.
    void RestoreState(int32_t arg);

    // Builds the triggers of the map's trigger table; false when the map has no readable
    // table (nothing built; a malformed table is reported once, naming its file).
    bool BuildFromMap(KWItemAnimator_Map* map);
    // The same from a table inside a part (`file` names it in the report).
    bool BuildFromTable(const KWDataExtent& part, const uint8_t* table, HashCode file);
    // Re-reads every trigger's placement from the world's first map.
    void ReapplyPlacements();
    // When its item is active the trigger's item is removed; then its placement is
    // re-read from the world's first map.
    void ReplaceTrigger(KWTrigger* trigger);
    // Destroys every trigger and zone group and empties both arrays (map count 0).
    void Clear();

    // Delivers a message (null trigger: nothing); see the source for the steps.
    void SendMessage(KWTrigger* trigger, uint32_t message, KWTrigger* sender = nullptr);
    // The message to links 0..7 whose bit is set in the mask's low 8 bits.
    void SendMessageToLinks(KWTrigger* trigger, uint32_t message, uint32_t mask);
    // Each link's message (0x101 for one that reads 0) to its target; clears the
    // outputs-pending bit.
    void FireOutputs(KWTrigger* trigger);
    // Link i's message alone; the pending bit stays.
    void FireOutput(int32_t i, KWTrigger* trigger);
    // One frame against the reference position (x, y, z, w).
    void Update(const KWVector& reference);
    // The band (0 near .. 3 far) and fade of a squared distance for the trigger.
    static int32_t ComputeBand(const KWTrigger& trigger, float distanceSq, float& fade);

    int32_t GetTriggerCount() const { return m_MapTriggerCount; }
    // The trigger at a map index; null outside the table or for an absent entry.
    KWTrigger* GetTrigger(int32_t mapIndex) const
    {
        return mapIndex >= 0 && mapIndex < m_Triggers.GetCount() ? m_Triggers[mapIndex] : nullptr;
    }
    // The next trigger after `after` (from the start when null or not present) whose
    // class is or derives from the record / whose class row has the type id.
    KWTrigger* FindTriggerOfClass(const KWClassRecord* record, const KWTrigger* after) const;
    KWTrigger* FindTriggerOfType(int32_t typeId, const KWTrigger* after) const;
    // The first trigger whose entity is the code (an index form resolved through the
    // trigger's own file, else the current level's); its index (or -1) in `index`.
    KWTrigger* FindTriggerByEntity(HashCode entity, int32_t* index) const;
    // ProcessKind of every trigger of the type; returns the array count.
    int32_t ProcessTriggersOfType(int32_t typeId);
    // The trigger's index among the first map-count entries; -1 when absent.
    int32_t IndexOfTrigger(const KWTrigger* trigger) const;
    // The first enabled level-change trigger that leads away from the current level (or
    // whose parameter word 2 has bit 0x1); null when none.
    XTrigger* FindExitTrigger() const;
    // Appends the files and sub-files of every game trigger placed within the squared
    // distance (inclusive) of the reference position.
    void CollectFilesInRange(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles, float distanceSq);
    // Records a continue point at the level's entry and position (with the resident file
    // lists when a is non-zero; b is not used), then the player's inventory tables.
    void StoreLevelEntry(int32_t entry, const float position[4], HashCode level, int32_t a, int32_t b);

    GrowableArray<KWTrigger*> m_Triggers{0, 4};
    GrowableArray<ZoneGroup*> m_Groups{0, 4};
    XPatternTable m_RecordLists;
    float m_ReferencePosition[4] = {0, 0, 0, 1};
    int32_t m_MapTriggerCount = 0;
    int32_t m_ActivationsThisFrame = 0;

private:
    static KWItemAnimator_Map* FirstMap();
    // The map's trigger table; false without one (a malformed one is reported).
    bool OpenMapTable(KWItemAnimator_Map* map, XTriggerTable& table, HashCode* file) const;
    void Build(const XTriggerTable& table, HashCode file);
    void CreateTriggers(const XTriggerTable& table, HashCode file);
    void LinkTriggers(const XTriggerTable& table);
    // Runs the base placement and then the kind's, for re-placements.
    void ApplyPlacement(KWTrigger* trigger, const KWTriggerRecord& record, int16_t mapIndex);
    void GroupByZone();
    // Settles a pending message.
    static void UpdateQueryState(KWTrigger* trigger);

    const TypeEntry* m_pTypeTable = s_TypeTable;
    int32_t m_TypeCount = kTypeIdLimit;
    int32_t m_MessageDepth = 0;
    bool m_DepthWarned = false;
};

extern XTriggerManager g_TriggerManager;
