/*
 * Counts time in UpdateRange, while messages only start or stop the count; expiry is signalled
 * through a state bit and not by a direct send.
 */
#include "Code/Game/items/XTrigger_Timer.h"

#include "Code/Game/items/XTriggerStateBlock.h"
#include "Kordwell/app/KWFrameRate.h"

const KWClassRecord XTrigger_Timer::s_Class = {&XTrigger::s_Class, "XTrigger_Timer", int32_t(sizeof(XTrigger_Timer)),
                                               &XTrigger_Timer::Create, nullptr};

void* XTrigger_Timer::Create() { return CreateOf<XTrigger_Timer>(); }

void XTrigger_Timer::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_Elapsed = 0.0f;
}

uint32_t XTrigger_Timer::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    if (m_Running) {
        // A frameFactor of 1 adds 1/60 second, so 60 such frames make one second.
        m_Elapsed += g_FrameRate.frameFactor * (1.0f / 60.0f);
        if (m_Elapsed >= GetParameter(0)) {
            m_Running = 0;
            m_Elapsed = 0.0f;
            m_State |= STATE_OUTPUTS_PENDING;
        }
    }
    return kNothing;
}

uint32_t XTrigger_Timer::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if ((message & MSG_ON) && !m_Running) m_Running = 1;
    // Tested after MSG_ON, so a message carrying both bits leaves the timer stopped and rewound.
    if ((message & MSG_RESET) && m_Running) {
        m_Running = 0;
        m_Elapsed = 0.0f;
    }
    return kNothing;
}

int32_t XTrigger_Timer::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    // The base block fills bytes 0 to 23; LoadState must read these same offsets.
    block.PutByte(24, m_Running);
    block.PutFloat(28, m_Elapsed);
    return block.Append(buffer);
}

bool XTrigger_Timer::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // A failed read returns before any field is changed.
    if (!block.Read(buffer, size, "XTrigger_Timer")) return false;
    TakeStateBlock(block);
    m_Running = block.Byte(24);
    m_Elapsed = block.Float(28);
    return true;
}
