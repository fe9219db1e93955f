#pragma once
// The program's animation cache set up for one test (whatever an earlier test left)
// and shut down when the scope ends.
#include <cstdint>

#include "Kordwell/anim/KWAnimCache.h"

namespace TestSupport {

struct AnimCacheScope {
    explicit AnimCacheScope(uint32_t slots = 64, uint32_t dataSize = 0x40000, uint32_t subcache = 0x10000,
                            uint32_t threshold = 8)
    {
        g_AnimCache.Shutdown();
        g_AnimCache.Init(slots, dataSize);
        g_AnimCache.CreateSubcache(subcache, threshold);
    }
    ~AnimCacheScope() { g_AnimCache.Shutdown(); }
    AnimCacheScope(const AnimCacheScope&) = delete;
    AnimCacheScope& operator=(const AnimCacheScope&) = delete;
};

}  // namespace TestSupport
