/*
 * Gates the item's first animator through its active flag. While m_Waiting is set, each update
 * clears the flag and sets it again only if the chosen weapon slot holds the item; afterwards the
 * flag is simply set. HandleEvent clears m_Waiting on a label event, and nothing here sets it
 * again.
 */
#include "Code/Game/items/XItemHandler_MagneticScript.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWGeoScript.h"

#include <new>

const KWClassRecord XItemHandler_MagneticScript::s_Class = {&XItemHandler_Script::s_Class,
                                                            "XItemHandler_MagneticScript",
                                                            int32_t(sizeof(XItemHandler_MagneticScript)),
                                                            &XItemHandler_MagneticScript::Create, nullptr};

void* XItemHandler_MagneticScript::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MagneticScript));
    return mem ? new (mem) XItemHandler_MagneticScript() : nullptr;
}

bool XItemHandler_MagneticScript::Update()
{
    XItem* item = GetItem();
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    if (item && first && !(item->m_Flags & KWPlacementItem::FLAG_FRESH)) {
        if (m_Waiting) {
            // Cleared before the tests, so a missing player, handler or trigger leaves the script
            // frozen just as an empty slot does.
            first->m_Flags &= uint16_t(~KWPlacementItem::FLAG_ACTIVE);
            const auto* trigger = static_cast<const KWTrigger*>(item->m_pOwnerTrigger);
            if (g_PlayerItem && g_PlayerHandler && trigger) {
                const int32_t slot = trigger->m_Parameters[1] != 0 ? 2 : 1;
                if (g_PlayerHandler->GetWeaponHeldItem(slot) == item) first->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
            }
        } else {
            first->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
        }
    }
    return XItemHandler::Update();
}

int XItemHandler_MagneticScript::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() != kLabelEvent) return XItemHandler_Script::HandleEvent(record, value, trigger);
    const auto* a = reinterpret_cast<const KWItemAnimator*>(value);
    // A label event from another kind of animator ends here: it neither stores a time nor releases
    // the script.
    if (!IsKindOf(a, &KWItemAnimator_Script::s_Class)) return 0;
    // A script without a rate of its own counts 30 frames a second.
    const KWGeoScript* script = static_cast<const KWItemAnimator_Script*>(a)->GetScript();
    const float rate = script && script->m_FrameRate > 0.0f ? script->m_FrameRate : 30.0f;
    // At the fallback rate of 30, a label at frame 45 is stored as 1.5 seconds.
    m_Labels.m_ScriptTime = float(e.StartFrame()) / rate;
    if (trigger && (trigger->m_Parameters[0] & kReleasingLabels)) m_Waiting = false;
    return 0;
}
