#pragma once
// Texture objects of geometry files and the pool that holds them. The least form the
// geometry files need until the texture code lands: a texture remembers its hash code,
// the record it is bound to and its animation frame, and the pool counts what was done
// to its textures (tests read the counts).
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

struct PCDeviceTexture;

class KWTexture {
public:
    HashCode m_Code = 0;
    const void* m_pRecord = nullptr;
    float m_Frame = 0.0f;

    void Bind(const void* record) { m_pRecord = record; }
    void Release() { m_pRecord = nullptr; }
    void Advance(float step) { m_Frame += step; }

    // ----- What the views' drawing reads (stand-in until the textures land) -----
    // Sets the device texture on stage 0 through the display.
    void Apply();
    PCDeviceTexture* m_pDeviceTexture = nullptr;
    // The record's flags word: 0x8000 shadow receiver, 0x100000 clamp u, 0x200000 clamp v.
    uint32_t m_TextureFlags = 0;
    float m_ScrollU = 0.0f, m_ScrollV = 0.0f;
};

class KWTexturePool : public KWObject {
public:
    // A pool of `count` textures; null when memory runs out.
    static KWTexturePool* Create(uint32_t count);
    ~KWTexturePool();
    KWTexturePool(const KWTexturePool&) = delete;
    KWTexturePool& operator=(const KWTexturePool&) = delete;

    uint32_t Count() const { return m_Count; }
    KWTexture* Get(uint32_t i) { return i < m_Count ? &m_pTextures[i] : nullptr; }

    // Counters over the program's run (stand-in bookkeeping read by tests).
    static uint32_t s_Created;
    static uint32_t s_Binds;
    static uint32_t s_Released;

private:
    KWTexturePool() = default;
    uint32_t m_Count = 0;
    KWTexture* m_pTextures = nullptr;
};
