#pragma once
// What one gather of an item's locators (GatherLocators with flags 0) is made from,
// kept so that a caller holding the gathered records can tell whether gathering again
// would give the same records.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"

class KWItem;

class KWLocatorGatherKey {
public:
    // Takes what a gather of `hashCode` on `item` reads now: the item's and each
    // animator's placement, each animator's skeleton, skin and bone pose. True when that
    // equals what the previous call took (the records gathered then still hold); false
    // otherwise, and always for an item with an animator whose locators come from
    // anything else (only skinned animators are followed), or after Clear.
    bool Unchanged(KWItem* item, uint32_t hashCode);
    // Forgets the key: the next Unchanged answers false.
    void Clear();

private:
    void Put(const void* data, int size);

    GrowableArray<uint8_t> m_Bytes{0, 256};
    int m_Cursor = 0;
    bool m_Same = false;
    bool m_Valid = false;
};
