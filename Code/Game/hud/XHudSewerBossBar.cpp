#include "Code/Game/hud/XHudSewerBossBar.h"

#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"

#include <algorithm>

// Keys 0 to 14 follow the live sewer boss's hit counter; without a boss the bar keeps
// its key.
void XHudSewerBossBar::Update()
{
    XHud::FadeElement(*this, XHud::kBossBar);
    const XGameApp* app = XGameApp::Get();
    const XItemHandler_BossSewer* boss = app ? app->m_pSewerBoss : nullptr;
    if (!boss) return;
    const int32_t key = std::min<int32_t>(boss->m_HealthByte, kTopKey);
    if (key != GetCurrentKey()) GoToKey(float(key), true);
}

void XHudSewerBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] + s[2] - 210, s[1] - 10, 200);
}
