#pragma once
// A joy-ride ball: it loops its lane, counts laps at the lap markers of its path (done
// after two) and, at points of kind 4, sends the point's value to each of its track
// trigger's links named by the point's mask.
#include "Code/Game/items/XItemHandler_TBall.h"

class XItemHandler_TBall_JoyRide : public XItemHandler_TBall {
public:
    XItemHandler_TBall_JoyRide() { m_KindFlags = KIND_TRACK | KIND_RIDER | KIND_ALWAYS_VISIBLE; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The joy-ride frame.
    bool UpdateActive() override;

    uint8_t m_LapsDone = 0;
    int32_t m_LastSegment = -1;
    uint16_t m_LapCount = 0;
};
