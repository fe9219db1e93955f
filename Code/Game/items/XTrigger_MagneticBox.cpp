/*
 * Makes the box's item and, for a physical box, sets up platform physics on it before the base
 * activation runs. Failing to make the physics does not stop the activation.
 */
#include "Code/Game/items/XTrigger_MagneticBox.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_MagneticBox.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Kordwell/world/KWItemAnimator.h"

const KWClassRecord XTrigger_MagneticBox::s_Class = {&XTrigger::s_Class, "XTrigger_MagneticBox",
                                                     int32_t(sizeof(XTrigger_MagneticBox)),
                                                     &XTrigger_MagneticBox::Create, nullptr};

void* XTrigger_MagneticBox::Create() { return CreateOf<XTrigger_MagneticBox>(); }

void XTrigger_MagneticBox::Activate()
{
    if (m_pItem) return;
    const uint32_t options = m_Parameters[0];
    // The option bit doubles as a list bit: a physical box gets environment mask 3, another box 2.
    XItem* item = CreateItem(nullptr, &XItemHandler_MagneticBox::s_Class, (options & OPT_PHYSICAL) | 2u, 0x1400, 20);
    if (!item) return;
    m_pItem = item;
    if (options & OPT_LIGHT) LightItem(item);
    if (options & OPT_PHYSICAL) {
        auto* physics = static_cast<XItemPhysics_Platform*>(CreatePhysics(item, &XItemPhysics_Platform::s_Class));
        if (physics) {
            physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
            physics->m_Gravity = 9.8f;
            // Starting from the item's own place leaves no difference between the previous and the
            // current position.
            physics->m_PreviousPosition = item->m_Position;
            if (options & OPT_PUSHED) physics->m_PlatformFlags |= XItemPhysics_Platform::PLATFORM_PUSHED;
            if (KWItemAnimator* first = item->GetFirstAnimator()) first->Refresh();
        }
    }
    XTrigger::Activate();
}

bool XTrigger_MagneticBox::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    // The byte read is dropped: SaveState writes 0 there, and only the rest of the shared record
    // matters.
    uint8_t reserved = 0;
    return LoadStateWithByte(buffer, size, "XTrigger_MagneticBox", reserved);
}
