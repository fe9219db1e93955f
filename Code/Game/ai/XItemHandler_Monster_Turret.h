#pragma once
// XItemHandler_Monster_Turret: the monsters that do not walk but turn a turret towards
// their target. The turret states (tracking, shutting down, coming back, the pitched
// shot) write the target yaw and call the aim step, which turns the turret yaw at most
// the aim rate along the shortest way and shows it by posing the turn animation; the
// kinds with a turning sound play it while the turret moves. The four kinds differ in
// aim rate, aimed bone, sound and parts; EP05 turns slower and never across the 0/2 pi
// seam. XItemHandler_Monster_TurretBot is a stationary bot that turns only its head.
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XMonsterBuild.h"
#include "Code/Game/ai/XTurretAim.h"

class XItemHandler_Monster_Turret : public XItemHandler_Monster, public XTurretAim {
public:
    static constexpr float kAimRate = 0.05235988f;  // 3 degrees
    static constexpr HashCode kHitSound = 0x1AF0026C;
    // A hit with this flag kills the turret at once.
    static constexpr uint32_t kHitKills = 0x400000;
    // Smaller steps count as standing still for the turning sound.
    static constexpr float kStillStep = 0.001f;
    static constexpr float kDegreesPerRadian = 57.29578f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;

    // The AI character's reset (the builder), then aim rate, turret and target yaw 0,
    // active.
    bool SetUp() override;
    // The hit sound on a hit; a killing hit takes all health.
    bool OnHit() override;
    // The monster's spawn, then physics flag 0x4 in both flag words.
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    // pi without a target; else from the turret yaw to the heading to the target.
    float GetAngleToTarget() override;

    XItemHandler_AI_Character* GetTurretCharacter() override { return this; }
    // One step towards the target yaw (the shortest way, at most the aim rate); the aim
    // yaw follows; the turn animation posed at the relative yaw; the turning sound. The
    // step taken.
    float TurnAimTowardsTarget() override;
    void SetDeactivated() override { m_Deactivated = 1; }
    void SetActivated() override { m_Deactivated = 0; }

    // The turning sound of the kind (0: silent) and whether it needs the target in sight.
    virtual HashCode GetTurningSound() const { return 0; }
    virtual bool TurningSoundNeedsSight() const { return true; }

    float m_AimRate = kAimRate;
    // The turn animation's pose: the relative turret yaw in degrees, [0, 360).
    float m_TurnPose = 0.0f;

protected:
    // Requests the turn animation and, while it is current, poses it at the angle.
    void PoseTurn(float radians);
    // Starts the turning sound on a moving frame (in sight when the kind asks), stops it
    // on a still one.
    void UpdateTurningSound(float step);
};

class XItemHandler_Monster_EP02_Turret : public XItemHandler_Monster_Turret {
public:
    static constexpr HashCode kTurningSound = 0x1AF0015E;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;
    bool SetUp() override;
    void BuildBehaviour() override;
    HashCode GetTurningSound() const override { return kTurningSound; }
};

class XItemHandler_Monster_EP04_Turret : public XItemHandler_Monster_Turret {
public:
    static constexpr HashCode kTurningSound = 0x1AF00164;
    static constexpr uint32_t kBehaviourFlag = 0x80000;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;
    bool SetUp() override;
    void BuildBehaviour() override;
    HashCode GetTurningSound() const override { return kTurningSound; }
};

// Turns at 1.5 degrees a step by the plain difference of the wrapped yaws, so never
// across the seam; it does not aim a bone and its sound needs no sight.
class XItemHandler_Monster_EP05_Turret : public XItemHandler_Monster_Turret {
public:
    static constexpr float kSlowAimRate = 0.02617994f;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;
    bool SetUp() override;
    void BuildBehaviour() override;
    float TurnAimTowardsTarget() override;
    // Stops the turning sound as well.
    void SetDeactivated() override;
    HashCode GetTurningSound() const override { return XItemHandler_Monster_EP02_Turret::kTurningSound; }
    bool TurningSoundNeedsSight() const override { return false; }
};

class XItemHandler_Monster_EP06_Turret : public XItemHandler_Monster_Turret {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;
    bool SetUp() override;
    void BuildBehaviour() override;
};

class XItemHandler_Monster_TurretBot : public XItemHandler_Monster {
public:
    static constexpr HashCode kHeadBone = 0x0E000009;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;
    // The AI character's reset, then the head follows the aim.
    bool SetUp() override;
    void BuildBehaviour() override;
    // A killing hit takes all health; without health the head stops following.
    bool OnHit() override;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};
