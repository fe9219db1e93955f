#pragma once
// A holder of one entity's device vertex buffer. The least form the detail-level
// sets need until the device-buffer code lands: it records the object and buffer
// index it was given, and how often it was released.
#include <cstdint>

class PCVertexBufferHolder {
public:
    // Makes the holder refer to the buffer `index` of the entity object.
    void Select(const void* object, uint16_t index)
    {
        m_pObject = object;
        m_Index = index;
    }
    void Release()
    {
        if (m_pObject) ++m_ReleaseCount;
        m_pObject = nullptr;
        m_Index = 0;
    }
    bool IsSet() const { return m_pObject != nullptr; }

    const void* m_pObject = nullptr;
    uint16_t m_Index = 0;
    uint32_t m_ReleaseCount = 0;
};
