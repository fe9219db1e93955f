// The engine core on a steppable clock, without threads: the library is started
// with its threads off and its tick is run by hand.
#include "Kordwell/KWAudioBase/KWAudioBase.h"
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Members are built top to bottom and destroyed in reverse. The reader is built on the clock and
// the library on both, so the clock has to stay first and the library has to come after the
// reader.
struct CoreFixture : ::testing::Test {
    KWAudioManualClock clock{5000};
    KWAudioFileSystemStdio reader{clock};
    KWAudioLibrary library{reader, {false, &clock, nullptr}};
    KWAudioBase* core = nullptr;
    std::vector<std::string> lines;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on the
        // null core pointer that a failed start leaves behind.
        ASSERT_NE(library.InitSound(2, nullptr), nullptr);
        core = library.Core();
        // The lambda captures nothing, so it converts to a plain function pointer, and the fixture
        // travels as the context argument. The hook goes in after InitSound, so start-up messages
        // are not in lines.
        KWAudioSetDebugHook([](const char* t, void* c) { static_cast<CoreFixture*>(c)->lines.emplace_back(t); },
                            this);
    }
    // The vector of lines is declared after the library and so dies before it. The hook must be
    // gone by then, or a message printed while the library closes would be appended to a destroyed
    // vector.
    void TearDown() override { KWAudioSetDebugHook(nullptr, nullptr); }
    // The clock moves before the tick, so a pass sees ms as the time since the one before it.
    // Tests that count passes leave ms at 16.
    void Tick(int n = 1, uint32_t ms = 16)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(ms);
            core->Tick();
        }
    }
};

}  // namespace

TEST_F(CoreFixture, ReverbTargetIsClampedAndApproachedInLimitedSteps)
{
    core->SetEnvironment(-5, 0, 0);
    EXPECT_EQ(core->m_ReverbTarget, 0);
    core->SetEnvironment(250, 0, 0);
    EXPECT_EQ(core->m_ReverbTarget, 100);
    std::vector<int> climb;
    for (int i = 0; i < 3; ++i) {
        Tick();
        climb.push_back(core->m_ReverbCurrent);
    }
    // The target is 100, but a rising value gains at most 16 a tick.
    EXPECT_EQ(climb, (std::vector<int>{16, 32, 48}));
    core->SetEnvironment(0, 0, 0);
    Tick();
    // Falling is slower than rising: 48 - 4 = 44.
    EXPECT_EQ(core->m_ReverbCurrent, 44);
    // The send level follows the effects fader: silent while the fader is down.
    EXPECT_EQ(library.Mixer()->m_ReverbLevel, 0.0f);
    core->m_SfxFader.volume = KWAudioFader::kFullVolume / 2;
    // This tick also lowers the reverb from 44 to 40, which is the 40 in the sum below.
    Tick();
    EXPECT_FLOAT_EQ(library.Mixer()->m_ReverbLevel, 0.20f);  // 40 x 0.5 = 20 -> 0.20
}

TEST_F(CoreFixture, UnderWaterVolumeReaches50After25Ticks)
{
    core->SetEnvironment(0, 0, 1);
    // The volume drops by 2 a tick: 100 - 24 x 2 = 52. One more tick gives 50, which is the floor
    // while the third argument of SetEnvironment is 1.
    Tick(24);
    EXPECT_EQ(core->m_UnderWaterVolume, 52);
    Tick();
    EXPECT_EQ(core->m_UnderWaterVolume, 50);
    Tick(5);
    EXPECT_EQ(core->m_UnderWaterVolume, 50);
    core->SetEnvironment(0, 0, 0);
    Tick(30);
    EXPECT_EQ(core->m_UnderWaterVolume, 100);
}

TEST_F(CoreFixture, MasterVolumesMoveByTwoTowardTheirTargets)
{
    core->SetSfxVolume(95);
    core->SetMusicVolume(-20);  // not clamped on receipt; the smoothing keeps 0..100
    // Two steps of 2 take the effects from 100 to 96 and the music from 60 to 56.
    Tick(2);
    EXPECT_EQ(core->m_SfxVolume, 96);
    EXPECT_EQ(core->m_MusicVolume, 56);
    // The last effects step is cut to 1, so the volume lands on 95 and does not swing around it.
    // The music needs 28 ticks from 56 to 0; the other 12 would show a value running on toward
    // -20.
    Tick(40);
    EXPECT_EQ(core->m_SfxVolume, 95);
    EXPECT_EQ(core->m_MusicVolume, 0);
    // Targets above 100 are reached only as far as 100.
    core->SetSfxVolume(130);
    core->SetMusicVolume(250);
    // Music needs 50 ticks from 0 to 100, so the last 10 would carry it past 100 if the limit did
    // not hold.
    Tick(60);
    EXPECT_EQ(core->m_SfxVolume, 100);
    EXPECT_EQ(core->m_MusicVolume, 100);
}

TEST_F(CoreFixture, EnvironmentPresetCrossFade)
{
    core->SetEnvironmentPreset(2);
    Tick();
    EXPECT_EQ(core->m_PresetApplied, 2u);  // from preset 0: at once, no cross-fade
    EXPECT_EQ(core->m_PresetMix, 0);
    core->SetEnvironmentPreset(3);
    Tick();
    // The first tick after the change only sets the mix to 1000. From then on it falls by 10 a
    // tick, so 99 more ticks leave 1000 - 990 = 10.
    EXPECT_EQ(core->m_PresetMix, 1000);
    Tick(99);
    EXPECT_EQ(core->m_PresetApplied, 2u);
    EXPECT_EQ(core->m_PresetMix, 10);
    Tick();
    // The new preset is taken over in the tick where the mix reaches 0, and the mix then climbs
    // back by the same 10 a tick.
    EXPECT_EQ(core->m_PresetApplied, 3u);
    EXPECT_EQ(core->m_PresetMix, 0);
    Tick(99);
    EXPECT_EQ(core->m_PresetMix, 990);
    Tick();
    EXPECT_EQ(core->m_PresetMix, 1000);

    // Environment values move toward their targets by a twentieth plus one.
    core->m_EnvTarget[1] = 100;
    Tick();
    // 100 / 20 + 1 = 6.
    EXPECT_EQ(core->m_Env[1], 6);
    core->SetEnvironmentPreset(0);
    // Preset 0 clears the target inside the call, with no tick in between.
    EXPECT_EQ(core->m_EnvTarget[1], 0);
}

TEST_F(CoreFixture, DuckingApproachesDepthThenRecovers)
{
    core->SFXInitialise();
    // Only the address matters here: it stands for the effect that owns the ducking.
    static const int s_Effect = 0;
    core->BeginDucking(&s_Effect, 40, 50, true);
    std::vector<int> down;
    for (int i = 0; i < 4; ++i) {
        Tick();
        down.push_back(core->m_DuckCurrent);
    }
    // A depth of 40 means a target of 60. The steps are 6, 5, 4 and 4 for remaining gaps of 40,
    // 34, 29 and 25, so the approach slows as it gets closer.
    EXPECT_EQ(down, (std::vector<int>{94, 89, 85, 81}));
    // 29 ticks of 16 ms make 464 ms, still inside the hold, so the level can settle at 60 before
    // the release is tested.
    Tick(25);
    EXPECT_EQ(core->m_DuckCurrent, 60);
    EXPECT_EQ(core->m_DuckOutput, 60);
    Tick(1, 500);  // hold of 500 ms passed
    EXPECT_EQ(core->m_DuckTarget, 100);
    EXPECT_EQ(core->m_DuckEffect, nullptr);
    EXPECT_EQ(core->m_DuckCurrent, 62);  // 40 / 15 = 2
    int previous = core->m_DuckCurrent;
    while (core->m_DuckCurrent < 100) {
        Tick();
        // Below a gap of 15 the division gives 0, so a minimum step of 1 is needed. Without it the
        // level would stop short of 100 and this loop would not end.
        EXPECT_GE(core->m_DuckCurrent - previous, 1);
        previous = core->m_DuckCurrent;
    }
    EXPECT_EQ(core->m_DuckCurrent, 100);
}

TEST_F(CoreFixture, DuckingOfEffectsScalesByTheEffectsVolume)
{
    core->SFXInitialise();
    core->SetSfxVolume(50);
    // 25 steps of 2 bring the effects volume to exactly 50, the factor used in the output below.
    Tick(25);  // effects volume 100 -> 50
    core->BeginDucking(nullptr, 40, 100, false);
    Tick();
    EXPECT_EQ(core->m_DuckCurrent, 94);
    EXPECT_EQ(core->m_DuckOutput, 97);  // 100 - 6 x 50 / 100
}

TEST_F(CoreFixture, SecondSFXInitialiseOnlyPrints)
{
    core->SFXInitialise();
    core->SetEnvironment(50, 0, 1);
    // Dropping what was printed so far leaves just the output of the second call. The environment
    // set before it must survive, which shows that the repeated call resets nothing.
    lines.clear();
    core->SFXInitialise();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "AUDIO ERROR: SFXInitialise() should only be called once! Please stop calling me!\n"}));
    EXPECT_EQ(core->m_ReverbTarget, 50);
    EXPECT_EQ(core->m_UnderWater, 1u);
}

TEST_F(CoreFixture, TickDeltaIsClamped)
{
    Tick(1, 20);
    Tick(1, 20);
    // The second of two ticks is checked because its predecessor is also under the test's control.
    EXPECT_EQ(core->m_TickDelta, 20);
    // The clock runs backwards here. The unsigned difference would be huge, so the pass falls back
    // to a delta of 16.
    clock.Set(clock.NowMs() - 100);
    core->Tick();
    EXPECT_EQ(core->m_TickDelta, 16);
    Tick(1, 5000);
    EXPECT_EQ(core->m_TickDelta, 1000);
    // The statistic keeps the true 5000 ms while the delta used for the pass is cut to 1000.
    EXPECT_EQ(core->m_StatSincePrevious, 5000u);
}

TEST_F(CoreFixture, DebugOverridesAndPeriodicWarnings)
{
    uint32_t words[16] = {};
    words[0] = 1;
    words[8] = 1;
    words[11] = 1;
    words[12] = 1;
    core->SetDebugSettings(words);
    // Warnings come once per 2-second period of the clock, and 6100 lies early in the period from
    // 6000 to 8000. That leaves room for 50 ticks of 16 ms, up to 6900, without a new one.
    clock.Set(6100);
    lines.clear();
    core->Tick();
    EXPECT_EQ(core->m_MusicVolumeTarget, 0);
    EXPECT_EQ(core->m_SfxVolumeTarget, 100);
    EXPECT_EQ(core->m_SpeakerMode, 2);
    EXPECT_EQ(library.PendingSpeakerMode(), 2);
    // Faders start silent and end a fade-down by stopping: "Paused = 0".
    EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: SFXFader.Volume==0 Paused = 0\n",
                                               "WARNING: MusicFader.Volume==0 Paused = 0\n",
                                               "ERROR: Listener Pos NOT set.\n"}));
    lines.clear();
    Tick(50);  // 6116..6900: same 2-second period
    EXPECT_TRUE(lines.empty());
    Tick(1, 1200);  // 8100: the next period
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(CoreFixture, EnvironmentPrintEvery102ndTick)
{
    uint32_t words[16] = {};
    words[4] = 1;
    core->SetDebugSettings(words);
    std::vector<int> printedAt;
    for (int t = 0; t < 210; ++t) {
        lines.clear();
        Tick();
        if (!lines.empty()) printedAt.push_back(t);
    }
    // The first print comes in the second tick, then one follows each 102 ticks: 1, 103, 205.
    EXPECT_EQ(printedAt, (std::vector<int>{1, 103, 205}));
    EXPECT_EQ(lines.size(), 0u);
    lines.clear();
    // Any 102 ticks in a row contain one print, so the loop needs no particular starting phase.
    // The lines are joined because the print may be split over several calls.
    for (int t = 0; t < 102; ++t) Tick();
    std::string text;
    for (const std::string& l : lines) text += l;
    EXPECT_NE(text.find("Reverb = 000 , UnderWater = FALSE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Stereo (1)\n"), std::string::npos) << text;
}

TEST_F(CoreFixture, RandomGenerator)
{
    // The generator starts from a fixed state, so these values hold only as the first two draws,
    // in this order.
    EXPECT_EQ(core->Random(1000), 388);
    EXPECT_EQ(core->Random(1000), 977);
    // A limit of 0 gives 0, and an empty range gives its lower bound.
    EXPECT_EQ(core->Random(0), 0);
    EXPECT_EQ(core->RandomInRange(5, 5), 5);
    // Draws cover [min, max) and nothing outside it, wherever the range lies.
    const struct {
        // The ranges lie across zero, above it and below it, since the rounding of negative
        // numbers could shift or repeat a value. Comparing whole sets catches both a draw outside
        // the range and a value that never comes.
        int16_t min, max;
    } ranges[] = {{-3, 4}, {100, 104}, {-30, -27}};
    for (const auto& r : ranges) {
        std::set<int> seen;
        for (int i = 0; i < 200; ++i) seen.insert(core->RandomInRange(r.min, r.max));
        std::set<int> all;
        for (int v = r.min; v < r.max; ++v) all.insert(v);
        EXPECT_EQ(seen, all) << r.min << ".." << r.max;
    }
}

TEST_F(CoreFixture, StatusBlockIsRewrittenOnEveryTick)
{
    core->m_MusicActive = 1;
    core->m_SfxFader.volume = 5;
    core->m_MusicFader.direction = 1;
    KWAudioStatusBlock& s = core->Status();
    // Filling the block with a pattern first exposes a word that the tick fails to write.
    for (uint32_t w = 0; w < KWAudioStatusBlock::kWords; ++w) s.Store(w, 0xDEADBEEF);
    Tick();
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kLiveEffectCount), 0u);
    // A fader at rest with volume above 0 is published as 2, and one with direction 1 as 1.
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kSfxFaderState), 2u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kMusicFaderState), 1u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kMusicActive), 1u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kStreamMemory), 0u);
    for (uint32_t i = 0; i < KWAudioStatusBlock::kLoadedBankCount; ++i)
        EXPECT_EQ(s.Load(KWAudioStatusBlock::kLoadedBanks + i), 0u);
    // The game zeroes the block after start-up while the library runs: the next
    // pass publishes again.
    for (uint32_t w = 0; w < KWAudioStatusBlock::kWords; ++w) s.Store(w, 0);
    Tick();
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kSfxFaderState), 2u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kMusicActive), 1u);
}

TEST_F(CoreFixture, MovieAndCutsceneFlags)
{
    core->StartCutscene();
    // While the effects are fading down, EndCutscene only notes the request and leaves the
    // cutscene flag set. With the fader at rest the same call clears the flag.
    core->m_SfxFader.direction = -1;
    core->EndCutscene();
    EXPECT_EQ(core->m_Cutscene, 1u);
    EXPECT_EQ(core->m_DeferredCutsceneEnd, 1u);
    core->m_SfxFader.direction = 0;
    core->EndCutscene();
    EXPECT_EQ(core->m_Cutscene, 0u);
    core->m_MusicActive = 1;
    core->PreMovieReset();
    // The field is cleared after PreMovieReset, yet the status word must still say 1, so the music
    // does not look finished during the movie.
    core->m_MusicActive = 0;
    Tick();
    EXPECT_EQ(core->Status().Load(KWAudioStatusBlock::kMusicActive), 1u);
}
