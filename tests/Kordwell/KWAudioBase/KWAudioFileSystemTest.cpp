/*
 * Drives the stdio audio file reader over its three channels and checks which file is read when,
 * in what chunk sizes, and what the status words and busy figures show afterwards. Each test
 * builds a ReaderFixture, which joins a temporary folder, a hand-driven clock, an ObservedReader
 * and a status block. Queue opens an entry and hands it a read, but no bytes move until Service
 * runs; Drain repeats Service until the reader is idle. ObservedReader logs each read as it
 * starts, so the tests can compare the logged paths and sizes with the destination buffers and the
 * status block.
 */
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "tests/support/AudioFileRecordBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using TestSupport::AudioFileRecordBuilder;
using TestSupport::PatternBytes;
using TestSupport::TempDir;

namespace {

// A handle is the channel's base with the entry number in the low bits: entry 5 of channel 2 is
// 0x3000005.
constexpr uint32_t kCh0 = 0x1000000, kCh2 = 0x3000000;

// The stdio reader with a look at every read as it starts.
class ObservedReader : public KWAudioFileSystemStdio {
public:
    struct ReadEvent {
        std::string path;
        uint32_t size;
    };
    std::vector<ReadEvent> reads;
    std::function<void(KWAudioFileEntry&, uint32_t)> onRead;

    ObservedReader(KWAudioClock& clock, std::string root) : KWAudioFileSystemStdio(clock, std::move(root))
    {
        // With both modes 0, channels 0 and 2 read in chunkB pieces of 0x20000 = 131072 bytes. The
        // chunk counts and pass counts expected below depend on this value.
        Configure(0, 0, 0, 0x20000, 0, 0);
    }

protected:
    void Read(KWAudioFileEntry& e, uint8_t* destination, uint32_t size) override
    {
        reads.push_back({e.record.path[0], size});
        // Runs inside the reader's own call and before any byte is read. Status words loaded here
        // are therefore those of a read in progress, and time added to the clock here counts as
        // time spent reading.
        if (onRead) onRead(e, size);
        KWAudioFileSystemStdio::Read(e, destination, size);
    }
};

KWAudioFileRecord Record(const AudioFileRecordBuilder& b)
{
    KWAudioFileRecord r;
    // Copies the builder's bytes straight over the record, so the builder must supply at least
    // sizeof r bytes in the record's exact layout.
    std::memcpy(&r, b.Bytes().data(), sizeof r);
    return r;
}

KWAudioFileRecord Record(const std::string& path, uint32_t size)
{
    return Record(AudioFileRecordBuilder().Path(0, path).Size(size));
}

// Collects debug lines while it lives. The hook keeps a raw pointer to this object, so it must not
// be copied or moved, and the destructor has to unhook it before the address goes stale. Tests
// declare it ahead of the fixture so that it outlives the reader.
struct DebugCapture {
    std::vector<std::string> lines;
    DebugCapture()
    {
        KWAudioSetDebugHook([](const char* t, void* c) { static_cast<DebugCapture*>(c)->lines.emplace_back(t); },
                            this);
    }
    ~DebugCapture() { KWAudioSetDebugHook(nullptr, nullptr); }
};

struct ReaderFixture {
    // The reader's initializer uses both the clock and the folder's path. Members are built in
    // declaration order, so these two must stay above it.
    TempDir dir;
    KWAudioManualClock clock;
    ObservedReader reader{clock, dir.Path().string()};
    KWAudioStatusBlock status;

    ReaderFixture() { reader.SetStatusBlock(&status); }

    // Opens an entry and queues one read of the whole size. If the open is refused, it returns -1
    // and queues nothing. On channel 2 the low byte of request names the entry and the bits above
    // it are a tag that comes back in the status word: 0x0906 is entry 6 with tag 9. A request of
    // -1 leaves the choice of entry to the reader.
    int32_t Queue(uint32_t channel, const std::string& path, uint32_t size, void* destination,
                  uint32_t priority, int32_t request = -1, uint32_t offset = 0)
    {
        KWAudioFileRecord r = Record(path, size);
        const int32_t h = reader.OpenFile(&r, channel, request);
        if (h != -1) reader.ReadFile(h, offset, size, destination, priority);
        return h;
    }
    // Runs service passes until the reader is idle; returns the passes run.
    int Drain()
    {
        // The cap of 1000 ends the loop if the reader never goes idle, so the test fails on its
        // checks instead of hanging. The last, idle pass is not counted.
        int passes = 0;
        while (reader.Service() && passes < 1000) ++passes;
        return passes;
    }
    std::vector<std::string> ReadPaths() const
    {
        std::vector<std::string> out;
        for (const auto& r : reader.reads) out.push_back(r.path);
        return out;
    }
    std::vector<uint32_t> ReadSizes() const
    {
        std::vector<uint32_t> out;
        for (const auto& r : reader.reads) out.push_back(r.size);
        return out;
    }
};

using Strings = std::vector<std::string>;
using Sizes = std::vector<uint32_t>;

}  // namespace

TEST(KWAudioFileSystem, Channel0ServesLowestPriorityThenNearestRoundRobin)
{
    ReaderFixture f;
    for (const char* name : {"A", "B", "C"}) f.dir.Write(name, PatternBytes(64));
    std::vector<uint8_t> a(64), b(64), c(64);
    // In a fresh reader A, B and C get entries 0, 1 and 2 in the order they are opened. B is
    // queued after A but is read first, since 3 is a lower priority value than 5.
    const int32_t ha = f.Queue(0, "A", 64, a.data(), 5);
    f.Queue(0, "B", 64, b.data(), 3);
    f.Drain();
    EXPECT_EQ(f.ReadPaths(), (Strings{"B", "A"}));

    // Equal priorities: the entry nearer the round-robin start goes first. Two
    // completions moved the start to entry 2, so C (entry 2) beats A (entry 0).
    f.reader.reads.clear();
    f.reader.ReadFile(ha, 0, 64, a.data(), 7);
    f.Queue(0, "C", 64, c.data(), 7);
    f.Drain();
    EXPECT_EQ(f.ReadPaths(), (Strings{"C", "A"}));
    EXPECT_EQ(a, PatternBytes(64));
    EXPECT_EQ(c, PatternBytes(64));
}

TEST(KWAudioFileSystem, ChunksChannel0AndServesChannel1FirstAndWhole)
{
    ReaderFixture f;
    const auto big = PatternBytes(300000, 2);
    f.dir.Write("BIG0", big);
    f.dir.Write("BIG1", big);
    f.dir.Write("SMALL2", PatternBytes(256, 3));
    std::vector<uint8_t> d0(300000), d1(300000), d2(256);
    // Queued in the order 0, 2, 1 and served in the order 1, 0, 2, so neither queue order nor
    // priority decides between channels: BIG1 goes first even with the highest possible value. On
    // channel 0, 300000 bytes split into 131072 + 131072 + 37856.
    f.Queue(0, "BIG0", 300000, d0.data(), 0);
    f.Queue(2, "SMALL2", 256, d2.data(), 0, 0x0100);
    f.Queue(1, "BIG1", 300000, d1.data(), 0xFFFFFFFF);
    f.Drain();
    EXPECT_EQ(f.ReadPaths(), (Strings{"BIG1", "BIG0", "BIG0", "BIG0", "SMALL2"}));
    EXPECT_EQ(f.ReadSizes(), (Sizes{300000, 131072, 131072, 37856, 256}));
    EXPECT_EQ(d0, big);
    EXPECT_EQ(d1, big);
    EXPECT_EQ(d2, PatternBytes(256, 3));
    EXPECT_EQ(f.reader.TotalBytes(), 600256u);
}

// Channels 0 and 2 read chunkA pieces when their mode is 1, else chunkB pieces; channel 1
// always reads whole.
TEST(KWAudioFileSystem, ConfigureSetsTheChunkSizeOfEachChannel)
{
    const struct {
        uint32_t mode0, mode2;
        Sizes ch0, ch2;
    } cases[] = {
        {0, 0, {0x200, 0x200, 0x100}, {0x200, 0x200, 0x100}},
        {1, 0, {0x100, 0x100, 0x100, 0x100, 0x100}, {0x200, 0x200, 0x100}},
        {0, 1, {0x200, 0x200, 0x100}, {0x100, 0x100, 0x100, 0x100, 0x100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "modes " << c.mode0 << ", " << c.mode2);
        ReaderFixture f;
        f.reader.Configure(c.mode0, c.mode2, 0x100, 0x200, 0, 0);
        f.dir.Write("F", PatternBytes(0x500));
        std::vector<uint8_t> d(0x500);
        const struct {
            uint32_t channel;
            int32_t request;
            Sizes expected;
        } reads[] = {{0, -1, c.ch0}, {1, -1, {0x500}}, {2, 0x0003, c.ch2}};
        for (const auto& r : reads) {
            f.reader.reads.clear();
            // The three channels read the same file into the same buffer. Without clearing it,
            // bytes left by the previous channel would hide a read that wrote nothing.
            std::fill(d.begin(), d.end(), 0);
            ASSERT_NE(f.Queue(r.channel, "F", 0x500, d.data(), 0, r.request), -1);
            f.Drain();
            EXPECT_EQ(f.ReadSizes(), r.expected) << "channel " << r.channel;
            EXPECT_EQ(d, PatternBytes(0x500)) << "channel " << r.channel;
        }
    }
}

TEST(KWAudioFileSystem, RecordBaseAndReadOffsetSetThePosition)
{
    ReaderFixture f;
    const auto bytes = PatternBytes(1000, 4);
    f.dir.Write("VOL", bytes);
    KWAudioFileRecord r = Record(AudioFileRecordBuilder().Path(0, "VOL").VolumeOffset(0, 100).Size(50));
    std::vector<uint8_t> d(50);
    const int32_t h = f.reader.OpenFile(&r, 0, -1);
    EXPECT_EQ(r.packed, 0);  // opens on channels 0 and 1 clear the word at 412
    // The file position is the record's volume offset plus the read offset: 100 + 20 = 120. The
    // read ends 20 bytes past the record's own size of 50 and is still expected in full.
    f.reader.ReadFile(h, 20, 50, d.data(), 0);
    f.Drain();
    EXPECT_TRUE(std::equal(d.begin(), d.end(), bytes.begin() + 120));
}

TEST(KWAudioFileSystem, ExclusiveServiceHoldsBackOtherClasses)
{
    ReaderFixture f;
    for (const char* name : {"X", "Y", "W", "Z"}) f.dir.Write(name, PatternBytes(32));
    std::vector<uint8_t> d(4 * 32);
    // Y's priority 0x3000000 shares its top byte with this value, and X's 0x2000000 does not. X
    // therefore stays queued although its value is lower than Y's. W and Z, with small values, are
    // served in spite of the exclusive setting, Z last because it is on channel 2.
    f.reader.SetExclusive(0x3000005);
    const int32_t hx = f.Queue(0, "X", 32, &d[0], 0x2000000);
    f.Queue(0, "Y", 32, &d[32], 0x3000000);
    f.Queue(0, "W", 32, &d[64], 0x50);  // urgent
    f.Queue(2, "Z", 32, &d[96], 0x10, 0x0003);
    f.Drain();
    EXPECT_EQ(f.ReadPaths(), (Strings{"W", "Y", "Z"}));
    EXPECT_FALSE(f.reader.IsDone(hx));
    EXPECT_FALSE(f.reader.Service());  // held back: not busy
    f.reader.ClearExclusive();
    f.Drain();
    EXPECT_EQ(f.ReadPaths(), (Strings{"W", "Y", "Z", "X"}));
    EXPECT_TRUE(f.reader.IsDone(hx));
}

TEST(KWAudioFileSystem, Channel2StatusWordsFollowTheRead)
{
    ReaderFixture f;
    const auto bytes = PatternBytes(300000, 5);
    f.dir.Write("GAME.BIN", bytes);
    static uint8_t s_Dest[300000];
    std::vector<std::pair<uint32_t, uint32_t>> duringRead;  // {status word 4, word 142}
    // Samples the words as each chunk starts: the entry's state must already read 2 and the
    // channel word must already name channel 2 before the bytes arrive.
    f.reader.onRead = [&](KWAudioFileEntry&, uint32_t) {
        duringRead.push_back({f.status.Load(4), f.status.Load(KWAudioStatusBlock::kReadChannel)});
    };
    ASSERT_EQ(f.Queue(2, "GAME.BIN", 300000, s_Dest, 0x7FFFFFFF, 0x123404), static_cast<int32_t>(kCh2 | 4));
    std::vector<uint32_t> after;
    for (int i = 0; i < 5; ++i) {
        f.reader.Service();
        after.push_back(f.status.Load(4));
    }
    // The tag 0x1234 stays in the upper bits while the low byte follows the read: 01 between
    // chunks, 80 once the third chunk is in, and 83 a pass later, when the entry is free again.
    // The 300000 bytes take three passes, one chunk each.
    EXPECT_EQ(after, (std::vector<uint32_t>{0x123401, 0x123401, 0x123480, 0x123483, 0x123483}));
    ASSERT_EQ(duringRead.size(), 3u);
    for (auto& [word, kind] : duringRead) {
        EXPECT_EQ(word, 0x123402u);
        EXPECT_EQ(kind, kCh2);
    }
    EXPECT_EQ(f.status.Load(KWAudioStatusBlock::kReadChannel), 0xFFFFFFFFu);  // idle pass
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s_Dest));
}

TEST(KWAudioFileSystem, Channel2EntryIsExclusiveUntilFreed)
{
    ReaderFixture f;
    f.dir.Write("F", PatternBytes(32));
    std::vector<uint8_t> d(32);
    KWAudioFileRecord r = Record("F", 32);
    ASSERT_EQ(f.reader.OpenFile(&r, 2, 0x0105), static_cast<int32_t>(kCh2 | 5));
    // A different tag does not help: the low byte names entry 5 again, which is still held by the
    // first open.
    EXPECT_EQ(f.reader.OpenFile(&r, 2, 0x0205), -1);
    EXPECT_EQ(f.reader.OpenFile(&r, 2, 0x0111), -1);  // entry 17 does not exist
    f.reader.ReadFile(kCh2 | 5, 0, 32, d.data(), 0);
    f.Drain();
    // The word goes from 80 to 83 one pass after the last chunk, so another pass is run before the
    // freed state is checked.
    f.reader.Service();
    EXPECT_EQ(f.status.Load(5), 0x183u);
    EXPECT_EQ(f.reader.OpenFile(&r, 2, 0x0205), static_cast<int32_t>(kCh2 | 5));
}

// With every entry of a channel open, a further open fails: no open file is taken over.
TEST(KWAudioFileSystem, OpenWithEveryEntryInUseFails)
{
    ReaderFixture f;
    KWAudioFileRecord r = Record("F", 32);
    // F is never written to the folder, yet the opens succeed: opening only claims an entry, and a
    // missing file shows up later, when Service tries to read it.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(f.reader.OpenFile(&r, 0, -1), static_cast<int32_t>(kCh0 | i));
    EXPECT_EQ(f.reader.OpenFile(&r, 0, -1), -1);
    for (uint32_t i = 0; i < 17; ++i) ASSERT_NE(f.reader.OpenFile(&r, 2, -1), -1);
    EXPECT_EQ(f.reader.OpenFile(&r, 2, -1), -1);
}

TEST(KWAudioFileSystem, StopOnQueuedChannel2EntryFreesIt)
{
    ReaderFixture f;
    f.dir.Write("F", PatternBytes(32));
    std::vector<uint8_t> d(32, 0xAA);
    const int32_t h = f.Queue(2, "F", 32, d.data(), 0, 0x0906);
    f.reader.StopRead(h);
    EXPECT_TRUE(f.reader.IsDone(h));
    f.reader.Service();
    // State 3 without the 0x80 or 0x40 bit: the entry is free, but its read neither completed nor
    // failed.
    EXPECT_EQ(f.status.Load(6), 0x903u);
    EXPECT_TRUE(f.reader.reads.empty());
    EXPECT_EQ(d, std::vector<uint8_t>(32, 0xAA));
    f.reader.StopRead(h);  // on a free entry: refused, nothing changes
    f.reader.Service();
    EXPECT_EQ(f.status.Load(6), 0x903u);
}

// The game rounds the size of its reads up to 32: a file that ends at most 31 bytes
// before the end of a read completes with the rest zero-filled; one that ends earlier
// (a volume cut short) fails the read, also when it ends in an earlier chunk.
TEST(KWAudioFileSystem, ReadPastTheEndOfTheFile)
{
    constexpr uint32_t kChunk = 0x20000;
    const struct {
        uint32_t fileBytes, readBytes;
        bool completes;
    } cases[] = {
        {100, 128, true}, {100, 131, true}, {100, 132, false}, {kChunk + 10, kChunk + 41, true},
        {kChunk + 10, kChunk + 64, false}, {100, kChunk + 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileBytes << " bytes read as " << c.readBytes);
        ReaderFixture f;
        const std::vector<uint8_t> bytes = PatternBytes(c.fileBytes, 6);
        f.dir.Write("SHORT", bytes);
        // The 0xAA filler makes a zero-filled tail distinguishable from bytes the reader never
        // touched.
        std::vector<uint8_t> d(c.readBytes, 0xAA);
        f.Queue(2, "SHORT", c.readBytes, d.data(), 0, 0x0200);
        f.Drain();
        f.reader.Service();
        if (!c.completes) {
            // Request 0x0200 is entry 0 with tag 2. The low byte 0x43 is the failed bit 0x40 with
            // the free state 3, where a completed read shows 0x83.
            EXPECT_EQ(f.status.Load(0), 0x243u);
            continue;
        }
        EXPECT_EQ(f.status.Load(0), 0x283u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.begin()));
        for (size_t i = c.fileBytes; i < c.readBytes; ++i) ASSERT_EQ(d[i], 0) << i;
    }
}

TEST(KWAudioFileSystem, Channel2FailureState)
{
    struct Case {
        const char* name;
        AudioFileRecordBuilder record;
        std::string shown;  // the path as the failure message names it
    };
    std::vector<Case> cases = {
        {"missing file", AudioFileRecordBuilder().Path(0, "MISSING.BIN").Size(32), "MISSING.BIN"},
        {"read error (a folder)", AudioFileRecordBuilder().Path(0, "FOLDER").Size(32), "FOLDER"},
        {"path without NUL", AudioFileRecordBuilder().UnterminatedPath(0, 'A').Size(32), std::string(94, 'A')},
        {"absolute path", AudioFileRecordBuilder().Path(0, "/etc/hostname").Size(32), "/etc/hostname"},
        {"path leaving the root", AudioFileRecordBuilder().Path(0, "..\\F").Size(32), "..\\F"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugCapture capture;
        ReaderFixture f;
        std::filesystem::create_directories(f.dir.Path() / "FOLDER");
        // A file with exactly the 94 characters of the unterminated path exists, so that case has
        // to fail for the lack of a NUL and not because the file is missing.
        f.dir.Write(std::string(94, 'A'), PatternBytes(32));
        std::vector<uint8_t> d(32, 0xAA);
        KWAudioFileRecord r = Record(c.record);
        const int32_t h = f.reader.OpenFile(&r, 2, 0x4207);
        ASSERT_NE(h, -1);
        f.reader.ReadFile(h, 0, 32, d.data(), 0);
        // Runs two passes more than the number of attempts, enough to use up the retries and
        // publish the final state. Only one message may appear, however many attempts were made.
        for (uint32_t i = 0; i <= KWAudioFileSystem::kChannel2OpenAttempts + 1; ++i) f.reader.Service();
        EXPECT_EQ(f.status.Load(7), 0x4243u);
        EXPECT_EQ(capture.lines.size(), 1u);
        // The message names the path and nothing past its 94 characters.
        const std::string line = capture.lines.empty() ? "" : capture.lines[0];
        // A prefix test: " failed: " must follow the path directly, so characters read from beyond
        // the path field would break the match.
        EXPECT_EQ(line.rfind("EE: Async read of " + c.shown + " failed: ", 0), 0u) << line;
        EXPECT_TRUE(f.reader.IsDone(h));
        EXPECT_FALSE(f.reader.Service());
        EXPECT_EQ(f.status.Load(7), 0x4243u);  // published on every pass

        // Opening the entry again clears the failed flag.
        f.dir.Write("GOOD", PatternBytes(32));
        EXPECT_EQ(f.Queue(2, "GOOD", 32, d.data(), 0, 0x4307), h);
        f.Drain();
        f.reader.Service();
        EXPECT_EQ(f.status.Load(7), 0x4383u);
    }
}

TEST(KWAudioFileSystem, Channel0And1ReadsOfMissingFilesEndFailedWithoutHoldingOthersBack)
{
    for (uint32_t channel : {0u, 1u}) {
        DebugCapture capture;
        ReaderFixture f;
        std::vector<uint8_t> missing(32), other(32);
        const int32_t h = f.Queue(channel, "MISSING.BIN", 32, missing.data(), 0);
        f.dir.Write("OTHER.BIN", PatternBytes(32));
        f.Queue(2, "OTHER.BIN", 32, other.data(), 0, 0x0001);
        // Runs one pass fewer than the limit, and the read must still be pending (0) after each.
        // The next pass uses up the last attempt and turns the state to failed (2); a completed
        // read gives 1.
        for (uint32_t i = 0; i + 1 < KWAudioFileSystem::kChannel2OpenAttempts; ++i) {
            f.reader.Service();
            EXPECT_EQ(f.reader.ReadState(h), 0) << channel;
        }
        f.reader.Service();
        EXPECT_EQ(f.reader.ReadState(h), 2) << channel;
        EXPECT_EQ(capture.lines.size(), 1u) << channel;
        // The failed read left the queue: the other channel is served.
        f.Drain();
        EXPECT_EQ(other, PatternBytes(32)) << channel;
        // A new read clears the failed mark.
        f.dir.Write("MISSING.BIN", PatternBytes(32));
        f.reader.ReadFile(h, 0, 32, missing.data(), 0);
        EXPECT_EQ(f.reader.ReadState(h), 0);
        f.Drain();
        EXPECT_EQ(f.reader.ReadState(h), 1);
        EXPECT_EQ(missing, PatternBytes(32));
    }
}

// A statistics window closes once more than 1000 ms have passed; each channel's figure
// is its share of the window spent reading.
TEST(KWAudioFileSystem, BusyPercentagesAreEachChannelsShareOfTheClosedWindow)
{
    ReaderFixture f;
    f.dir.Write("A", PatternBytes(100));
    f.dir.Write("B", PatternBytes(100));
    std::vector<uint8_t> d0(100), d2(100);
    // Channel 0's read takes 300 ms and channel 2's 600 ms.
    f.reader.onRead = [&](KWAudioFileEntry& e, uint32_t) { f.clock.Advance(e.record.path[0][0] == 'A' ? 300 : 600); };
    f.Queue(0, "A", 100, d0.data(), 0);
    f.Queue(2, "B", 100, d2.data(), 0, 0x0001);
    f.Drain();
    // Publishes afresh before loading the three consecutive words, one per channel. The figures
    // are those of the last closed window, so they hold still until a Service call closes the next
    // one.
    auto published = [&] {
        f.reader.PublishCounters(f.status);
        std::vector<uint32_t> p;
        for (uint32_t c = 0; c < 3; ++c) p.push_back(f.status.Load(KWAudioStatusBlock::kChannelBusyPercent + c));
        return p;
    };
    EXPECT_EQ(published(), (std::vector<uint32_t>{0, 0, 0}));  // 900 ms: the window is still open
    f.clock.Advance(605);                                          // 1505 ms
    f.reader.Service();
    // 300 x 100 / 1505 = 19.9 and 600 x 100 / 1505 = 39.9, truncated.
    EXPECT_EQ(published(), (std::vector<uint32_t>{19, 0, 39}));
    // The next window: exactly 1000 ms do not close it, one more does.
    f.clock.Advance(1000);
    f.reader.Service();
    EXPECT_EQ(published(), (std::vector<uint32_t>{19, 0, 39}));
    f.clock.Advance(1);
    f.reader.Service();
    EXPECT_EQ(published(), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(KWAudioFileSystem, BusyPercentagesStayWithinRange)
{
    ReaderFixture f;
    f.dir.Write("BIG", PatternBytes(1 << 20));
    std::vector<uint8_t> d0(1 << 20), d2(1 << 20);
    // Each 1 MiB read is 8 chunks of 131072 bytes, so the two make 16 reads of 150 ms, 2400 ms in
    // all. That is long enough for a window to close while Drain is still running, which the check
    // for a total above 0 needs.
    f.reader.onRead = [&](KWAudioFileEntry&, uint32_t) { f.clock.Advance(150); };
    f.Queue(0, "BIG", 1 << 20, d0.data(), 0);
    f.Queue(2, "BIG", 1 << 20, d2.data(), 0, 0x0001);
    f.Drain();
    f.reader.PublishCounters(f.status);
    uint32_t total = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t p = f.status.Load(KWAudioStatusBlock::kChannelBusyPercent + c);
        EXPECT_LE(p, 100u) << c;
        EXPECT_EQ(p, f.reader.BusyPercent(c));
        total += p;
    }
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, 100u);
    EXPECT_EQ(f.status.Load(KWAudioStatusBlock::kReaderCount), 0u);
    // Once the window that held the last reads has closed, an idle window brings
    // every channel back to 0.
    for (int i = 0; i < 2; ++i) {
        // 1500 ms is past the 1000 ms limit, so each turn closes one window: the first may still
        // hold reading time from Drain, the second holds none.
        f.clock.Advance(1500);
        f.reader.Service();
    }
    f.reader.PublishCounters(f.status);
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(f.status.Load(KWAudioStatusBlock::kChannelBusyPercent + c), 0u);
}
