#pragma once
// One language the game can run in: its index, name, text file, the packed index to
// mount for it, the sound client's language and its text id and sub-file.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XGameLanguage {
    uint32_t m_Index;
    char m_Name[16];
    char m_TextFile[16];
    const char* m_pIndexPath;
    uint32_t m_SoundLanguage;
    uint32_t m_TextId;
    HashCode m_SubFile;

    // An entry with the names copied, bounded to 16 characters each.
    static XGameLanguage Make(uint32_t index, const char* name, const char* textFile, const char* indexPath,
                              uint32_t soundLanguage, uint32_t textId, HashCode subFile);
};
