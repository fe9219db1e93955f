// Tagged blocks, compaction and the out-of-memory recovery of the engine heaps.
#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"

#include <cstring>

using Platform::FromAddr32;
using Platform::ToAddr32;

namespace {

KWRecoveryCallback s_BeforeCompaction = nullptr;
KWRecoveryCallback s_AfterCompaction = nullptr;

// The reclaim hooks of each stage, in the order they were added. Plain zero-initialised
// storage: hooks are added while static objects of other files are being built.
constexpr int kMaxReclaimHooks = 8;
KWReclaimHook s_ReclaimHooks[KW_RECLAIM_STAGES][kMaxReclaimHooks];
int s_ReclaimHookCount[KW_RECLAIM_STAGES];

void RunReclaimHooks(KWReclaimStage stage)
{
    // The count is read anew on each turn, so a hook that adds another hook to this stage has it
    // run in the same pass.
    for (int i = 0; i < s_ReclaimHookCount[stage]; ++i) s_ReclaimHooks[stage][i]();
}

// Writes a size into a header's previous-size field, keeping that block's own bits 0-3.
inline void SetPrevSize(KWBlockHeader* h, uint32_t size)
{
    // size is ORed in unmasked, so its low four bits must be zero or they would change the block's
    // flags.
    h->m_PrevSizeFlags = (h->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK) | size;
}

// Valid while KW_BLOCK_TAGGED is set: the header's callback word then holds the record's address,
// and the real callback waits in m_pSavedCallback.
inline KWTagRecord* RecordOf(const KWBlockHeader* h) { return FromAddr32<KWTagRecord>(h->m_pMoveCallback); }

// Keeps m_TagBusy set for a scope (and restores the previous state: scopes nest).
class TagBusy {
public:
    explicit TagBusy(bool& flag) : m_Flag(flag), m_Old(flag) { flag = true; }
    ~TagBusy() { m_Flag = m_Old; }
    TagBusy(const TagBusy&) = delete;
    TagBusy& operator=(const TagBusy&) = delete;

private:
    bool& m_Flag;
    bool m_Old;
};

}  // namespace

// ---------------------------------------------------------------------------------
// Tag records

KWTagRecord* KWHeap::NewTagRecord(int group)
{
    // Should an allocation below come to Reclaim, the set flag makes it return at once, before it
    // can release records of the list being changed.
    TagBusy busy(m_TagBusy);
    KWTagGroup& g = m_TagGroups[group];
    if (g.m_Count == 0 || g.m_pEntries[g.m_Count - 1].m_InUse >= KW_TAG_CHUNK_RECORDS) {
        if (g.m_Count == g.m_Capacity) {
            const int32_t capacity = g.m_Capacity + g.m_GrowStep;
            const uint32_t bytes = uint32_t(capacity) * sizeof(KWTagChunkEntry);
            void* entries = g.m_pEntries ? Realloc(g.m_pEntries, bytes) : Alloc(bytes, 0);
            if (!entries) KWFatal("KWHeap::Tag - no memory for the tag chunk list of %s", m_Name);
            g.m_pEntries = static_cast<KWTagChunkEntry*>(entries);
            g.m_Capacity = capacity;
        }
        void* chunk = Alloc(KW_TAG_CHUNK_BYTES, 0);
        if (!chunk) KWFatal("KWHeap::Tag - no memory for a tag chunk in %s", m_Name);
        g.m_pEntries[g.m_Count++] = {0, static_cast<KWTagRecord*>(chunk)};
    }
    KWTagChunkEntry& last = g.m_pEntries[g.m_Count - 1];
    KWTagRecord* r = last.m_pChunk + last.m_InUse++;
    *r = KWTagRecord{};
    r->m_Group = int8_t(group);
    return r;
}

// The record's place is taken by the last record of the group (records stay dense); an
// emptied chunk is freed and leaves the list.
void KWHeap::ReleaseTagRecord(KWTagRecord* record)
{
    KWTagGroup& g = m_TagGroups[record->m_Group];
    KWTagChunkEntry& last = g.m_pEntries[g.m_Count - 1];
    KWTagRecord* tail = last.m_pChunk + last.m_InUse - 1;
    if (record != tail) {
        *record = *tail;
        // The tail record now lives at a new address, so its block's header must point there. A
        // detached tail has no block.
        if (record->m_pBlock) FromAddr32<KWBlockHeader>(record->m_pBlock)->m_pMoveCallback = ToAddr32(record);
    }
    if (--last.m_InUse == 0) {
        Free(KWBlockHeader::FromData(last.m_pChunk));
        if (--g.m_Count == 0) {
            // An empty group keeps no storage.
            Free(KWBlockHeader::FromData(g.m_pEntries));
            g = KWTagGroup{};
        }
    }
}

void KWHeap::FreeTaggedBlock(KWTagRecord* record)
{
    // The block is read first because ReleaseTagRecord may overwrite this record with the group's
    // last one. The tag bit and callback word are restored before Free, so that it gets an
    // ordinary block.
    KWBlockHeader* h = FromAddr32<KWBlockHeader>(record->m_pBlock);
    h->m_SizeFlags &= ~KW_BLOCK_TAGGED;
    h->m_pMoveCallback = record->m_pSavedCallback;
    ReleaseTagRecord(record);
    Free(h);
}

// Frees the blocks without closing up the records, since the whole group goes. The chunks are
// freed after the walk, because the walk still reads the records in them.
void KWHeap::ReleaseTagGroup(int group)
{
    TagBusy busy(m_TagBusy);
    KWTagGroup& g = m_TagGroups[group];
    for (int32_t c = 0; c < g.m_Count; ++c) {
        for (int32_t i = 0; i < g.m_pEntries[c].m_InUse; ++i) {
            KWTagRecord* r = TagRecordAt(group, c, i);
            if (!r->m_pBlock) continue;
            KWBlockHeader* h = FromAddr32<KWBlockHeader>(r->m_pBlock);
            h->m_SizeFlags &= ~KW_BLOCK_TAGGED;
            h->m_pMoveCallback = r->m_pSavedCallback;
            r->m_pBlock = 0;
            Free(h);
        }
    }
    for (int32_t c = 0; c < g.m_Count; ++c) Free(KWBlockHeader::FromData(g.m_pEntries[c].m_pChunk));
    if (g.m_pEntries) Free(KWBlockHeader::FromData(g.m_pEntries));
    g = KWTagGroup{};
}

int32_t KWHeap::CountTags(int group) const
{
    int32_t n = 0;
    const KWTagGroup& g = m_TagGroups[group];
    for (int32_t c = 0; c < g.m_Count; ++c) n += g.m_pEntries[c].m_InUse;
    return n;
}

// ---------------------------------------------------------------------------------
// Tagging

void KWHeap::Tag(KWBlockHeader* h, int group, uint16_t countdown, uint16_t reload)
{
    if (group < 0 || group >= KW_TAG_GROUPS || h->IsFree() || h->IsListEnd()) return;
    // A block has one live record. Tagging again in the same group resets the counters in place;
    // m_pSavedCallback stays, because the header word now holds the record's address, not a
    // callback.
    if (h->m_SizeFlags & KW_BLOCK_TAGGED) {
        KWTagRecord* r = RecordOf(h);
        if (r->m_Group == group) {
            r->m_Countdown = countdown;
            r->m_Reload = reload;
            r->m_pBlock = ToAddr32(h);
            return;
        }
        // Puts the callback back in the header, so that the new record below saves the callback
        // and not the old record's address.
        DetachTag(h);
    }
    KWTagRecord* r = NewTagRecord(group);
    r->m_Countdown = countdown;
    r->m_Reload = reload;
    r->m_pBlock = ToAddr32(h);
    r->m_pSavedCallback = h->m_pMoveCallback;
    h->m_SizeFlags |= KW_BLOCK_TAGGED;
    h->m_pMoveCallback = ToAddr32(r);
}

// Cuts the link between block and record but leaves the record in place, so index walks such as
// AgeTags stay valid. With block and countdown at zero, the next ageing of groups 1 and 2 releases
// it.
void KWHeap::DetachTag(KWBlockHeader* h)
{
    KWTagRecord* r = RecordOf(h);
    h->m_SizeFlags &= ~KW_BLOCK_TAGGED;
    h->m_pMoveCallback = r->m_pSavedCallback;
    r->m_pBlock = 0;
    r->m_Countdown = 0;
    r->m_Reload = 0;
}

// The block stays allocated until AgeTags has counted it down. With countdown 3 and reload 0, two
// passes lower it to 1 and the third frees the block; 0 and 1 both run out in the next pass.
void KWHeap::FreeDeferred(void* data, uint16_t countdown, uint16_t reload)
{
    Tag(KWBlockHeader::FromData(data), 2, countdown, reload);
}

void* KWHeap::AllocExpiring(uint32_t size, uint16_t countdown, uint16_t reload, void* holderAddress, uint32_t flags)
{
    void* data = Alloc(size, flags);
    if (!data) return nullptr;
    MemSetOwner(data, holderAddress);
    Tag(KWBlockHeader::FromData(data), 2, countdown, reload);
    return data;
}

void* KWHeap::AllocExpiring32(uint32_t size, uint16_t countdown, uint16_t reload, uint32_t* holderCell, uint32_t flags)
{
    void* data = Alloc(size, flags);
    if (!data) return nullptr;
    MemSetOwner32(data, holderCell);
    Tag(KWBlockHeader::FromData(data), 2, countdown, reload);
    return data;
}

KWMoveCallback KWHeap::GetMoveCallback(KWBlockHeader* h) const
{
    const uint32_t word = (h->m_SizeFlags & KW_BLOCK_TAGGED) ? RecordOf(h)->m_pSavedCallback : h->m_pMoveCallback;
    return reinterpret_cast<KWMoveCallback>(FromAddr32<void>(word));
}

void KWHeap::SetMoveCallback(KWBlockHeader* h, KWMoveCallback callback)
{
    const uint32_t word = ToAddr32(reinterpret_cast<const void*>(callback));
    // Writing the header word of a tagged block would cut it off from its record. The saved copy
    // is changed instead, and DetachTag later restores it.
    if (h->m_SizeFlags & KW_BLOCK_TAGGED)
        RecordOf(h)->m_pSavedCallback = word;
    else
        h->m_pMoveCallback = word;
}

// ---------------------------------------------------------------------------------
// Ageing and reclaiming

void KWHeap::AgeTags()
{
    TagBusy busy(m_TagBusy);
    // Group 0 isn't aged. Group 1 goes before group 2, so a block moved from 2 to 1 keeps its full
    // countdown until the next call: a reload of 5 isn't lowered to 4 in the same pass.
    for (int group = 1; group <= 2; ++group) {
        const KWTagGroup& g = m_TagGroups[group];
        // Backwards: a released record is replaced by the group's last record, which has
        // been visited already.
        for (int32_t c = g.m_Count - 1; c >= 0; --c) {
            for (int32_t i = g.m_pEntries[c].m_InUse - 1; i >= 0; --i) {
                KWTagRecord* r = TagRecordAt(group, c, i);
                if (r->m_Countdown > 1) {
                    --r->m_Countdown;
                    continue;
                }
                if (!r->m_pBlock) {
                    ReleaseTagRecord(r);
                    continue;
                }
                // An expired group 2 block with a reload value lives on in group 0 or 1, where
                // Reclaim may take it. With reload 0 it is freed below.
                if (group == 2 && r->m_Reload) {
                    KWBlockHeader* h = FromAddr32<KWBlockHeader>(r->m_pBlock);
                    const uint16_t reload = r->m_Reload;
                    if (reload == KW_TAG_RELOAD_KEEP)
                        Tag(h, 0, 0, 0);
                    else
                        Tag(h, 1, reload, 0);
                    // The old record was detached by the move to the other group.
                    ReleaseTagRecord(TagRecordAt(group, c, i));
                    continue;
                }
                FreeTaggedBlock(r);
            }
        }
    }
}

// Makes room by dropping tagged blocks, group 0 before group 1 and the last records first. One
// block that is big enough is sought: for need 4096, a 1024-byte block is passed over and an
// 8192-byte one is freed. Group 2 isn't touched, and m_pHeldBlock is spared.
KWBlockHeader* KWHeap::Reclaim(uint32_t need)
{
    if (m_TagBusy) return nullptr;
    {
        TagBusy busy(m_TagBusy);
        for (int group = 0; group <= 1; ++group) {
            const KWTagGroup& g = m_TagGroups[group];
            for (int32_t c = g.m_Count - 1; c >= 0; --c) {
                for (int32_t i = g.m_pEntries[c].m_InUse - 1; i >= 0; --i) {
                    KWTagRecord* r = TagRecordAt(group, c, i);
                    if (!r->m_pBlock || FromAddr32<KWBlockHeader>(r->m_pBlock) == m_pHeldBlock ||
                        FromAddr32<KWBlockHeader>(r->m_pBlock)->Size() < need)
                        continue;
                    FreeTaggedBlock(r);
                    return FindFirstFit(need);
                }
            }
        }
        // No single block was big enough, so the rest of group 0 goes and the search is made once
        // more; group 1 keeps its smaller blocks.
        ReleaseTagGroupExceptHeld(0);
    }
    return FindFirstFit(need);
}

void KWHeap::ReleaseTagGroupExceptHeld(int group)
{
    // The tag bit is tested before RecordOf, since an untagged block's callback word isn't a
    // record address.
    const bool holds = m_pHeldBlock && (m_pHeldBlock->m_SizeFlags & KW_BLOCK_TAGGED) &&
                       RecordOf(m_pHeldBlock)->m_Group == group;
    if (!holds) return ReleaseTagGroup(group);
    TagBusy busy(m_TagBusy);
    const KWTagGroup& g = m_TagGroups[group];
    // Backwards, as in the ageing pass: a released record is replaced by the group's last
    // record, which has been visited already (or is the held one, which stays).
    for (int32_t c = g.m_Count - 1; c >= 0; --c) {
        for (int32_t i = g.m_pEntries[c].m_InUse - 1; i >= 0; --i) {
            KWTagRecord* r = TagRecordAt(group, c, i);
            if (!r->m_pBlock)
                ReleaseTagRecord(r);
            else if (FromAddr32<KWBlockHeader>(r->m_pBlock) != m_pHeldBlock)
                FreeTaggedBlock(r);
        }
    }
}

void KWHeap::FreeAllTagged()
{
    for (int group = 0; group < KW_TAG_GROUPS; ++group) ReleaseTagGroup(group);
}

// ---------------------------------------------------------------------------------
// Compaction

namespace {

// What moves with a block: holder, callback word (or tag record), flag bits.
struct BlockState {
    uint32_t owner;
    uint32_t callbackWord;
    uint32_t flags;  // relocatable and tagged bits
};

// Empties the old header as it reads it, so a later Free of that block finds no holder, callback
// or tag that now belongs to the copy.
BlockState TakeState(KWBlockHeader* h)
{
    BlockState s{h->m_pOwner, h->m_pMoveCallback, h->m_SizeFlags & (KW_BLOCK_RELOCATABLE | KW_BLOCK_TAGGED)};
    h->m_pOwner = 0;
    h->m_pMoveCallback = 0;
    h->m_SizeFlags &= ~(KW_BLOCK_RELOCATABLE | KW_BLOCK_TAGGED);
    return s;
}

// Completes a move: the holder cell gets the new data address and the tag record the new header.
// RecordOf reads the callback word, so that is restored first.
void GiveState(KWBlockHeader* h, const BlockState& s)
{
    h->m_pOwner = s.owner;
    h->m_pMoveCallback = s.callbackWord;
    h->m_SizeFlags |= s.flags;
    if (s.owner) KWWriteHolder(s.owner, h->Data());
    if (s.flags & KW_BLOCK_TAGGED) RecordOf(h)->m_pBlock = ToAddr32(h);
}

// topPlaced picks the pass: blocks without KW_BLOCK_TOP_PLACED are moved down, those with it up.
// Blocks that aren't relocatable stay where they are.
bool IsMovable(const KWBlockHeader* h, bool topPlaced)
{
    return !(h->m_SizeFlags & (KW_BLOCK_FREE | KW_BLOCK_LIST_END)) && (h->m_SizeFlags & KW_BLOCK_RELOCATABLE) &&
           ((h->m_PrevSizeFlags & KW_BLOCK_TOP_PLACED) != 0) == topPlaced;
}

}  // namespace

void KWHeap::MoveBlockState(KWBlockHeader* from, KWBlockHeader* to, bool overlapping)
{
    // Fetched before TakeState clears the header word. The second call comes after holders and
    // records have been updated, so the callback can rely on them.
    const KWMoveCallback callback = GetMoveCallback(from);
    if (callback) callback(from->Data(), KW_MOVE_BEFORE);
    const uintptr_t oldData = reinterpret_cast<uintptr_t>(from->Data());
    const uint32_t size = from->Size();
    if (overlapping)
        std::memmove(to->Data(), from->Data(), from->Size());
    else
        KWBlockCopy(to->Data(), from->Data(), from->Size());
    GiveState(to, TakeState(from));
    // Holder cells inside the moved block (decoded-key blocks held from a geometry
    // image) follow it.
    const intptr_t delta = intptr_t(reinterpret_cast<uintptr_t>(to->Data()) - oldData);
    for (KWHeap* heap : g_HeapTable)
        if (heap) heap->RebaseTaggedHolders(oldData, size, delta);
    if (callback) callback(to->Data(), KW_MOVE_AFTER);
}

// For a block of 0x200 bytes moved from 0x1000 to 0x0800, delta is -0x800: a holder at 0x1010
// becomes 0x0810, while one at 0x1200 lies just past the end and is left alone.
void KWHeap::RebaseTaggedHolders(uintptr_t from, uint32_t size, intptr_t delta)
{
    for (int group = 0; group < KW_TAG_GROUPS; ++group) {
        const KWTagGroup& g = m_TagGroups[group];
        for (int32_t c = 0; c < g.m_Count; ++c) {
            for (int32_t i = 0; i < g.m_pEntries[c].m_InUse; ++i) {
                const KWTagRecord* r = TagRecordAt(group, c, i);
                if (!r->m_pBlock) continue;
                KWBlockHeader* h = FromAddr32<KWBlockHeader>(r->m_pBlock);
                const uint32_t word = h->m_pOwner;
                const uintptr_t holder = word & ~KW_OWNER_CELL32;
                if (holder < from || holder >= from + size) continue;
                h->m_pOwner = ToAddr32(reinterpret_cast<void*>(holder + uintptr_t(delta))) | (word & KW_OWNER_CELL32);
            }
        }
    }
}

// A slid block spans from its new header up to end; what lies beyond its size, where it
// is large enough, is split off as a free block at the front or back of its list.
void KWHeap::FitMovedBlock(KWBlockHeader* n, uint8_t* end, uint32_t size, bool front)
{
    const auto total = uint32_t(end - n->Data());
    // The plain size clears the flag bits, so GiveState has to come after this call.
    n->m_SizeFlags = total;
    SetPrevSize(reinterpret_cast<KWBlockHeader*>(end), total);
    // A remainder too small to split stays part of the block, whose Size() then exceeds the size
    // passed in.
    if (total - size < KW_HEAP_MIN_SPLIT) return;
    auto* rest = reinterpret_cast<KWBlockHeader*>(n->Data() + size);
    // The free block pays for its own header: a total of 256 with size 160 leaves 96 minus
    // sizeof(KWBlockHeader).
    const uint32_t restSize = total - size - sizeof(KWBlockHeader);
    rest->m_SizeFlags = restSize | KW_BLOCK_FREE;
    rest->m_PrevSizeFlags = size;
    n->m_SizeFlags = size;
    SetPrevSize(reinterpret_cast<KWBlockHeader*>(end), restSize);
    if (front) InsertFront(rest);
    else InsertBack(rest);
}

// Returns the block's new header, or h itself when it stays; Compact compares the two. A jump into
// a fitting free block is tried before a slide.
KWBlockHeader* KWHeap::MoveDown(KWBlockHeader* h)
{
    const uint32_t cls = h->m_PrevSizeFlags & KW_BLOCK_ALIGN_MASK;
    const uint32_t align = GetAlignmentBytes(cls);
    const uint32_t size = h->Size();

    // The lowest free block below that fits.
    KWBlockHeader* fit = FindFitBelow(h, size + 2 * align);
    if (fit) {
        // Taken as a first-fit allocation of the same size and alignment class would.
        KWBlockHeader* n = Carve(fit, size, cls);
        MoveBlockState(h, n, false);
        Free(h);
        return n;
    }

    // Slide into the free block directly below.
    if (h == m_pFirst) return h;
    KWBlockHeader* p = h->Prev();
    const uint32_t step = align ? align : 16;
    if (!p->IsFree() || p->Size() < step) return h;
    const auto base = reinterpret_cast<uintptr_t>(p->Data());
    // Rounds the start of the free space up to the alignment: base 0x1010 with 64 gives 0x1040.
    // The gap below must be empty or hold a header, so a smaller gap costs one more alignment
    // step.
    uintptr_t d = align ? (base + align - 1) & ~uintptr_t(align - 1) : base;
    if (d != base && d - base < sizeof(KWBlockHeader)) d += align;
    KWBlockHeader* next = h->Next();
    const bool nextFree = next->IsFree() && !next->IsListEnd();
    auto* end = reinterpret_cast<uint8_t*>(nextFree ? next->Next() : next);
    // The last way out without a move: nothing has been changed so far, so h is still whole.
    if (d >= reinterpret_cast<uintptr_t>(h->Data()) || d + size > reinterpret_cast<uintptr_t>(end)) return h;

    const KWMoveCallback callback = GetMoveCallback(h);
    if (callback) callback(h->Data(), KW_MOVE_BEFORE);
    // These bits and the state are read before the memmove, which overwrites h's own header when
    // source and target overlap.
    const uint32_t classBits = h->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK;
    const BlockState state = TakeState(h);
    // Free neighbours leave their list while their headers are intact; data or new headers are
    // about to be written over them.
    Unlink(p);
    if (nextFree) Unlink(next);
    std::memmove(reinterpret_cast<void*>(d), h->Data(), size);

    KWBlockHeader* n;
    if (d != base) {
        // The part below stays free.
        const auto lowSize = uint32_t(d - base - sizeof(KWBlockHeader));
        // p shrinks to the gap, and n's header sits right before the data. From 0x1010 to 0x1040
        // that is 48 bytes minus the header.
        p->m_SizeFlags = lowSize | KW_BLOCK_FREE;
        n = reinterpret_cast<KWBlockHeader*>(d - sizeof(KWBlockHeader));
        n->m_PrevSizeFlags = lowSize | classBits;
    } else {
        n = p;
        n->m_PrevSizeFlags = p->PrevSize() | classBits;
    }
    FitMovedBlock(n, end, size, true);
    if (n != p) InsertFront(p);
    GiveState(n, state);
    if (callback) callback(n->Data(), KW_MOVE_AFTER);
    return n;
}

KWBlockHeader* KWHeap::MoveUp(KWBlockHeader* h)
{
    const uint32_t cls = h->m_PrevSizeFlags & KW_BLOCK_ALIGN_MASK;
    const uint32_t align = GetAlignmentBytes(cls);
    const uint32_t size = h->Size();

    // The highest free block above that fits.
    KWBlockHeader* fit = FindFitAbove(h, size + 2 * align);
    if (fit) {
        // Taken as a top-placed allocation of the same size and alignment class would.
        KWBlockHeader* n = Carve(fit, size, cls | KW_ALLOC_TOP);
        MoveBlockState(h, n, false);
        Free(h);
        return n;
    }

    // Move to the top of the free block directly above.
    KWBlockHeader* next = h->Next();
    if (!next->IsFree() || next->IsListEnd()) return h;
    auto* end = reinterpret_cast<uint8_t*>(next->Next());
    const uintptr_t step = align ? align : 16;
    // Rounds down from the top: end 0x2000, size 0x130 and alignment 64 give 0x1EC0. The 0x10
    // bytes left above the data are dealt with by FitMovedBlock.
    const uintptr_t d = (reinterpret_cast<uintptr_t>(end) - size) & ~(step - 1);
    // The space left below needs room for a header.
    if (d < reinterpret_cast<uintptr_t>(h->Data()) + sizeof(KWBlockHeader)) return h;

    const KWMoveCallback callback = GetMoveCallback(h);
    if (callback) callback(h->Data(), KW_MOVE_BEFORE);
    const uint32_t classBits = h->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK;
    const BlockState state = TakeState(h);
    KWBlockHeader* low = h;
    // A free block below h is joined with the space h leaves, so two free blocks don't end up side
    // by side. m_pFirst has no previous block.
    if (h != m_pFirst && h->Prev()->IsFree()) {
        low = h->Prev();
        Unlink(low);
    }
    Unlink(next);
    std::memmove(reinterpret_cast<void*>(d), h->Data(), size);

    // Written after the memmove, since the new header may lie inside the old data.
    auto* n = reinterpret_cast<KWBlockHeader*>(d - sizeof(KWBlockHeader));
    const auto lowSize = uint32_t(reinterpret_cast<uint8_t*>(n) - low->Data());
    low->m_SizeFlags = lowSize | KW_BLOCK_FREE;
    n->m_PrevSizeFlags = lowSize | classBits;
    FitMovedBlock(n, end, size, false);
    InsertBack(low);
    GiveState(n, state);
    if (callback) callback(n->Data(), KW_MOVE_AFTER);
    return n;
}

// True when at least one block has changed its address. Bottom-placed blocks are packed before
// top-placed ones.
bool KWHeap::Compact()
{
    bool moved = false;
    if (m_pFirst >= m_pEnd) return false;
    // The searches for free blocks below and above go through the address index, which
    // the upward walk extends as it goes (a move callback that compacts again finds it
    // already there).
    const bool ownsIndex = m_AddrLimit == 0;
    if (ownsIndex) AddrIndexStart();
    for (KWBlockHeader* h = m_pFirst->Next(); h < m_pEnd; h = h->Next()) {
        AddrIndexReach(h);
        if (!IsMovable(h, false)) continue;
        KWBlockHeader* n = MoveDown(h);
        moved |= n != h;
        h = n;
    }
    AddrIndexAllReached();
    // The loop has no condition: m_pFirst has no previous block, so the walk ends after handling
    // it.
    for (KWBlockHeader* h = m_pEnd->Prev();; h = h->Prev()) {
        if (IsMovable(h, true)) {
            KWBlockHeader* n = MoveUp(h);
            moved |= n != h;
            h = n;
        }
        if (h == m_pFirst) break;
    }
    // A nested call from a move callback leaves the index to the outer call, which still needs it.
    if (ownsIndex) AddrIndexClear();
    if (moved) Tidy();
    return moved;
}

// ---------------------------------------------------------------------------------
// Out-of-memory recovery

void RecoverFromOutOfMemory(int recoveryArg)
{
    RunReclaimHooks(KW_RECLAIM_FIRST);
    for (KWHeap* heap : g_HeapTable)
        if (heap) heap->FreeAllTagged();
    if (s_BeforeCompaction) s_BeforeCompaction(recoveryArg);
    KWHeap* large = g_HeapTable[1];
    // Of all the heaps, the one in slot 1 is compacted. If nothing moved or the slot is empty, the
    // second stage and its callback are skipped.
    if (large && large->Compact()) {
        RunReclaimHooks(KW_RECLAIM_AFTER_COMPACTION);
        if (s_AfterCompaction) s_AfterCompaction(recoveryArg);
    }
    // Cleared whatever the outcome, so the flag doesn't tell whether memory was gained.
    g_MemOutOfMemory = 0;
}

void AddReclaimHook(KWReclaimStage stage, KWReclaimHook hook)
{
    if (stage < 0 || stage >= KW_RECLAIM_STAGES || !hook) KWFatal("AddReclaimHook: bad stage %d or hook", int(stage));
    int& count = s_ReclaimHookCount[stage];
    // Looked for before the limit is checked, so adding a hook twice runs it once and is accepted
    // even in a full stage.
    for (int i = 0; i < count; ++i)
        if (s_ReclaimHooks[stage][i] == hook) return;
    if (count == kMaxReclaimHooks) KWFatal("AddReclaimHook: more than %d hooks in stage %d", kMaxReclaimHooks, int(stage));
    s_ReclaimHooks[stage][count++] = hook;
}

void EnableOutOfMemoryRecovery(bool enable) { g_MemRecoveryEnabled = enable ? 1 : 0; }

void SetOutOfMemoryFlag() { g_MemOutOfMemory = 1; }

void SetOutOfMemoryCallbacks(KWRecoveryCallback beforeCompaction, KWRecoveryCallback afterCompaction)
{
    s_BeforeCompaction = beforeCompaction;
    s_AfterCompaction = afterCompaction;
}
