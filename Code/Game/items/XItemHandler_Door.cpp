/*
 * Runs a door's geometry script in step with its XTrigger_Door: the script's door events arrive in
 * HandleEvent, whose result 1 holds the script at its wait and 0 lets it go on, depending on the
 * trigger's m_Open.
 */
#include "Code/Game/items/XItemHandler_Door.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Door.h"

#include <new>

const KWClassRecord XItemHandler_Door::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Door",
                                                  int32_t(sizeof(XItemHandler_Door)), &XItemHandler_Door::Create,
                                                  nullptr};

void* XItemHandler_Door::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Door));
    return mem ? new (mem) XItemHandler_Door() : nullptr;
}

bool XItemHandler_Door::IsZoneVisible()
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return trigger ? trigger->IsZoneVisible(0) : XItemHandler_Script::IsZoneVisible();
}

int XItemHandler_Door::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const HashCode id = XItemHandlerEvent(record).Id();
    // The door ids are consecutive, so one range test picks them out; a door event numbered
    // outside 0x16000011 to 0x16000014 would go to the scripted handler instead.
    if (id < kEventWaitOpen || id > kEventShut) return XItemHandler_Script::HandleEvent(record, value, trigger);
    // Without its door trigger nothing holds the script.
    if (!IsKindOf(trigger, &XTrigger_Door::s_Class)) return 0;
    auto* door = static_cast<XTrigger_Door*>(trigger);
    switch (id) {
    case kEventWaitOpen:
        // The zone is synced only when the wait ends, not on the passes that still hold the
        // script.
        if (door->m_Open != 1) return 1;
        door->SyncZone();
        return 0;
    case kEventWaitShut: return door->m_Open != 0 ? 1 : 0;
    case kEventShut:
        door->SyncZone();
        door->ApplyPendingLock();
        return 0;
    default: return 0;
    }
}
