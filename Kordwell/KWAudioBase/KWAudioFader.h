#pragma once
// A volume fader: the effects fader, the music fader and one per bank slot. The
// volume runs 0..10,000,000 and moves by step per millisecond of the tick.
#include <cstdint>

struct KWAudioFader {
    static constexpr int32_t kFullVolume = 10000000;

    int32_t direction = 0;  // 0 idle, 1 up, -1 down
    int32_t volume = 0;     // 0..10,000,000
    int32_t step = 0;       // per ms
    uint8_t stopAtEnd = 1;  // a fade-down ends by stopping, else by pausing
    uint8_t isMusic = 0;
    uint8_t isBank = 0;
    uint8_t holdWhileSfxDown = 0;

    // Idle at volume 0, stopping at the end of a fade-down.
    void Initialise(bool music = false)
    {
        *this = KWAudioFader{};
        isMusic = music ? 1 : 0;
    }
    bool FadingDown() const { return direction < 0; }
    // One tick of deltaMs. A bank fader that holds waits while the effects fader is
    // still fading down. Returns true when a fade-down has just ended: the owner
    // then runs its end-of-fade action.
    bool Update(int32_t deltaMs, bool sfxFadingDown)
    {
        if (direction == 0) return false;
        if (direction > 0) {
            const int64_t v = int64_t{volume} + int64_t{deltaMs} * step;
            if (v > kFullVolume) {
                volume = kFullVolume;
                direction = 0;
            } else {
                volume = static_cast<int32_t>(v);
            }
            return false;
        }
        if (isBank && holdWhileSfxDown && sfxFadingDown) return false;
        holdWhileSfxDown = 0;
        const int64_t v = int64_t{volume} - int64_t{deltaMs} * step;
        if (v < 0) {
            volume = 0;
            direction = 0;
            return true;
        }
        volume = static_cast<int32_t>(v);
        return false;
    }
    // Published state: 1 while fading, else 2 when above 0, else 0.
    uint32_t State() const { return direction != 0 ? 1u : volume > 0 ? 2u : 0u; }
    // Step per ms of a fade over t tenths of a second (clamped to 1..100).
    static int32_t StepFor(int32_t tenths)
    {
        const int32_t t = tenths < 1 ? 1 : tenths > 100 ? 100 : tenths;
        return kFullVolume / (t * 100);
    }
};
