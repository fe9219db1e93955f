#pragma once
// XItemHandler_Fan: the item of an upward fan (XTrigger_Fan). It spins its blades and
// sets its air particles by the fan's lift, and decides when the player is inside the
// fan's air column: the player enters within the entry radius (word 0 x 0.1) and no
// higher above the fan than the lift, leaves beyond the leave radius (word 1 x 0.1), and
// keeps a weaker fan it is already in. Dormant and hidden, it does the same. When the
// item goes (its script ends, its zone leaves the view) while its column holds the
// player, the player is let go of the column: no update would ever release it.
#include "Code/Game/items/XItemHandler.h"

class XTrigger_Fan;

class XItemHandler_Fan : public XItemHandler {
public:
    static constexpr HashCode kBladesEntity = 0x02000012, kParticlesEntity = 0x11000005;
    enum : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
    ~XItemHandler_Fan() override;

    // The blades and particles, then the base update.
    bool Update() override;
    // The air column.
    bool UpdateActive() override;
    bool UpdateDormant() override { return UpdateActive(); }
    bool UpdateHidden() override { return UpdateActive(); }

    // Turns the blades' channels by the angle step about the axis while the fan is on and
    // sets the particle channels' emission by the strength (see the source).
    virtual void AnimateFan(float step, float strength, int32_t axis);

    // The owning fan trigger; null without one.
    XTrigger_Fan* GetFanTrigger() const;
    // The fan's on/off byte (on without a trigger).
    bool IsFanOn() const;

private:
    // The fan trigger whose column held the player at the last update (compared only:
    // the item's owner link is gone by the time the handler is destroyed).
    const KWTrigger* m_pHoldingFan = nullptr;
};
