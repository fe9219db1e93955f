/*
 * Keeps the player's pickups under rules taken from a list of definitions, and answers some
 * questions about pickups on their own. A record's value is a count or, for a collection, a set of
 * 32 piece bits, so Add and Remove hand collections to AddPiece and RemovePiece. Adding and
 * removing follow one order: find the definition, ask the hook, change the record, then report
 * through OnChanged, OnReduced or OnRecordRemoved. Set asks no hook.
 */
#include "Code/Game/app/XInventoryItemTable.h"

#include "Code/Game/player/XItemHandler_Player.h"

#include <bit>

namespace {

constexpr HashCode kHealthQuarter = 0x47000003;
constexpr HashCode kHealthFull = 0x47000023;
constexpr HashCode kScrapMax1000 = 0x47000019;
constexpr HashCode kScrapMax500 = 0x47000018;

}  // namespace

// The search runs in stored order, so the first of two definitions with the same id wins. The
// result points into the array and is good only while the array's storage stays unchanged.
const XPickupDefinition* FindPickupDefinition(const GrowableArray<XPickupDefinition>* definitions, HashCode id)
{
    if (!definitions) return nullptr;
    for (const XPickupDefinition& d : *definitions)
        if (d.m_Id == id) return &d;
    return nullptr;
}

const XPickupDefinition* XInventoryItemTable::FindDefinition(HashCode id) const
{
    return FindPickupDefinition(m_pDefinitions, id);
}

bool XInventoryItemTable::IsCollectionDefinition(HashCode id)
{
    const XPickupDefinition* d = FindDefinition(id);
    return d && (d->m_Flags & XPickupDefinition::kCollection);
}

int32_t XInventoryItemTable::GetCount(HashCode id)
{
    // A collection's value is a bit set, so it cannot be returned as a number of items.
    if (IsCollection(id)) return CountPieces(id);
    if (id == kHealthQuarter || id == kHealthFull) {
        const XItemHandler_Player* player = g_PlayerHandler;
        // A maximum of 0 or less would make the division below meaningless, so it counts as no
        // health.
        if (!player || player->m_MaxHealth <= 0.0f) return 0;
        // Health is counted in quarters of the maximum, rounded down: 70 of 100 gives 2.8 and so
        // 2. The record plays no part.
        return int32_t(4.0f * player->m_Health / player->m_MaxHealth);
    }
    return XInventoryTable::GetCount(id);
}

int32_t XInventoryItemTable::GetMaxCount(HashCode id)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return -1;
    if (id == kScrap) {
        // The larger limit is tested first, so holding both records gives 1000. With neither, the
        // definition's maximum applies.
        if (FindRecord(kScrapMax1000)) return 1000;
        if (FindRecord(kScrapMax500)) return 500;
    }
    return d->m_Maximum;
}

bool XInventoryItemTable::HasPiece(HashCode id, int32_t bit)
{
    if (!IsCollection(id) || bit < 0 || bit > 31) return false;
    // A value of 10, binary 1010, answers true for bits 1 and 3.
    return (GetRawValue(id) >> bit) & 1u;
}

uint32_t XInventoryItemTable::GetRawValue(HashCode id)
{
    const XInventoryStatus* r = FindRecord(id);
    return r ? r->m_Value : 0;
}

int32_t XInventoryItemTable::CanAdd(HashCode id, int32_t n)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    if (!IsLimited(*d)) return kDone;
    // 64-bit values keep current + n from overflowing. With a maximum of 10 and 8 held, n = 1
    // gives kDone and n = 2 gives kMaximumReached; with 10 held the answer is kAtMaximum.
    const int64_t current = GetCount(id), maximum = GetMaxCount(id);
    if (current >= maximum) return kAtMaximum;
    if (current + n >= maximum) return kMaximumReached;
    return kDone;
}

int32_t XInventoryItemTable::Add(HashCode id, int32_t n)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    if (d->m_Flags & XPickupDefinition::kCollection) return AddPiece(id, n);
    const bool limited = IsLimited(*d);
    // A count of 0 or less becomes 1 before the hook is asked, so the hook sees the corrected
    // count.
    if (n <= 0) n = 1;
    int32_t result = kDone;
    if (!CanAddHook(id, FindRecord(id), n, result)) return result;
    const int32_t maximum = GetMaxCount(id);
    // For the two health ids this is the player's health in quarters, not the record's value.
    const int32_t current = GetCount(id);
    if (XInventoryStatus* r = FindRecord(id)) {
        if (limited && current >= maximum) return kAtMaximum;
        // With a maximum of 99 and 95 held, adding 10 gives 105, which is cut to 99: OnChanged
        // gets 4, the amount really added, and the result is kMaximumReached.
        int64_t value = int64_t(current) + n;
        const bool clamped = limited && value > maximum;
        if (clamped) value = maximum;
        r->m_Value = uint32_t(value);
        OnChanged(id, int32_t(value - current));
        return clamped ? kMaximumReached : kDone;
    }
    if (AppendRecord(id, 0) < 0) return kFailed;
    if (limited && current >= maximum) return kAtMaximum;
    if (limited && n > maximum) n = maximum;
    FindRecord(id)->m_Value = uint32_t(n);
    OnChanged(id, n);
    // Here the comparison covers a count that was cut to the maximum as well as one that hit it
    // exactly.
    return limited && n == maximum ? kMaximumReached : kDone;
}

int32_t XInventoryItemTable::AddPiece(HashCode id, int32_t bit)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    // Add hands over on the opposite state of the same flag, so the two do not call each other in
    // a circle.
    if (!(d->m_Flags & XPickupDefinition::kCollection)) return Add(id, bit);
    // For a collection m_Maximum limits the piece numbers: with 5, bits 0 to 4 are accepted. The
    // bound of 31 keeps the shift within the 32-bit value.
    if (bit < 0 || bit > 31 || bit >= d->m_Maximum) return kFailed;
    int32_t result = kDone;
    if (!CanAddHook(id, FindRecord(id), bit, result)) return result;
    if (bit < 0 || bit > 31) return kFailed;  // the hook may have moved it
    XInventoryStatus* r = FindRecord(id);
    if (!r) {
        if (AppendRecord(id, 0) < 0) return kFailed;
        r = FindRecord(id);
    }
    // Setting bit 1 in 5 gives 7. A piece already held leaves the value as it is, but OnChanged
    // still runs and the result is still kDone.
    r->m_Value |= 1u << bit;
    OnChanged(id, bit);
    return kDone;
}

int32_t XInventoryItemTable::Set(HashCode id, int32_t value)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    const bool limited = IsLimited(*d);
    const int32_t maximum = GetMaxCount(id);
    if (XInventoryStatus* r = FindRecord(id)) {
        // The old value comes straight from the record, not from GetCount, so OnChanged gets the
        // difference of the stored values: from 3 to 10 it is 7.
        const int32_t old = int32_t(r->m_Value);
        const bool clamped = limited && value > maximum;
        if (clamped) value = maximum;
        r->m_Value = uint32_t(value);
        OnChanged(id, value - old);
        return clamped ? kMaximumReached : kDone;
    }
    if (AppendRecord(id, uint32_t(value)) < 0) return kFailed;
    OnChanged(id, value);
    return limited && value == maximum ? kMaximumReached : kDone;
}

int32_t XInventoryItemTable::Remove(HashCode id, int32_t n)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    if (d->m_Flags & XPickupDefinition::kCollection) return RemovePiece(id, n);
    int32_t result = kDone;
    if (!CanRemoveHook(id, FindRecord(id), n, result)) return result;
    XInventoryStatus* r = FindRecord(id);
    if (!r) return kNothingToRemove;
    const int32_t current = GetCount(id);
    // Only an n from 0 to below the held count keeps the record. With 5 held, 2 leaves 3, while 5,
    // 8 or a negative n removes the record.
    if (n >= 0 && n < current) {
        r->m_Value = uint32_t(current - n);
        OnReduced(id, n);
        return kDone;
    }
    // r must not be used past this call; current was read earlier because the report below still
    // needs it.
    RemoveRecordByKey(id);
    OnRecordRemoved(id, n >= current ? n : current);
    return kRemoved;
}

int32_t XInventoryItemTable::RemovePiece(HashCode id, int32_t bit)
{
    const XPickupDefinition* d = FindDefinition(id);
    if (!d) return kUnknownId;
    if (!(d->m_Flags & XPickupDefinition::kCollection)) return Remove(id, bit);
    int32_t result = kDone;
    if (!CanRemoveHook(id, FindRecord(id), bit, result)) return result;
    XInventoryStatus* r = FindRecord(id);
    if (!r) return kNothingToRemove;
    if (bit < 0 || bit > 31) return kFailed;
    // Clearing bit 1 in 7 gives 5. The record stays even when its last bit goes, unlike in Remove,
    // which drops it when nothing is left.
    r->m_Value &= ~(1u << bit);
    OnReduced(id, bit);
    return kDone;
}

// ---- Pickup operations -------------------------------------------------------------

int32_t GetPickupKindCode(HashCode pickup)
{
    // The results are character codes of the kind that ChoosePickupModel and GetPickupBonus
    // compare with; -1 matches none of their cases.
    switch (pickup) {
    case 0x47000001: return ',';
    case 0x47000002: return '-';
    case 0x47000003:
    case 0x47000023: return '/';
    default: return -1;
    }
}

HashCode ChoosePickupModel(HashCode defaultEntity, const float (&p)[3], int32_t kind, uint8_t s, HashCode currentLevel)
{
    // The position picks one of three models, so the same spot gives the same one each time: (1,
    // 2, 3) gives 14 * 1.01 = 14.14, cut to 14, and 14 % 3 = 2. The scaled sum must fit an
    // int32_t.
    const uint32_t h = uint32_t(int32_t((p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) * 1.01f)) % 3u;
    const bool mid = s == 3 || s == 4;
    switch (kind) {
    case ',': {
        static const HashCode kTwo[3] = {0x400015f, 0x400029e, 0x400029f};
        static const HashCode kMid[3] = {0x4000269, 0x40002a1, 0x40002a0};
        static const HashCode kOther[3] = {0x20001c8, 0x20001c9, 0x20001ca};
        return s == 2 ? kTwo[h] : mid ? kMid[h] : kOther[h];
    }
    case '-': {
        static const HashCode kLate[3] = {0x400015f, 0x400029e, 0x400029f};
        static const HashCode kOther[3] = {0x20001cb, 0x20001cc, 0x20001cd};
        // Values 2, 3 and 4 of s share one table here, where the ',' case gives 2 a table of its
        // own.
        return s >= 2 && s <= 4 ? kLate[h] : kOther[h];
    }
    case '.': return s == 2 ? 0x4000240 : mid ? 0x400026b : 0x400023f;
    case '/': return s == 2 ? 0x400024d : mid ? 0x400026a : defaultEntity;
    // The level test applies whatever s is.
    case '0': return (s >= 2 && s <= 4) || currentLevel == 0x100006f ? 0x40002af : defaultEntity;
    default: return defaultEntity;
    }
}

bool IsCollectionPickup(HashCode id)
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return false;
    // The player chooses the table by id, and that table then decides; without a table the answer
    // is false.
    XInventoryTable* table = player->GetInventoryTable(id);
    return table && table->IsCollection(id);
}

float GetPickupBonus(int32_t kind, HashCode currentLevel)
{
    // These two kinds earn the bonus in one level only, while '4' earns it in any level.
    if ((kind == ',' || kind == '.') && currentLevel == 0x1000053) return 20.0f;
    return kind == '4' ? 20.0f : 0.0f;
}
