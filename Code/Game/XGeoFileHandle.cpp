/*
 * Looks a text up by id and appends the first match, leaving the string untouched when none
 * matches.
 */
#include "Code/Game/XGeoFileHandle.h"

bool XGeoFileHandle::AppendText(HashCode id, KWWideString& out) const
{
    for (int i = 0; i < m_TextCount; ++i)
        if (m_pTexts[i].m_Id == id) {
            out.AppendWide(m_pTexts[i].m_pText);
            return true;
        }
    return false;
}
