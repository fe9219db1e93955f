#include "Code/Game/hud/XHudExecutiveBossBar.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossExecController.h"

// The timeline plays to the hit count of the level's executive boss controller (0 to 7;
// -1 without one) whenever that count changes.
void XHudExecutiveBossBar::Update()
{
    XHud::FadeElement(*this, XHud::kBossBar);
    if (m_Alpha < 0.001f || IsClosing()) return;
    const auto* controller = static_cast<const XTrigger_BossExecController*>(
        g_TriggerManager.FindTriggerOfClass(&XTrigger_BossExecController::s_Class, nullptr));
    const int32_t hits = controller ? controller->m_Hits : -1;
    if (hits == m_HitsShown) return;
    GoToKey(float(hits), false);
    m_HitsShown = hits;
}

void XHudExecutiveBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, (s[0] + s[2]) / 2 - 70, s[1] - 10, 180);
}
