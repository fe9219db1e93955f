// The sound client's command batches: record layouts, batch room, flush pacing,
// shutdown and the state the send operations keep.
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/core/KWTimer.h"
#include "Platform/Address32.h"
#include "Platform/PlatformClock.h"
#include "tests/support/AudioCommandBatchBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using TestSupport::AudioCommandBatchBuilder;
using TestSupport::AudioFileRecordBuilder;

namespace {

// A client whose hand-over records each batch (end record included).
class RecordingClient : public KWSoundClient {
public:
    bool Init() override { return true; }
    bool LoadLibrary() override { return true; }
    // Takes the place of the hand-over to the library. It leaves the current buffer and its byte
    // count alone apart from the end record; moving to the other buffer is the calling flush's
    // part.
    bool SendBatch(bool) override
    {
        // Counted before the checks below, so attempts with an empty batch and refused ones count
        // too; the shutdown test relies on this.
        ++sendCalls;
        if (m_Batch.m_Bytes == 0) return true;
        // Refuses before the end record is added. A batch that stays for a later flush thus holds
        // its commands alone and gets exactly one end record when it is finally taken.
        if (!accept) return false;
        AppendEnd();
        // The bytes are copied because the client goes on to reuse its buffers.
        const uint8_t* p = m_Batch.m_pBuffers[m_Batch.m_Current];
        batches.emplace_back(p, p + m_Batch.m_Bytes);
        return true;
    }
    // Copies what the current buffer holds but has not handed over. There is no end record in it
    // unless the test appended one itself.
    std::vector<uint8_t> Pending() const
    {
        const uint8_t* p = m_Batch.m_pBuffers[m_Batch.m_Current];
        return {p, p + m_Batch.m_Bytes};
    }
    // Gives the client a status block to read, as no library is there to supply one. The block
    // must outlive the client's use of it.
    void UseStatus(uint32_t* block) { m_pStatus = block; }

    int sendCalls = 0;
    bool accept = true;
    std::vector<std::vector<uint8_t>> batches;
};

// Instance words and read buffers must have 32-bit addresses: statics.
uint32_t s_Instance;
uint8_t s_ReadBuffer[64];
// Shared by the tests of this file, so each test that writes to it clears it at its end; leftover
// words would otherwise reach the next client.
uint32_t s_Status[178];

// Gives the bit pattern of a float, as it stands in a record's payload word: 1.5f gives
// 0x3FC00000. The copy avoids reading a float through an integer pointer.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Writes each word low byte first whatever the host's byte order: 0xe00123 becomes 23 01 e0 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the builder's bytes over the client's struct, so the builder must supply at least
// sizeof(KWAudioFileRecord) bytes in the same layout.
KWAudioFileRecord ToRecord(const AudioFileRecordBuilder& b)
{
    KWAudioFileRecord r;
    std::memcpy(&r, b.Bytes().data(), sizeof r);
    return r;
}

// Runs the engine timer on a fake clock; SetMs puts g_Timer's elapsed time at ms.
class FakeTime {
public:
    // The member is built before the constructor body runs, so the frequency comes from the clock
    // in use before the fake one replaces it.
    FakeTime() : m_Clock(Platform::GetClock().Frequency()) { Platform::SetClock(&m_Clock); }
    // Unhooks the fake clock while it still exists; the platform would otherwise keep a pointer to
    // a destroyed member.
    ~FakeTime() { Platform::SetClock(nullptr); }
    // Sets an absolute time counted from the timer's start, not a step from the last call. The
    // conversion to ticks drops any fraction.
    void SetMs(int64_t ms) { m_Clock.Set(int64_t(g_Timer.m_StartTicks) + int64_t(double(ms) * g_TimerTicksPerMs)); }

private:
    Platform::FakeClock m_Clock;
};

}  // namespace

// Each case sends one command through a fresh client and compares the whole pending batch byte for
// byte, so a wrong id, size, field order or stray extra record fails it.
TEST(KWSoundClient, EveryRecordHasTheDocumentedSizeAndPayload)
{
    const AudioFileRecordBuilder project = AudioFileRecordBuilder().Path(0, "DATA/PROJECT.000").Size(100);
    const AudioFileRecordBuilder streams =
        AudioFileRecordBuilder().Path(0, "DATA/STREAMS.001").VolumeOffset(0, 64).Size(200);
    const uint32_t inst = Platform::ToAddr32(&s_Instance);
    // The fourth components are there to be dropped: the expected listener and position records
    // carry x, y and z alone.
    const KWVector pos = {1.5f, -2.0f, 3.25f, 1.0f};
    const KWVector vel = {0.5f, 0.25f, 0.125f, 0.0f};
    const KWVector axes[3] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};

    struct Case {
        const char* name;
        std::function<void(KWSoundClient&)> send;
        std::vector<uint8_t> expected;
    };
    auto rec = [](uint32_t id, std::initializer_list<uint32_t> w) { return AudioCommandBatchBuilder().Record(id, w).Bytes(); };
    // States the record size apart from the payload, which pins the totals: 840 is 8 header bytes
    // plus two file records of 416, 428 is 8 + 4 + 416, and 448 is 8 + 24 + 416.
    auto sized = [](uint32_t id, uint32_t size, const std::vector<uint8_t>& payload) {
        return AudioCommandBatchBuilder().RecordWithSize(id, size, payload).Bytes();
    };
    const std::vector<uint8_t> projectBytes(project.Bytes().begin(), project.Bytes().end());
    const std::vector<uint8_t> streamBytes(streams.Bytes().begin(), streams.Bytes().end());
    // Sound ids travel without their top byte, so 0x1a000077 is sent as 0x77 and 0x1ae00123 as
    // 0xe00123. Negative arguments appear as two's complement words, -2 as 0xFFFFFFFE. The
    // precache time is sent times 100, 1.5 as 150.
    const Case cases[] = {
        {"CMD_SFX_INITIALISE2", [&](KWSoundClient& c) { c.SendInitialise2(ToRecord(project), ToRecord(streams)); },
         sized(2, 840, Concat(projectBytes, streamBytes))},
        {"CMD_SFXLOADSOUNDBANK", [&](KWSoundClient& c) { c.SendLoadSoundBank(0x1ae00123, ToRecord(project)); },
         sized(3, 428, Concat(Words({0xe00123}), projectBytes))},
        {"CMD_START_3D",
         [&](KWSoundClient& c) {
             // The scale applies before rounding to the nearest whole number: 2.4 x 2 = 4.8 is
             // sent as 5 and 10.6 x 2 = 21.2 as 21. Rounding first would give 4 and 22.
             c.m_DistanceScale = 2.0f;
             c.SendStart3D(0x1a000077, pos, &s_Instance, -1, 2.4f, 10.6f, 9);
         },
         AudioCommandBatchBuilder().Start3D(0x77, inst, -1, 1.5f, -2.0f, 3.25f, 5, 21, 9).Bytes()},
        {"CMD_START_MUSICXFADE",
         [&](KWSoundClient& c) {
             const KWAudioFileRecord r = ToRecord(streams);
             c.SendStartMusicXFade(0xf012, 3, 10, 20, -2, 1, &r);
         },
         sized(6, 448, Concat(Words({0xf012, 3, 10, 20, 0xFFFFFFFE, 1}), streamBytes))},
        {"CMD_REMOVE", [&](KWSoundClient& c) { c.SendRemove(&s_Instance, 0x1a123456); }, rec(7, {inst, 0x123456})},
        {"CMD_SET_SFX_VOLUME", [](KWSoundClient& c) { c.SetSfxVolume(55); }, rec(8, {55})},
        {"CMD_SET_MUSIC_VOLUME", [](KWSoundClient& c) { c.SetMusicVolume(40); }, rec(9, {40})},
        {"CMD_SFX_FADESFX_UP", [](KWSoundClient& c) { c.FadeSfxUp(5); }, rec(10, {5})},
        {"CMD_SFX_FADESFX_DOWN", [](KWSoundClient& c) { c.FadeSfxDown(6, -1); }, rec(11, {6, 0xFFFFFFFF})},
        {"CMD_SFX_FADEMUSIC_UP", [](KWSoundClient& c) { c.FadeMusicUp(7); }, rec(12, {7})},
        {"CMD_SFX_FADEMUSIC_DOWN", [](KWSoundClient& c) { c.FadeMusicDown(8, 1); }, rec(13, {8, 1})},
        {"CMD_SETUP_LISTENER", [&](KWSoundClient& c) { c.SendSetupListener(pos, vel, axes, 2); },
         rec(14, {Bits(1.5f), Bits(-2.0f), Bits(3.25f), Bits(0.5f), Bits(0.25f), Bits(0.125f), 0, 0, Bits(1.0f), 0,
                  Bits(1.0f), 0, Bits(1.0f), 0, 0, 2})},
        {"CMD_SETNUMBEROF_LISTENERS", [](KWSoundClient& c) { c.SendListenerCount(3); }, rec(15, {3})},
        {"CMD_SFX_PRECACHE", [](KWSoundClient& c) { c.PrecacheSfx(0x1a000042, 1.5f); }, rec(17, {0x42, 150})},
        {"CMD_SET_ENVIRONMENT", [](KWSoundClient& c) { c.SendEnvironment(4, 7, 9); }, rec(18, {4, 7, 9})},
        {"CMD_ASYNC_STARTFILEREAD",
         [&](KWSoundClient& c) { c.SendAsyncStartFileRead(ToRecord(streams), s_ReadBuffer, 0x7ffffff0, 0x105); },
         AudioCommandBatchBuilder().StartFileRead(streams, Platform::ToAddr32(s_ReadBuffer), 0x7ffffff0, 0x105).Bytes()},
        {"CMD_ASYNC_STOPFILEREAD", [](KWSoundClient& c) { c.SendAsyncStopFileRead(0x105); },
         AudioCommandBatchBuilder().StopFileRead(0x105).Bytes()},
        {"CMD_END", [](KWSoundClient& c) { c.AppendEnd(); }, AudioCommandBatchBuilder().End().Bytes()},
        {"CMD_SFXSETVOLUMEOVERRIDE", [&](KWSoundClient& c) { c.SendVolumeOverride(30, &s_Instance, 0x1a000005); },
         rec(28, {30, inst, 5})},
        {"CMD_SFXSETPITCHOVERRIDE", [&](KWSoundClient& c) { c.SendPitchOverride(-12, &s_Instance, 0x1a000006); },
         rec(29, {0xFFFFFFF4, inst, 6})},
        {"CMD_SFXSETPOSITIONANDVELOCITY", [&](KWSoundClient& c) { c.SendPosition(pos, &s_Instance, 0x1a000007); },
         rec(30, {Bits(1.5f), Bits(-2.0f), Bits(3.25f), inst, 7})},
        {"CMD_SETMODE", [](KWSoundClient& c) { c.SetMode(2); }, rec(31, {2})},
        {"id 32", [](KWSoundClient& c) { c.SendCommand32(1); }, rec(32, {1})},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new client for every case, so that neither pending bytes nor a changed distance scale
        // carry over.
        RecordingClient client;
        tc.send(client);
        EXPECT_EQ(client.Pending(), tc.expected);
    }
}

TEST(KWSoundClient, MusicRecordWithoutFileKeepsTheBuildAreaRecord)
{
    RecordingClient client;
    const AudioFileRecordBuilder first = AudioFileRecordBuilder().Path(0, "DATA/MUSIC.000").Size(77);
    const KWAudioFileRecord r = ToRecord(first);
    // Leaves its file record in the client's build area, which the next call, given no file, sends
    // again.
    client.SendStartMusicXFade(1, 2, 3, 4, 5, 6, &r);
    client.SendStartMusicXFade(9, 2, 3, 4, 5, 6, nullptr);
    const std::vector<uint8_t> batch = client.Pending();
    ASSERT_EQ(batch.size(), 2u * 448);
    // The file record starts 32 bytes into the second command, after 8 header bytes and six words
    // of 4; the remaining 416 bytes must equal the first file's.
    EXPECT_TRUE(std::equal(batch.begin() + 448 + 32, batch.end(), first.Bytes().begin()));
}

TEST(KWSoundClient, RecordThatNoLongerFitsFlushesFirst)
{
    KWSoundCommandBuffer exit{};
    exit.m_Header = {CMD_EXIT, 8};
    // 614 records of 20 bytes fill 0x3000 - 8 bytes: the end record still fits...
    RecordingClient full;
    for (int i = 0; i < 614; ++i) full.SendEnvironment(i, 0, 0);
    // The end record goes in without a check for further room, as that room was kept free for it:
    // 12280 + 8 = 12288 bytes, the whole buffer.
    full.AppendEnd();
    EXPECT_EQ(full.sendCalls, 0);
    EXPECT_EQ(full.m_Batch.m_Bytes, KWSoundClient::kBatchBytes);

    // ...an 8-byte command does not: the batch goes first (with its end record).
    RecordingClient client;
    for (int i = 0; i < 614; ++i) client.SendEnvironment(i, 0, 0);
    // Needs 8 bytes for itself and 8 for the end record: 12280 + 16 is 12296, over the 12288
    // available.
    client.AppendCommand(exit);
    ASSERT_EQ(client.batches.size(), 1u);
    EXPECT_EQ(client.batches[0].size(), KWSoundClient::kBatchBytes);
    EXPECT_EQ(client.Pending(), AudioCommandBatchBuilder().Exit().Bytes());

    // 8 bytes less, and the command still fits beside the room for the end record.
    RecordingClient fits;
    // 613 x 20 = 12260, the mode command adds 12 and the exit command 8, which makes 12280. With
    // the end record that is exactly 12288, so a batch that fills the buffer to the last byte is
    // still allowed.
    for (int i = 0; i < 613; ++i) fits.SendEnvironment(i, 0, 0);
    fits.SetMode(1);
    fits.AppendCommand(exit);
    EXPECT_EQ(fits.sendCalls, 0);
    EXPECT_EQ(fits.m_Batch.m_Bytes, KWSoundClient::kBatchBytes - 8);
}

// A forced flush moves to the other buffer even when the library refuses the batch: the
// command that asked for room goes into an empty buffer, never past the full one.
TEST(KWSoundClient, ForcedFlushMovesOnEvenWhenRefused)
{
    KWSoundCommandBuffer exit{};
    exit.m_Header = {CMD_EXIT, 8};
    RecordingClient client;
    client.accept = false;
    for (int i = 0; i < 614; ++i) client.SendEnvironment(i, 0, 0);
    // Remembered to tell the two buffers apart after each forced flush.
    const int32_t full = client.m_Batch.m_Current;
    client.AppendCommand(exit);
    EXPECT_EQ(client.sendCalls, 1);
    EXPECT_NE(client.m_Batch.m_Current, full);
    EXPECT_EQ(client.Pending(), AudioCommandBatchBuilder().Exit().Bytes());
    // Again by hand: refused and forced, the batch is given up.
    EXPECT_FALSE(client.FlushBatch(true));
    // With two buffers the second move comes back to the first one, which must start empty: its
    // 614 refused commands are gone, not sent late.
    EXPECT_EQ(client.m_Batch.m_Current, full);
    EXPECT_EQ(client.m_Batch.m_Bytes, 0u);
}

// Steps a fake clock through a 16 ms interval. The flush at 100 ms starts it, 110 is too early,
// and 116, exactly 16 ms later, flushes again.
TEST(KWSoundClient, TickFlushesAtMostOncePerInterval)
{
    FakeTime time;
    RecordingClient client;
    client.UseStatus(s_Status);
    time.SetMs(100);
    client.SetMode(1);
    client.Tick(16);
    client.SetMode(2);
    time.SetMs(110);
    client.Tick(16);
    // The second mode command is still waiting in the buffer.
    EXPECT_EQ(client.batches.size(), 1u);
    time.SetMs(116);
    client.Tick(16);
    ASSERT_EQ(client.batches.size(), 2u);
    EXPECT_EQ(client.batches[1], AudioCommandBatchBuilder().Record(31, {2}).End().Bytes());

    // A batch the library does not take stays for the next flush, which sends it once.
    client.accept = false;
    client.SetMode(3);
    time.SetMs(200);
    client.Tick(16);
    // Unlike a forced flush, a refused one from Tick stays on the same buffer and keeps its
    // commands.
    EXPECT_EQ(client.Pending(), AudioCommandBatchBuilder().Record(31, {3}).Bytes());
    client.accept = true;
    time.SetMs(300);
    client.Tick(16);
    EXPECT_EQ(client.batches.back(), AudioCommandBatchBuilder().Record(31, {3}).End().Bytes());

    // Statistics: once a second, words 157-159 and 156 go to the newest entry.
    s_Status[156] = 4;
    s_Status[157] = 11;
    s_Status[158] = 22;
    s_Status[159] = 33;
    time.SetMs(1500);
    client.Tick(16);
    const KWSoundClient::StatEntry& newest = client.m_StatHistory[KWSoundClient::kStatHistory - 1];
    EXPECT_EQ(newest.m_Words[0], 11u);
    EXPECT_EQ(newest.m_Words[2], 33u);
    EXPECT_EQ(client.m_StatColumn[KWSoundClient::kStatHistory - 1], 4u);
    s_Status[157] = 99;
    time.SetMs(2000);  // within the second: no new sample
    client.Tick(16);
    EXPECT_EQ(client.m_StatHistory[KWSoundClient::kStatHistory - 1].m_Words[0], 11u);
    // A second sample would have moved the 11 into this entry.
    EXPECT_EQ(client.m_StatHistory[KWSoundClient::kStatHistory - 2].m_Words[0], 0u);
    std::memset(s_Status, 0, sizeof s_Status);
}

// The history holds the newest 100 samples, oldest first; older ones fall off the front.
TEST(KWSoundClient, StatisticsHistoryKeepsTheNewestHundredSamplesInOrder)
{
    FakeTime time;
    RecordingClient client;
    client.UseStatus(s_Status);
    // Three samples more than the history holds, so the first three must drop out.
    for (uint32_t k = 1; k <= 103; ++k) {
        // The offsets keep the four value ranges apart (1 to 103, 201 to 303, 401 to 503, 601 to
        // 703), so a word stored in the wrong place cannot match by chance.
        s_Status[156] = 600 + k;
        s_Status[157] = k;
        s_Status[158] = 200 + k;
        s_Status[159] = 400 + k;
        // Steps of 1001 ms, because a sample is taken only when more than 1000 ms have passed
        // since the last.
        time.SetMs(int64_t(k) * 1001);
        client.Tick(16);
    }
    // Samples 4 to 103 remain.
    for (int j = 0; j < KWSoundClient::kStatHistory; ++j) {
        SCOPED_TRACE(j);
        const uint32_t k = uint32_t(j) + 4;
        EXPECT_EQ(client.m_StatHistory[j].m_Words[0], k);
        EXPECT_EQ(client.m_StatHistory[j].m_Words[1], 200 + k);
        EXPECT_EQ(client.m_StatHistory[j].m_Words[2], 400 + k);
        EXPECT_EQ(client.m_StatColumn[j], 600 + k);
    }
    // Exactly 1000 ms after the last sample is not yet "more than a second".
    s_Status[157] = 999;
    time.SetMs(103 * 1001 + 1000);
    client.Tick(16);
    EXPECT_EQ(client.m_StatHistory[KWSoundClient::kStatHistory - 1].m_Words[0], 103u);
    time.SetMs(103 * 1001 + 1001);
    client.Tick(16);
    EXPECT_EQ(client.m_StatHistory[KWSoundClient::kStatHistory - 1].m_Words[0], 999u);
    EXPECT_EQ(client.m_StatHistory[KWSoundClient::kStatHistory - 2].m_Words[0], 103u);
    std::memset(s_Status, 0, sizeof s_Status);
}

TEST(KWSoundClient, ShutdownSendsExitAndFlushesFiftyTimes)
{
    RecordingClient client;
    // Still pending at shutdown: it must go out ahead of the exit command, in the same batch.
    client.SetSfxVolume(10);
    client.Shutdown();
    // The first call takes the batch; the other 49 find it empty and record nothing.
    EXPECT_EQ(client.sendCalls, 50);
    ASSERT_EQ(client.batches.size(), 1u);
    EXPECT_EQ(client.batches[0], AudioCommandBatchBuilder().Record(8, {10}).Exit().End().Bytes());
}

TEST(KWSoundClient, StateKeepingOperations)
{
    RecordingClient client;
    EXPECT_EQ(client.GetMusicVolume(), 70);
    EXPECT_EQ(client.GetSfxVolume(), 100);
    client.SetMusicVolume(33);
    client.SetSfxVolume(44);
    client.SetMode(4);
    EXPECT_EQ(client.GetMusicVolume(), 33);
    EXPECT_EQ(client.GetSfxVolume(), 44);
    EXPECT_EQ(client.m_Mode, 4);

    client.m_MusicId = 0x1b000005;
    client.m_MusicFlags = 3;
    // The second argument decides whether the music is forgotten: 1 keeps the id and flags, 0 sets
    // the id to -1 and clears the flags.
    client.FadeMusicDown(10, 1);
    EXPECT_EQ(client.m_MusicId, 0x1b000005);
    client.FadeMusicDown(10, 0);
    EXPECT_EQ(client.m_MusicId, -1);
    EXPECT_EQ(client.m_MusicFlags, 0);

    // Environment settings are only stored; the frame step sends them.
    const uint32_t before = client.m_Batch.m_Bytes;
    client.SetEnvironment(6);
    client.SetEnvironmentParams(1, 2);
    EXPECT_EQ(client.m_Batch.m_Bytes, before);
}

TEST(KWSoundClient, StatusWordsAndActivityLights)
{
    RecordingClient client;
    EXPECT_EQ(client.GetStatusWord(0), 0u);  // no block: nothing read
    client.UseStatus(s_Status);
    s_Status[3] = 0x1283;
    // Not zero, so that the 0 expected below for index 17 proves the index was turned down rather
    // than the word read.
    s_Status[17] = 5;
    EXPECT_EQ(client.GetStatusWord(3), 0x1283u);
    EXPECT_EQ(client.GetStatusWord(17), 0u);
    EXPECT_EQ(client.GetStatusWord(-1), 0u);

    const struct {
        uint32_t kind;
        int light;
    } cases[] = {{0x4000000, 0}, {0x3000000, 1}, {0x2000000, 2}, {0x1000000, 3}, {0, 3}, {0xFFFFFFFF, -1}};
    for (const auto& c : cases) {
        // Starts from zero for each kind, so a light left on by the previous one cannot hide a
        // mistake.
        uint8_t levels[4] = {0, 0, 0, 0};
        s_Status[142] = c.kind;
        client.FlashActivityLights(levels);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(levels[i], i == c.light ? 8 : 0) << std::hex << c.kind;
    }
    std::memset(s_Status, 0, sizeof s_Status);
}

TEST(KWSoundClient, FrameStepKeepsMusicForItsGraceThenFollowsTheLibrary)
{
    RecordingClient client;
    client.UseStatus(s_Status);
    client.SetEnvironment(3);
    client.SetEnvironmentParams(4, 5);
    client.m_MusicId = 0x1b000001;
    // Two frames of grace: the first two updates keep the music id although word 175 reports no
    // music.
    client.m_MusicTimer = 2;
    s_Status[175] = 0;
    client.Update();
    client.Update();
    EXPECT_EQ(client.m_MusicId, 0x1b000001);
    // The grace is used up by now, so this word alone keeps the id through the third update; once
    // it drops to 0 the fourth clears it.
    s_Status[175] = 1;
    client.Update();
    EXPECT_EQ(client.m_MusicId, 0x1b000001);
    s_Status[175] = 0;
    client.Update();
    EXPECT_EQ(client.m_MusicId, -1);
    // Each frame sends the stored environment.
    std::vector<uint8_t> all;
    // This test sets no fake clock, so how many of the commands have already been flushed is not
    // fixed. Sent batches and pending bytes are joined and searched as one.
    for (const auto& b : client.batches) all.insert(all.end(), b.begin(), b.end());
    const std::vector<uint8_t> all2 = Concat(all, client.Pending());
    const std::vector<uint8_t> env = AudioCommandBatchBuilder().Record(18, {3, 4, 5}).Bytes();
    int count = 0;
    // Moves by whole words, as records are made of 4-byte words. The sum on the left of the
    // comparison avoids an unsigned wrap if the data is shorter than the pattern.
    for (size_t i = 0; i + env.size() <= all2.size(); i += 4)
        count += std::equal(env.begin(), env.end(), all2.begin() + long(i));
    // One environment record for each of the four updates, though the settings were stored just
    // once.
    EXPECT_EQ(count, 4);
    std::memset(s_Status, 0, sizeof s_Status);
}
