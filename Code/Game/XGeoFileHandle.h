#pragma once
// Stand-in for a geometry-file handle (the game-data issue builds it): here only the
// texts of a language file, as {id, 16-bit text} entries the handle is given.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdint>

class XGeoFileHandle {
public:
    struct TextEntry {
        HashCode m_Id;
        const char16_t* m_pText;
    };

    // Appends the text of id as stored; false when the handle has no such text.
    bool AppendText(HashCode id, KWWideString& out) const;

    const TextEntry* m_pTexts = nullptr;
    int32_t m_TextCount = 0;
};
