#include "Code/Game/items/XTrigger_Mission.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XStandInLog.h"

void XTrigger_Mission::CompleteMission() { XStandInLog::Note("CompleteMission", uint32_t(int32_t(m_MapIndex))); }

void XTrigger_Mission::MarkShownAndPopMode()
{
    XStandInLog::Note("MarkShownAndPopMode", uint32_t(int32_t(m_MapIndex)));
    if (XGameApp* app = XGameApp::Get()) app->PopMode(XGameApp::kModeMission, true);
}
