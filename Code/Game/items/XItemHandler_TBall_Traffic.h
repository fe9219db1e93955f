#pragma once
// A traffic ball: it loops its lane for the whole level.
#include "Code/Game/items/XItemHandler_TBall.h"

class XItemHandler_TBall_Traffic : public XItemHandler_TBall {
public:
    XItemHandler_TBall_Traffic() { m_KindFlags = KIND_TRACK; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
