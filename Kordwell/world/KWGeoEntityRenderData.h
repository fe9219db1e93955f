#pragma once
// KWGeoEntityRenderData: a mesh entity's run-time device buffers (its static vertex
// buffer or its block of the display's shared pool, index buffer, colour-set, morph or
// deformer and skin-stream buffers). Allocated from the engine heap when the entity is
// linked (the entity holds its 32-bit address at byte 140) and freed when it is
// unlinked. Buffers are made on the first draw and released as a whole before every
// device reset (ReleaseAllEntityBuffers).
#include <cstdint>

#include "Kordwell/pc/PCVertexBufferPool.h"

struct KWGeoEntityRenderData {
    PCDeviceVertexBuffer* m_pPooledBuffer;   // pooled mode: the shared buffer of the block
    PCDeviceVertexBuffer* m_pOwnBuffer;      // per-entity mode
    uint32_t m_ColourSetsMinus1;             // number of colour-set buffers - 1
    PCDeviceVertexBuffer** m_pColourSets;
    PCVertexAllocation m_PoolBlock;
    PCDeviceIndexBuffer* m_pIndexBuffer;
    uint32_t m_MorphCount;                   // buffers in m_pMorphBuffers
    PCDeviceVertexBuffer** m_pMorphBuffers;  // the morph targets or the deformer sets
    uint32_t m_SkinCount;
    PCDeviceVertexBuffer** m_pSkinBuffers;   // per-entity mode
    PCDeviceVertexBuffer* m_pSharedSkin;     // pooled mode
    uint32_t* m_pSkinOffsets;                // pooled mode: byte offsets
    uint32_t m_DeformerCount;

    // Releases every device buffer and frees the arrays; counts become 0.
    void ReleaseBuffers();
    // The static vertex buffer and its byte offset (pooled: the block's start vertex).
    PCDeviceVertexBuffer* VertexBuffer(uint32_t* offset) const;
};

// Releases the device buffers of every mesh entity (before a device reset).
void ReleaseAllEntityBuffers();
// The number of render data in the global list (for tests).
int32_t GetEntityRenderDataCount();
