#pragma once
// XHudFinalBossBar: a boss health bar of the HUD (bit 0x200, "Final Boss Health bar").
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudFinalBossBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000298;
    // Key 0 shows the five machines (bindings 0x150000be on), key 1 the boss's hits left
    // (bindings 0x150000c3 on).
    static constexpr int32_t kMachineBindings = 0x150000be, kHitBindings = 0x150000c3;
    static constexpr int kMachines = 5, kHitMarks = 5;

    explicit XHudFinalBossBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void Update() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Final Boss Health bar"; }
};
