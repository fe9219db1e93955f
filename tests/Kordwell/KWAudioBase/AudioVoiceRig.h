#pragma once
// A voice manager on a capture output, initialised, for the audio library's
// voice, source and mixer tests.
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"
#include "tests/support/ImaAdpcmBuilder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

struct AudioVoiceRig {
    std::recursive_mutex lock;
    KWAudioCaptureOutput* capture;
    std::unique_ptr<KWAudioVoiceManagerPC> voices;
    std::vector<std::vector<uint8_t>> samples;  // registered data, kept alive

    explicit AudioVoiceRig(uint32_t speakerConfig = kSpeakerConfig71)
    {
        auto output = std::make_unique<KWAudioCaptureOutput>();
        output->m_Config = speakerConfig;
        capture = output.get();
        voices = std::make_unique<KWAudioVoiceManagerPC>(lock, std::move(output));
        voices->Initialise();
    }

    // Registers ADPCM data (copied into the rig) and returns its handle.
    int32_t Register(std::vector<uint8_t> data, uint32_t channels = 1, uint32_t rate = 44100, bool loop = false,
                     uint32_t loopStart = 0)
    {
        samples.push_back(std::move(data));
        const auto& d = samples.back();
        return voices->RegisterSample(d.data(), static_cast<uint32_t>(d.size()), rate, channels, loopStart, loop,
                                      false);
    }

    // PCM ramp encoded to ADPCM.
    static std::vector<uint8_t> Tone(size_t frames, uint32_t channels = 1)
    {
        std::vector<int16_t> pcm(frames * channels);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(6000 * std::sin(static_cast<double>(i / channels) * 0.07 + (i % channels)));
        return ImaAdpcmBuilder::Encode(pcm, channels);
    }

    // Starts and keys on a non-3D voice at full volume, its rate and centre pan.
    int32_t Play(int32_t handle, uint32_t flags = 0, int32_t volume = 100, int32_t pan = 0)
    {
        const int32_t v = voices->RequestVoice(handle, flags);
        psiSFXData data;
        data.voice = v;
        data.volume = volume;
        data.frequency = voices->Sample(handle)->rate;
        data.pan = pan;
        data.type = static_cast<int32_t>(flags);
        voices->UpdateSFX(data);
        voices->KeyOn(v, -1);
        // Settled gains, as if the volume had been known at the start.
        Voice& voice = voices->VoiceAt(v);
        voice.UpdateTargets();
        std::copy(std::begin(voice.m_Target), std::end(voice.m_Target), voice.m_Current);
        return v;
    }
};
