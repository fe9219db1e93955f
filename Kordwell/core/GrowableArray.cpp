/*
 * Resizes, edits and searches arrays as raw bytes, with the element size supplied by the caller.
 * Additions call Grow when the capacity is too small, and the count changes only once storage is
 * there, so a failed allocation leaves count and elements as they were. One array must keep one
 * element size throughout its life.
 */
#include "Kordwell/core/GrowableArray.h"

#include "Kordwell/core/KWMemory.h"

namespace {

inline uint8_t* At(void* data, int index, int elemSize) { return static_cast<uint8_t*>(data) + index * elemSize; }

}  // namespace

void GrowableArrayCore::Init(int n, int step, int elemSize)
{
    // The old pointer is dropped without being freed, so this belongs on an array that holds no
    // storage.
    m_Capacity = 0;
    m_Count = 0;
    m_pData = nullptr;
    m_GrowStep = step > 0 ? step : 4;
    if (n != 0) SetCount(n, -1, elemSize);
}

bool GrowableArrayCore::Grow(int n, int elemSize)
{
    // 64-bit arithmetic keeps the sum and product from wrapping before the limit check. Capacity
    // 4, step 4 and n 10 give 8, then 12.
    int64_t capacity = int64_t{m_Capacity} + m_GrowStep;
    if (n > 0)
        while (capacity < n) capacity += m_GrowStep;
    const int64_t bytes = capacity * elemSize;
    if (bytes > 0xFFFFFFF0) return false;
    void* data = MemRealloc(m_pData, static_cast<uint32_t>(bytes));
    if (!data) return false;
    m_pData = data;
    m_Capacity = static_cast<int32_t>(capacity);
    return true;
}

void GrowableArrayCore::SetCount(int n, int step, int elemSize)
{
    if (step != -1) m_GrowStep = step > 0 ? step : m_GrowStep;
    if (n <= 0) {
        FreeStorage();
        return;
    }
    if (n >= m_Capacity) {
        if (n > m_Count) {
            if (!Grow(n, elemSize)) return;
        } else {
            void* data = MemRealloc(m_pData, static_cast<uint32_t>(n * elemSize));
            if (!data) return;
            m_pData = data;
            m_Capacity = n;
        }
    }
    // Elements gained by a larger count are not initialised here.
    m_Count = n;
}

int GrowableArrayCore::AppendCopies(const void* value, int n, int elemSize)
{
    const int old = m_Count;
    if (n <= 0) return old;
    if (m_Capacity < old + n && !Grow(old + n, elemSize)) return -1;
    for (int i = 0; i < n; ++i) std::memcpy(At(m_pData, old + i, elemSize), value, elemSize);
    m_Count = old + n;
    return old;
}

void GrowableArrayCore::InsertAt(int index, const void* values, int n, int elemSize)
{
    if (n <= 0) return;
    if (index < 0) index = 0;
    if (index > m_Count) index = m_Count;
    if (m_Capacity < m_Count + n && !Grow(m_Count + n, elemSize)) return;
    // The tail moves first, by memmove because the ranges can overlap: with count 5, index 2 and n
    // 2, elements 2 to 4 go to 4 to 6.
    if (index < m_Count)
        std::memmove(At(m_pData, index + n, elemSize), At(m_pData, index, elemSize), (m_Count - index) * elemSize);
    std::memcpy(At(m_pData, index, elemSize), values, n * elemSize);
    m_Count += n;
}

int GrowableArrayCore::RemoveRange(int index, int n, int elemSize)
{
    if (index < 0 || n <= 0 || index >= m_Count) return m_Count;
    // With count 5, index 3 and n 10, n becomes 2, nothing moves and the count drops to 3.
    if (n > m_Count - index) n = m_Count - index;
    if (index + n < m_Count)
        std::memmove(At(m_pData, index, elemSize), At(m_pData, index + n, elemSize), (m_Count - index - n) * elemSize);
    m_Count -= n;
    return m_Count;
}

int GrowableArrayCore::Find(const void* value, int elemSize) const
{
    // Equality is by bytes, so padding counts and the floats 0.0 and -0.0 differ.
    for (int i = 0; i < m_Count; ++i)
        if (std::memcmp(At(m_pData, i, elemSize), value, elemSize) == 0) return i;
    return -1;
}

int GrowableArrayCore::FindOrAdd(const void* value, int elemSize)
{
    const int found = Find(value, elemSize);
    return found >= 0 ? found : AppendCopies(value, 1, elemSize);
}

void GrowableArrayCore::Clear(bool freeStorage)
{
    m_Count = 0;
    if (freeStorage) FreeStorage();
}

void GrowableArrayCore::FreeStorage()
{
    MemFree(m_pData);
    m_pData = nullptr;
    m_Capacity = 0;
    m_Count = 0;
}
