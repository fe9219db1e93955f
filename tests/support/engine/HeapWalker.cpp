/*
 * Checks an engine heap by walking it three ways and comparing the results. HeapIsConsistent first
 * follows the block chain and collects the free blocks, then matches them against the free lists,
 * and last matches the lists against the bucket index, so each stage relies on the one before. The
 * first mismatch ends the check with a message. The fixture puts one static heap in place as the
 * current heap for each test, checks it at teardown and then restores the previous one.
 */
#include "tests/support/engine/HeapWalker.h"

#include <set>
#include <sstream>

namespace {

constinit KWHeap s_TestHeap;
// Aligned to the largest alignment class, so that where the linker puts the buffer does not
// change the test heap's layout (an aligned block's size depends on its free block's bounds).
alignas(8192) uint8_t s_TestBuffer[TestHeapFixture::kBufferSize + 16];

}  // namespace

std::vector<HeapBlockInfo> HeapBlocks(KWHeap& heap)
{
    std::vector<HeapBlockInfo> blocks;
    for (KWBlockHeader* h = heap.m_pFirst; h < heap.m_pEnd; h = h->Next())
        blocks.push_back({h, h->Size(), h->IsFree()});
    return blocks;
}

std::vector<KWBlockHeader*> HeapFreeList(KWHeap& heap, int list)
{
    std::vector<KWBlockHeader*> nodes;
    for (KWBlockHeader* h = heap.m_FreeLists[list].ListNext(); h < heap.m_pEnd; h = h->ListNext())
        nodes.push_back(h);
    return nodes;
}

::testing::AssertionResult HeapIsConsistent(KWHeap& heap)
{
    auto fail = [](auto... parts) {
        std::ostringstream os;
        (os << ... << parts);
        return ::testing::AssertionFailure() << os.str();
    };
    uint8_t* lo = heap.m_pBuffer;
    uint8_t* hi = heap.m_pBuffer + heap.m_Size;
    if (reinterpret_cast<uintptr_t>(heap.m_pFirst) % 16) return fail("first block not 16-aligned");

    std::set<KWBlockHeader*> freeBlocks;
    // Each header repeats the size of the block before it, with 0 for the first. Two free
    // neighbours are an error because adjacent free blocks must be merged into one.
    uint32_t prevSize = 0;
    bool prevFree = false;
    KWBlockHeader* h = heap.m_pFirst;
    size_t index = 0;
    for (; h < heap.m_pEnd; h = h->Next(), ++index) {
        if (reinterpret_cast<uint8_t*>(h) < lo || reinterpret_cast<uint8_t*>(h->Data()) > hi)
            return fail("block ", index, " lies outside the buffer");
        if (h->IsListEnd()) return fail("block ", index, " is a list-end marker before the end");
        if (h->PrevSize() != prevSize)
            return fail("block ", index, " previous size ", h->PrevSize(), " != ", prevSize);
        if (h->IsFree()) {
            if (prevFree) return fail("blocks ", index - 1, " and ", index, " are both free");
            freeBlocks.insert(h);
        }
        prevFree = h->IsFree();
        prevSize = h->Size();
    }
    // The loop stops at the first address at or beyond the end marker, so a wrong size that jumps
    // past it shows up here.
    if (h != heap.m_pEnd) return fail("block chain overruns the end marker");
    for (int i = 0; i < KW_HEAP_FREE_LISTS; ++i) {
        KWBlockHeader* end = heap.ListEnd(i);
        if (reinterpret_cast<uint8_t*>(end + 1) > hi) return fail("end marker ", i, " outside the buffer");
        if (end->m_SizeFlags != KW_BLOCK_LIST_END) return fail("end marker ", i, " flags ", end->m_SizeFlags);
        // Marker 0 closes the block chain and so carries the last block's size; the other markers
        // carry 0.
        if (end->PrevSize() != (i == 0 ? prevSize : 0u)) return fail("end marker ", i, " previous size wrong");
    }

    // Shared by the lists, so a block that sits in two different lists is caught as well as one
    // repeated in a single list.
    std::set<KWBlockHeader*> listed;
    for (int i = 0; i < KW_HEAP_FREE_LISTS; ++i) {
        KWBlockHeader* prev = &heap.m_FreeLists[i];
        KWBlockHeader* node = prev->ListNext();
        size_t guard = 0;
        while (node != heap.ListEnd(i)) {
            // Membership is tested before the node's own links are read, so a stray pointer is
            // reported rather than followed.
            if (!freeBlocks.count(node)) return fail("list ", i, " holds a block that is not a free block");
            if (!listed.insert(node).second) return fail("free block listed twice (list ", i, ")");
            if (node->ListPrev() != prev) return fail("list ", i, " has a broken previous link");
            prev = node;
            node = node->ListNext();
            if (++guard > freeBlocks.size()) return fail("list ", i, " does not reach its end marker");
        }
        if (node->ListPrev() != prev) return fail("end marker ", i, " does not point back to the list's last node");
    }
    // Every listed node was found in freeBlocks, so equal counts mean equal sets and the
    // subtraction cannot go below zero.
    if (listed.size() != freeBlocks.size())
        return fail(freeBlocks.size() - listed.size(), " free block(s) in no list");

    // The search index: keys rise along each list, and the buckets hold exactly the
    // list's blocks of 16 or more bytes, in key order.
    for (int i = 0; i < KW_HEAP_FREE_LISTS; ++i) {
        std::set<KWBlockHeader*> indexed;
        bool haveKey = false;
        int64_t lastKey = 0;
        for (KWBlockHeader* n : HeapFreeList(heap, i)) {
            // Smaller free blocks stay in the list but have no index entry, so no key may be read
            // from them.
            if (n->Size() < 16) continue;
            const int64_t key = KWFreeEntry(n)->m_Key;
            // The low three bits of a key are its list number: key 42 belongs to list 2, since 42
            // & 7 is 2.
            if ((key & 7) != i) return fail("list ", i, " block carries the list index ", key & 7);
            if (haveKey && key <= lastKey) return fail("list ", i, " keys do not rise along the list");
            haveKey = true;
            lastKey = key;
            indexed.insert(n);
        }
        size_t inBuckets = 0;
        for (int b = 0; b < KW_HEAP_BUCKETS; ++b) {
            const KWFreeBucket& bucket = heap.m_Buckets[i][b];
            // The mask has one bit per bucket, 64 to a word, so bucket 70 would be bit 6 of word
            // 1. The bit must be set exactly when the bucket has a first block.
            const bool marked = (heap.m_BucketMask[i][b >> 6] >> (b & 63)) & 1;
            if (marked != (bucket.m_First != 0)) return fail("list ", i, " bucket ", b, " mask bit wrong");
            uint32_t prev = 0;
            int64_t bucketKey = 0;
            // Bucket links are 32-bit addresses and 0 ends the chain. prev is 0 only at the first
            // entry, which must match the bucket's cached front key; later entries must have a
            // larger key than the one before.
            for (uint32_t a = bucket.m_First; a;) {
                KWBlockHeader* n = Platform::FromAddr32<KWBlockHeader>(a);
                KWFreeIndexEntry* e = KWFreeEntry(n);
                if (!indexed.count(n)) return fail("list ", i, " bucket ", b, " holds a block not in the list");
                if (KWFreeBucketOf(n->Size()) != b) return fail("list ", i, " block in bucket ", b, " of wrong size");
                if (e->m_Prev != prev) return fail("list ", i, " bucket ", b, " broken previous link");
                if (prev && e->m_Key <= bucketKey) return fail("list ", i, " bucket ", b, " out of key order");
                if (!prev && bucket.m_FrontKey != e->m_Key) return fail("list ", i, " bucket ", b, " front key stale");
                bucketKey = e->m_Key;
                prev = a;
                a = e->m_Next;
                // Counts across the list's buckets, which also bounds the walk if the links form a
                // loop.
                if (++inBuckets > indexed.size()) return fail("list ", i, " buckets hold too many blocks");
            }
            if (bucket.m_Last != prev) return fail("list ", i, " bucket ", b, " last link wrong");
        }
        // Rising keys rule out repeats within a bucket and the size check ties a block to one
        // bucket, so equal counts mean every indexed block was reached.
        if (inBuckets != indexed.size()) return fail("list ", i, " has blocks missing from the buckets");
    }
    return ::testing::AssertionSuccess();
}

void TestHeapFixture::SetUp()
{
    // Saved here and not in Recreate, which replaces the current heap and may run again during a
    // test.
    m_SavedCurrent = g_CurrentHeap;
    Recreate(kBufferSize);
}

void TestHeapFixture::TearDown()
{
    EXPECT_TRUE(HeapIsConsistent(s_TestHeap));
    DestroyHeap(&s_TestHeap);
    g_CurrentHeap = m_SavedCurrent;
}

void TestHeapFixture::Recreate(uint32_t size, uint32_t offset)
{
    if (s_TestHeap.m_pBuffer) DestroyHeap(&s_TestHeap);
    // The buffer has 16 spare bytes, so a heap of the full kBufferSize can start at an offset of
    // up to 16. In general offset + size must not exceed kBufferSize + 16.
    CreateHeap(&s_TestHeap, 3, s_TestBuffer + offset, size, "Test Heap");
    g_CurrentHeap = &s_TestHeap;
}

KWHeap& TestHeapFixture::Heap() { return s_TestHeap; }

bool TestHeapFixture::HeapIsEmpty()
{
    auto blocks = HeapBlocks(s_TestHeap);
    // A block still in use, or free space left in pieces, gives more than one entry or one that is
    // not free.
    return blocks.size() == 1 && blocks[0].free;
}
