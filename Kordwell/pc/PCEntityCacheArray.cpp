/*
 * Keeps a run of caches in one allocation with their count stored in front, which tells
 * DeleteCounted how many destructors to run. Create drops the old run before it makes the new one;
 * Destroy clears each cache before destroying it. At gives null past the end, and so for every
 * index after a failed Create.
 */
#include "Kordwell/pc/PCEntityCacheArray.h"

#include <new>

#include "Kordwell/pc/PCEntityCache.h"

namespace {

// The header is as long as the class's alignment asks: at an alignment of 8 the count takes the
// first 4 bytes and the objects start at offset 8.
constexpr size_t kHeader = alignof(PCEntityCache) > 4 ? alignof(PCEntityCache) : 4;

uint32_t& CountOf(PCEntityCache* first)
{
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(first) - kHeader);
}

}  // namespace

PCEntityCache* PCEntityCacheArray::NewCounted(uint32_t count)
{
    auto* block = static_cast<uint8_t*>(MemAlloc(uint32_t(kHeader + size_t(count) * sizeof(PCEntityCache))));
    if (!block) return nullptr;
    *reinterpret_cast<uint32_t*>(block) = count;
    auto* first = reinterpret_cast<PCEntityCache*>(block + kHeader);
    for (uint32_t i = 0; i < count; ++i) new (first + i) PCEntityCache();
    return first;
}

void PCEntityCacheArray::DeleteCounted(PCEntityCache* first)
{
    if (!first) return;
    const uint32_t count = CountOf(first);
    for (uint32_t i = 0; i < count; ++i) first[i].~PCEntityCache();
    MemFree(reinterpret_cast<uint8_t*>(first) - kHeader);
}

bool PCEntityCacheArray::Create(uint32_t count)
{
    Destroy();
    m_pCaches = NewCounted(count);
    if (!m_pCaches) return false;
    m_Count = count;
    return true;
}

void PCEntityCacheArray::Destroy()
{
    for (uint32_t i = 0; i < m_Count; ++i) m_pCaches[i].Clear();
    DeleteCounted(m_pCaches);
    m_pCaches = nullptr;
    m_Count = 0;
}

PCEntityCache* PCEntityCacheArray::At(uint32_t i) const { return i < m_Count ? m_pCaches + i : nullptr; }
