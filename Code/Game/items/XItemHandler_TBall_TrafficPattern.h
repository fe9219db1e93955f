#pragma once
// A traffic-pattern ball: the track's pattern feed starts it at a row of its lane; it runs
// along its path's points once and parks at the lane end, idle for the next row.
#include "Code/Game/items/XItemHandler_TBall.h"

class XItemHandler_TBall_TrafficPattern : public XItemHandler_TBall {
public:
    XItemHandler_TBall_TrafficPattern() { m_KindFlags = KIND_TRACK | KIND_ALONG_PATH | KIND_PARK_AT_END; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
