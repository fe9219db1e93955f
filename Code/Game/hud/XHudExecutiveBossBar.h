#pragma once
// XHudExecutiveBossBar: a boss health bar of the HUD (bit 0x200, "Executive Boss Health bar").
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudExecutiveBossBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x040001ac;

    explicit XHudExecutiveBossBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void Update() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Executive Boss Health bar"; }
    // The controller's hit count the timeline was sent to (-1: no controller).
    int32_t m_HitsShown = -1;
};
