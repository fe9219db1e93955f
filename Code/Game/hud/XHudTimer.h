#pragma once
// XHudTimer: the HUD's timer display (bit 0x20): a time in seconds as mm:ss:hh.
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudTimer : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000088;
    static constexpr int32_t kText = 0x4500005a;

    explicit XHudTimer(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    void SetValue(float seconds);

    void Update() override;
    bool CanClose() override;
    void OnScriptLoaded() override { GoToKey(0, true); }
    bool OnTextEnter(XHudTextChannel& text) override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Timer display"; }

    float m_Value = 0.0f;
};
