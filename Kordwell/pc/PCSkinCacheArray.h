#pragma once
// PCSkinCacheArray: the draw caches of a skinned model's sub-entities and one skin
// draw context each (zeroed at creation; the skinned renderer fills them).
#include <cstdint>

#include "Kordwell/anim/KWSkinDrawContext.h"

class PCEntityCache;

class PCSkinCacheArray {
public:
    PCSkinCacheArray() = default;
    ~PCSkinCacheArray() { ReleaseAll(); }
    PCSkinCacheArray(const PCSkinCacheArray&) = delete;
    PCSkinCacheArray& operator=(const PCSkinCacheArray&) = delete;

    bool Create(uint32_t count);
    void ReleaseAll();
    void Destroy() { ReleaseAll(); }

    PCEntityCache* m_pCaches = nullptr;
    KWSkinDrawContext* m_pRecords = nullptr;
    uint32_t m_Count = 0;
};
