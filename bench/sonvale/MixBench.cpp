// Resample plus mix-down: real-time voices per core in stereo, 5.1 and 7.1, beside
// OpenAL Soft rendering the same voices through its loopback device; and the
// longest single mix (the time the voice lock is held) for 32 voices in 7.1,
// against the 35 ms mix period.
//
// Each of our voices plays a looping 22,050 Hz IMA ADPCM tone placed around the
// listener (3D pans), mixed at 44,100 Hz in mixes of 2048 frames (the largest the
// mix timer asks for), with the reverb running. OpenAL Soft plays the same tone as
// 16-bit PCM (it decodes nothing at mix time) from 3D sources at the same places.
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#if SONVALE_BENCH_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

namespace {

// Times how fast looping voices can be mixed, beside the same scene in OpenAL Soft. One tone is
// generated and encoded once, then shared: our voices loop the encoded blocks and OpenAL loops the
// raw samples, both sides using the same circle of positions and the same small pitch steps. Setup
// happens before the timed loops, which render 2048 frames at a time. The rate benchmarks turn
// that into voices playable in real time, while another keeps the slowest single mix.
constexpr uint32_t kMixFrames = 2048;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kSampleRate = 22050;
// A whole number of 56-frame blocks, so the encoder never has to fill out a partial one; 800 of
// them last about 2.03 s at 22,050 Hz.
constexpr uint32_t kToneFrames = 56 * 800;

// A tone as 16-bit PCM and its IMA ADPCM blocks (a simple encoder, enough for a
// benchmark input).
struct Tone {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> adpcm;
};

// Built on first use and kept for the rest of the program, so the encoding runs before the timed
// loops and pointers into the data stay valid after a benchmark ends.
const Tone& TheTone()
{
    static const Tone tone = [] {
        Tone t;
        t.pcm.resize(kToneFrames);
        for (uint32_t i = 0; i < kToneFrames; ++i)
            t.pcm[i] = static_cast<int16_t>(9000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.17));
        static const int steps[89] = {
            7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,
            28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,
            107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,
            408,   449,   494,   544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,
            1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
            5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
            22385, 24623, 27086, 29794, 32767};
        static const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        int predictor = 0, index = 0;
        for (uint32_t b = 0; b < kToneFrames / 56; ++b) {
            uint8_t block[32] = {};
            // The sample loop below does not clamp, and the header has only 16 bits for the
            // predictor.
            predictor = std::clamp(predictor, -32768, 32767);
            block[0] = static_cast<uint8_t>(predictor & 0xFF);
            block[1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
            block[2] = static_cast<uint8_t>(index);
            for (uint32_t i = 0; i < 56; ++i) {
                const int step = steps[index];
                int diff = t.pcm[b * 56 + i] - predictor;
                int nibble = diff < 0 ? 8 : 0;
                diff = std::abs(diff);
                // With step 7 and a difference of 9, the 4 bit leaves 2, the 2 bit stays clear
                // because 7 / 2 is 3, and the 1 bit is set because 7 / 4 is 1: nibble 5. The
                // rebuilt difference is 0 + 7 + 1 = 8, and the index rises by adjust[5] = 4.
                if (diff >= step) nibble |= 4, diff -= step;
                if (diff >= step / 2) nibble |= 2, diff -= step / 2;
                if (diff >= step / 4) nibble |= 1;
                // Rebuilds the difference from the nibble as a decoder would, so the next sample
                // is measured from the decoded value and rounding errors do not pile up.
                int d = step >> 3;
                if (nibble & 4) d += step;
                if (nibble & 2) d += step >> 1;
                if (nibble & 1) d += step >> 2;
                predictor += (nibble & 8) ? -d : d;
                index = std::clamp(index + adjust[nibble & 7], 0, 88);
                // Even samples go in the high half of the byte, odd ones in the low: nibbles 5
                // then 3 make 0x53. The OR relies on block starting zeroed.
                block[4 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
            }
            t.adpcm.insert(t.adpcm.end(), block, block + 32);
        }
        return t;
    }();
    return tone;
}

// The position of voice k of n, on a circle of radius 5 around the listener.
void Place(int k, int n, float out[3])
{
    // Voice 0 is straight ahead at (0, 0, 5); voice 8 of 32 is a quarter turn round, at about (5,
    // 0, 0).
    const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
    out[0] = 5.0f * std::sin(a);
    out[1] = 0.0f;
    out[2] = 5.0f * std::cos(a);
}

// Members are destroyed in reverse order, so the mixer goes before the voices it was created on,
// and the lock handed to the voice manager goes last. positions has room for 32 voices, so count
// must not exceed that.
struct OurMix {
    std::recursive_mutex lock;
    std::unique_ptr<KWAudioVoiceManagerPC> voices;
    std::unique_ptr<KWAudioMixer> mixer;
    float positions[32][3];

    OurMix(int mixerMode, int speakerMode, int count)
    {
        voices = std::make_unique<KWAudioVoiceManagerPC>(lock, std::make_unique<KWAudioCaptureOutput>());
        voices->Initialise();
        voices->SetSpeakerMode(speakerMode);
        voices->SetMixerRate(kRate);
        mixer = KWAudioMixer::Create(mixerMode, *voices);
        mixer->SetRate(kRate);
        mixer->Initialise();
        mixer->m_ReverbLevel = 0.5f;
        const Tone& tone = TheTone();
        const int32_t h = voices->RegisterSample(tone.adpcm.data(), static_cast<uint32_t>(tone.adpcm.size()),
                                                 kSampleRate, 1, 0, true, false);
        const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, lateral[3] = {1, 0, 0};
        voices->SetListener(origin, forward, lateral);
        for (int k = 0; k < count; ++k) {
            const int32_t v = voices->RequestVoice(h, 1);
            Place(k, count, positions[k]);
            psiSFXData d;
            d.voice = v;
            d.volume = 80;
            d.frequency = static_cast<int32_t>(kSampleRate + 37 * k);  // slightly different pitches
            d.innerRadius = 10;
            d.outerRadius = 100;
            // The data carries a pointer, and keeping the array in the struct holds it valid for
            // as long as the voices exist.
            d.position = positions[k];
            d.type = 1;
            // Volume, pitch and place are given before the key-on, so they are in place when the
            // voice starts.
            voices->UpdateSFX(d);
            voices->KeyOn(v, 30);
        }
    }
};

void BM_Mix_Ours(benchmark::State& state)
{
    const int mixerMode = static_cast<int>(state.range(0));
    // Mixer modes 2, 1 and 4 pair with speaker modes 1, 4 and 5, for stereo, 5.1 and 7.1.
    const int speakerMode = mixerMode == 2 ? 1 : mixerMode == 1 ? 4 : 5;
    const int count = static_cast<int>(state.range(1));
    OurMix mix(mixerMode, speakerMode, count);
    for (auto _ : state) mix.mixer->Mix(kMixFrames);
    // One mix yields 32 * 2048 / 44100 = 1.49 voice-seconds; if it takes 1 ms, the counter reads
    // about 1,486.
    state.counters["voices_per_core"] = benchmark::Counter(double(count) * kMixFrames / kRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mix_Ours)
    ->ArgNames({"mode", "voices"})
    ->Args({2, 32})
    ->Args({1, 32})
    ->Args({4, 32})
    ->Unit(benchmark::kMicrosecond);

// The longest mix: 32 voices in 7.1, mixes of 2048 frames; the mix timer's period
// (35 ms) bounds the time the voice lock may be held.
void BM_LongestMix71_Ours(benchmark::State& state)
{
    OurMix mix(4, 5, 32);
    double longest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mix.mixer->Mix(kMixFrames);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
    }
    state.counters["longest_ms"] = longest;
    state.counters["bound_ms"] = 35.0;
}
// A maximum tends to grow with the number of mixes, so the count is fixed to keep runs comparable.
BENCHMARK(BM_LongestMix71_Ours)->Iterations(2000)->Unit(benchmark::kMicrosecond);

#if SONVALE_BENCH_OPENAL
void BM_Mix_OpenALSoft(benchmark::State& state)
{
    const int mixerMode = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        state.SkipWithError("no ALC_SOFT_loopback");
        return;
    }
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = openLoopback(nullptr);
    if (!device) {
        state.SkipWithError("loopback device did not open");
        return;
    }
    const ALCint channels = mixerMode == 2 ? ALC_STEREO_SOFT : mixerMode == 1 ? ALC_5POINT1_SOFT : ALC_7POINT1_SOFT;
    // Key and value pairs ended by a zero. The short sample type has to match the int16_t output
    // buffer.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, channels, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                            ALC_FREQUENCY, static_cast<ALCint>(kRate), ALC_MONO_SOURCES, count,
                            ALC_STEREO_SOURCES, 0, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    const Tone& tone = TheTone();
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.pcm.data(), static_cast<ALsizei>(tone.pcm.size() * 2), kSampleRate);
    std::vector<ALuint> sources(count);
    alGenSources(count, sources.data());
    for (int k = 0; k < count; ++k) {
        float p[3];
        Place(k, count, p);
        alSourcei(sources[k], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[k], AL_LOOPING, AL_TRUE);
        // OpenAL's default listener faces -z while ours faces +z, so z is negated: voice 0 at z 5
        // becomes -5, straight ahead in both.
        alSource3f(sources[k], AL_POSITION, p[0], p[1], -p[2]);
        alSourcef(sources[k], AL_REFERENCE_DISTANCE, 10.0f);
        alSourcef(sources[k], AL_MAX_DISTANCE, 100.0f);
        alSourcef(sources[k], AL_PITCH, static_cast<float>(kSampleRate + 37 * k) / kSampleRate);
        alSourcePlay(sources[k]);
    }
    // Sized for eight channels, the 7.1 layout; narrower layouts fill only the front of the
    // buffer.
    std::vector<int16_t> out(static_cast<size_t>(kMixFrames) * 8);
    for (auto _ : state) render(device, out.data(), kMixFrames);
    state.counters["voices_per_core"] = benchmark::Counter(double(count) * kMixFrames / kRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
    // A buffer still attached to a source cannot be deleted, so the sources go first. The context
    // is likewise released and destroyed before its device closes.
    alDeleteSources(count, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_Mix_OpenALSoft)
    ->ArgNames({"mode", "voices"})
    ->Args({2, 32})
    ->Args({1, 32})
    ->Args({4, 32})
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
