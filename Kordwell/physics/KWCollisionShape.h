#pragma once
// KWCollisionShape: the one collision primitive, a plain 64-byte value of four
// vectors describing a sphere, a capsule, a rounded rectangle or an oriented box.
// Bodies keep arrays of them in local space and copy and place them every frame;
// the contact gathering and mesh queries test them against world triangles. No
// virtual table, no owner, no pointer: copied by value wherever it is needed.
//
// Slots by type (the type is the 32-bit integer in slot 3's w word):
//   Sphere            centre, (radius, -, -, -)
//   Capsule           start point, axis vector (end minus start), (radius, ...)
//   RoundedRectangle  origin corner, edge 0, edge 1, (radius, ...)
//   OrientedBox       centre, unit axis X, unit axis Y, (hx, hy, hz) half extents
//   None              nothing: a body without collision (every test answers none)
// The capsule's first two slots are its KWSegment, the rounded rectangle's first
// three its KWRectangle (perpendicular edges). The box's Z axis is always derived
// as X x Y. Placed points hold w 0; radii and extents never change by placement.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWRectangle.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/math/KWVector.h"

enum class KWShapeType : int32_t {
    Sphere = 0,
    Capsule = 1,
    RoundedRectangle = 2,
    OrientedBox = 3,
    None = 4,
};

// What KWCollisionShape::Contact reports of two overlapping shapes.
struct KWShapeContact {
    float m_RadiusA;
    float m_RadiusB;
    float m_Depth;     // |rA + rB - distance of the cores|
    KWVector m_Vector; // from A's closest core point to B's (w 0)
};

class KWCollisionShape {
public:
    // What the shape-triangle distance answers when the shape does not touch.
    static constexpr float kNoContact = -9999.0f;

    KWVector m_Slots[4];

    // Builders for the four kinds; unused words are 0.
    static KWCollisionShape MakeSphere(const KWVector& centre, float radius);
    static KWCollisionShape MakeCapsule(const KWVector& start, const KWVector& axis, float radius);
    static KWCollisionShape MakeRoundedRectangle(const KWVector& origin, const KWVector& edge0, const KWVector& edge1,
                                                 float radius);
    static KWCollisionShape MakeOrientedBox(const KWVector& centre, const KWVector& axisX, const KWVector& axisY,
                                            const KWVector& halfExtents);
    // Every slot 0, type None.
    static KWCollisionShape MakeNone();
    // A geometry file's collision record: kind 3 a capsule (the record's axis, its
    // radius), any other kind a sphere of the record's position and radius.
    static KWCollisionShape FromGeometry(const KWLocatorRecord& record);

    // ----- Sphere and capsule pairs (item against item, attacks, the camera) -----
    // The cores are the sphere's centre and the capsule's segment.
    // Whether two spheres or capsules overlap: their cores are closer than the sum of
    // the radii. Any other type on either side: false.
    static bool Overlaps(const KWCollisionShape& a, const KWCollisionShape& b);
    // As Overlaps; when true also fills *out (radii, depth, the vector between the
    // closest core points). *out is untouched when false.
    static bool Contact(const KWCollisionShape& a, const KWCollisionShape& b, KWShapeContact* out);
    // The distance between the two cores (radii not subtracted); a type other than
    // sphere and capsule counts as the point in its slot 0.
    static float Distance(const KWCollisionShape& a, const KWCollisionShape& b);
    // Sphere or capsule radius; 0 for any other type.
    float GetSphereRadius() const;
    // Sets the radius of a sphere or capsule; any other type becomes a sphere of that
    // radius at its slot 0.
    void SetSphereRadius(float radius);
    // Moves slot 0 (the centre, the capsule's start) to the position; any other type
    // becomes a sphere there with the radius its slot 1 holds.
    void SetCentre(const KWVector& position);

    // The type word, read and written bit for bit (any 32-bit value, known or not).
    int32_t GetType() const { return std::bit_cast<int32_t>(m_Slots[3].w); }
    void SetType(int32_t type) { m_Slots[3].w = std::bit_cast<float>(type); }
    bool IsType(KWShapeType type) const { return GetType() == static_cast<int32_t>(type); }

    KWSegment GetSegment() const { return {m_Slots[0], m_Slots[1]}; }
    KWRectangle GetRectangle() const { return {m_Slots[0], m_Slots[1], m_Slots[2]}; }

    // Box axis 0 (X), 1 (Y) or, for any other index, X x Y with w 0.
    KWVector* GetAxis(KWVector* out, int32_t index) const;
    // Axis-aligned bounds by type; an unknown type leaves the output untouched.
    void GetBounds(KWBox* out) const;
    // Places the shape by the matrix: points as points (w 0 afterwards), direction
    // slots as vectors; an unknown type is left unchanged.
    void Transform(const KWMatrix& m);
    // Spheres, capsules and rounded rectangles: the penetration radius - d is always
    // written; when it is 0 or more the shape touches, the core point and the
    // triangle point are written (w 0) and d, the distance of the core to the
    // triangle, is returned. Otherwise, and for boxes and unknown types (which write
    // nothing), kNoContact.
    float DistanceToTriangle(const KWTriangle& tri, float* penetration, KWVector* shapePoint,
                             KWVector* trianglePoint) const;
    // As DistanceToTriangle with true for a touch; a box goes to CollideBoxTriangle,
    // and a box contact without a point (exactly touching) answers false with
    // penetration -FLT_MAX and the points untouched, so no contact carries an
    // undefined point or a negative depth. Unknown types: false, nothing written.
    bool CollideTriangle(const KWTriangle& tri, float* penetration, KWVector* shapePoint,
                         KWVector* trianglePoint) const;
    // The point of the core (centre, axis segment or rectangle) nearest to p; the
    // output is untouched for a box or an unknown type.
    void GetClosestCorePoint(const KWVector& p, KWVector* out) const;
    // Slot 0 for spheres, capsules and rectangles; the zero vector otherwise (the box
    // included).
    KWVector* GetCentre(KWVector* out) const;
    // The radius; for a box the smallest half extent; 0 for an unknown type.
    float GetRadius() const;

    // The box's eight corners: 0-3 the face at -Z in the order (-X, -Y), (+X, -Y),
    // (+X, +Y), (-X, +Y), 4-7 the same on the face at +Z.
    void GetBoxCorners(KWVector corners[8]) const;

private:
    void GetSphereBounds(KWBox* out) const;
    void GetCapsuleBounds(KWBox* out) const;
    void GetRoundedRectangleBounds(KWBox* out) const;
    void GetBoxBounds(KWBox* out) const;
    void TransformSphere(const KWMatrix& m);
    void TransformCapsule(const KWMatrix& m);
    void TransformRoundedRectangle(const KWMatrix& m);
    void TransformBox(const KWMatrix& m);
};
static_assert(sizeof(KWCollisionShape) == 64);
static_assert(std::is_standard_layout_v<KWCollisionShape>);
static_assert(std::is_trivially_copyable_v<KWCollisionShape>);
