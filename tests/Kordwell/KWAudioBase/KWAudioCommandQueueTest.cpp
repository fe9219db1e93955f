/*
 * Checks how batches of binary audio commands are queued, filtered and decoded. Builders produce
 * the bytes, AddBatch copies them into one of two buffers, and RunBatches first scans the waiting
 * batches for removals, then dispatches their records to a recording handler. That handler turns
 * each call it records into a line of text, so most tests compare a log with the expected calls
 * and their order. Everything runs on the test's own thread; where AddBatch has to wait for a free
 * buffer, a hook does the work of the consumer.
 */
#include "Kordwell/KWAudioBase/KWAudioCommandQueue.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "tests/Kordwell/KWAudioBase/RecordingCommandHandler.h"
#include "tests/support/AudioCommandBatchBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

using TestSupport::AudioCommandBatchBuilder;
using TestSupport::AudioFileRecordBuilder;
using Log = std::vector<std::string>;

namespace {

// Captures the debugger output ("EE:" lines) while alive.
struct DebugCapture {
    std::vector<std::string> lines;
    // The hook is global, so only one capture can be alive at a time: a second would take over the
    // output, and its end would switch the hook off for both.
    DebugCapture()
    {
        KWAudioSetDebugHook([](const char* t, void* c) { static_cast<DebugCapture*>(c)->lines.emplace_back(t); },
                            this);
    }
    ~DebugCapture() { KWAudioSetDebugHook(nullptr, nullptr); }
};

struct QueueFixture {
    std::unique_ptr<KWAudioCommandQueue> queue = std::make_unique<KWAudioCommandQueue>();
    RecordingCommandHandler handler;
    QueueFixture() { queue->Initialise(); }
    // Returns the whole log, not just the lines of this batch, so a test that calls it twice has
    // to clear the log in between. The checks are EXPECT because ASSERT needs a function returning
    // void.
    Log Run(const AudioCommandBatchBuilder& batch)
    {
        EXPECT_TRUE(queue->AddBatch(batch.Data(), batch.Size()));
        queue->RunBatches(handler);
        EXPECT_FALSE(queue->HasPending());
        return handler.log;
    }
};

// Writes each word low byte first, the byte order of the batches; 4096 becomes 00 10 00 00. It
// lets a test write record headers whose sizes are wrong.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

}  // namespace

TEST(KWAudioCommandQueue, BatchRules)
{
    struct Case {
        const char* name;
        AudioCommandBatchBuilder batch;
        Log expected;
    };
    std::vector<Case> cases;
    {
        AudioCommandBatchBuilder b;
        // The two calls take their arguments in opposite order: Start3D has the effect first,
        // Remove has it second. The removal is found by the scan before dispatch, so the start
        // never reaches the handler, while the removal itself still does.
        b.Start3D(0x1A000005, 0x100).Remove(0x100, 0x1A000005).End();
        cases.push_back({"start then its removal starts nothing", b, {"Remove(100,1a000005)"}});
    }
    {
        AudioCommandBatchBuilder b;
        // The scan compares words literally and gives 0xFFFFFFFF no special meaning. The first
        // start differs from the pair and runs; the last one equals it and is dropped, although it
        // stands behind the removal.
        b.Start3D(0x1A000005, 0).Remove(0, 0xFFFFFFFF).Start3D(0xFFFFFFFF, 0).End();
        cases.push_back({"remove-all only stops a start with the same words", b,
                         {"Start3D(1a000005,0,v-1,0,0,0,r1-10,p0)", "Remove(0,ffffffff)"}});
    }
    {
        AudioCommandBatchBuilder b;
        // Id 40 has no command. Its record is an 8-byte header plus two words, so the reader moves
        // on by 16 bytes and finds the volume record.
        b.Record(40, {1, 2}).Record(8, {77}).End();
        cases.push_back({"unknown id is skipped by its size", b, {"SetSfxVolume(77)"}});
    }
    {
        AudioCommandBatchBuilder b;
        b.End().Record(8, {77});
        cases.push_back({"end-only batch changes nothing", b, {}});
    }
    {
        AudioCommandBatchBuilder b;
        b.Record(8, {1}).Exit().Record(8, {2}).End();
        cases.push_back({"CMD_EXIT ends the batch", b, {"SetSfxVolume(1)"}});
    }
    // Malformed records: the pre-scan and the dispatch both stop there, so the
    // removal behind the bad record does not cancel the start before it.
    const Log stopped = {"SetSfxVolume(7)", "Start3D(6,5,v-1,0,0,0,r1-10,p0)"};
    // Puts the bad bytes between a start and its removal. If the scan read past them but the
    // dispatch did not, the start would be dropped for a removal that never runs; if both did, the
    // removal and the second volume would show up in the log.
    auto malformed = [&](const char* name, const std::vector<uint8_t>& bad) {
        AudioCommandBatchBuilder b;
        b.Record(8, {7}).Start3D(6, 5).Raw(bad).Remove(5, 6).Record(8, {9}).End();
        cases.push_back({name, b, stopped});
    };
    malformed("size below 8", Words({8, 4}));
    malformed("size not a multiple of 4", Words({8, 10, 0}));
    malformed("size past the batch end", Words({8, 4096}));
    // The size is valid in itself, but it leaves room for one field where command 7 needs more.
    malformed("record shorter than its command's fields", Words({7, 12, 5}));
    // A size of 0 would keep the reader on the same record forever.
    malformed("zero size", Words({8, 0}));
    {
        AudioCommandBatchBuilder b;
        // Without an end record the scan still covers the whole batch, so the removal drops the
        // start before it.
        b.Record(8, {7}).Start3D(6, 5).Remove(5, 6);
        cases.push_back({"missing end record ends at the batch end", b, {"SetSfxVolume(7)", "Remove(5,6)"}});
    }
    {
        AudioCommandBatchBuilder b;
        b.Record(8, {7}).Raw({1, 2, 3});
        cases.push_back({"trailing bytes shorter than a header", b, {"SetSfxVolume(7)"}});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture, so it also catches output from setting up and destroying
        // the queue.
        DebugCapture capture;
        QueueFixture f;
        EXPECT_EQ(f.Run(c.batch), c.expected);
    }
}

TEST(KWAudioCommandQueue, RemovalListKeepsFirst19PairsAndTheLast)
{
    AudioCommandBatchBuilder b;
    // Key k gets the same number in both loops, so start k is matched by removal k alone.
    for (uint32_t k = 1; k <= 25; ++k) b.Remove(k, 0x1A000000 + k);
    for (uint32_t k = 1; k <= 25; ++k) b.Start3D(0x1A000000 + k, k);
    b.End();
    QueueFixture f;
    f.Run(b);
    Log starts;
    for (const std::string& line : f.handler.log)
        if (line.rfind("Start3D", 0) == 0) starts.push_back(line.substr(0, line.find(',', 8)));
    // Starts 1 to 19 are dropped by the first 19 pairs and start 25 (hex 19) by the last one.
    // Numbers 20 to 24, hex 14 to 18, have lost their pairs and run. The count stays at 19 even
    // though the last pair is also matched.
    EXPECT_EQ(starts, (Log{"Start3D(1a000014", "Start3D(1a000015", "Start3D(1a000016", "Start3D(1a000017",
                           "Start3D(1a000018"}));
    EXPECT_EQ(f.queue->RemovalCount(), 19);
}

TEST(KWAudioCommandQueue, PendingBatchesRunInTheOrderHandedOverAndShareOneRemovalList)
{
    QueueFixture f;
    AudioCommandBatchBuilder first, late, next, after1, after2;
    first.Record(8, {1}).End();
    late.Start3D(0xAB, 0xCD).Record(8, {2}).End();
    next.Record(8, {3}).Remove(0xCD, 0xAB).End();
    after1.Record(8, {4}).End();
    after2.Record(8, {5}).End();
    // While the first batch runs, the game hands over another: it waits for the next
    // pass, and the batch after it (in the buffer the first one left) must not overtake
    // it there. A stop of a file read overtaking the start before it would end the new
    // read unanswered.
    f.handler.onSfxVolume = [&] {
        // The handler logs a call before it runs this callback, so a size of 1 means the first
        // volume command. Without the test, later volume commands would hand over the same batch
        // again.
        if (f.handler.log.size() == 1) {
            EXPECT_TRUE(f.queue->AddBatch(late.Data(), late.Size()));
        }
    };
    ASSERT_TRUE(f.queue->AddBatch(first.Data(), first.Size()));
    f.queue->RunBatches(f.handler);
    // The batch handed over during the pass must still be waiting. Had the pass picked it up, the
    // removal in the next batch would come too late to cancel its start.
    ASSERT_TRUE(f.queue->HasPending());
    ASSERT_TRUE(f.queue->AddBatch(next.Data(), next.Size()));
    f.queue->RunBatches(f.handler);
    // Both batches of the pass share one removal list: the later removal drops the start.
    EXPECT_EQ(f.handler.log, (Log{"SetSfxVolume(1)", "SetSfxVolume(2)", "SetSfxVolume(3)", "Remove(cd,ab)"}));
    EXPECT_FALSE(f.queue->HasPending());
    // After an odd number of batches the older of two lies in the second buffer.
    f.handler.onSfxVolume = nullptr;
    // The callback had to go before this: with an empty log the next volume command makes the size
    // 1 again and would queue the late batch once more.
    f.handler.log.clear();
    ASSERT_TRUE(f.queue->AddBatch(after1.Data(), after1.Size()));
    ASSERT_TRUE(f.queue->AddBatch(after2.Data(), after2.Size()));
    f.queue->RunBatches(f.handler);
    EXPECT_EQ(f.handler.log, (Log{"SetSfxVolume(4)", "SetSfxVolume(5)"}));
}

TEST(KWAudioCommandQueue, CallerBufferIsFreeOnReturn)
{
    QueueFixture f;
    AudioCommandBatchBuilder b;
    b.Record(8, {42}).Record(9, {43}).End();
    std::vector<uint8_t> buffer = b.Bytes();
    ASSERT_TRUE(f.queue->AddBatch(buffer.data(), static_cast<uint32_t>(buffer.size())));
    // Overwriting and then releasing the buffer makes the run fail if the queue kept the caller's
    // pointer instead of copying the bytes.
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    buffer.clear();
    buffer.shrink_to_fit();
    f.queue->RunBatches(f.handler);
    EXPECT_EQ(f.handler.log, (Log{"SetSfxVolume(42)", "SetMusicVolume(43)"}));
}

TEST(KWAudioCommandQueue, OversizedBatchIsRefused)
{
    DebugCapture capture;
    QueueFixture f;
    std::vector<uint8_t> big(KWAudioCommandQueue::kBatchBytes + 4, 0);
    EXPECT_FALSE(f.queue->AddBatch(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_FALSE(f.queue->HasPending());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].rfind("EE:", 0), 0u);
    // A batch of exactly the buffer size is accepted.
    AudioCommandBatchBuilder full;
    // The spare second word makes this record 16 bytes. With the 8-byte fillers and the 8-byte end
    // record the total can then hit the buffer size exactly; a 12-byte record would leave it 4
    // bytes off. A record longer than its command needs is accepted.
    full.Record(8, {5, 0});
    while (full.Size() < KWAudioCommandQueue::kBatchBytes - 8) full.Record(16);
    full.End();
    ASSERT_EQ(full.Size(), KWAudioCommandQueue::kBatchBytes);
    f.Run(full);
    EXPECT_EQ(f.handler.log, (Log{"SetSfxVolume(5)"}));
}

TEST(KWAudioCommandQueue, WaitForAFreeSlotReportsOnceAndNeverDrops)
{
    DebugCapture capture;
    QueueFixture f;
    AudioCommandBatchBuilder a, b, c;
    a.Record(8, {1}).End();
    b.Record(8, {2}).End();
    c.Record(8, {3}).End();
    ASSERT_TRUE(f.queue->AddBatch(a.Data(), a.Size()));
    ASSERT_TRUE(f.queue->AddBatch(b.Data(), b.Size()));
    struct Waiter {
        QueueFixture* f;
        int rounds = 0;
    } waiter{&f};
    // Both buffers are full, so the third AddBatch calls this hook round after round. Running the
    // batches from inside it frees the buffers; otherwise the call would not return.
    f.queue->SetWaitHook(
        [](void* ctx) {
            auto* w = static_cast<Waiter*>(ctx);
            // Waiting for three report intervals shows that the message is not repeated at each of
            // them.
            if (++w->rounds == 3 * KWAudioCommandQueue::kWaitReportRounds) w->f->queue->RunBatches(w->f->handler);
        },
        &waiter);
    ASSERT_TRUE(f.queue->AddBatch(c.Data(), c.Size()));
    EXPECT_EQ(waiter.rounds, 3 * KWAudioCommandQueue::kWaitReportRounds);
    EXPECT_EQ(capture.lines.size(), 1u);
    f.queue->RunBatches(f.handler);
    EXPECT_EQ(f.handler.log, (Log{"SetSfxVolume(1)", "SetSfxVolume(2)", "SetSfxVolume(3)"}));
}

TEST(KWAudioCommandQueue, DispatcherDecodesRecords)
{
    static uint8_t s_Destination[64];  // a static: its address fits a 32-bit word
    AudioCommandBatchBuilder b;
    AudioFileRecordBuilder file;
    file.Path(0, "DATA\\LEVEL1.GEO").Size(64);
    // The handler prints the first and last word, so 3 and 9 show that the block arrives from end
    // to end.
    const uint32_t debug[16] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    // Negative values travel as 32-bit patterns and must come back signed, as with -5 in record
    // 18. Floats travel as their bits: 0x3F800000 is 1 and 0x40000000 is 2 in record 30. Record 16
    // leaves no line in the log.
    b.Start3D(0x1A123456, 0x777, 80, 1.5f, -2.0f, 3.0f, 5, 50, -3)
        .StartFileRead(file, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s_Destination)), 0x3000010, 0x1205)
        .StopFileRead(0x1205)
        .Debug(debug)
        .Record(18, {static_cast<uint32_t>(-5), 1, 1})
        .Record(11, {20, 1})
        .Record(13, {30, 1})
        .Record(30, {0x3F800000, 0, 0x40000000, 0x9, 0xFFFFFFFF})
        .Record(31, {5})
        .Record(32, {1})
        .Record(33, {2})
        .Record(16)
        .End();
    // Every other command, each field with a value of its own.
    AudioCommandBatchBuilder rest;
    AudioFileRecordBuilder project, streams, bank, music;
    project.Path(0, "PROJECT.SPJ");
    streams.Path(0, "STREAMS.SIN");
    bank.Path(0, "BANK7.SBK");
    music.Path(0, "MUSIC.SMS");
    // Gives the bit pattern of a float, since Record takes its fields as 32-bit words.
    auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    // Values differ within a record wherever a swap of two fields could otherwise go unnoticed,
    // such as 1 to 15 for the listener's floats.
    rest.Record(1)
        .SfxInitialise2(project, streams)
        .LoadSoundBank(0x7000007, bank)
        .UnloadSoundBank(0xFFFFFFFF)
        .StartMusicXFade(0xF012, 3, 40, 60, 1, 2, music)
        .Record(9, {55})
        .Record(10, {15})
        .Record(12, {25})
        .Record(14, {bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8), bits(9), bits(10),
                     bits(11), bits(12), bits(13), bits(14), bits(15), 2})
        .Record(15, {3})
        .Record(17, {0x1A000009, 120})
        .Record(19)
        .Record(20)
        .Record(21, {1})
        .Record(22)
        .Record(23)
        .Record(28, {60, 0x444, 0x1A000004})
        .Record(29, {static_cast<uint32_t>(-12), 0, 0xFFFFFFFF})
        .End();
    QueueFixture f;
    EXPECT_EQ(f.Run(rest),
              (Log{"SFXInitialise", "SFXInitialise2(PROJECT.SPJ,STREAMS.SIN)", "LoadSoundBank(7000007,BANK7.SBK)",
                   "UnloadSoundBank(ffffffff)", "StartMusicXFade(f012,3,40,60,1,2,MUSIC.SMS)", "SetMusicVolume(55)",
                   "FadeSfxUp(15)", "FadeMusicUp(25)", "SetupListener(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,2)",
                   "SetNumberOfListeners(3)", "Precache(1a000009,120)", "StartCutscene", "EndCutscene",
                   "SetTestMode(1)", "PostMovieReset", "PreMovieReset", "SetVolumeOverride(60,444,1a000004)",
                   "SetPitchOverride(-12,0,ffffffff)"}));
    // Run returns the collected log, so the lines of the first batch have to go before the second
    // is compared.
    f.handler.log.clear();
    char dest[64];
    // The text of a pointer depends on the platform and the address on the build, so the expected
    // string is made at run time.
    std::snprintf(dest, sizeof dest, "%p", static_cast<void*>(s_Destination));
    EXPECT_EQ(f.Run(b), (Log{"Start3D(1a123456,777,v80,1.5,-2,3,r5-50,p-3)",
                             std::string("AsyncStartFileRead(DATA\\LEVEL1.GEO,64,") + dest + ",3000010,1205)",
                             "AsyncStopFileRead(1205)", "SetDebugSettings(3,9)", "SetEnvironment(-5,1,1)",
                             "FadeSfxDown(20,1)", "FadeMusicDown(30,1)", "SetPosition(1,0,2,9,ffffffff)", "SetMode(5)",
                             "SetFileSystemWord(1)", "SetEnvironmentPreset(2)"}));
}

TEST(KWAudioCommandQueue, RunAudioCommandResults)
{
    RecordingCommandHandler h;
    AudioCommandBatchBuilder b;
    // The records lie at offsets 0, 8, 16 and 28, with sizes 8, 8, 12 and 8, which are the
    // pointers and sizes passed below.
    b.End().Exit().Record(8, {1}).Record(40);
    const uint8_t* r = b.Data();
    // A result of 0 tells the caller to stop, as the end and exit records do. A result of 1 means
    // go on, and an unknown id gives it too, without reaching the handler.
    EXPECT_EQ(RunAudioCommand(h, nullptr, r, 8), 0);
    EXPECT_EQ(RunAudioCommand(h, nullptr, r + 8, 8), 0);
    EXPECT_EQ(RunAudioCommand(h, nullptr, r + 16, 12), 1);
    EXPECT_EQ(RunAudioCommand(h, nullptr, r + 28, 8), 1);
    EXPECT_EQ(h.log, (Log{"SetSfxVolume(1)"}));
}
