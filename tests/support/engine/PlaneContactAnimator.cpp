/*
 * Tests each sphere of the list against each stored plane and writes the touching pairs straight
 * into the list's contact array. The contacts point at m_Candidate inside this object, so it must
 * outlive their use.
 */
#include "tests/support/engine/PlaneContactAnimator.h"

#include "Kordwell/physics/KWCollisionShape.h"

namespace TestSupport {

PlaneContactAnimator::PlaneContactAnimator()
{
    m_Candidate.m_Matrix = KWMatrix::Identity();
    m_Candidate.m_pOfferingPlacement = this;
}

void PlaneContactAnimator::AddPlane(const KWVector& normal, float offset)
{
    // Min 1 above max -1 is the inverted box that Collide takes as no limit.
    AddPlane(normal, offset, KWBox{{1, 1, 1, 0}, {-1, -1, -1, 0}});
}

void PlaneContactAnimator::AddPlane(const KWVector& normal, float offset, const KWBox& limit)
{
    m_Planes.push_back({normal, offset, limit});
}

void PlaneContactAnimator::Collide(const KWMatrix*, KWCollisionList* list, uint32_t*)
{
    ++m_Calls;
    m_LastCentre = list->m_QueryCentre;
    m_LastRadius = list->m_QueryRadius;
    for (uint32_t k = 0; k < list->m_ShapeCount; ++k) {
        const KWCollisionShape& shape = list->m_pShapes[k];
        if (!shape.IsType(KWShapeType::Sphere)) continue;
        KWVector c;
        Vec3Transform(&c, &shape.m_Slots[0], &list->m_Placement);
        c.w = 0.0f;
        const float r = shape.GetRadius();
        for (const Plane& p : m_Planes) {
            const float dist = Dot3(p.normal, c) - p.offset;
            // Spheres out of reach or with their centre behind the plane are skipped. With r 2, a
            // dist of 0.5 gives depth 1.5, while -0.1 gives no contact.
            if (dist > r || dist < 0.0f) continue;
            const KWVector surface = c - p.normal * dist;
            const KWBox& b = p.limit;
            // Only x tells whether there is a limit, so an unlimited box must be inverted in x.
            if (b.m_Min.x <= b.m_Max.x &&
                (surface.x < b.m_Min.x || surface.x > b.m_Max.x || surface.y < b.m_Min.y || surface.y > b.m_Max.y ||
                 surface.z < b.m_Min.z || surface.z > b.m_Max.z))
                continue;
            // A full list ends the whole call, keeping the contacts already written.
            if (!list->HasContactRoom()) return;
            KWContact& contact = list->m_Contacts[list->m_ContactCount++];
            contact = KWContact{};
            contact.m_Normal = p.normal;
            contact.m_ShapePoint = c;
            contact.m_SurfacePoint = surface;
            contact.m_pCandidate = &m_Candidate;
            contact.m_Depth = r - dist;
            contact.m_ShapeIndex = uint8_t(k);
        }
    }
}

}  // namespace TestSupport
