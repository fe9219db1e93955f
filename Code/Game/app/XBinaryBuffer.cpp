/*
 * Bytes are appended at the end without moving the read position, and reads copy from that
 * position and advance it. Each read passes CheckRead first, so a failed one leaves both
 * destination and position unchanged. After a Reset the position must be set again before reading.
 */
#include "Code/Game/app/XBinaryBuffer.h"

#include "Code/Game/app/XGameLog.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdio>

namespace {

// One text shared by all buffers: each failed check overwrites it, and long labels are cut to fit.
char s_Diagnostic[256] = "";

}  // namespace

const char* XBinaryBuffer::LastDiagnostic() { return s_Diagnostic; }

void XBinaryBuffer::Reset(bool freeStorage)
{
    m_Bytes.ClearGrowableArray(freeStorage);
    m_ReadPosition = -1;
}

int32_t XBinaryBuffer::Append(const void* source, int32_t n)
{
    if (!source || n <= 0) return GetSize();
    const int32_t old = GetSize();
    // Summed in 64 bits because the 32-bit sum could overflow. On this failure or a failed Grow
    // the old size is returned, which is how a caller can tell that nothing was added.
    if (int64_t(old) + n > INT32_MAX) return old;
    if (old + n > m_Bytes.GetCapacity() && !m_Bytes.Grow(old + n)) return old;
    m_Bytes.SetCount(old + n);
    std::memcpy(m_Bytes.GetData() + old, source, size_t(n));
    return GetSize();
}

int64_t XBinaryBuffer::Remaining() const
{
    if (m_ReadPosition < 0 || m_ReadPosition > GetSize()) return 0;
    return int64_t(GetSize()) - m_ReadPosition;
}

bool XBinaryBuffer::CheckRead(int64_t n, const char* label)
{
    if (n <= 0) return true;
    const char* reason;
    if (m_ReadPosition < 0)
        reason = "Read position needs to be reset before reading binary data";
    else if (n <= Remaining())
        return true;
    else
        reason = "Not enough binary data to read";
    std::snprintf(s_Diagnostic, sizeof s_Diagnostic, "%s [%s]\n", reason, label ? label : "");
    XLogError("%s [%s]", reason, label ? label : "");
    return false;
}

bool XBinaryBuffer::ReadItems(void* dest, int32_t n, int32_t itemSize, const char* label)
{
    if (n <= 0) return true;
    // Widened before multiplying: 268435456 items of 16 bytes make 4294967296, which 32 bits
    // cannot hold. Once checked, the product is at most the used size, so the narrowing below
    // loses nothing.
    const int64_t bytes = int64_t(n) * itemSize;
    if (!CheckRead(bytes, label)) return false;
    std::memcpy(dest, m_Bytes.GetData() + m_ReadPosition, size_t(bytes));
    m_ReadPosition += int32_t(bytes);
    return true;
}

void XBinaryBuffer::Assign(const XBinaryBuffer& other)
{
    if (&other == this) return;
    m_Bytes.ClearGrowableArray(false);
    const int32_t n = other.GetSize();
    // If growing fails the buffer stays empty, and Remaining gives 0 whatever position is copied.
    if (n > 0 && (n <= m_Bytes.GetCapacity() || m_Bytes.Grow(n))) {
        m_Bytes.SetCount(n);
        std::memcpy(m_Bytes.GetData(), other.GetData(), size_t(n));
    }
    m_ReadPosition = other.m_ReadPosition;
}

void XBinaryBuffer::TrimStorage()
{
    const int32_t n = GetSize();
    if (n == m_Bytes.GetCapacity()) return;
    if (n == 0) {
        m_Bytes.ClearGrowableArray(true);
        return;
    }
    // Freed and grown again by one step of exactly n bytes; the grow step is restored.
    auto* copy = static_cast<uint8_t*>(MemAlloc(uint32_t(n)));
    if (!copy) return;
    std::memcpy(copy, m_Bytes.GetData(), size_t(n));
    const int32_t step = m_Bytes.GetGrowStep();
    m_Bytes.ClearGrowableArray(true);
    // With n as the grow step, 1500 used bytes get 1500 bytes of storage instead of a multiple of
    // 1024. The second SetCount keeps the count and only puts the old step back.
    m_Bytes.SetCount(n, n);
    if (m_Bytes.GetCount() == n) std::memcpy(m_Bytes.GetData(), copy, size_t(n));
    m_Bytes.SetCount(n, step);
    MemFree(copy);
}
