/*
 * Makes the scripted item, with word 1 choosing the lists it joins, and then runs the base
 * activation.
 */
#include "Code/Game/items/XTrigger_MagneticScript.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_MagneticScript.h"

const KWClassRecord XTrigger_MagneticScript::s_Class = {&XTrigger_Script::s_Class, "XTrigger_MagneticScript",
                                                        int32_t(sizeof(XTrigger_MagneticScript)),
                                                        &XTrigger_MagneticScript::Create, nullptr};

void* XTrigger_MagneticScript::Create() { return CreateOf<XTrigger_MagneticScript>(); }

void XTrigger_MagneticScript::Activate()
{
    if (m_pItem) return;
    XItem* item = CreateItem(nullptr, &XItemHandler_MagneticScript::s_Class, 2, m_Parameters[1] ? 0x9000u : 0x1400u, 20);
    if (!item) return;
    // The pointer is set only after the item was made, so a failed attempt leaves it null and a
    // later call tries again.
    m_pItem = item;
    if (m_Parameters[0] & kLight) LightItem(item);
    XTrigger::Activate();
}
