#pragma once
// XPath_Linear: a path whose controllers steer straight from point to point: arrival
// within a squared distance of 0.075, the passed-point latch, a step along the heading
// and the overshoot test.
#include "Code/Game/items/XPath.h"

class XPath_Linear : public XPath {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    bool IsArrived(const KWVector& offset, float* outDistanceSq, int32_t previous, int32_t target, float parameter,
                   bool threeD) override;
    void LatchPassed(uint8_t* state, uint8_t* latch, float value) override;
    KWVector GetStep(const KWVector& position, const KWVector& heading, float speed, int32_t count, bool reversing,
                     float* parameter) override;
    bool IsOvershoot(const KWVector& step, float limit) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
