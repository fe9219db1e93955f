#include "Code/Game/hud/XHudFinalBossBar.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"

// Before the boss's phase the bar shows which machines are down, in it the boss's hits
// left; it stands still while the top game mode is 1, 2 or 3.
void XHudFinalBossBar::Update()
{
    XHud::FadeElement(*this, XHud::kBossBar);
    const XGameApp* app = XGameApp::Get();
    if (!app) return;
    const int32_t top = app->GetTopMode();
    if (top == 1 || top == 2 || top == 3) return;
    const XFinalBossStatus& status = app->m_FinalBossStatus;
    const int32_t key = status.m_Phase ? 1 : 0;
    if (GetCurrentKey() != key) GoToKey(float(key), true);
    if (status.m_Phase) {
        for (int i = 0; i < kHitMarks; ++i)
            if (XHudModelBinding* b = FindModelBinding(kHitBindings + i)) b->SetShown(i < status.m_BossHitsLeft);
    } else {
        for (int i = 0; i < kMachines; ++i)
            if (XHudModelBinding* b = FindModelBinding(kMachineBindings + i)) b->SetShown(status.m_PartDown[i] != 0);
    }
}

void XHudFinalBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, (s[0] + s[2]) / 2 - 150, s[1] - 10, 300);
}
