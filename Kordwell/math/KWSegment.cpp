/*
 * Finds the segment point nearest to a given point by projection, which the on-segment test builds
 * on, and moves segments by a matrix.
 */
#include "Kordwell/math/KWSegment.h"

#include "Kordwell/math/KWMatrix.h"

int KWSegment::ClosestPoint(const KWVector& p, KWVector* out) const
{
    const KWVector end = GetEnd();
    if (Dot3(end - p, m_Direction) <= 0.0f) {
        *out = end;
        return 3;
    }
    // For direction (4, 0, 0) and p 1 along it, along is 4, lengthSq 16 and the parameter 0.25.
    const float along = Dot3(p - m_Origin, m_Direction);
    const float lengthSq = Dot3(m_Direction, m_Direction);
    if (along <= 0.0f || lengthSq == 0.0f) {
        *out = m_Origin;
        return 1;
    }
    *out = m_Origin + m_Direction * (along / lengthSq);
    return 2;
}

bool KWSegment::IsPointOn(const KWVector& p) const
{
    KWVector nearest;
    ClosestPoint(p, &nearest);
    const KWVector d = p - nearest;
    return Dot3(d, d) < 1e-8f;
}

void KWSegment::Transform(const KWMatrix& m)
{
    m_Origin = TransformVector4({m_Origin.x, m_Origin.y, m_Origin.z, 1.0f}, m);
    m_Origin.w = 0.0f;
    m_Direction = TransformVector4(m_Direction, m);
}
