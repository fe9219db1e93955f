// Sound banks on the recording platform: loading, registration, the status words,
// reloads, exclusive slots, unloading, failures; and the bank memory pool.
#include "Kordwell/KWAudioBase/KWAudioBankFile.h"
#include "Kordwell/KWAudioBase/KWAudioBankPool.h"
#include "tests/Kordwell/KWAudioBase/RecordingAudioPlatform.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using TestSupport::AudioBankFileBuilder;
using TestSupport::AudioProjectFileBuilder;

namespace {

AudioBankFileBuilder::Sample SampleOf(size_t bytes, uint32_t loopStart = 0)
{
    AudioBankFileBuilder::Sample s;
    s.data = TestSupport::PatternBytes(bytes);
    s.loopStart = loopStart;
    return s;
}

// Three samples of 64, 96 and 32 bytes; effect 0x1001 plays sample 1.
AudioBankFileBuilder ThreeSamples()
{
    AudioBankFileBuilder b;
    b.AddSample(SampleOf(64)).AddSample(SampleOf(96)).AddSample(SampleOf(32));
    b.AddEffect(0x1001).Add({1});
    return b;
}

struct BankFixture : ::testing::Test {
    RecordingAudioPlatform core;
    void SetUp() override { core.Boot(); }
    uint32_t Status(uint32_t word) { return core.Status().Load(word); }
};

}  // namespace

TEST_F(BankFixture, SamplesRegisterAtCumulativeOffsetsAndStatusWordsFollow)
{
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    ASSERT_TRUE(core.BankLoaded(0xB1));
    ASSERT_EQ(core.registrations.size(), 3u);
    const uint8_t* block = core.m_BankSlots[0].block;
    EXPECT_EQ(core.registrations[0].second, block);
    EXPECT_EQ(core.registrations[1].second, block + 64);
    EXPECT_EQ(core.registrations[2].second, block + 160);
    // The sample data landed in bank memory.
    EXPECT_EQ(std::vector<uint8_t>(block + 64, block + 160), TestSupport::PatternBytes(96));
    EXPECT_EQ(Status(KWAudioStatusBlock::kLoadedBanks), 0xB1u);
    EXPECT_EQ(Status(KWAudioStatusBlock::kBankMemoryUsed), 1024u);  // 192 bytes take 1 KiB
    EXPECT_EQ(Status(KWAudioStatusBlock::kBankMemoryFree), (8u << 20) - 1024u);
    EXPECT_FALSE(core.exclusive);
}

TEST_F(BankFixture, IllegalLoopPointIsReportedAndReset)
{
    AudioBankFileBuilder b;
    b.AddSample(SampleOf(64)).AddSample(SampleOf(64, 64));
    b.AddEffect(0x2002).Add({1});
    core.LoadBank(0xB2, "BANK2", b.Build());
    EXPECT_TRUE(core.Printed("Illegal loop point for sound 0x2002.\n"));
    EXPECT_EQ(core.m_BankSlots[0].samples[1].loopStart, 0u);
}

TEST_F(BankFixture, LoadedBankReloadsOnlyWithDebugWord7OrANewStreamFile)
{
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    ASSERT_EQ(core.registrations.size(), 3u);
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    EXPECT_EQ(core.registrations.size(), 3u);
    uint32_t words[16] = {};
    words[7] = 1;
    core.SetDebugSettings(words);
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    EXPECT_EQ(core.registrations.size(), 6u);
    words[7] = 0;
    core.SetDebugSettings(words);
    core.SFXInitialise2(RecordingAudioPlatform::Record("SOUND.PRJ", 1),
                        core.AddFile("S.SIF", TestSupport::AudioStreamInitBuilder().Stream().Build()));
    core.Tick(6);
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    EXPECT_EQ(core.registrations.size(), 9u);
}

TEST(BankSlots, ExclusiveSlotSwapsItsBankAndIgnoresUnloadByHash)
{
    RecordingAudioPlatform core;
    core.Boot(AudioProjectFileBuilder().Slot(1, 4, 1).Slot(2, 64, 3).Pair(0xA, 1).Pair(0xB, 1).Pair(0xC, 2).Build());
    core.LoadBank(0xA, "A", ThreeSamples().Build());
    core.UnloadSoundBank(0xA);
    core.Tick(3);
    EXPECT_TRUE(core.BankLoaded(0xA));
    core.LoadBank(0xB, "B", ThreeSamples().Build());
    core.Tick(3);
    EXPECT_FALSE(core.BankLoaded(0xA));
    EXPECT_TRUE(core.BankLoaded(0xB));
    EXPECT_EQ(core.m_PendingUnloads, 0);
    // The slot gives each bank its own KiB per bank.
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kBankMemoryUsed), 4096u);
}

// Unloading every bank (hash 0xFFFFFFFF) leaves the bank of a one-bank slot resident.
TEST(BankSlots, UnloadAllKeepsTheBankOfAOneBankSlot)
{
    RecordingAudioPlatform core;
    core.Boot(AudioProjectFileBuilder().Slot(1, 4, 1).Slot(2, 64, 3).Pair(0xA, 1).Pair(0xC, 2).Build());
    core.LoadBank(0xA, "A", ThreeSamples().Build());
    core.LoadBank(0xC, "C", ThreeSamples().Build());
    ASSERT_TRUE(core.BankLoaded(0xA) && core.BankLoaded(0xC));
    core.UnloadSoundBank(0xFFFFFFFFu);
    core.Tick(3);
    EXPECT_TRUE(core.BankLoaded(0xA));
    EXPECT_FALSE(core.BankLoaded(0xC));
}

// A pair naming a slot the table has no entry for switches the slot system off: from
// then on every bank counts as an ordinary one, so a one-bank slot's bank unloads by hash.
TEST(BankSlots, PairWithoutASlotEntrySwitchesTheSlotsOff)
{
    RecordingAudioPlatform core;
    core.Boot(AudioProjectFileBuilder().Slot(1, 4, 1).Pair(0xA, 1).Pair(0xD, 9).Build());
    core.LoadBank(0xA, "A", ThreeSamples().Build());
    core.UnloadSoundBank(0xA);
    core.Tick(3);
    ASSERT_TRUE(core.BankLoaded(0xA));
    core.UnloadSoundBank(0xD);  // looks up the pair of slot 9
    core.UnloadSoundBank(0xA);
    core.Tick(3);
    EXPECT_FALSE(core.BankLoaded(0xA));
}

TEST(BankSlots, SlotSmallerThanTheSampleDataFailsTheLoad)
{
    RecordingAudioPlatform core;
    core.Boot(AudioProjectFileBuilder().Slot(1, 1, 2).Pair(0xA, 1).Build());
    AudioBankFileBuilder b;
    b.AddSample(SampleOf(2000));
    b.AddEffect(0x1).Add({0});
    core.LoadBank(0xA, "A", b.Build());
    EXPECT_TRUE(core.Printed("psiLoadSoundBank : Memory Size < File Size!!\n"));
    EXPECT_TRUE(core.Printed("EE: SoundBank 0xA Failed to Load\n"));
    EXPECT_FALSE(core.BankLoaded(0xA));
    EXPECT_EQ(core.pool->Used(), 0u);
}

TEST_F(BankFixture, UnloadWaitsForALiveEffectAndLoadsWaitForTheUnload)
{
    core.SetTestMode(0);
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());
    core.FadeUpNow();
    ASSERT_NE(core.Start3D(0x1001, nullptr, 7, -1, 0, 100, 0), nullptr);
    core.UnloadSoundBank(0xB1);
    EXPECT_EQ(core.m_PendingUnloads, 1);
    core.LoadSoundBank(0xB2, core.AddFile("BANK2", ThreeSamples().Build()));
    // The bank fades out for a second, then waits while its effect's voice still
    // plays; the load waits for the unload.
    core.keyOffStops = false;
    core.Tick(70);
    EXPECT_EQ(core.m_BankSlots[0].unloadState, KWAudioBankSlot::WaitingForEffects);
    EXPECT_EQ(core.m_PendingUnloads, 1);
    EXPECT_EQ(core.LiveCount(), 1);
    EXPECT_FALSE(core.BankLoaded(0xB2));
    std::fill(std::begin(core.playing), std::end(core.playing), false);
    core.Tick(2);
    EXPECT_EQ(core.m_PendingUnloads, 0);
    EXPECT_FALSE(core.BankLoaded(0xB1));
    EXPECT_EQ(core.LiveCount(), 0);
    core.Tick(10);
    EXPECT_TRUE(core.BankLoaded(0xB2));
    core.UnloadSoundBank(0xB2);
    core.Tick(80);
    EXPECT_EQ(core.m_PendingUnloads, 0);
    // Everything given back: the pool is one free block again.
    EXPECT_EQ(core.pool->Used(), 0u);
    int freeBlocks = 0;
    for (int i = 0; i < KWAudioBankPool::kRecords; ++i) freeBlocks += core.pool->Record(i).state == KWAudioBankPool::kFree;
    EXPECT_EQ(freeBlocks, 1);
    EXPECT_EQ(core.Count("ReleaseSample"), 6);
}

TEST_F(BankFixture, FullRequestRingKeepsTheLoadUnderWayAndDropsTheOldestWaitingRequest)
{
    // The game asks for banks faster than they load: while the first one's reads are
    // held, nine more requests arrive, one more than the ring has room for beside it.
    core.holdReads = true;
    core.LoadSoundBank(0xB0, core.AddFile("B0", ThreeSamples().Build()));
    core.Tick(3);
    ASSERT_TRUE(core.exclusive);
    for (uint32_t k = 1; k <= 9; ++k)
        core.LoadSoundBank(0xB0 + k, core.AddFile("B" + std::to_string(k), ThreeSamples().Build()));
    EXPECT_TRUE(core.Printed("EE: Too many sound bank requests: the request for bank 0xB1 is dropped\n"));
    core.holdReads = false;
    for (int i = 0; i < 200 && core.m_RequestRead != core.m_RequestWrite; ++i) core.Tick();
    // The load under way ended and gave the reader back; the later requests loaded.
    EXPECT_TRUE(core.BankLoaded(0xB0));
    EXPECT_FALSE(core.exclusive);
    EXPECT_FALSE(core.BankLoaded(0xB1));
    for (uint32_t k = 2; k <= 9; ++k) EXPECT_TRUE(core.BankLoaded(0xB0 + k)) << k;
}

TEST_F(BankFixture, MalformedBanksAndFailedReadsFailCleanlyAndTheNextRequestLoads)
{
    auto withDef = [](auto edit) {
        AudioBankFileBuilder b = ThreeSamples();
        edit(b);
        return b.Build();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    const Case cases[] = {
        {"effect table beyond the file", ThreeSamples().HeaderWord(8, 0xFFFFFF00).Build(), "effect table outside the file"},
        {"sample table beyond the file", ThreeSamples().HeaderWord(11, 0x10000).Build(), "sample table outside the file"},
        {"sample data beyond the file", ThreeSamples().HeaderWord(15, 0x10000).Build(), "sample data outside the file"},
        {"tiny effect table", ThreeSamples().HeaderWord(9, 2).Build(), "effect table smaller than 4 bytes"},
        {"truncated file", ThreeSamples().Truncate(100).Build(), "outside the file"},
        {"definition outside", withDef([](auto& b) { b.AddEffect(0x3).offsetOverride = 0x7FFFFFF0; }),
         "effect definition outside the effect table"},
        {"negative entry count", withDef([](auto& b) { b.AddEffect(0x3).entryCountOverride = -2; }), "negative sample entry count"},
        {"entries outside", withDef([](auto& b) { b.AddEffect(0x3).entryCountOverride = 400; }), "sample entries outside the effect table"},
        {"sample index too large", withDef([](auto& b) { b.AddEffect(0x3).Add({3}); }), "sample index beyond the sample table"},
        {"layers over 20", withDef([](auto& b) {
             auto& e = b.AddEffect(0x3).Byte(19, 1).Byte(23, 1);
             for (int i = 0; i < 21; ++i) e.Add({0});
         }), "layered definition over 20 entries"},
        {"sequence over 50", withDef([](auto& b) {
             auto& e = b.AddEffect(0x3).Byte(19, 1);
             for (int i = 0; i < 51; ++i) e.Add({0});
         }), "sequence over 50 entries"},
        {"rate 0", [] {
             AudioBankFileBuilder b;
             auto s = SampleOf(64);
             s.rate = 0;
             b.AddSample(s);
             return b.Build();
         }(), "sample rate outside 1..65535"},
        {"length beyond data", [] {
             AudioBankFileBuilder b;
             auto s = SampleOf(64);
             s.length = 65;
             b.AddSample(s);
             return b.Build();
         }(), "sample length beyond its data"},
        {"data sizes beyond the data", ThreeSamples().HeaderWord(15, 100).Build(), "sample data sizes beyond the sample data"},
    };
    int loads = 0;
    for (const Case& c : cases) {
        const uint32_t hash = 0x100 + loads++;
        core.lines.clear();
        core.LoadBank(hash, "BAD" + std::to_string(hash), c.bytes);
        EXPECT_FALSE(core.BankLoaded(hash)) << c.name;
        EXPECT_TRUE(core.Printed("Failed to Load")) << c.name;
        EXPECT_TRUE(core.Printed(c.fault)) << c.name;
        EXPECT_EQ(core.pool->Used(), 0u) << c.name;
        EXPECT_FALSE(core.exclusive) << c.name;
        EXPECT_TRUE(core.openHandles.empty()) << c.name;  // every bank file closed again
    }
    core.unreadable.insert("UNREADABLE");
    core.LoadSoundBank(0x200, RecordingAudioPlatform::Record("UNREADABLE", 4096));
    core.Tick(8);
    EXPECT_FALSE(core.BankLoaded(0x200));
    EXPECT_TRUE(core.Printed("EE: SoundBank 0x200 Failed to Load\n"));
    EXPECT_TRUE(core.openHandles.empty());
    core.LoadBank(0x300, "GOOD", ThreeSamples().Build());
    EXPECT_TRUE(core.BankLoaded(0x300));
    EXPECT_EQ(core.m_PendingUnloads, 0);
    EXPECT_TRUE(core.openHandles.empty());
}

// A load whose sample data read fails gives its bank memory back once: a later failed
// load of the same bank must not free that memory again once another bank holds it.
TEST_F(BankFixture, AFailedSampleDataReadGivesItsMemoryBackOnce)
{
    const std::vector<uint8_t> bytes = ThreeSamples().Build();
    core.failFrom["X"] = bytes.size() - 192;  // the 192 bytes of sample data close the file
    core.LoadBank(0xA, "X", bytes);
    ASSERT_TRUE(core.Printed("the sample data cannot be read"));
    EXPECT_FALSE(core.BankLoaded(0xA));
    EXPECT_EQ(core.pool->Used(), 0u);
    core.LoadBank(0xB, "Y", bytes);
    ASSERT_TRUE(core.BankLoaded(0xB));
    ASSERT_EQ(core.pool->Used(), 1024u);
    core.LoadBank(0xA, "XBAD", ThreeSamples().HeaderWord(8, 0xFFFFFF00).Build());
    EXPECT_FALSE(core.BankLoaded(0xA));
    EXPECT_TRUE(core.BankLoaded(0xB));
    EXPECT_EQ(core.pool->Used(), 1024u);  // bank 0xB keeps its memory
}

// A bank hash keeps its slot while the library is loaded, a failed load's too. With all
// 105 slots taken a new bank finds none: its request ends with the slot message and it
// does not load; a bank that has a slot still loads.
TEST_F(BankFixture, WithEveryBankSlotTakenANewBankDoesNotLoad)
{
    core.unreadable.insert("MISSING");
    for (uint32_t k = 0; k < 104; ++k) {
        core.LoadSoundBank(0x1000 + k, RecordingAudioPlatform::Record("MISSING", 4096));
        for (int i = 0; i < 20 && core.m_RequestRead != core.m_RequestWrite; ++i) core.Tick();
    }
    ASSERT_FALSE(core.Printed("SFX Failed in FILE"));
    core.LoadBank(0xB1, "BANK1", ThreeSamples().Build());  // the last free slot
    ASSERT_TRUE(core.BankLoaded(0xB1));
    const size_t registered = core.registrations.size();
    core.LoadBank(0xB2, "BANK2", ThreeSamples().Build());
    EXPECT_TRUE(core.Printed("SFX Failed in FILE \\game\\Kordwell\\KWAudioBase, LINE 592\n"));
    EXPECT_FALSE(core.BankLoaded(0xB2));
    EXPECT_EQ(core.registrations.size(), registered);
    EXPECT_TRUE(core.BankLoaded(0xB1));
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kLoadedBanks), 0xB1u);
}

TEST(KWAudioBankPool, AllocFreeAndMerge)
{
    std::vector<uint8_t> memory(8 << 20);
    KWAudioBankPool pool(memory.data(), 8 << 20);
    uint8_t* a = pool.Alloc(1000);
    uint8_t* b = pool.Alloc(1);
    EXPECT_EQ(a, memory.data());
    EXPECT_EQ(b, memory.data() + 1024);
    EXPECT_EQ(pool.Used(), 2048u);
    EXPECT_EQ(pool.Alloc((8 << 20) - 2047), nullptr);  // more than the largest free block
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Used(), 0u);
    int freeBlocks = 0;
    for (int i = 0; i < KWAudioBankPool::kRecords; ++i) freeBlocks += pool.Record(i).state == KWAudioBankPool::kFree;
    EXPECT_EQ(freeBlocks, 1);
    EXPECT_EQ(pool.Alloc(8 << 20), memory.data());
    pool.Free(memory.data() + 5);  // not a block start: ignored
    EXPECT_EQ(pool.Used(), 8u << 20);
}

TEST(KWAudioBankPool, WithEveryRecordInUseTheFreeBlockIsHandedOutUnsplit)
{
    std::vector<uint8_t> memory(64 << 10);
    KWAudioBankPool pool(memory.data(), 64 << 10);
    // 19 one-KiB blocks and the free remainder use all 20 records.
    for (int i = 0; i < 19; ++i) ASSERT_NE(pool.Alloc(1024), nullptr);
    EXPECT_EQ(pool.Used(), 19u << 10);
    uint8_t* rest = pool.Alloc(1);
    ASSERT_EQ(rest, memory.data() + (19 << 10));
    EXPECT_EQ(pool.Used(), 64u << 10);
    EXPECT_EQ(pool.Alloc(1), nullptr);
    pool.Free(rest);
    EXPECT_EQ(pool.Used(), 19u << 10);
}

TEST(AudioDataFuzz, EntryPointSurvivesTheCorpus)
{
    std::vector<std::vector<uint8_t>> corpus = {
        ThreeSamples().Build(),
        ThreeSamples().HeaderWord(8, 0xFFFFFFF0).Build(),
        ThreeSamples().HeaderWord(9, 0xFFFFFFFF).Build(),
        AudioProjectFileBuilder().Slot(1, 4, 1).Pair(1, 1).Build(),
        AudioProjectFileBuilder().Slot(1, 4, 1).TableWord(1, 0xFFFFFFF8).Build(),
        TestSupport::AudioStreamInitBuilder().Stream().AbsentStream().Build(),
        [] {
            TestSupport::AudioMusicStreamBuilder m;
            m.header.sections = {{0, 0}, {128, 1}};
            m.header.markers = {{0, 64, 6, 0, 1}, {1, 192, 5, 0, 0}};
            return m.Data(TestSupport::PatternBytes(256)).Build();
        }(),
    };
    EXPECT_TRUE(FuzzAudioDataFile(corpus[0].data(), corpus[0].size()));
    for (const auto& bytes : corpus) {
        for (size_t n = 0; n <= bytes.size(); n += 4) FuzzAudioDataFile(bytes.data(), n);
        // Every single-byte corruption.
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::vector<uint8_t> m = bytes;
            m[i] ^= 0xFF;
            FuzzAudioDataFile(m.data(), m.size());
        }
    }
}
