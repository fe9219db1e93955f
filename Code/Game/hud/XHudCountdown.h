#pragma once
// XHudCountdown: the HUD's countdown display (bit 0x40): plays its script once when a
// mission starts, then hands control back to the mission trigger that asked for it.
#include "Code/Game/hud/XHudScriptWnd.h"

class XTrigger_Mission;

class XHudCountdown : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000089;

    explicit XHudCountdown(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    bool CanUpdate() override;
    bool CanClose() override { return true; }
    void OnScriptLoaded() override { GoToKey(999, false); }
    void OnKeyReached(int32_t key) override;
    const char* GetName() override { return "Countdown display"; }

    XTrigger_Mission* m_pMissionTrigger = nullptr;
};
