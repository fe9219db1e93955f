#pragma once
// KWAnimPlayList: a play list of a geometry file (an entry of hash type 0x0a), read in
// place. Its data is a sequence of layer groups, each a group header followed by that
// many entries; the group count is the word at +16 of the table entry.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWDataExtent.h"

#include <cstdint>

struct KWGeoTableEntry;

struct KWAnimPlayList {
    struct Group {
        uint16_t m_Layer;
        uint16_t m_Count;  // entries after the header
        float m_Weight;    // layer weight
    };
    struct Entry {
        HashCode m_Anim;
        uint16_t m_Flags;  // controller flags
        uint16_t m_Fade;   // fade frames
        uint8_t m_Ease[4];  // ease percentages of the controller's weight curve
    };
    static_assert(sizeof(Group) == 8 && sizeof(Entry) == 12);
    static constexpr int kMaxLayer = 3;

    // The list of a table entry (null without data); `groups` receives the group count.
    static const Group* FromEntry(const KWGeoTableEntry* entry, uint32_t* groups);
    static const Entry* Entries(const Group* g) { return reinterpret_cast<const Entry*>(g + 1); }
    static const Group* Next(const Group* g) { return reinterpret_cast<const Group*>(Entries(g) + g->m_Count); }
    // Null when the groups and their entries lie inside the extent (4-byte aligned) and
    // every layer index is below 3; else what is wrong.
    static const char* Check(const void* data, uint32_t groups, const KWDataExtent& extent);
};
