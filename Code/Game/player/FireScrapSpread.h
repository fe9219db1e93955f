#pragma once
// Stand-in for the scrap spread spawner (the item-effects issue builds it): it makes nothing and
// keeps its last call and the number of calls (also noted in the stand-in record).
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;

struct XFireScrapSpreadCall {
    XItem* m_pOwner;
    uint32_t m_Word;
    XItem* m_pTarget;
    uint8_t m_Carried;
};

XItem* FireScrapSpread(XItem* owner, uint32_t word, XItem* target, uint8_t carried);

// The calls so far and the last one's arguments.
extern int32_t g_FireScrapSpreadCalls;
extern XFireScrapSpreadCall g_FireScrapSpreadLast;
