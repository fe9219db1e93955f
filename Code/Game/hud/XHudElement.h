#pragma once
// Stand-in for a HUD element (the HUD issue builds it): the colour and the 16-bit flag
// word that fades reach.
#include <cstdint>

class XHudElement {
public:
    // Flag bit: the element is drawn faded (alpha below 1).
    static constexpr uint16_t kFaded = 0x2;

    float m_Colour[4] = {1, 1, 1, 1};
    uint16_t m_Flags = 0;
};
