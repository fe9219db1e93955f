#pragma once
// An animator whose collide slot puts contacts into the collision list directly: for
// each of its world-space planes (optionally limited to a box) and each sphere shape
// of the list placed by the list's placement, a contact when the sphere reaches the
// plane from its front. The contacts name the animator as the offering placement
// through a candidate record of its own. It also records the list's query sphere.
#include <vector>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemAnimator.h"

namespace TestSupport {

class PlaneContactAnimator : public KWItemAnimator {
public:
    struct Plane {
        KWVector normal;  // unit, w 0
        float offset;     // points p with normal . p = offset
        KWBox limit;      // a contact point must lie inside (min > max: no limit)
    };

    PlaneContactAnimator();
    void AddPlane(const KWVector& normal, float offset);
    void AddPlane(const KWVector& normal, float offset, const KWBox& limit);
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;

    std::vector<Plane> m_Planes;
    KWCollisionCandidate m_Candidate{};
    int m_Calls = 0;
    KWVector m_LastCentre{};
    float m_LastRadius = 0.0f;
};

}  // namespace TestSupport
