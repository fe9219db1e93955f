/*
 * Counts on messages up and off messages down, and marks the outputs as pending when the count
 * reaches word 0. Distance plays no part.
 */
#include "Code/Game/items/XTrigger_Counter.h"

#include "Code/Game/items/XTriggerStateBlock.h"

const KWClassRecord XTrigger_Counter::s_Class = {&XTrigger::s_Class, "XTrigger_Counter",
                                                 int32_t(sizeof(XTrigger_Counter)), &XTrigger_Counter::Create, nullptr};

void* XTrigger_Counter::Create() { return CreateOf<XTrigger_Counter>(); }

void XTrigger_Counter::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_Count = 0;
}

uint32_t XTrigger_Counter::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    return kNothing;
}

uint32_t XTrigger_Counter::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) {
        ++m_Count;
        // The test is for equality and only after an increase. With a target of 3, the third on
        // message fires and the fourth does not; dropping from 3 to 2 and rising again fires once
        // more.
        if (m_Count == int32_t(m_Parameters[0])) m_State |= STATE_OUTPUTS_PENDING;
    }
    if ((message & MSG_OFF) && m_Count > 0) --m_Count;
    // Reset comes last and wins over the other bits, but outputs already marked as pending stay
    // so.
    if (message & MSG_RESET) m_Count = 0;
    return kNothing;
}

int32_t XTrigger_Counter::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    // LoadState reads the count from this same offset, so the two must change together.
    block.PutWord(24, uint32_t(m_Count));
    return block.Append(buffer);
}

bool XTrigger_Counter::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // A failed read returns before anything is taken over, leaving the present state and count as
    // they were.
    if (!block.Read(buffer, size, "XTrigger_Counter")) return false;
    TakeStateBlock(block);
    m_Count = int32_t(block.Word(24));
    return true;
}
