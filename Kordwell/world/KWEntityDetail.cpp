/*
 * Chooses which detail level of an entity to draw at a given distance and keeps the draw instances
 * for those levels. PickDetailLevel walks the level list itself or, when the first record's flags
 * ask for it, hands over to the blended selector; either way the answer lands in a
 * KWDetailLevelChoice. The walks rely on the list's offsets and its end mark, which CheckLevelList
 * tests at link time. KWEntityVertexBuffers reads the same list, with level n in slot n, and needs
 * Create before its lookups find anything.
 */
#include "Kordwell/world/KWEntityDetail.h"

#include <algorithm>
#include <cstring>

#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"

bool g_DetailLevelSwitch = false;

namespace {

const KWDetailLevelRecord* Records(const KWGeoEntityEntry* entry)
{
    return reinterpret_cast<const KWDetailLevelRecord*>(entry->LevelList());
}

// The blended selector's base distance: the float at byte 60 of the entity's object.
float BaseDistance(const KWGeoEntityEntry* entry)
{
    const auto* object = entry->m_Entry.Target<const uint8_t>();
    if (!object) return 0.0f;
    float base;
    std::memcpy(&base, object + 60, 4);
    return base;
}

}  // namespace

// The factor grows with x from the smaller of A and D to the larger: A = 100, D = 200 and x = 150
// give 0.5. At or below the smaller distance nothing is written, so m_FadeFactor may be read only
// when KW_LEVEL_HAS_FACTOR is set.
void ComputeLevelFade(KWDetailLevelChoice* result, const KWDetailLevelRecord* record, float x)
{
    const float a = record->m_A, d = record->m_D;
    const float f = d >= a ? (x - a) / (d - a) : (x - d) / (a - d);
    if (f > 0.0f) {
        // The cap is just under 1, so a fade past its far end still yields a factor below 1.
        result->m_FadeFactor = std::min(f, 0.99999988f);
        result->m_Mode |= KW_LEVEL_HAS_FACTOR;
    }
}

bool PickDetailLevel(KWDetailLevelChoice* result, KWGeoEntityEntry* entry, int first, int last, float x)
{
    // These defaults are the whole answer for an entity without a list or with the switch on. The
    // fade and next-level fields are not set here, so m_Mode decides which of them may be read.
    result->m_Mode = KW_LEVEL_PLAIN;
    result->m_Level = 0;
    result->m_pEntry = entry;
    const KWDetailLevelRecord* list = Records(entry);
    if (!list || g_DetailLevelSwitch) return true;
    if (list[0].m_Flags & (KW_LEVEL_BLENDED | KW_LEVEL_FAR_FADE)) {
        PickBlendedDetailLevel(result, list, entry, first, last, x);
        return true;
    }
    int i = 0;
    for (;; ++i) {
        if (list[i].m_Entry == 0 || i >= last) break;
        // An A of zero means no limit. With A values 50, 100, 0 and x = 70, the walk passes level
        // 0 and stops at level 1.
        if (i >= first && (list[i].m_A == 0.0f || list[i].m_A > x)) break;
    }
    result->m_Level = int16_t(i);
    // If the walk ended on the closing record, Entry is null and the level equals the number of
    // records.
    result->m_pEntry = list[i].Entry();
    if (list[i].m_Flags & KW_LEVEL_FADE_FACTOR) ComputeLevelFade(result, &list[i], x);
    return true;
}

// Returns 0 when x lies beyond a cross-fading last level, with the result untouched, 1 for a
// single level and 2 for a pair to be blended.
int PickBlendedDetailLevel(KWDetailLevelChoice* result, const KWDetailLevelRecord* list, KWGeoEntityEntry* entry,
                           int first, int last, float x)
{
    const float base = BaseDistance(entry);
    int i = 0;
    for (; i < last && list[i].m_Entry != 0; ++i) {
        if (i < first) continue;
        const KWDetailLevelRecord& r = list[i];
        // The far limit depends on the flags, the first match winning. With base 10, a cross-fade
        // with B = 80 lasts until 90, and an A of 120 counted from the base until 110.
        float limit;
        if (r.m_Flags & KW_LEVEL_FADE_OUT) limit = r.m_A;
        else if (r.m_Flags & KW_LEVEL_CROSS_FADE) limit = base + r.m_B;
        else if (r.m_Flags & KW_LEVEL_A_FROM_BASE) limit = r.m_A - base;
        else limit = r.m_A;
        if (limit == 0.0f || limit > x) break;
        // The list's own end decides whether a next level exists, not last.
        const bool hasNext = list[i + 1].m_Entry != 0;
        if ((r.m_Flags & KW_LEVEL_CROSS_FADE) && !hasNext) return 0;
    }
    result->m_Mode = KW_LEVEL_PLAIN;
    result->m_Level = int16_t(i);
    // A walk that stopped at last takes the record there; none only when the list ended.
    const bool reached = list[i].m_Entry != 0;
    result->m_pEntry = reached ? list[i].Entry() : nullptr;
    if (!reached) return 1;
    const KWDetailLevelRecord& r = list[i];
    // Comes before the other fades so that a fade-out or cross-fade in progress can replace its
    // values.
    if ((r.m_Flags & KW_LEVEL_FAR_FADE) && x < base + r.m_C) {
        result->m_Mode = KW_LEVEL_CROSS;
        result->m_Fade1 = r.m_C;
        result->m_Fade2 = 1.0f;
    }
    if (r.m_Flags & KW_LEVEL_FADE_OUT) {
        // With base 10, A = 110 and B = 90, the fade starts beyond 80, Fade2 is 100 and Fade1 is
        // 90. The fade kind goes into the mode's high byte, so kind 2 gives 0x0201.
        if (r.m_B - base < x) {
            result->m_Mode = uint16_t(KW_LEVEL_FADE | (uint32_t(r.m_FadeKind) << 8));
            result->m_Fade2 = r.m_A - base;
            result->m_Fade1 = std::min(result->m_Fade2, r.m_B);
        }
    } else if (r.m_Flags & KW_LEVEL_CROSS_FADE) {
        // With base 10, A = 60 and B = 80, the blend with the next level runs from just beyond 50
        // up to the limit of 90.
        if (r.m_A - base < x) {
            result->m_Fade1 = r.m_A;
            result->m_Fade2 = r.m_B;
            if (list[i + 1].m_Entry != 0) {
                result->m_Mode = KW_LEVEL_CROSS;
                result->m_pNextEntry = list[i + 1].Entry();
                result->m_NextLevel = int16_t(i + 1);
                result->m_Reserved = 0;
                // A pair returns here and so gets no fade factor, even when the record has that
                // flag.
                return 2;
            }
            result->m_Mode = KW_LEVEL_FADE;
        }
    }
    // Has to follow the mode assignments above, because it adds its bit to the mode and a later
    // assignment would erase it.
    if (r.m_Flags & KW_LEVEL_FADE_FACTOR) ComputeLevelFade(result, &r, x);
    return 1;
}

bool CheckLevelList(const KWGeoFileHeader* header, const KWGeoEntityEntry* entry, const KWDataExtent& extent)
{
    const uint8_t* list = entry->LevelList();
    if (!list) return true;
    const KWHashCodeTable& table = header->m_Tables[KW_GEOTABLE_ENTITY];
    const uint8_t* entries = table.Entries();
    const uint8_t* entriesEnd = entries + size_t(table.m_Count) * sizeof(KWGeoEntityEntry);
    if (reinterpret_cast<uintptr_t>(list) & 3) {
        KWGeoLinkFailed("an entity's level list is misaligned");
        return false;
    }
    for (const uint8_t* at = list;; at += sizeof(KWDetailLevelRecord)) {
        // The closing record may be just its 4-byte offset at the very end of the part, so the
        // full 24 bytes are required only after the offset proves nonzero.
        if (!extent.Contains(at, 4)) {
            KWGeoLinkFailed("an entity's level list runs past the main part");
            return false;
        }
        const auto* r = reinterpret_cast<const KWDetailLevelRecord*>(at);
        if (r->m_Entry == 0) return true;
        if (!extent.Contains(at, sizeof(KWDetailLevelRecord))) {
            KWGeoLinkFailed("an entity's level record lies outside the main part");
            return false;
        }
        const auto* target = reinterpret_cast<const uint8_t*>(r->Entry());
        // The remainder test rejects a target inside the table that does not fall on the start of
        // an entry.
        if (target < entries || target >= entriesEnd || (target - entries) % sizeof(KWGeoEntityEntry) != 0) {
            KWGeoLinkFailed("an entity's level record names no entity entry");
            return false;
        }
    }
}

bool KWEntityVertexBuffers::Create(KWGeoFileHeader* header, HashCode code)
{
    KWGeoEntityEntry* entry = header->FindEntity(code);
    if (!entry) return false;
    const KWDetailLevelRecord* list = Records(entry);
    // Fills slot n for one level. A failure ends Create with the earlier slots already filled;
    // Release gives those up.
    auto select = [this](int n, KWGeoEntityEntry* e) {
        auto* object = e ? e->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
        if (!object) return false;
        // One draw instance a leaf: the entity numbers its leaves when not yet done.
        if (object->m_LeafCount == 0) object->CountLeafEntities();
        PCEntityCache*& holder = m_Holders[n];
        m_pObjects[n] = object;
        if (holder && PCEntityCacheArray::CountOf(holder) == object->m_LeafCount) return true;
        // The old array goes before the new one is made, so pointers obtained from it earlier must
        // not be used after Create.
        PCEntityCacheArray::DestroyCounted(holder);
        holder = PCEntityCacheArray::NewCounted(object->m_LeafCount);
        return holder != nullptr;
    };
    if (!list) return select(0, entry);
    for (int n = 0; n < kLevels && list[n].m_Entry != 0; ++n)
        if (!select(n, list[n].Entry())) return false;
    return true;
}

void KWEntityVertexBuffers::Release()
{
    for (PCEntityCache*& h : m_Holders) PCEntityCacheArray::DestroyCounted(h);
    // Clearing the objects keeps InstancesOf from matching a level whose instances are gone.
    for (const KWGeoBaseEntity*& o : m_pObjects) o = nullptr;
}

void KWEntityVertexBuffers::Destroy() { Release(); }

PCEntityCache* KWEntityVertexBuffers::Instances(int level) const
{
    return level >= 0 && level < kLevels ? m_Holders[level] : nullptr;
}

PCEntityCache* KWEntityVertexBuffers::InstancesOf(const KWGeoBaseEntity* object) const
{
    // The null test keeps a null object from matching an empty slot; an object used by several
    // levels yields the lowest one.
    for (int n = 0; n < kLevels; ++n)
        if (object && m_pObjects[n] == object) return m_Holders[n];
    return nullptr;
}
