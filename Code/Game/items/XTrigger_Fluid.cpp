/*
 * Creates the fluid's item on first activation and has its handler build the surface, then runs
 * the base activation.
 */
#include "Code/Game/items/XTrigger_Fluid.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Fluid.h"

const KWClassRecord XTrigger_Fluid::s_Class = {&XTrigger::s_Class, "XTrigger_Fluid", int32_t(sizeof(XTrigger_Fluid)),
                                               &XTrigger_Fluid::Create, nullptr};

void* XTrigger_Fluid::Create() { return CreateOf<XTrigger_Fluid>(); }

void XTrigger_Fluid::Activate()
{
    if (!m_pItem) {
        m_pItem = CreateItem(nullptr, &XItemHandler_Fluid::s_Class, 2, 0, 20);
        KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
        // Sitting inside the creation branch, this is not repeated when an already placed fluid is
        // activated again.
        if (IsKindOf(handler, &XItemHandler_Fluid::s_Class)) static_cast<XItemHandler_Fluid*>(handler)->SetUpFluid();
    }
    XTrigger::Activate();
}
