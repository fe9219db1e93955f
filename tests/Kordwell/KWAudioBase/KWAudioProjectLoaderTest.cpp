// The project and stream-initialisation loader on the recording platform, and an
// unreadable project through the library's own file reader.
#include "Kordwell/KWAudioBase/KWAudioBankPool.h"
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"
#include "tests/Kordwell/KWAudioBase/RecordingAudioPlatform.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using TestSupport::AudioProjectFileBuilder;
using TestSupport::AudioStreamInitBuilder;

namespace {

// Each test gets a new fixture, so SFXInitialise has run exactly once on core before a test body
// starts. The tests that need several projects build their own platforms and repeat that call by
// hand.
struct LoaderFixture : ::testing::Test {
    RecordingAudioPlatform core;

    void SetUp() override { core.SFXInitialise(); }
    // Runs the loader to its end (at most 20 ticks).
    void Load(const std::vector<uint8_t>& project, const std::vector<uint8_t>& streams)
    {
        // An empty streams vector registers no stream file and passes a record of size 0 instead,
        // which is how the tests start a project without streams.
        const KWAudioFileRecord p = core.AddFile("SOUND.PRJ", project);
        const KWAudioFileRecord s = streams.empty() ? RecordingAudioPlatform::Record("", 0)
                                                    : core.AddFile("STREAMS.SIF", streams);
        core.SFXInitialise2(p, s);
        Run();
    }
    void Run()
    {
        // The loader advances only through Tick, so the cap turns a loader that never reaches
        // state 0 into a failed expectation instead of an endless loop.
        for (int i = 0; i < 20 && core.m_LoaderState != 0; ++i) core.Tick();
        EXPECT_EQ(core.m_LoaderState, 0);
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        for (const std::string& l : core.lines)
            if (l.rfind("EE:", 0) == 0 || l.rfind("EW:", 0) == 0 || l.rfind("EI:", 0) == 0) out.push_back(l);
        return out;
    }
};

}  // namespace

TEST_F(LoaderFixture, VersionChecksPrintTheirLinesAndStreamsStillLoad)
{
    // data and codec go into the project header, accepted is the expected status word, and lines
    // holds the exact diagnostics in print order.
    struct Case {
        int32_t data, codec;
        uint32_t accepted;
        std::vector<std::string> lines;
    };
    // The code side stands at version 5 and CODEC 1. The codec rows keep the data version at 5 so
    // that only the codec can cause the refusal. The -1 row is accepted in spite of its codec 7,
    // so a debug data version also passes over the codec comparison.
    const Case cases[] = {
        {5, 1, 1, {"EI: TarvoSound Version 5 CODEC 1.\n"}},
        {6, 1, 0, {"EE: Audio Disabled. TarvoSound Code out of date.\n", "EE: Code Version 5 Data Version 6\n"}},
        {4, 1, 0, {"EE: Audio Disabled. TarvoSound Data out of date.\n", "EE: Code Version 5 Data Version 4\n"}},
        {-1, 7, 1, {"EW: Data Version is Debug (-1)\n", "EI: TarvoSound Version 5 CODEC 1.\n"}},
        {5, 2, 0, {"EE: Audio Disabled. TarvoSound Code Platform CODEC out of date.\n",
                   "EE: Code CODEC Version 1 Data CODEC Version 2\n"}},
        {5, 0, 0, {"EE: Audio Disabled. TarvoSound Data Platform CODEC out of date.\n",
                   "EE: Code CODEC Version 1 Data CODEC Version 0\n"}},
    };
    for (const Case& c : cases) {
        // A second SFXInitialise2 on one platform reloads only the streams, so reusing core would
        // leave every row with the first row's project verdict.
        RecordingAudioPlatform fresh;
        fresh.SFXInitialise();
        const auto p = fresh.AddFile("SOUND.PRJ", AudioProjectFileBuilder().Versions(c.data, c.codec).OldFormat().Build());
        const auto s = fresh.AddFile("STREAMS.SIF", AudioStreamInitBuilder().Stream().Stream().Build());
        fresh.SFXInitialise2(p, s);
        fresh.Tick(10);
        std::vector<std::string> lines;
        // Only the tagged lines (EE, EW, EI) are compared. Untagged messages, such as the one
        // about an old project file, would otherwise break the exact match.
        for (const std::string& l : fresh.lines)
            if (l.rfind("E", 0) == 0) lines.push_back(l);
        EXPECT_EQ(lines, c.lines) << c.data << " " << c.codec;
        EXPECT_EQ(fresh.Status().Load(KWAudioStatusBlock::kProjectAccepted), c.accepted) << c.data;
        // The streams must come up in the refused rows too: a version mismatch blocks the banks
        // but does not end the load.
        EXPECT_EQ(fresh.m_StreamsInitialised, 1u) << c.data;
        EXPECT_EQ(fresh.m_StreamCount, 2u);
        // Banks load only with accepted data.
        fresh.LoadSoundBank(0x123, RecordingAudioPlatform::Record("NONE", 0));
        fresh.Tick();
        // Both sides must agree: the cancel line appears for a refused project and must be absent
        // for an accepted one.
        EXPECT_EQ(fresh.Printed("EE: LoadSoundBank cancelled: Audio data / Code Version mis-match.\n"), c.accepted == 0);
    }
}

TEST_F(LoaderFixture, SlotTablesSizeBankMemoryAndFindSlotSwitchesOff)
{
    Load(AudioProjectFileBuilder().OldFormat().Build(), {});
    EXPECT_TRUE(core.Printed("Old Project file. Slot system disabled.\n"));
    ASSERT_NE(core.pool, nullptr);
    // Without slot tables the pool falls back to 8 MiB, and a lookup of an arbitrary bank answers
    // with 10 banks.
    EXPECT_EQ(core.pool->Size(), 8u << 20);
    EXPECT_EQ(core.FindSlot(0x55).banks, 10u);

    RecordingAudioPlatform slotted;
    slotted.SFXInitialise();
    slotted.SFXInitialise2(
        slotted.AddFile("P", AudioProjectFileBuilder().Slot(1, 512, 2).Slot(2, 1024, 1).Pair(0x11, 1).Pair(0x22, 2).Build()),
        RecordingAudioPlatform::Record("", 0));
    slotted.Tick(5);
    ASSERT_NE(slotted.pool, nullptr);
    // The pool is the sum over the slots: 2 banks of 512 KiB plus 1 bank of 1024 KiB give 2048
    // KiB, which is 2 MiB.
    EXPECT_EQ(slotted.pool->Size(), 2u << 20);
    // 0xABC00022 masked to 20 bits is 0x22, which the project pairs with slot 2.
    EXPECT_EQ(slotted.FindSlot(0xABC00022).slot, 2u);  // the low 20 bits name the bank
    EXPECT_EQ(slotted.FindSlot(0x11).kibPerBank, 512u);
    // A bank without a pair switches the slot system off for good.
    EXPECT_EQ(slotted.FindSlot(0x33).slot, 0u);
    // The same bank found slot 2 above, so the order of these lookups matters: after the miss on
    // 0x33 even a paired bank gets slot 0 and the 10 banks of an old project.
    EXPECT_EQ(slotted.FindSlot(0x22).slot, 0u);
    EXPECT_EQ(slotted.FindSlot(0x22).banks, 10u);
}

TEST_F(LoaderFixture, MissingStreamFileWarnsAndSecondInitialiseReloadsOnlyTheStreams)
{
    Load(AudioProjectFileBuilder().OldFormat().Build(), {});
    EXPECT_TRUE(core.Printed("No Stream Initialization file found.\nAny music / sfx related calls likely to cause problems !!!\n"));
    EXPECT_EQ(core.m_StreamsInitialised, 0u);

    // Marks where the second load begins, so that the loop at the end looks only at reads made
    // after it.
    const size_t readsBefore = core.reads.size();
    core.SFXInitialise2(RecordingAudioPlatform::Record("SOUND.PRJ", 1),
                        core.AddFile("STREAMS.SIF", AudioStreamInitBuilder().DataBase(0x800).Stream().Build()));
    // The second call enters the loader at state 4, past the project stages.
    EXPECT_EQ(core.m_LoaderState, 4);
    // Cleared by hand so that the 1 expected after Run can only come from the stream reload, which
    // flags the slot although this test loads no bank.
    core.m_BankSlots[3].reloadNeeded = 0;
    Run();
    EXPECT_EQ(core.m_StreamsInitialised, 1u);
    EXPECT_EQ(core.m_StreamBase, 0x800u);
    EXPECT_EQ(core.m_BankSlots[3].reloadNeeded, 1u);
    // rfind with position 0 tests for a prefix, so a read of any other file, the project included,
    // fails here.
    for (size_t i = readsBefore; i < core.reads.size(); ++i) EXPECT_EQ(core.reads[i].rfind("STREAMS.SIF", 0), 0u);
}

TEST_F(LoaderFixture, SecondOpenOfTheStreamFileIsRetriedWithoutRereadingTheHeader)
{
    const auto p = core.AddFile("SOUND.PRJ", AudioProjectFileBuilder().OldFormat().Build());
    const auto s = core.AddFile("STREAMS.SIF", AudioStreamInitBuilder().Stream().Stream().Stream().Build());
    core.SFXInitialise2(p, s);
    while (core.m_LoaderState != 6) core.Tick();
    // The copy is taken before the erase so that the identical file can be put back later.
    const std::vector<uint8_t> bytes = core.files["STREAMS.SIF"];
    core.files.erase("STREAMS.SIF");  // the header is read; the second open fails
    core.Tick(3);
    // A failed open keeps the loader waiting in state 6 with no streams initialised; it neither
    // gives up nor falls back to an earlier stage.
    EXPECT_EQ(core.m_LoaderState, 6);
    EXPECT_EQ(core.m_StreamsInitialised, 0u);
    core.files["STREAMS.SIF"] = bytes;
    const size_t reads = core.reads.size();
    core.Tick(2);
    EXPECT_EQ(core.m_StreamsInitialised, 1u);
    // Exactly one more read is allowed, which shows that the header was kept. The assertion also
    // guards the call to back() below.
    ASSERT_EQ(core.reads.size(), reads + 1);
    // The read starts at offset 56, where the table begins, and takes 12 bytes: three streams of 4
    // bytes each.
    EXPECT_EQ(core.reads.back(), "STREAMS.SIF 56 12");
}

TEST_F(LoaderFixture, MalformedFilesAreRejectedWithAnErrorLine)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    // Each row breaks one rule. Offset 0xFFFFFFF0 lies so close to the 32-bit limit that adding a
    // 16-byte table would wrap to 0, so a plain 32-bit sum would look valid. In the last row
    // 0x100000 KiB times 0x1000 banks is already 2^32 before the conversion to bytes.
    const Case projects[] = {
        {"table below 16 bytes", AudioProjectFileBuilder().Slot(1, 4, 1).HeaderWord(9, 8).Build(), "slot table smaller than 16 bytes"},
        {"table beyond the file", AudioProjectFileBuilder().Slot(1, 4, 1).HeaderWord(8, 0xFFFFFFF0).Build(), "slot table outside the file"},
        {"entries beyond the table", AudioProjectFileBuilder().Slot(1, 4, 1).TableWord(0, 0x40000000).Build(), "slot entries outside the slot table"},
        {"pairs beyond the table", AudioProjectFileBuilder().Slot(1, 4, 1).TableWord(3, 1000).TableWord(2, 1).Build(), "slot pairs outside the slot table"},
        {"total over 32 bits", AudioProjectFileBuilder().Slot(1, 0x100000, 0x1000).Build(), "bank memory total does not fit 32 bits"},
    };
    for (const Case& c : projects) {
        RecordingAudioPlatform fresh;
        fresh.SFXInitialise();
        fresh.SFXInitialise2(fresh.AddFile("P", c.bytes), fresh.AddFile("S", AudioStreamInitBuilder().Stream().Build()));
        fresh.Tick(10);
        EXPECT_TRUE(fresh.Printed(std::string("EE: Audio Disabled. Project file: ") + c.fault)) << c.name;
        EXPECT_EQ(fresh.Status().Load(KWAudioStatusBlock::kProjectAccepted), 0u) << c.name;
        // A rejected project must not keep a sound stream file from loading.
        EXPECT_EQ(fresh.m_StreamsInitialised, 1u) << c.name;
    }
    // In the truncated row two streams need 8 bytes from offset 56, so the table ends at 64,
    // beyond the 60 bytes kept.
    const Case streams[] = {
        {"size not a multiple of 4", AudioStreamInitBuilder().Stream().HeaderWord(9, 6).Build(), "stream table size not a multiple of 4"},
        {"table beyond the file", AudioStreamInitBuilder().Stream().HeaderWord(8, 0x7FFFFFFF).Build(), "stream table outside the file"},
        {"truncated", AudioStreamInitBuilder().Stream().Stream().Truncate(60).Build(), "stream table outside the file"},
    };
    for (const Case& c : streams) {
        RecordingAudioPlatform fresh;
        fresh.SFXInitialise();
        fresh.SFXInitialise2(fresh.AddFile("P", AudioProjectFileBuilder().OldFormat().Build()), fresh.AddFile("S", c.bytes));
        fresh.Tick(10);
        // Malformed content ends the load at state 0, unlike a failed second open, which is
        // retried.
        EXPECT_EQ(fresh.m_LoaderState, 0) << c.name;
        EXPECT_TRUE(fresh.Printed(std::string("EE: Stream Initialization file: ") + c.fault)) << c.name;
        EXPECT_EQ(fresh.m_StreamsInitialised, 0u) << c.name;
    }
}

TEST_F(LoaderFixture, FailedReadsRejectTheProjectAndLeaveStreamsUninitialised)
{
    core.unreadable = {"SOUND.PRJ", "STREAMS.SIF"};
    core.SFXInitialise2(RecordingAudioPlatform::Record("SOUND.PRJ", 100), RecordingAudioPlatform::Record("STREAMS.SIF", 100));
    Run();
    EXPECT_TRUE(core.Printed("EE: Audio Disabled. Project file: the header cannot be read"));
    EXPECT_TRUE(core.Printed("EE: Stream Initialization file: the header cannot be read"));
    // Loaded and accepted are separate: the project stage counts as finished even though its data
    // was refused.
    EXPECT_EQ(core.m_ProjectLoaded, 1u);
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kProjectAccepted), 0u);
    EXPECT_EQ(core.m_StreamsInitialised, 0u);
}

// The library's own reader: a project file that cannot be opened ends failed after
// a few attempts while a game read on channel 2 is served.
TEST(ProjectLoaderOnTheLibrary, UnreadableProjectFailsWithoutHoldingBackOtherChannels)
{
    std::vector<std::string> lines;
    // The lambda captures nothing and reaches lines through the context pointer, so the vector has
    // to outlive the hook.
    KWAudioSetDebugHook([](const char* t, void* c) { static_cast<std::vector<std::string>*>(c)->emplace_back(t); }, &lines);
    TestSupport::TempDir dir;
    dir.Write("GAME.BIN", TestSupport::PatternBytes(64));
    KWAudioManualClock clock{5000};
    KWAudioFileSystemStdio reader{clock, dir.Path().string()};
    KWAudioLibrary library{reader, {false, &clock, nullptr}};
    ASSERT_NE(library.InitSound(2, nullptr), nullptr);
    KWAudioBase* core = library.Core();
    core->SFXInitialise();
    core->SFXInitialise2(RecordingAudioPlatform::Record("NOPROJECT.PRJ", 100), RecordingAudioPlatform::Record("", 0));
    std::vector<uint8_t> game(64);
    // Issued while the project load is still pending, so both requests compete for the reader. The
    // read completes later, so game must stay alive and unresized through the loop.
    core->AsyncStartFileRead(RecordingAudioPlatform::Record("GAME.BIN", 64), game.data(), 0, 0x0102);
    // Time moves only through Advance: 20 rounds of 16 ms give the retries 320 ms in all.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(16);
        library.FileStep();
        library.UpdateStep();
    }
    // Unhooked before lines goes out of scope, as the context points at that local vector.
    KWAudioSetDebugHook(nullptr, nullptr);
    EXPECT_EQ(game, TestSupport::PatternBytes(64));
    EXPECT_EQ(core->m_ProjectLoaded, 1u);
    EXPECT_EQ(core->Status().Load(KWAudioStatusBlock::kProjectAccepted), 0u);
    int ee = 0;
    for (const std::string& l : lines) ee += l.find("NOPROJECT.PRJ failed") != std::string::npos;
    // Each matching line adds 1, so several attempts at opening the file may produce only one
    // failure line.
    EXPECT_EQ(ee, 1);
}
