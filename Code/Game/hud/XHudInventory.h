#pragma once
// XHudInventory: the inventory element (bit 0x4). Until the inventory is built it plays
// its script only and holds what the HUD's per-frame logic reads of it: the page shown
// (0), no selection to apply and no owned gadgets, and the elements it suspended.
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

class XHudInventory : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400000b, kBallScript = 0x04000271;

    explicit XHudInventory(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}
    // Sets the music volume back to 100 percent and leaves the HUD's slot.
    ~XHudInventory() override;

    int32_t m_Page = 0;
    uint8_t m_SelectionPending = 0;
    uint32_t m_OwnedMask = 0;
    uint32_t m_SuspendedMask = 0;
};
