#pragma once
// The mixer of the current speaker layout. Stand-in until the mixers and the
// output are built: it keeps the ring geometry and the reverb settings, has no
// output buffer and never initialises, so no mix timer starts.
#include <cstdint>

class KWAudioMixer {
public:
    // Mixer modes: 0 quad, 1 5.1, 2 stereo, 3 mono, 4 7.1.
    static constexpr int kModes = 5;

    explicit KWAudioMixer(int mode) : m_Mode(mode) {}

    bool Initialise() { return false; }
    bool HasOutputBuffer() const { return false; }
    void ReleaseOutput() {}
    uint32_t PlayPosition() const { return 0; }  // bytes
    uint32_t BytesPerFrame() const { return 4; }
    // Mixes frames at the write position, advancing and wrapping it.
    void Mix(uint32_t frames)
    {
        m_WritePosition = static_cast<int32_t>((static_cast<uint32_t>(m_WritePosition) + frames) % m_RingFrames);
    }

    int m_Mode;
    uint32_t m_SampleRate = 44100;
    uint32_t m_RingFrames = 4096;
    uint32_t m_RingBytes = 16384;
    int32_t m_WritePosition = -1;
    float m_ReverbLevel = 0.0f;
    // Reverb settings: room size, width, damping, fourth parameter, pre-delay (samples).
    float m_RoomSize = 0.0f;
    float m_Width = 0.0f;
    float m_Damping = 0.0f;
    float m_Reverb4 = 0.0f;
    int32_t m_PreDelay = 0;
};
