// The library shell with its threads off, on a steppable clock: batches go in
// through SendBatchCommands and the thread bodies are run by hand.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioTimer.h"
#include "Platform/Address32.h"
#include "tests/support/AudioCommandBatchBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using TestSupport::AudioCommandBatchBuilder;
using TestSupport::AudioFileRecordBuilder;
using TestSupport::PatternBytes;
using TestSupport::TempDir;

namespace {

// Member order matters here: the reader takes the clock and directory, and the library takes the
// reader and the clock's address, so each is built before its user and destroyed after it.
struct LibraryFixture : ::testing::Test {
    TempDir dir;
    KWAudioManualClock clock{1000};
    KWAudioFileSystemStdio reader{clock, dir.Path().string()};
    KWAudioCaptureOutput* capture = nullptr;
    // The factory gives the output to the library and keeps only a raw pointer in capture, which
    // is valid just as long as the library holds that output. Capture is declared earlier, so its
    // nullptr initialiser cannot overwrite what the factory stores.
    KWAudioLibrary library{reader, {false, &clock, [this] {
                                        auto output = std::make_unique<KWAudioCaptureOutput>();
                                        capture = output.get();
                                        return std::unique_ptr<KWAudioOutput>(std::move(output));
                                    }}};
    KWAudioStatusBlock* status = nullptr;

    void SetUp() override
    {
        // Mixer mode 2 is the starting state that later tests rely on when they check that the
        // mixer was kept or replaced.
        status = library.InitSound(2, nullptr);
        ASSERT_NE(status, nullptr);
        std::memset(static_cast<void*>(status), 0, sizeof *status);  // as the game does
    }
    void Send(const AudioCommandBatchBuilder& b)
    {
        // A failed ASSERT here leaves only this helper; the test that called Send carries on.
        ASSERT_EQ(library.SendBatchCommands(b.Data(), b.Size()), 1);
        // With the threads off nothing else picks the batch up, so the command body runs here and
        // callers can check its effects as soon as Send returns.
        library.CommandStep();
    }
    static AudioFileRecordBuilder File(const char* path, uint32_t size)
    {
        return AudioFileRecordBuilder().Path(0, path).Size(size);
    }
};

// Game-side read destinations: statics, whose addresses fit a 32-bit word.
uint8_t s_DestA[300000];
uint8_t s_DestB[4096];

// Use it only on the static buffers above: a stack or heap address may not fit the 32-bit word of
// a command record in a 64-bit build.
uint32_t Addr(void* p) { return Platform::ToAddr32(p); }

}  // namespace

// The low byte of the request's id picks the status entry, and the word stored there keeps the
// upper bits with the state in the low byte: id 0xABCD03 reports in entry 3 as 0xABCD01, then
// 0xABCD80, then 0xABCD83.
TEST_F(LibraryFixture, GameReadGoesThroughTheDocumentedStates)
{
    const auto bytes = PatternBytes(300000, 7);
    dir.Write("DATA/LEVELS/L1.GEO", bytes);
    AudioCommandBatchBuilder b;
    // The request spells the path in lower case with backslashes while the file on disk is upper
    // case with slashes, so the read succeeds only if the file system maps one to the other.
    b.StartFileRead(File("data\\levels\\l1.geo", 300000), Addr(s_DestA), ~0x7FFFFFFFu, 0xABCD03).End();
    Send(b);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 6; ++i) {
        library.FileStep();
        // Sampling after every step pins the order of the states; the last two samples show that
        // the finished state stays put.
        seen.push_back(status->Load(3));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xABCD01, 0xABCD01, 0xABCD80, 0xABCD83, 0xABCD83, 0xABCD83}));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s_DestA));
    // SetUp zeroed the block, so all ones here was written by the library during the read, not
    // left over.
    EXPECT_EQ(status->Load(KWAudioStatusBlock::kReadChannel), 0xFFFFFFFFu);
}

TEST_F(LibraryFixture, StopAndBusyEntryAsTheGameSeesThem)
{
    dir.Write("DATA/A.BIN", PatternBytes(4096, 1));
    dir.Write("DATA/B.BIN", PatternBytes(4096, 2));
    // Both the stopped read and the refused one aim at s_DestB, so a single check for the 0xEE
    // fill proves that neither wrote a byte.
    std::memset(s_DestB, 0xEE, sizeof s_DestB);
    AudioCommandBatchBuilder b;
    // Entry 2: a start and its stop before the reader sees it. Entry 9: a second
    // open while the first is busy is refused.
    b.StartFileRead(File("DATA/A.BIN", 4096), Addr(s_DestB), 0, 0x000702)
        .StopFileRead(0x000702)
        .StartFileRead(File("DATA/A.BIN", 4096), Addr(s_DestA), 0, 0x000109)
        .StartFileRead(File("DATA/B.BIN", 4096), Addr(s_DestB), 0, 0x000209)
        .End();
    Send(b);
    for (int i = 0; i < 4; ++i) library.FileStep();
    // Tag 7 from id 0x000702 with state 3 in the low byte: 0x700 + 0x03.
    EXPECT_EQ(status->Load(2), 0x703u);
    // The tag is 1, from the first open; had the refused open touched the entry, the word would
    // carry tag 2.
    EXPECT_EQ(status->Load(9), 0x183u);
    EXPECT_TRUE(std::all_of(s_DestB, s_DestB + 4096, [](uint8_t v) { return v == 0xEE; }));
    const auto a = PatternBytes(4096, 1);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), s_DestA));
}

TEST_F(LibraryFixture, UnreadableGameFileEndsInTheFailureState)
{
    AudioCommandBatchBuilder b;
    b.StartFileRead(File("DATA/NOPE.BIN", 64), Addr(s_DestB), 0, 0x5510).End();
    Send(b);
    // Opening is retried once per step up to the limit, so the loop runs two steps past it to let
    // the failure be reported.
    for (uint32_t i = 0; i < KWAudioFileSystem::kChannel2OpenAttempts + 2; ++i) library.FileStep();
    const uint32_t word = status->Load(0x10);
    // Id 0x5510 means entry 0x10 and tag 0x55; the failure state 0x43 replaces the low byte.
    EXPECT_EQ(word, 0x5543u);
    EXPECT_EQ(word & 0x0F, 3u);     // bits 0-3: 3, as after a cancel
    EXPECT_NE(word & 0xFF, 0x83u);  // never "done"
}

TEST_F(LibraryFixture, InitSoundTwiceReturnsTheSameBlockAndKeepsTheMixer)
{
    // On a running library the mode argument is ignored, so 0 does not replace mixer 2, but the
    // new window is still taken over.
    EXPECT_EQ(library.InitSound(0, reinterpret_cast<void*>(0x1234)), status);
    EXPECT_EQ(library.Mixer()->m_Mode, 2);
    EXPECT_EQ(library.Window(), reinterpret_cast<void*>(0x1234));
    library.Shutdown();
    EXPECT_FALSE(library.Initialised());
    library.Shutdown();  // once only
    // Started again after a shutdown: a fresh core and block.
    ASSERT_NE(library.InitSound(1, nullptr), nullptr);
    EXPECT_EQ(library.Mixer()->m_Mode, 1);
}

TEST_F(LibraryFixture, SendCommandRunsOneRecordAtOnce)
{
    AudioCommandBatchBuilder b;
    // A record is an 8-byte header plus its words, which gives the offsets used below: record 8
    // takes 12 bytes, the end record starts at 12, record 0 at 20 and record 21 at 28.
    b.Record(8, {33}).End().Record(0).Record(21, {1});
    EXPECT_EQ(library.SendCommand(b.Data()), 1);
    EXPECT_EQ(library.Core()->m_SfxVolumeTarget, 33);
    EXPECT_EQ(library.SendCommand(b.Data() + 12), 0);
    EXPECT_EQ(library.SendCommand(b.Data() + 20), 0);
    EXPECT_EQ(library.SendCommand(b.Data() + 28), 1);
    EXPECT_EQ(library.Core()->m_TestMode, 1u);

    // A record with a malformed size is refused as in a batch: nothing runs.
    for (uint32_t size : {0u, 4u, 10u, 14u}) {
        SCOPED_TRACE(size);
        AudioCommandBatchBuilder bad;
        // Sizes count the header, so 0 and 4 are too short, and 10 and 14 are not whole words. The
        // payload 55 differs from the 33 already set, so a record that ran by mistake would show.
        bad.RecordWithSize(8, size, {55, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(library.SendCommand(bad.Data()), 0);
        EXPECT_EQ(library.Core()->m_SfxVolumeTarget, 33);
    }
    // No record, or no library running: nothing to run.
    EXPECT_EQ(library.SendCommand(nullptr), 0);
    library.Shutdown();
    EXPECT_EQ(library.SendCommand(b.Data()), 0);
}

TEST_F(LibraryFixture, CommandsReachTheFileSystemAndTheCore)
{
    AudioCommandBatchBuilder b;
    b.Record(32, {1}).Record(18, {40, 0, 1}).Record(8, {70}).Record(31, {5}).End();
    Send(b);
    EXPECT_EQ(reader.Word(), 1u);
    EXPECT_EQ(library.Core()->m_ReverbTarget, 40);
    EXPECT_EQ(library.Core()->m_UnderWater, 1u);
    EXPECT_EQ(library.Core()->m_SfxVolumeTarget, 70);
    // Speaker mode 5 is pending; the update step builds the 7.1 mixer and restarts
    // the mix timer.
    EXPECT_EQ(library.PendingSpeakerMode(), 5);
    // The command only notes the wanted speaker mode; the mixer is swapped in the update step,
    // which then resets the pending value to -1, meaning none.
    library.UpdateStep();
    EXPECT_EQ(library.PendingSpeakerMode(), -1);
    EXPECT_EQ(library.Mixer()->m_Mode, 4);
    EXPECT_TRUE(library.MixTimerRunning());
}

// Each speaker mode the game sets builds its mixer: Mono the mono mixer (3), Stereo
// the stereo one (2), Surround, ProLogic2 and Dolby51 the 5.1 mixer (1), Dolby71 the
// 7.1 mixer (4).
TEST_F(LibraryFixture, SpeakerModesSelectTheirMixer)
{
    const struct {
        uint32_t speakerMode;
        int mixerMode;
    } cases[] = {{0, 3}, {1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 4}};
    for (const auto& c : cases) {
        // Starting from a different mixer keeps a leftover one from passing the check: mode 5
        // expects mixer 4 and so starts from 2, the others start from 4.
        library.SetMixerMode(c.speakerMode == 5 ? 2 : 4, 0);  // a mixer other than the expected one
        AudioCommandBatchBuilder b;
        b.Record(31, {c.speakerMode}).End();
        Send(b);
        library.UpdateStep();
        ASSERT_NE(library.Mixer(), nullptr);
        EXPECT_EQ(library.Mixer()->m_Mode, c.mixerMode) << "speaker mode " << c.speakerMode;
    }
    // A speaker mode outside 0-5 only stops the mix timer: the mixer stays as it was.
    for (uint32_t bad : {6u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(bad);
        // Setting the mixer also starts the mix timer again, which the previous pass left stopped;
        // otherwise the timer check below would prove nothing on the second pass.
        library.SetMixerMode(2, 0);
        AudioCommandBatchBuilder b;
        b.Record(31, {bad}).End();
        Send(b);
        library.UpdateStep();
        EXPECT_EQ(library.PendingSpeakerMode(), -1);
        ASSERT_NE(library.Mixer(), nullptr);
        EXPECT_EQ(library.Mixer()->m_Mode, 2);
        EXPECT_FALSE(library.MixTimerRunning());
    }
}

TEST_F(LibraryFixture, IdleLibraryAnswers)
{
    uint32_t flags[32];
    // The array is filled with ones first, so a zero afterwards must have been written by the
    // call.
    std::fill(std::begin(flags), std::end(flags), 0xFFFFFFFFu);
    library.GetVoiceFlags(flags);
    for (uint32_t f : flags) EXPECT_EQ(f, 0u);
    uint32_t loaded = 7;
    library.IsSoundBankLoaded(0x1C000001, &loaded);
    EXPECT_EQ(loaded, 0u);
    // A bank listed in any of the ten loaded-bank words answers 1, the first and the last too.
    for (uint32_t slot : {0u, 4u, 9u}) {
        SCOPED_TRACE(slot);
        // Clearing the block removes the bank stored by the previous pass, so each slot is tested
        // alone.
        std::memset(static_cast<void*>(status), 0, sizeof *status);
        status->Store(KWAudioStatusBlock::kLoadedBanks + slot, 0x1C000001);
        loaded = 7;
        library.IsSoundBankLoaded(0x1C000001, &loaded);
        EXPECT_EQ(loaded, 1u);
        library.IsSoundBankLoaded(0x1C000002, &loaded);
        EXPECT_EQ(loaded, 0u);
    }
    EXPECT_TRUE(library.MixTimerRunning());
    EXPECT_TRUE(library.DeviceReady());
}

TEST_F(LibraryFixture, MixerModes)
{
    std::vector<char> console(kKWAudioDebugLines * kKWAudioDebugLineBytes);
    KWAudioConsole().Init(console.data());
    library.SetMixerMode(2, 22050);
    // 4096 frames at 44100 Hz scale to 4096 x 22050 / 44100 = 2048, and a stereo 16-bit frame is 4
    // bytes, giving 8192.
    EXPECT_EQ(library.Mixer()->m_RingFrames, 2048u);
    EXPECT_EQ(library.Mixer()->m_RingBytes, 8192u);
    library.SetMixerMode(4, 0);  // keeps the old mixer's rate
    EXPECT_EQ(library.Mixer()->m_SampleRate, 22050u);
    EXPECT_EQ(library.Mixer()->m_Mode, 4);
    library.SetMixerMode(7, 0);
    EXPECT_EQ(library.Mixer(), nullptr);
    EXPECT_STREQ(console.data() + kKWAudioDebugLineBytes, "Stereo Mixer Initialise\n");
    EXPECT_STREQ(console.data() + 2 * kKWAudioDebugLineBytes, "7.1 Mixer Initialise\n");
    EXPECT_STREQ(console.data() + 3 * kKWAudioDebugLineBytes, "Error: Unknown MixerMode\n");
    // The shared console writes into this test's local vector, so it must be disabled before the
    // vector goes away.
    KWAudioConsole().Disable();
    // Modes outside 0-4 leave no mixer and no mix timer.
    for (int bad : {-1, 5}) {
        SCOPED_TRACE(bad);
        library.SetMixerMode(2, 0);
        ASSERT_TRUE(library.MixTimerRunning());
        library.SetMixerMode(bad, 0);
        EXPECT_EQ(library.Mixer(), nullptr);
        EXPECT_FALSE(library.MixTimerRunning());
    }
    library.SetMixerMode(1, 0);
    EXPECT_EQ(library.Mixer()->m_RingFrames, 4096u);
    // Arguments are in thousandths: 500 becomes width 0.5 and 250 becomes 0.25. A full 1000 gives
    // room size 0.98, damping 0.4 and pre-delay 4095. Room size is also the comb feedback, and
    // staying below 1 is what lets the echoes die away.
    library.InitialiseReverb(1000, 500, 1000, 250, 1000);
    const KWAudioReverb& reverb = library.Mixer()->Reverb();
    EXPECT_FLOAT_EQ(reverb.m_RoomSize, 0.98f);
    EXPECT_FLOAT_EQ(reverb.m_Width, 0.5f);
    EXPECT_FLOAT_EQ(reverb.m_Damping, 0.4f);
    EXPECT_FLOAT_EQ(reverb.m_Spare, 0.25f);
    EXPECT_EQ(reverb.m_PreDelay, 4095u);
    EXPECT_FLOAT_EQ(reverb.m_Combs[2].feedback, 0.98f);  // derived gains recomputed
    EXPECT_FLOAT_EQ(reverb.m_Wet1, 0.75f);
}

TEST(KWAudioDebugConsole, RingWrapsAtLine1025AndBoundsEachLine)
{
    std::vector<char> buffer(kKWAudioDebugLines * kKWAudioDebugLineBytes, 'x');
    KWAudioDebugConsole console;
    console.Print("ignored while disabled\n");
    EXPECT_EQ(buffer[0], 'x');
    console.Init(buffer.data());
    EXPECT_STREQ(buffer.data(), "Debug Console Initialised!\n");
    for (int i = 1; i < kKWAudioDebugLines; ++i) console.Print("line %d\n", i);
    EXPECT_EQ(console.LineIndex(), 0);
    EXPECT_STREQ(buffer.data() + 1023 * kKWAudioDebugLineBytes, "line 1023\n");
    console.Print("line %d\n", 1024);  // the 1025th line overwrites the first
    EXPECT_STREQ(buffer.data(), "line 1024\n");
    EXPECT_STREQ(buffer.data() + kKWAudioDebugLineBytes, "line 1\n");

    const std::string longText(5000, 'L');
    console.Print("%s", longText.c_str());
    EXPECT_EQ(std::strlen(buffer.data() + kKWAudioDebugLineBytes), 1023u);
    EXPECT_STREQ(buffer.data() + 2 * kKWAudioDebugLineBytes, "line 2\n");
}

TEST(KWAudioTimer, RunsPeriodicallyUntilStopped)
{
    std::atomic<int> calls{0};
    KWAudioTimer timer;
    timer.Start(1, [&] { ++calls; });
    EXPECT_TRUE(timer.Running());
    // Polling for up to 5000 short sleeps ends as soon as three calls are seen, yet tolerates a
    // slow machine.
    for (int i = 0; i < 5000 && calls < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    // The count is taken after Stop returns; a callback still to come would change it during the
    // 10 ms wait that follows.
    const int stopped = calls;
    EXPECT_GE(stopped, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, stopped);
}

TEST_F(LibraryFixture, PlatformCallsOfTheFileLayerAndHelpers)
{
    KWAudioPC& pc = *library.Core();
    KWAudioFileRecord r = {};
    std::strcpy(r.path[0], "DATA/X.BIN");
    r.packed = 1;
    // The handle is channel + 1 in the top byte with the entry from the id below it: (2 + 1) << 24
    // plus 5. The file does not exist, but no file step runs here, so the open is only requested.
    EXPECT_EQ(pc.psiAsyncOpenFile(&r, 2, 0x0105), 0x3000005);
    // Channel 2 is still busy with the first open, so the second is refused.
    EXPECT_EQ(pc.psiAsyncOpenFile(&r, 2, 0x0105), -1);
    EXPECT_EQ(r.packed, 1);
    EXPECT_EQ(pc.psiAsyncOpenFile(&r, 3, -1), -1);
    const int32_t h0 = pc.psiAsyncOpenFile(&r, 0, -1);
    EXPECT_EQ(h0, 0x1000000);
    // The packed mark set to 1 above survives the channel 2 opens, while an open on channel 0
    // clears it.
    EXPECT_EQ(r.packed, 0);
    EXPECT_EQ(pc.psiAsyncOpenFile(&r, 1, -1), 0x2000000);
    EXPECT_NE(pc.psiAsyncReadDone(-1), 0);
    EXPECT_NE(pc.psiAsyncReadDone(h0), 0);  // open and idle
    pc.psiAsyncReadFile(h0, 0, 16, s_DestB, 0);
    // Without a file step the queued read cannot progress, so the not-done answer does not depend
    // on timing.
    EXPECT_EQ(pc.psiAsyncReadDone(h0), 0);  // queued
    pc.psiAsyncStopRead(h0);
    EXPECT_NE(pc.psiAsyncReadDone(h0), 0);  // stop requested, not reading

    void* buffer = pc.psiAsyncCreateBuffer(1024, 0);
    EXPECT_NE(buffer, nullptr);
    pc.psiAsyncDestroyBuffer(buffer);
    pc.psiAsyncDestroyBuffer(nullptr);
    EXPECT_FLOAT_EQ(pc.psiSqrt(16.0f), 4.0f);
    // A negative input yields 0 instead of the NaN that std::sqrt would return.
    EXPECT_EQ(pc.psiSqrt(-4.0f), 0.0f);
    clock.Set(123456);
    EXPECT_EQ(pc.psiGetTime(), 123456u);
    EXPECT_EQ(pc.psiRequestVoice(nullptr, 0), -1);  // no voices yet

    std::vector<char> console(kKWAudioDebugLines * kKWAudioDebugLineBytes);
    KWAudioConsole().Init(console.data());
    pc.psiMessage("text", "source");
    KWAudioConsole().Disable();
    EXPECT_STREQ(console.data() + kKWAudioDebugLineBytes, "KWAudio : (source)  text\n");
}
