#pragma once
// XHudFinalBossBar: a boss health bar of the HUD (bit 0x200, "Final Boss Health bar").
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudFinalBossBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000298;

    explicit XHudFinalBossBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void Update() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Final Boss Health bar"; }
};
