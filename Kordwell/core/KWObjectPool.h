#pragma once
// KWObjectPool: objects of one size in blocks of N, each block followed by a stack of
// N uint16 free indices. Allocation searches the blocks from the last to the first
// for a free object (taken from the top of its stack); when none has one, a new block
// is added with the free indices 0 to N-2 on its stack and object N-1 is returned.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"

class KWObjectPool {
public:
    KWObjectPool(uint32_t objectSize, uint32_t perBlock) { Init(objectSize, perBlock); }
    ~KWObjectPool() { Destroy(); }
    KWObjectPool(const KWObjectPool&) = delete;
    KWObjectPool& operator=(const KWObjectPool&) = delete;

    void Init(uint32_t objectSize, uint32_t perBlock);
    // An object's memory, or null when memory runs out.
    void* Alloc();
    // Returns an object's memory to its block (ignored for memory of no block).
    void Free(void* object);
    // Frees every block, then the block array's storage.
    void Destroy();

    uint32_t BlockCount() const { return uint32_t(m_Blocks.GetCount()); }

private:
    struct Block {
        uint32_t m_FreeCount;
        uint8_t* m_pMemory;
    };
    uint16_t* Stack(const Block& b) const { return reinterpret_cast<uint16_t*>(b.m_pMemory + m_ObjectSize * m_PerBlock); }

    GrowableArray<Block> m_Blocks{0, 16};
    uint32_t m_ObjectSize = 0;
    uint32_t m_PerBlock = 0;
};
