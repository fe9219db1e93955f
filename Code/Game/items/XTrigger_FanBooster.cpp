/*
 * Keeps a boost value and an on flag that a linked fan reads directly when it sums its lift.
 * ProcessKind runs the on time and clears the flag at its end; the only message acted on here is
 * the one that switches it on.
 */
#include "Code/Game/items/XTrigger_FanBooster.h"

#include "Kordwell/app/KWFrameRate.h"

#include <cmath>

const KWClassRecord XTrigger_FanBooster::s_Class = {&XTrigger::s_Class, "XTrigger_FanBooster",
                                                    int32_t(sizeof(XTrigger_FanBooster)), &XTrigger_FanBooster::Create,
                                                    nullptr};

void* XTrigger_FanBooster::Create() { return CreateOf<XTrigger_FanBooster>(); }

void XTrigger_FanBooster::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_OnTime = 0.0f;
}

float XTrigger_FanBooster::GetBoost() const { return std::fabs(GetParameter(0)) * 0.1f; }

uint32_t XTrigger_FanBooster::ProcessKind()
{
    const int32_t onTime = int32_t(m_Parameters[1]);
    if (m_On && onTime >= 1) {
        // Milliseconds of one 60 Hz frame, scaled by the frame factor.
        m_OnTime += g_FrameRate.frameFactor * 16.666666f;
        // The limit must be passed, not just reached: with 40 ms and a frame factor of 1, the
        // third frame brings about 50 and switches it off.
        if (m_OnTime > float(onTime)) {
            m_OnTime = 0.0f;
            m_On = 0;
        }
    }
    return 3;
}

uint32_t XTrigger_FanBooster::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // A message while already on changes nothing, so it does not extend the running time.
    if ((message & MSG_ON) && !m_On) m_On = 1;
    return 3;
}
