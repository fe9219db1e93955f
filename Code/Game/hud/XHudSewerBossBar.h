#pragma once
// XHudSewerBossBar: a boss health bar of the HUD (bit 0x200, "Sewer Boss Health bar").
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudSewerBossBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400021c;

    explicit XHudSewerBossBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void Update() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Sewer Boss Health bar"; }
};
