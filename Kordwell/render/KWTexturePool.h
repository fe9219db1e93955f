#pragma once
// KWTexturePool: texture objects in blocks of 64. Each geometry file has one pool with
// an object per texture record; the display has one from which blank render textures
// are taken. Object n lives in block n / 64 at position n mod 64 and never moves while
// the pool lives (objects are registered with the display).
#include <cstdint>

#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWMemory.h"

class KWTexture;

class KWTexturePool : public KWObject {
public:
    static constexpr int32_t kBlockObjects = 64;

    KWTexturePool() = default;
    ~KWTexturePool() { Clear(); }
    KWTexturePool(const KWTexturePool&) = delete;
    KWTexturePool& operator=(const KWTexturePool&) = delete;

    // n objects (n = 0 clears the pool); false when memory runs out.
    bool Create(int32_t n);
    // A fresh object's index, or -1 when memory runs out.
    int32_t Alloc();
    // Makes the object fresh again and marks its slot free.
    void Free(int32_t index);
    // The object's index, or -1 when the pool does not hold it.
    int32_t IndexOf(const KWTexture* texture) const;
    void Clear();

    // The object of an index, or null.
    KWTexture* Get(uint32_t index) const;
    uint32_t Count() const { return uint32_t(m_ObjectCount); }
    // The size of one object.
    static uint32_t ObjectSize();

    uint32_t m_BlockCount = 0;
    int32_t m_ObjectCount = 0;
    uint8_t** m_ppBlocks = nullptr;
    KWBitSet128* m_pBitmaps = nullptr;
    int32_t m_LastBlockObjects = 0;

private:
    // Constructs `count` objects from position `first` of a block.
    static void Construct(uint8_t* block, int32_t first, int32_t count);
    static void Destroy(uint8_t* block, int32_t first, int32_t count);
    uint8_t* NewBlock();
    bool AddBlock();
};
