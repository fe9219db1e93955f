/*
 * Narrows the interact trigger to one control mode and leaves the rest to its base class.
 */
#include "Code/Game/items/XTrigger_Switch_Watchbot.h"

#include "Code/Game/items/XGameItemEnv.h"

const KWClassRecord XTrigger_Switch_Watchbot::s_Class = {&XTrigger_Interact::s_Class, "XTrigger_Switch_Watchbot",
                                                         int32_t(sizeof(XTrigger_Switch_Watchbot)),
                                                         &XTrigger_Switch_Watchbot::Create, nullptr};

void* XTrigger_Switch_Watchbot::Create() { return CreateOf<XTrigger_Switch_Watchbot>(); }

// The player item is tested first, so the control mode is not consulted without one.
bool XTrigger_Switch_Watchbot::CanInteract() { return g_PlayerItem && ControlMode() == kControlWatchBot; }
