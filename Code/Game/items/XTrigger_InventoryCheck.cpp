/*
 * Turns what the player holds into one pass byte, m_Passed, when the activator enters. A set byte
 * raises the pending-outputs bit in the state word, and ClearTriggered reads the same byte to
 * decide whether a later entry is tested again.
 */
#include "Code/Game/items/XTrigger_InventoryCheck.h"

#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"

namespace {

// The count of the id in the handler's table for it (0 without one).
int32_t CountOf(XItemHandler_Player* player, HashCode id)
{
    XInventoryTable* table = player->GetInventoryTable(id);
    return table ? table->GetCount(id) : 0;
}

}  // namespace

const KWClassRecord XTrigger_InventoryCheck::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_InventoryCheck",
                                                        int32_t(sizeof(XTrigger_InventoryCheck)),
                                                        &XTrigger_InventoryCheck::Create, nullptr};

void* XTrigger_InventoryCheck::Create() { return CreateOf<XTrigger_InventoryCheck>(); }

void XTrigger_InventoryCheck::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    XTrigger_RangeActivated::Init(record, zoneCode, mapIndex);
    m_Passed = 0;
}

void XTrigger_InventoryCheck::OnActivatorEntered()
{
    KWItemHandler* handler = m_pActivator ? m_pActivator->m_pHandler : nullptr;
    if (!IsKindOf(handler, &XItemHandler_Player::s_Class)) return;
    auto* player = static_cast<XItemHandler_Player*>(handler);
    const HashCode pickup = m_Parameters[1], gadget = m_Parameters[3];
    // The bare 0x47000000 names no pickup, just as 0 does; 0x48000000 is the same for the gadget.
    const bool hasPickup = pickup != 0 && pickup != 0x47000000u;
    const bool hasGadget = gadget != 0 && gadget != 0x48000000u;
    if (hasPickup) {
        const int32_t count = CountOf(player, pickup);
        // A needed count of 0 sets nothing. With word 2 at 5, holding 4 leaves the byte as it was
        // and holding 5 sets it.
        if (m_Parameters[2] != 0 && count != 0 && uint32_t(count) >= m_Parameters[2]) m_Passed = 1;
        // The gadget's result replaces the pass, so both items are needed when both words name
        // one.
        if (hasGadget && m_Passed) m_Passed = CountOf(player, gadget) != 0 ? 1 : 0;
    } else if (hasGadget && CountOf(player, gadget) != 0) {
        m_Passed = 1;
    }
    // A failing count leaves an earlier pass standing: only the gadget test clears it.
    if (m_Passed) m_State |= STATE_OUTPUTS_PENDING;
}

void XTrigger_InventoryCheck::ClearTriggered()
{
    if (m_Passed && (m_Parameters[4] & kKeepPassed)) return;
    m_Triggered = 0;
}
