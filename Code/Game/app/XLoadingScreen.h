#pragma once
// XLoadingScreen: the HUD script element of the boot, loading and demo exit screens
// (class name "Loading screen"). At the end of its timeline it sets its play mode to
// 1; as the loading screen of a load into the front end it holds at key 4, whether it
// arrives there or passes it on the way to the end, and the front end takes over from
// there. The screens play while a load freezes the game. The two screens in use are
// kept in the globals below, cleared when their elements go.
#include "Code/Game/hud/XHudScriptWnd.h"

class XLoadingScreen : public XHudScriptWnd {
public:
    static constexpr const char* kClassName = "Loading screen";
    static constexpr int32_t kFrontEndHoldKey = 4;

    explicit XLoadingScreen(XHudScriptWnd** owner) : XHudScriptWnd(owner) {}
    const char* GetClassName() const { return kClassName; }
    const char* GetName() override { return kClassName; }

    void OnKeyReached(int32_t key) override;
    void OnKeyPassed(int32_t key) override;
    // The screens show the load: they run while it freezes the game.
    bool UpdatesWhileFrozen() override { return true; }

    // The boot screen (also the demo exit screen) and the loading screen.
    static XHudScriptWnd* s_pBootScreen;
    static XHudScriptWnd* s_pLoadingScreen;

private:
    void HoldForFrontEnd(int32_t key);
    bool m_Holding = false;
};
