/*
 * Builds keyed byte patterns from one data entity in two passes. The first pass must finish before
 * the second, which looks up each pattern by key and appends one byte to it. GetByteAt then reads
 * a pattern and gives 0 for an index outside it.
 */
#include "Code/Game/app/XPatternTable.h"

#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XRandomPickTable.h"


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
    handle.ForEachPair(0, [&](uint32_t key, uint32_t value) {
        if (key == 0xFFFFFFFFu || key == 0x51000000u) return true;
        auto* pattern = new XPattern();
        if (!pattern) return false;
        pattern->m_Key = int32_t(key);
        pattern->m_Value = value;
        return m_Patterns.Add(pattern);
    });
    handle.ForEachPair(1, [&](uint32_t key, uint32_t byte) {
        // Find returns the first match, so if two patterns share a key, the bytes all go to the
        // earlier one.
        if (XPattern* pattern = Find(int32_t(key))) pattern->m_Bytes.Add(uint8_t(byte));
        return true;
    });
    handle.Release();
}

uint8_t GetByteAt(const XPattern* pattern, int32_t index)
{
    if (!pattern || index < 0 || index >= pattern->m_Bytes.GetCount()) return 0;
    return pattern->m_Bytes[index];
}
