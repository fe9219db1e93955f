#pragma once
// XPathController_Platform: the controller of a platform that may spin at set rates and
// turn toward its direction of travel. It keeps the heading's yaw for that turn.
#include "Code/Game/items/XPathController.h"

class XPathController_Platform : public XPathController {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The base heading, only with a path.
    void ComputeHeading() override;
    // With option 0x10: the heading yaw = atan2(x, z) of the direction.
    void StoreHeading(const KWVector& direction) override;
    // Spinning platforms (a spin rate above 0.001 squared) move at once, or with option
    // 0x20 only once the physics turns at the full spin rate. Platforms that do not spin
    // turn toward the heading with option 0x10 and, with option 0x20, move only once the
    // turn has finished. True without the game's physics.
    bool CanMove() override;
    // With option 0x10 and no spin rate, the turn toward the heading is made at once.
    bool CanMoveTo() override;
    // The physics' turn velocity about y toward the heading yaw (turned by pi while
    // reversing); limited to one degree a frame unit unless forced or the heading was
    // computed this frame.
    void TurnToward(XItemPhysics* physics, bool forced) override;
    // Sets the physics' turn velocity from the turn of its last update eased toward the
    // spin rate (radians a frame) by the speed smoothing, snapping once within 0.001.
    void ApplySpin(XItemPhysics* physics) { EaseSpin(physics, m_SpinRate); }
    // The same easing toward no spin.
    void ApplySpinDown(XItemPhysics* physics);
    // The turn velocity at the spin rate (on) or stopped (off).
    void SetSpin(XItemPhysics* physics, bool on) { SpinFor(physics, on ? 1.0f : 0.0f); }
    // The turn of a dormant step that runs every `frames` frames: the spin rate's turn
    // of that many frame units at once.
    void CatchUpSpin(XItemPhysics* physics, uint32_t frames) { SpinFor(physics, float(frames)); }

    static void* Create();
    static constexpr float kOneDegree = 0.017453292f;  // radians
    static const KWClassRecord s_Class;

    float m_SpinRate[3] = {0, 0, 0};  // degrees per second about x, y, z
    uint32_t m_Word = 0;
    float m_HeadingYaw = 0.0f;

protected:
    // Into (-pi, pi] by one turn either way.
    static float WrapYaw(float a);
    // The squared spin rate.
    float SpinSq() const;
    // The yaw still to turn toward the heading (turned by pi while reversing), in
    // (-pi, pi], per frame unit.
    float TurnToHeading() const;
    // The turn limited to one degree a frame unit unless forced or the heading was
    // computed this frame.
    float LimitTurn(float turn, bool forced) const;
    // Eases the turn velocity toward the rates (degrees per second).
    void EaseSpin(XItemPhysics* physics, const float rate[3]);
    // The turn velocity at the spin rate times the factor (w 1).
    void SpinFor(XItemPhysics* physics, float factor);
};
