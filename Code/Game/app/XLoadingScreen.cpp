/*
 * Handles the key callbacks of a HUD script timeline. Reached and passed keys both end in one hold
 * check, except the timeline end, which only switches the play mode to forward.
 */
#include "Code/Game/app/XLoadingScreen.h"

#include "Code/Game/app/XGameApp.h"

XHudScriptWnd* XLoadingScreen::s_pBootScreen = nullptr;
XHudScriptWnd* XLoadingScreen::s_pLoadingScreen = nullptr;

void XLoadingScreen::OnKeyReached(int32_t key)
{
    if (key == kTimelineEnd) {
        m_PlayMode = XHudScriptTimeline::kForward;
        return;
    }
    HoldForFrontEnd(key);
}

void XLoadingScreen::OnKeyPassed(int32_t key) { HoldForFrontEnd(key); }

void XLoadingScreen::HoldForFrontEnd(int32_t key)
{
    const XGameApp* app = XGameApp::Get();
    // These tests also stop recursion: the jump below calls back in here.
    if (m_Holding || this != s_pLoadingScreen || key != kFrontEndHoldKey || !app ||
        app->m_RequestedState != XGameApp::kStateFrontEnd)
        return;
    // The jump reports its arrival at key 4 again: that report is ours.
    m_Holding = true;
    GoToKey(float(kFrontEndHoldKey), true);
    m_Holding = false;
    m_PlayMode = XHudScriptTimeline::kForward;
}
