/*
 * Builds constraint records from joints and contacts and reads their bodies back. The factories
 * start from a zeroed record and fill the one union member that m_Type names; GetBodyA and
 * GetBodyB use m_Type to choose the same member.
 */
#include "Kordwell/physics/KW6DConstraint.h"

#include "Kordwell/physics/KW6DRigidBody.h"

#include <cstring>

namespace {

KW6DConstraint Blank(uint32_t type, uint32_t level)
{
    KW6DConstraint c;
    // Clearing the whole record gives zero to the further words that the factories leave unset.
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    c.m_Type = type;
    c.m_Level = level;
    return c;
}

}  // namespace

void KW6DJoint::Attach(KW6DParticleBase* a, KW6DParticleBase* b, const KWVector& p)
{
    m_pBodyA = a;
    m_pBodyB = b;
    // Without A the anchors keep their earlier values.
    if (!a) return;
    m_AnchorA = a->ToBodyFrame(p);
    if (!b)
        m_AnchorB = p;
    else if (IsKindOf(b, &KW6DRigidBody::s_Class))
        m_AnchorB = b->ToBodyFrame(p);
    else
        m_AnchorB = {0, 0, 0, 0};
}

KW6DConstraint KW6DConstraint::FromJoint(const KW6DJoint& joint)
{
    // The record is a copy: a later Attach on the joint does not change it.
    KW6DConstraint c = Blank(kJoint, 3);
    c.m_Joint.m_AnchorA = joint.m_AnchorA;
    c.m_Joint.m_AnchorB = joint.m_AnchorB;
    c.m_Joint.m_pBodyA = joint.m_pBodyA;
    c.m_Joint.m_pBodyB = joint.m_pBodyB;
    c.m_Joint.m_Factor = 1.0f;
    return c;
}

KW6DConstraint KW6DConstraint::MakeWorldContact(KW6DObject* body, const KWVector& point, const KWVector& bodyPoint,
                                                const KWVector& normal, float depth, uint32_t level)
{
    KW6DConstraint c = Blank(kWorldContact, level);
    c.m_Contact.m_Point = point;
    c.m_Contact.m_BodyPoint = bodyPoint;
    c.m_Contact.m_Normal = normal;
    c.m_Contact.m_pBody = body;
    c.m_Contact.m_Depth = depth;
    return c;
}

KW6DConstraint KW6DConstraint::MakeBodyContact(KW6DObject* a, KW6DObject* b, const uint32_t values[2], uint32_t level)
{
    KW6DConstraint c = Blank(kBodyContact, level);
    c.m_Bodies.m_pBodyA = a;
    c.m_Bodies.m_pBodyB = b;
    c.m_Bodies.m_Values[0] = values[0];
    c.m_Bodies.m_Values[1] = values[1];
    return c;
}

KW6DObject* KW6DConstraint::GetBodyA() const
{
    // The body pointers do not share one offset across the layouts, so the type must be tested
    // before one is read.
    switch (m_Type) {
    case kJoint:
    case kJoint1: return m_Joint.m_pBodyA;
    case kWorldContact: return m_Contact.m_pBody;
    case kBodyContact: return m_Bodies.m_pBodyA;
    default: return nullptr;
    }
}

KW6DObject* KW6DConstraint::GetBodyB() const
{
    switch (m_Type) {
    case kJoint:
    case kJoint1: return m_Joint.m_pBodyB;
    case kBodyContact: return m_Bodies.m_pBodyB;
    // A world contact ends here, as its only body is body A.
    default: return nullptr;
    }
}
