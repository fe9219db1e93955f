#include "Kordwell/core/KWHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Kordwell/core/KWMemory.h"
#include "tests/support/engine/HeapWalker.h"

#include "Kordwell/core/KWStaticOrder.h"

namespace {

using HeapTest = TestHeapFixture;

// Statics that allocate while they are constructed and free while they are destroyed:
// the heaps exist before the first and outlive the last.
struct AllocatingStatic {
    void* block;
    AllocatingStatic() : block(MemAlloc(40)) {}
    ~AllocatingStatic() { MemFree(block); }
};
AllocatingStatic s_OrderedStatic KW_STATIC_ORDER(KW_PRIO_GAME_TABLES);
AllocatingStatic s_DefaultOrderStatic;

TEST(EngineHeaps, StaticsAllocateFromTheDefaultHeap)
{
    EXPECT_EQ(FindHeap(s_OrderedStatic.block), &g_DefaultHeap);
    EXPECT_EQ(FindHeap(s_DefaultOrderStatic.block), &g_DefaultHeap);
}

TEST(EngineHeaps, CreatedBeforeStaticsWithDocumentedSizes)
{
    ASSERT_EQ(g_HeapTable[0], &g_DefaultHeap);
    ASSERT_EQ(g_HeapTable[1], &g_LargeDataHeap);
    EXPECT_EQ(g_CurrentHeap, &g_DefaultHeap);
    EXPECT_EQ(g_DefaultHeap.m_Size, 0x1000000u);
    EXPECT_EQ(g_LargeDataHeap.m_Size, 0x4000000u);
    EXPECT_STREQ(g_DefaultHeap.m_Name, "Default Heap");
    EXPECT_STREQ(g_LargeDataHeap.m_Name, "Large Data Heap");
    // Reserved below 2 GiB so that every block address fits a 32-bit header word.
    EXPECT_LT(reinterpret_cast<uintptr_t>(g_LargeDataHeap.m_pBuffer) + g_LargeDataHeap.m_Size, 0x80000000u);
    EXPECT_TRUE(HeapIsConsistent(g_DefaultHeap));
    EXPECT_TRUE(HeapIsConsistent(g_LargeDataHeap));
}

TEST_F(HeapTest, FreshHeapIsOneFreeBlockFilledWith0x51)
{
    for (uint32_t offset : {0u, 4u, 8u}) {
        for (uint32_t size : {4096u, 5000u, 0x10000u}) {
            Recreate(size, offset);
            SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
            auto blocks = HeapBlocks(Heap());
            ASSERT_EQ(blocks.size(), 1u);
            EXPECT_TRUE(blocks[0].free);
            EXPECT_EQ(blocks[0].size, (size - 113) & ~15u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Heap().m_pFirst) % 16, 0u);
            EXPECT_EQ(HeapFreeList(Heap(), 0).size(), 1u);
            EXPECT_TRUE(HeapIsConsistent(Heap()));
            // Fresh memory handed out reads 0x51 throughout.
            auto* data = static_cast<const uint8_t*>(MemAlloc(blocks[0].size));
            ASSERT_EQ(data, blocks[0].header->Data());
            for (uint32_t i = 0; i < blocks[0].size; ++i)
                if (data[i] != 0x51) FAIL() << "byte " << i << " is not 0x51";
            MemFree(const_cast<uint8_t*>(data));
            EXPECT_TRUE(HeapIsConsistent(Heap()));
        }
    }
}

TEST_F(HeapTest, SizesRoundUpTo16)
{
    struct Case { uint32_t request, taken; };
    for (Case c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{40, 48}, Case{0, 0}, Case{600, 608}}) {
        void* p = MemAlloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Header(p)->Size(), c.taken) << "request " << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(Header(p)->m_pOwner, 0u);
        EXPECT_EQ(Header(p)->m_pMoveCallback, 0u);
        EXPECT_EQ(Header(p)->m_SizeFlags & 0xF, 0u);
        ASSERT_TRUE(HeapIsConsistent(Heap()));
    }
}

TEST_F(HeapTest, SmallRestTakesWholeBlockLargerRestSplits)
{
    // A free block of 64 data bytes: a 48-byte request takes it whole.
    void* a = MemAlloc(64);
    void* guard = MemAlloc(16);
    MemFree(a);
    void* b = MemAlloc(48);
    EXPECT_EQ(b, a);
    EXPECT_EQ(Header(b)->Size(), 64u);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    MemFree(b);
    MemFree(guard);

    // A free block of 80 data bytes: a 48-byte request splits off a free block of 16.
    a = MemAlloc(80);
    guard = MemAlloc(16);
    MemFree(a);
    b = MemAlloc(48);
    EXPECT_EQ(b, a);
    EXPECT_EQ(Header(b)->Size(), 48u);
    KWBlockHeader* rest = Header(b)->Next();
    EXPECT_TRUE(rest->IsFree());
    EXPECT_EQ(rest->Size(), 16u);
    EXPECT_EQ(HeapFreeList(Heap(), 4).front(), rest);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    MemFree(b);
    MemFree(guard);
}

TEST_F(HeapTest, AlignmentClasses)
{
    struct Case { uint32_t cls; uint32_t bytes; const char* name; };
    const Case cases[] = {{0, 0, "default"},       {1, 32, "Align32"},     {2, 64, "Align64"},
                          {3, 128, "Align128"},    {4, 1024, "Align1024"}, {5, 2048, "Align2048"},
                          {6, 8192, "Align8192"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(GetAlignmentName(c.cls), c.name);
        EXPECT_EQ(GetAlignmentBytes(c.cls), c.bytes);
        if (!c.bytes) continue;
        for (uint32_t top : {0u, uint32_t{KW_ALLOC_TOP}}) {
            SCOPED_TRACE(testing::Message() << c.name << (top ? " top" : " bottom"));
            // An odd-sized block first, so the free block's data is not already aligned.
            void* skew = MemAlloc(48, top);
            void* p = MemAlloc(5, c.cls | top);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.bytes, 0u);
            EXPECT_EQ(Header(p)->Size(), 16u);
            EXPECT_EQ(Header(p)->m_PrevSizeFlags & 0xF, c.cls | top);
            ASSERT_TRUE(HeapIsConsistent(Heap()));
            // Reallocation keeps the alignment class.
            void* guard = MemAlloc(16, top);
            void* q = MemRealloc(p, 3000);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % c.bytes, 0u);
            EXPECT_EQ(Header(q)->m_PrevSizeFlags & 0xF, c.cls | top);
            ASSERT_TRUE(HeapIsConsistent(Heap()));
            MemFree(q);
            MemFree(guard);
            MemFree(skew);
            ASSERT_TRUE(HeapIsConsistent(Heap()));
            EXPECT_EQ(HeapBlocks(Heap()).size(), 1u);
        }
    }
}

TEST_F(HeapTest, TopPlacementTakesHighestFittingBlockAndFreesToListEnd)
{
    void* t1 = MemAlloc(64, KW_ALLOC_TOP);
    void* t2 = MemAlloc(64, KW_ALLOC_TOP);
    void* t3 = MemAlloc(64, KW_ALLOC_TOP);
    void* b1 = MemAlloc(64);
    EXPECT_EQ(Header(t1)->Next(), Heap().m_pEnd);
    EXPECT_LT(t2, t1);
    EXPECT_LT(t3, t2);
    EXPECT_LT(b1, t3);
    EXPECT_EQ(Header(t1)->m_PrevSizeFlags & KW_BLOCK_TOP_PLACED, KW_BLOCK_TOP_PLACED);

    // A bottom-placed free block goes to the front of its list, a top-placed one to the end.
    void* b2 = MemAlloc(64);
    void* b3 = MemAlloc(64);
    MemFree(b2);
    MemFree(t2);
    auto list = HeapFreeList(Heap(), 3);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front(), Header(b2));
    EXPECT_EQ(list.back(), Header(t2));
    ASSERT_TRUE(HeapIsConsistent(Heap()));

    // The hole left by t2 is the highest free block that fits 64 bytes; 80 bytes does not fit it.
    void* t4 = MemAlloc(64, KW_ALLOC_TOP);
    EXPECT_EQ(t4, t2);
    void* t5 = MemAlloc(80, KW_ALLOC_TOP);
    EXPECT_LT(t5, t3);
    EXPECT_GT(t5, b3);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    for (void* p : {t1, t3, t4, t5, b1, b3}) MemFree(p);
    EXPECT_EQ(HeapBlocks(Heap()).size(), 1u);
}

TEST_F(HeapTest, FirstFitTakesLowestAddressListSearchTakesListFront)
{
    void* a = MemAlloc(64);
    void* g1 = MemAlloc(16);
    void* b = MemAlloc(64);
    void* g2 = MemAlloc(16);
    MemFree(a);
    MemFree(b);  // front of the list now
    void* fromList = MemAlloc(64);
    EXPECT_EQ(fromList, b);
    MemFree(fromList);
    void* firstFit = MemAlloc(64, KW_ALLOC_FIRST_FIT);
    EXPECT_EQ(firstFit, a);
    for (void* p : {firstFit, g1, g2}) MemFree(p);
}

TEST_F(HeapTest, SearchGoesFromNeedClassToLargerClasses)
{
    // A 200-byte hole (list 2) and a 40-byte hole (list 3): a 100-byte request
    // starts at list 3, passes over the 40-byte block and takes the 200-byte one.
    void* big = MemAlloc(200);
    void* g1 = MemAlloc(16);
    void* small = MemAlloc(40);
    void* g2 = MemAlloc(16);
    MemFree(big);
    MemFree(small);
    void* p = MemAlloc(100);
    EXPECT_EQ(p, big);
    for (void* q : {p, g1, g2}) MemFree(q);
}

// Large holes: a 200 KiB request passes over the 1 KiB block at the front of list 0 and
// takes the next block of the list that fits, the 300 KiB hole freed before it (not the
// heap's free tail behind it).
TEST_F(HeapTest, LargeRequestTakesTheFirstFittingBlockBehindTheListFront)
{
    Recreate(1024 * 1024);
    void* big = MemAlloc(300 * 1024);
    void* g1 = MemAlloc(16);
    void* small = MemAlloc(1024);
    void* g2 = MemAlloc(16);
    MemFree(big);
    MemFree(small);
    void* p = MemAlloc(200 * 1024, KW_ALLOC_NO_RETRY);
    EXPECT_EQ(p, big);
    g_MemOutOfMemory = 0;
    for (void* q : {p, g1, g2})
        if (q) MemFree(q);
}

TEST_F(HeapTest, FreedBlocksGoToTheListOfTheirSizeClass)
{
    struct Case {
        uint32_t size;
        int list;
    };
    for (const Case& c : {Case{16, 4}, Case{32, 4}, Case{48, 3}, Case{128, 3}, Case{144, 2}, Case{256, 2},
                          Case{272, 1}, Case{512, 1}, Case{528, 0}, Case{4096, 0}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        void* block = MemAlloc(c.size);
        void* guard = MemAlloc(16);
        MemFree(block);
        const auto list = HeapFreeList(Heap(), c.list);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), Header(block));
        MemFree(guard);
        EXPECT_TRUE(HeapIsEmpty());
    }
    // The class of a search need that is not a multiple of 16, and of the extremes.
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{33, 3}, Case{129, 2}, Case{257, 1}, Case{513, 0},
                          Case{0xFFFFFFFFu, 0}})
        EXPECT_EQ(KWHeapSizeClass(c.size), c.list) << "size " << c.size;
}

TEST_F(HeapTest, FailureFlags)
{
    Recreate(4096);
    g_MemOutOfMemory = 0;
    EXPECT_EQ(MemAlloc(8192, KW_ALLOC_NO_RETRY), nullptr);
    EXPECT_EQ(g_MemOutOfMemory, 0);
    void* fill = MemAlloc(3800);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(MemAlloc(1000, KW_ALLOC_NO_RETRY), nullptr);
    EXPECT_EQ(g_MemOutOfMemory, 0);
    EXPECT_EQ(MemAlloc(1000), nullptr);
    EXPECT_EQ(g_MemOutOfMemory, 1);
    EXPECT_EQ(MemAlloc(0xFFFFFFF0u), nullptr);
    g_MemOutOfMemory = 0;
    MemFree(fill);
}

TEST_F(HeapTest, FreeCoalescesNeighbours)
{
    void* a = MemAlloc(64);
    void* b = MemAlloc(96);
    void* c = MemAlloc(128);
    void* d = MemAlloc(16);
    MemFree(a);
    MemFree(c);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    MemFree(b);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    KWBlockHeader* merged = Header(a);
    EXPECT_TRUE(merged->IsFree());
    EXPECT_EQ(merged->Size(), 64u + 96u + 128u + 32u);
    EXPECT_EQ(Header(d)->PrevSize(), merged->Size());
    MemFree(d);
    EXPECT_EQ(HeapBlocks(Heap()).size(), 1u);
}

// Holder variables and callback records must be statics: their addresses go into
// 32-bit header words.
void* s_Holder;
struct MoveRecord { void* data; int phase; };
MoveRecord s_Moves[8];
int s_MoveCount;
uint32_t s_FirstWordSeen;
void RecordMove(void* data, int phase)
{
    if (s_MoveCount < 8) s_Moves[s_MoveCount++] = {data, phase};
    s_FirstWordSeen = *static_cast<uint32_t*>(data);
}

TEST_F(HeapTest, ReallocGrowsInPlaceWhenSuccessorIsFree)
{
    void* a = MemAlloc(64);
    void* b = MemAlloc(256);
    void* guard = MemAlloc(16);
    MemFree(b);
    void* grown = MemRealloc(a, 200);
    EXPECT_EQ(grown, a);
    EXPECT_EQ(Header(a)->Size(), 208u);
    EXPECT_TRUE(Header(a)->Next()->IsFree());
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    // Shrinking frees the rest, which merges with the free successor.
    EXPECT_EQ(MemRealloc(a, 32), a);
    EXPECT_EQ(Header(a)->Size(), 32u);
    EXPECT_EQ(Header(a)->Next()->Size(), 64u + 256u + 16u - 32u - 16u);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    // Same rounded size: nothing changes.
    EXPECT_EQ(MemRealloc(a, 20), a);
    EXPECT_EQ(Header(a)->Size(), 32u);
    MemFree(a);
    MemFree(guard);
}

// A 64-byte block, its successor of 32 bytes (free or not) and an allocated guard. A
// shrink splits only a rest of at least 32 bytes (header and 16); a growth stays in
// place while old + next + 16 (the successor's header) exceeds the new size.
TEST_F(HeapTest, ReallocSplitRestsAndInPlaceGrowthBounds)
{
    const struct {
        const char* name;
        bool freeSuccessor;
        uint32_t size;
        bool inPlace;
        uint32_t blockSize;
    } reallocCases[] = {
        {"shrink leaving 16 bytes", false, 48, true, 64},
        {"shrink leaving 32 bytes", false, 32, true, 32},
        {"grow over all of the successor", true, 96, true, 112},
        {"grow leaving a 32-byte rest", true, 80, true, 80},
        {"grow to both blocks and a header", true, 112, false, 112},
    };
    // No SCOPED_TRACE: its text would come from this heap and could sit between the blocks.
    for (const auto& c : reallocCases) {
        void* a = MemAlloc(64);
        void* successor = MemAlloc(32);
        void* guard = MemAlloc(16);
        ASSERT_EQ(Header(a)->Next(), Header(successor)) << c.name;
        ASSERT_EQ(Header(successor)->Next(), Header(guard)) << c.name;
        if (c.freeSuccessor) MemFree(successor);
        void* r = MemRealloc(a, c.size);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r == a, c.inPlace) << c.name;
        EXPECT_EQ(Header(r)->Size(), c.blockSize) << c.name;
        ASSERT_TRUE(HeapIsConsistent(Heap())) << c.name;
        MemFree(r);
        if (!c.freeSuccessor) MemFree(successor);
        MemFree(guard);
    }
}

TEST_F(HeapTest, ReallocMovesAndRewritesHolderAndCallsCallback)
{
    s_MoveCount = 0;
    void* a = MemAlloc(64);
    void* neighbour = MemAlloc(64);
    std::memset(a, 0xAB, 64);
    *static_cast<uint32_t*>(a) = 0x12345678;
    MemSetOwner(a, &s_Holder);
    EXPECT_EQ(s_Holder, a);
    MemSetMoveCallback(a, RecordMove);
    MemSetRelocatable(a, true);

    void* moved = MemRealloc(a, 500);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(s_Holder, moved);
    ASSERT_EQ(s_MoveCount, 2);
    EXPECT_EQ(s_Moves[0].data, a);
    EXPECT_EQ(s_Moves[0].phase, KW_MOVE_BEFORE);
    EXPECT_EQ(s_Moves[1].data, moved);
    EXPECT_EQ(s_Moves[1].phase, KW_MOVE_AFTER);
    EXPECT_EQ(s_FirstWordSeen, 0x12345678u);  // copied before the after-call
    EXPECT_EQ(static_cast<uint8_t*>(moved)[63], 0xAB);
    EXPECT_EQ(Header(moved)->m_SizeFlags & KW_BLOCK_RELOCATABLE, KW_BLOCK_RELOCATABLE);
    EXPECT_TRUE(Header(a)->IsFree());
    ASSERT_TRUE(HeapIsConsistent(Heap()));

    // Freeing an owned block clears its holder.
    MemFree(moved);
    EXPECT_EQ(s_Holder, nullptr);
    MemFree(neighbour);
    MemSetRelocatable(nullptr, true);  // ignored
}

TEST_F(HeapTest, FailedReallocKeepsBlock)
{
    Recreate(4096);
    void* a = MemAlloc(64);
    void* b = MemAlloc(64);
    std::memset(a, 0x3C, 64);
    g_MemOutOfMemory = 0;
    EXPECT_EQ(MemRealloc(a, 8000), nullptr);
    EXPECT_EQ(g_MemOutOfMemory, 1);
    g_MemOutOfMemory = 0;
    EXPECT_FALSE(Header(a)->IsFree());
    EXPECT_EQ(Header(a)->Size(), 64u);
    EXPECT_EQ(static_cast<uint8_t*>(a)[63], 0x3C);
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    MemFree(a);
    MemFree(b);
}

TEST_F(HeapTest, ReallocOfNullAllocates)
{
    void* p = MemRealloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FindHeap(p), &Heap());
    EXPECT_EQ(Header(p)->Size(), 48u);
    MemFree(p);
    MemFree(nullptr);
}

TEST_F(HeapTest, TidySwapsOutOfOrderNeighboursAndLargestFreeBlock)
{
    Recreate(8192);
    void* blocks[6];
    for (void*& p : blocks) p = MemAlloc(48);
    void* rest = MemAlloc(1000);
    // Free in address order: each goes to the front, so list 3 is in descending order.
    for (int i = 0; i < 6; i += 2) MemFree(blocks[i]);
    auto before = HeapFreeList(Heap(), 3);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_GT(before[0], before[1]);
    // One pass carries the highest node to the end: [4,2,0] -> [2,0,4].
    MemUpdate(0, 1);
    auto after = HeapFreeList(Heap(), 3);
    EXPECT_EQ(after, (std::vector<KWBlockHeader*>{before[1], before[2], before[0]}));
    ASSERT_TRUE(HeapIsConsistent(Heap()));
    Heap().Tidy();
    after = HeapFreeList(Heap(), 3);
    EXPECT_EQ(after, (std::vector<KWBlockHeader*>{before[2], before[1], before[0]}));
    ASSERT_TRUE(HeapIsConsistent(Heap()));

    // List 0 (largest class) holds the top free block; its size is the answer.
    EXPECT_EQ(Heap().GetLargestFreeBlock(), HeapFreeList(Heap(), 0).front()->Size());
    void* top = MemAlloc(Heap().GetLargestFreeBlock());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Heap().GetLargestFreeBlock(), 48u);  // list 0 empty: the first non-empty class
    MemFree(top);
    MemFree(rest);
    for (int i = 1; i < 6; i += 2) MemFree(blocks[i]);
}

TEST_F(HeapTest, ListEndMarkersAreNeverFreed)
{
    Heap().Free(Heap().m_pEnd);
    EXPECT_TRUE(HeapIsConsistent(Heap()));
}

struct CountedObject : KWObject {
    int value = 7;
};

TEST_F(HeapTest, EngineObjectsComeFromTheCurrentHeap)
{
    auto* obj = new CountedObject;
    EXPECT_EQ(FindHeap(obj), &Heap());
    EXPECT_EQ(obj->value, 7);
    delete obj;
    auto* aligned = new (uint32_t{KW_ALLOC_ALIGN1024}) CountedObject;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 1024, 0u);
    delete aligned;
    EXPECT_EQ(HeapBlocks(Heap()).size(), 1u);
}

TEST(HeapDeathTest, FreeingAnAddressInNoHeapStops)
{
    static int notInAHeap[4];
    EXPECT_DEATH(MemFree(&notInAHeap[1]), "is in no heap");
}

TEST_F(HeapTest, DestroyingTheCurrentHeapPassesToTheFirstRemaining)
{
    KWHeap* saved = g_HeapTable[3];
    DestroyHeap(&Heap());
    EXPECT_EQ(g_HeapTable[3], nullptr);
    EXPECT_EQ(g_CurrentHeap, &g_DefaultHeap);
    (void)saved;
    Recreate(kBufferSize);
}

}  // namespace

namespace {

// The list search as documented, walking the size-class lists node by node.
KWBlockHeader* WalkListsForFit(KWHeap& heap, uint32_t need)
{
    for (int c = KWHeapSizeClass(need); c >= 0; --c)
        for (KWBlockHeader* h = heap.m_FreeLists[c].ListNext(); h < heap.m_pEnd; h = h->ListNext())
            if (h->Size() >= need) return h;
    return nullptr;
}

// First fit in address order, block by block.
KWBlockHeader* WalkBlocksForFit(KWHeap& heap, uint32_t need)
{
    for (const HeapBlockInfo& b : HeapBlocks(heap))
        if (b.free && b.size >= need) return b.header;
    return nullptr;
}

TEST_F(HeapTest, RandomTraceKeepsStructureAndTakesTheDocumentedBlock)
{
    Recreate(64 * 1024);
    std::vector<void*> live;
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t action = next() % 10;
        if (action < 5 || live.empty()) {
            const uint32_t size = next() % 700;
            uint32_t flags = 0;
            const uint32_t kind = next() % 10;
            if (kind == 0) flags = KW_ALLOC_TOP;
            if (kind == 1) flags = KW_ALLOC_FIRST_FIT;
            if (kind == 2) flags = 1 + next() % 4;
            if (kind == 3) flags = KW_ALLOC_TOP | (1 + next() % 3);
            const uint32_t need = (size + 15) & ~15u;
            KWBlockHeader* expected = flags == 0                    ? WalkListsForFit(Heap(), need)
                                      : flags == KW_ALLOC_FIRST_FIT ? WalkBlocksForFit(Heap(), need)
                                                                    : nullptr;
            void* p = MemAlloc(size, flags | KW_ALLOC_NO_RETRY);
            if (flags == 0 || flags == KW_ALLOC_FIRST_FIT) {
                ASSERT_EQ(p ? Header(p) : nullptr, expected) << "step " << step << " flags " << flags;
            }
            if (p) live.push_back(p);
        } else if (action < 8) {
            const size_t i = next() % live.size();
            MemFree(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else if (action < 9) {
            const size_t i = next() % live.size();
            void* p = MemRealloc(live[i], next() % 900);
            if (p) live[i] = p;
        } else {
            Heap().Tidy();
        }
        ASSERT_TRUE(HeapIsConsistent(Heap())) << "step " << step;
    }
    g_MemOutOfMemory = 0;
    for (void* p : live) MemFree(p);
    EXPECT_EQ(HeapBlocks(Heap()).size(), 1u);
}

}  // namespace
