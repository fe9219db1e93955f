#pragma once
// XItemHandler_PlayerBall: the hero rolled into a ball. It rides a sphere physics body
// (XItemPhysicsSphere) that the move stick drives; it boosts, takes boost pads, jumps,
// brakes, hovers in fan updrafts, bumps track balls and other items, takes hits and dies
// by falling through the floor, shrinking or losing its health. The walking player's
// data, health, animation requests and camera hooks are kept; the race and chase forms
// derive from this class and change the frame through the hooks declared last.
//
// The ball's files: XItemHandler_PlayerBall.cpp (set-up, placement, frame, hits and
// deaths), XItemHandler_PlayerBall_Drive.cpp (rolling, boost, pads, jumps, fans, body
// parts) and XItemHandler_PlayerBall_Contacts.cpp (item contacts, rolling sounds).
#include "Code/Game/app/XRandomSoundSequence.h"
#include "Code/Game/app/XSoundEmitter.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KWItemPhysicsSphere.h"

#include <cstdint>

class KWItemAnimator_Anim;
class XItemPhysicsSphere;

class XItemHandler_PlayerBall : public XItemHandler_Player {
public:
    // Ball flags.
    enum : uint32_t {
        BALL_BOOSTING = 0x1,
        BALL_DYING = 0x4,
        BALL_RAIL = 0x8,            // the chase form: riding a rail
        BALL_OBSTACLE = 0x10,       // the chase form: an obstacle hit is being handled
        BALL_ROUGH = 0x20,          // on a surface of class 1
        BALL_SLIPPERY = 0x40,       // on a surface of class 256
        BALL_SPUN_OUT = 0x80,       // the race forms: the class-1 (or 256) hit was taken
    };
    // Move states the ball uses.
    enum : uint8_t {
        BALL_STAND = 2,
        BALL_ROLL = 4,
        BALL_JUMP = 5,
        BALL_FALL = 7,
        BALL_LANDED = 10,
        BALL_HOVER = 19,
        BALL_HIT = 26,
        BALL_SPIN_OUT = 28,
        BALL_DYING_STATE = 29,
        BALL_FALLEN = 47,
        BALL_SHRINKING = 48,
    };
    // The sphere's move flag set while the shell has broken (only the balls use it).
    static constexpr uint32_t MOVE_SHELL_BROKEN = 0x800000;
    // The sphere's hover flag (its flag word).
    static constexpr uint16_t kSphereHover = 0x1;
    // The sphere's own surface classes.
    enum : uint16_t {
        SURFACE_ROUGH = 1,
        SURFACE_HARMFUL = 2,
        SURFACE_SHRINK = 4,
        SURFACE_ATTACK = 32,
        SURFACE_OBSTACLE = 64,
        SURFACE_RAIL = 128,
        SURFACE_SLIPPERY = 256,
    };

    static constexpr HashCode kNoSound = 0xFFFFFFFFu;
    // Parts of the ball's character file.
    static constexpr HashCode kBallFile = 0x01000049;
    static constexpr HashCode kShellPart = 0x02000022, kInnerPart = 0x02000020, kBodyAnim = 0x0300000E,
                              kGlowPart = 0x02000073;
    // The file and entity whose data items 2 and 3 list the boost and bump sounds.
    static constexpr HashCode kSoundDataFile = 0x010000CA, kSoundDataEntity = 0x14000011;
    static constexpr int32_t kBoostSoundItem = 2, kBumpSoundItem = 3;
    // Fixed sounds.
    static constexpr HashCode kBoostLoop = 0x1AF0039B, kBoostStart = 0x1AF0039E, kPadStart = 0x1AF0039D,
                              kPadLoop = 0x1AF003A0, kBumpSound = 0x1AF003A1, kShrinkSound = 0x1AF003EE;
    // Effects.
    static constexpr HashCode kDamageSmoke = 0x1100000E, kEffectFile = 0x0100004A, kBumpEffect = 0x04000077,
                              kSparksPlain = 0x040002B2, kSparksFlag = 0x040002F7, kSplashEntity = 0x0400008A,
                              kShellPieces = 0x040000CC, kLandingDust = 0x0400027A, kAttackMarker = 0x10000009;
    static constexpr HashCode kStaggerFile = 0x0100005D, kStaggerGroundParticle = 0x11000004,
                              kStaggerDazedParticle = 0x11000008;
    // Animations.
    static constexpr HashCode kRollAnim = 0x09000003, kHitAnim = 0x09000005, kLandAnim = 0x09000011,
                              kDeathAnim = 0x09000065, kMultiUseAnim = 0x090000AB, kFallAnim = 0x090000AF,
                              kShrinkAnim = 0x090000B7;
    // Controls.
    static constexpr int kActionMultiUse = 4, kActionBoost = 9, kActionJump = 10, kActionBrake = 11;
    // Camera presets of the follow mode.
    static constexpr int32_t kPresetRoll = 14, kPresetHover = 15, kPresetShrink = 16;
    // The tuning table (rows by ball kind 2..4) and the sound table (rows by sound row).
    static constexpr int kTuningColumns = 13, kSoundColumns = 10;
    static const float kTuning[3][kTuningColumns];
    static const HashCode kSounds[3][kSoundColumns];
    // Boost energy spent a frame by the race forms (a full charge lasts 350 frames) and
    // recharged while the control is released.
    static constexpr float kBoostSpend = 0.0028571428f, kBoostRecharge = 0.002f;
    static constexpr float kPadSeconds = 1.5f;
    static constexpr float kGravityScale = 6.25f, kDriveAccel = 0.001f, kDriveSpeedLimit = 0.0002f;
    static constexpr float kGlowStep = 0.6981317f;

    XItemHandler_PlayerBall();
    // The bump sequence, the boost sequence and the second emitter go (members), then the
    // player's destructor runs.
    ~XItemHandler_PlayerBall() override = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // ----- Set-up and placement -----
    bool SetUp() override;
    // Places the ball at the item's position and yaw on a new sphere; false without item.
    bool PlaceOnItem();
    bool PlaceAt(const KWVector& position);
    // The item's rotation and the sphere's orientation from the start heading.
    void RefreshOrientation();
    void OnSkinChanged(uint32_t word) override;
    bool ApplyAnimationRequest() override;

    // ----- Frame -----
    bool UpdateActive() override;
    void UpdateBlocked() override;
    bool EquipWeaponSlot(int32_t slot) override { (void)slot; return false; }
    float GetPickupAttractRange() const override { return 2.8f; }
    KWVector* GetPickupAttractOffset(KWVector* out) const override
    {
        *out = {0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }

    // ----- Jumps, fans -----
    bool TryJump() override;
    void UpdateAirborne() override;
    bool CatchFan() override;
    void UpdateFanFloat() override;
    void ReleaseFan() override;
    bool ApplyBoostPad(KWTrigger* pad) override;

    // ----- Hits and deaths -----
    bool OnHit() override;
    bool ReactToHit() override;
    void StaggerFromGround() override;
    void StaggerDazed() override;
    void StaggerConfused() override;
    void StartKnockBack() override;
    void ReactByState() override;
    void AttachInvulnerabilityEffect() override {}
    void UpdateDeath() override;
    void CheckDrowning() override;
    void TryShrink() override;

    // ----- The ball's own hooks (the race and chase forms override them) -----
    virtual void BounceOverObstacle() {}
    virtual void CrashIntoObstacle() {}
    virtual void UpdateBodyParts();
    virtual void UpdateSpeedEffects();
    virtual bool UpdateRollAnimation(float spinDamping);
    virtual void UpdateRolling();
    virtual void StartBoost();
    virtual bool CanBoost() { return true; }
    virtual void UpdateRollSounds();
    virtual void CollideWithItems();
    virtual bool UpdateBall();
    // The lean the camera reads for a ball subject.
    virtual float GetCameraLean() const { return 0.0f; }
    virtual void OnBumpedTrackBall() {}

    // ----- Helpers -----
    // The tuning row of the control mode byte; a byte outside 2..4 (cut-scenes and other
    // player forms write it too) takes the row of this form's own kind.
    const float* Tuning() const;
    virtual uint8_t OwnKind() const { return 2; }
    uint8_t BallKind() const;
    XItemPhysicsSphere* Sphere() const;
    KWItemAnimator* FindPart(HashCode code) const;
    // The landing sound, dust and animation at the level.
    void PlayLandingEffect(int32_t level);
    // Creates, binds and attaches the part animators in order; false (the failure text
    // logged once) when one cannot be made or bound.
    bool AttachParts(const HashCode* codes, int count);
    // The two sound sequences loaded, shuffled, their interval 10.
    void LoadSequences();
    // Adds the sound row's column to the emitter at the level and sets its volume.
    void AddRowSound(int column, int32_t level, int32_t volume);
    HashCode RowSound(int column) const;
    void DriveSphere(const KWVector& direction, float spinDamping);
    // The drive shared by the forms: speed, boost, brake, stick or pad, the drive speed,
    // the sphere drive and speed cap, the item on the sphere. The race forms take no
    // jump or MULTIUSE here and brake when slowing down. False without item, physics or
    // controls; *damping is the spin damping used.
    bool DriveRoll(bool race, float* damping);
    // The states the forms share after the drive: standing, rolling, airborne, hovering
    // (false for any other state).
    bool RunRollState(float damping);
    void UpdateHover();
    void SetGlowColour(float alpha);
    // The boost glow fades in while boosting (out otherwise) and the boost attack runs
    // with the flags that go with it.
    void UpdateBoostGlow();
    // Angles wrapped to [-pi, pi]; the quaternion of a yaw (order 4); an item's rotation
    // read as the quaternion the ball keeps there; a part given a quaternion rotation.
    static float WrapPi(float a);
    static KWQuat YawQuat(float yaw);
    static KWQuat ItemQuat(const XItem* item);
    static void SetQuat(KWPlacementItem* node, const KWQuat& q);

    // ----- Fields -----
    KWSphereSettings m_SphereSettings;
    KWItemAnimator_Anim* m_pBodyAnimator = nullptr;
    XSoundEmitter m_SecondSounds;
    XRandomSoundSequence m_BoostSequence;
    XRandomSoundSequence m_BumpSequence;
    KWVector m_StartDirection = {0, 0, 0, 0};
    KWVector m_LastPosition = {0, 0, 0, 0};
    float m_WobblePhase = 0.0f;
    float m_FacingYaw = 0.0f;
    float m_BallSpeed = 0.0f;
    float m_DriveSpeed = 0.0f;
    float m_WheelAngle = 0.0f;
    float m_GlowSpin = 0.0f;
    float m_PadBoostTime = 0.0f;
    float m_LastGroundHeight = 0.0f;
    float m_DistanceRolled = 0.0f;
    float m_RailMix = 0.0f;
    float m_SurfaceMix = 0.0f;
    int8_t m_JumpCooldown = 0;
    uint32_t m_BallFlags = 0;
    uint8_t m_SoundRow = 0;
};
