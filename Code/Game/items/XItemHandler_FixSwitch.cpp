/*
 * Shows how far a switch has been repaired by posing its script, instead of letting the script
 * play. Each active update takes the fraction from the trigger, advances or resets the repair when
 * the player is working on this switch, and calls ShowFraction only if the pose must change.
 * ShowFraction then stops the animator, so the pose stays until the next call.
 */
#include "Code/Game/items/XItemHandler_FixSwitch.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_FixSwitch.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"

#include <new>

namespace {

// The animator's active flag: without it the item no longer steps the script.
constexpr uint16_t kAnimatorActive = 0x2;

}  // namespace

const KWClassRecord XItemHandler_FixSwitch::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_FixSwitch",
                                                       int32_t(sizeof(XItemHandler_FixSwitch)),
                                                       &XItemHandler_FixSwitch::Create, nullptr};

void* XItemHandler_FixSwitch::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FixSwitch));
    return mem ? new (mem) XItemHandler_FixSwitch() : nullptr;
}

XTrigger_FixSwitch* XItemHandler_FixSwitch::GetFixTrigger() const
{
    XTrigger_Interact* trigger = GetDeviceTrigger();
    return IsKindOf(trigger, &XTrigger_FixSwitch::s_Class) ? static_cast<XTrigger_FixSwitch*>(trigger) : nullptr;
}

void XItemHandler_FixSwitch::ShowFraction(float f)
{
    const XItem* item = GetItem();
    KWItemAnimator* animator = item ? item->GetFirstAnimator() : nullptr;
    if (!animator) return;
    const XScriptLabel* first = m_Labels.GetLabel(0);
    const XScriptLabel* second = m_Labels.GetLabel(1);
    // Without both labels no pose can be derived. The refresh flag stays set on this path, so the
    // next update tries again.
    if (!first || !second) {
        animator->SetTime(0.0f);
        return;
    }
    // With labels at frames 10 and 50, a fraction of 0.25 gives frame 20.
    const float frame = float(first->m_Frame) + float(second->m_Frame - first->m_Frame) * f;
    if (m_JumpNeeded && IsKindOf(animator, &KWItemAnimator_Script::s_Class)) {
        // Run through the script to the frame so that its events on the way fire.
        static_cast<KWItemAnimator_Script*>(animator)->SetFrame(frame);
        m_JumpNeeded = false;
    } else {
        // SetTime takes seconds, hence the division: frame 20 at a rate of 30 is about 0.67.
        animator->SetTime(frame / PlayRate(animator));
    }
    m_ShownFraction = f;
    m_RefreshNeeded = false;
    animator->m_Flags &= uint16_t(~kAnimatorActive);
}

bool XItemHandler_FixSwitch::UpdateActive()
{
    XTrigger_FixSwitch* trigger = GetFixTrigger();
    XItem* item = GetItem();
    if (!trigger || !g_PlayerHandler || !item || !item->GetFirstAnimator()) return false;
    float f = trigger->GetRepairFraction();
    if (g_PlayerHandler->m_pInteractTarget == item) {
        // The repair advances only after the move's start count has run down; until then the
        // target switch takes the other branch.
        if (g_PlayerHandler->m_MoveState == XItemHandler_Player::MOVE_REPAIR && g_PlayerHandler->m_MoveStartCount <= 0) {
            // With OPT_EXTRA, being the target outside the running repair move sets the progress
            // back to zero; without it the trigger keeps the time reached.
            f = trigger->AdvanceRepair();
        } else if (trigger->GetOptions() & XTrigger_Interact::OPT_EXTRA) {
            trigger->m_RepairTime = 0.0f;
            f = 0.0f;
        }
        g_PlayerHandler->m_GadgetProgress = f;
    }
    if (m_RefreshNeeded || f != m_ShownFraction) ShowFraction(f);
    return OfferInteraction();
}

bool XItemHandler_FixSwitch::UpdateDormant()
{
    // The flag starts out true, so a switch that begins dormant still gets its pose once.
    if (m_RefreshNeeded)
        if (XTrigger_FixSwitch* trigger = GetFixTrigger()) ShowFraction(trigger->GetRepairFraction());
    return true;
}
