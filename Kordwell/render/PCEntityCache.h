#pragma once
// PCEntityCache: a per-instance draw cache of an entity or skeleton. Block A is rebuilt
// by its owner after every reset; block B lives until the cache is cleared. What the
// blocks hold belongs to the drawing code that fills them.
#include <cstdint>

#include "Kordwell/render/PCDeviceObject.h"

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

    // ----- The mesh drawing's view of the words -----
    // Flag word: 0x1 the CPU vertex copy (block A) is the vertices in use, 0x2 the copy
    // is lent out, 0x4 drawn by a skeleton. Block B is the instance texture table.
    static constexpr uint32_t kCopyInUse = 0x1, kCopyLent = 0x2, kSkinned = 0x4;
    uint32_t& Flags() { return m_Words[0]; }
    // The vertex-shader feature index chosen when queued (-1 before).
    int32_t FeatureIndex() const { return int32_t(m_MoreWords[0]); }
    void SetFeatureIndex(int32_t index) { m_MoreWords[0] = uint32_t(index); }
    // The frame at which the CPU copy was last refreshed.
    uint32_t& CopyFrame() { return m_MoreWords[2]; }
};
