/*
 * Answers a controller's questions about straight travel from the arguments alone: a squared
 * distance decides arrival, a two-stage latch records passing a point, and a step is heading times
 * speed and count. Only the overshoot test reads shared state, the frame factor.
 */
#include "Code/Game/items/XPath_Linear.h"

#include "Kordwell/app/KWFrameRate.h"

#include <cmath>
#include <new>

const KWClassRecord XPath_Linear::s_Class = {&XPath::s_Class, "XPath_Linear", int32_t(sizeof(XPath_Linear)),
                                             &XPath_Linear::Create, nullptr};

void* XPath_Linear::Create()
{
    void* mem = MemAlloc(sizeof(XPath_Linear));
    return mem ? new (mem) XPath_Linear() : nullptr;
}

bool XPath_Linear::IsArrived(const KWVector& offset, float* outDistanceSq, int32_t, int32_t, float, bool threeD)
{
    *outDistanceSq = offset.x * offset.x + (threeD ? offset.y * offset.y : 0.0f) + offset.z * offset.z;
    return *outDistanceSq < 0.075f;
}

// The value must fall below 0.2 in one call and rise above it in a later one: 0.5, 0.1, 0.3 sets
// the latch on the third call.
void XPath_Linear::LatchPassed(uint8_t* state, uint8_t* latch, float value)
{
    if (*state == 0) {
        if (value < 0.2f) *state = 1;
    } else if (*state == 1 && *latch == 0 && value > 0.2f) {
        *latch = 1;
    }
}

KWVector XPath_Linear::GetStep(const KWVector&, const KWVector& heading, float speed, int32_t count, bool, float*)
{
    return heading * (speed * float(count));
}

bool XPath_Linear::IsOvershoot(const KWVector& step, float limit)
{
    // At a frame factor of 1, a step of length 30 becomes 0.5, so 0.25 is compared with the limit,
    // which is therefore a squared length.
    const KWVector frame = step * (g_FrameRate.frameFactor / 60.0f);
    const bool threeD = std::fabs(frame.y) > 0.001f;
    const float sq = frame.x * frame.x + (threeD ? frame.y * frame.y : 0.0f) + frame.z * frame.z;
    return sq > limit;
}
