/*
 * Drives a gauge whose timeline key is the player's m_GadgetProgress, read through
 * GetDefaultStartKey, which gives 0 while there is no player.
 */
#include "Code/Game/hud/XHudGadgetProgress.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"

XHudGadgetProgress::~XHudGadgetProgress()
{
    if (g_Hud && g_Hud->m_pGadgetProgress == this) g_Hud->m_pGadgetProgress = nullptr;
}

void XHudGadgetProgress::Update()
{
    // The gauge watches the health bar's bit and stands still until fully shown.
    XHud::FadeElement(*this, XHud::kHealthBar);
    if (m_Alpha >= 1.0f) GoToKey(GetDefaultStartKey(), false);
}

bool XHudGadgetProgress::CanClose()
{
    m_Alpha -= 0.1f * g_FrameRate.frameFactor;
    return m_Alpha <= 0.0f;
}

float XHudGadgetProgress::GetDefaultStartKey()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    return player ? player->m_GadgetProgress : 0.0f;
}

void XHudGadgetProgress::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] + s[2] - 210, 0, 250);
    // The top edge waits for ElementRect to fill rect[3], since that value is subtracted from the
    // safe area's s[1] + s[3].
    rect[1] = s[1] + s[3] - rect[3];
}
