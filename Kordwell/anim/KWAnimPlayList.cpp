/*
 * Finds a play list's layer groups through its table entry and checks that the groups and their
 * entries stay inside the data extent, so that they can be read in place.
 */
#include "Kordwell/anim/KWAnimPlayList.h"

#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

const KWAnimPlayList::Group* KWAnimPlayList::FromEntry(const KWGeoTableEntry* entry, uint32_t* groups)
{
    *groups = 0;
    if (!entry) return nullptr;
    const auto* g = entry->Target<const Group>();
    if (g) std::memcpy(groups, reinterpret_cast<const uint8_t*>(entry) + 16, 4);
    return g;
}

const char* KWAnimPlayList::Check(const void* data, uint32_t groups, const KWDataExtent& extent)
{
    const auto* g = static_cast<const Group*>(data);
    for (uint32_t i = 0; i < groups; ++i) {
        // The header is checked before its count is read, and the entries before Next steps over
        // them, so the loop does not follow a count out of the extent.
        if ((reinterpret_cast<uintptr_t>(g) & 3) || !extent.Contains(g, sizeof(Group)))
            return "a play-list group lies outside its part";
        if (g->m_Layer >= kMaxLayer) return "a play-list group names a layer above 2";
        if (!extent.Contains(Entries(g), size_t(g->m_Count) * sizeof(Entry)))
            return "play-list entries lie outside their part";
        g = Next(g);
    }
    return nullptr;
}
