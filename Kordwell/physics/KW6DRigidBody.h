#pragma once
// KW6DRigidBody: a point mass with an orientation and angular motion (angular values in
// body axes). A bridge plank is one. Other items' contacts push it (with FLAG6D_REACT),
// and its contacts with other bodies become constraints of the physics world.
#include "Kordwell/physics/KW6DParticleBase.h"

class KW6DRigidBody : public KW6DParticleBase {
public:
    KW6DRigidBody() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    void CollideBody(KW6DBodyContactSet* set) override;
    void OnContact(KWItemPhysics* other, const KWContact& contact) override;
    void Integrate(float dt) override;
    void ResetForces() override;
    void WriteBack() override;
    void SetQueryBounds(KWCollisionList* list, int iterations) override;
    void SetMass(float mass) override;
    void ContactResponse(const KW6DResponseContact& contact) override;

    void AddAngularImpulse(const KWVector& v) { m_AngularImpulse = m_AngularImpulse + v; }
    // An impulse J at the world point p: its torque (in body axes) as angular impulse,
    // and what the torque does not take as linear impulse along J.
    void ApplyImpulseAt(const KWVector& impulse, const KWVector& point);
    void SavePrevious()
    {
        m_PrevPosition = m_Position;
        m_PrevOrientation = m_Orientation;
    }

    static void* Create();
    static const KWClassRecord s_Class;

    KWVector m_InvInertia{1, 1, 1, 1};  // per body axis
    KWQuat m_Orientation = KWQuat::Identity();
    KWQuat m_PrevOrientation = KWQuat::Identity();
    KWVector m_AngularVelocity{0, 0, 0, 0};  // body axes, radians per second
    KWVector m_Torque{0, 0, 0, 0};
    KWVector m_AngularImpulse{0, 0, 0, 0};
    float m_AngularDamping = 0.999f;
    float m_AngularImpactDamping = 0.0f;

protected:
    void IntegrateRigid(float dt);
    // The depth of the contact along its normal by the body's shape (or its body point);
    // false when there is no contact to answer.
    bool ContactDepth(const KW6DResponseContact& contact, float* depth) const;
};
