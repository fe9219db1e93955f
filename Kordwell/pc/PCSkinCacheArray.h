#pragma once
// PCSkinCacheArray: the draw caches of a skeleton's instances and one 20-byte record
// each (zeroed at creation; the skinned renderer fills them).
#include <cstdint>

class PCEntityCache;

class PCSkinCacheArray {
public:
    static constexpr uint32_t kRecordBytes = 20;

    PCSkinCacheArray() = default;
    ~PCSkinCacheArray() { ReleaseAll(); }
    PCSkinCacheArray(const PCSkinCacheArray&) = delete;
    PCSkinCacheArray& operator=(const PCSkinCacheArray&) = delete;

    bool Create(uint32_t count);
    void ReleaseAll();
    void Destroy() { ReleaseAll(); }

    PCEntityCache* m_pCaches = nullptr;
    uint8_t* m_pRecords = nullptr;
    uint32_t m_Count = 0;
};
