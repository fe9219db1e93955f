#pragma once
// Engine heaps: large buffers reserved once and managed by the engine itself.
//
// Every block carries a 16-byte header of four 32-bit words in front of its data.
// Blocks are contiguous (the next header starts at data + size), 16-byte aligned or
// more by alignment class, placed from the bottom or the top of the heap, and free
// blocks sit in five size-class lists, each closed by one of the five list-end marker
// blocks that end the heap. Header words that hold addresses (owner variable, move
// callback, free-list links) are 32-bit, so heaps, heap objects and owner variables
// all lie below 4 GiB (heap buffers are reserved below 2 GiB).
#include <cstdint>

#include "Kordwell/core/KWMemory.h"
#include "Platform/Address32.h"

// Bits of KWBlockHeader::m_SizeFlags (the data size sits in bits 4-31).
enum : uint32_t {
    KW_BLOCK_FREE = 0x1,
    KW_BLOCK_RELOCATABLE = 0x2,
    KW_BLOCK_TAGGED = 0x4,
    KW_BLOCK_LIST_END = 0x8,
    KW_BLOCK_FLAG_MASK = 0xF,
};
// Bits 0-3 of KWBlockHeader::m_PrevSizeFlags: the block's alignment class and placement.
enum : uint32_t {
    KW_BLOCK_ALIGN_MASK = 0x7,
    KW_BLOCK_TOP_PLACED = 0x8,
};

enum { KW_HEAP_FREE_LISTS = 5, KW_HEAP_TABLE_SIZE = 4 };
// Bytes of a heap buffer that are not available to the first free block: up to 15
// bytes of rounding, the first header, the five list-end markers and a spare byte.
constexpr uint32_t KW_HEAP_OVERHEAD = 113;
// Smallest rest that a split leaves: a header and 16 data bytes.
constexpr uint32_t KW_HEAP_MIN_SPLIT = 32;

struct KWBlockHeader {
    uint32_t m_pOwner;         // allocated: holder variable or 0; free: previous list node
    uint32_t m_pMoveCallback;  // allocated: move callback (or tag record); free: next list node
    uint32_t m_SizeFlags;      // data size | KW_BLOCK_* flags
    uint32_t m_PrevSizeFlags;  // previous block's data size | alignment class | top-placed

    uint32_t Size() const { return m_SizeFlags & ~KW_BLOCK_FLAG_MASK; }
    uint32_t PrevSize() const { return m_PrevSizeFlags & ~KW_BLOCK_FLAG_MASK; }
    bool IsFree() const { return (m_SizeFlags & KW_BLOCK_FREE) != 0; }
    bool IsListEnd() const { return (m_SizeFlags & KW_BLOCK_LIST_END) != 0; }
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(KWBlockHeader); }
    KWBlockHeader* Next() { return reinterpret_cast<KWBlockHeader*>(Data() + Size()); }
    KWBlockHeader* Prev()
    {
        return reinterpret_cast<KWBlockHeader*>(reinterpret_cast<uint8_t*>(this) - sizeof(KWBlockHeader) -
                                                PrevSize());
    }
    KWBlockHeader* ListPrev() const { return Platform::FromAddr32<KWBlockHeader>(m_pOwner); }
    KWBlockHeader* ListNext() const { return Platform::FromAddr32<KWBlockHeader>(m_pMoveCallback); }
    static KWBlockHeader* FromData(void* data)
    {
        return reinterpret_cast<KWBlockHeader*>(static_cast<uint8_t*>(data) - sizeof(KWBlockHeader));
    }
};
static_assert(sizeof(KWBlockHeader) == 16);

// Bit 0 of an allocated block's holder word: the holder is a 4-byte cell taking the
// block's 32-bit address (MemSetOwner32), not a native pointer. Holders are at least
// 4-byte aligned, so the bit is free.
constexpr uint32_t KW_OWNER_CELL32 = 0x1;
// Writes the block's data address (or null) into its holder in the holder's form.
inline void KWWriteHolder(uint32_t ownerWord, void* data)
{
    if (ownerWord & KW_OWNER_CELL32)
        *Platform::FromAddr32<uint32_t>(ownerWord & ~KW_OWNER_CELL32) = data ? Platform::ToAddr32(data) : 0u;
    else
        *Platform::FromAddr32<void*>(ownerWord) = data;
}

// Size class (free-list index) of a data size: 4 up to 32 bytes, 3 up to 128, 2 up to
// 256, 1 up to 512, 0 above.
// Looked up by 16-byte units (rounded up), so that the hot paths take no branch on it.
inline constexpr uint8_t kKWHeapClassOfUnits[34] = {4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
inline int KWHeapSizeClass(uint32_t size)
{
    const uint64_t units = (uint64_t{size} + 15) >> 4;
    return kKWHeapClassOfUnits[units < 33 ? units : 33];
}

// Search index of the free lists. The first-fit walk of a size-class list would visit
// every too-small block in front of the first one that fits; the index finds the same
// block directly. Each free block of 16 or more data bytes carries an entry in its data:
// an order key (increasing along its list: a block put at the front gets a key below
// all others, a block put at the end one above them) and links into a bucket of blocks
// of (nearly) the same size, kept in key order. The block a list walk would take is the
// fitting block of lowest key: the first block of the lowest key among the buckets that
// fit. Free blocks of 0 data bytes never fit a search and have no entry.
enum { KW_HEAP_BUCKETS = 128 };
struct KWFreeIndexEntry {
    int64_t m_Key;    // order * 8 + list index
    uint32_t m_Prev;  // previous block of the bucket (header address) or 0
    uint32_t m_Next;  // next block of the bucket or 0
};
struct KWFreeBucket {
    uint32_t m_First;
    uint32_t m_Last;
    int64_t m_FrontKey;  // key of m_First
};
// Bucket of a free block's data size: exact sizes up to 512 bytes, then four buckets
// per power of two.
inline int KWFreeBucketOf(uint32_t size)
{
    const uint32_t units = size >> 4;
    if (units <= 32) return static_cast<int>(units);
    const int msb = 31 - __builtin_clz(units);
    return 33 + (msb - 5) * 4 + static_cast<int>((units >> (msb - 2)) & 3);
}
inline KWFreeIndexEntry* KWFreeEntry(KWBlockHeader* h) { return reinterpret_cast<KWFreeIndexEntry*>(h->Data()); }

// Address index of the free blocks, kept while a compaction runs. Compaction looks for
// the lowest free block below a block (or the highest above it) that fits; walking the
// blocks for that costs a pass over the heap for every block moved. The index is a
// tree of the free blocks of 32 or more data bytes in address order (a treap whose
// priorities come from the addresses), each node knowing the largest block in its
// subtree, so that the lowest (or highest) fitting block is found in one descent. A
// node lives in its block's data, after the free-list index entry. Smaller free blocks
// have no node; they can only take blocks of 0 or 16 bytes, whose search walks the
// blocks up to the first indexed one. The index covers the blocks whose headers lie
// below a limit: the upward pass of the compaction only looks below the blocks it has
// reached, so it extends the index as it walks instead of walking the heap twice.
constexpr uint32_t KW_ADDR_NODE_MIN = 32;
struct KWAddrNode {
    uint32_t m_Left;     // lower-addressed subtree (header address) or 0
    uint32_t m_Right;    // higher-addressed subtree or 0
    uint32_t m_MaxSize;  // largest data size in the subtree
    uint32_t m_Pad;
};
static_assert(sizeof(KWFreeIndexEntry) + sizeof(KWAddrNode) <= KW_ADDR_NODE_MIN);
inline KWAddrNode* KWAddrNodeOf(KWBlockHeader* h)
{
    return reinterpret_cast<KWAddrNode*>(h->Data() + sizeof(KWFreeIndexEntry));
}

// Tag record of a tagged block (see KWHeap::Tag). While a block is tagged its header's
// move-callback word points to its record, which keeps the callback.
struct KWTagRecord {
    uint16_t m_Countdown;
    uint16_t m_Reload;
    int8_t m_Group;            // 0, 1 or 2
    uint8_t m_Pad[3];
    uint32_t m_pBlock;         // the block's header, 0 once detached
    uint32_t m_pSavedCallback; // the block's move callback while tagged
};
static_assert(sizeof(KWTagRecord) == 16);

enum {
    KW_TAG_GROUPS = 3,
    KW_TAG_CHUNK_RECORDS = 128,  // records per chunk
    KW_TAG_CHUNK_BYTES = KW_TAG_CHUNK_RECORDS * sizeof(KWTagRecord),
    KW_TAG_GROW_STEP = 16,       // chunk entries added when a group's array grows
};
// Reloads of a tag in group 2: 0 frees the block when the countdown runs out, this one
// moves it to group 0, any other value to group 1 with that countdown.
constexpr uint16_t KW_TAG_RELOAD_KEEP = 0xFFFF;

// One chunk of a tag group: records in use (dense, from the chunk's start) and the chunk.
struct KWTagChunkEntry {
    int32_t m_InUse;
    KWTagRecord* m_pChunk;
};
// A group's growable array of chunk entries {capacity, grow step, count, entries}; its
// storage and its chunks come from the heap that owns the group.
struct KWTagGroup {
    int32_t m_Capacity = 0;
    int32_t m_GrowStep = KW_TAG_GROW_STEP;
    int32_t m_Count = 0;
    KWTagChunkEntry* m_pEntries = nullptr;
};

class KWHeap {
public:
    // Heap objects are static and constant-initialised; CreateHeap sets them up.
    constexpr KWHeap() = default;
    KWHeap(const KWHeap&) = delete;
    KWHeap& operator=(const KWHeap&) = delete;

    // Fills the buffer with 0x51, enters the heap in g_HeapTable and makes the whole
    // buffer one free block.
    void Init(void* buffer, uint32_t size, int index, const char* name);

    // Allocates size bytes (KWAllocFlags); returns the data or null.
    void* Alloc(uint32_t size, uint32_t flags);
    void* Allocate(uint32_t size, uint32_t flags) { return Alloc(size, flags); }
    KWBlockHeader* AllocBlock(uint32_t size, uint32_t flags);
    // Frees an allocated block (list-end markers are never freed).
    void Free(KWBlockHeader* header);
    // Resizes in place where possible, else moves the block; null (old block kept) on failure.
    void* Realloc(void* data, uint32_t size);

    // Per-frame pass: ages the tags, then tidies the free lists.
    void Update();
    // One pass over each free list, swapping neighbours that are out of address order.
    void Tidy();
    // Size of the largest block of the first non-empty size class, largest class first.
    uint32_t GetLargestFreeBlock();

    bool Contains(const void* p) const
    {
        const auto* b = static_cast<const uint8_t*>(p);
        return m_pBuffer && b >= m_pBuffer && b < m_pBuffer + m_Size;
    }
    // The list-end marker of free list i.
    KWBlockHeader* ListEnd(int i) const { return m_pEnd + i; }

    // Tagged blocks. Tag groups: 0 kept until memory is needed (never aged); 1 freed when
    // the countdown runs out, and reclaimable earlier when memory is short; 2 in use with
    // a countdown, after which the block moves on by its reload value.
    //
    // Tags the block (a block already tagged in the group only gets the new countdown
    // and reload; one tagged in another group moves to this one).
    void Tag(KWBlockHeader* header, int group, uint16_t countdown, uint16_t reload);
    // Tags the block in group 2: the ageing pass frees it later.
    void FreeDeferred(void* data, uint16_t countdown, uint16_t reload);
    // Allocates, sets the holder (written with the data) and tags the block in group 2.
    void* AllocExpiring(uint32_t size, uint16_t countdown, uint16_t reload, void* holderAddress, uint32_t flags);
    void* AllocExpiringEntry(uint32_t size, uint16_t countdown, uint16_t reload, void* holderAddress, uint32_t flags)
    {
        return AllocExpiring(size, countdown, reload, holderAddress, flags);
    }
    // The same with a 4-byte holder cell (MemSetOwner32).
    void* AllocExpiring32(uint32_t size, uint16_t countdown, uint16_t reload, uint32_t* holderCell, uint32_t flags);
    // Detaches a block that is being freed from its record (the record stays, empty,
    // until the next ageing pass or, in group 0, until group 0 is emptied).
    void DetachTag(KWBlockHeader* header);
    // The first part of Update: counts the tags of groups 1 and 2 down.
    void AgeTags();
    // Frees tagged blocks for an allocation that found no free block: the first of
    // group 0, then group 1, large enough, else all of group 0. A block held by a
    // reallocation is never freed. Returns a free block of at least need bytes (first fit
    // from the bottom), or null.
    KWBlockHeader* Reclaim(uint32_t need);
    // Frees every tagged block of the three groups and releases their chunks.
    void FreeAllTagged();
    // The callback that hears about moves of an allocated block (kept in the tag record
    // while the block is tagged).
    KWMoveCallback GetMoveCallback(KWBlockHeader* header) const;
    void SetMoveCallback(KWBlockHeader* header, KWMoveCallback callback);
    // Records in use in a group.
    int32_t CountTags(int group) const;
    // Moves the holder word of every tagged block whose holder lies inside the data
    // range [from, from + size) by delta (that range has just moved by delta).
    void RebaseTaggedHolders(uintptr_t from, uint32_t size, intptr_t delta);

    // Moves relocatable blocks together: bottom-placed ones down, then top-placed ones
    // up. True when any block moved.
    bool Compact();

    uint8_t* m_pBuffer = nullptr;   // raw buffer
    KWBlockHeader* m_pFirst = nullptr;  // first block (buffer start rounded up to 16)
    KWBlockHeader* m_pEnd = nullptr;    // first list-end marker: ends the block area
    KWBlockHeader m_FreeLists[KW_HEAP_FREE_LISTS] = {};  // list heads (next word = first block)
    int32_t m_Index = -1;
    uint32_t m_Size = 0;
    const char* m_Name = nullptr;
    bool m_OwnsBuffer = false;  // the buffer was reserved by CreateHeap

    KWTagGroup m_TagGroups[KW_TAG_GROUPS] = {};
    bool m_TagBusy = false;  // tag bookkeeping runs: no reclaim meanwhile
    // The block a reallocation is moving: reclaim leaves it (and its tag record) alone,
    // so the move never copies from a freed block.
    KWBlockHeader* m_pHeldBlock = nullptr;

    // Free-list search index (see KWFreeIndexEntry).
    KWFreeBucket m_Buckets[KW_HEAP_FREE_LISTS][KW_HEAP_BUCKETS] = {};
    uint64_t m_BucketMask[KW_HEAP_FREE_LISTS][KW_HEAP_BUCKETS / 64] = {};  // non-empty buckets
    int64_t m_LowOrder[KW_HEAP_FREE_LISTS] = {};   // order given to the last block put at a front
    int64_t m_HighOrder[KW_HEAP_FREE_LISTS] = {};  // order given to the last block put at an end

    // Address index of the free blocks (see KWAddrNode), kept during a compaction: it
    // holds the free blocks whose headers lie below m_AddrLimit (0: no index).
    uint32_t m_AddrRoot = 0;
    uintptr_t m_AddrLimit = 0;

private:
    KWBlockHeader* FindFirstFit(uint32_t need);
    KWBlockHeader* FindFromTop(uint32_t need);
    KWBlockHeader* FindInLists(uint32_t need);
    void Unlink(KWBlockHeader* h);
    void InsertFront(KWBlockHeader* h);
    void InsertBack(KWBlockHeader* h);
    void FitMovedBlock(KWBlockHeader* n, uint8_t* end, uint32_t size, bool front);
    // The same list and index upkeep, inlined into allocation and free (defined and used
    // in KWHeap.cpp only); the caller passes the size it already holds.
    void UnlinkFree(KWBlockHeader* h);
    void InsertFree(KWBlockHeader* h, uint32_t size, bool atEnd);
    void IndexAddFree(KWBlockHeader* h, uint32_t size, int list, bool front);
    void IndexRemoveFree(KWBlockHeader* h, uint32_t size);
    KWBlockHeader* TakeFromBottom(KWBlockHeader* b, uint32_t S);
    void IndexAdd(KWBlockHeader* h, int list, bool front);
    void IndexRemove(KWBlockHeader* h);
    void IndexInsertByKey(KWBlockHeader* h);
    void IndexSwapAdjacent(KWBlockHeader* first, KWBlockHeader* second);
    void IndexRefreshFront(KWBlockHeader* h);
    bool AddrIndexed(const KWBlockHeader* h) const { return reinterpret_cast<uintptr_t>(h) < m_AddrLimit; }
    void AddrIndexAdd(KWBlockHeader* h);
    void AddrIndexRemove(KWBlockHeader* h);
    // Starts the index with the first block; Reach extends it up to and including a
    // block that the walk has got to, AllReached to every block.
    void AddrIndexStart();
    void AddrIndexReach(KWBlockHeader* h);
    void AddrIndexAllReached() { m_AddrLimit = UINTPTR_MAX; }
    void AddrIndexClear();
    // The lowest free block below limit with at least need data bytes, or null.
    KWBlockHeader* FindFitBelow(KWBlockHeader* limit, uint32_t need);
    // The highest free block above limit with at least need data bytes, or null.
    KWBlockHeader* FindFitAbove(KWBlockHeader* limit, uint32_t need);
    void SetSize(KWBlockHeader* h, uint32_t size);
    void SplitFree(KWBlockHeader* h, uint32_t size, bool top);
    void ShrinkAllocated(KWBlockHeader* h, uint32_t size);
    KWBlockHeader* Carve(KWBlockHeader* b, uint32_t size, uint32_t flags);

    // Tag records.
    KWTagRecord* NewTagRecord(int group);
    void ReleaseTagRecord(KWTagRecord* record);
    KWTagRecord* TagRecordAt(int group, int32_t chunk, int32_t index) const
    {
        return m_TagGroups[group].m_pEntries[chunk].m_pChunk + index;
    }
    // Untags the block of a record, releases the record and frees the block.
    void FreeTaggedBlock(KWTagRecord* record);
    void ReleaseTagGroup(int group);
    // Frees every block of the group except the held one, whose record stays.
    void ReleaseTagGroupExceptHeld(int group);

    // Compaction.
    // Moves the allocated block's contents and header state to the allocated block to
    // (callbacks before and after, holder rewritten, tag record following).
    void MoveBlockState(KWBlockHeader* from, KWBlockHeader* to, bool overlapping);
    KWBlockHeader* MoveDown(KWBlockHeader* h);
    KWBlockHeader* MoveUp(KWBlockHeader* h);
};

extern KWHeap* g_HeapTable[KW_HEAP_TABLE_SIZE];
extern KWHeap* g_CurrentHeap;  // the heap MemAlloc uses
extern constinit KWHeap g_DefaultHeap;    // index 0, 16 MB
extern constinit KWHeap g_LargeDataHeap;  // index 1, 64 MB: file data

constexpr uint32_t KW_DEFAULT_HEAP_SIZE = 0x1000000;
constexpr uint32_t KW_LARGE_DATA_HEAP_SIZE = 0x4000000;

// Sets up a heap over the given buffer, or over a buffer reserved below 2 GiB when
// buffer is null. The heap object and the buffer must lie below 4 GiB.
void CreateHeap(KWHeap* heap, int index, void* buffer, uint32_t size, const char* name);
// Creates the Default Heap and the Large Data Heap and makes the Default Heap current.
void CreateEngineHeaps();
// Removes a heap from the table (the current heap passes to the first remaining one)
// and releases its buffer when CreateHeap reserved it.
void DestroyHeap(KWHeap* heap);
// Destroys table entries 3, 2, 1 and 0.
void DestroyAllHeaps();
// The heap whose buffer holds the address, or null.
KWHeap* FindHeap(const void* data);
// "default", "Align32", "Align64", "Align128", "Align1024", "Align2048", "Align8192".
const char* GetAlignmentName(uint32_t alignClass);
// Byte alignment of an alignment class (0 for class 0: the heap's own 16).
uint32_t GetAlignmentBytes(uint32_t alignClass);
