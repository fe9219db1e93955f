/*
 * Keeps strings as raw pointer slots in one block: new slots are zeroed, dropped ones are
 * released, and shifting leaves reference counts alone. SetCount does the sizing that adding and
 * inserting rely on; when memory runs out it leaves the count unchanged, which SetAtGrow and
 * InsertAt test before they write. SplitString cuts a text and feeds the pieces to Add.
 */
#include "Kordwell/core/KWStringArray.h"

#include <cstring>

#include "Kordwell/core/KWMemory.h"

// Elements are one pointer each; a zeroed element is the null string, and elements
// move by copying their bytes.

KWStringArray::KWStringArray(int count, int growStep) : m_GrowStep(growStep >= 8 ? growStep : 8)
{
    if (count > 0) SetCount(count);
}

void KWStringArray::SetCount(int n, int growStep)
{
    if (growStep != -1) m_GrowStep = growStep;
    if (n <= 0) {
        Clear();
        return;
    }
    if (!m_pData) {
        auto* data = static_cast<KWString*>(MemAlloc(static_cast<uint32_t>(n * sizeof(KWString)), 0));
        if (!data) return;
        std::memset(static_cast<void*>(data), 0, n * sizeof(KWString));
        m_pData = data;
        m_Capacity = n;
    } else if (m_Capacity < n) {
        int step = m_GrowStep;
        if (step == 0) {
            // With a stored step of 0 the block grows by an eighth of the count, held between 4
            // and 1024: a full array of 100 gains 12 slots, one of 10 gains 4.
            step = m_Count / 8;
            step = step < 4 ? 4 : (step > 1024 ? 1024 : step);
        }
        int capacity = m_Capacity + step;
        if (capacity < n) capacity = n;
        auto* data = static_cast<KWString*>(MemRealloc(m_pData, static_cast<uint32_t>(capacity * sizeof(KWString))));
        if (!data) return;
        // Zeroing stops at n; the spare slots above it stay uninitialized until a later SetCount
        // reaches them.
        std::memset(static_cast<void*>(data + m_Count), 0, (n - m_Count) * sizeof(KWString));
        m_pData = data;
        m_Capacity = capacity;
    } else if (n > m_Count) {
        // RemoveRange leaves stale pointers past the count. Without zeroing them here, Assign
        // would release references the array no longer owns.
        std::memset(static_cast<void*>(m_pData + m_Count), 0, (n - m_Count) * sizeof(KWString));
    } else {
        for (int i = n; i < m_Count; ++i) m_pData[i].Release();
    }
    m_Count = n;
}

void KWStringArray::SetAtGrow(int i, const KWString& s)
{
    if (i < 0) return;
    if (i >= m_Count) SetCount(i + 1);
    if (i < m_Count) m_pData[i].Assign(s);
}

int KWStringArray::Add(const KWString& s)
{
    const int index = m_Count;
    SetAtGrow(index, s);
    return index;
}

void KWStringArray::InsertAt(int i, const KWString& s, int n)
{
    if (i < 0 || n <= 0) return;
    KWString value(s);  // s may be an element that moves
    if (i < m_Count) {
        const int old = m_Count;
        SetCount(old + n);
        if (m_Count != old + n) return;
        std::memmove(static_cast<void*>(m_pData + i + n), m_pData + i, (old - i) * sizeof(KWString));
        // The gap still holds pointers whose references moved up with the elements, so it is
        // zeroed and not released.
        std::memset(static_cast<void*>(m_pData + i), 0, n * sizeof(KWString));
    } else {
        SetCount(i + n);
        if (m_Count != i + n) return;
    }
    for (int k = i; k < i + n; ++k) m_pData[k].Assign(value);
}

void KWStringArray::RemoveRange(int i, int n)
{
    if (i < 0 || n <= 0 || i >= m_Count) return;
    if (n > m_Count - i) n = m_Count - i;
    for (int k = i; k < i + n; ++k) m_pData[k].Release();
    std::memmove(static_cast<void*>(m_pData + i), m_pData + i + n, (m_Count - i - n) * sizeof(KWString));
    m_Count -= n;
}

void KWStringArray::Clear()
{
    for (int i = 0; i < m_Count; ++i) m_pData[i].Release();
    MemFree(m_pData);
    m_pData = nullptr;
    m_Capacity = 0;
    m_Count = 0;
}

int SplitString(const char* text, KWStringArray& array, const char* delimiters, bool single)
{
    const int before = array.GetCount();
    if (!text) return 0;
    auto isDelimiter = [delimiters](char c) { return c != 0 && delimiters && std::strchr(delimiters, c); };
    const char* pos = text;
    for (;;) {
        if (single) {
            // Skipping just one delimiter makes "a,,b" cut at commas give "a", "" and "b"; without
            // single it gives "a" and "b".
            if (*pos && isDelimiter(*pos)) ++pos;
        } else {
            while (*pos && isDelimiter(*pos)) ++pos;
        }
        if (!*pos) break;
        const char* start = pos;
        while (*pos && !isDelimiter(*pos)) ++pos;
        // Tokens pass through a 256-byte buffer: at most 255 characters.
        const int length = static_cast<int>(pos - start);
        array.Add(KWString(start, length < 255 ? length : 255));
    }
    return array.GetCount() - before;
}
