#pragma once
// Stand-in for the trigger manager (the trigger issue builds it): messages to triggers,
// the current level's trigger table (triggers by map index; entries may be null), the
// resource files of the triggers near the reference position, and the level-load and
// per-frame operations the game world drives (noted in the stand-in record).
#include "Code/Game/app/XFilePair.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XTrigger;
class XTrigger_Mission;

class XTriggerManager {
public:
    // Delivers a message word (0x100 on, 0x200 off, 0x101 on and enable).
    void SendMessage(XTrigger* trigger, uint32_t message);

    int32_t GetTriggerCount() const { return m_TriggerCount; }
    // The trigger at a map index; null outside the table or for an empty entry.
    XTrigger* GetTrigger(int32_t mapIndex) const
    {
        return mapIndex >= 0 && mapIndex < m_TriggerCount && m_ppTriggers ? m_ppTriggers[mapIndex] : nullptr;
    }
    // Appends the resource files and sub-files of every trigger within the squared
    // distance of the reference position (the stand-in has none).
    void CollectFilesInRange(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles, float distanceSq);

    // The first enabled exit trigger (null when there is none).
    XTrigger_Mission* FindExitTrigger() const { return m_pExitTrigger; }
    // Records a continue point at the level's entry and position.
    void StoreLevelEntry(int32_t entry, const float position[4], HashCode level, int32_t a, int32_t b);

    XTrigger_Mission* m_pExitTrigger = nullptr;

    // Slot 1: loads the trigger byte patterns at game start-up.
    void LoadPatterns();
    // The per-frame update against the reference position (x, y, z, w).
    void Update(const KWVector& reference);
    // Builds the triggers of the current map (a first level load); the stand-in counts
    // one trigger, without a table.
    void BuildFromMap();
    // Re-reads every trigger's placement from the current map (a reload).
    void ReapplyPlacements();
    // Clears the reference position and destroys every trigger.
    void Clear();

    XTrigger** m_ppTriggers = nullptr;
    int32_t m_TriggerCount = 0;
    float m_ReferencePosition[4] = {0, 0, 0, 1};
};

extern XTriggerManager g_TriggerManager;
