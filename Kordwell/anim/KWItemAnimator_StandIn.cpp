/*
 * Supplies a minimal animator that remembers its kind number, reports the class record of that
 * kind and stores the reference it is bound to.
 */
#include "Kordwell/anim/KWItemAnimator_StandIn.h"

#include <new>

// Indexed by m_Kind. The create hooks are null, so instances come from CreateKind instead.
const KWClassRecord KWItemAnimator_StandIn::s_Classes[7] = {
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_Particle", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
    {&KWItemAnimator::s_Class, "KWItemAnimator_StandIn", sizeof(KWItemAnimator_StandIn), nullptr, nullptr},
};

KWItemAnimator_StandIn::KWItemAnimator_StandIn(int kind) : m_Kind(kind) {}

// The kind must be 0 to 6, because it indexes s_Classes directly.
const KWClassRecord* KWItemAnimator_StandIn::GetClass() const { return &s_Classes[m_Kind]; }

bool KWItemAnimator_StandIn::Bind(KWGeoFile* file, uint32_t hashCode)
{
    m_GeoRef.Set(file, hashCode);
    return true;
}
