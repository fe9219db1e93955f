/*
 * Gives the concrete physics classes their shared base: motion state that starts at zero, and one
 * gathering routine that fills a collision list from a single linked mesh or, without a link, from
 * the map and then the other items.
 */
#include "Kordwell/physics/KWItemPhysicsExt.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

const KWClassRecord KWItemPhysicsExt::s_Class = {&KWItemPhysics::s_Class, "KWItemPhysicsExt",
                                                 sizeof(KWItemPhysicsExt), &KWItemPhysicsExt::Create, nullptr};

KWItemPhysicsExt::KWItemPhysicsExt() : m_Motion{0, 0, 0, 0}, m_Turn{0, 0, 0, 0}, m_ExtWord(0), m_ExtCount(0) {}

void* KWItemPhysicsExt::Create()
{
    void* mem = MemAlloc(sizeof(KWItemPhysicsExt));
    return mem ? new (mem) KWItemPhysicsExt() : nullptr;
}

void KWItemPhysicsExt::GatherLinkedOrWorld(KWCollisionList* list, KWItemAnimator* link)
{
    // A link shuts out the map and the items even when it has no geometry object; the list then
    // gains no candidates here.
    if (link) {
        list->m_pCurrentPlacement = link;
        list->m_Matrix = link->m_WorldMatrix;
        list->m_CurrentSubIndex = 0;
        if (auto* entity = static_cast<KWGeoBaseEntity*>(link->GetGeoObject()))
            entity->GatherCollisionCandidates(list, nullptr, 1, 0);
        return;
    }
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    env->CollideWithMap(list);
    // The item pass needs the moving item (its physics filters the partners).
    if (m_pOwner) env->CollideWithItems(list, m_pOwner);
}
