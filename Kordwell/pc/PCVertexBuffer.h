#pragma once
// PCVertexBuffer: a device object holding one static vertex buffer: the shared strip
// of a quad batch, made from an instance entity's inline vertices.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCDeviceObject.h"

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

    PCDeviceVertexBuffer* m_pBuffer = nullptr;
};
