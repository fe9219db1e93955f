#include "Kordwell/anim/KWItemAnimator_StandIn.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <new>

bool KWItemAnimator_StandIn::s_BindResult = true;

const KWClassRecord KWItemAnimator_StandIn::s_Classes[7] = {
    {&KWItemAnimator::s_Class, "KWItemAnimator_Script", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_Entity", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_Particle", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_Sound", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
};

KWItemAnimator_StandIn::KWItemAnimator_StandIn(int kind) : m_Kind(kind), m_BindResult(s_BindResult) {}

const KWClassRecord* KWItemAnimator_StandIn::GetClass() const { return &s_Classes[m_Kind]; }

void KWItemAnimator_StandIn::Update()
{
    ++m_Updates;
    if (m_OnUpdate) m_OnUpdate(this, m_pUser);
    KWItemAnimator::Update();
}

bool KWItemAnimator_StandIn::Bind(KWGeoFile* file, uint32_t hashCode)
{
    m_GeoRef.m_pFile = file;
    m_GeoRef.m_Code = hashCode;
    return m_BindResult;
}

bool KWItemAnimator_StandIn::GetBounds(KWBox* box, uint32_t flags)
{
    if (!m_HasBounds) return KWItemAnimator::GetBounds(box, flags);
    KWBox own = m_OwnBounds;
    TransformBounds(&own, box, flags);
    return true;
}

void KWItemAnimator_StandIn::RayQuery(const KWMatrix*, KWRayQuery* query, uint32_t*)
{
    ++m_RayQueries;
    if (m_RayHit) query->m_HitFlags |= 1;
}

void KWItemAnimator_StandIn::Collide(const KWMatrix*, KWCollisionList*, uint32_t*) { ++m_Collides; }

bool KWItemAnimator_StandIn::SphereQuery(const KWMatrix*, KWSphereQuery*, uint32_t*)
{
    ++m_SphereQueries;
    return false;
}

uintptr_t KWItemAnimator_StandIn::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    if (m_LocatorHash && hashCode == m_LocatorHash) {
        *out = m_Locator;
        return reinterpret_cast<uintptr_t>(this);
    }
    return KWItemAnimator::GetLocator(hashCode, out, flags, extra);
}
