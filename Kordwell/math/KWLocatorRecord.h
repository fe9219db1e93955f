#pragma once
// KWLocatorRecord: the pose of a locator or collision shape, filled by locator
// queries and copied whole (48 bytes).
#include <cstdint>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

struct KWLocatorRecord {
    KWVector m_Position;
    KWQuat m_Rotation;
    float m_Size[3];   // sphere: radius; capsule: half-length and radius
    uint16_t m_Id;     // the 16-bit value
    uint8_t m_Flags;   // per-frame flags
    uint8_t m_Kind;    // 3 = capsule

    static constexpr uint8_t kKindCapsule = 3;

    // Moves the record by M: the position is transformed (w then 0), the rotation
    // turned by M's rotation and the sizes scaled by M's largest axis scale when M
    // carries scale.
    void Transform(const KWMatrix& m);
    // This record = the placement moved relative to the reference point, then by M.
    void FromPlacement(const KWLocatorRecord& placement, const KWVector& reference, const KWMatrix& m);
    // This record = the source relative to the reference point (flags byte not copied).
    void InitFrom(const KWLocatorRecord& source, const KWVector& reference);

    // Sphere: centre = position, radius = size 0.
    void ToSphere(KWVector* centre, float* radius) const;
    // Capsule along the rotation's y axis: segment start, segment delta and radius.
    void ToCapsule(KWVector* start, KWVector* delta, float* radius) const;

private:
    void ApplyMatrixRotation(const KWQuat& rotation, const float sizes[3], const KWMatrix& m);
};
static_assert(sizeof(KWLocatorRecord) == 48);
