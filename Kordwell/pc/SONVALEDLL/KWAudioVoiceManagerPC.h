#pragma once
// The 32 software voices. Stand-in until the voices and the output are built: the
// output never opens ("device not ready"), every voice is idle and unlocked.
#include <cstdint>

class KWAudioVoiceManagerPC {
public:
    static constexpr int kVoices = 32;

    // Loads the output and opens the device; false: the device is not ready.
    bool Initialise() { return false; }
    bool IsReady() const { return false; }
    // Reaps finished voices.
    void Reap() {}
    // The output device's speaker configuration (low byte 2 mono, 4 stereo); 0 none.
    uint32_t SpeakerConfig() const { return 0; }
    // State word of voice k with bit 31 set while it is locked.
    uint32_t Flags(int k) const { return m_State[k] | (m_Locked[k] ? 0x80000000u : 0u); }

private:
    uint32_t m_State[kVoices] = {};
    bool m_Locked[kVoices] = {};
};
