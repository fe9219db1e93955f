#include "Code/Game/hud/XHudExecutiveBossBar.h"

#include "Code/Game/hud/XHud.h"

// The hit count comes from the executive boss controller, not built yet: the bar only
// fades.
void XHudExecutiveBossBar::Update() { XHud::FadeElement(*this, XHud::kBossBar); }

void XHudExecutiveBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, (s[0] + s[2]) / 2 - 70, s[1] - 10, 180);
}
