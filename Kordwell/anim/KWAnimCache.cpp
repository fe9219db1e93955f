#include "Kordwell/anim/KWAnimCache.h"

KWAnimUpload KWAnimCache::s_Uploads[kMaxUploads];
uint32_t KWAnimCache::s_UploadCount = 0;
uint32_t KWAnimCache::s_NextEntry = 0;
uint32_t KWAnimCache::s_Live = 0;

uint32_t KWAnimCache::CreateEntry(uint32_t)
{
    ++s_Live;
    return ++s_NextEntry;
}

void KWAnimCache::ReleaseEntry(uint32_t entry)
{
    if (entry && s_Live) --s_Live;
}

void KWAnimCache::UploadEntry(const KWAnimCacheRef* ref, const void* data)
{
    uint32_t sum = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < ref->m_Size; ++i) sum += bytes[i];
    if (s_UploadCount < kMaxUploads) s_Uploads[s_UploadCount] = {ref->m_Entry, ref->m_Size, sum};
    ++s_UploadCount;
}
