#pragma once
// Test helper: walks an engine heap and checks its structure (header chain,
// previous-size fields, list-end markers, free-list links and membership).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Kordwell/core/KWHeap.h"

struct HeapBlockInfo {
    KWBlockHeader* header;
    uint32_t size;
    bool free;
};

// Every block from the first to the first list-end marker, in address order.
std::vector<HeapBlockInfo> HeapBlocks(KWHeap& heap);
// The nodes of free list i in list order.
std::vector<KWBlockHeader*> HeapFreeList(KWHeap& heap, int list);
// Success when the heap's invariants hold; otherwise names the first broken one.
::testing::AssertionResult HeapIsConsistent(KWHeap& heap);

// A small heap over a static buffer (below 4 GiB), entered at table index 3 and made
// the current heap for the fixture's lifetime.
class TestHeapFixture : public ::testing::Test {
public:
    static constexpr uint32_t kBufferSize = 1 << 20;

protected:
    void SetUp() override;
    void TearDown() override;
    // Recreates the test heap with the given size (at most kBufferSize).
    void Recreate(uint32_t size, uint32_t offset = 0);
    KWHeap& Heap();
    static KWBlockHeader* Header(void* data) { return KWBlockHeader::FromData(data); }
    // True when every block went back: the heap is one free block again.
    bool HeapIsEmpty();

private:
    KWHeap* m_SavedCurrent = nullptr;
};
