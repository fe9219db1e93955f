#pragma once
// Stand-in for the collision shape record until the collision primitives land: the
// 64-byte record of four slots with its type in the fourth slot's w word, and the
// three operations the item environment's zone streaming uses. Only the sphere
// (type 0: slot 0 centre, slot 1 x the radius) answers; other types give what an
// unknown type gives (nothing written, radius 0).
#include <cstdint>
#include <cstring>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWVector.h"

struct KWCollisionShape {
    KWVector m_Slots[4];

    int32_t GetType() const
    {
        int32_t t;
        std::memcpy(&t, &m_Slots[3].w, sizeof t);
        return t;
    }
    void GetBounds(KWBox& out) const
    {
        if (GetType() == 0) out = KWBox::FromSphere(m_Slots[0], m_Slots[1].x);
    }
    void GetClosestCorePoint(const KWVector& point, KWVector& out) const
    {
        (void)point;
        if (GetType() == 0) out = m_Slots[0];
    }
    float GetRadius() const { return GetType() == 0 ? m_Slots[1].x : 0.0f; }
};
static_assert(sizeof(KWCollisionShape) == 64);
