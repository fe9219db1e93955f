#pragma once
// XItemHandler_Sweeper_Boss_Corvax: the rider of the final fight. Hidden below its seat
// machine until the fight's final phase, it then sits on one machine after another: it
// pops up, chooses between attacks and taunts, leaves and hops along the row of machines
// to a random other one. It can be hit only while it attacks or has popped up; every
// counted hit sends it hopping and raises the fight's stage, the fifth defeats it and
// enables link 0 of the player's trigger. It publishes its hits left and the phase to
// the application's final-boss status. Its animations report their progress with event
// 0x16000007, kept as the character's second animation flag (the signal).
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItemHandler_Sweeper_Boss;
class XTrigger_Sweeper_Boss_Controller;

class XItemHandler_Sweeper_Boss_Corvax : public XItemHandler_Character {
public:
    enum : uint8_t {
        STATE_IDLE = 0,
        STATE_HOPPING = 1,
        STATE_LEAVING = 2,
        STATE_POPPED_UP = 3,
        STATE_CHOOSING = 4,
        STATE_TAUNT = 5,
        STATE_ATTACK_A = 6,
        STATE_ATTACK_7 = 7,
        STATE_ATTACK_B = 8,
        STATE_HIT = 9,
        STATE_DEFEATED = 10,
    };
    static constexpr HashCode kFile = 0x01000051, kSubFile = 0x08000001;
    static constexpr HashCode kSeatLocator = 0x10000036;
    static constexpr HashCode kEventSignal = 0x16000007, kEventFire = 0x1600001F;
    static constexpr HashCode kAnimIdle = 0x09000004, kAnimLeave = 0x09000008, kAnimPopUp = 0x09000107;
    static constexpr HashCode kAnimHopUp = 0x09000105, kAnimHopDown = 0x09000104;
    static constexpr HashCode kAnimAttackA = 0x09000025, kAnimAttackB = 0x09000027;
    static constexpr HashCode kAnimTauntLow = 0x0900002D, kAnimTauntMid = 0x0900007E, kAnimTauntHigh = 0x09000109;
    static constexpr HashCode kAnimHit = 0x09000029, kAnimHitHard = 0x0900002A, kAnimDefeated = 0x09000065;
    static constexpr int32_t kSeats = 5;
    static constexpr float kChooseFrames = 50.0f;
    static constexpr float kTurnRate = 0.1f;
    static constexpr float kHiddenDepth = 6.0f;

    // Asks for the rider's sub-file.
    XItemHandler_Sweeper_Boss_Corvax();
    ~XItemHandler_Sweeper_Boss_Corvax() override = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool UpdateActive() override;
    // 0x16000007 keeps the signal, 0x1600001F fires a missile at the player; every event
    // answers 1.
    int PostEvent(uintptr_t record, uintptr_t value) override;
    bool OnHit() override;

    // The machine the rider sits on: the controller's machine of `m_CurrentPart`.
    XItemHandler_Sweeper_Boss* GetSeat() const;
    void HopStep();
    void Idle();
    void Leave();
    void ChooseAttack();
    uint8_t GetSignal() const { return m_AnimFlags[1]; }

    uint8_t m_BossState = STATE_IDLE;
    uint8_t m_CurrentPart = 2;
    uint8_t m_TargetPart = 2;
    uint8_t m_HitsLeft = 5;
    uint8_t m_AttackStep = 0;
    uint8_t m_Seated = 0;
    uint8_t m_Vulnerable = 0;
    float m_AttackTimer = 0.0f;
    uint8_t m_FinalPhase = 0;
    uint8_t m_HopRequest = 0;
    XTrigger_Sweeper_Boss_Controller* m_pController = nullptr;

private:
    void Attack(uint8_t state, HashCode anim);
    void Taunt();
};
