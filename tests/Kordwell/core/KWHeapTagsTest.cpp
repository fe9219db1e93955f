// Tagged blocks, compaction and the out-of-memory recovery.
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/HeapWalker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using HeapTags = TestHeapFixture;

// Holder variables and callbacks are kept in statics: their addresses go into 32-bit
// header words.
void* g_Holder[8];
std::vector<std::pair<void*, int>> g_Moves;
std::vector<std::string> g_Events;

void RecordMove(void* data, int phase) { g_Moves.emplace_back(data, phase); }

KWTagRecord* RecordOf(void* data)
{
    return Platform::FromAddr32<KWTagRecord>(KWBlockHeader::FromData(data)->m_pMoveCallback);
}
bool IsTagged(void* data) { return KWBlockHeader::FromData(data)->m_SizeFlags & KW_BLOCK_TAGGED; }

void* OwnedBlock(int slot, uint32_t size, uint32_t flags = 0)
{
    void* p = MemAlloc(size, flags);
    MemSetOwner(p, &g_Holder[slot]);
    return p;
}

}  // namespace

TEST_F(HeapTags, DeferredFreeCountsDownThenFollowsItsReload)
{
    KWHeap& heap = Heap();
    // Reload 0: freed on the third update.
    void* a = OwnedBlock(0, 100);
    MemFreeDeferred(a, 3, 0);
    EXPECT_TRUE(IsTagged(a));
    EXPECT_EQ(heap.CountTags(2), 1);
    heap.Update();
    heap.Update();
    EXPECT_EQ(g_Holder[0], a);
    heap.Update();
    EXPECT_EQ(g_Holder[0], nullptr);
    EXPECT_EQ(heap.CountTags(2), 0);

    // Reload 0xFFFF: kept in group 0 until memory runs short.
    void* b = OwnedBlock(1, 100);
    MemFreeDeferred(b, 3, KW_TAG_RELOAD_KEEP);
    for (int i = 0; i < 10; ++i) heap.Update();
    EXPECT_EQ(g_Holder[1], b);
    EXPECT_EQ(heap.CountTags(0), 1);
    EXPECT_EQ(RecordOf(b)->m_Group, 0);

    // Any other reload: on to group 1 with that countdown, then freed.
    void* c = OwnedBlock(2, 100);
    heap.FreeDeferred(c, 1, 4);
    heap.Update();
    EXPECT_EQ(RecordOf(c)->m_Group, 1);
    EXPECT_EQ(RecordOf(c)->m_Countdown, 4);
    for (int i = 0; i < 3; ++i) heap.Update();
    EXPECT_EQ(g_Holder[2], c);
    heap.Update();
    EXPECT_EQ(g_Holder[2], nullptr);
    EXPECT_EQ(heap.CountTags(1), 0);
    MemFree(b);
    heap.FreeAllTagged();
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(HeapTags, RetagRefreshesAndFreeDetaches)
{
    KWHeap& heap = Heap();
    void* a = OwnedBlock(0, 64);
    void* e = heap.AllocExpiring(64, 5, 0, &g_Holder[1], 0);
    EXPECT_EQ(g_Holder[1], e);
    EXPECT_EQ(RecordOf(e)->m_Countdown, 5);
    MemFreeDeferred(a, 2, 0);
    KWTagRecord* r = RecordOf(a);
    MemFreeDeferred(a, 9, 7);  // same group: the same record, refreshed
    EXPECT_EQ(RecordOf(a), r);
    EXPECT_EQ(r->m_Countdown, 9);
    EXPECT_EQ(r->m_Reload, 7);
    EXPECT_EQ(heap.CountTags(2), 2);

    // Freed directly: the record stays, empty, until the next ageing pass.
    MemFree(a);
    EXPECT_EQ(g_Holder[0], nullptr);
    EXPECT_EQ(heap.CountTags(2), 2);
    EXPECT_EQ(r->m_pBlock, 0u);
    EXPECT_TRUE(HeapIsConsistent(heap));
    heap.Update();
    EXPECT_EQ(heap.CountTags(2), 1);
    EXPECT_EQ(RecordOf(e)->m_Countdown, 4);  // the other record moved into the freed place
    EXPECT_TRUE(HeapIsConsistent(heap));

    // In group 0 a detached record stays until group 0 is emptied.
    void* k = MemAlloc(64);
    heap.Tag(KWBlockHeader::FromData(k), 0, 0, 0);
    MemFree(k);
    for (int i = 0; i < 3; ++i) heap.Update();
    EXPECT_EQ(heap.CountTags(0), 1);
    heap.FreeAllTagged();
    EXPECT_EQ(heap.CountTags(0), 0);
    EXPECT_EQ(g_Holder[1], nullptr);
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(HeapTags, RecordsStayDenseAcrossChunks)
{
    KWHeap& heap = Heap();
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) {
        blocks.push_back(MemAlloc(16));
        MemFreeDeferred(blocks.back(), uint16_t(1 + i % 3), 0);
    }
    EXPECT_EQ(heap.m_TagGroups[2].m_Count, 3);  // 128 + 128 + 44
    heap.Update();                             // the 100 with countdown 1 go
    EXPECT_EQ(heap.CountTags(2), 200);
    EXPECT_EQ(heap.m_TagGroups[2].m_Count, 2);
    for (int c = 0; c < heap.m_TagGroups[2].m_Count; ++c)
        for (int i = 0; i < heap.m_TagGroups[2].m_pEntries[c].m_InUse; ++i) {
            KWTagRecord* r = heap.m_TagGroups[2].m_pEntries[c].m_pChunk + i;
            ASSERT_NE(r->m_pBlock, 0u);
            EXPECT_EQ(RecordOf(Platform::FromAddr32<KWBlockHeader>(r->m_pBlock)->Data()), r);
        }
    heap.Update();
    heap.Update();
    EXPECT_EQ(heap.CountTags(2), 0);
    EXPECT_TRUE(HeapIsEmpty());  // chunks and chunk lists went too
}

TEST_F(HeapTags, TaggedBlockKeepsItsTagAndCallbackWhenReallocationMovesIt)
{
    KWHeap& heap = Heap();
    g_Moves.clear();
    void* a = OwnedBlock(0, 64);
    MemSetMoveCallback(a, RecordMove);
    MemFreeDeferred(a, 2, 0);
    void* blocker = MemAlloc(64);  // keeps the block from growing in place
    MemSetMoveCallback(a, RecordMove);  // goes to the tag record
    void* b = MemRealloc(a, 400);
    ASSERT_NE(b, a);
    EXPECT_EQ(g_Holder[0], b);
    EXPECT_EQ(g_Moves, (std::vector<std::pair<void*, int>>{{a, 1}, {b, 2}}));
    ASSERT_TRUE(IsTagged(b));
    EXPECT_EQ(Platform::FromAddr32<KWBlockHeader>(RecordOf(b)->m_pBlock), KWBlockHeader::FromData(b));
    EXPECT_EQ(heap.GetMoveCallback(KWBlockHeader::FromData(b)), &RecordMove);
    heap.Update();
    heap.Update();
    EXPECT_EQ(g_Holder[0], nullptr);
    MemFree(blocker);
    EXPECT_TRUE(HeapIsEmpty());
}

// A heap of group-0 blocks (one of them freed, its record left detached); one of them (at
// the bottom, in the middle, last) grows past anything free or reclaimable one by one, so
// all of group 0 is reclaimed: the block being reallocated is kept out of that, keeps its
// data and its tag, or, when even the emptied heap has no room, stays as it was.
TEST_F(HeapTags, ReallocatedTaggedBlockIsHeldOutOfReclaim)
{
    struct Case {
        const char* name;
        int index;      // which of the tagged blocks is reallocated
        uint32_t size;  // its new size
        bool fits;
    };
    const Case cases[] = {
        {"first block", 0, 4096, true},
        {"middle block", 20, 4096, true},
        {"last block", -1, 4096, true},
        {"too large for the emptied heap", 20, 60 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recreate(64 * 1024);
        KWHeap& heap = Heap();
        std::vector<void*> tagged;
        while (void* p = MemAlloc(1024, KW_ALLOC_NO_RETRY)) {
            heap.Tag(KWBlockHeader::FromData(p), 0, 0, 0);
            tagged.push_back(p);
        }
        g_MemOutOfMemory = 0;
        ASSERT_GT(tagged.size(), 30u);
        // One of them freed directly: its record stays in group 0, detached, and the
        // search walks past it while the reallocated block is held.
        MemFree(tagged[1]);
        tagged.erase(tagged.begin() + 1);
        void* a = c.index < 0 ? tagged.back() : tagged[size_t(c.index)];
        void* holder = a;
        MemSetOwner(a, &g_Holder[0]);
        MemSetMoveCallback(a, RecordMove);
        g_Moves.clear();
        for (int i = 0; i < 1024; ++i) static_cast<uint8_t*>(a)[i] = uint8_t(i * 7 + 1);

        void* b = MemRealloc(a, c.size);
        EXPECT_TRUE(HeapIsConsistent(heap));
        void* kept = c.fits ? b : a;
        if (c.fits) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(g_Holder[0], b);
            EXPECT_EQ(g_Moves, (std::vector<std::pair<void*, int>>{{a, 1}, {b, 2}}));
            // What is left allocated: the block and group 0's chunk and chunk list.
            const KWTagGroup& g = heap.m_TagGroups[0];
            ASSERT_EQ(g.m_Count, 1);
            std::vector<KWBlockHeader*> live;
            for (const HeapBlockInfo& info : HeapBlocks(heap))
                if (!info.free) live.push_back(info.header);
            EXPECT_EQ(live.size(), 3u);
            for (KWBlockHeader* h : {Header(b), Header(g.m_pEntries), Header(g.m_pEntries[0].m_pChunk)})
                EXPECT_NE(std::find(live.begin(), live.end(), h), live.end());
        } else {
            EXPECT_EQ(b, nullptr);
            EXPECT_EQ(g_Holder[0], holder);
            EXPECT_TRUE(g_Moves.empty());
            g_MemOutOfMemory = 0;
        }
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(kept)[i], uint8_t(i * 7 + 1)) << "byte " << i;
        // Every other block of group 0 went; the reallocated one is still tagged there.
        EXPECT_EQ(heap.CountTags(0), 1);
        ASSERT_TRUE(IsTagged(kept));
        EXPECT_EQ(RecordOf(kept)->m_Group, 0);
        EXPECT_EQ(Platform::FromAddr32<KWBlockHeader>(RecordOf(kept)->m_pBlock), KWBlockHeader::FromData(kept));
        heap.FreeAllTagged();
        EXPECT_EQ(g_Holder[0], nullptr);
        EXPECT_TRUE(HeapIsEmpty());
    }
}

// Tag bookkeeping that finds no memory stops the program: it never reclaims tagged blocks
// (group 1 holds one large enough) while the records are being changed.
using HeapTagsDeathTest = HeapTags;
TEST_F(HeapTagsDeathTest, NoMemoryForTagRecordsStopsWithoutReclaiming)
{
    Recreate(64 * 1024);
    KWHeap& heap = Heap();
    void* reclaimable = MemAlloc(8192);
    heap.Tag(KWBlockHeader::FromData(reclaimable), 1, 50, 0);
    std::vector<void*> filler;
    for (uint32_t size : {1024u, 16u})
        while (void* p = MemAlloc(size, KW_ALLOC_NO_RETRY)) filler.push_back(p);
    g_MemOutOfMemory = 0;
    EXPECT_DEATH(heap.Tag(KWBlockHeader::FromData(filler.back()), 2, 5, 0), "no memory for the tag chunk list");
    for (void* p : filler) MemFree(p);
    heap.FreeAllTagged();
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(HeapTags, FailedAllocationReclaimsGroupZeroThenGroupOne)
{
    Recreate(64 * 1024);
    KWHeap& heap = Heap();
    // Fill the heap: a small and a large block in group 0, a large one in group 1, the
    // rest held.
    void* small0 = OwnedBlock(0, 1024);
    void* big1 = OwnedBlock(1, 8192);
    void* big0 = OwnedBlock(2, 8192);
    heap.Tag(KWBlockHeader::FromData(small0), 0, 0, 0);
    heap.Tag(KWBlockHeader::FromData(big1), 1, 50, 0);
    heap.Tag(KWBlockHeader::FromData(big0), 0, 0, 0);
    std::vector<void*> filler;
    while (void* p = MemAlloc(1024, KW_ALLOC_NO_RETRY)) filler.push_back(p);
    g_MemOutOfMemory = 0;

    // The first large-enough block of group 0 goes; group 1 is untouched.
    void* p = MemAlloc(8150);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_Holder[2], nullptr);
    EXPECT_EQ(g_Holder[1], big1);
    EXPECT_EQ(g_Holder[0], small0);
    // Nothing in group 0 is large enough now: group 1's block is.
    void* q = MemAlloc(8150);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(g_Holder[1], nullptr);
    EXPECT_EQ(g_Holder[0], small0);
    // No tagged block fits 6000 bytes: all of group 0 goes (with its record storage),
    // which is still too little, so the allocation fails and sets the flag.
    EXPECT_EQ(MemAlloc(6000), nullptr);
    EXPECT_EQ(g_Holder[0], nullptr);
    EXPECT_EQ(g_MemOutOfMemory, 1);
    g_MemOutOfMemory = 0;
    // No retry: nothing is reclaimed.
    void* t = OwnedBlock(3, 512);
    heap.Tag(KWBlockHeader::FromData(t), 0, 0, 0);
    EXPECT_EQ(MemAlloc(4000, KW_ALLOC_NO_RETRY), nullptr);
    EXPECT_EQ(g_Holder[3], t);
    EXPECT_TRUE(HeapIsConsistent(heap));
    for (void* f : filler) MemFree(f);
    MemFree(p);
    MemFree(q);
    heap.FreeAllTagged();
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(HeapTags, CompactionMovesRelocatableBlocksBothWays)
{
    KWHeap& heap = Heap();
    g_Moves.clear();
    // Bottom: a hole, a relocatable block, a fixed block, a hole, a relocatable
    // "Align1024" block that can only slide.
    void* hole1 = MemAlloc(256);
    void* r1 = OwnedBlock(0, 200);
    void* fixed = MemAlloc(64);
    void* hole2 = MemAlloc(3000);
    void* r2 = OwnedBlock(1, 2048, KW_ALLOC_ALIGN1024);
    void* keep = MemAlloc(64);
    for (void* p : {r1, r2}) {
        MemSetRelocatable(p, true);
        MemSetMoveCallback(p, RecordMove);
    }
    std::memset(r1, 0xA1, 200);
    std::memset(r2, 0xB2, 2048);
    MemFreeDeferred(r2, 100, 0);  // a tagged block keeps its tag when compaction moves it
    // Top: a relocatable top-placed block under a hole.
    void* topHole = MemAlloc(512, KW_ALLOC_TOP);
    void* t1 = OwnedBlock(2, 300, KW_ALLOC_TOP);
    MemSetRelocatable(t1, true);
    std::memset(t1, 0xC3, 300);
    MemFree(hole1);
    MemFree(hole2);
    MemFree(topHole);

    ASSERT_TRUE(heap.Compact());
    EXPECT_TRUE(HeapIsConsistent(heap));
    // r1 went to the lowest free block that fits (the first hole).
    EXPECT_EQ(g_Holder[0], hole1);
    // r2 moved down, still 1024-aligned, still tagged.
    EXPECT_LT(g_Holder[1], r2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_Holder[1]) % 1024, 0u);
    ASSERT_TRUE(IsTagged(g_Holder[1]));
    EXPECT_EQ(Platform::FromAddr32<KWBlockHeader>(RecordOf(g_Holder[1])->m_pBlock), KWBlockHeader::FromData(g_Holder[1]));
    // t1 moved up into the space above it.
    EXPECT_GT(g_Holder[2], t1);
    EXPECT_EQ(KWBlockHeader::FromData(g_Holder[2])->m_PrevSizeFlags & KW_BLOCK_TOP_PLACED, KW_BLOCK_TOP_PLACED);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(static_cast<uint8_t*>(g_Holder[0])[i], 0xA1);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(static_cast<uint8_t*>(g_Holder[1])[i], 0xB2);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(static_cast<uint8_t*>(g_Holder[2])[i], 0xC3);
    // Callbacks: old address with 1, then new address with 2, block by block.
    ASSERT_EQ(g_Moves.size(), 4u);
    EXPECT_EQ(g_Moves[0], std::make_pair(r1, 1));
    EXPECT_EQ(g_Moves[1], std::make_pair(g_Holder[0], 2));
    EXPECT_EQ(g_Moves[2], std::make_pair(r2, 1));
    EXPECT_EQ(g_Moves[3], std::make_pair(g_Holder[1], 2));
    // A second pass finds nothing to move.
    EXPECT_FALSE(heap.Compact());
    heap.FreeAllTagged();
    for (void* p : {g_Holder[0], fixed, keep, g_Holder[2]}) MemFree(p);
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(HeapTags, CompactionSlidesIntoTheFreeBlockBelow)
{
    KWHeap& heap = Heap();
    // The hole below is too small to take the block, so it slides down into it.
    void* a = MemAlloc(64);
    void* hole = MemAlloc(48);
    void* r = OwnedBlock(0, 400);
    void* b = MemAlloc(64);
    MemSetRelocatable(r, true);
    std::memset(r, 0x5C, 400);
    MemFree(hole);
    ASSERT_TRUE(heap.Compact());
    EXPECT_TRUE(HeapIsConsistent(heap));
    EXPECT_EQ(KWBlockHeader::FromData(g_Holder[0]), KWBlockHeader::FromData(a)->Next());
    for (int i = 0; i < 400; ++i) ASSERT_EQ(static_cast<uint8_t*>(g_Holder[0])[i], 0x5C);
    for (void* p : {a, g_Holder[0], b}) MemFree(p);
    EXPECT_TRUE(HeapIsEmpty());
}

namespace {

// A layout model of compaction: the blocks in address order with what compaction reads
// of them, moved by the same rules, each search a plain walk over the whole block list.
struct ModelBlock {
    uint32_t size;
    bool free;
    bool relocatable;
    uint32_t flags;  // alignment class | top-placed
    int slot;        // holder slot of a relocatable block, -1 otherwise
};

class CompactionModel {
public:
    using Blocks = std::map<uintptr_t, ModelBlock>;  // header address -> block
    using It = Blocks::iterator;

    CompactionModel(KWHeap& heap, void* const* slots)
    {
        for (const HeapBlockInfo& b : HeapBlocks(heap)) {
            const bool reloc = !b.free && (b.header->m_SizeFlags & KW_BLOCK_RELOCATABLE);
            const int slot = reloc ? int(Platform::FromAddr32<void*>(b.header->m_pOwner) - slots) : -1;
            m_Blocks[reinterpret_cast<uintptr_t>(b.header)] = {b.size, b.free, reloc,
                                                               b.header->m_PrevSizeFlags & KW_BLOCK_FLAG_MASK, slot};
        }
    }

    void Compact()
    {
        for (It h = std::next(m_Blocks.begin()); h != m_Blocks.end(); ++h)
            if (Movable(h, false)) h = MoveDown(h);
        for (It h = std::prev(m_Blocks.end());; --h) {
            if (Movable(h, true)) h = MoveUp(h);
            if (h == m_Blocks.begin()) break;
        }
    }

    const Blocks& Layout() const { return m_Blocks; }

private:
    static uintptr_t Data(It b) { return b->first + 16; }
    static uintptr_t End(It b) { return Data(b) + b->second.size; }
    static uint32_t AlignOf(const ModelBlock& b) { return GetAlignmentBytes(b.flags & KW_BLOCK_ALIGN_MASK); }
    static bool Movable(It h, bool top)
    {
        return !h->second.free && h->second.relocatable && ((h->second.flags & KW_BLOCK_TOP_PLACED) != 0) == top;
    }
    It Put(uintptr_t header, const ModelBlock& b)
    {
        m_Blocks[header] = b;
        return m_Blocks.find(header);
    }
    static ModelBlock FreeBlock(uint32_t size) { return {size, true, false, 0, -1}; }

    // Cuts b after size bytes when the rest holds a header and 16 bytes.
    void Split(It b, uint32_t size)
    {
        const uint32_t total = b->second.size;
        if (total - size < KW_HEAP_MIN_SPLIT) return;
        b->second.size = size;
        Put(Data(b) + size, FreeBlock(total - size - 16));
    }

    // The allocator's cut of free block b for the moved block m.
    It Carve(It b, const ModelBlock& m)
    {
        const uintptr_t align = AlignOf(m);
        const bool top = (m.flags & KW_BLOCK_TOP_PLACED) != 0;
        const uintptr_t data = Data(b);
        const uint32_t total = b->second.size;
        It taken = b;
        if (align) {
            uintptr_t at = top ? (data + total - m.size) & ~(align - 1) : (data + align - 1) & ~(align - 1);
            if (at != data) {
                if (at - data < 16) at += align;
                const auto low = uint32_t(at - data - 16);
                b->second.size = low;
                taken = Put(at - 16, FreeBlock(total - low - 16));
            }
            Split(taken, m.size);
        } else if (top) {
            if (total - m.size >= KW_HEAP_MIN_SPLIT) {
                const uint32_t low = total - m.size - 16;
                b->second.size = low;
                taken = Put(data + low, FreeBlock(m.size));
            }
        } else {
            Split(b, m.size);
        }
        taken->second = {taken->second.size, false, true, m.flags, m.slot};
        return taken;
    }

    void Free(It h)
    {
        h->second = FreeBlock(h->second.size);
        if (h != m_Blocks.begin() && std::prev(h)->second.free) {
            It p = std::prev(h);
            p->second.size += h->second.size + 16;
            m_Blocks.erase(h);
            h = p;
        }
        It n = std::next(h);
        if (n != m_Blocks.end() && n->second.free) {
            h->second.size += n->second.size + 16;
            m_Blocks.erase(n);
        }
    }

    It MoveDown(It h)
    {
        const ModelBlock m = h->second;
        const uint32_t align = AlignOf(m);
        for (It b = m_Blocks.begin(); b != h; ++b)
            if (b->second.free && b->second.size >= m.size + 2 * align) {
                It n = Carve(b, m);
                Free(h);
                return n;
            }
        if (h == m_Blocks.begin()) return h;
        It p = std::prev(h);
        if (!p->second.free || p->second.size < (align ? align : 16)) return h;
        const uintptr_t base = Data(p);
        uintptr_t d = align ? (base + align - 1) & ~uintptr_t(align - 1) : base;
        if (d != base && d - base < 16) d += align;
        It next = std::next(h);
        const bool nextFree = next != m_Blocks.end() && next->second.free;
        const uintptr_t end = nextFree ? End(next) : End(h);
        if (d >= Data(h) || d + m.size > end) return h;
        if (nextFree) m_Blocks.erase(next);
        m_Blocks.erase(h);
        if (d != base) p->second.size = uint32_t(d - base - 16);
        It n = Put(d - 16, {uint32_t(end - d), false, true, m.flags, m.slot});
        Split(n, m.size);
        return n;
    }

    It MoveUp(It h)
    {
        const ModelBlock m = h->second;
        const uint32_t align = AlignOf(m);
        for (It b = std::prev(m_Blocks.end()); b != h; --b)
            if (b->second.free && b->second.size >= m.size + 2 * align) {
                It n = Carve(b, m);
                Free(h);
                return n;
            }
        It next = std::next(h);
        if (next == m_Blocks.end() || !next->second.free) return h;
        const uintptr_t end = End(next);
        const uintptr_t step = align ? align : 16;
        const uintptr_t d = (end - m.size) & ~(step - 1);
        if (d < Data(h) + 16) return h;
        const uintptr_t low = h != m_Blocks.begin() && std::prev(h)->second.free ? std::prev(h)->first : h->first;
        m_Blocks.erase(next);
        m_Blocks.erase(h);
        Put(low, FreeBlock(uint32_t(d - 16 - (low + 16))));
        It n = Put(d - 16, {uint32_t(end - d), false, true, m.flags, m.slot});
        Split(n, m.size);
        return n;
    }

    Blocks m_Blocks;
};

void* g_Slots[400];

}  // namespace

TEST_F(HeapTags, CompactionMatchesTheFirstFitModelOnRandomHeaps)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Recreate(384 * 1024, 16 * (seed % 4));
        std::mt19937 rng(seed);
        auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
        std::vector<void*> blocks;
        for (int i = 0; i < 400; ++i) {
            const uint32_t size = pick(4) == 0 ? pick(40) : 40 + pick(1500);
            uint32_t flags = pick(8) < 5 ? 0 : 1 + pick(6);
            if (pick(4) == 0) flags |= KW_ALLOC_TOP;
            void* p = MemAlloc(size, flags | KW_ALLOC_NO_RETRY);
            if (!p) break;
            blocks.push_back(p);
        }
        int slots = 0;
        for (void* p : blocks) {
            const uint32_t kind = pick(20);
            if (kind < 8) {
                MemFree(p);
            } else if (kind < 15) {
                MemSetOwner(p, &g_Slots[slots++]);
                MemSetRelocatable(p, true);
            }
        }
        CompactionModel model(Heap(), g_Slots);
        model.Compact();
        Heap().Compact();
        ASSERT_TRUE(HeapIsConsistent(Heap()));

        const std::vector<HeapBlockInfo> real = HeapBlocks(Heap());
        ASSERT_EQ(real.size(), model.Layout().size());
        auto it = model.Layout().begin();
        for (size_t i = 0; i < real.size(); ++i, ++it) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(real[i].header), it->first) << "block " << i;
            ASSERT_EQ(real[i].size, it->second.size) << "block " << i;
            ASSERT_EQ(real[i].free, it->second.free) << "block " << i;
            if (it->second.slot >= 0) {
                ASSERT_EQ(g_Slots[it->second.slot], real[i].header->Data()) << "block " << i;
            }
        }
    }
}

namespace {

struct RecordingDisplay : StubDisplay {
    void ReleaseWindowCaches() override { g_Events.push_back("ReleaseWindowCaches"); }
    void FlushCaches() override { g_Events.push_back("FlushCaches"); }
};

struct RecordingLoadQueue : KWLoadQueue {
    void UpdateGeoFiles(bool relinkOnly) override
    {
        g_Events.push_back(std::string("UpdateGeoFiles(") + (relinkOnly ? "true" : "false") + ")");
    }
};

void Before(int arg) { g_Events.push_back("before " + std::to_string(arg)); }
void After(int arg) { g_Events.push_back("after " + std::to_string(arg)); }

void* s_Relocatable = nullptr;
void* s_Tagged = nullptr;

// A relocatable block (held by s_Relocatable) above a freed 4096-byte hole in the Large
// Data Heap, where a compaction moves it down; answers the hole's address.
void* RelocatableAboveAHole()
{
    KWHeap* saved = g_CurrentHeap;
    g_CurrentHeap = &g_LargeDataHeap;
    void* hole = MemAlloc(4096);
    void* r = MemAlloc(1000);
    MemSetOwner(r, &s_Relocatable);
    MemSetRelocatable(r, true);
    g_CurrentHeap = saved;
    MemFree(hole);
    return hole;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Events.clear();
        g_Display = new RecordingDisplay();
        g_LoadQueue = new RecordingLoadQueue();
        SetOutOfMemoryCallbacks(Before, After);
    }
    void TearDown() override
    {
        SetOutOfMemoryCallbacks(nullptr, nullptr);
        EnableOutOfMemoryRecovery(false);
        g_MemOutOfMemory = 0;
        delete g_Display;
        g_Display = nullptr;
        delete g_LoadQueue;
        g_LoadQueue = nullptr;
    }
};

}  // namespace

TEST_F(Recovery, RunsItsSequenceAndClearsTheFlag)
{
    // The layout below needs the Large Data Heap as every test leaves it: empty.
    const std::vector<HeapBlockInfo> before = HeapBlocks(g_LargeDataHeap);
    ASSERT_EQ(before.size(), 1u) << "an earlier test left blocks in the Large Data Heap";
    ASSERT_TRUE(before[0].free);

    // A relocatable block in the Large Data Heap above a hole, and a tagged block in
    // the Default Heap.
    void* hole = RelocatableAboveAHole();
    s_Tagged = MemAlloc(100);
    MemSetOwner(s_Tagged, &s_Tagged);
    MemFreeDeferred(s_Tagged, 1000, 0);

    // Nothing happens while recovery is off or no allocation failed.
    SetOutOfMemoryFlag();
    MemUpdate(7, 1);
    EnableOutOfMemoryRecovery(true);
    g_MemOutOfMemory = 0;
    MemUpdate(7, 1);
    EXPECT_TRUE(g_Events.empty());

    SetOutOfMemoryFlag();
    MemUpdate(7, 1);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"ReleaseWindowCaches", "FlushCaches", "before 7",
                                                  "UpdateGeoFiles(true)", "after 7"}));
    EXPECT_EQ(g_MemOutOfMemory, 0);
    EXPECT_EQ(s_Tagged, nullptr);
    EXPECT_EQ(s_Relocatable, hole);
    EXPECT_TRUE(HeapIsConsistent(g_LargeDataHeap));

    // When the compaction moves nothing, neither the load queue nor the game hear of it.
    g_Events.clear();
    RecoverFromOutOfMemory(3);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"ReleaseWindowCaches", "FlushCaches", "before 3"}));
    MemFree(s_Relocatable);
}

namespace {
int s_FirstStageRuns = 0;
int s_AfterStageRuns = 0;
void CountFirstStage() { ++s_FirstStageRuns; }
void CountAfterStage() { ++s_AfterStageRuns; }
}  // namespace

// A hook added to a stage beside the engine's own runs there with them, once however often
// it was added; the after-compaction stage runs only when the compaction moved a block.
TEST_F(Recovery, ReclaimHooksRunOnceEachBesideTheEnginesOwn)
{
    AddReclaimHook(KW_RECLAIM_FIRST, CountFirstStage);
    AddReclaimHook(KW_RECLAIM_FIRST, CountFirstStage);
    AddReclaimHook(KW_RECLAIM_AFTER_COMPACTION, CountAfterStage);
    s_FirstStageRuns = s_AfterStageRuns = 0;
    RecoverFromOutOfMemory(1);
    EXPECT_EQ(s_FirstStageRuns, 1);
    EXPECT_EQ(s_AfterStageRuns, 0);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"ReleaseWindowCaches", "FlushCaches", "before 1"}));

    // A relocatable block above a hole in the Large Data Heap: the compaction moves it.
    void* hole = RelocatableAboveAHole();
    g_Events.clear();
    RecoverFromOutOfMemory(2);
    EXPECT_EQ(s_FirstStageRuns, 2);
    EXPECT_EQ(s_AfterStageRuns, 1);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"ReleaseWindowCaches", "FlushCaches", "before 2",
                                                  "UpdateGeoFiles(true)", "after 2"}));
    EXPECT_EQ(s_Relocatable, hole);
    MemFree(s_Relocatable);
}

// A 32-bit holder cell (an anim's decoded-block cell inside a geometry image) takes
// the block's address and 0 when it is freed; when the block holding the cell moves,
// the cell's new place is the one the free clears.
TEST_F(HeapTags, HolderCellsTakeThirtyTwoBitAddressesAndFollowTheirImage)
{
    KWHeap& heap = Heap();
    void* hole = MemAlloc(512);
    auto* image = static_cast<uint32_t*>(MemAlloc(64));
    MemSetRelocatable(image, true);
    std::memset(image, 0x5A, 64);
    void* block = heap.AllocExpiring32(100, 1, 0, &image[3], 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(image[3], Platform::ToAddr32(block));
    EXPECT_EQ(image[2], 0x5A5A5A5Au);  // nothing wider than the cell is written
    EXPECT_EQ(image[4], 0x5A5A5A5Au);
    MemFree(hole);
    ASSERT_TRUE(heap.Compact());
    auto* moved = static_cast<uint32_t*>(hole);
    ASSERT_EQ(moved[3], Platform::ToAddr32(block));  // the image slid into the hole
    heap.Update();  // the countdown runs out: the block is freed
    EXPECT_EQ(moved[3], 0u);
    EXPECT_EQ(moved[2], 0x5A5A5A5Au);
    EXPECT_EQ(moved[4], 0x5A5A5A5Au);
    MemFree(moved);
}
