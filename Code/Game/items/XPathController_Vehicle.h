#pragma once
// XPathController_Vehicle: a platform controller for a road vehicle. It faces the
// vehicle along its heading and slows it in (positive) turns.
#include "Code/Game/items/XPathController_Platform.h"

class XPathController_Vehicle : public XPathController_Platform {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The platform's heading; with option 0x10 and a target point the item faces along
    // it at once (turned by pi while reversing).
    void ComputeHeading() override;
    // The owning trigger's parameter word 2 as a float × 0.1; 1.0 without a trigger or
    // when that gives 0.
    float GetFullSpeed() const;
    // Nothing below a speed of 0.1 unless forced; else the platform's turn, with the
    // speed adapted to it before the one-degree limit (unless forced or the heading was
    // computed this frame).
    void TurnToward(XItemPhysics* physics, bool forced) override;
    // The target speed for a turn of this frame: full speed down to 0 as the turn grows
    // from 10 degrees to pi; turns of 10 degrees or less (and all negative turns) keep
    // full speed unless the target speed is kept.
    void AdaptSpeedToTurn(float turn);

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_KeepTargetSpeed = 0;
};
