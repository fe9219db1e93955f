#include "Code/Game/hud/XHud.h"

#include "Code/Game/app/XStandInLog.h"

#include <cmath>

XHud* g_Hud = nullptr;
XHudMissionCounter* g_SpecialMissionCounter = nullptr;
uint8_t g_HudNoCounter2PopUp = 0;

void XHud::Update() { ++m_Updates; }

uint32_t XHud::SuspendElements()
{
    const uint32_t open = m_OpenMask;
    m_SuspendedMask |= open;
    m_OpenMask = 0;
    return open;
}

void XHud::Show(uint32_t mask)
{
    XStandInLog::Note("HudShow", mask);
    m_OpenMask |= mask;
}

void XHud::Hide(uint32_t mask)
{
    XStandInLog::Note("HudHide", mask);
    m_OpenMask &= ~mask;
}

void XHud::CloseAll()
{
    XStandInLog::Note("HudCloseAll");
    m_OpenMask = 0;
}

void XHud::RefreshInventoryViews() { XStandInLog::Note("RefreshInventoryViews"); }

void XHud::ClearCurrentMission() { XStandInLog::Note("ClearCurrentMission"); }

void XHud::ShowMessage(uint32_t textId, float frames, int32_t a, uint32_t b, uint32_t c, int32_t d)
{
    (void)a, (void)b, (void)c, (void)d;
    XStandInLog::Note("ShowMessage", textId, uint32_t(std::lround(frames)));
}

void XHud::ProjectMarkers() { XStandInLog::Note("HudProjectMarkers", uint32_t(m_MarkerEntries)); }

void XHud::DrawCrossHair() { XStandInLog::Note("HudCrossHair"); }

void XHud::PopUpCounter(int32_t kind) { XStandInLog::Note("PopUpCounter", uint32_t(kind)); }

void XHud::PopUpItem(uint32_t pickup) { XStandInLog::Note("PopUpItem", pickup); }

void XHud::CloseShop()
{
    XStandInLog::Note("HudCloseShop", m_ShopOpen);
    m_ShopOpen = 0;
    m_ShopState = 0;
}
