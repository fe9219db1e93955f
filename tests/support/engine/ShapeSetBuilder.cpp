/*
 * Fills a shape set from a list of shapes and ties it to its body. The shapes are copied first,
 * then measured for the centre and radii, and only then is the set linked to the body and its
 * sweep updated, which needs both the centre and the pose.
 */
#include "tests/support/engine/ShapeSetBuilder.h"

#include <cfloat>
#include <cstring>

#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KWCollisionList.h"

namespace TestSupport {

KW6DShapeSet* BuildShapeSet(KW6DParticleBase* body, const std::vector<KWCollisionShape>& shapes)
{
    auto* set = new KW6DShapeSet;
    const uint32_t n = uint32_t(shapes.size());
    set->m_pShapes = static_cast<KWCollisionShape*>(MemAlloc(n * sizeof(KWCollisionShape)));
    set->m_pShapeDepths = static_cast<float*>(MemAlloc(n * sizeof(float)));
    // The block is raw memory, so the shapes arrive as bytes and no constructor runs.
    std::memcpy(static_cast<void*>(set->m_pShapes), shapes.data(), n * sizeof(KWCollisionShape));
    set->m_ShapeCount = n;

    // Starts inside out so that the first shape's box replaces both corners. Boxes spanning -1 to
    // 1 and 1 to 5 on x give a centre of 2.
    KWBox bounds{{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
    float smallest = FLT_MAX;
    for (const KWCollisionShape& s : shapes) {
        KWBox b;
        s.GetBounds(&b);
        bounds.Union(b);
        if (s.GetRadius() < smallest) smallest = s.GetRadius();
    }
    set->m_LocalCentre = (bounds.m_Min + bounds.m_Max) * 0.5f;
    set->m_LocalCentre.w = 0.0f;
    // The probe measures from m_QueryCentre over the set's own array, so the centre must be final
    // by now.
    KWCollisionList probe;
    probe.m_pShapes = set->m_pShapes;
    probe.m_ShapeCount = n;
    probe.m_QueryCentre = set->m_LocalCentre;
    KWVector direction;
    set->m_Radius = set->m_LeverRadius = probe.FarthestExtent(&direction, KWMatrix::Identity());
    set->m_MinShapeSize = 2.0f * smallest;

    set->m_pParticleOwner = body;
    if (IsKindOf(body, &KW6DRigidBody::s_Class)) set->m_pRigidOwner = static_cast<KW6DRigidBody*>(body);
    body->m_pShapeSet = set;
    // Previous and current pose are made equal before the sweep update, so the body starts without
    // apparent motion.
    body->m_PrevPosition = body->m_Position;
    if (set->m_pRigidOwner) set->m_pRigidOwner->m_PrevOrientation = set->m_pRigidOwner->m_Orientation;
    set->UpdateSweep();
    return set;
}

}  // namespace TestSupport
