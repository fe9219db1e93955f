#pragma once
// A software voice: plays one registered sample (a bank sample or a stream ring)
// with its own volume, pitch, 3D position, reverb send and per-speaker gains.
//
// Every read and write of the state word happens under the voice lock; the mixer
// holds that lock for a whole mix.
#include "Kordwell/KWAudioBase/KWAudioSampleSource.h"

#include <cstdint>
#include <memory>
#include <optional>

class KWAudioVoiceManager;

// An entry of the sample registry.
struct KWAudioSampleHandle {
    uint8_t used = 0;
    uint32_t length = 0;      // bytes of ADPCM data
    uint16_t rate = 0;        // Hz
    uint32_t channels = 0;
    uint32_t loopStart = 0;   // bytes
    const uint8_t* data = nullptr;
    uint8_t loop = 0;
    uint8_t ownsMemory = 0;   // data allocated by the registry, freed with the entry
};

// Speaker order of the gain arrays.
enum KWAudioSpeaker : int {
    kSpeakerFL = 0,
    kSpeakerFR,
    kSpeakerC,
    kSpeakerLFE,
    kSpeakerRL,
    kSpeakerRR,
    kSpeakerSL,
    kSpeakerSR,
    kSpeakerReverb,
    kSpeakerGains
};

// State word bits.
enum : uint32_t {
    kVoiceAllocated = 1,
    kVoiceStarted = 2,
    kVoiceRunning = 4,
    kVoiceLooping = 8,
    kVoiceKeep = 16,
    kVoiceStop = 32,
    kVoiceFree = 64,
    kVoiceFinished = 128,
};

class Voice {
public:
    static constexpr uint32_t kOutputFloats = 8192;  // 4096 stereo frames

    Voice();
    void Bind(KWAudioVoiceManager& manager, float* decodeBuffer)
    {
        m_Manager = &manager;
        m_DecodeBuffer = decodeBuffer;
    }

    // Starts the voice on a registry entry (state: allocated, and looping when the
    // entry loops). Gains start at their targets, without a ramp.
    void Start(const KWAudioSampleHandle& handle, uint32_t flags);
    // Sets bits 1 and 2; a send other than -1 sets the reverb send to send x 0.01.
    void Play(int32_t send);
    // Restarting play (streams): gain, fraction and position 0, source reset, the
    // send as Play, bits 1, 2 and 3 set. Nothing for a free voice.
    void Restart(int32_t send);
    void Stop() { m_State |= kVoiceStop; }
    // Without keep: state 0, source destroyed, fields cleared; with keep: state 9.
    void Reset(bool keep);
    void SetPitch(uint32_t hz);
    void SetVolume(float volume);
    // Gain and pans from volume, distance and direction to the listener.
    void Compute3D();
    // Target gains (by the manager's pan rule) and the step.
    void UpdateTargets();
    // Recomputes targets and step unless finished, stopping or keep-stopping.
    void UpdateForMix();
    uint32_t ComputeStep() const;
    // Decodes and resamples the mix's frames into the output buffer.
    void Render(uint32_t frames);

    uint32_t m_State = 0;
    const KWAudioSampleHandle* m_Handle = nullptr;
    uint8_t m_Is3D = 0;
    float m_Volume = 0.0f;
    float m_Position[3] = {};
    float m_InnerRadius = 0.0f;
    float m_OuterRadius = 0.0f;
    uint8_t m_Locked = 0;
    uint32_t m_Channels = 0;
    std::unique_ptr<float[]> m_Output;
    std::optional<KWAudioAdpcmSource> m_Source;
    const float* m_Read = nullptr;
    uint32_t m_LoopStart = 0;
    const uint8_t* m_Data = nullptr;
    uint32_t m_Length = 0;
    uint32_t m_PlayPosition = 0;  // bytes of ADPCM data
    uint32_t m_Step = 0;
    uint32_t m_Fraction = 0;
    uint32_t m_BaseRate = 0;
    uint32_t m_Pitch = 0;
    float m_Gain = 0.0f;
    float m_Target[kSpeakerGains] = {};
    float m_Current[kSpeakerGains] = {};
    float m_PanX = 0.0f;
    float m_PanZ = 0.0f;
    uint32_t m_Flags = 0;
    float m_ReverbSend = 0.0f;
    float m_Spare[2] = {1024.0f, 1024.0f};

private:
    KWAudioVoiceManager* m_Manager = nullptr;
    float* m_DecodeBuffer = nullptr;
};
