#pragma once
// PCVertexBufferPool: large shared static vertex buffers of 40,000 vertices of 32 bytes,
// handed out in blocks by a first-fit allocator. Each buffer keeps its blocks as a list
// of nodes taken from one node memory of 16,384 nodes; freed neighbours merge, and
// merged-away nodes are recycled per buffer.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/pc/PCDevice.h"

struct PCVertexBlockNode : KWListNode {
    uint8_t m_Used;
    int32_t m_Count;
    int32_t m_First;
};

struct PCVertexBufferRecord {
    PCDeviceVertexBuffer* m_pBuffer;
    int32_t m_Free;
    uint8_t m_Full;
    PCVertexBlockNode* m_pFirst;
    KWList m_Recycled;
};

// What an allocation hands back: the buffer index and its block.
struct PCVertexAllocation {
    int32_t m_Buffer = -1;
    PCVertexBlockNode* m_pNode = nullptr;
};

class PCVertexBufferPool {
public:
    static constexpr int32_t kBufferVertices = 40000;
    static constexpr uint32_t kVertexBytes = 32;
    static constexpr int32_t kNodes = 16384;

    PCVertexBufferPool() = default;
    ~PCVertexBufferPool();
    PCVertexBufferPool(const PCVertexBufferPool&) = delete;
    PCVertexBufferPool& operator=(const PCVertexBufferPool&) = delete;

    bool Init();
    bool AddBuffer();
    // A node of the record's recycled list, else a never-used one; null when the node
    // memory is used up.
    PCVertexBlockNode* NewNode(PCVertexBufferRecord& record);
    bool AllocBlock(PCVertexBufferRecord& record, int32_t n, PCVertexBlockNode** out);
    void FreeBlock(PCVertexBufferRecord& record, PCVertexBlockNode* node);
    // The first buffer from `start` with more than n free vertices (a new one when none
    // has), or -1.
    int32_t FindBuffer(int32_t n, int32_t start);
    bool Alloc(PCVertexAllocation* handle, int32_t n);
    void Free(PCVertexAllocation* handle);
    PCDeviceVertexBuffer* GetBuffer(const PCVertexAllocation& handle) const;
    void Release();

    int32_t BufferCount() const { return m_Buffers.GetCount(); }
    PCVertexBufferRecord& Record(int32_t i) { return m_Buffers.GetData()[i]; }

    GrowableArray<PCVertexBufferRecord> m_Buffers{0, 4};
    PCVertexBlockNode* m_pNodes = nullptr;
    int32_t m_NodesUsed = 0;
};
