/*
 * Runs the repair of a broken switch on top of the common device behaviour. AdvanceRepair adds
 * time frame by frame until the repair-needed flag drops, which also ends CanInteract; a reset
 * message or Init raises the flag again.
 */
#include "Code/Game/items/XTrigger_FixSwitch.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_FixSwitch.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Kordwell/app/KWFrameRate.h"

#include <algorithm>

const KWClassRecord XTrigger_FixSwitch::s_Class = {&XTrigger_Interact::s_Class, "XTrigger_FixSwitch",
                                                   int32_t(sizeof(XTrigger_FixSwitch)), &XTrigger_FixSwitch::Create,
                                                   nullptr};

void* XTrigger_FixSwitch::Create() { return CreateOf<XTrigger_FixSwitch>(); }

void XTrigger_FixSwitch::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    // The base sets m_On from the record, which AdvanceRepair later tests before firing the
    // outputs.
    XTrigger_Interact::Init(record, zoneCode, mapIndex);
    m_RepairNeeded = 1;
    m_RepairTime = 0.0f;
}

uint32_t XTrigger_FixSwitch::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    XTrigger_Interact::ReceiveMessage(message, sender);
    if (message & MSG_RESET) {
        // This follows the base handling, so a reset combined with an on or off bit still ends at
        // the starting value.
        m_On = uint8_t(m_Parameters[0] & 0xFF);
        m_RepairNeeded = 1;
        m_RepairTime = 0.0f;
        KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
        if (IsKindOf(handler, &XItemHandler_FixSwitch::s_Class)) static_cast<XItemHandler_FixSwitch*>(handler)->Break();
    }
    return kNothing;
}

float XTrigger_FixSwitch::GetRepairFraction() const
{
    const float duration = GetRepairDuration();
    return duration > 0.0f ? std::clamp(m_RepairTime / duration, 0.0f, 1.0f) : 0.0f;
}

float XTrigger_FixSwitch::AdvanceRepair()
{
    m_RepairTime += g_FrameRate.frameFactor * (1.0f / 60.0f);
    // At a frame factor of 1 and a duration of 2 seconds, 60 calls give about 0.5. With a duration
    // of 0 the fraction stays 0, yet the first frame of positive length completes the repair.
    const float progress = GetRepairFraction();
    const float duration = GetRepairDuration();
    if (m_RepairTime > duration) {
        m_RepairTime = duration;
        m_RepairNeeded = 0;
        // Only a switch that is on queues its outputs when the repair completes.
        if (m_On) m_State |= STATE_OUTPUTS_PENDING;
    }
    return progress;
}

int32_t XTrigger_FixSwitch::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    block.PutByte(24, m_On);
    block.PutFloat(28, m_RepairTime);
    block.PutByte(32, m_RepairNeeded);
    return block.Append(buffer);
}

bool XTrigger_FixSwitch::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // A failed read returns before any field is changed. The offsets below must match those in
    // SaveState.
    if (!block.Read(buffer, size, "XTrigger_FixSwitch")) return false;
    TakeStateBlock(block);
    m_On = block.Byte(24);
    m_RepairTime = block.Float(28);
    m_RepairNeeded = block.Byte(32);
    return true;
}
