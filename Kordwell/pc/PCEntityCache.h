#pragma once
// PCEntityCache: a per-instance draw cache of an entity or skeleton. Block A is rebuilt
// by its owner after every reset; block B lives until the cache is cleared. What the
// blocks hold belongs to the drawing code that fills them.
#include <cstdint>

#include "Kordwell/pc/PCDeviceObject.h"

class PCEntityCache : public PCDeviceObject {
public:
    PCEntityCache() = default;
    ~PCEntityCache() override;

    // Frees block A (the owner makes it again after the reset).
    void ReleaseDeviceResources() override;
    // Frees block A and then block B.
    void Clear();

    uint32_t m_Words[3] = {};
    void* m_pBlockA = nullptr;
    void* m_pBlockB = nullptr;
    uint32_t m_MoreWords[3] = {};
};
