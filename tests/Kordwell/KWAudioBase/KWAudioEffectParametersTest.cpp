// Effect parameters on the recording platform: 3D volume, pitch and Doppler, the
// volume chain, listeners and the fades.
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"
#include "tests/Kordwell/KWAudioBase/RecordingAudioPlatform.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using TestSupport::AudioBankFileBuilder;

namespace {

struct ParamFixture : ::testing::Test {
    RecordingAudioPlatform core;

    void Load(const std::function<void(AudioBankFileBuilder&)>& edit, bool fadeUp = true)
    {
        core.Boot();
        AudioBankFileBuilder b;
        AudioBankFileBuilder::Sample s;
        s.data = TestSupport::PatternBytes(64);
        s.rate = 44100;
        b.AddSample(s);
        edit(b);
        core.LoadBank(0xBA, "BANK", b.Build());
        ASSERT_TRUE(core.BankLoaded(0xBA));
        if (fadeUp) core.FadeUpNow();
    }
    KWAudioSFX* Start(uint32_t hash, float x, int32_t inner = 100, int32_t outer = 300, int32_t pitch = 0)
    {
        const float p[3] = {x, 0, 0};
        return core.Start3D(hash, p, 1, -1, inner, outer, pitch);
    }
    void Listener(float x)
    {
        KWAudioListenerSetup l = {};
        l.position[0] = x;
        core.SetupListener(l);
    }
};

// A definition record for the volume chain.
struct Def {
    KWAudioSFXDef def = {};
    Def& Byte(int at, uint8_t v) { def.bytes[at] = v; return *this; }
};

}  // namespace

TEST_F(ParamFixture, ThreeDVolumeFallsFromInnerToOuter)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x1).Type(3).Add({0}); });
    Listener(0);
    for (auto [x, expected] : {std::pair{100.0f, 100}, {200.0f, 50}, {400.0f, 0}, {NAN, 0}}) {
        KWAudioSFX* sfx = Start(0x1, x);
        ASSERT_NE(sfx, nullptr);
        core.Tick();
        EXPECT_EQ(sfx->volume3D, expected) << x;
        core.Remove(0, 0xFFFFFFFF);
        core.Tick(2);
    }
}

// With one listener: its velocity is the change between two setups; only types 3, 5
// and 7 (or a forced update) move the voice to the listener, 5 and 7 plus their offset;
// the 3D volume is measured from the instance's own position, type 7 always 100.
TEST_F(ParamFixture, OneListenerPlacesTheVoices)
{
    Load([](AudioBankFileBuilder& b) {
        for (uint8_t t : {0, 1, 3, 5, 7}) b.AddEffect(0x10u + t).Type(t).Add({0});
    });
    Listener(100);
    Listener(130);
    EXPECT_EQ(core.m_ListenerVelocity[0], 30.0f);
    EXPECT_EQ(core.m_Listeners[0][0], 130.0f);
    EXPECT_EQ(core.Count("SetListener 130"), 1);
    struct Case {
        uint8_t type;
        bool force;
        float voice[3];
        int32_t volume;
    } cases[] = {
        {0, false, {5000, 0, 0}, 100}, {1, false, {5000, 0, 0}, 100}, {0, true, {130, 0, 0}, 0},
        {3, false, {130, 0, 0}, 0},    {5, false, {140, 20, 30}, 0},  {7, false, {140, 20, 30}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << (c.force ? " forced" : ""));
        KWAudioSFX* sfx = Start(0x10u + c.type, 5000);
        ASSERT_NE(sfx, nullptr);
        const float offset[3] = {10, 20, 30};
        std::copy(offset, offset + 3, sfx->offset);
        core.Update3DVolume(*sfx, c.force);
        EXPECT_EQ(std::vector<float>(sfx->voicePosition, sfx->voicePosition + 3), std::vector<float>(c.voice, c.voice + 3));
        EXPECT_EQ(sfx->volume3D, c.volume);
        if (!c.force) {
            // The tick's own update places the voice the same way.
            core.Tick();
            EXPECT_EQ(std::vector<float>(sfx->voicePosition, sfx->voicePosition + 3), std::vector<float>(c.voice, c.voice + 3))
                << "after a tick";
        }
        core.Remove(0, 0xFFFFFFFF);
        core.Tick(2);
    }
}

// With several listeners the nearest one decides the 3D volume and the culling
// distance (a thousandth of the distance), whichever entry of the table it holds.
TEST_F(ParamFixture, TheNearestOfSeveralListenersDecides)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0xD).Type(3).Add({0}); });
    core.SetNumberOfListeners(3);
    struct Case {
        float listeners[3];
        int32_t volume, culling;
    } cases[] = {
        {{0, 100000, -100000}, 50, 20},        // listener 0 at 20000
        {{100000, -100000, 0}, 50, 20},        // listener 2 at 20000
        {{100000, 25000, -100000}, 100, 5},    // listener 1 at 5000, inside the inner radius
        {{-10000, 50000, 100000}, 0, 30},      // 30000 from both near ones: the outer radius
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listeners[0] << ", " << c.listeners[1] << ", " << c.listeners[2]);
        for (int n = 0; n < 3; ++n) {
            KWAudioListenerSetup l = {};
            l.number = n;
            l.position[0] = c.listeners[n];
            core.SetupListener(l);
        }
        KWAudioSFX* sfx = Start(0xD, 20000, 10000, 30000);
        ASSERT_NE(sfx, nullptr);
        core.Update3DVolume(*sfx, false);
        EXPECT_EQ(sfx->volume3D, c.volume);
        EXPECT_EQ(core.CullingDistance(*sfx), c.culling);
        core.Remove(0, 0xFFFFFFFF);
        core.Tick(2);
    }
}

TEST_F(ParamFixture, PitchOverrideAndDopplerShiftTheFrequency)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x2).Type(3).Byte(48, 100).Add({0}); });
    Listener(0);
    KWAudioSFX* sfx = Start(0x2, 50, 0, 1000, 1200);
    ASSERT_NE(sfx, nullptr);
    psiSFXData data;
    core.NQ_FillpsiSFXData(*sfx, 0, data);
    EXPECT_EQ(data.frequency, 1072 * 44100 / 1000);  // 12 steps: x 1.072

    sfx->pitchOverride = 0;
    // Moving away from the listener along +x at v units a tick (factor 100: the term is v);
    // the kept shift is 4096 x ln(1 - v / 100), 0 from 100 up and 4096 from -100 down.
    struct Case {
        float v;
        float shift;
        int32_t table;
    };
    for (const Case& c : {Case{99, -18862.78f, 250}, Case{5, -210.10f, 297}, Case{100, 0, 1000},
                          Case{150, 0, 1000}, Case{-5, 199.84f, 3175}, Case{-100, 4096, 4000},
                          Case{-150, 4096, 4000}, Case{0, 0, 1000}}) {
        sfx->velocity[0] = c.v;
        core.UpdateDoppler(*sfx);
        EXPECT_NEAR(sfx->doppler, c.shift, 0.05f) << c.v;
        core.NQ_FillpsiSFXData(*sfx, 0, data);
        EXPECT_EQ(data.frequency, c.table * 44100 / 1000) << c.v;
    }
    // A still effect and a listener moving away from it at 5 units a tick: as the
    // effect moving away at 5.
    sfx->velocity[0] = 0;
    Listener(-5);
    core.UpdateDoppler(*sfx);
    EXPECT_NEAR(sfx->doppler, -210.10f, 0.05f);
    EXPECT_EQ(KWAudioBase::PitchTable(0), 1000);
    EXPECT_EQ(KWAudioBase::PitchTable(120), 2000);
    EXPECT_EQ(KWAudioBase::PitchTable(-240), 250);
}

// A voice's record carries the definition's type, the pan its slot drew from the entry
// (no pan range: the entry's pan), and the instance's radii, fixed at 50 for the types
// that follow the listener's position (3, 5 and 7).
TEST_F(ParamFixture, RecordCarriesTypePanAndRadii)
{
    struct Case {
        uint32_t hash;
        uint8_t type;
        int32_t pan, inner, outer;
    } cases[] = {
        {0x7, 3, -60, 50, 50}, {0x8, 3, 45, 50, 50}, {0x9, 1, 10, 100, 300},
        {0xA, 5, 0, 50, 50},   {0xB, 7, -5, 50, 50}, {0xC, 0, 20, 100, 300},
    };
    Load([&](AudioBankFileBuilder& b) {
        for (const Case& c : cases) {
            AudioBankFileBuilder::Entry e;
            e.pan = static_cast<int8_t>(c.pan);
            b.AddEffect(c.hash).Type(c.type).Add(e);
        }
    });
    Listener(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hash);
        KWAudioSFX* sfx = Start(c.hash, 0);
        ASSERT_NE(sfx, nullptr);
        psiSFXData data;
        data.pan = 9999;
        data.type = 99;
        core.NQ_FillpsiSFXData(*sfx, 0, data);
        EXPECT_EQ(data.type, c.type);
        EXPECT_EQ(data.pan, c.pan);
        EXPECT_EQ(data.innerRadius, c.inner);
        EXPECT_EQ(data.outerRadius, c.outer);
    }
}

// Environment presets act on definitions that follow the environment (byte 32) only.
// Preset 1 lowers the frequency by 10 x m Hz. Preset 3: the pitch moves by
// e2 x m / 100000 steps, the volume blends from full to e1 % as the mix level m climbs
// to 1000, and the voice gets e3..e5 as its environment words. Other presets: nothing.
TEST_F(ParamFixture, EnvironmentPresetsMovePitchVolumeAndWords)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x3).Type(3).Byte(32, 1).Add({0});
        b.AddEffect(0x4).Type(3).Add({0});  // does not follow the environment
    });
    Listener(0);
    KWAudioSFX* follows = Start(0x3, 0, 0, 1000);
    KWAudioSFX* ignores = Start(0x4, 0, 0, 1000);
    ASSERT_NE(follows, nullptr);
    ASSERT_NE(ignores, nullptr);
    psiSFXData plain;
    core.NQ_FillpsiSFXData(*follows, 0, plain);
    ASSERT_EQ(plain.volume, 100);
    ASSERT_EQ(plain.frequency, 44100);
    struct Case {
        int32_t preset, mix, e1, e2;
        bool followed;
        int32_t volume, frequency;
        bool words;
    } cases[] = {
        {3, 1000, 50, 12000, true, 50, 88200, true},     // 120 steps: twice the frequency
        {3, 500, 50, 24000, true, 75, 88200, true},      // half mixed: 120 steps, three quarters of the volume
        {3, 0, 50, 24000, true, 100, 44100, true},       // not mixed in: unchanged
        {3, 1000, 100, -12000, true, 100, 22050, true},  // 120 steps down: half the frequency
        {3, 1000, 100, 999000, true, 100, 176400, true}, // clamped at 240 steps
        {3, 1000, 50, 12000, false, 100, 44100, false},  // definition without byte 32
        {1, 100, 50, 12000, true, 100, 43100, false},    // 1000 Hz lower
        {1, 1000, 50, 12000, true, 100, 34100, false},
        {1, 100, 50, 12000, false, 100, 44100, false},
        {4, 1000, 50, 12000, true, 100, 44100, false},   // no such preset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << ", mix " << c.mix << ", e1 " << c.e1 << ", e2 "
                                        << c.e2 << (c.followed ? "" : ", not followed"));
        core.m_PresetApplied = c.preset;
        core.m_PresetMix = c.mix;
        const int32_t env[5] = {c.e1, c.e2, 7, 8, 9};
        std::copy(env, env + 5, core.m_Env);
        psiSFXData data;
        std::fill(std::begin(data.environment), std::end(data.environment), 99);  // a reused record
        core.NQ_FillpsiSFXData(c.followed ? *follows : *ignores, 0, data);
        EXPECT_EQ(data.volume, c.volume);
        EXPECT_EQ(data.frequency, c.frequency);
        EXPECT_EQ(data.environment[0], c.words ? 7 : 0);
        EXPECT_EQ(data.environment[1], c.words ? 8 : 0);
        EXPECT_EQ(data.environment[2], c.words ? 9 : 0);
    }
}

TEST_F(ParamFixture, VolumeChain)
{
    core.Boot();
    core.m_SfxFader.volume = core.m_MusicFader.volume = KWAudioFader::kFullVolume;
    KWAudioSFX sfx;
    struct Case {
        const char* name;
        Def def;
        std::function<void()> setup;
        int32_t expected;
    };
    auto reset = [&] {
        core.m_SfxVolume = 100;
        core.m_MusicVolume = 60;
        core.m_UnderWater = 0;
        core.m_UnderWaterVolume = 100;
        core.m_DuckCurrent = 100;
        core.m_SfxFader.volume = core.m_MusicFader.volume = KWAudioFader::kFullVolume;
        core.m_SfxFader.stopAtEnd = 1;
        sfx.pausedByFade = 0;
    };
    Case cases[] = {
        {"plain", Def().Byte(11, 100), [] {}, 100},
        {"effects volume 50", Def().Byte(11, 100), [&] { core.m_SfxVolume = 50; }, 25},
        {"unscaled (byte 18)", Def().Byte(11, 100).Byte(18, 1), [&] { core.m_SfxVolume = 50; core.m_SfxFader.volume = 0; }, 100},
        {"music class", Def().Byte(11, 100).Byte(28, 1), [] {}, 36},
        {"music class ducked", Def().Byte(11, 100).Byte(28, 1).Byte(10, 40), [&] { core.m_DuckCurrent = 60; }, 12},
        {"under water", Def().Byte(11, 100), [&] { core.m_UnderWater = 1; core.m_UnderWaterVolume = 50; }, 25},
        {"under water ignored", Def().Byte(11, 100).Byte(24, 1), [&] { core.m_UnderWater = 1; core.m_UnderWaterVolume = 50; }, 100},
        {"ducked by another", Def().Byte(11, 100), [&] { core.m_DuckCurrent = 40; }, 64},
        {"effects fader half", Def().Byte(11, 100), [&] { core.m_SfxFader.volume = KWAudioFader::kFullVolume / 2; }, 50},
        {"pausing fader, not paused by it", Def().Byte(11, 100), [&] { core.m_SfxFader.volume = 0; core.m_SfxFader.stopAtEnd = 0; }, 100},
        {"pausing fader, paused by it", Def().Byte(11, 100), [&] { core.m_SfxFader.volume = 0; core.m_SfxFader.stopAtEnd = 0; sfx.pausedByFade = 1; }, 0},
        {"music fader silent", Def().Byte(11, 100).Byte(28, 1), [&] { core.m_MusicFader.volume = 0; }, 0},
    };
    for (Case& c : cases) {
        reset();
        c.setup();
        sfx.def = &c.def.def;
        EXPECT_EQ(core.EffectVolume(sfx, 100), c.expected) << c.name;
    }
}

TEST_F(ParamFixture, EffectsAreSilentUntilFadedUp)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x3).Add({0}); }, false);
    KWAudioSFX* sfx = Start(0x3, 0);
    ASSERT_NE(sfx, nullptr);
    core.Tick();
    ASSERT_TRUE(core.lastData.count(0));
    EXPECT_EQ(core.lastData[0].volume, 0);
    core.FadeUpNow();
    EXPECT_EQ(core.lastData[0].volume, 100);
}

TEST_F(ParamFixture, FadeUpBeforeTheFadeDownEndsRemovesEveryEffectAtOnce)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x4).Add({0}); });
    uint32_t words[16] = {};
    words[0] = 1;
    core.SetDebugSettings(words);
    Start(0x4, 0);
    Start(0x4, 0);
    core.FadeSfxDown(10, 0);
    EXPECT_EQ(core.Start3D(0x4, nullptr, 1, -1, 0, 10, 0), nullptr);  // faded down: refused
    core.Tick(31);  // 500 ms of a 1 s fade
    EXPECT_GT(core.m_SfxFader.volume, 0);
    for (KWAudioSFX* s = core.LiveHead(); s; s = s->next) EXPECT_FALSE(s->marked);
    core.FadeSfxUp(10);
    EXPECT_TRUE(core.Printed("WARNING: SFXFadeSFXUp() called before SFXFadeSFXDown() completion!\n"));
    for (KWAudioSFX* s = core.LiveHead(); s; s = s->next) EXPECT_TRUE(s->marked);
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 0);
}

TEST_F(ParamFixture, PauseByFade)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x5).Byte(25, 1).Add({0});  // pauses at once
        b.AddEffect(0x6).Add({0});              // pauses at the end of the fade
        b.AddEffect(0x7).Byte(17, 1).Add({0});  // unaffected by effect fades
    });
    KWAudioSFX* now = Start(0x5, 0);
    KWAudioSFX* later = Start(0x6, 0);
    KWAudioSFX* free = Start(0x7, 0);
    core.Tick();
    core.FadeSfxDown(1, 1);
    EXPECT_TRUE(now->paused);
    EXPECT_FALSE(later->paused);
    core.Tick(8);
    EXPECT_TRUE(later->paused);
    EXPECT_FALSE(free->paused);
    EXPECT_EQ(core.Count("Pause"), 2);
    core.FadeSfxUp(1);
    EXPECT_FALSE(now->paused || later->paused);
    EXPECT_EQ(core.Count("Resume"), 2);
}

TEST_F(ParamFixture, ListenersAndTheirCount)
{
    core.Boot();
    KWAudioListenerSetup l = {};
    l.number = 4;
    core.SetupListener(l);
    EXPECT_TRUE(core.Printed("Illegal ListenerNumber\n"));
    // More than one listener: the voices get a neutral listener at the origin.
    for (auto [n, expected] : {std::pair{0, 1}, {1, 1}, {3, 3}, {9, 4}, {-2, 1}}) {
        const int calls = core.Count("SetListener 0.000000");
        core.SetNumberOfListeners(n);
        EXPECT_EQ(core.m_ListenerCount, expected) << n;
        EXPECT_EQ(core.Count("SetListener 0.000000") - calls, expected > 1 ? 1 : 0) << n;
    }
    // With several listeners each number fills its own table entry.
    core.SetNumberOfListeners(4);
    l.number = 3;
    l.position[0] = 2e10f;
    core.SetupListener(l);
    EXPECT_EQ(core.m_Listeners[3][0], 1e9f);
}

// Each fade command sets its fader's direction and its step per ms (the full range
// in t x 100 ms, t clamped to 1..100) and, for a fade-down, how it ends (pause 0:
// stop). The tick moves the volume by the step for each ms.
TEST_F(ParamFixture, FadeCommandsAndTheirTicks)
{
    core.Boot();
    core.FadeUpNow();
    struct Case {
        const char* name;
        std::function<void()> command;
        bool music;
        int32_t direction, step, stopAtEnd;
    } cases[] = {
        {"music down, pausing", [&] { core.FadeMusicDown(10, 1); }, true, -1, 10000, 0},
        {"music down over 0", [&] { core.FadeMusicDown(0, 0); }, true, -1, 100000, 1},
        {"music down over 250", [&] { core.FadeMusicDown(250, 0); }, true, -1, 1000, 1},
        {"music up", [&] { core.FadeMusicUp(5); }, true, 1, 20000, 1},
        {"effects down, stopping", [&] { core.FadeSfxDown(20, 0); }, false, -1, 5000, 1},
        {"effects down, pausing", [&] { core.FadeSfxDown(10, 1); }, false, -1, 10000, 0},
        {"effects up", [&] { core.FadeSfxUp(100); }, false, 1, 1000, 0},
    };
    for (const Case& c : cases) {
        c.command();
        const KWAudioFader& f = c.music ? core.m_MusicFader : core.m_SfxFader;
        EXPECT_EQ(f.direction, c.direction) << c.name;
        EXPECT_EQ(f.step, c.step) << c.name;
        EXPECT_EQ(f.stopAtEnd, c.stopAtEnd) << c.name;
    }

    core.FadeUpNow();
    core.FadeMusicDown(10, 1);
    core.Tick(31);  // 496 ms of a 1 s fade
    EXPECT_EQ(core.m_MusicFader.volume, KWAudioFader::kFullVolume - 496 * 10000);
    core.Tick(32);
    EXPECT_EQ(core.m_MusicFader.volume, 0);
    EXPECT_EQ(core.m_MusicFader.direction, 0);
    core.FadeMusicUp(10);
    core.Tick(10);
    EXPECT_EQ(core.m_MusicFader.volume, 160 * 10000);
}

// A cutscene that ends while the effects fade down stays on until the fade is over.
TEST_F(ParamFixture, CutsceneEndWaitsForTheEffectsFadeDown)
{
    core.Boot();
    core.FadeUpNow();
    core.StartCutscene();
    core.FadeSfxDown(10, 0);
    core.EndCutscene();
    core.Tick(31);
    EXPECT_EQ(core.m_Cutscene, 1u);
    core.Tick(32);
    EXPECT_EQ(core.m_SfxFader.direction, 0);
    EXPECT_EQ(core.m_Cutscene, 0u);
}
