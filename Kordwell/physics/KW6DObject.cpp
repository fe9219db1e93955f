/*
 * Ties a body to the world of the item environment and keeps its activity in step with its group;
 * derived bodies build on SetActive and call GatherCandidates in their collision step.
 */
#include "Kordwell/physics/KW6DObject.h"

#include "Kordwell/physics/KW6DBodyGroup.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

const KWClassRecord KW6DObject::s_Class = {&KWItemPhysicsExt::s_Class, "KW6DObject", sizeof(KW6DObject),
                                           &KW6DObject::Create, nullptr};

KW6DObject::KW6DObject()
{
    if (KWItemEnv* env = KWItemEnv::GetInstance()) m_pWorld = env->m_p6DWorld;
}

KW6DObject::~KW6DObject()
{
    if (m_pWorld) m_pWorld->RemoveObject(this);
}

void* KW6DObject::Create()
{
    void* mem = MemAlloc(sizeof(KW6DObject));
    return mem ? new (mem) KW6DObject() : nullptr;
}

void KW6DObject::SetActive(bool on)
{
    m_Active = on ? 1 : 0;
    if (on)
        m_Flags &= uint16_t(~FLAG_SUSPENDED);
    else
        m_Flags |= FLAG_SUSPENDED;
    // Only a group in the other state is called; without this test a group that switches its
    // members in turn would be called back by each of them.
    if (m_pGroup && (m_pGroup->m_Active != 0) != on) m_pGroup->SetActive(on);
}

void KW6DObject::GatherCandidates(KWCollisionList* list)
{
    GatherLinkedOrWorld(list, m_pLink);
}
