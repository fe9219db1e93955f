#pragma once
// The mixer of the current speaker layout: turns the running voices into 16-bit
// frames in the output's looping ring. The mix timer calls Service every 35 ms
// under the voice lock; it mixes the frames the play cursor has freed since the
// last call, writing just behind the cursor (heard about one ring later).
//
// Mono voices are mixed with per-speaker gains that glide 5 % per frame towards
// their targets and feed the reverb; stereo voices (music) use their target gains
// directly and never feed the reverb.
#include "Kordwell/KWAudioBase/KWAudioReverb.h"
#include "Kordwell/KWAudioBase/KWAudioSampleSource.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"

#include <cstdint>
#include <memory>

class KWAudioVoiceManagerPC;
class Voice;

class KWAudioMixer {
public:
    // Mixer modes: 0 quad (KWAudioQuadMixer), 1 5.1 (KWAudio51Mixer), 2 stereo
    // (KWAudioStereoMixer), 3 mono (KWAudioMonoMixer), 4 7.1 (KWAudio71Mixer); the four
    // mixing layouts are one template in the source file.
    static constexpr int kModes = 5;
    static constexpr uint32_t kMaxChannels = 8;

    // The mixer class of a mode; null for an unknown mode.
    static std::unique_ptr<KWAudioMixer> Create(int mode, KWAudioVoiceManagerPC& voices);

    virtual ~KWAudioMixer();
    KWAudioMixer(const KWAudioMixer&) = delete;
    KWAudioMixer& operator=(const KWAudioMixer&) = delete;

    // Sets the output rate and the ring (4096 x rate / 44100 frames; 4096 at 44,100 Hz,
    // 2048 at 22,050 Hz).
    void SetRate(uint32_t rate);
    // Creates the output ring, stopped, at position 0, then plays it looping; write
    // position -1. True when initialised (already initialised: true).
    bool Initialise();
    // Stops and releases the output ring.
    void ReleaseOutput();
    bool HasOutputBuffer() const { return m_Buffer != nullptr; }
    KWAudioOutputBuffer* Buffer() { return m_Buffer.get(); }
    uint32_t PlayPosition() { return m_Buffer ? m_Buffer->PlayPosition() : 0; }
    uint32_t BytesPerFrame() const { return m_BytesPerFrame; }

    // The mix timer's step (voice lock taken): on the first call the write position
    // is set to the play cursor; then the frames from the write position to the
    // cursor (at most half the ring) are mixed, in two pieces across the ring's end.
    void Service();
    // One mix of at most half the ring at the write position, which then advances.
    virtual void Mix(uint32_t frames);

    KWAudioReverb& Reverb() { return *m_Reverb; }

    int m_Mode;
    uint32_t m_SampleRate = 44100;
    uint32_t m_RingBytes = 16384;
    uint32_t m_RingFrames = 4096;
    bool m_Initialised = false;
    int32_t m_WritePosition = -1;
    uint32_t m_Frames = 0;
    float m_ReverbLevel = 0.0f;  // reverb return
    Voice* m_Mono[32] = {};
    int m_MonoCount = 0;
    Voice* m_Stereo[32] = {};
    int m_StereoCount = 0;
    uint32_t m_BitsPerSample = 16;
    uint32_t m_BytesPerSample = 2;
    uint32_t m_BytesPerFrame = 4;
    // The selected device (none: the default).
    bool m_HasDevice = false;
    uint8_t m_DeviceId[16] = {};

protected:
    KWAudioMixer(int mode, KWAudioVoiceManagerPC& voices, uint32_t channels, uint32_t channelMask, const char* name);
    // The layout's mix-down of the listed voices into interleaved 16-bit frames.
    virtual void MixDown(uint32_t frames, int16_t* out) = 0;
    // Builds the lists: updates running voices, fades out stopping ones, frees
    // finished ones.
    void CollectVoices();

    KWAudioVoiceManagerPC& m_Voices;
    uint32_t m_Channels;
    uint32_t m_ChannelMask;
    const char* m_Name;
    std::unique_ptr<KWAudioReverb> m_Reverb;
    std::unique_ptr<KWAudioOutputBuffer> m_Buffer;
    std::unique_ptr<int16_t[]> m_Staging;
};
