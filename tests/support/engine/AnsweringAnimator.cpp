/*
 * Sphere and contact queries share one lookup that yields a collision mesh or null, and null is
 * answered as no hit. Collide makes the same flag check, but fills in the list's placement and
 * matrix and lets the entity gather its own candidates. The entity pointer is borrowed: nothing
 * here frees it.
 */
#include "tests/support/engine/AnsweringAnimator.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"

namespace TestSupport {

namespace {

const KWGeoCollisionMesh* MeshOf(KWGeoBaseEntity* entity, const KWLevelChoice& levels)
{
    if (!entity || !(entity->m_Flags & AnsweringAnimator::kQueryFlag)) return nullptr;
    // Selection gets the local pointer's address and can swap in another level, so the mesh must
    // be looked up afterwards.
    if (!levels.SelectCollisionLevel(&entity)) return nullptr;
    return static_cast<const KWGeoCollisionMesh*>(entity->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart));
}

}  // namespace

bool AnsweringAnimator::SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t*)
{
    ++m_SphereQueries;
    const KWGeoCollisionMesh* mesh = MeshOf(m_pEntity, query->m_Levels);
    if (!mesh || !mesh->SphereQuery(*world, query)) return false;
    // Set on a hit only, so a miss leaves the placement of an earlier hit.
    query->m_HitPlacement = this;
    return true;
}

bool AnsweringAnimator::ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t*)
{
    const KWGeoCollisionMesh* mesh = MeshOf(m_pEntity, query->m_Levels);
    return mesh && mesh->ContactQuery(*world, query);
}

void AnsweringAnimator::Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    KWGeoBaseEntity* entity = m_pEntity;
    if (!entity || !(entity->m_Flags & kQueryFlag) || !list->m_Levels.SelectRenderLevel(&entity)) return;
    list->m_pCurrentPlacement = this;
    list->m_Matrix = *world;
    list->m_CurrentSubIndex = 0;
    entity->GatherCollisionCandidates(list, nullptr, 0, matrixFlags ? *matrixFlags : 0);
}

}  // namespace TestSupport
