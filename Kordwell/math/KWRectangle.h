#pragma once
// KWRectangle {origin O, edge 0 E0, edge 1 E1}: the points O + s E0 + t E1 with s, t
// in [0, 1]. The edges must be perpendicular: the rectangle distance routines leave
// out the E0 . E1 term. The rounded-rectangle shape's first three slots have this
// layout.
#include "Kordwell/math/KWVector.h"

struct KWRectangle {
    KWVector m_Origin;
    KWVector m_Edge0;
    KWVector m_Edge1;
};
static_assert(sizeof(KWRectangle) == 48);
