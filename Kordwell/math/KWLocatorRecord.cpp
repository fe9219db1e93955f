/*
 * Moves locator poses between frames and turns them into spheres or capsules. Transform and
 * FromPlacement place the position themselves, then share one helper that turns the rotation and
 * scales the sizes. InitFrom only shifts the position by the reference and copies the rest except
 * the flags.
 */
#include "Kordwell/math/KWLocatorRecord.h"

#include <algorithm>
#include <cmath>

void KWLocatorRecord::ApplyMatrixRotation(const KWQuat& rotation, const float sizes[3], const KWMatrix& m)
{
    const KWVector s = m.GetAxisScales();
    KWQuat r;
    float f;
    if (std::fabs(s.x - 1.0f) <= 0.001f && std::fabs(s.y - 1.0f) <= 0.001f && std::fabs(s.z - 1.0f) <= 0.001f) {
        r = KWQuat::FromMatrix(m);
        f = 1.0f;
    } else {
        // Free the rotation of its scale, then go through Euler angles of order 2
        // back to a quaternion.
        const KWMatrix unscaled = KWMatrix::Scaling(s.x, s.y, s.z).Inverse() * m;
        // Multiplying by the inverse scaling on the left divides each row by its own length, which
        // the angle extraction needs. A zero scale makes Inverse() return the zero matrix, whose
        // angles are all 0.
        r = KWQuat::FromRotation(unscaled.ToRotation(KW_EULER_ZYX), KW_EULER_ZYX);
        // Sizes have no axis of their own here, so scales (2, 1, 1) double all three.
        f = std::max(s.x, std::max(s.y, s.z));
    }
    m_Rotation = r * rotation;
    for (int i = 0; i < 3; ++i) m_Size[i] = sizes[i] * f;
}

void KWLocatorRecord::Transform(const KWMatrix& m)
{
    m_Position = TransformVector4({m_Position.x, m_Position.y, m_Position.z, 1.0f}, m);
    m_Position.w = 0.0f;
    const KWQuat rotation = m_Rotation;
    const float sizes[3] = {m_Size[0], m_Size[1], m_Size[2]};
    ApplyMatrixRotation(rotation, sizes, m);
}

// Only position, rotation and sizes are written; id, flags and kind keep their earlier values.
void KWLocatorRecord::FromPlacement(const KWLocatorRecord& placement, const KWVector& reference, const KWMatrix& m)
{
    const KWVector p = placement.m_Position;
    m_Position = TransformVector4({p.x - reference.x, p.y - reference.y, p.z - reference.z, 1.0f - reference.w}, m);
    const KWQuat rotation = placement.m_Rotation;
    const float sizes[3] = {placement.m_Size[0], placement.m_Size[1], placement.m_Size[2]};
    ApplyMatrixRotation(rotation, sizes, m);
}

void KWLocatorRecord::InitFrom(const KWLocatorRecord& source, const KWVector& reference)
{
    const KWVector p = source.m_Position;
    m_Position = {p.x - reference.x, p.y - reference.y, p.z - reference.z, 1.0f - reference.w};
    m_Rotation = source.m_Rotation;
    for (int i = 0; i < 3; ++i) m_Size[i] = source.m_Size[i];
    m_Id = source.m_Id;
    m_Kind = source.m_Kind;
}

void KWLocatorRecord::ToSphere(KWVector* centre, float* radius) const
{
    *centre = m_Position;
    *radius = m_Size[0];
}

void KWLocatorRecord::ToCapsule(KWVector* start, KWVector* delta, float* radius) const
{
    // With no rotation, half-length 2 and position 0, the segment starts at (0, -2, 0) and its
    // delta is (0, 4, 0).
    const KWVector a = m_Rotation.ToMatrix().GetRow(1) * m_Size[0];
    *start = m_Position - a;
    *delta = a * 2.0f;
    *radius = m_Size[1];
}
