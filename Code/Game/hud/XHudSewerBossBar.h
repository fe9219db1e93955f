#pragma once
// XHudSewerBossBar: a boss health bar of the HUD (bit 0x200, "Sewer Boss Health bar").
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudSewerBossBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400021c;
    // The last key: a hit counter above it shows it.
    static constexpr int32_t kTopKey = 14;

    explicit XHudSewerBossBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void Update() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Sewer Boss Health bar"; }
};
