#pragma once
// Stand-in for the scrambler missile spawner (the item-effects issue builds it): it makes nothing and
// keeps its last call and the number of calls (also noted in the stand-in record).
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;

struct XThrowScramblerMissileCall {
    XItem* m_pThrower;
    uint32_t m_Sequence;
    KWVector m_Target;
    float m_Clearance;
    float m_Gravity;
};

XItem* ThrowScramblerMissile(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity);

// The calls so far and the last one's arguments.
extern int32_t g_ThrowScramblerMissileCalls;
extern XThrowScramblerMissileCall g_ThrowScramblerMissileLast;
