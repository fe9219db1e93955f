#pragma once
// PCEntityCacheArray: the draw caches of an entity's instances, in a counted array (an
// engine-heap block whose first word is the element count, the elements after a header
// of the elements' alignment).
#include <cstdint>

class PCEntityCache;

class PCEntityCacheArray {
public:
    PCEntityCacheArray() = default;
    ~PCEntityCacheArray() { Destroy(); }
    PCEntityCacheArray(const PCEntityCacheArray&) = delete;
    PCEntityCacheArray& operator=(const PCEntityCacheArray&) = delete;

    bool Create(uint32_t count);
    // Clears every cache, then destroys and frees the array.
    void Destroy();
    PCEntityCache* At(uint32_t i) const;

    // Counted arrays shared with the skin caches and the detail levels' draw instances.
    static PCEntityCache* NewCounted(uint32_t count);
    static void DeleteCounted(PCEntityCache* first);
    // The element count of a counted array (0 for null).
    static uint32_t CountOf(const PCEntityCache* first);
    // Clears every cache, then destroys and frees the array; the pointer becomes null.
    static void DestroyCounted(PCEntityCache*& first);

    PCEntityCache* m_pCaches = nullptr;
    uint32_t m_Count = 0;
};
