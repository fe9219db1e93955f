#pragma once
// KWItemPhysicsSphere: the engine's rolling ball. One sphere with a position, a
// velocity, an orientation and a spin, stepped 60 times a second whatever the frame
// rate (velocities are units per step), colliding with the map and other items'
// meshes through a collision list, bouncing, rolling with friction and spin, lifting
// on request and pushing other spheres apart.
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWItemPhysicsExt.h"

#include <cstdint>

class KWCollisionList;

// The eleven settings floats; KWItemPhysicsSphere::DeriveCoefficients turns the raw
// values of Bounce, Friction, SpinGrip, DriveSpin and DriveSpeedLimit into run-time
// coefficients in place.
struct KWSphereSettings {
    float Radius;
    float GravityScale;
    float Mass;
    float Bounce;
    float Friction;
    float SpinGrip;
    float DriveSpin;
    float SpinLimit;
    float MaxSpeed;
    float DriveAccel;
    float DriveSpeedLimit;
};
static_assert(sizeof(KWSphereSettings) == 11 * sizeof(float));

// Fills the settings with the defaults a new sphere starts from, in field order: 0, 1,
// 1, 0, 0.5, 0.5, 1, 1, the largest float (no speed limit), 0, 0.
KWSphereSettings* InitSphereMotionParams(KWSphereSettings* settings);

class KWItemPhysicsSphere : public KWItemPhysicsExt {
public:
    enum : uint32_t {
        STEP_NO_WRITE = 0x01,          // the frame does not move the owning item
        STEP_MOTION_PER_SECOND = 0x02, // Motion is per second: each resolution with contacts scales it by 1/60
        STEP_MOTION_FIRST = 0x04,      // Motion and ExtraMotion move the sphere at the start of the frame
        STEP_KEEP_NORMALS = 0x08,      // near-vertical normals are not straightened
        STEP_TWO_STEPS = 0x10,         // two steps every frame; the shown position is the physics one
    };
    static constexpr float kGravityStep = -0.0027222221f;  // 9.8 / 3600: one step's fall
    static constexpr float kMaxSweepSamples = 1024.0f;

    KWItemPhysicsSphere();
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // Slot 4: the whole per-frame step.
    void ResolveCollisions() override { Step(); }
    bool FillContact(XItemContactRecord* record) override;
    void RespondToContact(XItemContactRecord* record) override { CollideWithSphere(record); }
    void SetVelocity(const KWVector& perSecond) override;
    void GetVelocity(KWVector* out) override { *out = m_Velocity; }
    float GetRadius() override { return 1.0f; }
    void SetLink(KWItemAnimator* animator) override;
    // Slots 22 and 23.
    virtual void Resolve(KWCollisionList* list);
    virtual void ApplyLift();

    bool Place(const KWVector& position, const KWSphereSettings& settings);
    void SetParameters(const KWSphereSettings& settings);
    void DeriveCoefficients();
    void Drive(const KWVector& direction, float spinDamping);
    void SetLift(float amount, bool force, bool applyNow);
    void GetOrientation(KWQuat* out) const { *out = m_Orientation; }
    void SetPosition(const KWVector& position);
    void ResetShape();
    void Step();
    void CollideWithSphere(XItemContactRecord* record);
    void ApplyRollingFriction(const KWVector& sliding, const KWVector& arm, const KWVector& normal);

    // The sweep sample count of a step: |velocity| / (0.8 radius), truncated, limited
    // to 0..1024 (NaN gives 0).
    uint32_t SweepSamples() const;

    static void* Create();
    static const KWClassRecord s_Class;

    KWItemAnimator* m_pLink = nullptr;  // when set, the only mesh the sphere collides with
    KWVector m_Gravity{0, 0, 0, 0};
    KWVector m_Position{0, 0, 0, 0};
    KWVector m_ShownPosition{0, 0, 0, 0};
    KWVector m_Velocity{0, 0, 0, 0};
    KWVector m_GroundNormal{0, 1, 0, 0};
    KWVector m_DriveForce{0, 0, 0, 0};
    KWQuat m_Orientation = KWQuat::Identity();
    KWQuat m_Spin = KWQuat::Identity();
    KWQuat m_SpinStep = KWQuat::Identity();
    float m_PendingLift = 0.0f;
    float m_SpinDamping = 1.0f;
    float m_LiftCeiling = 0.5f;
    KWSphereSettings m_Settings;
    KWCollisionShape m_Shape;
    float m_TimeAccumulator = 0.0f;
    float m_TimeRate = 1.0f;
    uint32_t m_StepFlags = 0;
    uint8_t m_SpinDampingPending = 0;
    uint8_t m_ClearOfContact = 0;
    uint8_t m_Grounded = 0;

private:
    void OneStep();
    void GatherCandidates(KWCollisionList* list);
};
