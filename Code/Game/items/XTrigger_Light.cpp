/*
 * Keeps the light's on/off state in one byte, apart from the item: Init seeds it and messages
 * change it without touching the item, so a message is kept even before the item is made.
 */
#include "Code/Game/items/XTrigger_Light.h"

#include "Code/Game/items/XItemHandler_Light.h"

const KWClassRecord XTrigger_Light::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Light",
                                               int32_t(sizeof(XTrigger_Light)), &XTrigger_Light::Create, nullptr};

void* XTrigger_Light::Create() { return CreateOf<XTrigger_Light>(); }

void XTrigger_Light::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    m_On = uint8_t(record.m_Parameters[0] & 0xFF);
}

void XTrigger_Light::Activate()
{
    // A repeated call keeps the item and runs the base activation again.
    if (!m_pItem) m_pItem = CreateItem(nullptr, &XItemHandler_Light::s_Class, 0, 0, 20);
    if (m_pItem) XTrigger::Activate();
}

uint32_t XTrigger_Light::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    ApplyOnOffMessage(m_On, message);
    return kNothing;
}
