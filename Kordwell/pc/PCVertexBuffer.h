#pragma once
// PCVertexBuffer: a device object holding one static vertex buffer: the buffer of an
// entity's detail level (selected by the entity's buffer index) or the shared strip of
// a quad batch, made from an instance entity's inline vertices.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCDeviceObject.h"

class PCVertexBuffer : public PCDeviceObject {
public:
    // Instance entity: primitive count at +84, 36-byte vertices from +96.
    static constexpr uint32_t kCountOffset = 84, kVertexOffset = 96, kVertexBytes = 36;

    PCVertexBuffer() = default;
    ~PCVertexBuffer() override { ReleaseDeviceResources(); }

    void ReleaseDeviceResources() override;
    // Makes the buffer from an instance entity whose part is `part`: (n + 2) vertices
    // of 36 bytes, copied only when they lie inside the part. Nothing without a
    // device or when the buffer exists.
    void Create(const void* source, const KWDataExtent& part);

    // The object and buffer index of an entity's detail level.
    void Select(const void* object, uint16_t index)
    {
        m_pSource = object;
        m_Index = index;
    }
    // Gives up the buffer and the selection.
    void Release()
    {
        ReleaseDeviceResources();
        m_pSource = nullptr;
        m_Index = 0;
    }
    bool IsSet() const { return m_pSource != nullptr; }

    PCDeviceVertexBuffer* m_pBuffer = nullptr;
    uint32_t m_Index = 0;
    const void* m_pSource = nullptr;
};
