#pragma once
// XItemHandler_AI_Character: the handler of every AI-driven character (monsters,
// non-player characters, bosses). On top of the character handler it runs two lists of
// behaviour states (the main list and a second one for independent parts), keeps the
// character on its navigation mesh, moves and turns it for the states, tests line of
// sight to its target, takes hits into a health byte, spawns its death explosion and
// registers itself with the AI manager for as long as it lives. Kinds give it their
// behaviour in BuildBehaviour.
#include "Code/Game/ai/AI_ControllerList.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWBaseParticleSys;
class KWItemAnimator;
class KWItemRender;
class KWItemRender_SkinAnim;
class KWPlacementItem;
class XTrigger_AI_Character;
class XTrigger_AvoidRadius;
class XNavMesh;

class XItemHandler_AI_Character : public XItemHandler_Character {
public:
    // Behaviour flags.
    enum : uint32_t {
        BF_NEVER_ATTACKER = 0x1,
        BF_TURN_ON_SPOT = 0x2,
        BF_TURN_ANIMATIONS = 0x4,
        BF_FLAGGED_HITS = 0x8,
        BF_FREE_ATTACKS = 0x10000,
        BF_NO_NAV_HOLD = 0x20000,
        BF_ONE_HIT = 0x40000,
        BF_ALWAYS_ATTACKER = 0x100000,
    };
    // Hit-test flags OnHit reads.
    enum : uint32_t {
        HIT_DOUBLE = 0x100,
        HIT_NO_DAMAGE = 0x401C,
        HIT_NOT_CHARACTERS = 0x80000,
        HIT_OWN = 0x200000,
        HIT_FLAGGED = 0x80000000u,
    };
    // Animations.
    static constexpr HashCode kIdleAnim = 0x09000004, kWalkAnim = 0x09000003, kTurnAnim = 0x09000028,
                              kTurnLeftAnim = 0x09000035, kTurnRightAnim = 0x09000036, kBlendList = 0x09000002;
    // Events.
    static constexpr HashCode kEventAnimEnd = 0x16000001, kEventAnimFlag = 0x16000007,
                              kEventAttackRecord = 0x1600000a, kEventEffectA = 0x16000021,
                              kEventEffectB = 0x16000022, kEventDeath = 0x16000026, kEventFoot = 0x16000035,
                              kEventEffectC = 0x1600003f;
    static constexpr HashCode kReachMarker = 0x10000027;
    // The entity of the player's final-boss variant.
    static constexpr HashCode kFinalBossPlayerEntity = 0x03000014;
    static constexpr float kDefaultTurnRate = 7.853982f;
    static constexpr float kNoTarget = 999999.0f;
    static constexpr int kProbeCount = 8;
    // The physics' game flag while the nav mesh holds the character.
    static constexpr uint32_t kNavHoldFlag = 0x20000;
    // The item kinds of the bosses' parts, spared the one-hit rules.
    static constexpr uint8_t kFirstSparedKind = 14, kLastSparedKind = 21;
    static constexpr uint8_t kNpcKind = 11, kWatchBotKind = 87, kPlayerKind = 0;
    static constexpr const char* kNoBoneText = "XItemHandler_AI_Character::AttachAnimator - Unable to find bone %s\n";

    XItemHandler_AI_Character();
    ~XItemHandler_AI_Character() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The record of an AI character handler class by its name (the monsters' and the
    // non-player characters' classes); null for another name.
    static const KWClassRecord* FindClass(const char* name);

    // ----- Handler operations -----
    // Reset: every field to its reset value, the default idle first in the main list,
    // then BuildBehaviour.
    bool SetUp() override;
    int PostEvent(uintptr_t record, uintptr_t value) override;
    bool RunDormant() override { return SwitchOn(); }
    bool UpdateActive() override { return UpdateCharacter(); }
    bool UpdateHidden() override { return UpdateCharacter(); }
    bool OnHit() override;
    // A cut-scene's animation command pauses the AI and plays the animation.
    void OnScriptCharacterCommand(int32_t value, bool flag) override { PauseAIAndPlayAnimation(HashCode(value), flag); }

    // ----- Added operations -----
    // The spawner's ignore-region flag.
    virtual void OnSpawned(XTrigger_AI_Character* trigger);
    // The staggered think: line of sight or ground probe in turn, lighting, mesh search,
    // the lists' thinks.
    virtual void Think();
    virtual void BuildBehaviour() {}
    virtual void MoveForward(float speed, float turnRate);
    virtual void DriveAtSpeed(float fraction);
    virtual bool NeedsTurnOnSpot(float headingError);
    virtual void TurnOnSpot(float headingError, float turnRate, HashCode animation);
    virtual bool IsSelfWithinHomeRange(float margin)
    {
        (void)margin;
        return true;
    }
    virtual bool IsWithinHomeRange(XItem* item, float margin)
    {
        (void)item, (void)margin;
        return true;
    }
    virtual void SetHeading(float angle);
    virtual void KeepOnNavMesh();
    virtual void RemoveSelf();
    // The spawning trigger (when there is one) is marked dead, its death outputs pending
    // when its options ask for them.
    void MarkSpawnerDone();
    virtual bool RunRecordHitTests();
    virtual void OnRecordHitTestHit(XItem* item) { (void)item; }
    virtual bool IsTargetNear() { return GetDistanceSquaredToTarget() < 20.0f * 20.0f; }
    virtual float GetAngleToTarget();
    virtual void FindNavMesh();
    virtual void SpareOperation(uint32_t value) { (void)value; }
    virtual void SpareOperation2() {}
    virtual int32_t GetAttackPriority() { return 0; }
    virtual void AddAttackPriority(int32_t delta) { (void)delta; }
    virtual bool MayTurnInPlace() { return true; }
    virtual bool CanStartAttack();
    virtual bool MayAttack();
    virtual void UpdateNavMeshHold();
    virtual void UpdateNpcGrounding();

    // ----- States and animation -----
    // The walk's playback rate: the skeletal animator's play speed while the walk is the
    // current animation (the root motion follows it, so a walk at rate 0 stands still).
    // Any other animation plays at rate 1.
    void SetWalkPlaybackRate(float rate);
    bool AddController(AI_Controller* controller, int list);
    bool RemoveController(AI_Controller* controller);
    // Channel with bit 0x80: the main animation (record hit tests cleared when it
    // changes, or always when forced); else extra animator n.
    void RequestChannelAnimation(HashCode animation, uint8_t channel);
    void ForceChannelAnimation(HashCode animation, uint8_t channel);
    // Pauses both lists and plays the main animation until the animation-end event.
    void PauseAIAndPlayAnimation(HashCode animation, bool force);
    void ResumeAI();
    // Extra animator n, or null.
    KWItemAnimator_Anim* GetExtraAnimator(int n) const
    {
        return n >= 0 && n < m_ExtraAnimators.GetCount() ? m_ExtraAnimators[n] : nullptr;
    }
    // Appends an extra animator (animation 0); its channel index.
    int AddExtraAnimator(KWItemAnimator_Anim* animator);

    // ----- Attachments -----
    // A skeletal animator bound to the skin of the file, on the item, carried by the
    // bone of the bone marker (placed at the position marker and aimed at the direction
    // marker when they are given); its extra-animator index. A file that cannot be
    // loaded or bound, or a missing bone, is logged and answers the main channel (255).
    uint8_t AttachAnimator(HashCode geoFile, HashCode skin, HashCode boneMarker, HashCode positionMarker,
                           HashCode directionMarker, bool mode);
    // The same for an entity (type 0x02) or script (type 0x04) object; the animator, or
    // null (logged) for a file that cannot be loaded, another object type or a missing
    // bone.
    KWItemAnimator* AttachAnimator(HashCode geoFile, HashCode object, HashCode boneMarker, HashCode positionMarker,
                                   HashCode directionMarker);
    // A script item of the file at the position; null (logged) when the file cannot be
    // loaded.
    XItem* CreateScript(HashCode geoFile, HashCode script, const KWVector& position);
    // The bone of the marker follows aim yaw and pitch after every bone evaluation.
    void SetAimBone(HashCode marker);
    // The skeleton's notify function: reason 1 aims the bone of the handler that owns
    // the skeleton's root item, then hands the skeleton to that handler's effect list.
    static void BoneAimCallback(int reason, KWItemRender* component);
    void AimBone(KWItemRender_SkinAnim* skeleton);
    // The item's rotation times the rotation of the Euler angles (Z, X, Y order).
    static void RotateItemByEuler(KWPlacementItem* item, float x, float y, float z);
    // The impact model (by the ground material) at the item on the ground height.
    XItem* SpawnGroundImpactEffect();
    KWItemRender_SkinAnim* GetSkeleton() const;

    // ----- Targeting -----
    // The player, the watch-bot while the player steers it, or null while the AI must
    // ignore the player.
    XItem* GetTarget() const;
    float GetDistanceSquaredToTarget() const;
    void TestLineOfSight();
    bool HoldsAttackToken() const;
    // MayAttack's vertical reach test alone: false while the target is out of reach (the
    // watch-bot's hysteresis, the player's height above its ground); true without a target.
    bool IsTargetReachable();
    bool IsOnPlayerMesh() const;
    bool IsHeldByPlayerMagnet() const;
    void SetDesiredHeadingTo(const KWVector& point);

    // ----- Hits and death -----
    // Chance n > 1: only when the shared generator's draw is divisible by n. Explosion
    // kind A (one-hit flag) or B, the attacker as the other item; RemoveSelf with remove.
    bool SpawnDeathExplosion(int32_t chance, bool remove);
    // Starts a record hit test from an attack event (the limit's oldest goes first).
    void StartRecordHitTest(const uint8_t* record);
    void ClearRecordHitTests();
    // Watches the particle system with the hit test (taken over; deleted on refusal):
    // the test runs each frame while the current view's particle manager lists the
    // system and goes with it once it does not. False for a null system or test.
    bool WatchParticleSystem(KWBaseParticleSys* system, XAttackHitTest* test);
    int GetRecordHitTestCount() const { return m_RecordHitTests.GetCount(); }
    XAttackHitTest* GetRecordHitTest(int i) const { return m_RecordHitTests[i]; }

    // ----- Movement and navigation -----
    void TurnTowardsHeading(float turnRate);
    // The avoid-radius areas' turn of the desired heading.
    void SteerAroundAvoidAreas();
    // Measures the blocked ratio and stores this frame's step velocity and position.
    void MeasureMovement();
    void TrackTriangle();
    // Traces the eight probe directions, scaled by the radius, on the mesh from the item;
    // each blocked probe's correction moves the item back inside (the triangle tracked
    // again). Records each probe's edge and blocked flag; answers the summed correction.
    KWVector PushOffMeshEdges(float radius);
    XNavMesh* GetNavMesh() const;
    void SetPhysicsFlag4(bool on);
    void SetGrounded(bool on);
    void ScaleItem(float factor);
    // The half-angle of a circle of radius r seen from distance d: asin(r / d) outside,
    // growing from pi/2 at the edge to pi at the centre inside (pi there for r = 0 too).
    static float TangentHalfAngle(float r, float d);

    // ----- Fields -----
    GrowableArray<KWBaseParticleSys*> m_WatchedParticles{0, 4};
    GrowableArray<XAttackHitTest*> m_SweepHitTests{0, 4};
    GrowableArray<XAttackHitTest*> m_RecordHitTests{0, 4};
    AI_ControllerList m_MainList;
    AI_ControllerList m_SecondList;
    GrowableArray<KWItemAnimator_Anim*> m_ExtraAnimators{0, 4};
    GrowableArray<HashCode> m_ExtraAnimations{0, 4};
    KWVector m_StepVelocity{0, 0, 0, 0};
    KWVector m_PreviousPosition{0, 0, 0, 0};
    KWVector m_LineOfSightPoint{0, 0, 0, 0};
    KWVector m_ProbeRecords[kProbeCount]{};
    KWVector m_PushBack{0, 0, 0, 0};
    float m_WalkSpeed = 0.0f;
    float m_DefaultTurnRate = kDefaultTurnRate;
    float m_DesiredHeading = 0.0f;
    float m_MinSpeed = 0.0f, m_MaxSpeed = 0.0f;
    float m_BlockedRatio = 0.0f;
    float m_AimYaw = 0.0f, m_AimPitch = 0.0f;
    float m_ProbeRadius = 0.75f;
    float m_CameraProximity = 1.0f;
    uint8_t m_VelocityDriven = 0;
    uint8_t m_TurningOnSpot = 0;
    uint8_t m_TargetVisible = 0;
    uint8_t m_OutOfReach = 0;
    uint8_t m_ProbeBlocked[kProbeCount] = {};
    uint8_t m_UsesNavMesh = 1;
    uint8_t m_IgnoresRegion = 0;
    uint8_t m_Grounded = 1;
    uint8_t m_ThinkToggle = 0;
    uint8_t m_WasHit = 0;
    uint8_t m_RootMotion = 1;
    uint8_t m_ScriptDriven = 0;
    uint8_t m_InCameraView = 0;
    uint8_t m_AimLocked = 0;
    int32_t m_Region = -1;
    int32_t m_Triangle = -1;
    uint8_t m_RecordHitTestLimit = 1;
    int32_t m_NavMesh = 0;
    HashCode m_AimLocator = 0;
    int32_t m_Variant = -1;
    uint32_t m_BehaviourFlags = 0;
    uint16_t m_LastHitSequence = 0xFFFF;
    uint8_t m_HealthByte = 0;
    HashCode m_ExplosionKindA = 0xFFFFFFFFu, m_ExplosionKindB = 0xFFFFFFFFu;
    // Whether the player may lock on to or turn its punch toward the character: 1 while
    // the item is not killed and its health is above 0 (kept by the update and OnHit).
    uint8_t m_Targetable = 1;

protected:
    // The per-frame update of both the active and the hidden state.
    bool UpdateCharacter();
    // The spawning trigger (an AI character trigger), or null.
    XTrigger_AI_Character* GetSpawner() const;
    void UpdateTargetable();
    // The proximity to the game camera; the near-camera render list it would feed does
    // not exist in this program, so only the value is kept.
    void UpdateCameraProximity();
    // Non-player characters: the camera test; false when out of view (no AI runs).
    bool UpdateNpcView();
    // Carries the animator on the bone (logs and answers false when it is missing).
    bool PlaceOnBone(KWItemAnimator* animator, HashCode boneMarker, HashCode positionMarker,
                     HashCode directionMarker);
    void UpdateSweepHitTests();
};
