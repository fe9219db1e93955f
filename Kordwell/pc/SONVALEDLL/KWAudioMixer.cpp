/*
 * Mixes the active voices into 16-bit frames and keeps a looping output buffer filled behind its
 * play position. Service measures how far playback has moved and calls Mix for that many frames;
 * Mix sorts the voices with CollectVoices, renders them, lets the layout's MixDown sum them with
 * the reverb into m_Staging, then writes that to the ring and moves m_WritePosition. SetRate fixes
 * the ring size, so it has to run before Initialise, which creates the ring; until then Mix does
 * nothing. Ring, write position and voice states are shared between threads, so Initialise,
 * Service, Mix and ReleaseOutput hold the voice manager's recursive voice lock.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"

#include "Kordwell/KWAudioBase/KWAudioSimd.h"
#include "Kordwell/KWAudioBase/KWAudioVoice.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

enum class Layout { Mono, Stereo, Surround51, Surround71 };

// Share of the remaining gap a gain closes in one frame: from 0 towards 1 it goes 0.05, 0.0975,
// 0.142625 and so on, so a gain change is spread over many frames and does not click.
constexpr float kGlide = 0.05f;
// Gains below this count as silence when a stopping voice fades. A gliding gain of 1.0 heading for
// 0 shrinks by 0.95 a frame and passes below it after 180 frames, about 4 ms at 44,100 Hz.
constexpr float kSilent = 0.0001f;

// Speakers a layout accumulates, and those whose gains glide.
template <Layout L>
struct Speakers;
template <>
struct Speakers<Layout::Mono> {
    static constexpr int mixed[] = {kSpeakerC};
    static constexpr int ramped[] = {kSpeakerC};
};
template <>
struct Speakers<Layout::Stereo> {
    static constexpr int mixed[] = {kSpeakerFL, kSpeakerFR};
    static constexpr int ramped[] = {kSpeakerFL, kSpeakerFR};
};
// The LFE is mixed but not ramped: GlideStep leaves its gain alone, so a mono voice feeds it with
// whatever m_Current holds for the whole block.
template <>
struct Speakers<Layout::Surround51> {
    static constexpr int mixed[] = {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerLFE, kSpeakerRL, kSpeakerRR};
    static constexpr int ramped[] = {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerRL, kSpeakerRR};
};
template <>
struct Speakers<Layout::Surround71> {
    static constexpr int mixed[] = {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerLFE,
                                    kSpeakerRL, kSpeakerRR, kSpeakerSL, kSpeakerSR};
    static constexpr int ramped[] = {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerRL,
                                     kSpeakerRR, kSpeakerSL, kSpeakerSR};
};

// out[i] += in[i] x gain.
inline void AddScaled(float* __restrict out, const float* __restrict in, float gain, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) out[i] += in[i] * gain;
}

inline int16_t ToSample(float v)
{
    // Clamp before the conversion: a loud sum such as 40000 must become 32767, where a plain cast
    // to 16 bits would wrap to a negative sample.
    v = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::lrint(v));
}

// Channels of the frame-major accumulators of the vector mix-down: 5.1 is padded
// to eight so that one frame fills whole registers.
template <Layout L>
constexpr uint32_t kStride = L == Layout::Mono ? 1 : L == Layout::Stereo ? 2 : 8;

// One glide step of the ramped gains towards their targets; true once the step
// changed none of them (the gains have settled in float precision).
template <class S>
inline bool GlideStep(float* cur, const float* target)
{
    // Settling is judged by float equality and not by reaching the target: once a step is too
    // small to alter the value, the gain stays there, perhaps a hair short of the target, and all
    // later steps would give the same result.
    bool settled = true;
    for (int s : S::ramped) {
        const float next = cur[s] + (target[s] - cur[s]) * kGlide;
        settled &= next == cur[s];
        cur[s] = next;
    }
    return settled;
}

// One mixer for a speaker layout, resolved at compile time so the frame loops carry no layout
// branches. Both mix-down forms share m_Acc but arrange it differently: the scalar form keeps one
// run of kMaxMixFrames floats for each speaker, the vector form packs whole frames from the start.
// Each clears what it uses first, so nothing in it survives from one mix to the next.
template <Layout L>
class LayoutMixer final : public KWAudioMixer {
public:
    LayoutMixer(int mode, KWAudioVoiceManagerPC& voices, uint32_t channels, uint32_t mask, const char* name)
        : KWAudioMixer(mode, voices, channels, mask, name),
          m_Acc(new float[static_cast<size_t>(kSpeakerGains) * kMaxMixFrames]())
    {
    }

protected:
    float* Acc(int speaker) { return m_Acc.get() + static_cast<size_t>(speaker) * kMaxMixFrames; }

    // The form is chosen on each call, so the level may change between two mixes: the voices'
    // gains and the reverb are the only state carried over, and both forms update them alike.
    void MixDown(uint32_t frames, int16_t* out) override
    {
        const KWAudioSimd::Level level = KWAudioSimd::Active();
        if (level == KWAudioSimd::kScalar)
            MixDownScalar(frames, out);
        else
            MixDownVector(level, frames, out);
    }

    // The reference form, a speaker at a time; the vector form below must give the
    // same output within one 16-bit step.
    void MixDownScalar(uint32_t frames, int16_t* out)
    {
        using S = Speakers<L>;
        // Only the frames of this mix are cleared; what lies beyond them is stale and must not be
        // read.
        for (int s : S::mixed) std::fill(Acc(s), Acc(s) + frames, 0.0f);
        float* rev = Acc(kSpeakerReverb);
        std::fill(rev, rev + frames, 0.0f);

        for (int n = 0; n < m_MonoCount; ++n) {
            Voice& v = *m_Mono[n];
            const float* in = v.m_Read;
            // Local copies: the gains stay in registers through the frame loop.
            float cur[kSpeakerGains], target[kSpeakerGains];
            // m_Current holds the gains reached at the end of the last mix, so a glide longer than
            // one block carries on where it stopped.
            std::copy(std::begin(v.m_Current), std::end(v.m_Current), cur);
            std::copy(std::begin(v.m_Target), std::end(v.m_Target), target);
            // The reverb send takes the target gain at once; it is not among the ramped gains.
            const float send = target[kSpeakerReverb];
            float* acc[kSpeakerGains];
            for (int s : S::mixed) acc[s] = Acc(s);
            // Frames while the gains still glide, one at a time...
            uint32_t i = 0;
            // Starts false even for a steady voice, because only a step that changes nothing
            // proves the gains have settled. Each mono voice therefore spends at least one frame
            // in the slow loop.
            bool settled = false;
            for (; i < frames && !settled; ++i) {
                const float x = in[i];
                for (int s : S::mixed) acc[s][i] += x * cur[s];
                rev[i] += x * send;
                // Stepping after the sums means frame 0 plays with the gain carried over from the
                // last mix, and the first 5% move is heard from frame 1.
                settled = GlideStep<S>(cur, target);
            }
            // ...then, once a glide step no longer changes any gain, the same sums
            // with constant gains, a speaker at a time.
            if (i < frames) {
                for (int s : S::mixed) AddScaled(acc[s] + i, in + i, cur[s], frames - i);
                AddScaled(rev + i, in + i, send, frames - i);
            }
            // Only the gliding gains go back; the others were never changed in the copy.
            for (int s : S::ramped) v.m_Current[s] = cur[s];
        }

        // Stereo voices hold interleaved left and right samples and use their target gains
        // directly, with no glide, and leave m_Current alone. Left feeds the left-hand speakers,
        // right the right-hand ones, and centre and LFE take the sum of both. They send nothing to
        // the reverb.
        for (int n = 0; n < m_StereoCount; ++n) {
            Voice& v = *m_Stereo[n];
            const float* in = v.m_Read;
            const float* t = v.m_Target;
            for (uint32_t i = 0; i < frames; ++i) {
                const float l = in[2 * i];
                const float r = in[2 * i + 1];
                if constexpr (L == Layout::Mono) {
                    Acc(kSpeakerC)[i] += (l + r) * t[kSpeakerC];
                } else {
                    Acc(kSpeakerFL)[i] += l * t[kSpeakerFL];
                    Acc(kSpeakerFR)[i] += r * t[kSpeakerFR];
                    if constexpr (L != Layout::Stereo) {
                        Acc(kSpeakerC)[i] += (l + r) * t[kSpeakerC];
                        Acc(kSpeakerLFE)[i] += (l + r) * t[kSpeakerLFE];
                        Acc(kSpeakerRL)[i] += l * t[kSpeakerRL];
                        Acc(kSpeakerRR)[i] += r * t[kSpeakerRR];
                    }
                    if constexpr (L == Layout::Surround71) {
                        Acc(kSpeakerSL)[i] += l * t[kSpeakerSL];
                        Acc(kSpeakerSR)[i] += r * t[kSpeakerSR];
                    }
                }
            }
        }

        KWAudioReverb& reverb = *m_Reverb;
        const float level = m_ReverbLevel;
        for (uint32_t i = 0; i < frames; ++i) {
            float revL, revR;
            // Runs once for each frame in order, with 0 as input where no voice sends, so that the
            // tail of earlier sound still comes out.
            reverb.Process(rev[i], revL, revR);
            revL *= level;
            revR *= level;
            // Mono has one accumulator but a two-channel ring, so the sample is written twice.
            // With reverb returns of 100 and 300 and a centre sum of 50, both channels get 250.
            if constexpr (L == Layout::Mono) {
                const int16_t s = ToSample((revL + revR) * 0.5f + Acc(kSpeakerC)[i]);
                *out++ = s;
                *out++ = s;
            } else {
                *out++ = ToSample(revL + Acc(kSpeakerFL)[i]);
                *out++ = ToSample(revR + Acc(kSpeakerFR)[i]);
                // The centre takes the mean of the two reverb returns and the LFE takes none. The
                // order of these writes is the channel order of the output frame.
                if constexpr (L != Layout::Stereo) {
                    *out++ = ToSample((revL + revR) * 0.5f + Acc(kSpeakerC)[i]);
                    *out++ = ToSample(Acc(kSpeakerLFE)[i]);
                    *out++ = ToSample(revL + Acc(kSpeakerRL)[i]);
                    *out++ = ToSample(revR + Acc(kSpeakerRR)[i]);
                }
                if constexpr (L == Layout::Surround71) {
                    *out++ = ToSample(revL + Acc(kSpeakerSL)[i]);
                    *out++ = ToSample(revR + Acc(kSpeakerSR)[i]);
                }
            }
        }
    }

    // The same sums into frame-major accumulators (kStride channels a frame, in
    // speaker order, which is the output's channel order), so that one frame of a
    // voice is one or two vector operations. The gliding frames use the scalar
    // form's arithmetic exactly, so the voices' gains end up bit-identical.
    void MixDownVector(KWAudioSimd::Level level, uint32_t frames, int16_t* out)
    {
        using S = Speakers<L>;
        constexpr uint32_t C = kStride<L>;
        float* acc = m_Acc.get();
        // The reverb input keeps its own run in the same block. The packed frames must end before
        // it, so kSpeakerReverb has to be at least C for a mix of kMaxMixFrames frames.
        float* rev = Acc(kSpeakerReverb);
        std::fill(acc, acc + static_cast<size_t>(frames) * C, 0.0f);
        std::fill(rev, rev + frames, 0.0f);

        for (int n = 0; n < m_MonoCount; ++n) {
            Voice& v = *m_Mono[n];
            const float* in = v.m_Read;
            float cur[kSpeakerGains], target[kSpeakerGains];
            std::copy(std::begin(v.m_Current), std::end(v.m_Current), cur);
            std::copy(std::begin(v.m_Target), std::end(v.m_Target), target);
            const float send = target[kSpeakerReverb];
            uint32_t i = 0;
            bool settled = false;
            for (; i < frames && !settled; ++i) {
                const float x = in[i];
                float* a = acc + static_cast<size_t>(i) * C;
                // With a stride of 1 the centre must go to slot 0; using its speaker number as the
                // offset would add the sound to a later frame.
                for (int s : S::mixed) a[L == Layout::Mono ? 0 : s] += x * cur[s];
                rev[i] += x * send;
                settled = GlideStep<S>(cur, target);
            }
            // When the gains glide right up to the last frame, nothing is left for the
            // constant-gain pass.
            if (i < frames) {
                float* a = acc + static_cast<size_t>(i) * C;
                if constexpr (C == 1) {
                    KWAudioSimd::AddScaled(level, a, in + i, cur[kSpeakerC], frames - i);
                } else {
                    // Channels the layout does not mix get no sound (0 x input).
                    float gains[C] = {};
                    for (int s : S::mixed) gains[s] = cur[s];
                    if constexpr (C == 2)
                        KWAudioSimd::AddScaled2(level, a, in + i, gains, frames - i);
                    else
                        KWAudioSimd::AddScaled8(level, a, in + i, gains, frames - i);
                }
                KWAudioSimd::AddScaled(level, rev + i, in + i, send, frames - i);
            }
            for (int s : S::ramped) v.m_Current[s] = cur[s];
        }

        // Same routing as the scalar form: target gains without a glide, and no reverb send.
        for (int n = 0; n < m_StereoCount; ++n) {
            Voice& v = *m_Stereo[n];
            const float* in = v.m_Read;
            const float* t = v.m_Target;
            for (uint32_t i = 0; i < frames; ++i) {
                const float l = in[2 * i];
                const float r = in[2 * i + 1];
                float* a = acc + static_cast<size_t>(i) * C;
                if constexpr (L == Layout::Mono) {
                    a[0] += (l + r) * t[kSpeakerC];
                } else {
                    a[kSpeakerFL] += l * t[kSpeakerFL];
                    a[kSpeakerFR] += r * t[kSpeakerFR];
                    if constexpr (L != Layout::Stereo) {
                        a[kSpeakerC] += (l + r) * t[kSpeakerC];
                        a[kSpeakerLFE] += (l + r) * t[kSpeakerLFE];
                        a[kSpeakerRL] += l * t[kSpeakerRL];
                        a[kSpeakerRR] += r * t[kSpeakerRR];
                    }
                    if constexpr (L == Layout::Surround71) {
                        a[kSpeakerSL] += l * t[kSpeakerSL];
                        a[kSpeakerSR] += r * t[kSpeakerSR];
                    }
                }
            }
        }

        // The reverb runs a sample at a time; its return is added into the
        // accumulators, which then convert to samples in one pass.
        KWAudioReverb& reverb = *m_Reverb;
        const float returnLevel = m_ReverbLevel;
        for (uint32_t i = 0; i < frames; ++i) {
            float revL, revR;
            reverb.Process(rev[i], revL, revR);
            revL *= returnLevel;
            revR *= returnLevel;
            float* a = acc + static_cast<size_t>(i) * C;
            if constexpr (L == Layout::Mono) {
                a[0] = (revL + revR) * 0.5f + a[0];
            } else {
                a[kSpeakerFL] = revL + a[kSpeakerFL];
                a[kSpeakerFR] = revR + a[kSpeakerFR];
                // The LFE slot is left as summed, since it gets no reverb return.
                if constexpr (L != Layout::Stereo) {
                    a[kSpeakerC] = (revL + revR) * 0.5f + a[kSpeakerC];
                    a[kSpeakerRL] = revL + a[kSpeakerRL];
                    a[kSpeakerRR] = revR + a[kSpeakerRR];
                }
                if constexpr (L == Layout::Surround71) {
                    a[kSpeakerSL] = revL + a[kSpeakerSL];
                    a[kSpeakerSR] = revR + a[kSpeakerSR];
                }
            }
        }
        if constexpr (L == Layout::Mono) {
            // One sample a frame, written to both channels.
            int16_t* mono = out + frames;
            KWAudioSimd::ToSamples(level, acc, mono, frames);
            // The samples sit in the upper half of out and are spread forwards in place. Writing
            // slots 2i and 2i+1 can only reach samples already read: with 4 frames they start in
            // slots 4 to 7, and i = 2 reads slot 6 and then fills slots 4 and 5. Running the loop
            // backwards would overwrite unread samples.
            for (uint32_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = mono[i];
        } else if constexpr (L == Layout::Surround51) {
            // Drops the two padding channels of each eight-channel frame, which the six-channel
            // ring has no room for.
            KWAudioSimd::ToSamples8To6(level, acc, out, frames);
        } else {
            // The count here is in samples and not in frames, hence the factor C.
            KWAudioSimd::ToSamples(level, acc, out, frames * C);
        }
    }

private:
    std::unique_ptr<float[]> m_Acc;
};

// The mixers of the four mixing layouts: one template serves them all.
using KWAudioMonoMixer = LayoutMixer<Layout::Mono>;
using KWAudioStereoMixer = LayoutMixer<Layout::Stereo>;
using KWAudio51Mixer = LayoutMixer<Layout::Surround51>;
using KWAudio71Mixer = LayoutMixer<Layout::Surround71>;

// Quad: a four-channel ring whose mix does nothing (no speaker mode selects it).
class KWAudioQuadMixer final : public KWAudioMixer {
public:
    explicit KWAudioQuadMixer(KWAudioVoiceManagerPC& voices) : KWAudioMixer(0, voices, 4, 0x33, "Quad") {}
    // The write position never moves, but Service still ends, because it counts down its own total
    // and does not watch the position.
    void Mix(uint32_t) override {}

protected:
    void MixDown(uint32_t, int16_t*) override {}
};

// Turns subnormal gains (exponent bits all zero) into a true 0. A glide towards 0 shrinks by 5% a
// frame and would otherwise leave such tiny values behind, which many processors handle slowly.
// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// in C++.
void FlushZeroExponent(float* gains)
{
    for (int s = 0; s < kSpeakerGains; ++s) {
        uint32_t bits;
        std::memcpy(&bits, &gains[s], sizeof bits);
        if ((bits & 0x7F800000u) == 0) gains[s] = 0.0f;
    }
}

}  // namespace

// Returns null for an unknown mode, so the caller must check. The channel count must match both
// the number of bits set in the mask and the samples MixDown writes for each frame; Mono therefore
// asks for 2, not 1.
std::unique_ptr<KWAudioMixer> KWAudioMixer::Create(int mode, KWAudioVoiceManagerPC& voices)
{
    switch (mode) {
    case 0: return std::make_unique<KWAudioQuadMixer>(voices);
    case 1: return std::make_unique<KWAudio51Mixer>(1, voices, 6, 0x3F, "5.1");
    case 2: return std::make_unique<KWAudioStereoMixer>(2, voices, 2, 0x3, "Stereo");
    case 3: return std::make_unique<KWAudioMonoMixer>(3, voices, 2, 0x3, "Mono");
    case 4: return std::make_unique<KWAudio71Mixer>(4, voices, 8, 0x63F, "7.1");
    default: return nullptr;
    }
}

KWAudioMixer::KWAudioMixer(int mode, KWAudioVoiceManagerPC& voices, uint32_t channels, uint32_t channelMask,
                           const char* name)
    : m_Mode(mode),
      m_Voices(voices),
      m_Channels(channels),
      m_ChannelMask(channelMask),
      m_Name(name),
      m_Reverb(std::make_unique<KWAudioReverb>()),
      m_Staging(new int16_t[static_cast<size_t>(kMaxMixFrames) * kMaxChannels]())
{
    m_Reverb->SetUp();
}

// Takes the voice lock through m_Voices, so the voice manager has to outlive its mixer.
KWAudioMixer::~KWAudioMixer() { ReleaseOutput(); }

// Scales the ring with the rate so that it lasts about 93 ms: 4096 frames at 44,100 Hz, 2048 at
// 22,050 Hz. The product is formed in 64 bits so a large rate cannot overflow, and the floor of 2
// keeps half a ring at one frame or more. A ring that already exists keeps its size.
void KWAudioMixer::SetRate(uint32_t rate)
{
    if (rate == 0) rate = 44100;
    m_SampleRate = rate;
    m_RingFrames = std::max<uint32_t>(static_cast<uint32_t>(4096ull * rate / 44100), 2);
    m_RingBytes = m_RingFrames * 4;
}

// Creates the ring and starts it playing. A failure leaves m_Initialised false, so the call can be
// repeated. After a success further calls return true without doing anything, even once
// ReleaseOutput has dropped the ring, because that does not clear the flag.
bool KWAudioMixer::Initialise()
{
    std::lock_guard<std::recursive_mutex> lock(m_Voices.VoiceLock());
    if (m_Initialised) return true;
    char text[64];
    std::snprintf(text, sizeof text, "%s Mixer Initialise\n", m_Name);
    m_Voices.Message(text);
    KWAudioOutput* output = m_Voices.Output();
    if (!output) return false;
    KWAudioOutputFormat format;
    format.rate = m_SampleRate;
    format.channels = m_Channels;
    format.channelMask = m_ChannelMask;
    m_Buffer = output->CreateBuffer(format, m_RingFrames);
    if (!m_Buffer) return false;
    m_BytesPerFrame = m_Buffer->BytesPerFrame();
    m_Buffer->Stop();
    m_Buffer->SetPosition(0);
    m_Buffer->Play();
    // A negative position means none has been chosen yet: Service then starts at the play
    // position, and a direct call to Mix starts at 0.
    m_WritePosition = -1;
    m_Initialised = true;
    return true;
}

// The lock keeps the ring from disappearing in the middle of a Service or Mix on another thread. A
// second call finds no buffer and changes nothing.
void KWAudioMixer::ReleaseOutput()
{
    std::lock_guard<std::recursive_mutex> lock(m_Voices.VoiceLock());
    if (m_Buffer) m_Buffer->Stop();
    m_Buffer.reset();
}

void KWAudioMixer::Service()
{
    std::lock_guard<std::recursive_mutex> lock(m_Voices.VoiceLock());
    if (!m_Buffer) return;
    const uint32_t n = m_RingFrames;
    if (m_WritePosition < 0) m_WritePosition = static_cast<int32_t>(PlayPosition() / m_BytesPerFrame % n);
    const uint32_t p = PlayPosition() / m_BytesPerFrame % n;
    const uint32_t w = static_cast<uint32_t>(m_WritePosition);
    // Frames played since the last write, across the ring's end if need be. With n = 4096, w =
    // 4000 and p = 100 this gives 96 + 100 = 196. Equal positions give 0 and no mix, so a full lap
    // between two calls cannot be told from no movement.
    uint32_t advance = p >= w ? p - w : n - w + p;
    // After a long stall at most half the ring is mixed in one call (2048 frames at 44,100 Hz,
    // about 46 ms); the rest is left to later calls.
    advance = std::min(advance, n / 2);
    // Up to the ring's end, then the rest from 0 (and never more than one mix can
    // hold at once, which only a rate above 44,100 Hz could ask for).
    while (advance) {
        // Mix moves m_WritePosition, so it is read afresh on each pass. The 196 frames from
        // position 4000 become a piece of 96 up to the ring's end, then one of 100 from 0.
        const uint32_t piece = std::min({advance, n - static_cast<uint32_t>(m_WritePosition), kMaxMixFrames});
        Mix(piece);
        advance -= piece;
    }
}

// Rebuilds the mono and stereo lists for this mix and moves stopping voices on through their
// states. It must run before Render and MixDown, which see only the listed voices.
void KWAudioMixer::CollectVoices()
{
    m_MonoCount = m_StereoCount = 0;
    for (int k = 0; k < KWAudioVoiceManager::kVoices; ++k) {
        Voice& v = m_Voices.VoiceAt(k);
        if (v.m_State == 0) continue;
        FlushZeroExponent(v.m_Target);
        FlushZeroExponent(v.m_Current);
        bool listed = false;
        // With no stop, keep or finished flag set, a voice is heard only if it is both allocated
        // and running; otherwise it is passed over with its state unchanged.
        if (!(v.m_State & (kVoiceStop | kVoiceKeep | kVoiceFinished))) {
            if ((v.m_State & kVoiceAllocated) && (v.m_State & kVoiceRunning)) {
                v.UpdateForMix();
                listed = true;
            }
        } else if (!(v.m_State & kVoiceFinished)) {
            // Fading out: silent targets, held sample, released once inaudible.
            v.m_Step = 0;
            std::fill(std::begin(v.m_Target), std::end(v.m_Target), 0.0f);
            bool audible = false;
            for (float& g : v.m_Current) {
                if (g < kSilent) g = 0.0f;
                if (g >= kSilent) audible = true;
            }
            // The test looks at the gains the last mix left behind, so a voice whose glide reached
            // silence during one mix is released at the start of the next. The keep flag selects a
            // reset of the voice over marking it free.
            if (!audible) {
                if (v.m_State & kVoiceKeep)
                    v.Reset(true);
                else
                    v.m_State = kVoiceAllocated | kVoiceFree;
            } else {
                listed = true;
            }
        } else {
            v.m_State = kVoiceAllocated | kVoiceFree;
        }
        if (!listed) continue;
        // Any channel count other than 2 is mixed as mono.
        if (v.m_Channels == 2)
            m_Stereo[m_StereoCount++] = &v;
        else
            m_Mono[m_MonoCount++] = &v;
    }
}

// Produces one block at the write position. The order matters: collecting decides which voices
// take part, Render prepares each one's samples, and MixDown reads them through m_Read. The voice
// lock is recursive, so Service can call this while already holding it.
void KWAudioMixer::Mix(uint32_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(m_Voices.VoiceLock());
    if (!m_Initialised) return;
    // The cap protects the accumulators and the staging block, which have room for kMaxMixFrames
    // frames. A larger request is shortened, not split; Service does the splitting.
    frames = std::min({frames, kMaxMixFrames, m_RingFrames});
    if (m_WritePosition < 0) m_WritePosition = 0;
    m_Frames = frames;
    CollectVoices();
    for (int n = 0; n < m_MonoCount; ++n) m_Mono[n]->Render(frames);
    for (int n = 0; n < m_StereoCount; ++n) m_Stereo[n]->Render(frames);
    MixDown(frames, m_Staging.get());
    const uint32_t w = static_cast<uint32_t>(m_WritePosition) % m_RingFrames;
    // Without a ring the voices, their glides and the reverb still move on; only the write is
    // skipped.
    if (m_Buffer) {
        if (m_Buffer->IsLost()) m_Buffer->Restore();
        // A frame count past the ring's end is cut there (Service never asks for it).
        const uint32_t n = std::min(frames, m_RingFrames - w);
        // Offset and length are in bytes: with 4-byte frames, position 4000 is byte 16000.
        m_Buffer->Write(w * m_BytesPerFrame, m_Staging.get(), n * m_BytesPerFrame);
    }
    // Wraps to the start of the ring: 4000 + 96 gives 0 in a ring of 4096.
    m_WritePosition = static_cast<int32_t>((w + frames) % m_RingFrames);
}
