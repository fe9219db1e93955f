#pragma once
// KWTextureSwapList: texture replacements a render state carries in its value word (flag
// 0x80): a change count and 16-byte entries {texture id to replace (-2 for every
// texture), mode (0: look the replacement up in a geometry file; -1: the third word is
// the replacement texture), geometry file or replacement texture (32-bit address),
// replacement code}. Lives in an engine-heap block so that the render state can hold its
// 32-bit address.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWGeoFile;

struct KWTextureSwapEntry {
    uint32_t m_TextureId;
    int32_t m_Mode;
    uint32_t m_Target;  // 32-bit address of the geometry file or the texture
    uint32_t m_Code;
};
static_assert(sizeof(KWTextureSwapEntry) == 16);

class KWTexture;

class KWTextureSwapList : public KWObject {
public:
    static constexpr uint32_t kEveryTexture = uint32_t(-2);

    // Replaces the texture of `textureId` (kEveryTexture: every texture) by the texture
    // `code` of a geometry file (null: the file of the code in the mode word, found when
    // resolved). An entry that already says so changes nothing.
    void Add(uint32_t textureId, KWGeoFile* file, HashCode code);
    // Removes the first entry of the id; false when there is none.
    bool Remove(uint32_t textureId);
    // The texture to draw in place of `texture`. An entry names a texture by its full
    // hash code, or by the index form of a texture code in the entry's geometry file.
    KWTexture* Lookup(KWTexture* texture);
    // Finds an entry's file when it has none and turns its code into the file's index
    // form once the file is loaded.
    static void Resolve(KWTextureSwapEntry* entry);

    int32_t m_ChangeCount = 0;
    GrowableArray<KWTextureSwapEntry> m_Entries{0, 16};
};
