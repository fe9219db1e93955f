#pragma once
// Stand-in for the screen-effect windows (the effects issue builds them): a child window
// of the game view named after its effect ("Screen HeatHaze", "Screen Ripple") with the
// strength the view passes and the ripples it runs.
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XScreenEffectWnd : public KWViewWnd {
public:
    explicit XScreenEffectWnd(const char* effectName) : m_pEffectName(effectName) {}

    // Adds one ripple with its three parameters and word, placed at the position.
    void AddRipple(const KWVector& position, float a, float b, float c, uint32_t word);
    // Whether a ripple still runs.
    bool HasActiveRipple() const { return m_ActiveRipples > 0; }

    const char* m_pEffectName;
    float m_Strength = 0.0f;
    int32_t m_ActiveRipples = 0;
    KWVector m_RipplePosition = {0, 0, 0, 0};
};
