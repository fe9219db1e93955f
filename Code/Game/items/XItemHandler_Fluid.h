#pragma once
// XItemHandler_Fluid: turns its item's mesh into a rippling fluid surface. Its set-up
// (called by XTrigger_Fluid) checks that the mesh is deformable with one vertex per cell
// of the trigger's grid (words 0 and 1), attaches a KWPFluid as the item's physics,
// shapes the first waves from words 2 to 5, and with option 0x1 (word 6) the surface is
// damped and pushed at a random inner cell every word 7 frames.
#include "Code/Game/items/XItemHandler.h"

class KWPFluid;
class KWTrigger;

class XItemHandler_Fluid : public XItemHandler {
public:
    static constexpr uint32_t OPT_AGITATED = 0x1;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The effect list gets no owner.
    bool SetUp() override { return true; }
    // The random disturbance.
    bool UpdateActive() override;

    // See the source; true when the fluid is made.
    bool SetUpFluid();
    // The item's fluid physics; null without one.
    KWPFluid* GetFluid() const;

    int32_t m_Columns = 0;
    int32_t m_Rows = 0;
    uint32_t m_Options = 0;
    int32_t m_Countdown = 0;
    int32_t m_Period = 0;

private:
    // Pushes a random inner cell by the depth (a grid of at least 3 x 3 only).
    void DisturbRandomCell(float depth);
};
