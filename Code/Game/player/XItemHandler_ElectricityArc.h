#pragma once
// Stand-in for the electricity arc's handler (the item-effects issue builds the arc):
// a handler with a class record of its own that keeps the end points it is given.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItemHandler_ElectricityArc : public XItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Keeps the ends and the first-frame flag and counts the call.
    void SetEndPoints(const KWVector& start, const KWVector& end, uint8_t firstFrame);

    KWVector m_Start = {0, 0, 0, 0};
    KWVector m_End = {0, 0, 0, 0};
    uint8_t m_FirstFrame = 0;
    int32_t m_EndPointCalls = 0;
};
