#pragma once
// Effects and music fader. Stand-in until the faders are built: it holds the
// state the tick and the status block read, and does not move.
#include <cstdint>

struct KWAudioFader {
    static constexpr int32_t kFullVolume = 10000000;

    int32_t volume = 0;     // 0..10,000,000
    uint8_t fading = 0;
    uint8_t stopAtEnd = 0;

    void Initialise() {}
    void Update() {}
    // Published state: 1 while fading, else 2 when above 0, else 0.
    uint32_t State() const { return fading ? 1u : volume > 0 ? 2u : 0u; }
};
