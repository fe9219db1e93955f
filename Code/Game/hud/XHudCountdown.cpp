/*
 * Gates the countdown's updates by the application's top mode and, at the timeline's end, notifies
 * the mission trigger before hiding the element.
 */
#include "Code/Game/hud/XHudCountdown.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XTrigger_Mission.h"

bool XHudCountdown::CanUpdate()
{
    const XGameApp* app = XGameApp::Get();
    // Without an application or any mode on the stack, updates are allowed.
    if (!app || app->m_Modes.GetCount() == 0) return true;
    const int32_t top = app->GetTopMode();
    return top == XGameApp::kModePlay || top == XGameApp::kModeMission;
}

void XHudCountdown::OnKeyReached(int32_t key)
{
    if (key != kTimelineEnd) return;
    if (m_pMissionTrigger) m_pMissionTrigger->MarkShownAndPopMode();
    if (g_Hud) g_Hud->Hide(XHud::kCountdown);
}
