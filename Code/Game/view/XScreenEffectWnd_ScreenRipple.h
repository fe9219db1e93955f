#pragma once
// The screen ripple: rings that push the picture outward from points where something
// exploded, growing to their end radius and fading out. The game view keeps the window
// while its list holds a ripple and destroys it once the list is empty.
#include "Code/Game/view/XScreenEffectWnd.h"

class XScreenEffectWnd_ScreenRipple : public XScreenEffectWnd {
public:
    static constexpr float kXScale = 34.779499f;
    static constexpr float kWideXScale = 46.256737f;
    static constexpr float kYScale = 26.15f;
    static constexpr float kFadeIn = 0.06f;
    static constexpr float kFadeOut = 0.1f;

    struct Ripple {
        KWVector worldPosition;  // where a world ripple started
        uint8_t onScreen;        // 1 once the screen position is known
        float screenX, screenY;  // centre in -1..1 screen units
        float radius;
        float endRadius;
        float intensity;         // 0..1
        float speed;             // radius growth a frame at 60 frames a second
        float width;             // half width of the ring
    };

    XScreenEffectWnd_ScreenRipple();
    ~XScreenEffectWnd_ScreenRipple() override;

    bool OnUpdate() override;
    const char* GetEffectName() const override { return "Screen Ripple"; }
    // Sets the offsets and scales for the display.
    bool ShouldDraw() override;
    uint32_t GetBlendMode() const override { return 1; }
    void MoveVertex(KWVector& position, GridVertex& vertex, int32_t column, int32_t row) override;
    uint32_t GetEffectFlags() const override { return kNeedsReady | kScreenSpace; }
    // Projects the world ripples not yet on screen; false without a game view.
    bool IsReady() override;

    // A ripple at the screen point: starting radius d, end radius 1.3 b, speed 0.02 c,
    // ring half width 0.05 a; it fades in while growing when d > 0. Null when memory ran out.
    Ripple* AddScreenRipple(float x, float y, float a, float b, float c, float d);
    // The same at a world point, placed on the screen when the window next draws.
    Ripple* AddWorldRipple(const KWVector& position, float a, float b, float c, float d);
    bool HasActiveRipple() const { return m_Ripples.GetCount() > 0; }

    GrowableArray<Ripple> m_Ripples{0, 16};
    float m_UOffset = 0.0f;
    float m_VOffset = 0.0f;
    float m_XScale = kXScale;
    float m_YScale = kYScale;
};
