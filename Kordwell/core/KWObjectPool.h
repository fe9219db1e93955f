#pragma once
// KWObjectPool: fixed-size slots in blocks of objects-per-block slots, for objects that
// come and go often (geometry-file objects, pooled animators). A block is one engine-heap
// allocation: the slots, then a stack of objects-per-block 16-bit slot indices whose
// lowest free-count entries are the free slots.
//
// Allocation searches the blocks from the last to the first for one with a free slot,
// taken from the top of its stack; when none has one, a new block is added with the free
// indices 0 to N-2 on its stack and slot N-1 is returned, so a new block's slots are
// handed out from the highest index down. A released slot goes on top of its block's
// stack; a block is freed as soon as all its slots are back (later blocks move down).
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWObjectPool {
public:
    // The slot size is the size of the largest object kind the pool holds; a multiple of
    // that kind's alignment keeps every slot aligned.
    KWObjectPool(int objectsPerBlock, uint32_t slotSize);
    ~KWObjectPool();
    KWObjectPool(const KWObjectPool&) = delete;
    KWObjectPool& operator=(const KWObjectPool&) = delete;

    // An empty block array with grow step 16 and a new block size.
    void Init(int objectsPerBlock);
    // A free slot, or null when no block can be allocated.
    void* Allocate();
    // Memory that is no slot of this pool stops the program.
    void Release(void* object);
    // Frees every block, then the block array's storage.
    void DestroyAnimatorPool();

    struct Block {
        uint32_t m_FreeCount;
        uint8_t* m_pBlock;
    };
    int GetBlockCount() const { return m_Blocks.GetCount(); }
    const Block& GetBlock(int i) const { return m_Blocks.GetData()[i]; }
    uint32_t GetSlotSize() const { return m_SlotSize; }

private:
    uint16_t* Stack(const Block& b) const { return reinterpret_cast<uint16_t*>(b.m_pBlock + m_ObjectsPerBlock * m_SlotSize); }

    GrowableArray<Block> m_Blocks;
    int m_ObjectsPerBlock;
    uint32_t m_SlotSize;
};
