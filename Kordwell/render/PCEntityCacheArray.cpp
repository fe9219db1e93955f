/*
 * Builds and tears down arrays of caches in one heap block that carries its own element count, so
 * a bare pointer to the first element is enough to free it. Create replaces whatever the array
 * held, and Destroy goes through DestroyCounted and leaves the array empty.
 */
#include "Kordwell/render/PCEntityCacheArray.h"

#include <new>

#include "Kordwell/render/PCEntityCache.h"

namespace {

// The count takes 4 bytes, but the header is as wide as the elements' alignment: with an alignment
// of 8 the count sits at byte 0 and the first element at byte 8.
constexpr size_t kHeader = alignof(PCEntityCache) > 4 ? alignof(PCEntityCache) : 4;

const uint32_t& CountWord(const PCEntityCache* first)
{
    return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(first) - kHeader);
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
    const uint32_t count = CountWord(first);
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
    DestroyCounted(m_pCaches);
    m_Count = 0;
}

uint32_t PCEntityCacheArray::CountOf(const PCEntityCache* first) { return first ? CountWord(first) : 0; }

void PCEntityCacheArray::DestroyCounted(PCEntityCache*& first)
{
    const uint32_t count = CountOf(first);
    // Clear must come before the destructors, which leave block B alone.
    for (uint32_t i = 0; i < count; ++i) first[i].Clear();
    DeleteCounted(first);
    first = nullptr;
}

PCEntityCache* PCEntityCacheArray::At(uint32_t i) const { return i < m_Count ? m_pCaches + i : nullptr; }
