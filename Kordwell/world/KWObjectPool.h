#pragma once
// KWObjectPool: fixed-size slots in blocks of objects-per-block slots. A block is one
// engine-heap allocation: the slots, then a stack of 16-bit slot indices whose lowest
// free-count entries are the free slots. Slots of a new block are handed out from the
// highest index down; a block is freed as soon as all its slots are back.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWObjectPool {
public:
    KWObjectPool(int objectsPerBlock, uint32_t slotSize);
    ~KWObjectPool();
    KWObjectPool(const KWObjectPool&) = delete;
    KWObjectPool& operator=(const KWObjectPool&) = delete;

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
