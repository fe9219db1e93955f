#include "Code/Game/hud/XHudFinalBossBar.h"

#include "Code/Game/hud/XHud.h"

// The fight's status comes from the final boss the bosses publish, not built yet: the
// bar only fades.
void XHudFinalBossBar::Update() { XHud::FadeElement(*this, XHud::kBossBar); }

void XHudFinalBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, (s[0] + s[2]) / 2 - 150, s[1] - 10, 300);
}
