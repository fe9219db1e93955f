/*
 * Allocates and frees, as a pair, a counted array of entity caches and a zeroed block of skin draw
 * contexts with one entry per cache.
 */
#include "Kordwell/pc/PCSkinCacheArray.h"

#include <cstring>

#include "Kordwell/pc/PCEntityCache.h"
#include "Kordwell/pc/PCEntityCacheArray.h"

bool PCSkinCacheArray::Create(uint32_t count)
{
    ReleaseAll();
    m_pCaches = PCEntityCacheArray::NewCounted(count);
    if (!m_pCaches) return false;
    const size_t bytes = size_t(count) * sizeof(KWSkinDrawContext);
    // A count of 0 still asks for one byte, so a null result here means only that the allocation
    // failed.
    m_pRecords = static_cast<KWSkinDrawContext*>(MemAlloc(bytes ? bytes : 1));
    if (!m_pRecords) {
        PCEntityCacheArray::DeleteCounted(m_pCaches);
        m_pCaches = nullptr;
        return false;
    }
    std::memset(static_cast<void*>(m_pRecords), 0, bytes);
    m_Count = count;
    return true;
}

void PCSkinCacheArray::ReleaseAll()
{
    for (uint32_t i = 0; i < m_Count; ++i) m_pCaches[i].Clear();
    PCEntityCacheArray::DeleteCounted(m_pCaches);
    m_pCaches = nullptr;
    if (m_pRecords) MemFree(m_pRecords);
    m_pRecords = nullptr;
    m_Count = 0;
}
