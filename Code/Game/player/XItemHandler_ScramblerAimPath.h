#pragma once
// Stand-in for the scrambler throw's preview arc (the item-effects issue builds it): a
// handler with a class record of its own that keeps the path it is given.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItemHandler_ScramblerAimPath : public XItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Keeps the arguments and counts the call.
    void SetPath(const KWVector& start, const KWVector& end, float gravity, float launchHeight, int32_t points);

    KWVector m_Start = {0, 0, 0, 0};
    KWVector m_End = {0, 0, 0, 0};
    float m_Gravity = 0.0f;
    float m_LaunchHeight = 0.0f;
    int32_t m_Points = 0;
    int32_t m_PathCalls = 0;
};
