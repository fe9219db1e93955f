#include "Code/Pc/XTovrelApp.h"

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/app/KWSettingsFile.h"

XTovrelApp::XTovrelApp()
{
    m_Name = "Tovrel";
    m_UserFolderName = "TovrelDemo";
}

bool XTovrelApp::InitGame()
{
    m_StepGateEnabled = 1;
    // The animation cache: 1024 slots, a 10 MB data area, a 2 MB subcache whose blocks
    // may be dropped after 8 unused frames.
    if (!g_AnimCache.IsInitialised()) {
        g_AnimCache.Init(1024, 0xA00000);
        g_AnimCache.CreateSubcache(0x200000, 8);
    }
    return XGameApp::InitGame();
}

void XTovrelApp::InitIniPath()
{
    g_SettingsPath = (m_Services->UserDataRoot() + "/TovrelDemo/TovrelDemo.ini").c_str();
}

// The game's own box carries the program's name as its caption.
void XTovrelApp::ShowStartupError(int code) { m_Services->ShowMessage("Tovrel", StartupErrorText(code)); }
