/*
 * Hands out ranges of vertices from large shared device buffers. Alloc asks FindBuffer for a
 * buffer with enough room, AllocBlock splits a free block there, and Free gives the range back
 * through FreeBlock, which merges it with free neighbours. Init must succeed before Alloc can,
 * because the nodes that describe blocks come from the array it allocates. Release drops buffers
 * and nodes together, so earlier allocations must not be used after it.
 */
#include "Kordwell/pc/PCVertexBufferPool.h"

#include <new>

#include "Kordwell/core/KWMemory.h"

PCVertexBufferPool::~PCVertexBufferPool()
{
    Release();
}

bool PCVertexBufferPool::Init()
{
    Release();
    m_pNodes = static_cast<PCVertexBlockNode*>(MemAlloc(kNodes * sizeof(PCVertexBlockNode)));
    if (!m_pNodes) return false;
    m_NodesUsed = 0;
    return AddBuffer();
}

PCVertexBlockNode* PCVertexBufferPool::NewNode(PCVertexBufferRecord& record)
{
    PCVertexBlockNode* node = static_cast<PCVertexBlockNode*>(record.m_Recycled.RemoveHead());
    if (!node) {
        if (!m_pNodes || m_NodesUsed >= kNodes) return nullptr;
        // The node array is raw memory, so a node is constructed when first taken; m_NodesUsed
        // only grows until Release.
        node = new (&m_pNodes[m_NodesUsed++]) PCVertexBlockNode();
    }
    node->m_pPrev = node->m_pNext = nullptr;
    return node;
}

bool PCVertexBufferPool::AddBuffer()
{
    if (!g_Device) return false;
    PCVertexBufferRecord record{};
    CheckResult(g_Device->CreateVertexBuffer(kBufferVertices * kVertexBytes, PCDev::USAGE_WRITEONLY, &record.m_pBuffer));
    if (!record.m_pBuffer) return false;
    PCVertexBlockNode* node = NewNode(record);
    if (!node || m_Buffers.Add(record) < 0) {
        g_Device->ReleaseVertexBuffer(record.m_pBuffer);
        return false;
    }
    node->m_Used = 0;
    node->m_First = 0;
    node->m_Count = kBufferVertices;
    PCVertexBufferRecord& added = Record(BufferCount() - 1);
    added.m_Free = kBufferVertices;
    added.m_pFirst = node;
    return true;
}

bool PCVertexBufferPool::AllocBlock(PCVertexBufferRecord& record, int32_t n, PCVertexBlockNode** out)
{
    PCVertexBlockNode* block = record.m_pFirst;
    while (block && (block->m_Used || block->m_Count < n)) block = static_cast<PCVertexBlockNode*>(block->m_pNext);
    if (!block) return false;
    const int32_t rest = block->m_Count - n;
    PCVertexBlockNode* tail = nullptr;
    // The tail node is taken before the block is changed, so running out of nodes leaves the list
    // as it was.
    if (rest > 0 && !(tail = NewNode(record))) return false;
    const auto* prev = static_cast<PCVertexBlockNode*>(block->m_pPrev);
    block->m_Used = 1;
    block->m_Count = n;
    // Taking 100 vertices from a fresh buffer leaves a used block at 0 and a free tail of 39,900
    // at 100.
    block->m_First = prev ? prev->m_First + prev->m_Count : 0;
    if (tail) {
        tail->m_Used = 0;
        tail->m_Count = rest;
        tail->m_First = block->m_First + n;
        block->LinkAfter(tail);
    }
    *out = block;
    return true;
}

void PCVertexBufferPool::FreeBlock(PCVertexBufferRecord& record, PCVertexBlockNode* node)
{
    node->m_Used = 0;
    auto* prev = static_cast<PCVertexBlockNode*>(node->m_pPrev);
    // The earlier node survives a merge, so its m_First stays right and the list's head is not
    // unlinked; m_pFirst therefore stays valid.
    if (prev && !prev->m_Used) {
        prev->m_Count += node->m_Count;
        node->Unlink();
        record.m_Recycled.AddTail(node);
        node = prev;
    }
    auto* next = static_cast<PCVertexBlockNode*>(node->m_pNext);
    if (next && !next->m_Used) {
        node->m_Count += next->m_Count;
        next->Unlink();
        record.m_Recycled.AddTail(next);
    }
}

int32_t PCVertexBufferPool::FindBuffer(int32_t n, int32_t start)
{
    int32_t i = start < 0 ? 0 : start;
    for (;;) {
        for (; i < BufferCount(); ++i) {
            const PCVertexBufferRecord& r = Record(i);
            // The comparison is strict, so a buffer with exactly n free vertices is passed over.
            // Alloc's limit of n below 40,000 makes sure that a newly added buffer qualifies and
            // the loop ends.
            if (!r.m_Full && r.m_Free > n) return i;
        }
        if (!AddBuffer()) return -1;
    }
}

bool PCVertexBufferPool::Alloc(PCVertexAllocation* handle, int32_t n)
{
    // No buffer ever has more free vertices than it holds.
    if (n < 0 || n >= kBufferVertices || !m_pNodes) return false;
    int32_t b = 0;
    for (;;) {
        const int32_t i = FindBuffer(n, b);
        if (i < 0) return false;
        PCVertexBlockNode* node = nullptr;
        if (AllocBlock(Record(i), n, &node)) {
            Record(i).m_Free -= n;
            handle->m_Buffer = i;
            handle->m_pNode = node;
            return true;
        }
        // The free total may be split up: two free blocks of 100 cannot serve 150, so the search
        // goes on behind this buffer.
        b = i + 1;
    }
}

void PCVertexBufferPool::Free(PCVertexAllocation* handle)
{
    if (!handle->m_pNode || handle->m_Buffer < 0 || handle->m_Buffer >= BufferCount()) return;
    PCVertexBufferRecord& r = Record(handle->m_Buffer);
    // Read before FreeBlock, which may add a free neighbour's count to this node.
    const int32_t count = handle->m_pNode->m_Count;
    FreeBlock(r, handle->m_pNode);
    r.m_Free += count;
    // Resetting the handle makes a second Free on it do nothing.
    handle->m_Buffer = -1;
    handle->m_pNode = nullptr;
}

PCDeviceVertexBuffer* PCVertexBufferPool::GetBuffer(const PCVertexAllocation& handle) const
{
    if (handle.m_Buffer < 0 || handle.m_Buffer >= m_Buffers.GetCount()) return nullptr;
    return m_Buffers.GetData()[handle.m_Buffer].m_pBuffer;
}

void PCVertexBufferPool::Release()
{
    for (int32_t i = 0; i < BufferCount(); ++i) {
        PCVertexBufferRecord& r = Record(i);
        if (r.m_pBuffer && g_Device) g_Device->ReleaseVertexBuffer(r.m_pBuffer);
        r.m_pBuffer = nullptr;
    }
    if (m_pNodes) MemFree(m_pNodes);
    m_pNodes = nullptr;
    m_NodesUsed = 0;
    m_Buffers.SetCount(0);
}
