#include "Code/Game/app/XGameLanguage.h"

#include <algorithm>
#include <cstring>

XGameLanguage XGameLanguage::Make(uint32_t index, const char* name, const char* textFile, const char* indexPath,
                                  uint32_t soundLanguage, uint32_t textId, HashCode subFile)
{
    XGameLanguage e{};
    e.m_Index = index;
    // A name of 16 characters fills its field with no terminator; readers stop at 16.
    std::memcpy(e.m_Name, name, std::min(std::strlen(name), sizeof e.m_Name));
    std::memcpy(e.m_TextFile, textFile, std::min(std::strlen(textFile), sizeof e.m_TextFile));
    e.m_pIndexPath = indexPath;
    e.m_SoundLanguage = soundLanguage;
    e.m_TextId = textId;
    e.m_SubFile = subFile;
    return e;
}
