#pragma once
// The monster kinds: each answers its own class record and builds its kind's rows
// (XMonsterBuild); a few add states at their spawn. Many also change a few of the AI
// character's operations: the rolling and bouncing kinds move by velocity
// (XItemHandler_Monster_Wheeled.cpp), others attach spinning or aimed parts, explode on
// contact or turn by animation (XItemHandler_MonsterKinds_Logic.cpp), and the fish jumps
// (XItemHandler_Monster_EM07_PiranhaBot.cpp). The turret kinds are in
// XItemHandler_Monster_Turret.h.
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XMonsterBuild.h"
#include "Code/Game/ai/XMonsterKindRows.h"

class AI_Controller;
class KWItemAnimator;
class KWItemAnimator_Anim;
class XItem;
class XItemHandler;

class XItemHandler_Monster_Dogbot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_2Rockets : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    // Two record hit tests at once.
    bool SetUp() override;
};

class XItemHandler_Monster_SpikeBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SawBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShuntBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShuntBot_Boss : public XItemHandler_Monster_ShuntBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_JailBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    bool SetUp() override;
    // The attack group the kinds fill (null before the build).
    AI_Controller* m_pAttackGroup = nullptr;
};

class XItemHandler_Monster_JailBotNormal : public XItemHandler_Monster_JailBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_JailBotLarge : public XItemHandler_Monster_JailBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};

class XItemHandler_Monster_ConstructionBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_GuardBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShieldBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SecurityBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    // Two record hit tests at once.
    bool SetUp() override;
};

class XItemHandler_Monster_EB07_MineBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ThiefBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr float kSlowSpin = 6.2831855f, kFastSpin = 3.0f * kSlowSpin;
    // The largest change of the spin rate a frame (a fixed 1/60 of 6 pi).
    static constexpr float kSpinChange = 18.849556f / 60.0f;
    static const XMonsterSpinner kPart;
    bool SetUp() override;
    void AfterUpdate() override;
    // The spin rate moves towards the fast rate while the target is close, ahead and the
    // attack group is (nearly) ready, else towards the slow rate; the part turns by it.
    void SpinStep();
    KWItemAnimator* m_pPart = nullptr;
    float m_SpinRate = kSlowSpin, m_TargetSpinRate = kSlowSpin;
    AI_Controller* m_pAttackGroup = nullptr;
};

class XItemHandler_Monster_SpinTop : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr HashCode kClashFile = 0x0100002E, kClashScript = 0x04000277;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    void AfterUpdate() override;
    bool CanStartAttack() override { return true; }
    // Turns away from the other item (not from the watch-bot), then the clash effect.
    void OnItemCollision(XItemHandler* other) override;
    void OnRecordHitTestHit(XItem* item) override { SpawnClashEffect(item); }
    // The clash script between the two, unless one of them already shows one.
    void SpawnClashEffect(XItem* other);
    XItem* m_pClashEffect = nullptr;
};

class XItemHandler_Monster_EQ02_MineBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterSpinner kPart;
    bool SetUp() override;
    void AfterUpdate() override;
    KWItemAnimator* m_pPart = nullptr;
};

class XItemHandler_Monster_Sweeper : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_MalfBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    bool CanStartAttack() override { return true; }
};

class XItemHandler_Monster_EW07_Dodgem : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    // A hit with flag 0x10 takes all health.
    bool OnHit() override;
    bool CanStartAttack() override { return true; }
    // Turns away from the other item (not from the watch-bot).
    void OnItemCollision(XItemHandler* other) override;
};

class XItemHandler_Monster_EW09_Armoured : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    static constexpr HashCode kWheelFile = 0x01000045, kWheelSkin = 0x03000012, kWheelBone = 0x0E000070;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    void AfterUpdate() override;
    KWItemAnimator_Anim* m_pWheels = nullptr;
};

class XItemHandler_Monster_Wheeled : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static constexpr float kDamping = 0.985f;
    bool SetUp() override;
    void AfterUpdate() override;
    // Turns (on the spot when it must), plays the walk at a rate that follows the speed
    // and, velocity-driven, drives.
    void MoveForward(float speed, float turnRate) override;
    // The velocity turned by the heading change and rebounding at 40 %; the yaw stays.
    void SetHeading(float heading) override;
    // Turns towards the desired heading (turn rate -1: the default) and thrusts along the
    // yaw (speed is not used).
    virtual void DriveStep(float speed, float turnRate);
    KWVector m_Velocity{0, 0, 0, 0};
    KWVector m_Thrust{0, 0, 0, 0};
    float m_Damping = kDamping;
    float m_ThrustStrength = 0.0f;
};

class XItemHandler_Monster_EB11_MagnaBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    enum TurnState : int32_t { kTurnIdle = 0, kTurnByAnimation = 1, kTurnByRotation = 3 };
    static constexpr HashCode kEventTurnAnimation = 0x16000004;
    bool SetUp() override;
    void BeforeUpdate() override { m_Walked = 0; }
    void AfterUpdate() override;
    void MoveForward(float speed, float turnRate) override;
    int PostEvent(uintptr_t record, uintptr_t value) override;
    bool NeedsTurnOnSpot(float headingError) override;
    void TurnOnSpot(float headingError, float turnRate, HashCode animation) override;
    int32_t m_TurnState = kTurnIdle;
    uint8_t m_Walked = 0;
    uint8_t m_AnimationPending = 0;
    HashCode m_TurnAnimation = 0;
};

class XItemHandler_Monster_EB10_RollerBot : public XItemHandler_Monster_Wheeled {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr float kThrustStrength = 10.0f;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    // Stops dead when the hit takes the last health.
    bool OnHit() override;
};

class XItemHandler_Monster_EW08_Flambe : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
};

class XItemHandler_Monster_EW08_FlambeLarge : public XItemHandler_Monster_EW08_Flambe {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};

class XItemHandler_Monster_EQ04_Mine : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr HashCode kExplosion = 0x52000006;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    // The contact test: a target within 1 unit horizontally sets the mine off.
    void AfterUpdate() override;
    // The player touching it sets it off.
    void OnItemCollision(XItemHandler* other) override;
    // The explosion and the removal, once.
    void Explode();
};

class XItemHandler_Monster_EF01_Mine : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    static constexpr HashCode kLoopSound = 0x1AF00150;
    static const XMonsterSpinner kPart;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    void AfterUpdate() override;
    // Any hit without flag 0x10 sets it off (a repeat of the last hit, or a removed
    // mine, nothing); with the flag, the normal hit.
    bool OnHit() override;
    // The player touching it sets it off.
    void OnItemCollision(XItemHandler* other) override;
    // A mine on a flying path keeps off the mesh.
    void FindNavMesh() override;
    void UpdateNavMeshHold() override;
    KWItemAnimator* m_pPart = nullptr;
    uint32_t m_PathMine = 0;
};

class XItemHandler_Monster_EF01_MineLarge : public XItemHandler_Monster_EF01_Mine {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};

class XItemHandler_Monster_EQ03_Spider : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterSpinner kPart;
    bool SetUp() override;
    void AfterUpdate() override;
    KWItemAnimator* m_pPart = nullptr;
    float m_SpinRate = 0.0f;
};

class XItemHandler_Monster_EB12_EvilBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW10_Minion : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterSpinner kPart;
    static const XMonsterMotion kMotion;
    bool SetUp() override;
    void AfterUpdate() override;
    KWItemAnimator* m_pPart = nullptr;
};

class XItemHandler_Monster_EB14_Minion : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static const XMonsterSpinner kPart;
    bool SetUp() override;
    void AfterUpdate() override;
    KWItemAnimator* m_pPart = nullptr;
};

class XItemHandler_Monster_EB13_KnightBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr HashCode kAimBone = 0x0E000070, kAimFrom = 0x10000019, kAimTo = 0x1000001A;
    // The aim step before the AI update.
    void BeforeUpdate() override { AimPart(); }
    // The first extra animator's part placed at the first marker, its forward axis
    // pointing at the second.
    void AimPart();
};

class XItemHandler_Monster_EB15_Launcher : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB16_KnuckleBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW11_FatBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EF03_EvilBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    static constexpr HashCode kLoopSound = 0x1AF00155;
    static const XMonsterSpinner kPart;
    bool SetUp() override;
    void AfterUpdate() override;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    KWItemAnimator* m_pPart = nullptr;
};

// The jumping fish: it waits under the water surface (its spawner's height), jumps at
// fixed intervals from near its spawner towards a point near one of its targets (the
// distance triggers linked to the spawner), its body following the arc, and splashes
// each time it crosses the surface.
class XItemHandler_Monster_EM07_PiranhaBot : public XItemHandler_Monster {
public:
    static constexpr HashCode kFile = 0x01000066, kFinEntity = 0x02000039, kFinBone = 0x0E000070,
                              kFinFrom = 0x10000019, kFinTo = 0x1000001A, kProbe = 0x1000000F;
    static constexpr HashCode kUnderwaterSound = 0x1AF00388, kAirSound = 0x1AF00387, kSplashSound = 0x1AF00389;
    static constexpr HashCode kSplashScripts[2] = {0x0400029C, 0x0400029D};
    static constexpr float kFinSpin = -18.849556f;
    static constexpr float kGravity = 12.74f;
    // How far below the surface it waits.
    static constexpr float kDepth = 1.0f;

    XItemHandler_Monster_EM07_PiranhaBot() = default;
    ~XItemHandler_Monster_EM07_PiranhaBot() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;

    bool SetUp() override;
    // Projectile physics, the spawner's jump settings and targets, the underwater sound.
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    // The fin's spin, the countdown and launch, the body along the flight, the clamp
    // below the surface and the surface test.
    void AfterUpdate() override;
    // A point at random in the disc about the centre (its height the centre's).
    static KWVector RandomPointInDisc(const KWVector& centre, float radius);
    // The sounds and the splash script of a surface crossing at the probe's x and z.
    void Splash(const KWVector& probe);

    int32_t m_JumpInterval = 0;
    int32_t m_Countdown = 0;
    float m_JumpHeight = 0.0f;
    KWItemAnimator* m_pFin = nullptr;
    float m_FinSpin = kFinSpin;
    uint8_t m_Jumping = 0;
    uint8_t m_AboveSurface = 0;
    GrowableArray<KWVector> m_Targets{0, 16};
    GrowableArray<float> m_TargetRadii{0, 4};

private:
    // The launch from near the spawner towards a target.
    void Launch();
};

class XItemHandler_Monster_TestAnimBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
};
