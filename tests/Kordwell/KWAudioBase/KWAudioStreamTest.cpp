// The stream engine on the recording platform: stream voices whose play cursor the
// test moves, files served from memory (reads can be held), music and effect
// streams built by the stream builders.
#include "Kordwell/KWAudioBase/KWAudioStreamEngine.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"
#include "tests/Kordwell/KWAudioBase/RecordingAudioPlatform.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace TestSupport;

namespace {

struct VoiceLockHolder {
    std::recursive_mutex lock;
};

// Seven stream voices and nothing else: no output, the test moves play cursors.
class StreamVoices : VoiceLockHolder, public KWAudioVoiceManager {
public:
    StreamVoices() : KWAudioVoiceManager(VoiceLockHolder::lock) { m_Initialised = true; }
    bool Initialise() override { return m_Initialised = true; }
    void Release() override {}
    uint32_t TimeMs() override { return 0; }
};

// Data bytes whose every 64-byte run is distinct: byte i = (i / 64 + i) & 0xFF with
// a 16-bit run number at each run's start.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i % 64 < 2 ? (i / 64) >> (8 * (i % 64)) : i * 7 + 3);
    return d;
}

struct StreamFixture : ::testing::Test {
    RecordingAudioPlatform core;
    StreamVoices voices;
    std::vector<uint8_t> effectData = Pattern(40000);

    void SetUp() override { core.streamVoices = &voices; }
    // SFX initialise, the project and the stream-initialisation file loaded, the
    // faders up unless told.
    void Boot(const std::vector<uint8_t>& streams, bool fadeUp = true)
    {
        core.SFXInitialise();
        core.SFXInitialise2(core.AddFile("SOUND.PRJ", AudioProjectFileBuilder().OldFormat().Build()),
                            core.AddFile("STREAMS.SIF", streams));
        for (int i = 0; i < 12 && core.m_LoaderState != 0; ++i) core.Tick();
        ASSERT_EQ(core.m_StreamsInitialised, 1u);
        if (fadeUp) core.FadeUpNow();
    }
    // Three effect streams: 0 plain, 1 absent, 2 with the given header.
    void BootEffects(const AudioStreamHeaderBlock& third = {}, bool fadeUp = true)
    {
        AudioStreamHeaderBlock plain;
        Boot(AudioStreamInitBuilder().EffectStream(plain, effectData).AbsentStream().EffectStream(third, effectData).Build(),
             fadeUp);
    }
    KWAudioStreamEngine& E() { return core.m_Streams; }
    KWAudioStream& S(int slot) { return *E().NQ_GetStream(slot); }
    Voice& V(int slot) { return voices.VoiceAt(S(slot).voice); }
    std::vector<uint8_t> Ring(int slot, size_t from, size_t n) { return {V(slot).m_Data + from, V(slot).m_Data + from + n}; }
    void Cursor(int slot, uint32_t position) { V(slot).m_PlayPosition = position; }
    KWAudioMusicRequest Music(uint32_t key, const std::string& name, const std::vector<uint8_t>& bytes, uint32_t section = 0,
                              int32_t out = 10, int32_t in = 10, uint32_t overlap = 0, uint32_t restart = 0)
    {
        KWAudioMusicRequest r;
        r.key = key;
        r.section = section;
        r.fadeOut = out;
        r.fadeIn = in;
        r.fadeFlag = overlap;
        r.forceRestart = restart;
        r.file = core.AddFile(name, bytes);
        return r;
    }
    void TickUntil(const std::function<bool()>& done, int most = 200)
    {
        for (int i = 0; i < most && !done(); ++i) core.Tick();
        ASSERT_TRUE(done());
    }
};

std::vector<uint8_t> MusicFile(size_t bytes = 4 * 131072, uint32_t baseVolume = 100, std::vector<AudioStreamHeaderBlock::Section> sections = {{}})
{
    AudioMusicStreamBuilder b;
    b.header.baseVolume = baseVolume;
    b.header.sections = sections;
    b.Data(Pattern(bytes));
    return b.Build();
}

}  // namespace

TEST_F(StreamFixture, MusicOpensAtItsSectionRoundedDownWithItsBaseVolume)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    const auto file = MusicFile(4 * 131072, 80, {{0, 0}, {1000, 0}});
    core.StartMusicXFade(Music(0x1B000001, "MUSIC.STR", file, 1));
    TickUntil([&] { return S(0).opened == 1; });
    EXPECT_EQ(S(0).ringOrigin, 960u);
    EXPECT_EQ(S(0).baseVolume, 80u);
    EXPECT_EQ(S(0).dataBase, 56u + 0x14u + 2u * 24u);  // header, block with two sections
    core.Tick();
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kMusicSectionRequested), 1u);
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kMusicActive), 1u);
    // The first chunk read starts at the rounded section start.
    EXPECT_NE(std::find(core.reads.begin(), core.reads.end(),
                        "MUSIC.STR " + std::to_string(S(0).dataBase + 960) + " 131072"),
              core.reads.end());
}

TEST_F(StreamFixture, EffectStreamsAbsentOutOfRangeAndTheSixth)
{
    BootEffects();
    EXPECT_EQ(E().NQ_StartStream(-2, 0, nullptr, 1), -1);   // absent entry
    EXPECT_EQ(E().NQ_StartStream(-10, 0, nullptr, 1), -1);  // beyond the table
    EXPECT_TRUE(core.Printed("Stream not here\n"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(E().NQ_StartStream(-1, 0, nullptr, 1), 2 + i);
        E().NQ_StreamRequestPlay(2 + i, 0);
    }
    EXPECT_EQ(E().NQ_StartStream(-3, 0, nullptr, 1), -1);
    EXPECT_EQ(E().NQ_CountEffectStreams(), 5);
    // All five read into buffers of their own and play: slot s holds records 4(s - 1)
    // and 4(s - 1) + 1, clear of the music pair's records 0 to 3 and of each other.
    core.Tick(20);
    const int firstRecord[7] = {-1, -1, 4, 8, 12, 16, 20};
    for (int slot = 2; slot < 7; ++slot) {
        ASSERT_EQ(S(slot).bufferCount, 2) << slot;
        EXPECT_EQ(S(slot).buffers[0], &E().BufferRecord(firstRecord[slot])) << slot;
        EXPECT_EQ(S(slot).buffers[1], &E().BufferRecord(firstRecord[slot] + 1)) << slot;
        EXPECT_TRUE(S(slot).voicePlaying) << slot;
        EXPECT_EQ(Ring(slot, 0, 256), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 256)) << slot;
    }
    EXPECT_EQ(E().BufferRecord(20).memory + KWAudioStreamEngine::kEffectBufferBytes + KWAudioStreamEngine::kEffectBufferBytes,
              E().Block() + KWAudioStreamEngine::kBlockBytes);
}

// With a base offset in the stream-initialisation file, an effect stream's entry lies at
// its table offset plus the base and its data at its entry's data offset plus the base.
TEST_F(StreamFixture, EffectStreamEntryAndDataLieAtTheirOffsetsPlusTheBase)
{
    AudioStreamHeaderBlock plain;
    Boot(AudioStreamInitBuilder().DataBase(0x100).Stream().EffectStream(plain, effectData).Build());
    const int slot = E().NQ_StartStream(-2, 0, nullptr, 1);
    ASSERT_EQ(slot, 2);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    // Entry 1 lies 184 bytes after the base; the data follows both entries.
    EXPECT_NE(std::find(core.reads.begin(), core.reads.end(), "STREAMS.SIF " + std::to_string(0x100 + 184) + " 184"),
              core.reads.end());
    EXPECT_EQ(S(slot).dataBase, 0x100u + 2u * 184u);
    EXPECT_EQ(Ring(slot, 0, 256), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 256));
}

// An effect stream's entry must lie wholly inside the stream-initialisation file, counted
// from the base offset: one byte short and it is not here; ending at the file's last byte
// it is.
TEST_F(StreamFixture, EffectStreamEntryMustEndInsideTheFileCountedFromTheBase)
{
    const size_t end = 0x100 + 3 * AudioStreamInitBuilder::kEntryBytes;  // third entry's end
    Boot(AudioStreamInitBuilder().DataBase(0x100).Stream().Stream().Stream().Truncate(end - 1).Build());
    EXPECT_EQ(E().NQ_StartStream(-3, 0, nullptr, 1), -1);
    EXPECT_TRUE(core.Printed("Stream not here\n"));
    EXPECT_EQ(E().NQ_StartStream(-2, 0, nullptr, 1), 2);

    // The same file whole, loaded again by a second initialise: the third is here.
    core.SFXInitialise2(RecordingAudioPlatform::Record("SOUND.PRJ", 1),
                        core.AddFile("WHOLE.SIF", AudioStreamInitBuilder().DataBase(0x100).Stream().Stream().Stream().Build()));
    TickUntil([&] { return core.m_LoaderState == 0 && core.m_StreamsInitialised == 1; });
    ASSERT_EQ(core.m_StreamRecord.size, end);
    EXPECT_EQ(E().NQ_StartStream(-3, 0, nullptr, 1), 3);
}

// The block of stream memory taken on the first tick cannot be had at first: the engine
// asks again on the next ticks, and a stream then reads and plays.
TEST_F(StreamFixture, StreamMemoryRefusedAtFirstIsAskedForAgain)
{
    core.failCreates[KWAudioStreamEngine::kBlockBytes] = 2;
    BootEffects();
    ASSERT_EQ(core.failCreates[KWAudioStreamEngine::kBlockBytes], 0);
    ASSERT_NE(E().Block(), nullptr);
    const int slot = E().NQ_StartStream(-1, 0, nullptr, 1);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    EXPECT_EQ(Ring(slot, 0, 256), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 256));
}

TEST_F(StreamFixture, MusicPairTradesBuffers)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    // A's data reads hang: the two buffers it gives up are still reading.
    core.holdFrom["A.STR"] = AudioMusicStreamBuilder().DataOffset();
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
    TickUntil([&] { return S(0).readsStarted == 1; });
    EXPECT_EQ(S(0).bufferCount, 4);
    // Nothing reaches A's voice ring while its reads are held: it is not primed and
    // does not start.
    core.Tick(3);
    EXPECT_EQ(S(0).primed, 0u);
    EXPECT_EQ(S(0).voicePlaying, 0u);
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    core.Tick(3);
    EXPECT_EQ(S(1).state, KWAudioStream::Buffers);  // waits while A's reads are stopped
    EXPECT_EQ(S(1).bufferCount, 0);
    EXPECT_EQ(S(0).bufferCount, 4);
    core.holdFrom.clear();
    TickUntil([&] { return S(1).bufferCount == 2; });
    // The open step that got the buffers goes on to the header in the same tick.
    EXPECT_EQ(S(1).state, KWAudioStream::HeaderOpen);
    EXPECT_EQ(S(0).bufferCount, 2);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NE(S(0).buffers[i], S(1).buffers[k]);
    // A fades out and frees its slot; B takes the other two back.
    TickUntil([&] { return S(0).state == KWAudioStream::Free && S(1).bufferCount == 4; });
}

// A new piece beside a partner that holds all four buffers and is keying off waits
// for its buffers (no header is opened) until the partner's reads have stopped; it then
// takes all four and plays.
TEST_F(StreamFixture, MusicBesideAPartnerKeyingOffWaitsAndThenTakesAllFourBuffers)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    core.holdFrom["A.STR"] = AudioMusicStreamBuilder().DataOffset();
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
    TickUntil([&] { return S(0).readsStarted == 1 && S(0).bufferCount == 4; });
    E().NQ_StreamKeyOff(0);
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    core.Tick(3);
    ASSERT_EQ(S(0).keyOffPending, 1u);
    EXPECT_EQ(S(1).state, KWAudioStream::Buffers);
    EXPECT_EQ(S(1).bufferCount, 0);
    EXPECT_EQ(S(0).bufferCount, 4);
    core.holdFrom.clear();
    TickUntil([&] { return S(1).voicePlaying == 1; });
    EXPECT_EQ(S(0).state, KWAudioStream::Free);
    EXPECT_EQ(S(1).bufferCount, 4);
}

// The reads of the two buffers a music stream gives up are no longer its own: one that
// fails once they were stopped does not stop the stream. Here they end while both
// faders are silent (the opener, which would take the buffers, waits), and the stream
// reads on from the two it keeps.
TEST_F(StreamFixture, AFailedReadOnAGivenUpBufferDoesNotStopTheMusicThatGaveItUp)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    const uint32_t data = AudioMusicStreamBuilder().DataOffset();
    core.holdFrom["A.STR"] = data;
    core.failFrom["A.STR"] = data + 2 * 131072;  // the reads of A's buffers 2 and 3
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
    TickUntil([&] { return S(0).readsStarted == 1 && S(0).bufferCount == 4; });
    ASSERT_EQ(S(0).transferIndex, 0);
    core.failFrom.clear();
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    core.Tick(2);
    ASSERT_EQ(S(0).buffers[2]->abandoned, 1u);
    ASSERT_EQ(S(0).buffers[3]->abandoned, 1u);
    core.FadeSfxDown(1, 1);
    core.FadeMusicDown(1, 1);
    core.Tick(10);
    ASSERT_EQ(S(1).bufferCount, 0);
    core.holdFrom.clear();
    core.Tick(3);
    EXPECT_EQ(S(0).keyOffPending, 0u);
    EXPECT_EQ(S(0).state, KWAudioStream::Running);
    EXPECT_EQ(S(0).primed, 1u);
    core.FadeUpNow();
    TickUntil([&] { return S(1).bufferCount == 2; });
    EXPECT_EQ(S(0).state, KWAudioStream::Running);
    EXPECT_EQ(S(0).bufferCount, 2);
}

namespace {

// Music A holds all four buffers and has read into its buffers 2 and 3 and wrapped to
// 0; its transfer buffer 2 is complete, and 3 is complete or still reads. Nothing moves
// A on its own: primed, not started. B then opens beside it with overlap and takes two.
struct MusicPairTradeFixture : StreamFixture {
    KWAudioStreamBuffer* held[4] = {};

    KWAudioStream& TradeWithTransferBuffer2(bool thirdComplete)
    {
        Boot(AudioStreamInitBuilder().Stream().Build());
        core.holdFrom["A.STR"] = AudioMusicStreamBuilder().DataOffset();
        core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
        TickUntil([&] { return S(0).readsStarted == 1 && S(0).bufferCount == 4; });
        KWAudioStream& a = S(0);
        std::copy(std::begin(a.buffers), std::end(a.buffers), held);
        a.transferIndex = 2;
        a.readIndex = 0;
        a.primed = 1;
        a.startRequest = 0;
        for (KWAudioStreamBuffer* b : {held[0], held[1]}) b->readPending = 0, b->filled = 0;
        held[2]->readPending = 0, held[2]->filled = 1;
        held[2]->ringPosition = 64, held[2]->length = 1024, held[2]->nextFilePosition = 7 * 64;
        held[2]->markerCursor = 0, held[2]->sectionCursor = 0;
        held[3]->readPending = thirdComplete ? 0 : 1, held[3]->filled = 1;
        held[3]->ringPosition = 64 + 1024, held[3]->length = 2048, held[3]->nextFilePosition = 9 * 64;
        held[3]->markerCursor = 0, held[3]->sectionCursor = 0;
        if (thirdComplete) core.holdFrom.clear();
        core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
        TickUntil([&] { return S(1).bufferCount == 2; });
        return a;
    }
};

}  // namespace

// The buffer after the transfer buffer completed too: it is the newest, A's read index
// becomes 0 (the transfer buffer's slot, read once it is consumed) and A reads on after it.
TEST_F(MusicPairTradeFixture, MusicPairTradeContinuesAfterTheBufferAfterTheTransferBufferWhenItCompleted)
{
    KWAudioStream& a = TradeWithTransferBuffer2(true);
    EXPECT_EQ(a.bufferCount, 2);
    EXPECT_EQ(a.buffers[0], held[2]);
    EXPECT_EQ(a.buffers[1], held[3]);
    EXPECT_EQ(a.transferIndex, 0);
    EXPECT_EQ(a.readIndex, 0);
    EXPECT_EQ(a.fileReadPosition, 9u * 64u);
    EXPECT_EQ(S(1).buffers[0], held[0]);
    EXPECT_EQ(S(1).buffers[1], held[1]);
}

TEST_F(MusicPairTradeFixture, MusicPairTradeContinuesFromTheNewestCompletedBufferAndTakesBackTheOtherTwo)
{
    KWAudioStream& a = TradeWithTransferBuffer2(false);
    // A keeps its transfer buffer and the one after it, and goes on after the newest
    // completed of them: the transfer buffer, so its read index is 1.
    EXPECT_EQ(a.bufferCount, 2);
    EXPECT_EQ(a.buffers[0], held[2]);
    EXPECT_EQ(a.buffers[1], held[3]);
    EXPECT_EQ(a.transferIndex, 0);
    EXPECT_EQ(a.readIndex, 1);
    EXPECT_EQ(a.fileReadPosition, 7u * 64u);
    EXPECT_EQ(held[3]->plannedRingPosition, 64u + 1024u);
    EXPECT_EQ(S(1).buffers[0], held[0]);
    EXPECT_EQ(S(1).buffers[1], held[1]);

    // A stops and frees its slot: B takes back the two records it does not hold, after
    // its own pair ordered from its transfer buffer (held at B's second buffer here).
    core.holdFrom.clear();
    E().NQ_StreamKeyOff(0);
    E().NQ_StreamRelease(0);
    KWAudioStreamBuffer* before[2] = {};
    for (int i = 0; i < 400 && S(1).bufferCount != 4; ++i) {
        before[0] = S(1).buffers[0], before[1] = S(1).buffers[1];
        S(1).transferIndex = 1;
        core.Tick();
    }
    ASSERT_EQ(S(1).bufferCount, 4);
    EXPECT_EQ(S(1).buffers[0], before[1]);
    EXPECT_EQ(S(1).buffers[1], before[0]);
    for (int i = 2; i < 4; ++i) EXPECT_TRUE(S(1).buffers[i] == held[2] || S(1).buffers[i] == held[3]) << i;
    EXPECT_NE(S(1).buffers[2], S(1).buffers[3]);
}

namespace {

// A music stream open with two buffers, both read ahead of its transfer (its read index
// waits on the transfer buffer), takes back the other two once its partner is free. The
// next read goes into the first buffer taken back, right after the newer of the two it
// holds: reading into the transfer buffer again would put data ahead of two empty
// buffers in the playing order, and reads would wait on a buffer that never plays.
// Whichever buffer was transferring, it becomes buffer 0 (and plays on in the same tick).
struct TakeBackFixture : StreamFixture {
    // Music A opens with all four buffers, then B beside it with two; A stops and frees
    // its slot. Answers B.
    KWAudioStream& OpenBesideAPartnerThatStops()
    {
        Boot(AudioStreamInitBuilder().Stream().Build());
        core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
        TickUntil([&] { return S(0).readsStarted == 1 && S(0).bufferCount == 4; });
        core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
        TickUntil([&] { return S(1).bufferCount == 2 && S(1).readsStarted == 1; });
        E().NQ_StreamKeyOff(0);
        E().NQ_StreamRelease(0);
        return S(1);
    }

    // The newer buffer's chunk lies at secondRing; the next read follows it at planned.
    void TakeBackWithBothFull(int transfer, uint32_t secondRing = 1024, uint32_t planned = 2048)
    {
        KWAudioStream& b = OpenBesideAPartnerThatStops();
        KWAudioStreamBuffer* held[2] = {};
        for (int i = 0; i < 400 && b.bufferCount != 4; ++i) {
            held[0] = b.buffers[transfer], held[1] = b.buffers[1 - transfer];
            for (int k = 0; k < 2; ++k) {
                held[k]->filled = 1, held[k]->readPending = 0, held[k]->consumed = 0;
                held[k]->ringPosition = k ? secondRing : 0u, held[k]->length = 1024;
            }
            b.transferIndex = transfer;
            b.readIndex = transfer;
            core.Tick();
        }
        ASSERT_EQ(b.bufferCount, 4);
        EXPECT_EQ(b.buffers[0], held[0]);
        EXPECT_EQ(b.buffers[1], held[1]);
        EXPECT_EQ(b.readIndex, 2);
        EXPECT_EQ(b.buffers[2]->plannedRingPosition, planned);
    }
};

}  // namespace

TEST_F(TakeBackFixture, BothFullFromTransferBuffer0ReadsNextIntoTheFirstTakenBack) { TakeBackWithBothFull(0); }
TEST_F(TakeBackFixture, BothFullFromTransferBuffer1ReadsNextIntoTheFirstTakenBack) { TakeBackWithBothFull(1); }
// The newer chunk ends at the end of the position space (131072): the next read starts
// the position space again at 0.
TEST_F(TakeBackFixture, BothFullEndingAtThePositionSpaceEndReadsNextFromItsStart)
{
    TakeBackWithBothFull(0, 131072 - 1024, 0);
}

// Only the buffer after the transfer buffer read ahead: the pair is put in playing
// order from the transfer buffer, and the next read goes into the buffer after it.
TEST_F(TakeBackFixture, TakeBackFromTransferBuffer1ReadsNextIntoTheBufferAfterIt)
{
    KWAudioStream& b = OpenBesideAPartnerThatStops();
    KWAudioStreamBuffer* transfer = nullptr;
    KWAudioStreamBuffer* ahead = nullptr;
    for (int i = 0; i < 400 && b.bufferCount != 4; ++i) {
        transfer = b.buffers[1], ahead = b.buffers[0];
        transfer->filled = 1, transfer->readPending = 0, transfer->consumed = 0;
        ahead->filled = 0, ahead->readPending = 0, ahead->consumed = 1;
        b.transferIndex = 1;
        b.readIndex = 0;
        core.Tick();
    }
    ASSERT_EQ(b.bufferCount, 4);
    EXPECT_EQ(b.buffers[0], transfer);
    EXPECT_EQ(b.buffers[1], ahead);
    EXPECT_EQ(b.transferIndex, 0);
    // Reading went on from the buffer after the transfer buffer through the two taken
    // back, and waits at the transfer buffer.
    EXPECT_EQ(b.readIndex, 0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(b.buffers[i]->filled, 1u) << i;
    EXPECT_EQ(b.buffers[2]->filePosition, ahead->nextFilePosition);
}

// Two music requests queued while both faders are silent: the first, opening while its
// partner is only requested (no buffers), takes records 0 and 1; the second then takes
// the two records the first does not hold, and both open once the faders rise.
TEST_F(StreamFixture, MusicOpeningBesideARequestedPartnerTakesRecords0And1)
{
    Boot(AudioStreamInitBuilder().Stream().Build(), false);
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1, 1));
    core.Tick();
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    core.Tick();
    ASSERT_EQ(S(1).state, KWAudioStream::Requested);
    ASSERT_EQ(S(0).bufferCount, 2);
    // The open step that handed A its records (inside B's start) went on to the header.
    EXPECT_EQ(S(0).state, KWAudioStream::HeaderOpen);
    EXPECT_EQ(S(0).buffers[0], &E().BufferRecord(0));
    EXPECT_EQ(S(0).buffers[1], &E().BufferRecord(1));
    core.FadeSfxUp(1);
    core.FadeMusicUp(1);
    // A, open beside B while B is only requested or waits for its buffers, keeps its
    // two records: the other two go to B, not back to A.
    for (int i = 0; i < 200 && !(S(0).opened == 1 && S(1).opened == 1); ++i) {
        core.Tick();
        ASSERT_EQ(S(0).bufferCount, 2) << "tick " << i;
    }
    TickUntil([&] { return S(0).opened == 1 && S(1).opened == 1; });
    EXPECT_EQ(S(1).buffers[0], &E().BufferRecord(2));
    EXPECT_EQ(S(1).buffers[1], &E().BufferRecord(3));
}

TEST_F(StreamFixture, RingHoldsTheDataBehindThePlayCursorAndAnUnstartedStreamOnlyItsFirstCopy)
{
    BootEffects();
    const int unstarted = E().NQ_StartStream(-1, 0, nullptr, 1);
    TickUntil([&] { return S(unstarted).primed == 1; });
    core.Tick(5);
    EXPECT_EQ(Ring(unstarted, 0, 8192), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 8192));
    EXPECT_EQ(Ring(unstarted, 8192, 64), std::vector<uint8_t>(64, 0));

    const int slot = E().NQ_StartStream(-1, 0, nullptr, 2);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    core.Tick(10);
    // The data (40000 bytes, then the file's end read as zeros) up to just behind
    // the cursor at 0: the writer never overtakes it.
    EXPECT_EQ(Ring(slot, 0, 32768 - 8192 * 0), [&] {
        std::vector<uint8_t> expected(32768, 0);
        std::copy(effectData.begin(), effectData.begin() + 32768, expected.begin());
        return expected;
    }());
    EXPECT_TRUE(E().Transfer(slot).state == KWAudioStreamTransfer::kPending);
    Cursor(slot, 16384);
    core.Tick(3);
    EXPECT_EQ(Ring(slot, 0, 64), std::vector<uint8_t>(effectData.begin() + 32768, effectData.begin() + 32768 + 64));
}

TEST_F(StreamFixture, JumpMovesTheReaderAndTheOriginFollowsOnlyWhenPlaybackWraps)
{
    AudioStreamHeaderBlock jump;
    jump.markers = {{0, 8192, AudioStreamHeaderBlock::kJump, 24576, 1}, {0, 39000, AudioStreamHeaderBlock::kCue, 0, 0}};
    BootEffects(jump);
    const int slot = E().NQ_StartStream(-3, 0, nullptr, 1);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    core.Tick(5);
    EXPECT_EQ(Ring(slot, 0, 8192), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 8192));
    EXPECT_EQ(Ring(slot, 8192, 64), std::vector<uint8_t>(effectData.begin() + 24576, effectData.begin() + 24576 + 64));
    EXPECT_EQ(S(slot).ringOrigin, 0u);
    Cursor(slot, 30000);
    core.Tick();
    EXPECT_EQ(S(slot).ringOrigin, 0u);
    Cursor(slot, 100);  // wrapped
    core.Tick();
    EXPECT_EQ(S(slot).ringOrigin, 24576u - 8192u + 32768u);
}

// A jump naming a marker past the table, or a marker of a section the header does not
// have, ends the stream at the jump: the reader stops there and reports it.
TEST_F(StreamFixture, JumpToAMarkerOrSectionNotInTheFileEndsTheStream)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    const std::vector<AudioStreamHeaderBlock::Marker> cases[] = {
        {{0, 8192, AudioStreamHeaderBlock::kJump, 24576, 2}, {0, 39000, AudioStreamHeaderBlock::kCue, 0, 0}},
        // The section table is counted to the block's end: 64 bytes hold two sections.
        {{0, 8192, AudioStreamHeaderBlock::kJump, 24576, 1}, {2, 39000, AudioStreamHeaderBlock::kCue, 0, 0}},
    };
    uint32_t key = 0x1B000010;
    for (const auto& markers : cases) {
        core.lines.clear();
        AudioMusicStreamBuilder b;
        b.header.markers = markers;
        b.Data(Pattern(4 * 131072));
        core.StartMusicXFade(Music(key, "J" + std::to_string(key) + ".STR", b.Build(), 0, 1, 1, 1, 1));
        int slot = -1;
        TickUntil([&] {
            for (int i = 0; i < 2; ++i)
                if (S(i).key == key && S(i).readsStarted == 1) slot = i;
            return slot != -1;
        });
        EXPECT_TRUE(core.Printed("EE: Stream " + std::to_string(slot) + ": a jump names a marker that is not in the file"))
            << key;
        EXPECT_EQ(S(slot).endReached, 1u) << key;
        EXPECT_EQ(S(slot).buffers[0]->length, 8192u) << key;
        EXPECT_EQ(S(slot).buffers[0]->event.active, 1u) << key;
        // The stream started at file position 0, ring position 0: it ends where the jump is.
        EXPECT_EQ(S(slot).buffers[0]->event.ringPosition, 8192u) << key;
        ++key;
    }
}

TEST_F(StreamFixture, EndMarkerGivesSilenceAndKeysOffOncePlaybackPassesIt)
{
    AudioStreamHeaderBlock end;
    end.markers = {{0, 4096, AudioStreamHeaderBlock::kEnd, 0, 0}};
    BootEffects(end);
    const int slot = E().NQ_StartStream(-3, 0, nullptr, 1);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    core.Tick(4);
    EXPECT_EQ(Ring(slot, 0, 4096), std::vector<uint8_t>(effectData.begin(), effectData.begin() + 4096));
    EXPECT_EQ(Ring(slot, 4096, 8192), std::vector<uint8_t>(8192, 0));
    for (int i = 0; i < S(slot).bufferCount; ++i) {
        if (S(slot).buffers[i]->lastChunk) {
            EXPECT_LE(S(slot).buffers[i]->length, 8192u);
        }
    }
    Cursor(slot, 1000);
    core.Tick();
    EXPECT_TRUE(E().NQ_IsStreamPlaying(slot));
    Cursor(slot, 5000);
    core.Tick(3);
    EXPECT_TRUE(E().NQ_IsStreamFree(slot));
}

// An end marker beyond the 64 KiB position space lies at a small position of the
// next lap: the stream plays on while the play position is still high in this lap
// and keys off only once playback has passed the marker.
TEST_F(StreamFixture, EndMarkerPastThePositionSpaceWrapWaitsForTheWrap)
{
    AudioStreamHeaderBlock end;
    end.markers = {{0, 70016, AudioStreamHeaderBlock::kEnd, 0, 0}};
    Boot(AudioStreamInitBuilder().EffectStream(end, Pattern(90000)).Build());
    const int slot = E().NQ_StartStream(-1, 0, nullptr, 1);
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    uint32_t played = 0;
    while (played < 68000) {
        played += 2048;
        Cursor(slot, played % 32768);
        core.Tick();
        ASSERT_TRUE(E().NQ_IsStreamPlaying(slot)) << "stopped after " << played << " bytes";
    }
    for (int i = 0; i < 4; ++i) {
        played += 2048;
        Cursor(slot, played % 32768);
        core.Tick();
    }
    core.Tick(3);
    EXPECT_TRUE(E().NQ_IsStreamFree(slot));
}

TEST_F(StreamFixture, MusicDataEndWithoutEndMarkerRestartsAtTheFirstSection)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    // 1.5 chunks of data: the second chunk would cross the data end.
    core.StartMusicXFade(Music(0x1B000002, "LOOP.STR", MusicFile(131072 + 65536)));
    TickUntil([&] { return S(0).readsStarted == 1; });
    const uint32_t base = S(0).dataBase;
    int firstChunkReads = 0;
    for (const std::string& r : core.reads) firstChunkReads += r == "LOOP.STR " + std::to_string(base) + " 131072";
    EXPECT_EQ(firstChunkReads, 2);  // read, then read again after the restart
    EXPECT_EQ(S(0).buffers[1]->filePosition, 131072u);
    EXPECT_EQ(S(0).buffers[1]->nextFilePosition, 0u);
    // Playback runs on past the data end (the ring origin grows a voice ring a wrap):
    // the resume position stays at the data end, the furthest position goes on.
    TickUntil([&] { return S(0).voicePlaying == 1; });
    auto entry = [&]() -> const KWAudioMusicResumeEntry& {
        for (int i = 0; i < 20; ++i)
            if (E().ResumeEntry(i).number == 0x1B000002) return E().ResumeEntry(i);
        return E().ResumeEntry(0);
    };
    // (The resume update of a tick reads the play position of the tick before.)
    for (int wrap = 0; wrap < 2; ++wrap) {
        Cursor(0, 60000);
        core.Tick(2);
        Cursor(0, 100);
        core.Tick(2);
    }
    Cursor(0, 60000);
    core.Tick(2);
    ASSERT_EQ(S(0).ringOrigin, 2u * 65536u);
    EXPECT_EQ(entry().position, (2u * 65536u + 60000u) / 64u * 64u);
    Cursor(0, 1000);  // the third wrap: past the data end
    core.Tick(2);
    EXPECT_EQ(S(0).dataEnd, 131072u + 65536u);
    EXPECT_EQ(entry().position, S(0).dataEnd);
    EXPECT_EQ(entry().furthest, (3u * 65536u + 1000u) / 64u * 64u);
}

// Before playback reaches a remembered jump the resume position is the plain play
// position; past the jump source it is moved back by (source - target) cut to 64 bytes.
TEST_F(StreamFixture, ResumePositionFollowsARememberedJump)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    AudioMusicStreamBuilder b;
    b.header.markers = {{0, 100000, AudioStreamHeaderBlock::kJump, 20000, 1}, {0, 300000, AudioStreamHeaderBlock::kCue, 0, 0}};
    b.Data(Pattern(4 * 131072));
    core.StartMusicXFade(Music(0x1B000003, "JUMP.STR", b.Build(), 0, 1, 1));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    ASSERT_EQ(S(0).jumpSource, 100000u);
    auto resume = [&] {
        for (int i = 0; i < KWAudioStreamEngine::kResumeEntries; ++i)
            if (E().ResumeEntry(i).number == 0x1B000003) return E().ResumeEntry(i).position;
        return 0xFFFFFFFFu;
    };
    // (The resume update of a tick reads the play position of the tick before.)
    Cursor(0, 20000);
    core.Tick(2);
    EXPECT_EQ(resume(), 19968u);
    Cursor(0, 60000);
    core.Tick(2);
    EXPECT_EQ(resume(), 59968u);
    Cursor(0, 40000);  // wrapped: 65536 + 40000 is past the source
    core.Tick(2);
    EXPECT_EQ(resume(), 105536u - 80000u);
}

TEST_F(StreamFixture, CrossFades)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    const auto a = MusicFile(), b = MusicFile();
    // Overlap: the new piece starts at once and both fade together.
    core.StartMusicXFade(Music(0xA, "A.STR", a, 0, 10, 10));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    EXPECT_EQ(S(0).fadeLevel, KWAudioFader::kFullVolume);
    core.StartMusicXFade(Music(0xB, "B.STR", b, 0, 10, 0, 1));
    TickUntil([&] { return S(1).voicePlaying == 1; });
    core.Tick();
    EXPECT_EQ(S(0).fadeDirection, -1);
    EXPECT_EQ(S(1).fadeRate, 100000);  // in time 0: 100 ms
    EXPECT_EQ(S(0).fadeRate, 10000);
    TickUntil([&] { return S(0).state == KWAudioStream::Free; });

    // The same music and section again: ignored, whatever the restart flag.
    core.StartMusicXFade(Music(0xB, "B.STR", b, 0, 10, 10, 0, 1));
    EXPECT_EQ(core.m_Streams.MusicRequest().pending, 0u);

    // Without overlap: the new piece waits for the old one's fade, floor(level / rate) + 1 ms.
    core.StartMusicXFade(Music(0xC, "C.STR", a, 0, 120, 10));
    EXPECT_EQ(core.m_Streams.MusicRequest().fadeOutRate, 1000);  // above 100: 10 s
    TickUntil([&] { return S(0).opened && S(0).primed; });
    core.Tick();
    EXPECT_EQ(S(1).fadeDirection, -1);
    EXPECT_EQ(S(0).voicePlaying, 0u);
    const int32_t expected = S(1).fadeLevel / 1000 + 1;
    EXPECT_NEAR(S(0).countdown, expected, 2 * 16 + 1);
    // A third request waits while both slots are busy.
    core.StartMusicXFade(Music(0xD, "D.STR", a));
    core.Tick(3);
    EXPECT_EQ(core.m_Streams.MusicRequest().pending, 1u);
    // The new piece starts once that time has run out (16 ms a tick), not before.
    const int32_t waitTicks = S(0).countdown / 16;
    core.Tick(waitTicks - 1);
    EXPECT_EQ(S(0).voicePlaying, 0u);
    TickUntil([&] { return S(0).voicePlaying == 1; }, 3);
    // NQ_StopAllMusic lets the same music in again.
    core.m_Streams.NQ_StopAllMusic();
    core.StartMusicXFade(Music(0xD, "D.STR", a));
    EXPECT_EQ(core.m_Streams.MusicRequest().pending, 1u);
}

// Fading out, the level falls by tick ms x rate each tick; it is keyed off only once it
// would fall below 0. An out time of 8 tenths gives 10,000,000 / 800 = 12,500 a ms,
// 200,000 a 16 ms tick: from full, exactly 0 after 50 ticks, keyed off on the 51st.
TEST_F(StreamFixture, FadeOutReachingExactlyZeroIsKeyedOffOnTheNextTick)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 10, 1));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    ASSERT_EQ(S(0).fadeLevel, KWAudioFader::kFullVolume);
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 8, 1, 1));
    TickUntil([&] { return S(0).fadeDirection == -1; });
    ASSERT_EQ(S(0).fadeRate, 12500);
    for (int tick = 1; tick <= 50; ++tick) {
        core.Tick();
        ASSERT_EQ(S(0).fadeLevel, KWAudioFader::kFullVolume - 200000 * tick) << "tick " << tick;
        ASSERT_EQ(S(0).keyOffPending, 0u) << "tick " << tick;
        ASSERT_EQ(S(0).voicePlaying, 1u) << "tick " << tick;
    }
    core.Tick();
    EXPECT_EQ(S(0).fadeLevel, 0);
    EXPECT_EQ(S(0).fadeDirection, 0);
    EXPECT_TRUE(S(0).keyOffPending == 1 || S(0).state != KWAudioStream::Running);
    EXPECT_EQ(S(0).voicePlaying, 0u);
}

// Without overlap a new piece waits for the piece on the other slot to fade out, on
// slot 1 beside slot 0 as on slot 0 beside slot 1.
TEST_F(StreamFixture, WithoutOverlapANewPieceOnSlot1WaitsForThePieceOnSlot0)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 10, 1));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 10, 1));
    core.Tick();
    ASSERT_EQ(S(1).key, 0xBu);
    EXPECT_EQ(S(1).partnerWait, 1u);
    EXPECT_EQ(S(1).startRequest, 0u);
    TickUntil([&] { return S(1).primed == 1; });
    core.Tick();
    EXPECT_EQ(S(0).fadeDirection, -1);
    EXPECT_EQ(S(0).fadeRate, 10000);
    EXPECT_EQ(S(1).voicePlaying, 0u);
    EXPECT_GT(S(1).countdown, 0);
    TickUntil([&] { return S(1).voicePlaying == 1; }, 80);
    TickUntil([&] { return S(0).state == KWAudioStream::Free; }, 10);
}

TEST_F(StreamFixture, CombinedVolumeAndPauseByTheMusicFader)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(4 * 131072, 80), 0, 10, 1));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    struct Case {
        int32_t music, duck, volume;
        int32_t fader;
        float expected;
    };
    // v = music x duck x base / 10000, x volume / 100, squared / 100, x fade, x fader.
    for (const Case& c : {Case{60, 100, 100, KWAudioFader::kFullVolume, 23}, Case{100, 100, 100, KWAudioFader::kFullVolume, 64},
                          Case{100, 50, 100, KWAudioFader::kFullVolume, 16}, Case{100, 100, 50, KWAudioFader::kFullVolume, 16},
                          Case{100, 100, 100, KWAudioFader::kFullVolume / 2, 32}}) {
        core.m_MusicVolume = c.music;
        core.m_DuckOutput = c.duck;
        S(0).volume = c.volume;
        core.m_MusicFader.volume = c.fader;
        E().NQ_MusicCombinedVolume();
        EXPECT_EQ(V(0).m_Volume, c.expected) << c.music << " " << c.duck << " " << c.volume;
    }
    // A stream's own volume is held to 0..100.
    core.m_MusicVolume = 100;
    core.m_DuckOutput = 100;
    core.m_MusicFader.volume = KWAudioFader::kFullVolume;
    for (const auto& [set, kept, heard] : {std::tuple{-5, 0, 0.0f}, std::tuple{100, 100, 64.0f}, std::tuple{101, 100, 64.0f},
                                           std::tuple{250, 100, 64.0f}}) {
        E().NQ_SetStreamVolume(0, set);
        EXPECT_EQ(E().NQ_GetStreamVolume(0), kept) << set;
        E().NQ_MusicCombinedVolume();
        EXPECT_EQ(V(0).m_Volume, heard) << set;
    }
    // With the volume-print setting every 61st combined volume is printed.
    core.m_Debug[4] = 1;
    auto prints = [&] {
        return std::count_if(core.lines.begin(), core.lines.end(),
                             [](const std::string& l) { return l == "Music CombinedVolume = 64 Base Vol = 80\n"; });
    };
    core.lines.clear();
    for (int i = 0; i < 60; ++i) E().NQ_MusicCombinedVolume();
    EXPECT_EQ(prints(), 0);
    E().NQ_MusicCombinedVolume();
    EXPECT_EQ(prints(), 1);
    for (int i = 0; i < 61; ++i) E().NQ_MusicCombinedVolume();
    EXPECT_EQ(prints(), 2);
    core.m_Debug[4] = 0;
    core.SetMusicVolume(100);
    core.m_MusicVolume = 100;
    core.m_DuckOutput = 100;
    S(0).volume = 100;
    core.FadeMusicDown(1, 1);
    core.Tick(10);
    EXPECT_EQ(S(0).paused, 1u);
    EXPECT_EQ(V(0).m_Volume, 0.0f);
    core.FadeMusicUp(1);
    EXPECT_EQ(S(0).paused, 0u);
    core.Tick(10);
    EXPECT_EQ(V(0).m_Volume, 64.0f);
}

TEST_F(StreamFixture, MusicResumesWhereItStoppedAndPositionsFreezeWhileFadingDown)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    const auto a = MusicFile(8 * 131072, 100, {{0, 0}, {262144, 0}});
    core.StartMusicXFade(Music(0xA, "A.STR", a, 0, 1, 1));
    TickUntil([&] { return S(0).voicePlaying && S(0).fadeDirection == 0; });
    Cursor(0, 20000);
    core.Tick(2);
    const uint32_t resume = core.m_Streams.ResumeEntry(0).number == 0xA ? core.m_Streams.ResumeEntry(0).position : 0;
    EXPECT_EQ(resume, 20000u / 64 * 64);
    // Fading down: the position stays.
    core.FadeMusicDown(100, 1);
    Cursor(0, 30000);
    core.Tick(2);
    EXPECT_EQ(core.m_Streams.ResumeEntry(0).position, resume);
    core.FadeMusicUp(1);
    core.Tick(10);
    // Another piece, then A again in section 1 without the restart flag: from its resume position.
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    TickUntil([&] { return S(0).state == KWAudioStream::Free; });
    const uint32_t before = core.m_Streams.ResumeEntry(0).position;
    core.StartMusicXFade(Music(0xA, "A.STR", a, 1, 1, 1, 1));
    TickUntil([&] { return S(0).opened == 1; });
    EXPECT_EQ(S(0).ringOrigin, before);

    // A section the file does not have is refused even where a remembered position would
    // be used: the section sets the section and marker cursors the reader walks, which
    // the remembered position does not replace. The remembered position stays.
    auto playing = [&](uint32_t key) {
        return (S(0).key == key && S(0).opened == 1) || (S(1).key == key && S(1).opened == 1);
    };
    core.StartMusicXFade(Music(0xB, "B.STR", MusicFile(), 0, 1, 1, 1));
    TickUntil([&] { return playing(0xB) && !playing(0xA); });
    KWAudioMusicResumeEntry kept{};
    for (int i = 0; i < KWAudioStreamEngine::kResumeEntries; ++i)
        if (core.m_Streams.ResumeEntry(i).number == 0xA) kept = core.m_Streams.ResumeEntry(i);
    ASSERT_EQ(kept.number, 0xA);
    core.lines.clear();
    core.StartMusicXFade(Music(0xA, "A.STR", a, 9, 1, 1, 1));
    TickUntil([&] { return core.Printed("EE: Music stream: the requested section is not in the file"); });
    EXPECT_FALSE(playing(0xA));
    for (int i = 0; i < KWAudioStreamEngine::kResumeEntries; ++i)
        if (core.m_Streams.ResumeEntry(i).number == 0xA) { EXPECT_EQ(core.m_Streams.ResumeEntry(i).position, kept.position); }
}

// Pause and resume act on a stream whose voice plays: pause stops the voice where it
// is, resume lets it run on. Before the voice starts, and after the stream was keyed
// off while paused, neither touches the voice.
TEST_F(StreamFixture, EffectStreamPauseAndResumeActOnlyOnAPlayingVoice)
{
    BootEffects();
    auto running = [&](int slot) { return (V(slot).m_State & kVoiceRunning) != 0; };
    const int slot = E().NQ_StartStream(-1, 0, nullptr, 1);
    TickUntil([&] { return S(slot).primed == 1; });
    // Not started yet: pause is ignored, and the stream starts when asked.
    E().NQ_StreamPause(slot);
    EXPECT_EQ(S(slot).paused, 0u);
    E().NQ_StreamResume(slot);
    EXPECT_FALSE(running(slot));
    E().NQ_StreamRequestPlay(slot, 0);
    TickUntil([&] { return S(slot).voicePlaying == 1; });
    EXPECT_TRUE(running(slot));
    E().NQ_StreamPause(slot);
    EXPECT_EQ(S(slot).paused, 1u);
    EXPECT_FALSE(running(slot));
    E().NQ_StreamResume(slot);
    EXPECT_EQ(S(slot).paused, 0u);
    EXPECT_TRUE(running(slot));
    // Paused, then keyed off: the voice is stopped and a late resume leaves it silent.
    E().NQ_StreamPause(slot);
    E().NQ_StreamKeyOff(slot);
    EXPECT_FALSE(running(slot));
    E().NQ_StreamResume(slot);
    EXPECT_EQ(S(slot).paused, 0u);
    EXPECT_FALSE(running(slot));
}

TEST_F(StreamFixture, KeyOffWithHeldReadsWarnsAtTick500AndFreesOnlyAfterTheReadsStop)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    // The data reads of A.STR hang; its header reads do not.
    core.holdFrom["A.STR"] = AudioMusicStreamBuilder().DataOffset();
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
    TickUntil([&] { return S(0).readsStarted == 1; });
    core.m_Streams.NQ_StreamKeyOff(0);
    core.Tick(499);
    EXPECT_FALSE(core.Printed("Stream KeyOff Time Excessive! Index=0\n"));
    core.Tick();
    EXPECT_TRUE(core.Printed("Stream KeyOff Time Excessive! Index=0\n"));
    EXPECT_EQ(S(0).state, KWAudioStream::Running);
    core.holdFrom.clear();
    core.Tick(2);
    EXPECT_EQ(S(0).state, KWAudioStream::Free);
    EXPECT_TRUE(core.Printed("Stream KeyOff Finally Finished! Index=0"));
    EXPECT_TRUE(core.openHandles.empty());  // every buffer's file closed again
}

// A key-off whose reads finish on its 500th tick reports both lines, the final one with
// the count; one finishing on its 499th reports neither.
TEST_F(StreamFixture, KeyOffReportsTheFinalCountFromTick500On)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    struct Case {
        int ticks;
        bool reported;
    };
    uint32_t key = 0xA0;
    for (const Case& c : {Case{499, false}, Case{500, true}}) {
        const std::string name = "K" + std::to_string(key) + ".STR";
        core.holdFrom[name] = AudioMusicStreamBuilder().DataOffset();
        core.StartMusicXFade(Music(key, name, MusicFile(), 0, 1, 1, 1, 1));
        int slot = -1;
        TickUntil([&] {
            for (int i = 0; i < 2; ++i)
                if (S(i).key == key && S(i).readsStarted == 1) slot = i;
            return slot != -1;
        });
        core.lines.clear();
        E().NQ_StreamKeyOff(slot);
        core.Tick(c.ticks - 1);
        core.holdFrom.clear();
        core.Tick();
        EXPECT_EQ(S(slot).state, KWAudioStream::Free) << c.ticks;
        const std::string index = "Index=" + std::to_string(slot);
        EXPECT_EQ(core.Printed("Stream KeyOff Time Excessive! " + index + "\n"), c.reported) << c.ticks;
        EXPECT_EQ(core.Printed("Stream KeyOff Finally Finished! " + index + "  FC=500\n"), c.reported) << c.ticks;
        ++key;
    }
}

// A slot keyed off while the opener works on it takes the opener's request with it,
// whichever ring entry that is (the first one too): the slot stays stopped when the
// faders rise, and the next request opens.
TEST_F(StreamFixture, KeyOffWhileOpeningDropsTheOpenersRequest)
{
    BootEffects({}, false);
    for (int round = 0; round < 2; ++round) {
        const int slot = E().NQ_StartStream(-1, 0, nullptr, 1);
        ASSERT_EQ(S(slot).requestIndex, round);
        ASSERT_EQ(S(slot).state, KWAudioStream::Buffers);
        E().NQ_StreamKeyOff(slot);
        core.Tick();
        EXPECT_EQ(S(slot).state, KWAudioStream::Stopped) << round;
        EXPECT_EQ(E().RequestRead(), E().RequestWrite()) << round;
        EXPECT_EQ(E().OpenerState(), KWAudioStreamEngine::kOpenerIdle) << round;
        E().NQ_StreamRelease(slot);
    }
    core.FadeUpNow();
    core.Tick(5);
    for (int slot = 2; slot < 7; ++slot) EXPECT_TRUE(E().NQ_IsStreamFree(slot)) << slot;
    const int next = E().NQ_StartStream(-1, 0, nullptr, 2);
    TickUntil([&] { return S(next).opened == 1; });
}

TEST_F(StreamFixture, SilentFadersHoldRequestsAndACancelledRequestIsSkipped)
{
    BootEffects({}, false);
    const int first = E().NQ_StartStream(-1, 0, nullptr, 1);
    const int second = E().NQ_StartStream(-1, 0, nullptr, 2);
    core.Tick(5);
    // Open steps ran inside the two starts only.
    EXPECT_EQ(S(first).state, KWAudioStream::HeaderOpen);
    EXPECT_EQ(S(first).opened, 0u);
    EXPECT_EQ(S(second).state, KWAudioStream::Requested);
    E().NQ_StreamKeyOff(second);
    EXPECT_EQ(S(second).state, KWAudioStream::Stopped);
    core.FadeUpNow();
    TickUntil([&] { return S(first).opened == 1; });
    core.Tick(3);
    EXPECT_EQ(S(second).state, KWAudioStream::Stopped);
    EXPECT_EQ(E().RequestRead(), E().RequestWrite());
}

// An effect stream that opened and was stopped without a release keeps its slot
// usable. Started again while another request is being opened, its request waits in
// the ring, and its record no longer says opened.
TEST_F(StreamFixture, AStoppedSlotStartedAgainIsNotOpenedWhileItsRequestWaits)
{
    BootEffects();
    const int first = E().NQ_StartStream(-1, 0, nullptr, 1);
    const int second = E().NQ_StartStream(-1, 0, nullptr, 2);
    ASSERT_EQ(second, 3);
    TickUntil([&] { return S(first).opened == 1 && S(second).opened == 1; });
    E().NQ_StreamKeyOff(first);
    E().NQ_StreamKeyOff(second);
    TickUntil([&] { return S(first).state == KWAudioStream::Stopped && S(second).state == KWAudioStream::Stopped; });
    E().NQ_StreamRelease(first);
    ASSERT_EQ(E().NQ_StartStream(-1, 0, nullptr, 3), first);  // the opener takes this one first
    ASSERT_EQ(E().NQ_StartStream(-1, 0, nullptr, 4), second);
    ASSERT_EQ(S(second).state, KWAudioStream::Requested);
    EXPECT_EQ(S(second).opened, 0u);
    EXPECT_FALSE(E().NQ_IsStreamPlaying(second));
    TickUntil([&] { return E().NQ_IsStreamPlaying(second); });
}

TEST_F(StreamFixture, UnscaledStreamEffectOpensAndPlaysWithSilentFaders)
{
    BootEffects({}, false);
    AudioBankFileBuilder bank;
    AudioBankFileBuilder::Sample sample;
    sample.data = Pattern(64);
    bank.AddSample(sample);
    bank.AddEffect(0x77).Byte(18, 1).Add({-1});
    core.SetTestMode(1);
    core.LoadBank(0xBB, "BANK", bank.Build());
    ASSERT_TRUE(core.BankLoaded(0xBB));
    ASSERT_NE(core.Start3D(0x77, nullptr, 1, -1, 0, 10, 0), nullptr);
    TickUntil([&] { return S(2).voicePlaying == 1; });
    EXPECT_EQ(core.m_SfxFader.volume, 0);
}

TEST_F(StreamFixture, MalformedStreamsAreRefusedCleanly)
{
    AudioStreamHeaderBlock outside;
    outside.words[0x0c] = 4000;  // marker table beyond the block
    Boot(AudioStreamInitBuilder().Stream().EffectStream(outside, effectData).Build());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t section;
        const char* line;
    };
    AudioMusicStreamBuilder tiny, far, data, tables;
    tiny.Data(Pattern(4096)).HeaderWord(9, 0x10);
    far.Data(Pattern(4096)).HeaderWord(8, 0x7FFFFFF0);
    data.Data(Pattern(4096)).HeaderWord(11, 0x7FFFFFF0);
    tables.Data(Pattern(4096)).header.words[0x08] = 900;
    const Case cases[] = {
        {"block below 0x14 bytes", tiny.Build(), 0, "EE: Music stream: header block outside the file"},
        {"block outside the file", far.Build(), 0, "EE: Music stream: header block outside the file"},
        {"data outside the file", data.Build(), 0, "EE: Music stream: data outside the file"},
        {"section table outside the block", tables.Build(), 0, "EE: Stream header: tables outside the header block"},
        {"missing section", MusicFile(4096), 3, "EE: Music stream: the requested section is not in the file"},
        {"truncated header", MusicFile(4096), 0, "EE: Music stream: header block outside the file"},
    };
    uint32_t key = 0x100;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (std::string(c.name) == "truncated header") bytes.resize(60);
        core.lines.clear();
        core.StartMusicXFade(Music(key++, "BAD.STR", bytes, c.section, 1, 1, 1, 1));
        core.Tick(8);
        EXPECT_TRUE(core.Printed(c.line)) << c.name;
        EXPECT_EQ(S(0).state, KWAudioStream::Free) << c.name;
        EXPECT_EQ(S(1).state, KWAudioStream::Free) << c.name;
        EXPECT_EQ(E().OpenerState(), KWAudioStreamEngine::kOpenerIdle) << c.name;
    }
    // An effect stream whose tables lie outside its entry: refused and finished.
    const int slot = E().NQ_StartStream(-2, 0, nullptr, 1);
    ASSERT_GE(slot, 2);
    core.Tick(6);
    EXPECT_TRUE(core.Printed("EE: Stream header: tables outside the header block"));
    EXPECT_TRUE(E().NQ_IsStreamFree(slot));
    // An unreadable music file frees its slot.
    core.unreadable.insert("GONE.STR");
    core.StartMusicXFade(Music(0x999, "GONE.STR", {}, 0, 1, 1, 1, 1));
    core.files.erase("GONE.STR");
    core.Tick(8);
    EXPECT_EQ(S(0).state, KWAudioStream::Free);
    // A music file that cannot be opened at all: its buffers' open fails and stops the
    // stream before any header is opened.
    core.lines.clear();
    core.StartMusicXFade(Music(0x998, "NONE.STR", {}, 0, 1, 1, 1, 1));
    core.files.erase("NONE.STR");
    core.Tick(8);
    EXPECT_TRUE(core.Printed("### NQ_InitialiseStreamUpdate() FAILED with psiAsyncOpenFile().\n"));
    EXPECT_FALSE(core.Printed("open header FAILED"));
    EXPECT_EQ(S(0).state, KWAudioStream::Free);
    EXPECT_EQ(E().OpenerState(), KWAudioStreamEngine::kOpenerIdle);
    // The fuzz entry point takes music files too.
    for (const Case& c : cases) FuzzAudioDataFile(c.bytes.data(), c.bytes.size());
}

TEST_F(StreamFixture, MusicStopsForAMovieAndStartsAgainAfterIt)
{
    Boot(AudioStreamInitBuilder().Stream().Build());
    core.StartMusicXFade(Music(0xA, "A.STR", MusicFile(), 0, 1, 1));
    TickUntil([&] { return S(0).voicePlaying == 1; });
    core.PreMovieReset();
    TickUntil([&] { return S(0).state == KWAudioStream::Free; });
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kMusicActive), 1u);  // was active before the movie
    core.PostMovieReset();
    TickUntil([&] { return S(0).voicePlaying == 1 || S(1).voicePlaying == 1; });
    EXPECT_EQ(core.m_Streams.MusicRequest().key, 0xAu);
    EXPECT_EQ(core.m_Streams.MusicRequest().forceRestart, 0u);
}
