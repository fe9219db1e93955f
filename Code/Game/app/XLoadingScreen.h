#pragma once
// XLoadingScreen: the HUD script window of the boot, loading and demo exit screens
// (class name "Loading screen"). At the end of its timeline it stops playing; as the
// loading screen of a load into the front end it holds at key 4, which the front end
// takes over from. The two screens in use are kept in the globals below, cleared when
// their windows go.
#include "Code/Game/hud/XHudScriptWnd.h"

class XLoadingScreen : public XHudScriptWnd {
public:
    static constexpr const char* kClassName = "Loading screen";
    static constexpr int32_t kFrontEndHoldKey = 4;

    explicit XLoadingScreen(XHudScriptWnd** owner) : XHudScriptWnd(owner) {}
    const char* GetClassName() const { return kClassName; }

    void OnTimelineEnd() override { m_PlaybackState = 1; }
    void OnKeyReached(int32_t key) override;

    // The boot screen window (also the demo exit screen) and the loading screen window.
    static XHudScriptWnd* s_pBootScreen;
    static XHudScriptWnd* s_pLoadingScreen;
};
