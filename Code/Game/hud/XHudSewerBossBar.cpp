#include "Code/Game/hud/XHudSewerBossBar.h"

#include "Code/Game/hud/XHud.h"

// The boss's health (keys 0 to 14) comes from the sewer boss the bosses publish, not
// built yet: the bar only fades.
void XHudSewerBossBar::Update() { XHud::FadeElement(*this, XHud::kBossBar); }

void XHudSewerBossBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] + s[2] - 210, s[1] - 10, 200);
}
