#pragma once
// The voice manager: the sample registry, the 32 software voices and the
// listener. The engine core reaches it through the voice calls of its platform
// interface; the stream engine uses the voice operations directly; the mixer
// reads the voices on the mix timer.
//
// Voices are known by their index (0..31); -1 means no voice. Sample handles run
// 1..2047 (0 is never given out); -1 means none.
//
// Every public operation takes the voice lock (recursive: the mixer already holds
// it for a whole mix).
#include "Kordwell/KWAudioBase/KWAudioPan.h"
#include "Kordwell/KWAudioBase/KWAudioVoice.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct psiSFXData;

class KWAudioVoiceManager {
public:
    static constexpr int kVoices = 32;
    static constexpr int kSamples = 2048;

    explicit KWAudioVoiceManager(std::recursive_mutex& voiceLock);
    virtual ~KWAudioVoiceManager();
    KWAudioVoiceManager(const KWAudioVoiceManager&) = delete;
    KWAudioVoiceManager& operator=(const KWAudioVoiceManager&) = delete;

    // Opens the output; true when the manager is ready.
    virtual bool Initialise() = 0;
    virtual void Release() = 0;
    virtual uint32_t TimeMs() = 0;

    bool IsReady() const { return m_Initialised; }
    std::recursive_mutex& VoiceLock() { return m_VoiceLock; }

    // --- Registry ---
    // The first free entry from 1 up, filled; ownsMemory: length x channels bytes are
    // allocated, zeroed and freed with the entry (data is then ignored). -1 when the
    // registry is full, the manager is not ready or the rate is 0.
    int32_t RegisterSample(const uint8_t* data, uint32_t length, uint32_t rate, uint32_t channels,
                           uint32_t loopStart, bool loop, bool ownsMemory);
    // Frees owned data and clears the entry (handles of 1..2047).
    void ReleaseSample(int32_t handle);
    const KWAudioSampleHandle* Sample(int32_t handle) const;
    // Data of an entry (the ring of a stream voice), null for none.
    uint8_t* SampleData(int32_t handle);

    // --- Voices ---
    // Starts a free voice on the handle with the flags word and marks it locked;
    // -1 when no voice is free, the manager is not ready or the handle is not a
    // registered sample.
    int32_t RequestVoice(int32_t handle, uint32_t flags);
    // The free-voice search: from the next index round all 32, the first voice with
    // state 0 that is not locked. -1: none.
    int32_t FindFreeVoice();
    // Starts voice v on the handle; false when refused.
    bool StartVoice(int32_t v, int32_t handle, uint32_t flags);

    int IsPlaying(int32_t v);
    void SetFrequency(int32_t v, uint32_t hz);
    void KeyOn(int32_t v, int32_t send);
    void KeyOff(int32_t v);
    void Pause(int32_t v);
    void Resume(int32_t v);
    void SetVolume(int32_t v, float volume);
    void Lock(int32_t v);
    void Unlock(int32_t v);
    // Applies a psiSFXData record; fields are written only while the voice is not free.
    void UpdateSFX(const psiSFXData& data);
    // Stream operations.
    void StopAndKeep(int32_t v);
    void Restart(int32_t v, int32_t send);
    uint32_t PlayPosition(int32_t v);
    // Writes bytes at ring offset o of the voice's data, wrapping at its end.
    void RingWrite(int32_t v, uint32_t offset, const void* bytes, uint32_t count);

    void SetListener(const float* position, const float* forward, const float* lateral);
    // Recounts the live voices, freeing the ones marked free (step run every 16 ms).
    void Reap();
    // Listener zeroed, every registry entry freed and cleared, then a reap.
    void ClearAll();
    // State word of voice k with bit 31 set while it is locked.
    uint32_t Flags(int k);
    int LiveCount() const { return m_LiveCount; }

    // Rate the mixer runs at (steps follow it) and the pan rule of the speaker mode.
    void SetMixerRate(uint32_t rate);
    uint32_t MixerRate() const { return m_MixerRate; }
    void SetSpeakerMode(int32_t speakerMode);
    KWAudioPanRule PanRule() const { return m_PanRule; }

    Voice& VoiceAt(int k) { return m_Voices[k]; }
    const float* ListenerPosition() const { return m_ListenerPosition; }
    const float* ListenerForward() const { return m_ListenerForward; }
    const float* ListenerLateral() const { return m_ListenerLateral; }

    // A line for the debug text console ("Voice::Play\n", "Voice::Stop\n").
    virtual void Message(const char*) {}

protected:
    bool m_Initialised = false;

private:
    Voice* Live(int32_t v);

    std::recursive_mutex& m_VoiceLock;
    KWAudioSampleHandle m_Samples[kSamples];
    Voice m_Voices[kVoices];
    int m_NextVoice = 0;
    int m_LiveCount = 0;
    float m_ListenerPosition[3] = {};
    float m_ListenerForward[3] = {};
    float m_ListenerLateral[3] = {};
    uint32_t m_MixerRate = 44100;
    KWAudioPanRule m_PanRule = KWAudioPanRule::Stereo;
    std::unique_ptr<float[]> m_DecodeBuffer;
};
