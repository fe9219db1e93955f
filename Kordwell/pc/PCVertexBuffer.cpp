/*
 * Copies vertices embedded in a loaded object into a device vertex buffer and releases it again.
 * The source range is checked before each read, and m_pBuffer stays set only after a successful
 * lock.
 */
#include "Kordwell/pc/PCVertexBuffer.h"

#include <cstring>

void PCVertexBuffer::ReleaseDeviceResources()
{
    if (m_pBuffer && g_Device) g_Device->ReleaseVertexBuffer(m_pBuffer);
    m_pBuffer = nullptr;
}

void PCVertexBuffer::Create(const void* source, const KWDataExtent& part)
{
    if (!g_Device || m_pBuffer || !source) return;
    const auto* object = static_cast<const uint8_t*>(source);
    if (!part.Contains(object + kCountOffset, 4)) return;
    uint32_t n;
    std::memcpy(&n, object + kCountOffset, 4);
    // Computed in 64 bits so that a huge count cannot wrap and pass the range check; a count of 10
    // gives 12 * 36 = 432 bytes.
    const uint64_t bytes = (uint64_t(n) + 2) * kVertexBytes;
    // The vertices run past the object's nominal end: they must lie inside its part.
    if (!part.Contains(object + kVertexOffset, size_t(bytes))) return;
    const uint32_t length = uint32_t(bytes);
    CheckResult(g_Device->CreateVertexBuffer(length, PCDev::USAGE_WRITEONLY, &m_pBuffer));
    if (!m_pBuffer) return;
    void* data = nullptr;
    if (g_Device->LockVertexBuffer(m_pBuffer, 0, 0, &data, 0) != PCDev::kOk || !data) {
        g_Device->ReleaseVertexBuffer(m_pBuffer);
        // Cleared so that a later Create can try again.
        m_pBuffer = nullptr;
        return;
    }
    std::memcpy(data, object + kVertexOffset, length);
    CheckResult(g_Device->UnlockVertexBuffer(m_pBuffer));
}
