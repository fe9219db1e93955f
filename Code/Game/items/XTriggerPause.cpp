/*
 * Switches an on/off trigger off for a number of seconds and back on afterwards, with the
 * trigger's own timer marking the pause and holding the state to return to.
 */
#include "Code/Game/items/XTriggerPause.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XTriggerManager.h"

namespace XTriggerPause {

bool Start(KWTrigger& trigger, uint8_t& on, float seconds)
{
    KWTrigger::Timer& timer = trigger.m_Timer;
    if (timer.m_Running) {
        timer.m_Elapsed = 0.0f;
        return false;
    }
    // Taken before the switch-off, which may change the byte; End needs the earlier value.
    const uint8_t wasOn = on;
    if ((trigger.m_State & KWTrigger::STATE_ITEM_ACTIVE) && trigger.m_pManager)
        trigger.m_pManager->SendMessage(&trigger, KWTrigger::MSG_OFF);
    else
        on = 0;
    timer.m_Running = 1;
    timer.m_Duration = seconds;
    timer.m_Flag = wasOn;
    if (trigger.m_pDelegate) trigger.m_pDelegate->StartTimer(seconds);
    return true;
}

bool End(KWTrigger& trigger, uint8_t& on)
{
    KWTrigger::Timer& timer = trigger.m_Timer;
    if (!timer.m_Running) return false;
    const uint8_t wasOn = timer.m_Flag;
    // Resets the flag too, so it was copied out first.
    timer = KWTrigger::Timer{};
    if (wasOn) {
        if ((trigger.m_State & KWTrigger::STATE_ITEM_ACTIVE) && trigger.m_pManager)
            trigger.m_pManager->SendMessage(&trigger, KWTrigger::MSG_ON);
        else
            on = 1;
    }
    return true;
}

}  // namespace XTriggerPause
