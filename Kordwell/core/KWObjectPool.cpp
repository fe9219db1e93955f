#include "Kordwell/core/KWObjectPool.h"

#include "Kordwell/core/KWMemory.h"

void KWObjectPool::Init(uint32_t objectSize, uint32_t perBlock)
{
    m_ObjectSize = (objectSize + 15) & ~15u;
    m_PerBlock = perBlock ? perBlock : 1;
}

void* KWObjectPool::Alloc()
{
    for (int i = m_Blocks.GetCount() - 1; i >= 0; --i) {
        Block& b = m_Blocks[i];
        if (b.m_FreeCount == 0) continue;
        const uint16_t index = Stack(b)[--b.m_FreeCount];
        return b.m_pMemory + size_t(index) * m_ObjectSize;
    }
    auto* memory = static_cast<uint8_t*>(MemAlloc(m_ObjectSize * m_PerBlock + 2 * m_PerBlock, KW_ALLOC_ALIGN64));
    if (!memory) return nullptr;
    Block b{m_PerBlock - 1, memory};
    for (uint32_t k = 0; k + 1 < m_PerBlock; ++k) Stack(b)[k] = uint16_t(k);
    if (m_Blocks.Add(b) < 0) {
        MemFree(memory);
        return nullptr;
    }
    return memory + size_t(m_PerBlock - 1) * m_ObjectSize;
}

void KWObjectPool::Free(void* object)
{
    auto* p = static_cast<uint8_t*>(object);
    for (Block& b : m_Blocks) {
        if (p < b.m_pMemory || p >= b.m_pMemory + size_t(m_ObjectSize) * m_PerBlock) continue;
        Stack(b)[b.m_FreeCount++] = uint16_t((p - b.m_pMemory) / m_ObjectSize);
        return;
    }
}

void KWObjectPool::Destroy()
{
    for (Block& b : m_Blocks) MemFree(b.m_pMemory);
    m_Blocks.SetCount(0);
    m_Blocks.FreeArrayStorage();
}
