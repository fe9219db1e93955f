#pragma once
// KW6DParticleBase: a point mass with an optional shape set. It integrates a constant
// force and accumulated impulses over a time step (seconds), collides its shapes with
// sub-sampled sweeps, answers contacts with position correction, restitution and
// friction, and writes its position back to its item.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KW6DObject.h"

class KWPlacementItem;
struct KW6DResponseContact;

class KW6DParticleBase : public KW6DObject {
public:
    static constexpr float kGravity = -9.81f;
    static constexpr float kMaxImpulsePerMass = 80.0f;  // what one integration may apply

    KW6DParticleBase();
    // Frees the shape set.
    ~KW6DParticleBase() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    uint32_t GetShapeCount() override;
    void GetWorldShape(uint32_t index, KWCollisionShape* out) override;
    void GetBoundsCentre(KWVector* out) override;
    float GetBoundsRadius() override;
    void GetVelocity(KWVector* out) override { *out = m_Velocity; }
    bool IsInactive() override { return !m_Active; }
    void Integrate(float dt) override;
    void Step(float dt) override;
    void ResetForces() override;
    void WriteBack() override;
    KW6DShapeSet* GetShapeSet() override { return m_pShapeSet; }

    // Slots 28-30.
    virtual void SetQueryBounds(KWCollisionList* list, int iterations);
    virtual void SetMass(float mass);
    virtual void ContactResponse(const KW6DResponseContact& contact);

    // Impulse += v; wakes the body when it is inactive.
    void AddImpulse(const KWVector& v);
    void CollideShapes(KWCollisionList* list);

    // The body's orientation (identity for a point mass) and its rotation-and-
    // translation matrix; a world point in the body's frame (w 0).
    KWQuat GetBodyOrientation() const;
    KWMatrix GetBodyMatrix() const;
    KWVector ToBodyFrame(const KWVector& p) const;

    // 1/m for m > 0, else 1e-30.
    static float InverseMass(float m) { return m > 0.0f ? 1.0f / m : 1e-30f; }

    static void* Create();
    static const KWClassRecord s_Class;

    KWVector m_Position{0, 0, 0, 0};
    KWVector m_PrevPosition{0, 0, 0, 0};
    KWVector m_Velocity{0, 0, 0, 0};   // units per second
    KWVector m_Force{0, 0, 0, 0};
    KWVector m_Impulse{0, 0, 0, 0};
    KW6DShapeSet* m_pShapeSet = nullptr;  // owned
    KWPlacementItem* m_pVisualItem = nullptr;
    float m_Mass = 1.0f;
    float m_InvMass = 1.0f;
    float m_LinearDamping = 0.9999f;
    float m_ImpactDamping = 0.0f;
    float m_Restitution = 0.0f;
    float m_Friction = 0.5f;
    float m_GravityScale = 1.0f;
    float m_ImpactSpeed = 0.0f;

protected:
    void IntegrateLinear(float dt);
    void ResetLinear();
    // The owner's rotation as a quaternion (converted by its rotation order).
    static KWQuat ItemRotation(const KWPlacementItem* item);
    // The pose relative to the owner that the visual item shows; false without an owner.
    bool RelativePosition(KWVector* out, KWQuat* ownerRotation) const;
};
