/*
 * Stores upgrades as records whose value is 1 when held and 0 when not, whatever amount the caller
 * passes. The changing methods first check the definition, then update the record and notify
 * through a hook. The definitions are only pointed to, so they must outlive their use here; until
 * they are set, every id is unknown.
 */
#include "Code/Game/app/XUpgradeTable.h"

const XUpgradeDefinition* XUpgradeTable::FindDefinition(HashCode id) const
{
    if (!m_pDefinitions) return nullptr;
    for (const XUpgradeDefinition& d : *m_pDefinitions)
        if (d.m_Id == id) return &d;
    return nullptr;
}

int32_t XUpgradeTable::CanAdd(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    if (GetCount(id) == 1) return kAtMaximum;
    return n <= 0 ? kDone : kMaximumReached;
}

int32_t XUpgradeTable::Add(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    if (n <= 0) n = 1;
    int32_t result = kDone;
    if (!CanAddHook(id, FindRecord(id), n, result)) return result;
    // Looked up again after the hook, so a change it made to the table counts. A record at 0 goes
    // to 1 and gives kDone, whereas a new record gives kMaximumReached.
    if (XInventoryStatus* r = FindRecord(id)) {
        if (r->m_Value == 1) return kAtMaximum;
        r->m_Value = 1;
        OnChanged(id, 1);
        return kDone;
    }
    if (AppendRecord(id, 1) < 0) return kFailed;
    OnChanged(id, 1);
    return kMaximumReached;
}

int32_t XUpgradeTable::Set(HashCode id, int32_t value)
{
    if (!HasDefinition(id)) return kUnknownId;
    const uint32_t state = value > 0 ? 1 : 0;
    if (XInventoryStatus* r = FindRecord(id)) {
        const int32_t old = int32_t(r->m_Value);
        r->m_Value = state;
        // Reports the difference: a held upgrade set to 0 gives -1, and one set to 5 stays at 1
        // and gives 0.
        OnChanged(id, int32_t(state) - old);
        return kDone;
    }
    if (AppendRecord(id, state) < 0) return kFailed;
    OnChanged(id, value);
    return state == 1 ? kMaximumReached : kDone;
}

int32_t XUpgradeTable::Remove(HashCode id, int32_t n)
{
    if (!HasDefinition(id)) return kUnknownId;
    int32_t result = kDone;
    if (!CanRemoveHook(id, FindRecord(id), n, result)) return result;
    const XInventoryStatus* r = FindRecord(id);
    if (!r) return kNothingToRemove;
    const int32_t state = int32_t(r->m_Value);
    // For a held upgrade only n 0 gets in here and keeps the record. A negative n removes it and
    // reports the state, so -1 reports 1, while 3 reports 3.
    if (n >= 0 && n < state) {
        OnReduced(id, n);
        return kDone;
    }
    RemoveRecordByKey(id);
    OnRecordRemoved(id, n >= state ? n : state);
    return kRemoved;
}
