#include "Code/Pc/XTovrelApp.h"

#include "Kordwell/app/KWSettingsFile.h"

XTovrelApp::XTovrelApp()
{
    m_Name = "Tovrel";
    m_UserFolderName = "TovrelDemo";
}

bool XTovrelApp::InitGame()
{
    m_StepGateEnabled = 1;
    return XGameApp::InitGame();
}

void XTovrelApp::InitIniPath()
{
    g_SettingsPath = (m_Services->UserDataRoot() + "/TovrelDemo/TovrelDemo.ini").c_str();
}

// The game's own box carries the program's name as its caption.
void XTovrelApp::ShowStartupError(int code) { m_Services->ShowMessage("Tovrel", StartupErrorText(code)); }
