/*
 * Keeps mission states as inventory records whose value is the state, so adding to a mission
 * advances it and removing steps it back. Each change first checks that the id has a definition,
 * then edits or appends the record and reports the change through the inherited hooks. Lookups
 * between missions and counter items scan the definitions, and progress is read from the player's
 * tables or from the HUD counter.
 */
#include "Code/Game/app/XMissionTable.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/player/XItemHandler_Player.h"

const XMissionDefinition* XMissionTable::FindDefinition(HashCode id) const
{
    // Until definitions are set no id is known, so Add, Set and Remove all answer kUnknownId.
    if (!m_pDefinitions) return nullptr;
    for (const XMissionDefinition& d : *m_pDefinitions)
        if (d.m_Id == id) return &d;
    return nullptr;
}

int32_t XMissionTable::CanAdd(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    const int32_t state = GetCount(id);
    if (state > 3) return kAtMaximum;
    // From state 2, adding 1 gives 3 and kDone, while adding 2 reaches the cap of 4 and gives
    // kMaximumReached. The 64-bit sum keeps a huge n from overflowing.
    return int64_t(n) + state < kCap ? kDone : kMaximumReached;
}

int32_t XMissionTable::Add(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    // Zero and negative amounts count as one step.
    if (n < 1) n = 1;
    int32_t result = kDone;
    // The hook can veto the addition, and its own result code is then returned.
    if (!CanAddHook(id, FindRecord(id), n, result)) return result;
    if (XInventoryStatus* r = FindRecord(id)) {
        const int32_t old = int32_t(r->m_Value);
        if (old > 3) return kAtMaximum;
        const int64_t state = int64_t(old) + n;
        if (state >= kCap) {
            r->m_Value = kCap;
            // The change actually made is reported, not the amount asked for: from state 3 with n
            // 5, the value becomes 4 and the hook gets 1.
            OnChanged(id, kCap - old);
            return kMaximumReached;
        }
        r->m_Value = uint32_t(state);
        OnChanged(id, int32_t(state) - old);
        return kDone;
    }
    const int32_t state = n >= 5 ? kCap : n;
    if (AppendRecord(id, uint32_t(state)) < 0) return kFailed;
    OnChanged(id, n);
    return state == kCap ? kMaximumReached : kDone;
}

int32_t XMissionTable::Set(HashCode id, int32_t value)
{
    if (!HasDefinition(id)) return kUnknownId;
    // Only the low byte counts: 0x102 means state 2, and -1 becomes 255, which an existing record
    // clamps to 4.
    const int32_t state = value & 0xFF;
    if (XInventoryStatus* r = FindRecord(id)) {
        const int32_t old = int32_t(r->m_Value);
        if (state < 5) {
            r->m_Value = uint32_t(state);
            OnChanged(id, state - old);
            return kDone;
        }
        r->m_Value = kCap;
        OnChanged(id, kCap - old);
        return kMaximumReached;
    }
    if (AppendRecord(id, uint32_t(state)) < 0) return kFailed;
    OnChanged(id, value);
    return state == kCap ? kMaximumReached : kDone;
}

int32_t XMissionTable::Remove(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    int32_t result = kDone;
    if (!CanRemoveHook(id, FindRecord(id), n, result)) return result;
    XInventoryStatus* r = FindRecord(id);
    if (!r) return kNothingToRemove;
    const int32_t state = int32_t(r->m_Value);
    // From state 3, removing 1 leaves 2. Removing 3 or more, or a negative n, drops the whole
    // record instead of leaving one with state 0.
    if (n >= 0 && n < state) {
        r->m_Value = uint32_t(state - n);
        OnReduced(id, n);
        return kDone;
    }
    RemoveRecordByKey(id);
    OnRecordRemoved(id, n >= state ? n : state);
    return kRemoved;
}

void XMissionTable::ListActiveMissions(GrowableArray<HashCode>& list) const
{
    for (const XInventoryStatus& r : m_Records)
        if (r.m_Value == kActive) list.Add(r.m_Id);
}

HashCode XMissionTable::GetCounterItem(HashCode mission) const
{
    if (mission == HashCode(-1)) return HashCode(-1);
    const XMissionDefinition* d = FindDefinition(mission);
    return d ? d->m_CounterItem : HashCode(-1);
}

HashCode XMissionTable::GetMissionForItem(HashCode item) const
{
    if (m_pDefinitions)
        for (const XMissionDefinition& d : *m_pDefinitions)
            if (d.m_CounterItem == item) return d.m_Id;
    return HashCode(-1);
}

bool XMissionTable::GetProgress(HashCode mission, int32_t& current, int32_t& target) const
{
    if (mission == kCountedMission) {
        // The HUD's counter object, when there is one; without it the mission reads as
        // all done.
        if (const XHudMissionCounter* counter = g_SpecialMissionCounter) {
            target = counter->m_Total;
            // With a total of 10 and 3 done, current reads 6.
            current = counter->m_Total - counter->m_Done - 1;
        } else {
            current = target = 99;
        }
        return true;
    }
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return false;
    // For an unknown mission the item is -1, and the result then depends on whether the player has
    // a table for that key.
    const HashCode item = GetCounterItem(mission);
    XInventoryTable* table = player->GetInventoryTable(item);
    if (!table) return false;
    current = table->GetCount(item);
    target = table->GetMaxCount(item);
    return true;
}

bool XMissionTable::SetState(HashCode mission, int32_t state)
{
    if (!HasDefinition(mission)) return false;
    // Set writes the state outright, so a mission can also move back, for example from closed to
    // active.
    const int32_t result = Set(mission, state);
    if (g_Hud) g_Hud->RefreshInventoryViews();
    return result == kDone || result == kMaximumReached;
}
