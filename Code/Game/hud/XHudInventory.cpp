#include "Code/Game/hud/XHudInventory.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"

XHudInventory::~XHudInventory()
{
    if (XGameApp* app = XGameApp::Get()) app->m_Options.SetMusicVolumePercent(100);
    if (g_Hud && g_Hud->m_pInventory == this) g_Hud->m_pInventory = nullptr;
}
