#include "Kordwell/core/KWHeap.h"

#include <cstring>
#include <utility>

#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Platform/PlatformMemory.h"

using Platform::FromAddr32;
using Platform::ToAddr32;

KWHeap* g_HeapTable[KW_HEAP_TABLE_SIZE] = {};
KWHeap* g_CurrentHeap = nullptr;
constinit KWHeap g_DefaultHeap;
constinit KWHeap g_LargeDataHeap;

namespace {

constexpr uint32_t kAlignBytes[8] = {0, 32, 64, 128, 1024, 2048, 8192, 0};
const char* const kAlignNames[8] = {"default",   "Align32",   "Align64",   "Align128",
                                    "Align1024", "Align2048", "Align8192", "default"};

inline uint32_t RoundUp16(uint64_t n) { return static_cast<uint32_t>((n + 15) & ~uint64_t{15}); }

// Writes a size into a header's previous-size field, keeping that block's own bits 0-3.
inline void SetPrevSize(KWBlockHeader* h, uint32_t size)
{
    h->m_PrevSizeFlags = (h->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK) | size;
}

}  // namespace

const char* GetAlignmentName(uint32_t alignClass) { return kAlignNames[alignClass & 7]; }
uint32_t GetAlignmentBytes(uint32_t alignClass) { return kAlignBytes[alignClass & 7]; }

// ---------------------------------------------------------------------------------
// Set-up

void KWHeap::Init(void* buffer, uint32_t size, int index, const char* name)
{
    // Fresh heap memory reads 0x51 everywhere.
    std::memset(buffer, 0x51, size & ~3u);
    m_pBuffer = static_cast<uint8_t*>(buffer);
    m_pFirst = reinterpret_cast<KWBlockHeader*>((reinterpret_cast<uintptr_t>(buffer) + 15) & ~uintptr_t{15});
    m_Index = index;
    m_Size = size;
    m_Name = name;
    g_HeapTable[index] = this;
    // Tag records lived in the old buffer, if any.
    for (KWTagGroup& group : m_TagGroups) group = KWTagGroup{};
    m_TagBusy = false;

    for (int i = 0; i < KW_HEAP_FREE_LISTS; ++i) {
        for (KWFreeBucket& bucket : m_Buckets[i]) bucket = KWFreeBucket{};
        for (uint64_t& word : m_BucketMask[i]) word = 0;
        m_LowOrder[i] = m_HighOrder[i] = 0;
    }

    const uint32_t firstSize = (size - KW_HEAP_OVERHEAD) & ~15u;
    KWBlockHeader* first = m_pFirst;
    first->m_SizeFlags = firstSize | KW_BLOCK_FREE;
    first->m_PrevSizeFlags = 0;
    m_pEnd = first->Next();
    m_AddrRoot = 0;
    m_AddrLimit = 0;

    for (int i = 0; i < KW_HEAP_FREE_LISTS; ++i) {
        KWBlockHeader* end = ListEnd(i);
        KWBlockHeader* head = &m_FreeLists[i];
        *head = KWBlockHeader{};
        end->m_pOwner = ToAddr32(head);
        end->m_pMoveCallback = 0;
        end->m_SizeFlags = KW_BLOCK_LIST_END;
        end->m_PrevSizeFlags = i == 0 ? firstSize : 0;
        head->m_pMoveCallback = ToAddr32(end);
    }
    InsertFront(first);
}

void CreateHeap(KWHeap* heap, int index, void* buffer, uint32_t size, const char* name)
{
    if (index < 0 || index >= KW_HEAP_TABLE_SIZE) KWFatal("CreateHeap: heap index %d out of range (%s)", index, name);
    if (size < KW_HEAP_OVERHEAD + KW_HEAP_MIN_SPLIT) KWFatal("CreateHeap: %u bytes is too small a heap (%s)", size, name);
    bool owns = false;
    if (!buffer) {
        // Below 2 GiB, so that every block address fits a 32-bit header word.
        void* p = Platform::ReserveLowMemory(size);
        if (!p) KWFatal("CreateHeap: cannot reserve %u bytes below 2 GiB for %s", size, name);
        buffer = p;
        owns = true;
    }
    // The heap object holds the free-list heads that blocks link to, and the whole
    // buffer must be addressable by 32-bit words.
    Platform::ToAddr32(heap);
    Platform::ToAddr32(static_cast<uint8_t*>(buffer) + size);
    heap->Init(buffer, size, index, name);
    heap->m_OwnsBuffer = owns;
}

void CreateEngineHeaps()
{
    for (KWHeap*& entry : g_HeapTable) entry = nullptr;
    CreateHeap(&g_DefaultHeap, 0, nullptr, KW_DEFAULT_HEAP_SIZE, "Default Heap");
    CreateHeap(&g_LargeDataHeap, 1, nullptr, KW_LARGE_DATA_HEAP_SIZE, "Large Data Heap");
    g_CurrentHeap = g_HeapTable[0];
}

void DestroyHeap(KWHeap* heap)
{
    if (heap->m_Index >= 0 && heap->m_Index < KW_HEAP_TABLE_SIZE && g_HeapTable[heap->m_Index] == heap)
        g_HeapTable[heap->m_Index] = nullptr;
    if (g_CurrentHeap == heap) {
        g_CurrentHeap = nullptr;
        for (KWHeap* entry : g_HeapTable)
            if (entry) {
                g_CurrentHeap = entry;
                break;
            }
    }
    if (heap->m_OwnsBuffer && heap->m_pBuffer) Platform::ReleaseLowMemory(heap->m_pBuffer, heap->m_Size);
    heap->m_pBuffer = nullptr;
    heap->m_pFirst = heap->m_pEnd = nullptr;
    heap->m_OwnsBuffer = false;
}

void DestroyAllHeaps()
{
    for (int i = KW_HEAP_TABLE_SIZE - 1; i >= 0; --i)
        if (g_HeapTable[i]) DestroyHeap(g_HeapTable[i]);
}

KWHeap* FindHeap(const void* data)
{
    for (KWHeap* heap : g_HeapTable)
        if (heap && heap->Contains(data)) return heap;
    return nullptr;
}

namespace {

// The engine heaps exist before every other static object of the program and go
// away after all of them.
struct KWEngineHeapLifetime {
    KWEngineHeapLifetime()
    {
        if (!g_CurrentHeap) CreateEngineHeaps();
    }
    ~KWEngineHeapLifetime() { DestroyAllHeaps(); }
};

KWEngineHeapLifetime s_EngineHeaps KW_STATIC_ORDER(KW_PRIO_HEAPS);

}  // namespace

// ---------------------------------------------------------------------------------
// Free lists
//
// Allocation and free run these helpers inline: list and index upkeep is most of
// their work, and every call would otherwise reload what the caller already holds
// (the block's size, its list).

#define KW_HEAP_INLINE inline __attribute__((always_inline))

// Enters a free block in the search index of its list: first in its bucket when it went
// to the front of the list, last when it went to the end.
KW_HEAP_INLINE void KWHeap::IndexAddFree(KWBlockHeader* h, uint32_t size, int list, bool front)
{
    if (size < sizeof(KWFreeIndexEntry)) [[unlikely]]
        return;
    KWFreeIndexEntry* e = KWFreeEntry(h);
    const int64_t key = (front ? --m_LowOrder[list] : ++m_HighOrder[list]) * 8 + list;
    e->m_Key = key;
    const int b = KWFreeBucketOf(size);
    KWFreeBucket& bucket = m_Buckets[list][b];
    const uint32_t self = ToAddr32(h);
    if (!bucket.m_First) {
        e->m_Prev = e->m_Next = 0;
        bucket.m_First = bucket.m_Last = self;
        bucket.m_FrontKey = key;
        m_BucketMask[list][b >> 6] |= uint64_t{1} << (b & 63);
    } else if (front) {
        e->m_Prev = 0;
        e->m_Next = bucket.m_First;
        KWFreeEntry(FromAddr32<KWBlockHeader>(bucket.m_First))->m_Prev = self;
        bucket.m_First = self;
        bucket.m_FrontKey = key;
    } else {
        e->m_Next = 0;
        e->m_Prev = bucket.m_Last;
        KWFreeEntry(FromAddr32<KWBlockHeader>(bucket.m_Last))->m_Next = self;
        bucket.m_Last = self;
    }
}

// Takes a free block of the given size out of the search index.
KW_HEAP_INLINE void KWHeap::IndexRemoveFree(KWBlockHeader* h, uint32_t size)
{
    if (size < sizeof(KWFreeIndexEntry)) [[unlikely]]
        return;
    KWFreeIndexEntry* e = KWFreeEntry(h);
    const int list = static_cast<int>(e->m_Key & 7);
    const int b = KWFreeBucketOf(size);
    KWFreeBucket& bucket = m_Buckets[list][b];
    const uint32_t prev = e->m_Prev, next = e->m_Next;
    if (prev)
        KWFreeEntry(FromAddr32<KWBlockHeader>(prev))->m_Next = next;
    else
        bucket.m_First = next;
    if (next) {
        KWFreeIndexEntry* n = KWFreeEntry(FromAddr32<KWBlockHeader>(next));
        n->m_Prev = prev;
        if (!prev) bucket.m_FrontKey = n->m_Key;
    } else {
        bucket.m_Last = prev;
        if (!prev) m_BucketMask[list][b >> 6] &= ~(uint64_t{1} << (b & 63));
    }
    // The entry's bytes read as fresh heap memory again.
    std::memset(e, 0x51, sizeof(*e));
}

KW_HEAP_INLINE void KWHeap::UnlinkFree(KWBlockHeader* h)
{
    const uint32_t prev = h->m_pOwner, next = h->m_pMoveCallback;
    FromAddr32<KWBlockHeader>(prev)->m_pMoveCallback = next;
    FromAddr32<KWBlockHeader>(next)->m_pOwner = prev;
    IndexRemoveFree(h, h->Size());
    if (AddrIndexed(h)) AddrIndexRemove(h);
}

// Puts a free block of the given size at the front of its size-class list, or at the
// end (before the list's end marker).
KW_HEAP_INLINE void KWHeap::InsertFree(KWBlockHeader* h, uint32_t size, bool atEnd)
{
    const int list = KWHeapSizeClass(size);
    const uint32_t self = ToAddr32(h);
    if (atEnd) {
        KWBlockHeader* end = ListEnd(list);
        const uint32_t last = end->m_pOwner;
        h->m_pOwner = last;
        h->m_pMoveCallback = ToAddr32(end);
        FromAddr32<KWBlockHeader>(last)->m_pMoveCallback = self;
        end->m_pOwner = self;
    } else {
        KWBlockHeader* head = &m_FreeLists[list];
        const uint32_t first = head->m_pMoveCallback;
        h->m_pOwner = ToAddr32(head);
        h->m_pMoveCallback = first;
        FromAddr32<KWBlockHeader>(first)->m_pOwner = self;
        head->m_pMoveCallback = self;
    }
    IndexAddFree(h, size, list, !atEnd);
    if (AddrIndexed(h)) AddrIndexAdd(h);
}

void KWHeap::Unlink(KWBlockHeader* h) { UnlinkFree(h); }
void KWHeap::InsertFront(KWBlockHeader* h) { InsertFree(h, h->Size(), false); }
void KWHeap::InsertBack(KWBlockHeader* h) { InsertFree(h, h->Size(), true); }

// ---------------------------------------------------------------------------------
// Free-list search index

void KWHeap::IndexAdd(KWBlockHeader* h, int list, bool front) { IndexAddFree(h, h->Size(), list, front); }
void KWHeap::IndexRemove(KWBlockHeader* h) { IndexRemoveFree(h, h->Size()); }

// Puts a block that keeps its key (its size changed in place) back into its bucket.
void KWHeap::IndexInsertByKey(KWBlockHeader* h)
{
    if (h->Size() < sizeof(KWFreeIndexEntry)) return;
    KWFreeIndexEntry* e = KWFreeEntry(h);
    const int list = static_cast<int>(e->m_Key & 7);
    const int b = KWFreeBucketOf(h->Size());
    KWFreeBucket& bucket = m_Buckets[list][b];
    const uint32_t self = ToAddr32(h);
    uint32_t before = bucket.m_First;
    while (before && KWFreeEntry(FromAddr32<KWBlockHeader>(before))->m_Key < e->m_Key)
        before = KWFreeEntry(FromAddr32<KWBlockHeader>(before))->m_Next;
    e->m_Next = before;
    e->m_Prev = before ? KWFreeEntry(FromAddr32<KWBlockHeader>(before))->m_Prev : bucket.m_Last;
    if (e->m_Prev)
        KWFreeEntry(FromAddr32<KWBlockHeader>(e->m_Prev))->m_Next = self;
    else
        bucket.m_First = self;
    if (before)
        KWFreeEntry(FromAddr32<KWBlockHeader>(before))->m_Prev = self;
    else
        bucket.m_Last = self;
    bucket.m_FrontKey = KWFreeEntry(FromAddr32<KWBlockHeader>(bucket.m_First))->m_Key;
    m_BucketMask[list][b >> 6] |= uint64_t{1} << (b & 63);
}

// Keeps the front key of a block's bucket current after its key changed.
void KWHeap::IndexRefreshFront(KWBlockHeader* h)
{
    KWFreeIndexEntry* e = KWFreeEntry(h);
    if (e->m_Prev) return;
    m_Buckets[e->m_Key & 7][KWFreeBucketOf(h->Size())].m_FrontKey = e->m_Key;
}

// Two neighbours of a free list traded places: they trade keys, and when they share a
// bucket (where they are neighbours too) they trade places there.
void KWHeap::IndexSwapAdjacent(KWBlockHeader* first, KWBlockHeader* second)
{
    if (first->Size() < sizeof(KWFreeIndexEntry) || second->Size() < sizeof(KWFreeIndexEntry)) return;
    KWFreeIndexEntry* a = KWFreeEntry(first);
    KWFreeIndexEntry* b = KWFreeEntry(second);
    std::swap(a->m_Key, b->m_Key);
    const int bucketA = KWFreeBucketOf(first->Size());
    if (bucketA == KWFreeBucketOf(second->Size())) {
        // Bucket order before: p, first, second, q  ->  p, second, first, q.
        KWFreeBucket& bucket = m_Buckets[a->m_Key & 7][bucketA];
        const uint32_t p = a->m_Prev, q = b->m_Next;
        const uint32_t fa = ToAddr32(first), sa = ToAddr32(second);
        if (p)
            KWFreeEntry(FromAddr32<KWBlockHeader>(p))->m_Next = sa;
        else
            bucket.m_First = sa;
        if (q)
            KWFreeEntry(FromAddr32<KWBlockHeader>(q))->m_Prev = fa;
        else
            bucket.m_Last = fa;
        b->m_Prev = p;
        b->m_Next = fa;
        a->m_Prev = sa;
        a->m_Next = q;
    }
    IndexRefreshFront(first);
    IndexRefreshFront(second);
}

// ---------------------------------------------------------------------------------
// Address index of the free blocks (compaction)

namespace {

inline KWBlockHeader* BlockAt(uint32_t a) { return FromAddr32<KWBlockHeader>(a); }
inline KWAddrNode* NodeAt(uint32_t a) { return KWAddrNodeOf(BlockAt(a)); }
inline uint32_t MaxIn(uint32_t t) { return t ? NodeAt(t)->m_MaxSize : 0; }

// Treap priority of a block: a mix of its address bits.
inline uint32_t PriorityOf(uint32_t a)
{
    uint32_t x = a >> 4;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void Pull(uint32_t t)
{
    KWAddrNode* n = NodeAt(t);
    uint32_t m = BlockAt(t)->Size();
    if (MaxIn(n->m_Left) > m) m = MaxIn(n->m_Left);
    if (MaxIn(n->m_Right) > m) m = MaxIn(n->m_Right);
    n->m_MaxSize = m;
}

// Splits tree t into the blocks below address k and those above it.
void SplitAt(uint32_t t, uint32_t k, uint32_t& below, uint32_t& above)
{
    if (!t) {
        below = above = 0;
        return;
    }
    KWAddrNode* n = NodeAt(t);
    if (t < k) {
        SplitAt(n->m_Right, k, n->m_Right, above);
        below = t;
    } else {
        SplitAt(n->m_Left, k, below, n->m_Left);
        above = t;
    }
    Pull(t);
}

// Joins two trees, every block of a lying below every block of b.
uint32_t Join(uint32_t a, uint32_t b)
{
    if (!a) return b;
    if (!b) return a;
    if (PriorityOf(a) > PriorityOf(b)) {
        NodeAt(a)->m_Right = Join(NodeAt(a)->m_Right, b);
        Pull(a);
        return a;
    }
    NodeAt(b)->m_Left = Join(a, NodeAt(b)->m_Left);
    Pull(b);
    return b;
}

uint32_t InsertNode(uint32_t t, uint32_t x)
{
    if (!t) return x;
    if (PriorityOf(x) > PriorityOf(t)) {
        SplitAt(t, x, NodeAt(x)->m_Left, NodeAt(x)->m_Right);
        Pull(x);
        return x;
    }
    if (x < t)
        NodeAt(t)->m_Left = InsertNode(NodeAt(t)->m_Left, x);
    else
        NodeAt(t)->m_Right = InsertNode(NodeAt(t)->m_Right, x);
    Pull(t);
    return t;
}

uint32_t EraseNode(uint32_t t, uint32_t x)
{
    if (!t) return 0;
    if (t == x) return Join(NodeAt(t)->m_Left, NodeAt(t)->m_Right);
    if (x < t)
        NodeAt(t)->m_Left = EraseNode(NodeAt(t)->m_Left, x);
    else
        NodeAt(t)->m_Right = EraseNode(NodeAt(t)->m_Right, x);
    Pull(t);
    return t;
}

// The lowest block below limit with at least need bytes. A subtree that lies wholly
// below limit is searched along one path: its largest size tells whether it holds one.
uint32_t LowestFit(uint32_t t, uint32_t limit, uint32_t need)
{
    if (!t || MaxIn(t) < need) return 0;
    KWAddrNode* n = NodeAt(t);
    if (t >= limit) return LowestFit(n->m_Left, limit, need);
    if (const uint32_t r = LowestFit(n->m_Left, limit, need)) return r;
    if (BlockAt(t)->Size() >= need) return t;
    return LowestFit(n->m_Right, limit, need);
}

// The highest block above limit with at least need bytes.
uint32_t HighestFit(uint32_t t, uint32_t limit, uint32_t need)
{
    if (!t || MaxIn(t) < need) return 0;
    KWAddrNode* n = NodeAt(t);
    if (t <= limit) return HighestFit(n->m_Right, limit, need);
    if (const uint32_t r = HighestFit(n->m_Right, limit, need)) return r;
    if (BlockAt(t)->Size() >= need) return t;
    return HighestFit(n->m_Left, limit, need);
}

// Gives the nodes' bytes back to the heap's fresh-memory pattern.
void WipeNodes(uint32_t t)
{
    if (!t) return;
    KWAddrNode* n = NodeAt(t);
    WipeNodes(n->m_Left);
    WipeNodes(n->m_Right);
    std::memset(n, 0x51, sizeof(*n));
}

}  // namespace

void KWHeap::AddrIndexAdd(KWBlockHeader* h)
{
    if (h->Size() < KW_ADDR_NODE_MIN) return;
    KWAddrNode* n = KWAddrNodeOf(h);
    n->m_Left = n->m_Right = 0;
    n->m_MaxSize = h->Size();
    m_AddrRoot = InsertNode(m_AddrRoot, ToAddr32(h));
}

void KWHeap::AddrIndexRemove(KWBlockHeader* h)
{
    if (h->Size() < KW_ADDR_NODE_MIN) return;
    m_AddrRoot = EraseNode(m_AddrRoot, ToAddr32(h));
    std::memset(KWAddrNodeOf(h), 0x51, sizeof(KWAddrNode));
}

void KWHeap::AddrIndexStart()
{
    m_AddrRoot = 0;
    m_AddrLimit = reinterpret_cast<uintptr_t>(m_pFirst);
    AddrIndexReach(m_pFirst);
}

// The walk goes block by block, so no header lies between the limit and a block it
// reaches above the limit: that block is the only one to add.
void KWHeap::AddrIndexReach(KWBlockHeader* h)
{
    if (AddrIndexed(h)) return;
    m_AddrLimit = reinterpret_cast<uintptr_t>(h) + 1;
    if (h->IsFree()) AddrIndexAdd(h);
}

void KWHeap::AddrIndexClear()
{
    WipeNodes(m_AddrRoot);
    m_AddrRoot = 0;
    m_AddrLimit = 0;
}

KWBlockHeader* KWHeap::FindFitBelow(KWBlockHeader* limit, uint32_t need)
{
    KWBlockHeader* fit = FromAddr32<KWBlockHeader>(LowestFit(m_AddrRoot, ToAddr32(limit), need));
    if (need >= KW_ADDR_NODE_MIN) return fit;
    // Unindexed small blocks below the lowest indexed one come first.
    KWBlockHeader* stop = fit ? fit : limit;
    for (KWBlockHeader* b = m_pFirst; b < stop; b = b->Next())
        if (b->IsFree() && b->Size() >= need) return b;
    return fit;
}

KWBlockHeader* KWHeap::FindFitAbove(KWBlockHeader* limit, uint32_t need)
{
    KWBlockHeader* fit = FromAddr32<KWBlockHeader>(HighestFit(m_AddrRoot, ToAddr32(limit), need));
    if (need >= KW_ADDR_NODE_MIN) return fit;
    // Unindexed small blocks above the highest indexed one come first.
    KWBlockHeader* stop = fit ? fit : limit;
    for (KWBlockHeader* b = m_pEnd; b != stop;) {
        b = b->Prev();
        if (b != stop && b->IsFree() && b->Size() >= need) return b;
    }
    return fit;
}

// Sets a block's data size (keeping its flag bits) and its successor's previous size.
void KWHeap::SetSize(KWBlockHeader* h, uint32_t size)
{
    h->m_SizeFlags = (h->m_SizeFlags & KW_BLOCK_FLAG_MASK) | size;
    SetPrevSize(h->Next(), size);
}

// ---------------------------------------------------------------------------------
// Search

KWBlockHeader* KWHeap::FindFirstFit(uint32_t need)
{
    for (KWBlockHeader* h = m_pFirst; h < m_pEnd; h = h->Next())
        if (h->IsFree() && h->Size() >= need) return h;
    return nullptr;
}

KWBlockHeader* KWHeap::FindFromTop(uint32_t need)
{
    KWBlockHeader* h = m_pEnd;
    while (h != m_pFirst) {
        h = h->Prev();
        if (h->IsFree() && h->Size() >= need) return h;
    }
    return nullptr;
}

namespace {

// The documented search: walk the list of need's size class from its head and take the
// first block that fits, then the next larger class, down to list 0. The index gives the
// same block without visiting the ones that do not fit.
KW_HEAP_INLINE KWBlockHeader* SearchLists(KWHeap& heap, uint32_t need)
{
    const int firstList = KWHeapSizeClass(need);
    if (need == 0) [[unlikely]] {
        // Every block fits: the first block of the first non-empty list.
        for (int c = firstList; c >= 0; --c)
            if (heap.m_FreeLists[c].ListNext() < heap.m_pEnd) return heap.m_FreeLists[c].ListNext();
        return nullptr;
    }
    const int needBucket = KWFreeBucketOf(need);
    const int above = needBucket + 1;
    for (int c = firstList; c >= 0; --c) {
        // The walk's first step: the list's first block often fits (blocks freed last
        // sit there).
        KWBlockHeader* front = heap.m_FreeLists[c].ListNext();
        if (front >= heap.m_pEnd) continue;
        if (front->Size() >= need) return front;
        const KWFreeBucket* buckets = heap.m_Buckets[c];
        uint32_t best = 0;
        int64_t bestKey = INT64_MAX;
        if (buckets[needBucket].m_First) {
            if (needBucket <= 32) {
                // Exact-size bucket: every block in it fits.
                best = buckets[needBucket].m_First;
                bestKey = buckets[needBucket].m_FrontKey;
            } else {
                for (uint32_t n = buckets[needBucket].m_First; n;) {
                    KWBlockHeader* h = FromAddr32<KWBlockHeader>(n);
                    KWFreeIndexEntry* e = KWFreeEntry(h);
                    if (h->Size() >= need) {
                        best = n;
                        bestKey = e->m_Key;
                        break;
                    }
                    n = e->m_Next;
                }
            }
        }
        for (int w = above >> 6; w < KW_HEAP_BUCKETS / 64; ++w) {
            uint64_t bits = heap.m_BucketMask[c][w];
            if (w == (above >> 6)) bits &= ~uint64_t{0} << (above & 63);
            while (bits) {
                const int b = w * 64 + __builtin_ctzll(bits);
                bits &= bits - 1;
                if (buckets[b].m_FrontKey < bestKey) {
                    bestKey = buckets[b].m_FrontKey;
                    best = buckets[b].m_First;
                }
            }
        }
        if (best) return FromAddr32<KWBlockHeader>(best);
    }
    return nullptr;
}

}  // namespace

KWBlockHeader* KWHeap::FindInLists(uint32_t need) { return SearchLists(*this, need); }

// ---------------------------------------------------------------------------------
// Allocation

// Splits the unlinked block h after size bytes when the rest can hold a header and 16
// bytes; the rest becomes a free block at the front (bottom placement) or the back
// (top placement) of its list.
void KWHeap::SplitFree(KWBlockHeader* h, uint32_t size, bool top)
{
    const uint32_t total = h->Size();
    if (total - size < KW_HEAP_MIN_SPLIT) return;
    auto* rest = reinterpret_cast<KWBlockHeader*>(h->Data() + size);
    const uint32_t restSize = total - size - sizeof(KWBlockHeader);
    h->m_SizeFlags = (h->m_SizeFlags & KW_BLOCK_FLAG_MASK) | size;
    rest->m_SizeFlags = restSize | KW_BLOCK_FREE;
    rest->m_PrevSizeFlags = size;
    SetPrevSize(rest->Next(), restSize);
    if (top)
        InsertBack(rest);
    else
        InsertFront(rest);
}

// Takes S bytes (a multiple of 16) with default alignment from the bottom of the free
// block b, which holds at least S: the block is unlinked and split after S bytes when
// the rest can hold a header and 16 bytes; the rest goes to the front of its list.
KW_HEAP_INLINE KWBlockHeader* KWHeap::TakeFromBottom(KWBlockHeader* b, uint32_t S)
{
    UnlinkFree(b);
    const uint32_t total = b->Size();
    uint32_t size = total;
    if (total - S >= KW_HEAP_MIN_SPLIT) {
        auto* rest = reinterpret_cast<KWBlockHeader*>(b->Data() + S);
        const uint32_t restSize = total - S - sizeof(KWBlockHeader);
        rest->m_SizeFlags = restSize | KW_BLOCK_FREE;
        rest->m_PrevSizeFlags = S;
        SetPrevSize(rest->Next(), restSize);
        InsertFree(rest, restSize, false);
        size = S;
    }
    b->m_SizeFlags = size;
    b->m_PrevSizeFlags &= ~KW_BLOCK_FLAG_MASK;
    b->m_pOwner = 0;
    b->m_pMoveCallback = 0;
    return b;
}

KWBlockHeader* KWHeap::AllocBlock(uint32_t size, uint32_t flags)
{
    const uint32_t align = kAlignBytes[flags & KW_ALLOC_ALIGN_MASK];
    if (align && size < 16) size = 16;
    const uint64_t size64 = RoundUp16(size);
    const uint64_t need64 = size64 + 2 * uint64_t{align};
    const bool top = (flags & KW_ALLOC_TOP) != 0;
    if (need64 > m_Size) [[unlikely]] {
        // Larger than the whole heap: no search can succeed.
        if (!(flags & KW_ALLOC_NO_RETRY)) g_MemOutOfMemory = 1;
        return nullptr;
    }
    const auto S = static_cast<uint32_t>(size64);
    const auto need = static_cast<uint32_t>(need64);

    KWBlockHeader* b;
    if (flags & KW_ALLOC_FIRST_FIT) [[unlikely]]
        b = FindFirstFit(need);
    else if (top) [[unlikely]]
        b = FindFromTop(need);
    else
        b = SearchLists(*this, need);
    if (!b) [[unlikely]] {
        if (flags & KW_ALLOC_NO_RETRY) return nullptr;
        b = FindFirstFit(need);
        if (!b) b = Reclaim(need);
        if (!b) {
            g_MemOutOfMemory = 1;
            return nullptr;
        }
    }

    if (!(flags & (KW_ALLOC_ALIGN_MASK | KW_ALLOC_TOP))) [[likely]]
        return TakeFromBottom(b, S);
    return Carve(b, S, flags);
}

// Takes S bytes (a multiple of 16) with the alignment and placement of the flags out of
// the free block b, which has room for them (S + twice the alignment).
KWBlockHeader* KWHeap::Carve(KWBlockHeader* b, uint32_t S, uint32_t flags)
{
    const uint32_t align = kAlignBytes[flags & KW_ALLOC_ALIGN_MASK];
    const bool top = (flags & KW_ALLOC_TOP) != 0;
    KWBlockHeader* taken = b;
    if (align) {
        const auto data = reinterpret_cast<uintptr_t>(b->Data());
        const uint32_t total = b->Size();
        uintptr_t aligned = top ? (data + total - S) & ~uintptr_t{align - 1}
                                : (data + align - 1) & ~uintptr_t{align - 1};
        if (aligned == data) {
            Unlink(b);
        } else {
            if (aligned - data < sizeof(KWBlockHeader)) aligned += align;
            // The part below keeps distance - 16 bytes and stays free in its list.
            const auto lowSize = static_cast<uint32_t>(aligned - data - sizeof(KWBlockHeader));
            const int64_t key = b->Size() >= sizeof(KWFreeIndexEntry) ? KWFreeEntry(b)->m_Key : 0;
            IndexRemove(b);
            // The new header may land on b's address node: b leaves the address index
            // and comes back with its new size.
            if (AddrIndexed(b)) AddrIndexRemove(b);
            taken = reinterpret_cast<KWBlockHeader*>(aligned - sizeof(KWBlockHeader));
            taken->m_SizeFlags = (total - lowSize - sizeof(KWBlockHeader)) | KW_BLOCK_FREE;
            taken->m_PrevSizeFlags = lowSize;
            b->m_SizeFlags = lowSize | KW_BLOCK_FREE;
            if (lowSize >= sizeof(KWFreeIndexEntry)) {
                KWFreeEntry(b)->m_Key = key;
                IndexInsertByKey(b);
            }
            if (AddrIndexed(b)) AddrIndexAdd(b);
            SetPrevSize(taken->Next(), taken->Size());
        }
        SplitFree(taken, S, top);
    } else {
        Unlink(b);
        if (top) {
            const uint32_t total = b->Size();
            if (total - S >= KW_HEAP_MIN_SPLIT) {
                // The upper part is the allocation; the lower part stays free.
                const uint32_t lowSize = total - S - sizeof(KWBlockHeader);
                taken = reinterpret_cast<KWBlockHeader*>(b->Data() + lowSize);
                taken->m_SizeFlags = S;
                taken->m_PrevSizeFlags = lowSize;
                SetPrevSize(taken->Next(), S);
                b->m_SizeFlags = lowSize | KW_BLOCK_FREE;
                InsertBack(b);
            }
        } else {
            SplitFree(b, S, false);
        }
    }

    taken->m_SizeFlags &= ~KW_BLOCK_FLAG_MASK;
    taken->m_PrevSizeFlags = taken->PrevSize() | (flags & KW_BLOCK_FLAG_MASK);
    taken->m_pOwner = 0;
    taken->m_pMoveCallback = 0;
    return taken;
}

void* KWHeap::Alloc(uint32_t size, uint32_t flags)
{
    KWBlockHeader* h = AllocBlock(size, flags);
    return h ? h->Data() : nullptr;
}

// ---------------------------------------------------------------------------------
// Free and reallocation

void KWHeap::Free(KWBlockHeader* h)
{
    if (h->m_SizeFlags & (KW_BLOCK_LIST_END | KW_BLOCK_TAGGED)) [[unlikely]] {
        if (h->IsListEnd()) return;
        DetachTag(h);
    }
    if (h->m_pOwner) KWWriteHolder(h->m_pOwner, nullptr);
    const bool top = (h->m_PrevSizeFlags & KW_BLOCK_TOP_PLACED) != 0;

    uint32_t size = h->Size();
    KWBlockHeader* next = h->Next();
    if (h != m_pFirst) [[likely]] {
        KWBlockHeader* prev = h->Prev();
        if (prev->IsFree()) {
            UnlinkFree(prev);
            size += prev->Size() + sizeof(KWBlockHeader);
            h = prev;
        }
    }
    if (next->IsFree()) {
        UnlinkFree(next);
        size += next->Size() + sizeof(KWBlockHeader);
        next = next->Next();
    }
    h->m_SizeFlags = size | KW_BLOCK_FREE;
    SetPrevSize(next, size);
    InsertFree(h, size, top);
}

// Cuts an allocated block down to size bytes and frees the rest (which merges with a
// free successor). A rest too small for a header and 16 bytes stays in the block.
void KWHeap::ShrinkAllocated(KWBlockHeader* h, uint32_t size)
{
    const uint32_t total = h->Size();
    if (total - size < KW_HEAP_MIN_SPLIT) return;
    auto* rest = reinterpret_cast<KWBlockHeader*>(h->Data() + size);
    rest->m_pOwner = 0;
    rest->m_pMoveCallback = 0;
    rest->m_SizeFlags = total - size - sizeof(KWBlockHeader);
    rest->m_PrevSizeFlags = size | (h->m_PrevSizeFlags & KW_BLOCK_TOP_PLACED);
    h->m_SizeFlags = (h->m_SizeFlags & KW_BLOCK_FLAG_MASK) | size;
    Free(rest);
}

void* KWHeap::Realloc(void* data, uint32_t size)
{
    KWBlockHeader* h = KWBlockHeader::FromData(data);
    const uint32_t old = h->Size();
    const uint64_t s64 = RoundUp16(size);
    if (s64 == old) return data;
    if (s64 < old) {
        ShrinkAllocated(h, static_cast<uint32_t>(s64));
        return data;
    }
    KWBlockHeader* next = h->Next();
    if (next->IsFree() && uint64_t{old} + next->Size() + sizeof(KWBlockHeader) > s64) {
        Unlink(next);
        SetSize(h, old + next->Size() + sizeof(KWBlockHeader));
        ShrinkAllocated(h, static_cast<uint32_t>(s64));
        return data;
    }

    // A reclaim inside the allocation must not free the block being moved (a tagged
    // block is reclaimable): it is held out of reclaim until the move is done.
    KWBlockHeader* const heldBefore = m_pHeldBlock;
    m_pHeldBlock = h;
    KWBlockHeader* moved = AllocBlock(size, h->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK);
    m_pHeldBlock = heldBefore;
    if (!moved) return nullptr;
    // Callbacks, copy, holder and tag record follow the block (KWHeapTags.cpp).
    MoveBlockState(h, moved, false);
    Free(h);
    return moved->Data();
}

// ---------------------------------------------------------------------------------
// Housekeeping

void KWHeap::Update()
{
    AgeTags();
    Tidy();
}

void KWHeap::Tidy()
{
    for (KWBlockHeader& head : m_FreeLists) {
        KWBlockHeader* prev = &head;
        KWBlockHeader* node = head.ListNext();
        while (node < m_pEnd) {
            KWBlockHeader* next = node->ListNext();
            if (next < m_pEnd && next < node) {
                // prev, node, next, after  ->  prev, next, node, after
                KWBlockHeader* after = next->ListNext();
                prev->m_pMoveCallback = ToAddr32(next);
                next->m_pOwner = ToAddr32(prev);
                next->m_pMoveCallback = ToAddr32(node);
                node->m_pOwner = ToAddr32(next);
                node->m_pMoveCallback = ToAddr32(after);
                after->m_pOwner = ToAddr32(node);
                IndexSwapAdjacent(node, next);
                prev = next;
            } else {
                prev = node;
                node = next;
            }
        }
    }
}

uint32_t KWHeap::GetLargestFreeBlock()
{
    for (int c = 0; c < KW_HEAP_FREE_LISTS; ++c) {
        KWBlockHeader* h = m_FreeLists[c].ListNext();
        if (h >= m_pEnd) continue;
        uint32_t largest = 0;
        for (; h < m_pEnd; h = h->ListNext())
            if (h->Size() > largest) largest = h->Size();
        return largest;
    }
    return 0;
}

