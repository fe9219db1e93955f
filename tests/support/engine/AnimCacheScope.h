#pragma once
// The program's animation cache set up for one test (whatever an earlier test left)
// and shut down when the scope ends. Declare it before the files whose anims use it,
// so that they are unloaded first.
#include <cstdint>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/core/KWHeap.h"

namespace TestSupport {

struct AnimCacheScope {
    explicit AnimCacheScope(uint32_t slots = 64, uint32_t dataSize = 0x40000, uint32_t subcache = 0x10000,
                            uint32_t threshold = 8)
    {
        g_AnimCache.Shutdown();
        g_AnimCache.Init(slots, dataSize);
        g_AnimCache.CreateSubcache(subcache, threshold);
    }
    ~AnimCacheScope()
    {
        g_AnimCache.Shutdown();
        // Freeing a decoded block detaches its tag record, which (with the chunk holding
        // it) stays in the Large Data Heap until the heap's next update. Run that update
        // so the heap is left as the test found it.
        g_LargeDataHeap.Update();
    }
    AnimCacheScope(const AnimCacheScope&) = delete;
    AnimCacheScope& operator=(const AnimCacheScope&) = delete;
};

}  // namespace TestSupport
