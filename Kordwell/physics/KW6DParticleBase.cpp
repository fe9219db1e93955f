/*
 * Moves a point mass through a time step and answers its contacts. Integrate advances position and
 * velocity from the force and impulse gathered so far, Step sweeps the shapes against nearby
 * candidates, ContactResponse corrects position and velocity for one contact, and WriteBack hands
 * the result to the item. ResetForces belongs after Integrate, since it removes the impulse that
 * the integration has used and restarts the force from gravity; forces added before it are lost.
 * The rigid body reuses the linear part and overrides what rotation changes.
 */
#include "Kordwell/physics/KW6DParticleBase.h"

#include "Kordwell/physics/KW6DContacts.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWItem.h"

#include <new>

const KWClassRecord KW6DParticleBase::s_Class = {&KW6DObject::s_Class, "KW6DParticleBase", sizeof(KW6DParticleBase),
                                                 &KW6DParticleBase::Create, nullptr};

KW6DParticleBase::KW6DParticleBase() { m_Active = 1; }

KW6DParticleBase::~KW6DParticleBase() { delete m_pShapeSet; }

void* KW6DParticleBase::Create()
{
    void* mem = MemAlloc(sizeof(KW6DParticleBase));
    return mem ? new (mem) KW6DParticleBase() : nullptr;
}

KWQuat KW6DParticleBase::GetBodyOrientation() const
{
    return IsKindOf(this, &KW6DRigidBody::s_Class) ? static_cast<const KW6DRigidBody*>(this)->m_Orientation
                                                    : KWQuat::Identity();
}

KWMatrix KW6DParticleBase::GetBodyMatrix() const
{
    KWMatrix m = KWMatrix::FromQuat(GetBodyOrientation());
    m.SetRow(3, {m_Position.x, m_Position.y, m_Position.z, 1.0f});
    return m;
}

KWVector KW6DParticleBase::ToBodyFrame(const KWVector& p) const
{
    const KWMatrix inverse = GetBodyMatrix().InverseRigid();
    KWVector out;
    const KWVector point{p.x, p.y, p.z, 1.0f};
    Vec4Transform(&out, &point, &inverse);
    out.w = 0.0f;
    return out;
}

uint32_t KW6DParticleBase::GetShapeCount() { return m_pShapeSet ? m_pShapeSet->m_ShapeCount : 0; }

void KW6DParticleBase::GetWorldShape(uint32_t index, KWCollisionShape* out)
{
    if (!m_pShapeSet || index >= m_pShapeSet->m_ShapeCount) return;
    *out = m_pShapeSet->m_pShapes[index];
    out->Transform(GetBodyMatrix());
}

void KW6DParticleBase::GetBoundsCentre(KWVector* out)
{
    *out = m_pShapeSet ? m_pShapeSet->m_Centre : KWVector{0, 0, 0, 0};
}

float KW6DParticleBase::GetBoundsRadius() { return m_pShapeSet ? m_pShapeSet->m_Radius : 0.0f; }

void KW6DParticleBase::SetMass(float mass)
{
    // A mass of 0 makes the body practically immovable: the inverse becomes 1e-30, and gravity,
    // which is scaled by the mass, gives no force.
    m_Mass = mass;
    m_InvMass = InverseMass(mass);
}

void KW6DParticleBase::AddImpulse(const KWVector& v)
{
    m_Impulse = m_Impulse + v;
    if (!m_Active) SetActive(true);
}

void KW6DParticleBase::ResetLinear()
{
    m_Force = {0.0f, m_GravityScale * m_Mass * kGravity, 0.0f, 0.0f};
    const float a = Length3(m_Impulse) * m_InvMass;
    // Only the part of the impulse that IntegrateLinear could not apply stays. An impulse of 200
    // per unit of mass loses 80: the factor 1 - 80/200 = 0.6 leaves 120 for the next step.
    if (a <= kMaxImpulsePerMass)
        m_Impulse = {0, 0, 0, 0};
    else
        m_Impulse = m_Impulse * (1.0f - kMaxImpulsePerMass / a);
    m_ImpactSpeed = 0.0f;
}

void KW6DParticleBase::ResetForces() { ResetLinear(); }

void KW6DParticleBase::IntegrateLinear(float dt)
{
    m_PrevPosition = m_Position;
    // The velocity from before the step is used, so an impulse moves the body only from the next
    // integration on.
    m_Position = m_Position + m_Velocity * dt + m_Force * (0.5f * m_InvMass * dt * dt);
    KWVector j = m_Impulse;
    const float a = Length3(j) * m_InvMass;
    if (a > kMaxImpulsePerMass) j = j * (kMaxImpulsePerMass / a);
    m_Velocity = m_Velocity * m_LinearDamping + m_Force * (m_InvMass * dt) + j * m_InvMass;
}

void KW6DParticleBase::Integrate(float dt) { IntegrateLinear(dt); }

void KW6DParticleBase::Step(float)
{
    // UpdateSweep comes first because SetQueryBounds reads the sweep and the sample count, and the
    // query sphere must be in the list before candidates are gathered.
    if (m_pShapeSet) m_pShapeSet->UpdateSweep();
    KWCollisionList list;
    list.Init();
    SetQueryBounds(&list, 2);
    GatherCandidates(&list);
    if (list.m_Count > 0) CollideShapes(&list);
}

void KW6DParticleBase::CollideShapes(KWCollisionList* list)
{
    if (m_pShapeSet) m_pShapeSet->CollideMeshes(list);
}

void KW6DParticleBase::SetQueryBounds(KWCollisionList* list, int)
{
    if (!m_pShapeSet) return;
    const KW6DShapeSet& set = *m_pShapeSet;
    KWVector centre = set.m_Centre;
    float radius = set.m_Radius;
    if (set.m_Samples) {
        // With 3 samples f is 0.375: the centre moves back by 0.375 of the sweep and the radius
        // grows by the same length, so the sphere spans the shapes from their present place to
        // 0.75 of the sweep behind it.
        const float f = (1.0f - 1.0f / float(set.m_Samples + 1)) * 0.5f;
        centre = centre - set.m_Sweep * f;
        radius = Length3(set.m_Sweep * f) + set.m_Radius;
    }
    centre.w = 0.0f;
    list->m_QueryCentre = centre;
    list->m_QueryRadius = radius;
}

void KW6DParticleBase::ContactResponse(const KW6DResponseContact& contact)
{
    if (!m_pShapeSet || contact.m_ShapeNumber >= m_pShapeSet->m_ShapeCount) return;
    KWCollisionShape shape = m_pShapeSet->m_pShapes[contact.m_ShapeNumber];
    if (shape.IsType(KWShapeType::OrientedBox)) return;
    shape.m_Slots[0] = shape.m_Slots[0] + KWVector{m_Position.x, m_Position.y, m_Position.z, 0.0f};
    KWVector core = shape.m_Slots[0];
    shape.GetClosestCorePoint(contact.m_Point, &core);
    const KWVector n = contact.m_Normal;
    // The offset of the core from the surface, along the normal only. With radius 1 and weight 1,
    // a core 0.7 above the surface gives a penetration of 0.3, and one 0.2 below it gives 1.2,
    // which lifts it fully out.
    const KWVector d = n * Dot3(core - contact.m_Point, n);
    const float along = Dot3(d, n), length = Length3(d), radius = shape.GetRadius();
    if (along >= 0.0f && radius * radius < length * length) return;
    const float penetration = (along >= 0.0f ? radius - length : radius + length) * contact.m_Weight;
    m_Position = m_Position + n * penetration;
    const float vn = Dot3(m_Velocity, n);
    if (vn < 0.0f) {
        m_ImpactSpeed -= vn;
        // Friction takes its share of the sliding part only, so vn still holds for the next line,
        // which turns a normal speed of -4 into 2 at a restitution of 0.5.
        m_Velocity = m_Velocity - (m_Velocity - n * vn) * m_Friction;
        m_Velocity = m_Velocity - n * (vn * (m_Restitution + 1.0f));
    }
}

KWQuat KW6DParticleBase::ItemRotation(const KWPlacementItem* item)
{
    const KWVector& r = item->m_Rotation;
    return item->m_RotationOrder == KW_EULER_QUAT ? KWQuat{r.x, r.y, r.z, r.w}
                                                  : KWQuat::FromRotation(r, item->m_RotationOrder);
}

bool KW6DParticleBase::RelativePosition(KWVector* out, KWQuat* ownerRotation) const
{
    if (!m_pOwner) return false;
    *ownerRotation = ItemRotation(m_pOwner);
    KWMatrix owner = KWMatrix::FromQuat(*ownerRotation);
    owner.SetRow(3, {m_pOwner->m_Position.x, m_pOwner->m_Position.y, m_pOwner->m_Position.z, 1.0f});
    const KWMatrix inverse = owner.InverseRigid();
    const KWVector p{m_Position.x, m_Position.y, m_Position.z, 1.0f};
    Vec4Transform(out, &p, &inverse);
    out->w = 0.0f;
    return true;
}

void KW6DParticleBase::WriteBack()
{
    if (!m_pOwner) return;
    if (!m_pVisualItem) {
        m_pOwner->SetPosition(m_Position);
        return;
    }
    KWVector relative;
    KWQuat owner;
    // The result can be ignored, as the owner was checked above.
    RelativePosition(&relative, &owner);
    m_pVisualItem->SetPosition(relative);
    // The conjugate of the owner's rotation: the visual item keeps the world orientation.
    m_pVisualItem->SetRotation({-owner.x, -owner.y, -owner.z, owner.w});
}
