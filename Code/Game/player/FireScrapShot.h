#pragma once
// Stand-in for the scrap shot spawner (the item-effects issue builds it): it makes nothing and
// keeps its last call and the number of calls (also noted in the stand-in record).
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;

struct XFireScrapShotCall {
    XItem* m_pOwner;
    uint32_t m_Sequence;
    XItem* m_pTarget;
    uint8_t m_Carried;
    uint8_t m_Kind;
};

XItem* FireScrapShot(XItem* owner, uint32_t sequence, XItem* target, uint8_t carried, uint8_t kind);

// The calls so far and the last one's arguments.
extern int32_t g_FireScrapShotCalls;
extern XFireScrapShotCall g_FireScrapShotLast;
