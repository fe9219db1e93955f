#pragma once
// XItemHandler_FinalBoss_Player: the player during the final fight, seen only through
// the camera. The look-around camera turns it; it always holds the carried scrap gun and
// fires on the fire control, attackers that reach it hit it, and losing its health
// sends the fight's trigger a message (and refills the health) instead of dying.
#include "Code/Game/player/XItemHandler_Player.h"

class XItemHandler_FinalBoss_Player : public XItemHandler_Player {
public:
    static constexpr HashCode kSkinEntity = 0x04000274;
    static constexpr HashCode kReadyAnim = 0x090000C4;
    static constexpr int32_t kGunSlot = 9;
    static constexpr uint8_t kControlMode = 6;
    // The frame units of a held fire control between two shots (a shot when exceeded).
    static constexpr float kAutoFireFrames = 20.0f;
    // Attackers within this horizontal distance reach the player.
    static constexpr float kRepelRangeSq = 9.0f;
    static constexpr float kHitInvulnerableSeconds = 4.0f;
    // The message the fight's trigger gets when the health runs out.
    static constexpr uint32_t kOutOfHealthMessage = 0x1;

    // The character's animation requests and controller start cleared.
    XItemHandler_FinalBoss_Player();
    // The aim overlay off; the weapon goes with the player part.
    ~XItemHandler_FinalBoss_Player() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    // An animation end asks for the ready pose again.
    int PostEvent(uintptr_t record, uintptr_t value) override;
    // 20 per cent of the maximum health and 4 s without hits; out of health, the fight's
    // trigger (link 1 of the owning trigger) gets its message and the health refills;
    // with no owning trigger the game restarts from the continue point.
    bool OnHit() override;
    // Its own skin, control mode 6, the ready pose, the scrap counter symbol.
    void OnSkinChanged(uint32_t word) override;
    // The timer counts down without a flashing model or a sound.
    void UpdateInvulnerability() override;
    // Attackers of game list 1 within 3 units: most are struck, some remove themselves;
    // each costs the player a hit. True when one was struck.
    bool RepelAttackers();
    // The carried gun's shot, when there is a weapon.
    void Fire();

    float m_AutoFireTimer = 0.0f;
};
