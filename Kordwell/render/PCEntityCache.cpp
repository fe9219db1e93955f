/*
 * Frees the cache's two blocks; destruction frees only block A, so Clear must run before it.
 */
#include "Kordwell/render/PCEntityCache.h"

PCEntityCache::~PCEntityCache() { ReleaseDeviceResources(); }

void PCEntityCache::ReleaseDeviceResources()
{
    if (m_pBlockA) MemFree(m_pBlockA);
    m_pBlockA = nullptr;
}

void PCEntityCache::Clear()
{
    ReleaseDeviceResources();
    if (m_pBlockB) MemFree(m_pBlockB);
    m_pBlockB = nullptr;
}
