/*
 * Loads patterns from a geometry file in two passes and gives access to their bytes. The first
 * pass creates a pattern for each accepted key and value pair, and the second appends bytes to the
 * pattern that Find returns for a key.
 */
#include "Code/Game/XPatternTable.h"

#include "Code/Game/XGeoFileHandle.h"
#include "Code/Game/XRandomPickTable.h"

#include <cstring>

XPattern* XPatternTable::Find(int32_t key) const
{
    return static_cast<XPattern*>(XRandomPickTable::FindList(m_Patterns, key));
}

void XPatternTable::Load()
{
    XGeoFileHandle handle;
    if (!handle.Open(kSourceFile, kSourceEntity, true)) {
        handle.Release();
        return;
    }
    int32_t count = 0;
    if (const uint8_t* pairs = handle.GetItemRecords(0, 8, count))
        for (int32_t i = 0; i < count; ++i) {
            uint32_t pair[2];
            // Copying the bytes out avoids relying on the alignment of the record data.
            std::memcpy(pair, pairs + 8 * size_t(i), 8);
            // Pairs with either of these keys are skipped without ending the loop.
            if (pair[0] == 0xFFFFFFFFu || pair[0] == 0x51000000u) continue;
            auto* pattern = new XPattern();
            if (!pattern) break;
            pattern->m_Key = int32_t(pair[0]);
            pattern->m_Value = pair[1];
            if (!m_Patterns.Add(pattern)) break;
        }
    if (const uint8_t* pairs = handle.GetItemRecords(1, 8, count))
        for (int32_t i = 0; i < count; ++i) {
            uint32_t pair[2];
            std::memcpy(pair, pairs + 8 * size_t(i), 8);
            // This needs the patterns of the first pass, and a pair whose key has none is ignored.
            // Bytes keep file order, and only the low byte of the word is kept, so 0x1FF adds
            // 0xFF.
            if (XPattern* pattern = Find(int32_t(pair[0]))) pattern->m_Bytes.Add(uint8_t(pair[1]));
        }
    handle.Release();
}

uint8_t GetByteAt(const XPattern* pattern, int32_t index)
{
    // A null pattern or an index out of range reads as 0, the same as a stored zero byte.
    if (!pattern || index < 0 || index >= pattern->m_Bytes.GetCount()) return 0;
    return pattern->m_Bytes[index];
}
