/*
 * Keeps animation key data at two levels: a main area with the whole stream of each anim, and a
 * subcache from which key blocks are handed out. Register reserves an entry and its space,
 * UploadEntry fills and checks it, GetKeyBlock brings the block for a frame into the subcache, and
 * Release gives up a reference. Both areas fill from the bottom up; Compact closes gaps in the
 * first and DropOldEntries in the second, so addresses inside them don't last. Init comes first,
 * and CreateSubcache before the first block is loaded.
 */
#include "Kordwell/anim/KWAnimCache.h"

#include <algorithm>
#include <cstring>

#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWKeyBlockRequest.h"
#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/world/KWGeoFile.h"

KWAnimCache g_AnimCache KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE);

namespace {

// constinit has it initialised before any constructor runs, so construction order can't matter.
constinit KWHeap s_CacheHeap;
// Also the size of the stack arrays in DropOldEntries and Compact, which need room for a full
// table.
constexpr uint32_t kMaxSlots = 2048;
constexpr uint32_t kMinSubcache = 0x10000;
constexpr uint32_t kCompactPiece = 0x10000;
// Moves over at least this distance copy straight, in pieces of the distance.
constexpr uint32_t kDirectMoveDistance = 0x1000;

// For example 1 gives 32, 32 stays 32 and 33 gives 64.
inline uint32_t RoundUp32(uint32_t v) { return (v + 31u) & ~31u; }

// Copying the two bytes avoids an aligned read, so p may be odd.
inline uint32_t Word(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

// The given bit is up in *busy exactly while the bytes move, and the other bits are kept. Source
// and destination must not overlap; callers split or bounce their moves to ensure it.
void KWAnimCache::CopyData(void* destination, const void* source, uint32_t size, uint16_t* busy, uint16_t bit)
{
    *busy = uint16_t(*busy | bit);
    if (size) KWBlockCopy(destination, source, size);
    *busy = uint16_t(*busy & ~bit);
}

bool KWAnimCache::Init(uint32_t slotCount, uint32_t dataSize)
{
    if (m_pSlots) KWFatal("KWAnimCache::Init - the cache exists already");
    // Probing wraps with a mask, which works only for a power of two: 256 slots give mask 255.
    if (slotCount == 0 || (slotCount & (slotCount - 1)) || slotCount > kMaxSlots)
        KWFatal("KWAnimCache::Init - %u slots: not a power of two up to %u", slotCount, kMaxSlots);
    m_SlotCount = int32_t(slotCount);
    m_SlotMask = int32_t(slotCount - 1);
    m_pSlots = static_cast<KWAnimCacheEntry*>(MemAlloc(slotCount * uint32_t(sizeof(KWAnimCacheEntry)), KW_ALLOC_ALIGN32));
    if (!m_pSlots) KWFatal("KWAnimCache::Init - no memory for %u slots", slotCount);
    // A zero m_Key1 is what marks a slot as free.
    std::memset(m_pSlots, 0, slotCount * sizeof(KWAnimCacheEntry));
    m_EntryCount = 0;
    CreateHeap(&s_CacheHeap, 2, nullptr, dataSize + 512, "Main Anim Cache");
    m_pData = static_cast<uint8_t*>(s_CacheHeap.Alloc(dataSize, KW_ALLOC_ALIGN32));
    if (!m_pData) {
        // Gives back the slot table and the heap before the fatal report.
        Shutdown();
        KWFatal("KWAnimCache::Init - no memory for a data area of %u bytes", dataSize);
    }
    m_DataSize = dataSize;
    m_DataUsed = 0;
    return true;
}

// The threshold is in timer frames: a block unused for longer may be dropped when room is needed.
bool KWAnimCache::CreateSubcache(uint32_t size, uint32_t frameThreshold)
{
    if (m_pSubcache) KWFatal("KWAnimCache::CreateSubcache - the subcache exists already");
    if (size < kMinSubcache) KWFatal("KWAnimCache::CreateSubcache - %u bytes is below the minimum of %u", size, kMinSubcache);
    m_pSubcache = static_cast<uint8_t*>(MemAlloc(size, KW_ALLOC_ALIGN32));
    if (!m_pSubcache) KWFatal("KWAnimCache::CreateSubcache - no memory for %u bytes", size);
    m_SubSize = size;
    m_SubUsed = 0;
    m_Threshold = frameThreshold;
    return true;
}

// The search goes on past free slots, because Release leaves holes in the middle of a probe run.
// Stopping at one would miss entries placed beyond it, and Register would then add a duplicate. A
// miss therefore visits the whole table.
int32_t KWAnimCache::FindSlot(uint32_t key1, uint32_t key2) const
{
    uint32_t i = Home(key1, key2);
    for (int32_t probe = 0; probe < m_SlotCount; ++probe, i = (i + 1) & uint32_t(m_SlotMask)) {
        const KWAnimCacheEntry& e = m_pSlots[i];
        if (e.m_Key1 && e.m_Key1 == key1 && e.m_Key2 == key2) return int32_t(i);
    }
    return -1;
}

int32_t KWAnimCache::FindFreeSlot(uint32_t key1, uint32_t key2) const
{
    uint32_t i = Home(key1, key2);
    for (int32_t probe = 0; probe < m_SlotCount; ++probe, i = (i + 1) & uint32_t(m_SlotMask))
        if (m_pSlots[i].m_Key1 == 0) return int32_t(i);
    return -1;
}

KWAnimCacheEntry* KWAnimCache::Find(uint32_t key1, uint32_t key2) const
{
    // 0 marks free slots, so it can't serve as a key.
    if (!m_pSlots || key1 == 0) return nullptr;
    const int32_t i = FindSlot(key1, key2);
    return i < 0 ? nullptr : m_pSlots + i;
}

// Only reserves space; the data arrives later through UploadEntry. A key pair already present
// gains a reference and keeps its first size. On failure the cell holds 0.
bool KWAnimCache::Register(const void*, uint32_t size, uint32_t key1, uint32_t key2, uint32_t* entryCell)
{
    if (!m_pSlots) KWFatal("KWAnimCache::Register - the cache has no slot table");
    *entryCell = 0;
    if (KWAnimCacheEntry* e = Find(key1, key2)) {
        ++e->m_RefCount;
        *entryCell = Platform::ToAddr32(e);
        return true;
    }
    // The slot found here stays good across Compact, which moves data but never slots. Entry
    // addresses given out earlier hold for the same reason.
    const int32_t slot = FindFreeSlot(key1, key2);
    if (slot < 0) {
        KWLogError("KWAnimCache::Register - no free slot for anim 0x%08x (%d slots in use)\n", key1, m_EntryCount);
        return false;
    }
    const uint32_t rounded = RoundUp32(size);
    // The sum is 64-bit so that a large request can't wrap and appear to fit.
    if (uint64_t(m_DataUsed) + rounded > m_DataSize) {
        // Recovers the space of released entries. It also empties the subcache, so every block
        // pointer handed out before is stale.
        Compact();
        if (uint64_t(m_DataUsed) + rounded > m_DataSize) {
            KWLogError("KWAnimCache::Register - no room for anim 0x%08x: %u of %u bytes used, %u needed\n", key1,
                       m_DataUsed, m_DataSize, rounded);
            return false;
        }
    }
    KWAnimCacheEntry* e = m_pSlots + slot;
    *e = KWAnimCacheEntry{};
    e->m_Key1 = key1;
    e->m_Key2 = key2;
    // A stream of 100 bytes takes 128 here, while m_StreamSize keeps the 100 that may be copied
    // in.
    e->m_Size = rounded;
    e->m_StreamSize = size;
    e->m_SubPosition = -1;
    e->m_Offset = m_DataUsed;
    e->m_RefCount = 1;
    // An empty stream has nothing to wait for, so it needs no upload.
    if (size > 0) e->m_State = KWAnimCacheEntry::kAwaitingData;
    m_DataUsed += rounded;
    ++m_EntryCount;
    *entryCell = Platform::ToAddr32(e);
    return true;
}

void KWAnimCache::CopyIntoEntry(KWAnimCacheEntry* entry, const void* source, uint32_t size)
{
    if (!m_pSlots) KWFatal("KWAnimCache::UploadEntry - the cache has no slot table");
    // A longer source is cut to the registered size. A shorter one leaves a tail, which the memset
    // below clears together with the rounding.
    const uint32_t n = std::min(size, entry->m_StreamSize);
    uint8_t* place = m_pData + entry->m_Offset;
    CopyData(place, source, n, &entry->m_Busy, KWAnimCacheEntry::kBusyIn);
    // Only the stream's own bytes are read; the rounding is zeroed.
    std::memset(place + n, 0, entry->m_Size - n);
    // A block of the old bytes may sit in the subcache.
    entry->m_pSubBlock = nullptr;
    // -1 also stands for the whole stream in GetKeyBlock, so it is the null block pointer above
    // that forces a reload.
    entry->m_SubPosition = -1;
    entry->m_State = uint16_t(entry->m_State & ~(KWAnimCacheEntry::kBad | KWAnimCacheEntry::kAwaitingData));
}

void KWAnimCache::UploadEntry(const KWAnimCacheRef* ref, const void* source)
{
    if (!m_pSlots) KWFatal("KWAnimCache::UploadEntry - the cache has no slot table");
    auto* entry = Platform::FromAddr32<KWAnimCacheEntry>(ref->m_Entry);
    if (!entry) return;
    // The copy comes before the check, which reads the cached bytes. It also clears an earlier bad
    // mark, so a new upload can make the entry usable again.
    CopyIntoEntry(entry, source, ref->m_Size);
    const KWGeoAnim* anim = KWGeoAnim::FromCacheRef(ref);
    const char* why = nullptr;
    if (!anim->CheckKeyStream(m_pData + entry->m_Offset, entry->m_StreamSize, &why)) {
        entry->m_State = uint16_t(entry->m_State | KWAnimCacheEntry::kBad);
        const KWGeoFile* file = anim->File();
        KWLogError("KWAnimCache::UploadEntry - %s: anim 0x%08x has bad key data (%s)\n",
                   file ? file->GetName() : "geometry file", entry->m_Key1, why ? why : "?");
    }
}

// Null and entries already at zero references are ignored. Only the last reference frees the slot.
void KWAnimCache::Release(KWAnimCacheEntry* entry)
{
    if (!entry || entry->m_RefCount == 0) return;
    if (--entry->m_RefCount) return;
    // The space of a single entry comes back only through Compact, but once no entry is left the
    // whole area restarts at 0.
    if (--m_EntryCount == 0) m_DataUsed = 0;
    entry->m_Key1 = 0;
    entry->m_pSubBlock = nullptr;
    entry->m_SubPosition = -1;
}

// Fills in the request's frame fields, then returns the block holding the frame, or null if the
// data is bad, not yet uploaded or too big for the subcache. The fields are set even when null is
// returned. The pointer holds only until a later load or compaction moves or drops the block.
const uint8_t* KWAnimCache::GetKeyBlock(KWAnimCacheEntry* entry, KWKeyBlockRequest* r)
{
    int32_t f = r->m_Frame < 0 ? 0 : r->m_Frame;
    if (f > r->m_FrameCount - 1) f = r->m_FrameCount - 1;
    int32_t position = -1;
    uint32_t size = entry->m_Size;
    if (r->m_pTable && r->m_TableBlocks > 0) {
        const uint8_t* t = r->m_pTable;
        // The table opens with the block size as low and high 16-bit halves, followed by the last
        // frame of each block.
        size = ((Word(t + 2) << 16) + Word(t) + 31u) & ~31u;
        // The table has no count: the search stops at the last block the link check counted.
        int32_t d = 0, start = 0;
        for (; d < r->m_TableBlocks - 1; ++d) {
            const int32_t end = int32_t(Word(t + 4 + 2 * d));
            if (f <= end) break;
            start = end + 1;
        }
        const int32_t end = int32_t(Word(t + 4 + 2 * d));
        // Blocks lie at equal strides, so with a size of 1024 block 1 starts at 1024.
        position = d * int32_t(size);
        r->m_FirstFrame = start;
        // With last frames 9, 19 and 29 of 30, frame 12 falls in block 1: first frame 10, index 2.
        // The block counts 11 frames, one beyond its own range; the final block counts just its
        // own 10.
        r->m_BlockFrames = end + 1 - start + (end == r->m_FrameCount - 1 ? 0 : 1);
    } else {
        r->m_FirstFrame = 0;
        r->m_BlockFrames = r->m_FrameCount;
    }
    r->m_FrameInBlock = f - r->m_FirstFrame;
    if (entry->m_State & (KWAnimCacheEntry::kBad | KWAnimCacheEntry::kAwaitingData)) return nullptr;
    // The pointer alone isn't enough, since the entry may hold a different block of the same
    // stream.
    if (!entry->m_pSubBlock || entry->m_SubPosition != position) {
        if (!LoadIntoSubcache(entry, position, size)) return nullptr;
    }
    entry->m_LastUse = uint32_t(g_Timer.m_FrameCount);
    return entry->m_pSubBlock;
}

bool KWAnimCache::LoadIntoSubcache(KWAnimCacheEntry* entry, int32_t position, uint32_t size)
{
    if (!m_pSlots) return false;
    if (!m_pSubcache) KWFatal("KWAnimCache::LoadIntoSubcache - no subcache");
    if (!entry) KWFatal("KWAnimCache::LoadIntoSubcache - no entry");
    if (!entry->m_pSubBlock || entry->m_SubPosition != position) {
        uint32_t from = uint32_t(position);
        if (position < 0) {
            size = entry->m_Size;
            from = 0;
        }
        // An entry of 2528 bytes with 1024-byte blocks has only 480 left for the block at 2048, so
        // size becomes 480.
        if (uint64_t(from) + size > entry->m_Size) {
            // Never read past the entry's place (the link check keeps blocks inside).
            size = from < entry->m_Size ? entry->m_Size - from : 0;
        }
        // Even an empty subcache couldn't hold this. The flag limits the log to one line per
        // entry, as the request may come again every frame.
        if (size > m_SubSize) {
            if (!(entry->m_State & KWAnimCacheEntry::kTooBigReported))
                KWLogError("Anim subcache full, has %d, needs %d\n", int32_t(m_SubSize), int32_t(size));
            entry->m_State = uint16_t(entry->m_State | KWAnimCacheEntry::kTooBigReported);
            return false;
        }
        // Forgetting the old block first stops DropOldEntries from keeping and moving it when it
        // is about to be replaced.
        entry->m_pSubBlock = nullptr;
        // Stale blocks go first, and everything goes only if that frees too little. After DropAll
        // the size is sure to fit, having been checked against the whole subcache.
        if (m_SubSize - m_SubUsed < size) DropOldEntries();
        if (m_SubSize - m_SubUsed < size) DropAll();
        entry->m_SubPosition = position;
        entry->m_pSubBlock = m_pSubcache + m_SubUsed;
        entry->m_SubSize = size;
        CopyData(entry->m_pSubBlock, m_pData + entry->m_Offset + from, size, &entry->m_Busy, KWAnimCacheEntry::kBusyOut);
        m_SubUsed += (size + 31u) & ~31u;
        // If the subcache size isn't a multiple of 32, rounding can pass its end, and the unsigned
        // free-space subtraction above would then wrap to a huge value.
        if (m_SubUsed > m_SubSize) m_SubUsed = m_SubSize;
    }
    entry->m_LastUse = uint32_t(g_Timer.m_FrameCount);
    return true;
}

void KWAnimCache::DropOldEntries()
{
    if (!m_pSlots) return;
    const uint32_t now = uint32_t(g_Timer.m_FrameCount);
    KWAnimCacheEntry* kept[kMaxSlots];
    uint32_t n = 0;
    for (int32_t i = 0; i < m_SlotCount; ++i) {
        KWAnimCacheEntry* e = m_pSlots + i;
        if (!e->m_Key1 || !e->m_pSubBlock) continue;
        // Unsigned subtraction stays right when the frame counter wraps. With threshold 30 and
        // last use at 100, the block is kept at frame 130 and dropped at 131.
        if (now - e->m_LastUse > m_Threshold) {
            e->m_pSubBlock = nullptr;
            e->m_SubPosition = -1;
        } else {
            kept[n++] = e;
        }
    }
    // In address order every block moves down into space already vacated, so none overwrites a
    // block still to be moved. One may overlap its own old place, hence the memmove.
    std::sort(kept, kept + n, [](const KWAnimCacheEntry* a, const KWAnimCacheEntry* b) { return a->m_pSubBlock < b->m_pSubBlock; });
    uint32_t used = 0;
    for (uint32_t k = 0; k < n; ++k) {
        KWAnimCacheEntry* e = kept[k];
        uint8_t* to = m_pSubcache + used;
        if (to != e->m_pSubBlock) std::memmove(to, e->m_pSubBlock, e->m_SubSize);
        e->m_pSubBlock = to;
        used += (e->m_SubSize + 31u) & ~31u;
    }
    m_SubUsed = used;
}

// Only the references go; the bytes stay in the main area and are copied again on the next
// request.
void KWAnimCache::DropAll()
{
    if (!m_pSlots) return;
    for (int32_t i = 0; i < m_SlotCount; ++i) {
        KWAnimCacheEntry* e = m_pSlots + i;
        if (!e->m_pSubBlock) continue;
        e->m_pSubBlock = nullptr;
        e->m_SubPosition = -1;
    }
    m_SubUsed = 0;
}

// Slides the live entries down over the space of released ones. With 64 bytes live at 0, 64
// released at 64 and 128 live at 128, the last entry moves to 64 and m_DataUsed becomes 192.
void KWAnimCache::Compact()
{
    if (!m_pSlots) return;
    KWAnimCacheEntry* list[kMaxSlots];
    uint32_t n = 0;
    for (int32_t i = 0; i < m_SlotCount; ++i)
        if (m_pSlots[i].m_Key1) list[n++] = m_pSlots + i;
    std::sort(list, list + n, [](const KWAnimCacheEntry* a, const KWAnimCacheEntry* b) { return a->m_Offset < b->m_Offset; });
    // 0 means there is no subcache to bounce through, so short moves use memmove.
    const uint32_t piece = m_pSubcache ? std::min(kCompactPiece, m_SubSize) : 0;
    uint32_t at = 0;
    for (uint32_t k = 0; k < n; ++k) {
        KWAnimCacheEntry* e = list[k];
        // Entries are packed in offset order, so every move goes down (to < from).
        if (e->m_Offset != at) {
            uint8_t* to = m_pData + at;
            const uint8_t* from = m_pData + e->m_Offset;
            const uint32_t distance = e->m_Offset - at;
            if (distance >= kDirectMoveDistance) {
                // Front to back in pieces no longer than the distance: no piece's source
                // overlaps its destination, so each is one plain block copy.
                const uint32_t step = std::min(distance, e->m_Size);
                // Moving 0x5000 bytes down by 0x2000 takes pieces of 0x2000, 0x2000 and 0x1000.
                for (uint32_t done = 0; done < e->m_Size; done += step)
                    CopyData(to + done, from + done, std::min(step, e->m_Size - done), &e->m_Busy, KWAnimCacheEntry::kBusyIn);
            } else if (piece) {
                // A short move: bounce front to back through the subcache.
                for (uint32_t done = 0; done < e->m_Size;) {
                    // Going front to back, a write can only cover source bytes that have already
                    // been read.
                    const uint32_t step = std::min(piece, e->m_Size - done);
                    CopyData(m_pSubcache, from + done, step, &e->m_Busy, KWAnimCacheEntry::kBusyOut);
                    CopyData(to + done, m_pSubcache, step, &e->m_Busy, KWAnimCacheEntry::kBusyIn);
                    done += step;
                }
            } else {
                std::memmove(to, from, e->m_Size);
            }
            e->m_Offset = at;
        }
        at += e->m_Size;
    }
    m_DataUsed = at;
    // The bounces have overwritten the subcache, so blocks still referenced there would return
    // wrong keys.
    DropAll();
}

// Copes with a partly built cache, as when Init fails, and with repeated calls. Entry and block
// pointers held elsewhere are dead afterwards.
void KWAnimCache::Shutdown()
{
    if (m_pSubcache) {
        // Has to come before the slot table is freed, because it walks the slots.
        DropAll();
        MemFree(m_pSubcache);
        m_pSubcache = nullptr;
        m_SubSize = m_SubUsed = 0;
    }
    if (m_pSlots) {
        MemFree(m_pSlots);
        m_pSlots = nullptr;
    }
    if (m_pData) {
        // The data area is a block of this heap, so it is returned before the heap is destroyed.
        s_CacheHeap.Free(KWBlockHeader::FromData(m_pData));
        m_pData = nullptr;
    }
    if (s_CacheHeap.m_pBuffer) DestroyHeap(&s_CacheHeap);
    m_EntryCount = 0;
    m_SlotCount = m_SlotMask = 0;
    m_DataSize = m_DataUsed = 0;
    m_Threshold = 0;
}
