#pragma once
// XHudHighlightOverlay: the HUD element of bit 0x80. Four arrows point at each nearby
// item of game item list 1 that has physics: they close in from the corners of a frame
// area and then circle the item, and fade out when the item goes 40 units away.
#include "Code/Game/hud/XHudItemSet.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWBox.h"

#include <cstdint>

class XItem;

struct XHudHighlight {
    XItem* item = nullptr;
    // The item's collision bounds in its own space (placed by its world matrix each frame).
    KWBox bounds{};
    int32_t rect[4] = {};
    float progress = 0;
    float spin = 0;
    uint8_t rectValid = 0;
    uint8_t hidden = 0;
    uint8_t leaving = 0;
    uint8_t set = 1;
    int32_t centre[2] = {};
    float radius = 0;
};

class XHudHighlightOverlay : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000093;
    static constexpr uint32_t kArrowTexture = 0x06000010;
    static constexpr int32_t kFrameBinding = 0x15000054;
    static constexpr int32_t kClosedKey = -999;
    static constexpr float kNearSq = 1600.0f;

    explicit XHudHighlightOverlay(XHudScriptWnd** owner = nullptr);
    ~XHudHighlightOverlay() override;

    void Update() override;
    // True once the script stands at key -999; otherwise it plays back there.
    bool CanClose() override;
    void OnScriptLoaded() override;
    const char* GetName() override { return "Highlight Overlay"; }
    void DrawExtra(KWViewWnd* view) override;

    void AgeHighlights();
    void AddNearbyItems();
    // The highlight's screen box from its bounds this frame (valid set only when the
    // item's position is in view).
    static void PlaceOnScreen(XHudHighlight& highlight);
    int32_t FindHighlight(const XItem* item) const;
    // A pixel to the HUD plane.
    static void ScreenToHud(float x, float y, float& outX, float& outY);

    GrowableArray<XHudHighlight> m_Highlights{0, 4};
    int32_t m_FrameRect[4] = {};

private:
    void AddHighlight(const XHudHighlight& highlight);

    // Per frame: the world's items, and the items with a highlight.
    XHudItemSet m_LiveItems;
    XHudItemSet m_Highlighted;
};

// The live highlight overlay; null when there is none.
extern XHudHighlightOverlay* g_HighlightOverlay;
