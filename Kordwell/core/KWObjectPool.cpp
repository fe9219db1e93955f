/*
 * Hands out and takes back fixed-size slots from blocks recorded in m_Blocks. Allocate pops a slot
 * index from a block's free stack; Release finds the block by address range and pushes the index
 * back, so both depend on m_FreeCount matching the stack.
 */
#include "Kordwell/core/KWObjectPool.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"

KWObjectPool::KWObjectPool(int objectsPerBlock, uint32_t slotSize)
    : m_Blocks(0, 16), m_ObjectsPerBlock(objectsPerBlock), m_SlotSize(slotSize)
{
}

KWObjectPool::~KWObjectPool()
{
    if (m_Blocks.GetData()) DestroyAnimatorPool();
}

void KWObjectPool::Init(int objectsPerBlock)
{
    m_Blocks.InitGrowableArray(0, 16);
    m_ObjectsPerBlock = objectsPerBlock;
}

void* KWObjectPool::Allocate()
{
    for (int i = m_Blocks.GetCount() - 1; i >= 0; --i) {
        Block& b = m_Blocks.GetData()[i];
        if (b.m_FreeCount) {
            // Lowered first, the count is the index of the top entry: with 3 free slots, entry 2
            // is taken.
            --b.m_FreeCount;
            return b.m_pBlock + Stack(b)[b.m_FreeCount] * m_SlotSize;
        }
    }
    // Each slot costs its size plus a 2-byte index: 4 slots of 32 bytes need 136 bytes, with the
    // stack at byte 128.
    auto* mem = static_cast<uint8_t*>(MemAlloc(m_ObjectsPerBlock * (m_SlotSize + 2)));
    if (!mem) return nullptr;
    Block b{uint32_t(m_ObjectsPerBlock - 1), mem};
    uint16_t* stack = Stack(b);
    for (int i = 0; i < m_ObjectsPerBlock - 1; ++i) stack[i] = uint16_t(i);
    if (m_Blocks.Add(b) < 0) {
        MemFree(mem);
        return nullptr;
    }
    return mem + (m_ObjectsPerBlock - 1) * m_SlotSize;
}

void KWObjectPool::Release(void* object)
{
    auto* p = static_cast<uint8_t*>(object);
    for (int i = 0; i < m_Blocks.GetCount(); ++i) {
        Block& b = m_Blocks.GetData()[i];
        if (p < b.m_pBlock || p >= b.m_pBlock + m_ObjectsPerBlock * m_SlotSize) continue;
        Stack(b)[b.m_FreeCount++] = uint16_t((p - b.m_pBlock) / m_SlotSize);
        if (b.m_FreeCount == uint32_t(m_ObjectsPerBlock)) {
            MemFree(b.m_pBlock);
            // This removes the entry that b refers to, so the return must follow without another
            // use of b or i.
            m_Blocks.RemoveRange(i, 1);
        }
        return;
    }
    KWFatal("KWObjectPool::Release: %p is no slot of the pool", object);
}

void KWObjectPool::DestroyAnimatorPool()
{
    for (int i = 0; i < m_Blocks.GetCount(); ++i) MemFree(m_Blocks.GetData()[i].m_pBlock);
    m_Blocks.ClearGrowableArray(true);
}
