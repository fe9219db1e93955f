/*
 * Adds a one-byte count of what has been made to a script trigger and gives its item the pickup
 * generator's handler. Init clears the count, and SaveState and LoadState carry it in the state
 * record, so a restored trigger still counts what it made before against its budget.
 */
#include "Code/Game/items/XTrigger_Pickup_Generator.h"

#include "Code/Game/items/XItemHandler_PickupGenerator.h"

const KWClassRecord XTrigger_Pickup_Generator::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Pickup_Generator",
                                                          int32_t(sizeof(XTrigger_Pickup_Generator)),
                                                          &XTrigger_Pickup_Generator::Create, nullptr};

void XTrigger_Pickup_Generator::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    XTrigger_Script::Init(record, zoneCode, mapIndex);
    m_Made = 0;
}

void XTrigger_Pickup_Generator::Activate() { ActivateScriptItem(&XItemHandler_PickupGenerator::s_Class); }

int32_t XTrigger_Pickup_Generator::SaveState(XBinaryBuffer& buffer) { return SaveStateWithByte(buffer, m_Made); }

bool XTrigger_Pickup_Generator::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    return LoadStateWithByte(buffer, size, "XTrigger_Pickup_Generator", m_Made);
}
