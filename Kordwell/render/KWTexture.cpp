#include "Kordwell/render/KWTexture.h"

#include "Kordwell/render/KWDisplay.h"

#include <new>

uint32_t KWTexturePool::s_Created = 0;
uint32_t KWTexturePool::s_Binds = 0;
uint32_t KWTexturePool::s_Released = 0;

KWTexturePool* KWTexturePool::Create(uint32_t count)
{
    auto* pool = new KWTexturePool;
    if (!pool) return nullptr;
    if (count) {
        pool->m_pTextures = static_cast<KWTexture*>(MemAlloc(count * sizeof(KWTexture)));
        if (!pool->m_pTextures) {
            delete pool;
            return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) new (&pool->m_pTextures[i]) KWTexture;
    }
    pool->m_Count = count;
    s_Created += count;
    return pool;
}

KWTexturePool::~KWTexturePool()
{
    s_Released += m_Count;
    MemFree(m_pTextures);
}

void KWTexture::Apply()
{
    if (g_Display) g_Display->SetStageTexture(m_pDeviceTexture);
}
