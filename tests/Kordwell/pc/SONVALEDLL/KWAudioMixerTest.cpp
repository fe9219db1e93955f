#include "tests/Kordwell/KWAudioBase/AudioVoiceRig.h"

#include "Kordwell/KWAudioBase/KWAudioSimd.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct MixerCase : ::testing::Test {
    AudioVoiceRig rig;
    std::unique_ptr<KWAudioMixer> mixer;

    void Make(int mode, uint32_t rate = 44100)
    {
        mixer = KWAudioMixer::Create(mode, *rig.voices);
        mixer->SetRate(rate);
        rig.voices->SetMixerRate(rate);
        ASSERT_TRUE(mixer->Initialise());
    }
    // Frames [from, from + count) of the ring as interleaved samples.
    std::vector<int16_t> Ring(uint32_t from, uint32_t count)
    {
        const auto bytes = mixer->Buffer()->Snapshot();
        const uint32_t bpf = mixer->BytesPerFrame();
        std::vector<int16_t> out(count * bpf / 2);
        std::memcpy(out.data(), bytes.data() + from * bpf, count * bpf);
        return out;
    }
    static int16_t Round(float v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f))); }
};

}  // namespace

// Mono voices' gains glide 5 % of the distance to their target per frame.
TEST_F(MixerCase, GainsGlideFivePercentPerFrame)
{
    Make(2);
    const auto data = AudioVoiceRig::Tone(1120);
    const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    Voice& v = rig.voices->VoiceAt(rig.Play(rig.Register(data)));
    std::fill(std::begin(v.m_Current), std::end(v.m_Current), 0.0f);
    mixer->Mix(1000);  // past the point where the gains stop changing
    float g = 0.0f;
    const auto out = Ring(0, 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], Round(in[i] * g)) << i;
        g += (0.5f - g) * 0.05f;
    }
    EXPECT_FLOAT_EQ(v.m_Current[kSpeakerFL], g);
    EXPECT_FLOAT_EQ(v.m_Current[kSpeakerFR], g);
}

// A mix shorter than the glide leaves the gains where that many 5 % steps took them,
// and the next mix goes on from there; the same with the scalar and the vector mix-down.
TEST(MixerGlide, AShortMixLeavesTheGainsWhereItsFramesTookThem)
{
    struct Restore {
        KWAudioSimd::Level level = KWAudioSimd::Active();
        ~Restore() { KWAudioSimd::SetActive(level); }
    } restore;
    const auto data = AudioVoiceRig::Tone(1120);
    for (KWAudioSimd::Level level : {KWAudioSimd::kScalar, KWAudioSimd::Detected()}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        KWAudioSimd::SetActive(level);
        AudioVoiceRig rig;
        auto m = KWAudioMixer::Create(2, *rig.voices);
        ASSERT_TRUE(m->Initialise());
        Voice& v = rig.voices->VoiceAt(rig.Play(rig.Register(data)));
        std::fill(std::begin(v.m_Current), std::end(v.m_Current), 0.0f);
        float g = 0.0f;
        for (uint32_t frames : {20u, 7u}) {
            m->Mix(frames);
            for (uint32_t i = 0; i < frames; ++i) g += (0.5f - g) * 0.05f;
            EXPECT_FLOAT_EQ(v.m_Current[kSpeakerFL], g) << "after " << frames;
            EXPECT_FLOAT_EQ(v.m_Current[kSpeakerFR], g) << "after " << frames;
        }
    }
}

// Stereo voices use their targets at once and never feed the reverb.
TEST_F(MixerCase, StereoVoicesNeitherGlideNorFeedTheReverb)
{
    Make(2);
    mixer->m_ReverbLevel = 1.0f;
    const auto data = AudioVoiceRig::Tone(4480, 2);
    const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 2);
    const int32_t v = rig.Play(rig.Register(data, 2));
    rig.voices->KeyOn(v, 100);
    Voice& voice = rig.voices->VoiceAt(v);
    std::fill(std::begin(voice.m_Current), std::end(voice.m_Current), 0.0f);
    for (int piece = 0; piece < 2; ++piece) mixer->Mix(2048);
    const auto out = Ring(0, 2048);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(out[2 * i], Round(in[2 * i] * 0.5f)) << i;
        ASSERT_EQ(out[2 * i + 1], Round(in[2 * i + 1] * 0.5f)) << i;
    }
    EXPECT_EQ(voice.m_Current[kSpeakerFL], 0.0f);
}

// With the reverb return at 0 the output is dry only; at 1 the reverb is heard.
TEST_F(MixerCase, ReverbReturnZeroGivesDryOutput)
{
    for (float level : {0.0f, 1.0f}) {
        AudioVoiceRig local;
        auto m = KWAudioMixer::Create(2, *local.voices);
        ASSERT_TRUE(m->Initialise());
        m->m_ReverbLevel = level;
        const auto data = AudioVoiceRig::Tone(5600);
        const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
        const int32_t v = local.Play(local.Register(data));
        local.voices->KeyOn(v, 100);
        Voice& voice = local.voices->VoiceAt(v);
        voice.UpdateTargets();
        std::copy(std::begin(voice.m_Target), std::end(voice.m_Target), voice.m_Current);
        m->Mix(2048);
        m->Mix(2048);
        const auto bytes = m->Buffer()->Snapshot();
        int16_t frame[2];
        std::memcpy(frame, bytes.data() + 2000 * 4, 4);
        if (level == 0.0f)
            EXPECT_EQ(frame[0], Round(in[2000] * 0.5f));
        else
            EXPECT_NE(frame[0], Round(in[2000] * 0.5f));
    }
}

// A stopping voice whose gains are all below 0.0001 is freed in the same mix
// without being mixed; one still audible fades, step 0 and targets 0, even paused.
TEST_F(MixerCase, StoppingVoicesFadeAndAreFreed)
{
    Make(2);
    const int32_t h = rig.Register(AudioVoiceRig::Tone(560));
    Voice& quiet = rig.voices->VoiceAt(rig.Play(h));
    Voice& loud = rig.voices->VoiceAt(rig.Play(h));
    std::fill(std::begin(quiet.m_Current), std::end(quiet.m_Current), 0.00009f);
    quiet.Stop();
    rig.voices->Pause(1);
    loud.Stop();
    mixer->Mix(64);
    EXPECT_EQ(quiet.m_State, 0x41u);
    EXPECT_EQ(mixer->m_MonoCount, 1);
    EXPECT_EQ(mixer->m_Mono[0], &loud);
    EXPECT_EQ(loud.m_Step, 0u);
    EXPECT_LT(loud.m_Current[kSpeakerFL], 0.5f);
    for (int i = 0; i < 400 && loud.m_State != 0x41u; ++i) mixer->Mix(64);
    EXPECT_EQ(loud.m_State, 0x41u);
    rig.voices->Reap();
    EXPECT_EQ(rig.voices->Flags(0), 0x80000000u);  // free, still locked by its owner
}

// Only a voice that is both allocated and running is mixed: one requested but never keyed
// on, and one keyed on and then paused, stay silent and keep their place in the sample;
// resumed, the paused one plays on from there.
TEST_F(MixerCase, OnlyRunningVoicesAreMixed)
{
    Make(2);
    const int32_t h = rig.Register(AudioVoiceRig::Tone(4480));
    const int32_t waiting = rig.voices->RequestVoice(h, 0);
    const int32_t paused = rig.Play(h);
    mixer->Mix(64);
    Voice& p = rig.voices->VoiceAt(paused);
    const uint32_t at = p.m_PlayPosition;
    ASSERT_GT(at, 0u);
    rig.voices->Pause(paused);
    mixer->Mix(256);
    EXPECT_EQ(mixer->m_MonoCount, 0);
    EXPECT_EQ(rig.voices->VoiceAt(waiting).m_PlayPosition, 0u);
    EXPECT_EQ(p.m_PlayPosition, at);
    for (int16_t sample : Ring(64, 256)) ASSERT_EQ(sample, 0);
    rig.voices->Resume(paused);
    mixer->Mix(64);
    EXPECT_EQ(mixer->m_MonoCount, 1);
    EXPECT_EQ(mixer->m_Mono[0], &p);
    EXPECT_GT(p.m_PlayPosition, at);
}

// A finished voice is marked free; a keep-stopped stream voice rests in state 9.
TEST_F(MixerCase, FinishedAndKeptVoices)
{
    Make(2);
    Voice& v = rig.voices->VoiceAt(rig.Play(rig.Register(AudioVoiceRig::Tone(112))));
    mixer->Mix(200);
    EXPECT_EQ(v.m_State, 0x81u);
    mixer->Mix(10);
    EXPECT_EQ(v.m_State, 0x41u);

    const int32_t ring = rig.voices->RegisterSample(nullptr, 4096, 44100, 1, 0, true, true);
    const int32_t s = rig.voices->RequestVoice(ring, 0);
    rig.voices->Restart(s, -1);
    rig.voices->StopAndKeep(s);
    Voice& stream = rig.voices->VoiceAt(s);
    stream.m_Current[kSpeakerFL] = 0.00001f;
    mixer->Mix(10);
    EXPECT_EQ(stream.m_State, 9u);
}

// Output samples are clamped to 16 bits and rounded to the nearest integer.
TEST_F(MixerCase, OutputIsClampedAndRounded)
{
    Make(2);
    uint8_t up[56], down[56];
    for (int i = 0; i < 56; ++i) up[i] = 7, down[i] = 15;
    auto data = ImaAdpcmBuilder::Block(30000, 60, up);
    const auto low = ImaAdpcmBuilder::Block(-30000, 60, down);
    data.insert(data.end(), low.begin(), low.end());
    const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    rig.Play(rig.Register(data), 128);  // full gain on both sides
    mixer->Mix(112);
    const auto out = Ring(0, 112);
    EXPECT_EQ(out[2 * 55], 32767);
    EXPECT_EQ(out[2 * 111], -32768);
    EXPECT_EQ(out[0], Round(in[0]));
}

// The timer step: the first write position is the play cursor; later steps mix up
// to the cursor, at most half the ring, in two pieces across the ring's end.
TEST_F(MixerCase, TimerStepFollowsThePlayCursor)
{
    Make(2);
    rig.Play(rig.Register(AudioVoiceRig::Tone(56 * 500), 1, 44100, true));
    rig.capture->Step(1000);
    mixer->Service();
    EXPECT_EQ(mixer->m_WritePosition, 1000);
    EXPECT_EQ(Ring(1000, 1)[0], 0);  // nothing mixed yet

    rig.capture->Step(500);
    mixer->Service();
    EXPECT_EQ(mixer->m_WritePosition, 1500);
    EXPECT_NE(Ring(1000, 500), std::vector<int16_t>(1000, 0));

    rig.capture->Step(3000);  // cursor 4500 mod 4096 = 404; advance 2900 is cut to 2048
    mixer->Service();
    EXPECT_EQ(mixer->m_WritePosition, 3548);
    EXPECT_EQ(Ring(3548, 1)[0], 0);  // the rest keeps its old samples

    rig.capture->Step(1000);  // cursor 1404: 3548 .. 4095, then 0 .. 1403
    mixer->Service();
    EXPECT_EQ(mixer->m_WritePosition, 1404);
}

// The 5.1 and 7.1 rings carry 6 and 8 channels; the low-frequency channel is silent.
TEST_F(MixerCase, SurroundLayoutsWriteTheirChannels)
{
    for (auto [mode, channels] : {std::pair{1, 6u}, {4, 8u}}) {
        AudioVoiceRig local;
        local.voices->SetSpeakerMode(mode == 1 ? 4 : 5);
        auto m = KWAudioMixer::Create(mode, *local.voices);
        ASSERT_TRUE(m->Initialise());
        ASSERT_EQ(m->Buffer()->Format().channels, channels);
        const auto data = AudioVoiceRig::Tone(560);
        const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
        local.Play(local.Register(data), 128);
        m->Mix(100);
        const auto bytes = m->Buffer()->Snapshot();
        std::vector<int16_t> frame(channels);
        std::memcpy(frame.data(), bytes.data() + 50 * channels * 2, channels * 2);
        EXPECT_EQ(frame[0], Round(in[50] * 0.8f));
        EXPECT_EQ(frame[2], Round(in[50] * 0.05f));
        EXPECT_EQ(frame[3], 0);
        EXPECT_EQ(frame[4], Round(in[50] * 0.2f));
        if (channels == 8) {
            EXPECT_EQ(frame[6], Round(in[50] * 0.4f));
        }
    }
}

// Each layout asks for its own output format; the mono layout writes through a stereo buffer.
TEST(MixerLayouts, OutputBufferChannelsAndSpeakerMask)
{
    struct Row {
        int mode;
        uint32_t channels;
        uint32_t mask;
    };
    for (const Row& row : {Row{3, 2, 0x3}, Row{2, 2, 0x3}, Row{1, 6, 0x3F}, Row{4, 8, 0x63F}}) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode);
        AudioVoiceRig rig;
        auto m = KWAudioMixer::Create(row.mode, *rig.voices);
        ASSERT_TRUE(m->Initialise());
        EXPECT_EQ(m->Buffer()->Format().channels, row.channels);
        EXPECT_EQ(m->Buffer()->Format().channelMask, row.mask);
    }
}

// A music-type stereo voice (type 128) in 5.1 and 7.1: left to FL, RL and SL, right to FR,
// RR and SR, both to C, none to LFE, at the surround gains 0.8, 0.2, 0.4 and 0.05; the
// same with the scalar and the vector mix-down.
TEST(MixerStereoVoices, ReachEverySpeakerOfTheSurroundLayouts)
{
    struct Restore {
        KWAudioSimd::Level level = KWAudioSimd::Active();
        ~Restore() { KWAudioSimd::SetActive(level); }
    } restore;
    const auto data = AudioVoiceRig::Tone(560, 2);
    const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 2);
    auto round = [](float v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f))); };
    for (KWAudioSimd::Level level : {KWAudioSimd::kScalar, KWAudioSimd::Detected()}) {
        KWAudioSimd::SetActive(level);
        for (auto [mode, channels] : {std::pair{1, 6u}, {4, 8u}}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", level " << level);
            AudioVoiceRig rig;
            rig.voices->SetSpeakerMode(mode == 1 ? 4 : 5);
            auto m = KWAudioMixer::Create(mode, *rig.voices);
            ASSERT_TRUE(m->Initialise());
            rig.Play(rig.Register(data, 2), 128);
            m->Mix(100);
            const auto bytes = m->Buffer()->Snapshot();
            for (uint32_t i : {10u, 50u, 99u}) {
                const float l = in[2 * i], r = in[2 * i + 1];
                std::vector<int16_t> expected = {round(l * 0.8f),         round(r * 0.8f), round((l + r) * 0.05f), 0,
                                                 round(l * 0.2f),         round(r * 0.2f)};
                if (channels == 8) {
                    expected.push_back(round(l * 0.4f));
                    expected.push_back(round(r * 0.4f));
                }
                std::vector<int16_t> frame(channels);
                std::memcpy(frame.data(), bytes.data() + i * channels * 2, channels * 2);
                EXPECT_EQ(frame, expected) << "frame " << i;
            }
        }
    }
}

// The reverb's return in 5.1 and 7.1: its left side joins FL, RL and SL, its right side
// FR, RR and SR, and the centre gets the mean of the two; the low-frequency channel none.
// What the return adds shows as the difference from the same mix with the return at 0;
// the same with the scalar and the vector mix-down.
TEST(MixerReverbReturn, ReachesEverySpeakerOfTheSurroundLayouts)
{
    struct Restore {
        KWAudioSimd::Level level = KWAudioSimd::Active();
        ~Restore() { KWAudioSimd::SetActive(level); }
    } restore;
    const auto data = AudioVoiceRig::Tone(5600);
    for (KWAudioSimd::Level level : {KWAudioSimd::kScalar, KWAudioSimd::Detected()}) {
        KWAudioSimd::SetActive(level);
        for (auto [mode, channels] : {std::pair{1, 6u}, {4, 8u}}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", level " << level);
            std::vector<uint8_t> mixed[2];
            for (int wet = 0; wet < 2; ++wet) {
                AudioVoiceRig rig;
                rig.voices->SetSpeakerMode(mode == 1 ? 4 : 5);
                auto m = KWAudioMixer::Create(mode, *rig.voices);
                ASSERT_TRUE(m->Initialise());
                m->m_ReverbLevel = float(wet);
                const int32_t v = rig.Play(rig.Register(data), 0, 100, 60);  // off to the right
                rig.voices->KeyOn(v, 100);
                m->Mix(2048);
                m->Mix(2048);
                mixed[wet] = m->Buffer()->Snapshot();
            }
            int heard = 0;
            for (uint32_t i = 2048; i < 4096; ++i) {
                int16_t dry[8], withReverb[8];
                std::memcpy(dry, mixed[0].data() + i * channels * 2, channels * 2);
                std::memcpy(withReverb, mixed[1].data() + i * channels * 2, channels * 2);
                int added[8];
                for (uint32_t c = 0; c < channels; ++c) added[c] = withReverb[c] - dry[c];
                const int left = added[0], right = added[1];
                heard += std::abs(left) > 20;
                ASSERT_NEAR(added[2], (left + right) / 2.0, 2.0) << "frame " << i;
                ASSERT_EQ(added[3], 0) << "frame " << i;
                ASSERT_NEAR(added[4], left, 1) << "frame " << i;
                ASSERT_NEAR(added[5], right, 1) << "frame " << i;
                if (channels == 8) {
                    ASSERT_NEAR(added[6], left, 1) << "frame " << i;
                    ASSERT_NEAR(added[7], right, 1) << "frame " << i;
                }
            }
            EXPECT_GT(heard, 100);  // the return is heard
        }
    }
}

// The mono layout writes the centre speaker (plus the reverb's mean) to both channels
// of its ring; with the reverb return at 0 that is the voice at its centre gain.
TEST_F(MixerCase, MonoLayoutWritesTheCentreToBothChannels)
{
    rig.voices->SetSpeakerMode(0);
    Make(3);
    ASSERT_EQ(mixer->Buffer()->Format().channels, 2u);
    mixer->m_ReverbLevel = 0.0f;
    const auto data = AudioVoiceRig::Tone(560);
    const auto in = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    const Voice& voice = rig.voices->VoiceAt(rig.Play(rig.Register(data), 128));
    const float centre = voice.m_Current[kSpeakerC];
    ASSERT_GT(centre, 0.0f);
    mixer->Mix(100);
    const auto out = Ring(0, 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(out[2 * i], Round(in[i] * centre)) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
}

// The ring is 4096 x rate / 44100 frames at any rate (2048 at 22,050 Hz, 4458 at
// 48,000 Hz); a timer step of more than one mix holds goes in several mixes.
TEST_F(MixerCase, RingFollowsTheRate)
{
    for (auto [rate, frames] : {std::pair{22050u, 2048u}, {44100u, 4096u}, {48000u, 4458u}}) {
        auto m = KWAudioMixer::Create(2, *rig.voices);
        m->SetRate(rate);
        EXPECT_EQ(m->m_RingFrames, frames);
        EXPECT_EQ(m->m_RingBytes, frames * 4);
    }
    Make(2, 48000);
    rig.capture->Step(1);
    mixer->Service();
    rig.capture->Step(2300);  // cut to half the ring: 2229 frames, more than one mix
    mixer->Service();
    EXPECT_EQ(mixer->m_WritePosition, 1 + 2229);
}

// The vector mix-down and resampler against the scalar ones: the same random voices
// (3D mono voices at random places and pitches, one of them gliding from silence,
// and a stereo voice) mixed in every layout, in mixes of sizes that leave vector
// tails, give output within one 16-bit step and bit-identical gliding gains.
TEST(MixerVectorPath, MatchesTheScalarPathOnRandomVoices)
{
    struct Restore {
        KWAudioSimd::Level level = KWAudioSimd::Active();
        ~Restore() { KWAudioSimd::SetActive(level); }
    } restore;
    std::vector<KWAudioSimd::Level> levels{KWAudioSimd::kSse2};
    if (KWAudioSimd::Detected() == KWAudioSimd::kAvx2) levels.push_back(KWAudioSimd::kAvx2);
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<int16_t> pcm(56 * 120);
    for (auto& s : pcm) s = static_cast<int16_t>(int(random(40000)) - 20000);
    const auto mono = ImaAdpcmBuilder::Encode(pcm, 1);
    const auto stereo = ImaAdpcmBuilder::Encode(pcm, 2);
    struct Placed {
        float position[3];
        int32_t frequency;
    };
    std::vector<Placed> placed(12);
    for (auto& p : placed) {
        for (float& c : p.position) c = float(int(random(2000)) - 1000) / 100.0f;
        p.frequency = int32_t(8000 + random(40000));
    }
    const uint32_t sizes[] = {2048, 1001, 7, 333, 2048};

    for (auto [mode, config] : {std::pair{2, kSpeakerConfig71}, {1, kSpeakerConfig71}, {4, kSpeakerConfig71},
                                {3, kSpeakerConfig71}}) {
        for (KWAudioSimd::Level level : levels) {
            std::vector<int16_t> rings[2];
            std::vector<float> gains[2];
            for (int pass = 0; pass < 2; ++pass) {
                KWAudioSimd::SetActive(pass == 0 ? KWAudioSimd::kScalar : level);
                AudioVoiceRig rig(config);
                rig.voices->SetSpeakerMode(mode == 2 ? 1 : mode == 1 ? 4 : mode == 4 ? 5 : 0);
                auto m = KWAudioMixer::Create(mode, *rig.voices);
                ASSERT_TRUE(m->Initialise());
                m->m_ReverbLevel = 0.7f;
                const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, lateral[3] = {1, 0, 0};
                rig.voices->SetListener(origin, forward, lateral);
                const int32_t h = rig.Register(mono, 1, 22050, true);
                for (const Placed& p : placed) {
                    const int32_t v = rig.voices->RequestVoice(h, 1);
                    psiSFXData d;
                    d.voice = v;
                    d.volume = 90;
                    d.frequency = p.frequency;
                    d.innerRadius = 2;
                    d.outerRadius = 30;
                    d.position = p.position;
                    d.type = 1;
                    rig.voices->UpdateSFX(d);
                    rig.voices->KeyOn(v, 30);
                }
                std::fill(std::begin(rig.voices->VoiceAt(0).m_Current), std::end(rig.voices->VoiceAt(0).m_Current),
                          0.0f);
                rig.Play(rig.Register(stereo, 2, 32000, true), 0, 60);
                rings[pass].clear();
                for (uint32_t frames : sizes) {
                    m->Mix(frames);
                    const auto bytes = m->Buffer()->Snapshot();
                    const size_t n = bytes.size() / 2;
                    const size_t at = rings[pass].size();
                    rings[pass].resize(at + n);
                    std::memcpy(rings[pass].data() + at, bytes.data(), n * 2);
                }
                for (int k = 0; k < KWAudioVoiceManager::kVoices; ++k)
                    for (float g : rig.voices->VoiceAt(k).m_Current) gains[pass].push_back(g);
            }
            ASSERT_EQ(rings[0].size(), rings[1].size());
            int worst = 0;
            for (size_t i = 0; i < rings[0].size(); ++i) worst = std::max(worst, std::abs(rings[0][i] - rings[1][i]));
            EXPECT_LE(worst, 1) << "mode " << mode << ", level " << level;
            EXPECT_EQ(gains[0], gains[1]) << "mode " << mode << ", level " << level;
            EXPECT_NE(rings[0], std::vector<int16_t>(rings[0].size(), 0)) << "mode " << mode;
        }
    }
}
