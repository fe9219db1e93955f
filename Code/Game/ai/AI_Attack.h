#pragma once
// AI_Attack: a strike at the target. It is eligible while the target lies in its range
// box (distance, height difference and, for most attacks, angle) and in sight, no other
// attack started in the last 1.5 seconds and its attack flags allow it; it forces its
// attack animation, runs the character's attack-record hit tests while it plays, and
// can hold a hold animation for a time afterwards. A committed attack keeps its priority
// until it finishes. The variants derive from it and keep its Setup beside their own.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/math/KWVector.h"

class KWBaseParticleSys;
class XItem;
class XItemHandlerEvent;

class AI_Attack : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 50;
    // Attack flags.
    enum : uint32_t {
        AF_NEEDS_TOKEN = 0x1,
        AF_NO_STAMP = 0x2,
        AF_NO_RECORD_TESTS = 0x4,
        AF_NEEDS_COOLDOWN = 0x8,
    };
    // The shared cooldown entry flag 0x8 consumes.
    static constexpr int32_t kCooldownKey = 2;
    static constexpr float kNoHeightLimit = 1000.0f;
    // Attack events.
    static constexpr HashCode kEventFireProjectile = 0x1600001f, kEventBeamOn = 0x16000043,
                              kEventBeamOff = 0x16000044, kEventBoneSweep = 0x16000046;
    // The beam: its sound, its reach ahead of the character and rise above it, the
    // radius of the capsule it tests and the sequence number that test carries.
    static constexpr HashCode kBeamSound = 0x1af002a6;
    static constexpr float kBeamLength = 9.0f, kBeamRise = 0.5f, kBeamRadius = 0.25f;
    static constexpr uint16_t kBeamSequence = 999;
    static constexpr uint32_t kBeamHitFlag = 0x2;
    static constexpr uint8_t kBeamPriority = 20;
    // The bone sweep: the script item that carries its particle system, its lifetime and
    // the most bones it follows.
    static constexpr HashCode kSweepScriptItem = 0x11000008;
    static constexpr float kSweepLifetime = 600000.0f;
    static constexpr int32_t kMaxSweepBones = 255;

    ~AI_Attack() override;
    // Distances are passed plain and stored squared; the hold time becomes frames.
    void Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange, float maxAngle,
               uint8_t committed, HashCode hold, float holdTime, float maxHeightDifference);
    void Reset() override;
    uint8_t GetBasePriority() override { return AttackPriority(true, kNotEligible); }
    void Enter() override;
    void Update() override;
    // The animation end goes to OnAnimationEnd; the attack events (projectile, beam, bone
    // sweep) are handled for every attack kind.
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    void Exit() override;
    const char* GetName() const override { return "AI_Attack"; }

    // The range box test: a target in sight within the distances and height difference
    // and (with the angle) within the maximum angle of the heading.
    bool InRange(bool withAngle) const;
    // Fires the event's projectile at the target under a new attack sequence number: kind
    // the first parameter, start locator the second, speed the (float) third and aim
    // locator the fourth. False when nothing was fired.
    bool FireAtTarget(const XItemHandlerEvent& e);
    // Switches the electric beam on at the beam marker (an arc item made from the
    // player's file, ending 9 units ahead at the character's height + 0.5) with its
    // sound; nothing without the file or the item.
    void AttachBeam();
    // The beam start follows the marker; the drawn arc ends at the first wall or item
    // before the beam end, while the character's own attack test sweeps the whole beam.
    void UpdateBeam();
    // Starts a bone sweep over the particle system (the character's sweep system for the
    // event) from the event: radius, bone count (clamped to 0..255), bone mode and hit
    // flags. False without a system.
    bool StartBoneSweep(const XItemHandlerEvent& e, KWBaseParticleSys* system);
    // The particle system of the first anim-script controller (layer by layer,
    // controller by controller) whose script animator holds the sweep script item.
    static KWBaseParticleSys* FindSweepParticles(XItemHandler_AI_Character* character);
    // The event's float bone count as a count of bones: 0..255, NaN 0.
    static int32_t SweepBoneCount(float value);

    HashCode m_Attack = 0;
    HashCode m_Hold = 0;
    int32_t m_HoldCounter = 0;
    int32_t m_HoldFrames = 0;
    uint8_t m_Holding = 0;
    float m_MinRangeSq = 0.0f, m_MaxRangeSq = 0.0f;
    float m_MaxAngle = 0.0f;
    uint8_t m_Committed = 1;
    uint32_t m_AttackFlags = 0;
    XItem* m_pBeam = nullptr;
    HashCode m_BeamMarker = 0;
    KWVector m_BeamEnd{0, 0, 0, 0};
    float m_MaxHeightDifference = kNoHeightLimit;

protected:
    // The priority in its order: a committed running attack keeps it; then the range
    // test (failing with `failed`), the spacing of attack starts, the token (flag 0x1)
    // and the shared cooldown (flag 0x8, consumed when over).
    uint8_t AttackPriority(bool withAngle, uint8_t failed);
    // Base Enter, the hold state reset and, unless flag 0x2, the manager's last attack
    // start stamped.
    void EnterAttack();
    virtual void OnAnimationEnd();
    // Switches the beam off: its sound stops and its item is killed.
    void BeamOff();
    // The beam marker's pose (the item's position without the marker).
    KWVector BeamStart() const;
};
