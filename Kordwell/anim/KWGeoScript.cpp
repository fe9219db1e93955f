/*
 * Registers the script class and validates a script when its geometry file is linked. ScriptLink
 * tests the channel table, state totals and frame rate, then walks the event chain; each channel
 * event leads on to the curve block it names, and from there to that block's track headers, keys
 * and records. The first failure goes to KWGeoLinkFailed and ends the checking. ChannelStates,
 * CurveBlock, CurveSlots and EndFrame at the end read with no bounds tests, so they rely on those
 * checks; the checker itself calls the first three only after the data they read has been tested.
 */
#include "Kordwell/anim/KWGeoScript.h"

#include "Kordwell/anim/KWCurveTrack.h"
#include "Kordwell/core/KWDataExtent.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <cstring>

namespace {

// The constructor does the registering, so the class is known once this static object is built;
// the priority on the object fixes its turn among the other static objects.
struct Registration {
    Registration() { RegisterGeoClass(&KWGeoScript::Install, KWGeoScript::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Copies the bytes out, so p needs no alignment and no object of type T has to live there. It
// tests no bounds: the caller must have shown that sizeof(T) bytes at p are inside the part.
template <typename T>
T ReadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The link checks of one script against the bytes its part holds.
struct ScriptChecker {
    const KWGeoScript* script;
    const KWGeoFileHeader* header;
    // The bytes of the part being linked; the checks below measure against this range, not against
    // the whole file.
    KWDataExtent extent;

    // Tests the address itself for 4-byte alignment, not an offset into the part. Callers use it
    // where a pointer is already formed and a length has just become known.
    bool In(const void* p, size_t size) const
    {
        return (reinterpret_cast<uintptr_t>(p) % 4) == 0 && extent.Contains(p, size);
    }

    // The 4-byte aligned bytes `offset` from `from` when all `size` lie inside the part,
    // else null. Offsets come from the file: checked as numbers before any pointer.
    template <typename T = uint8_t>
    const T* At(const void* from, int64_t offset, size_t size) const
    {
        const auto b = int64_t(reinterpret_cast<uintptr_t>(extent.begin));
        const auto e = int64_t(reinterpret_cast<uintptr_t>(extent.end));
        int64_t a;
        // A large offset could wrap round to an address that seems to be inside, so overflow is
        // refused before the range test.
        if (__builtin_add_overflow(int64_t(reinterpret_cast<uintptr_t>(from)), offset, &a)) return nullptr;
        // The test of a against e must come before the subtraction, which would otherwise go
        // negative and turn into a huge unsigned room. With a part from 1000 to 1100, an address
        // of 1080 leaves 20 bytes: size 20 passes, 24 fails.
        if (a < b || a > e || size > uint64_t(e - a) || a % 4 != 0) return nullptr;
        return reinterpret_cast<const T*>(uintptr_t(a));
    }

    // A key is its time followed by `components` floats, so 3 components give a stride of 4
    // floats, 16 bytes. Times may repeat but not fall. maxValue, when given, is raised to the
    // largest finite first component and needs at least one component; the caller sets its
    // starting value.
    bool Keys(const KWCurveTrackHeader* h, int components, float* maxValue = nullptr) const
    {
        const int n = h->KeyNumber();
        // A track with no keys or no key offset is accepted, and maxValue then keeps what the
        // caller put in it.
        if (n == 0 || !h->m_KeyOffset) return true;
        const size_t stride = size_t(1 + components);
        const float* keys = At<float>(&h->m_KeyOffset, h->m_KeyOffset, size_t(n) * stride * 4);
        if (!keys) {
            KWGeoLinkFailed("a script curve track's %d keys lie outside its part", n);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const float* k = keys + size_t(i) * stride;
            // The finite test comes first because a NaN time would pass the order comparison,
            // which is false for NaN.
            if (!std::isfinite(k[0]) || (i > 0 && k[0] < k[-int(stride)])) {
                KWGeoLinkFailed("a script curve track's key times decrease or are not finite");
                return false;
            }
            if (maxValue && std::isfinite(k[1]) && k[1] > *maxValue) *maxValue = k[1];
        }
        return true;
    }

    // The record is optional here: offset 0 means none, and the track then needs valid keys alone.
    bool Time(const KWCurveTrackHeader* h) const
    {
        if (!Keys(h, 1)) return false;
        if (h->m_RecordOffset && !At(&h->m_RecordOffset, h->m_RecordOffset, sizeof(KWCurveTimeRecord))) {
            KWGeoLinkFailed("a script time track's record lies outside its part");
            return false;
        }
        return true;
    }

    // The record's signed byte 2 selects the table form, and its magnitude is the number of 2-byte
    // entries from byte 4. A mode of 3 has three entries taken as they are; -3 has three
    // self-relative offsets to map-value records, which are followed and checked as well.
    bool BlendPair(const KWCurveTrackHeader* h, bool mapValues) const
    {
        if (!Keys(h, 1)) return false;
        if (!h->m_RecordOffset) return true;
        // Four bytes are enough to read the mode; the table's size depends on it and is tested
        // after.
        const uint8_t* rec = At(&h->m_RecordOffset, h->m_RecordOffset, 4);
        if (!rec) {
            KWGeoLinkFailed("a script blend-pair record lies outside its part");
            return false;
        }
        const int mode = int8_t(rec[2]);
        const int n = mode < 0 ? -mode : mode;
        if (!extent.Contains(rec + 4, size_t(n) * 2)) {
            KWGeoLinkFailed("a script blend-pair table lies outside its part");
            return false;
        }
        if (mode >= 0) return true;
        if (!mapValues) {
            KWGeoLinkFailed("a script's second blend pair names map values");
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const uint8_t* field = rec + 4 + 2 * i;
            // The offset counts from its own 2-byte field, not from the record start. The field
            // may be only 2-byte aligned, but the record it leads to must be 4-byte aligned.
            const uint8_t* value = At(field, ReadAt<int16_t>(field), 12);
            // Two stages: the first 12 bytes must be inside before the count at byte 4 can be
            // read, then the record is tested again with 4 bytes for each counted item. A count of
            // 5 needs 32 bytes.
            if (!value || !In(value, 12 + size_t(ReadAt<uint32_t>(value + 4)) * 4)) {
                KWGeoLinkFailed("a script map-value record lies outside its part");
                return false;
            }
        }
        return true;
    }

    // The record is required, unlike in the tracks above. It holds a count, then 16 bytes a swap:
    // the texture replaced, a self-relative offset to a table of texture indices, and a track
    // header whose key values index that table.
    bool Swaps(const KWCurveTrackHeader* h) const
    {
        const uint8_t* rec = h->m_RecordOffset ? At(&h->m_RecordOffset, h->m_RecordOffset, 4) : nullptr;
        if (!rec) {
            KWGeoLinkFailed("a script texture-swap record lies outside its part");
            return false;
        }
        const int32_t n = ReadAt<int32_t>(rec);
        // The sign is tested before the count is widened to size_t, where a negative one would
        // become enormous.
        if (n < 0 || n > 1024 || !In(rec, 4 + size_t(n) * 16)) {
            KWGeoLinkFailed("a script texture-swap record's %d swaps lie outside its part", n);
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* swap = rec + 4 + 16 * i;
            const auto* track = reinterpret_cast<const KWCurveTrackHeader*>(swap + 8);
            float maxIndex = 0.0f;
            if (!Keys(track, 1, &maxIndex)) return false;
            // The table has no stored length, so the largest key value sets how many entries must
            // exist: keys 0, 2 and 1 need three. A track without keys still needs one entry, since
            // maxIndex starts at 0. The cap keeps the conversion to an integer in range.
            const uint32_t entries = uint32_t(std::fmin(maxIndex, 65535.0f)) + 1;
            const uint8_t* table = At(swap + 4, ReadAt<int32_t>(swap + 4), size_t(entries) * 4);
            if (!table) {
                KWGeoLinkFailed("a script texture-swap table lies outside its part");
                return false;
            }
            if (ReadAt<uint32_t>(swap) >= header->m_TextureCount) {
                KWGeoLinkFailed("a script texture swap replaces texture %u of %u", ReadAt<uint32_t>(swap),
                                header->m_TextureCount);
                return false;
            }
            for (uint32_t e = 0; e < entries; ++e) {
                if (ReadAt<uint32_t>(table + 4 * e) >= header->m_TextureCount) {
                    KWGeoLinkFailed("a script texture swap names texture %u of %u", ReadAt<uint32_t>(table + 4 * e),
                                    header->m_TextureCount);
                    return false;
                }
            }
        }
        return true;
    }

    // The record is required: a count of at most 1024, then 12 bytes for each counted item. The
    // contents of the items are not examined.
    bool Frames(const KWCurveTrackHeader* h) const
    {
        const uint8_t* rec = h->m_RecordOffset ? At(&h->m_RecordOffset, h->m_RecordOffset, 4) : nullptr;
        if (!rec || ReadAt<uint32_t>(rec) > 1024 || !In(rec, 4 + size_t(ReadAt<uint32_t>(rec)) * 12)) {
            KWGeoLinkFailed("a script texture-frame record lies outside its part");
            return false;
        }
        return true;
    }

    // The block of curve index k with every header, key, record and table inside.
    bool Curve(int k) const
    {
        // Offsets are followed twice: the table lies relative to its field in the script, and each
        // 4-byte entry holds an offset relative to that entry.
        const uint8_t* entry =
            script->m_CurveTable ? At(&script->m_CurveTable, int64_t(script->m_CurveTable) + 4 * k, 4) : nullptr;
        if (!entry) {
            KWGeoLinkFailed("a script names curve %d outside its curve table", k);
            return false;
        }
        const uint8_t* block = At(entry, ReadAt<int32_t>(entry), 12);
        if (!block) {
            KWGeoLinkFailed("a script's curve block %d lies outside its part", k);
            return false;
        }
        const uint32_t flags = ReadAt<uint32_t>(block + 4) & KW_CURVE_ALL;
        const auto* h = reinterpret_cast<const KWCurveTrackHeader*>(block + 12);
        // Headers are packed in ascending bit order with none for a clear bit, so h moves on for
        // set bits only. With bits 0, 2 and 3 set, bit 3 uses the third header.
        for (int bit = 0; bit < 19; ++bit) {
            if (!(flags & (1u << bit))) continue;
            if (!In(h, sizeof *h)) {
                KWGeoLinkFailed("a script's curve block %d has headers outside its part", k);
                return false;
            }
            const uint32_t f = 1u << bit;
            bool ok;
            if (f == KW_CURVE_LOCAL_TIME || f == KW_CURVE_ANIM_TIME) ok = Time(h);
            else if (f == KW_CURVE_BLEND1 || f == KW_CURVE_BLEND2) ok = BlendPair(h, f == KW_CURVE_BLEND1);
            else if (f == KW_CURVE_TEX_SWAPS) ok = Swaps(h);
            else if (f == KW_CURVE_TEX_FRAMES) ok = Frames(h);
            else ok = Keys(h, CurveTrackComponents(bit));
            if (!ok) return false;
            ++h;
        }
        return true;
    }

    // What each event type reads, at least 12 bytes. Counts are read only once the
    // record is long enough to hold them.
    static int NeededLength(const KWScriptEvent* e)
    {
        switch (e->m_Type) {
        case 2: {
            // Returning 28 for a short event makes the caller reject it before bytes 16 and 19 are
            // relied on as counts. With counts of 2 and 1 the event needs 28 + 32 + 12 = 72 bytes.
            if (e->m_Length < 28) return 28;
            const uint8_t* d = e->Bytes() + 16;
            return 28 + 16 * d[0] + 12 * d[3];
        }
        case 3: case 4: case 6: case 15: return 24;
        case 5: return e->m_Length < 32 ? 32 : 32 + 4 * e->Bytes()[20];
        case 7: case 10: return 36;
        case 8: case 9: return 16;
        case 13: return 32;
        case 16: return 24;
        // Byte 8 lies in the 12 bytes the caller has already tested, so the count needs no length
        // test first.
        case 17: return 9 + e->Bytes()[8];
        default: return 12;
        }
    }

    // Walks the chain from the first event until one of type 18, the one successful way out. Each
    // event must store the length of the one before it, 0 for the first.
    bool Events() const
    {
        const int channels = script->OrdinaryChannels();
        const KWScriptEvent* e = script->FirstEvent();
        int previous = 0;
        for (;;) {
            // This must come before any field is read. As it also tests alignment, an event whose
            // length is not a multiple of 4 makes the following event fail here.
            if (!In(e, 12)) {
                KWGeoLinkFailed("a script's events run outside its part without an end record");
                return false;
            }
            // The minimum of 12 also guarantees that the walk moves forward; a zero length would
            // otherwise repeat the same event for ever.
            if (e->m_Length < 12 || e->m_PreviousLength != previous || !extent.Contains(e, e->m_Length)) {
                KWGeoLinkFailed("a script event at offset %d has length %u (previous %u)", script->OffsetOf(e),
                                e->m_Length, e->m_PreviousLength);
                return false;
            }
            if (e->m_Length < NeededLength(e)) {
                KWGeoLinkFailed("a script event of type %u is %u bytes, shorter than its %d", e->m_Type, e->m_Length,
                                NeededLength(e));
                return false;
            }
            const uint8_t t = e->m_Type;
            if (t == 18) return true;
            if (t == 2 && e->Bytes()[16] == 0) {
                KWGeoLinkFailed("a script animation event has no main step");
                return false;
            }
            const bool channelEvent = (t >= 1 && t <= 10) || t == 13 || t == 15;
            if (channelEvent) {
                // Type 1 may also name the self channel. With 5 ordinary channels and a self flag
                // of 1 it accepts 0 to 5, the other channel events 0 to 4.
                const int limit = t == 1 ? channels + script->SelfFlag() : channels;
                if (t == 1 ? e->m_Channel >= limit : e->m_Channel >= channels) {
                    KWGeoLinkFailed("a script event names channel %u of %d", e->m_Channel, channels);
                    return false;
                }
                // 255 stands for no parent. A parent must be an ordinary channel, even for type 1.
                if (e->m_Parent != 255 && e->m_Parent >= channels) {
                    KWGeoLinkFailed("a script event names parent channel %u of %d", e->m_Parent, channels);
                    return false;
                }
                if (!Curve(e->m_Curve)) return false;
                // A type 1 event is measured against the self channel's record, which follows the
                // ordinary ones and so has index `channels`, whichever channel the event names.
                const int record = t == 1 ? channels : e->m_Channel;
                if (t == 1 && !script->SelfFlag()) {
                    KWGeoLinkFailed("a script starts a self channel it has no record for");
                    return false;
                }
                // Must follow Curve(), because CurveSlots reads the swap count through offsets
                // that Curve() has just tested.
                if (KWGeoScript::CurveSlots(script->CurveBlock(e->m_Curve)) > script->ChannelStates(record)) {
                    KWGeoLinkFailed("a script channel %d has fewer track states than its curve block %u needs", record,
                                    e->m_Curve);
                    return false;
                }
            }
            if (t == 16 && e->Bytes()[13] >= script->m_CounterCount) {
                KWGeoLinkFailed("a script loop names counter %u of %u", e->Bytes()[13], script->m_CounterCount);
                return false;
            }
            if (t == 17) {
                // NeededLength has already made sure that the listed channel bytes, from byte 9
                // on, are inside the event.
                for (int i = 0; i < e->Bytes()[8]; ++i) {
                    if (e->Bytes()[9 + i] >= channels) {
                        KWGeoLinkFailed("a script stop event names channel %u of %d", e->Bytes()[9 + i], channels);
                        return false;
                    }
                }
            }
            previous = e->m_Length;
            e = e->Next();
        }
    }
};

// The order matters: the channel table is tested before ChannelStates reads it, and the events
// come last because they use the channel records.
void ScriptLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry*)
{
    auto* script = reinterpret_cast<KWGeoScript*>(self);
    ScriptChecker c{script, h, GetGeoLinkObjectExtent()};
    if (script->SelfFlag() > script->m_RecordCount) {
        KWGeoLinkFailed("a script has a self channel but no channel record");
        return;
    }
    if (script->m_RecordCount > 128) {
        KWGeoLinkFailed("a script has %u channel records (at most 128)", script->m_RecordCount);
        return;
    }
    if (script->m_RecordCount &&
        (!script->m_ChannelTable || !c.At(&script->m_ChannelTable, script->m_ChannelTable, 4 * size_t(script->m_RecordCount)))) {
        KWGeoLinkFailed("a script's channel table lies outside its part");
        return;
    }
    // With at most 128 records of 16-bit counts the sum stays below 2^23, so it cannot wrap.
    uint32_t states = 0;
    for (int i = 0; i < script->m_RecordCount; ++i) states += script->ChannelStates(i);
    if (states > script->m_StateTotal) {
        KWGeoLinkFailed("a script's channels own %u track states of %u", states, script->m_StateTotal);
        return;
    }
    // Written as a negated comparison so that NaN fails too; infinity is caught by the second
    // test.
    if (!(script->m_FrameRate > 0.0f) || !std::isfinite(script->m_FrameRate)) {
        KWGeoLinkFailed("a script's frame rate is not positive");
        return;
    }
    // The result is not needed, since Events() reports a failure itself.
    c.Events();
}

void* ScriptBounds(KWGeoCommonObject* self) { return reinterpret_cast<KWGeoScript*>(self)->m_Bounds; }

}  // namespace

const uint8_t g_ScriptChannelKinds[19] = {7, 7, 0, 2, 5, 6, 4, 3, 7, 7, 1, 7, 7, 8, 10, 9, 7, 7, 7};

// Floats that follow the time in one key of the track for this bit; 0 means keys of times alone,
// and is also the answer for a bit outside 0 to 18. Curve() asks only for bits that have no
// checker of their own.
int CurveTrackComponents(int bit)
{
    static const int8_t kComponents[19] = {1, 1, 3, 4, 3, 0, 3, 1, 1, 1, 1, 0, 0, 3, 1, 1, 2, 1, 4};
    return bit >= 0 && bit < 19 ? kComponents[bit] : 0;
}

// A script supplies its own link and bounds hooks and takes unlinking and drawing from the common
// object.
const KWGeoCommonOps KWGeoScript::s_Ops = {&ScriptLink, &KWGeoCommonObject::BaseUnlink, &KWGeoCommonObject::BaseDraw,
                                           &ScriptBounds};
const KWClassRecord KWGeoScript::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoScript", sizeof(KWGeoScript), nullptr,
                                            &KWGeoScript::s_Ops};

bool KWGeoScript::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

// The table offset counts from the m_ChannelTable field itself. Records are 4 bytes, with the
// state count in the first two. `record` must be below m_RecordCount.
uint16_t KWGeoScript::ChannelStates(int record) const
{
    const auto* table = reinterpret_cast<const uint8_t*>(&m_ChannelTable) + m_ChannelTable;
    return ReadAt<uint16_t>(table + 4 * record);
}

// The index is not tested: it must be one that a linked event names, since the link checks no
// other curves.
const uint8_t* KWGeoScript::CurveBlock(int index) const
{
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(&m_CurveTable) + m_CurveTable + 4 * index;
    return entry + ReadAt<int32_t>(entry);
}

// Track states a channel needs to run this block: one per set curve bit, except that texture swaps
// take one each. Four bits including the swaps, with 3 swaps, give 4 + 3 - 1 = 6; with 0 swaps the
// result is 3.
int KWGeoScript::CurveSlots(const uint8_t* block)
{
    const uint32_t flags = ReadAt<uint32_t>(block + 4) & KW_CURVE_ALL;
    int slots = __builtin_popcount(flags);
    if (flags & KW_CURVE_TEX_SWAPS) {
        // The swap header's own slot is replaced by one per swap.
        const auto* h = reinterpret_cast<const KWCurveTrackHeader*>(block + 12) +
                        __builtin_popcount(flags & (KW_CURVE_TEX_SWAPS - 1));
        // Counting the set bits below the swap bit gives the index of its header in the packed
        // list. The swap record must exist, which the link makes sure of.
        slots += ReadAt<int32_t>(h->Record<uint8_t>()) - 1;
    }
    return slots;
}

// The script's length is not stored separately here but taken from the frame of its type 18 event,
// so each call walks the whole chain. The loop has no other stop and needs a script that passed
// the link.
int KWGeoScript::EndFrame() const
{
    const KWScriptEvent* e = FirstEvent();
    while (e->m_Type != 18) e = e->Next();
    return e->m_Frame;
}
