#include "Code/Game/app/XLoadingScreen.h"

#include "Code/Game/app/XGameApp.h"

XHudScriptWnd* XLoadingScreen::s_pBootScreen = nullptr;
XHudScriptWnd* XLoadingScreen::s_pLoadingScreen = nullptr;

void XLoadingScreen::OnKeyReached(int32_t key)
{
    const XGameApp* app = XGameApp::Get();
    if (this != s_pLoadingScreen || key != kFrontEndHoldKey || !app || app->m_RequestedState != XGameApp::kStateFrontEnd)
        return;
    GoToKey(float(kFrontEndHoldKey), true);
    m_PlaybackState = 1;
}
