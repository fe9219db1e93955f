#pragma once
// XHudGadgetProgress: the gadget progress gauge (bit 0x2, "Gadgetgrip progress"): its
// timeline follows the player's gadget-action progress once the gauge is fully shown.
#include "Code/Game/hud/XHudScriptWnd.h"

class XHudGadgetProgress : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000006;

    explicit XHudGadgetProgress(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}
    ~XHudGadgetProgress() override;

    void Update() override;
    bool CanClose() override;
    float GetDefaultStartKey() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Gadgetgrip progress"; }
};
