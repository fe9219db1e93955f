/*
 * Adds rotation to the point mass: it integrates an orientation, answers contacts with a shift and
 * a turn, and passes contacts between bodies to the world as constraints. Linear values and
 * normals are in world space, while inertia, angular velocity, torque and contact arms are in body
 * axes, so the orientation or its conjugate converts wherever the two meet. Torque and angular
 * impulse gather until IntegrateRigid uses them, and ResetForces clears them afterwards. OnContact
 * and CollideBody can wake the body, whereas ContactResponse ignores an inactive one.
 */
#include "Kordwell/physics/KW6DRigidBody.h"

#include "Kordwell/physics/KW6DContacts.h"
#include "Kordwell/physics/KW6DImpactLevels.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWOverlapTests.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>
#include <new>

const KWClassRecord KW6DRigidBody::s_Class = {&KW6DParticleBase::s_Class, "KW6DRigidBody", sizeof(KW6DRigidBody),
                                              &KW6DRigidBody::Create, nullptr};

namespace {

KWQuat Conjugate(const KWQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }
KWVector PerAxis(const KWVector& a, const KWVector& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
KWQuat Pure(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }
KWQuat Add(const KWQuat& a, const KWQuat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
KWQuat Scale(const KWQuat& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

}  // namespace

void* KW6DRigidBody::Create()
{
    void* mem = MemAlloc(sizeof(KW6DRigidBody));
    return mem ? new (mem) KW6DRigidBody() : nullptr;
}

void KW6DRigidBody::SetMass(float mass)
{
    // This needs the old mass, so it comes before the base call. Going from mass 2 to 4 gives a
    // scale of 0.5, which halves the inverse inertia as the body gets heavier.
    const float scale = m_Mass * InverseMass(mass);
    m_InvInertia.x *= scale;
    m_InvInertia.y *= scale;
    m_InvInertia.z *= scale;
    KW6DParticleBase::SetMass(mass);
}

void KW6DRigidBody::ResetForces()
{
    m_Torque = {0, 0, 0, 0};
    m_AngularImpulse = {0, 0, 0, 0};
    ResetLinear();
}

void KW6DRigidBody::IntegrateRigid(float dt)
{
    SavePrevious();
    IntegrateLinear(dt);
    const KWVector w = m_AngularVelocity;
    const KWVector alpha = PerAxis(m_InvInertia, m_Torque);
    const KWQuat q = m_Orientation;
    // q += dt/2 (q w) + dt^2/4 (q alpha - 2 |w|^2 q), w and alpha as pure quaternions.
    const KWQuat first = Scale(q * Pure(w), 0.5f * dt);
    const KWQuat second = Scale(Add(q * Pure(alpha), Scale(q, -2.0f * Dot4(w, w))), 0.25f * dt * dt);
    KWQuat next = Add(q, Add(first, second));
    // The orientation above advanced with the old angular velocity, so an angular impulse changes
    // the velocity now and turns the body only from the next step on.
    m_AngularVelocity = w * m_AngularDamping + PerAxis(m_InvInertia, m_Torque) * dt + PerAxis(m_InvInertia, m_AngularImpulse);
    // The sum of the quaternion terms is not of unit length, which the use of the conjugate as the
    // inverse rotation relies on.
    const KWVector n = NormaliseIfLonger4({next.x, next.y, next.z, next.w}, 1e-7f);
    m_Orientation = {n.x, n.y, n.z, n.w};
}

void KW6DRigidBody::Integrate(float dt) { IntegrateRigid(dt); }

void KW6DRigidBody::ApplyImpulseAt(const KWVector& impulse, const KWVector& point)
{
    const KWVector r = point - m_Position;
    const KWVector torque = Conjugate(m_Orientation).RotateVector(Cross3(r, impulse));
    AddAngularImpulse(torque);
    float linear = Length3(impulse * m_Mass) - Length3(PerAxis(torque, m_InvInertia));
    if (linear < 0.0f) linear = 0.0f;
    KWVector direction = NormaliseIfLonger4({impulse.x, impulse.y, impulse.z, 0.0f}, 1e-7f);
    direction.w = 0.0f;
    AddImpulse(direction * (linear * m_InvMass));
}

void KW6DRigidBody::OnContact(KWItemPhysics*, const KWContact& contact)
{
    if (!(m_Flags6D & FLAG6D_REACT)) return;
    KWVector d = NormaliseIfLonger4(contact.m_ShapePoint - contact.m_SurfacePoint, 1e-7f);
    d.w = 0.0f;
    // Called even for an active body, because KW6DRigid renews its delay of the rest test in this
    // call, while AddImpulse makes it only for an inactive one.
    SetActive(true);
    ApplyImpulseAt(d * (-m_ContactImpulse * contact.m_Depth), contact.m_SurfacePoint);
}

void KW6DRigidBody::SetQueryBounds(KWCollisionList* list, int iterations)
{
    if (!m_pShapeSet) return;
    const KW6DShapeSet& set = *m_pShapeSet;
    KWVector centre = set.m_Centre;
    centre.w = 0.0f;
    float radius = set.m_Radius;
    if (set.m_Samples) {
        KWVector d;
        // Searches for a smaller sphere around the swept shapes. The centre steps towards the
        // farthest point, first by half its distance and then by half the previous step: 4, 2, 1
        // from a distance of 8. A worse probe is not kept, but the search goes on from it.
        radius = set.FarthestPoint(centre, &d);
        float step = 0.5f * Length3(d);
        d = NormaliseIfLonger4(d, 1e-5f);
        KWVector probe = centre;
        for (int i = 0; i < iterations; ++i) {
            probe = probe + d * step;
            probe.w = 0.0f;
            const float r = set.FarthestPoint(probe, &d);
            if (r < radius) {
                radius = r;
                centre = probe;
            }
            d = NormaliseIfLonger4(d, 1e-5f);
            step *= 0.5f;
        }
    }
    list->m_QueryCentre = centre;
    list->m_QueryRadius = radius;
}

// Needs a shape set and a valid shape number, which ContactResponse checks before the call. A
// depth of exactly 0 still counts as contact.
bool KW6DRigidBody::ContactDepth(const KW6DResponseContact& contact, float* depth) const
{
    const KWMatrix body = GetBodyMatrix();
    const KWVector n = contact.m_Normal;
    if (!(m_Flags6D & FLAG6D_NO_ROTATION)) {
        KWVector placed;
        const KWVector p{contact.m_BodyPoint.x, contact.m_BodyPoint.y, contact.m_BodyPoint.z, 1.0f};
        // The body point is placed with the current pose, so corrections made since the contact
        // was found count: once the body has been lifted out, the depth is negative and the
        // contact is dropped.
        Vec4Transform(&placed, &p, &body);
        *depth = Dot3(contact.m_Point - placed, n);
        return *depth >= 0.0f;
    }
    KWCollisionShape shape = m_pShapeSet->m_pShapes[contact.m_ShapeNumber];
    shape.Transform(body);
    float t[2];
    if (shape.IsType(KWShapeType::Sphere)) {
        const KWVector d = n * Dot3(shape.m_Slots[0] - contact.m_Point, n);
        const float along = Dot3(d, n), length = Length3(d), radius = shape.GetRadius();
        if (along >= 0.0f && radius * radius < length * length) return false;
        *depth = along >= 0.0f ? radius - length : radius + length;
    } else if (shape.IsType(KWShapeType::Capsule)) {
        // The line runs through the contact point along the normal, so a negative root lies below
        // the surface. Of two roots the smaller is the deeper side: 0.5 and -0.3 give a depth of
        // 0.3.
        const int roots = IntersectLineCapsule(contact.m_Point, n, shape, t);
        if (roots == 0) return false;
        *depth = -(roots == 2 && t[1] < t[0] ? t[1] : t[0]);
        if (*depth > 20.0f) return false;
    } else if (shape.IsType(KWShapeType::OrientedBox)) {
        if (IntersectLineOrientedBox(contact.m_Point, n, shape, t) == 0) return false;
        *depth = -(t[1] < t[0] ? t[1] : t[0]);
    } else {
        return false;
    }
    return *depth >= 0.0f;
}

// The response in outline, with r the arm and n the normal in body axes:
//   k = InvMass + |((InvInertia x (r x n)) x r) . n|    (InvMass alone with 0x01)
//   the position moves depth x InvMass / k along the normal; without 0x01 the
//   orientation turns by theta = InvInertia x (r x n) x depth / k (the rotation of
//   angle |theta| about theta);
//   with u the contact velocity: J = (target - u) / k, Velocity += InvMass J and
//   AngularVelocity += s InvInertia x (r x J), s = 0.5 without 0x01, else 1.
void KW6DRigidBody::ContactResponse(const KW6DResponseContact& contact)
{
    if (!m_pShapeSet || !m_Active || contact.m_ShapeNumber >= m_pShapeSet->m_ShapeCount) return;
    float depth;
    if (!ContactDepth(contact, &depth)) return;

    const bool noRotation = (m_Flags6D & FLAG6D_NO_ROTATION) != 0;
    const KWQuat toBody = Conjugate(m_Orientation);
    const KWVector n = contact.m_Normal;
    const KWVector nb = toBody.RotateVector(n);
    KWVector r = noRotation ? toBody.RotateVector(contact.m_Point - m_Position) : contact.m_BodyPoint;
    r.w = 0.0f;
    const KWVector turn = PerAxis(m_InvInertia, Cross3(r, nb));
    // The inverse mass felt at the contact along the normal; the turning term raises it for
    // contacts that can spin the body. InverseMass gives 1e-30 instead of 0 for a mass of 0, which
    // keeps the divisions by k defined.
    const float k = noRotation ? m_InvMass : m_InvMass + std::fabs(Dot3(Cross3(turn, r), nb));

    // With InvMass 1, k 2 and depth 0.1 the shift covers 0.05 and leaves the rest to the turn;
    // with rotation off k equals InvMass and the shift covers the whole depth.
    m_Position = m_Position + n * (depth * m_InvMass / k);
    if (!noRotation) {
        const KWVector theta = turn * (depth / k);
        const float angle = Length3(theta);
        if (angle > 1e-7f) {
            const KWQuat rotation = KWQuat::FromAxisAngle({theta.x / angle, theta.y / angle, theta.z / angle, angle});
            const KWQuat turned = m_Orientation * rotation;
            const KWVector q = NormaliseIfLonger4({turned.x, turned.y, turned.z, turned.w}, 1e-7f);
            m_Orientation = {q.x, q.y, q.z, q.w};
        }
    }

    // The impulse works at the corrected pose.
    const KWQuat turnedToBody = Conjugate(m_Orientation);
    const KWVector u = m_Velocity + m_Orientation.RotateVector(Cross3(m_AngularVelocity, r));
    const float un = Dot3(u, n);
    // A body already moving away keeps its velocity, though its pose has been corrected.
    if (!(un < 0.0f)) return;
    const KWVector tangential = u - n * un;
    // With un = -4, restitution 0.25 and friction 0.5, the target leaves the surface at 1 and
    // keeps half of the sliding velocity.
    const KWVector target = tangential * (1.0f - m_Friction) - n * (un * m_Restitution);
    KWVector j = (target - u) * (1.0f / k);
    j.w = 0.0f;
    m_Velocity = m_Velocity + j * m_InvMass;
    const float s = noRotation ? 1.0f : 0.5f;
    m_AngularVelocity = m_AngularVelocity + PerAxis(m_InvInertia, Cross3(r, turnedToBody.RotateVector(j))) * s;

    const float speed = -un;
    m_ImpactSpeed += speed;
    if (m_pShapeSet->m_pImpacts) m_pShapeSet->m_pImpacts->Raise(contact.m_ShapeNumber, speed);
    // The cap at 1 keeps a hard impact from reversing the motion: with a damping of 0.1, a speed
    // of 5 halves the velocity and one of 20 stops it.
    if (m_ImpactDamping > 1e-7f) m_Velocity = m_Velocity * (1.0f - std::fmin(1.0f, speed * m_ImpactDamping));
    if (m_AngularImpactDamping > 1e-7f)
        m_AngularVelocity = m_AngularVelocity * (1.0f - std::fmin(1.0f, speed * m_AngularImpactDamping));
}

void KW6DRigidBody::CollideBody(KW6DBodyContactSet* set)
{
    // The count test also guards the read of the first contact below.
    if (!set || set->m_Handled || !IsKindOf(set->m_pOther, &s_Class) || !m_pWorld || !set->m_Count) return;
    auto* other = static_cast<KW6DRigidBody*>(set->m_pOther);
    float deepest = set->m_pContacts[0].m_Depth;
    for (uint32_t i = 1; i < set->m_Count; ++i)
        if (set->m_pContacts[i].m_Depth > deepest) deepest = set->m_pContacts[i].m_Depth;
    // Waking comes before the loop because the kind of constraint depends on which bodies are
    // active.
    if (deepest > m_pWorld->m_WakeDepth) {
        SetActive(true);
        other->SetActive(true);
    }
    for (uint32_t i = 0; i < set->m_Count; ++i) {
        const KW6DBodyContact& c = set->m_pContacts[i];
        if (!m_Active) {
            // This body stands still: the other one meets it as it would the world.
            KWVector n = NormaliseIfLonger4(c.m_PointB - c.m_PointA, 1e-5f);
            n.w = 0.0f;
            m_pWorld->AddContactConstraint(KW6DConstraint::MakeWorldContact(
                other, c.m_PointB, other->ToBodyFrame(c.m_PointB), n, c.m_Depth, other->m_Level));
        } else if (other->m_Active) {
            m_pWorld->AddContactConstraint(
                KW6DConstraint::MakeBodyContact(this, other, c.m_Values, m_Level < other->m_Level ? m_Level : other->m_Level));
        } else {
            // The points are swapped against the first branch, so the normal again runs from the
            // still body's point to the moving body's.
            KWVector n = NormaliseIfLonger4(c.m_PointA - c.m_PointB, 1e-5f);
            n.w = 0.0f;
            m_pWorld->AddContactConstraint(
                KW6DConstraint::MakeWorldContact(this, c.m_PointA, ToBodyFrame(c.m_PointA), n, c.m_Depth, m_Level));
        }
    }
}

void KW6DRigidBody::WriteBack()
{
    if (!m_pOwner) return;
    if (!m_pVisualItem) {
        m_pOwner->SetPosition(m_Position);
        m_pOwner->SetRotation({m_Orientation.x, m_Orientation.y, m_Orientation.z, m_Orientation.w});
        return;
    }
    KWVector relative;
    KWQuat owner;
    RelativePosition(&relative, &owner);
    // The owner's rotation times this one gives the body's orientation again: about a shared axis,
    // an owner at 30 degrees and a body at 50 leave 20 for the visual item.
    const KWQuat rotation = Conjugate(owner) * m_Orientation;
    m_pVisualItem->SetPosition(relative);
    if (m_pVisualItem->m_RotationOrder == KW_EULER_QUAT)
        m_pVisualItem->SetRotation({rotation.x, rotation.y, rotation.z, rotation.w});
    else
        m_pVisualItem->SetRotation(rotation.ToEuler(m_pVisualItem->m_RotationOrder));
}
