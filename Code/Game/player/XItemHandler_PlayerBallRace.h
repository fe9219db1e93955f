#pragma once
// XItemHandler_PlayerBallRace: the ball racing track balls. Faster tuning (row 1), a
// rationed boost (a full charge lasts 350 frames), a spin-out when it meets rough (class
// 1) ground, a character that leans with the slope, spins its wheel and shows a flame
// on boost pads, and the race camera presets.
#include "Code/Game/player/XItemHandler_PlayerBall.h"

class XItemHandler_PlayerBallRace : public XItemHandler_PlayerBall {
public:
    static constexpr HashCode kFlamePart = 0x0400027B;
    static constexpr int32_t kPresetRace = 17, kPresetRaceReverse = 18;
    static constexpr float kBoostCost = 0.15f;

    XItemHandler_PlayerBallRace() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool SetUp() override;
    float GetPickupAttractRange() const override { return 6.0f; }
    void UpdateBodyParts() override;
    void UpdateRolling() override;
    void StartBoost() override;
    bool CanBoost() override;
    bool UpdateBall() override;
    float GetCameraLean() const override { return m_Bank; }
    uint8_t OwnKind() const override { return 3; }

    // The shared parts of the race forms: the slope lean and bank from a ground normal
    // (rate: the share of the gap closed a frame); the spin-out step of state 28 (true
    // when it ended this frame).
    void UpdateLean(const KWVector& normal, float rate);
    bool UpdateSpinOut();
    // The race set-up's shared steps: sound row, health, control mode, parts (when the
    // item has none), sound sequences registered with the audio manager.
    bool SetUpForm(uint8_t soundRow, uint8_t kind, const HashCode* parts, int count);
    // The flame and rail marker parts: colour (1, 1, 1, 0) and light flag 0x02.
    void PrepareMarker(HashCode code);

    float m_Lean = 0.0f;
    float m_Bank = 0.0f;
    float m_SpinOutTimer = 0.0f;
    float m_SpinAngle = 0.0f;
};
