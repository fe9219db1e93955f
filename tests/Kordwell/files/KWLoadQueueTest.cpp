// The load queue against the real audio library (loaded from the build, with its
// threads): loose and packed reads, slots, serials, waits, cancels, memory failures,
// reads the library gives up, and mounting.
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/pc/PCSoundClient.h"
#include "tests/support/BuiltFiles.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/TempDir.h"
#include "Platform/PlatformClock.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using TestSupport::PackedIndexBuilder;
using TestSupport::PatternBytes;
using TestSupport::TempDir;

namespace {

// A heap of the tests' own (reserved below 2 GiB by CreateHeap): the retry test fills and
// empties it, and the cancel test reads a large file into it, whatever earlier tests of
// the process left in the Default Heap.
constinit KWHeap s_TestHeap;

class HeapFile : public KWFile {
public:
    HeapFile(const char* name, KWHeap* heap) : KWFile(name), m_Heap(heap) {}
    bool Read() override { return ReadIntoHeap(m_Heap); }
    KWHeap* m_Heap;
};

class LoadQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sound client's flushes run on real time (the test application fakes it).
        Platform::SetClock(nullptr);
        // A data root below the working folder, where the library resolves paths.
        m_Root = std::make_unique<TempDir>(".");
        m_App.SetDataRoot(m_Root->Path().string().c_str());
        PCSoundClient::SetLibraryPath(SONVALE_LIB_PATH);
        auto* client = new PCSoundClient();
        SetSoundClient(client);
        ASSERT_TRUE(client->Init());
        SetLoadQueue(new KWLoadQueue());
        // The library stays loaded for the whole test process, and its status words keep
        // the last read of each slot: every queue starts its serials where no earlier
        // queue of this process went, as the one queue of a program run would.
        static uint32_t s_FirstSerial = 0x100;
        g_LoadQueue->m_Serial = s_FirstSerial;
        s_FirstSerial += 0x100;
    }
    void TearDown() override
    {
        for (KWFile* f : m_Files) delete f;
        DestroyLoadQueue();
        DestroySoundClient();
        g_MemOutOfMemory = 0;
    }

    KWFile* NewFile(const char* name, int32_t size = 0)
    {
        m_Files.push_back(new KWFile(name, size));
        return m_Files.back();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { m_Root->Write("DATA/" + name, bytes); }
    std::filesystem::path DataFolder() const { return m_Root->Path() / "DATA"; }

    // Pumps and ticks until done() (at most 20 s).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000; ++i) {
            if (done()) return true;
            g_LoadQueue->Pump();
            g_SoundClient->Tick(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static bool SameBytes(const KWFile* f, const std::vector<uint8_t>& bytes)
    {
        return f->GetData() && f->GetDataSize() == bytes.size() && std::memcmp(f->GetData(), bytes.data(), bytes.size()) == 0;
    }
    static int SlotOf(const KWFile* f) { return f->m_pRequest->m_RequestId & 0xFF; }

    apptest::TestApp m_App;
    std::unique_ptr<TempDir> m_Root;
    std::vector<KWFile*> m_Files;
};

}  // namespace

TEST_F(LoadQueueTest, LooseFileLoadsWithEqualBytes)
{
    const std::vector<uint8_t> bytes = PatternBytes(5000);
    Write("SUB/LOOSE.BIN", bytes);
    KWFile* file = NewFile("sub\\loose.bin");
    EXPECT_EQ(file->QuerySize(), 5000u);
    EXPECT_EQ(g_LoadQueue->Load(file), file);
    EXPECT_EQ(file->GetState(), KWFile::Loaded);
    EXPECT_TRUE(SameBytes(file, bytes));
    EXPECT_EQ(file->m_pRequest->m_Size, 5024);  // rounded up to 32
    EXPECT_TRUE(g_LoadQueue->m_Loaded.Contains(&file->m_ListNode));
    EXPECT_FALSE(g_LoadQueue->IsBusy());
    // The data block names the file's data field as its owner.
    MemFree(file->GetData());
    EXPECT_EQ(file->GetData(), nullptr);
}

TEST_F(LoadQueueTest, SixteenReadsAtOnceAndTheSeventeenthOnTheFirstFreeSlot)
{
    std::vector<KWFile*> files;
    std::vector<std::vector<uint8_t>> contents;
    for (int i = 0; i < 17; ++i) {
        const std::string name = std::string("F").append(std::to_string(i)).append(".BIN");
        contents.push_back(PatternBytes(1000 + size_t(i), uint32_t(i)));
        Write(name, contents.back());
        files.push_back(NewFile(name.c_str()));
        g_LoadQueue->Request(files.back(), 0, false);
    }
    g_LoadQueue->Pump();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(files[size_t(i)]->GetState(), KWFile::Loading);
    EXPECT_EQ(files[16]->GetState(), KWFile::Queued);
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 16);
    EXPECT_EQ(g_LoadQueue->m_State, KWLoadQueue::kReading);

    std::vector<int> freed;
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < 16 && freed.empty(); ++i)
            if (files[size_t(i)]->GetState() == KWFile::Loaded) freed.push_back(SlotOf(files[size_t(i)]));
        return !freed.empty();
    }));
    if (files[16]->GetState() == KWFile::Queued) g_LoadQueue->Pump();
    ASSERT_NE(files[16]->GetState(), KWFile::Queued);
    bool tookFreedSlot = false;
    for (int i = 0; i < 16; ++i)
        tookFreedSlot |= files[size_t(i)]->GetState() == KWFile::Loaded && SlotOf(files[size_t(i)]) == SlotOf(files[16]);
    EXPECT_TRUE(tookFreedSlot);

    WaitForLoadQueue(false);
    for (size_t i = 0; i < 17; ++i) EXPECT_TRUE(SameBytes(files[i], contents[i])) << i;
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
    EXPECT_EQ(g_LoadQueue->m_State, KWLoadQueue::kIdle);
}

TEST_F(LoadQueueTest, ReadSerialWrapsFromFFFFFFToZero)
{
    Write("A.BIN", PatternBytes(100, 1));
    Write("B.BIN", PatternBytes(200, 2));
    KWFile* a = NewFile("A.BIN");
    KWFile* b = NewFile("B.BIN");
    g_LoadQueue->m_Serial = 0xFFFFFF;  // (no other test comes near these serials)
    g_LoadQueue->m_Rotation = 0;
    g_LoadQueue->Request(a, 0, false);
    g_LoadQueue->Request(b, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(uint32_t(a->m_pRequest->m_RequestId) >> 8, 0xFFFFFFu);
    EXPECT_EQ(uint32_t(b->m_pRequest->m_RequestId) >> 8, 0u);
    EXPECT_EQ(g_LoadQueue->m_Serial, 1u);
    EXPECT_EQ(SlotOf(a), 0);
    EXPECT_EQ(SlotOf(b), 1);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(a, PatternBytes(100, 1)));
    EXPECT_TRUE(SameBytes(b, PatternBytes(200, 2)));
    // The pump that started reads moved the scan's start on by one: the next file takes
    // slot 1, though slot 0 is free.
    KWFile* c = NewFile("A.BIN");
    g_LoadQueue->Request(c, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(SlotOf(c), 1);
    EXPECT_EQ(uint32_t(c->m_pRequest->m_RequestId) >> 8, 1u);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(c, PatternBytes(100, 1)));
}

TEST_F(LoadQueueTest, NameFoundNowhereFailsAndFreesItsSlot)
{
    // Also a name that would leave the data root, with a file there to find.
    m_Root->Write("OUTSIDE.BIN", PatternBytes(64));
    for (const char* name : {"NOPE.BIN", "..\\OUTSIDE.BIN", "/etc/hostname"}) {
        SCOPED_TRACE(name);
        KWFile* file = NewFile(name);
        EXPECT_EQ(file->QuerySize(), 0u);
        g_LoadQueue->Request(file, 0, false);
        g_LoadQueue->Pump();
        EXPECT_EQ(file->GetState(), KWFile::Failed);
        EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
        EXPECT_EQ(g_LoadQueue->m_State, KWLoadQueue::kStopped);
        g_LoadQueue->Pump();
        EXPECT_EQ(g_LoadQueue->m_State, KWLoadQueue::kIdle);
        EXPECT_FALSE(g_LoadQueue->IsBusy());
    }
}

TEST_F(LoadQueueTest, RequestingAQueuedLoadingOrLoadedFileChangesNothing)
{
    Write("R.BIN", PatternBytes(3000));
    KWFile* file = NewFile("R.BIN");
    g_LoadQueue->Request(file, 5, false);
    EXPECT_EQ(file->m_Priority, ~5);
    EXPECT_TRUE(g_LoadQueue->IsBusy());  // pending, in no slot yet
    g_LoadQueue->Request(file, 9, false);
    EXPECT_EQ(file->m_Priority, ~5);
    EXPECT_EQ(g_LoadQueue->m_Pending.Count(), 1);
    EXPECT_EQ(g_LoadQueue->Load(file), file);  // queued: returned without waiting
    EXPECT_EQ(file->GetState(), KWFile::Queued);

    g_LoadQueue->Pump();
    ASSERT_EQ(file->GetState(), KWFile::Loading);
    g_LoadQueue->Request(file, 0, false);
    EXPECT_TRUE(g_LoadQueue->m_Pending.IsEmpty());
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 1);

    g_LoadQueue->WaitForFile(file, false);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    void* data = file->GetData();
    g_LoadQueue->Request(file, 0, false);
    EXPECT_EQ(g_LoadQueue->Load(file), file);
    EXPECT_TRUE(g_LoadQueue->m_Pending.IsEmpty());
    EXPECT_EQ(file->GetData(), data);
    EXPECT_FALSE(g_LoadQueue->IsBusy());

    // Destroying the queue gives up the data of every file it loaded.
    const uint32_t serial = g_LoadQueue->m_Serial;
    DestroyLoadQueue();
    EXPECT_EQ(file->GetData(), nullptr);
    SetLoadQueue(new KWLoadQueue());
    g_LoadQueue->m_Serial = serial;
}

TEST_F(LoadQueueTest, CancelStopsARunningReadAndFreesTheSlot)
{
    const std::vector<uint8_t> big = PatternBytes(12u << 20, 7);
    Write("BIG.BIN", big);
    CreateHeap(&s_TestHeap, 3, nullptr, 16 << 20, "Load Test Heap");
    m_Files.push_back(new HeapFile("BIG.BIN", &s_TestHeap));
    KWFile* file = m_Files.back();
    g_LoadQueue->Request(file, 0, false);
    g_LoadQueue->Pump();
    ASSERT_EQ(file->GetState(), KWFile::Loading) << "out of memory " << int(g_MemOutOfMemory);
    const int slot = SlotOf(file);
    const uint32_t serial = uint32_t(file->m_pRequest->m_RequestId) >> 8;
    g_SoundClient->FlushBatch(true);

    g_LoadQueue->Cancel(file);
    EXPECT_EQ(file->GetState(), KWFile::NotLoaded);
    EXPECT_EQ(file->GetData(), nullptr);
    EXPECT_EQ(file->m_pRequest->m_pReadBuffer, nullptr);
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
    const uint32_t status = g_SoundClient->GetStatusWord(slot);
    EXPECT_EQ(status >> 8, serial);
    EXPECT_EQ(status & 0xF, 3u);

    // The file and the slot can be used again.
    g_LoadQueue->Load(file);
    EXPECT_EQ(file->GetState(), KWFile::Loaded);
    EXPECT_TRUE(SameBytes(file, big));
    delete file;
    m_Files.pop_back();

    // A pending file just leaves the list. The file reads into the test heap again: the
    // Default Heap, shared by every test of the process, need not have 12 MB in one piece.
    m_Files.push_back(new HeapFile("BIG.BIN", &s_TestHeap));
    KWFile* queued = m_Files.back();
    g_LoadQueue->Request(queued, 0, false);
    g_LoadQueue->Cancel(queued);
    EXPECT_TRUE(g_LoadQueue->m_Pending.IsEmpty());
    EXPECT_EQ(queued->GetState(), KWFile::NotLoaded);

    // Cancelling a file that holds no slot leaves the file reading in slot 0 alone.
    Write("SMALL.BIN", PatternBytes(5000, 8));
    KWFile* reading = NewFile("SMALL.BIN");
    g_LoadQueue->m_Rotation = 0;
    g_LoadQueue->Request(reading, 0, false);
    g_LoadQueue->Request(queued, 0, false);
    g_LoadQueue->Pump();
    ASSERT_EQ(SlotOf(reading), 0);
    g_LoadQueue->Cancel(NewFile("SMALL.BIN"));
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 2);
    EXPECT_EQ(g_LoadQueue->m_Slots[0], reading);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(reading, PatternBytes(5000, 8)));
    EXPECT_TRUE(SameBytes(queued, big)) << KWFile::StateName(queued->GetState()) << ", " << queued->GetDataSize()
                                        << " bytes, out of memory " << int(g_MemOutOfMemory);
    queued->Release();
    DestroyHeap(&s_TestHeap);
}

TEST_F(LoadQueueTest, ASizeNearFourGigabytesIsNeverShrunkToFit)
{
    // Sizes this close to 4 GB are kept at the largest multiple of 32 rather than wrapped
    // round to a small buffer: no heap holds that, so the read fails for want of memory.
    for (const int32_t size : {-1, -16, -31}) {
        KWFile* file = NewFile("HUGE.BIN", size);
        g_MemOutOfMemory = 0;
        g_LoadQueue->Request(file, 0, false);
        g_LoadQueue->Pump();
        EXPECT_EQ(g_MemOutOfMemory, 1) << size;
        EXPECT_EQ(file->GetState(), KWFile::Failed) << size;
        EXPECT_EQ(file->GetData(), nullptr) << size;
        g_LoadQueue->Cancel(file);
    }
    g_MemOutOfMemory = 0;
}

TEST_F(LoadQueueTest, HeapTooSmallSetsOutOfMemoryFailsTheSlotAndIsRetried)
{
    // A plain file reads into the Default Heap, which cannot hold 32 MB.
    KWFile* huge = NewFile("HUGE.BIN", 32 << 20);
    g_MemOutOfMemory = 0;
    g_LoadQueue->Request(huge, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(g_MemOutOfMemory, 1);
    EXPECT_EQ(huge->GetState(), KWFile::Failed);
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 1);  // kept for the retry
    EXPECT_EQ(g_LoadQueue->m_State, KWLoadQueue::kStopped);
    g_LoadQueue->Cancel(huge);
    g_MemOutOfMemory = 0;

    // The next pump tries again, and succeeds once memory is free.
    CreateHeap(&s_TestHeap, 3, nullptr, 1 << 20, "Load Test Heap");
    const std::vector<uint8_t> bytes = PatternBytes(256 << 10, 3);
    Write("HEAP.BIN", bytes);
    void* blocker = s_TestHeap.Alloc(900 << 10, 0);
    ASSERT_NE(blocker, nullptr);
    m_Files.push_back(new HeapFile("HEAP.BIN", &s_TestHeap));
    KWFile* file = m_Files.back();
    g_LoadQueue->Request(file, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(file->GetState(), KWFile::Failed);
    EXPECT_EQ(g_MemOutOfMemory, 1);
    g_LoadQueue->Pump();
    EXPECT_EQ(file->GetState(), KWFile::Failed);
    MemFree(blocker);
    g_LoadQueue->Pump();
    EXPECT_EQ(file->GetState(), KWFile::Loading);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(file, bytes));
    delete file;
    m_Files.pop_back();
    DestroyHeap(&s_TestHeap);
}

TEST_F(LoadQueueTest, PackedMemberIsReadFromItsVolumeAndOffset)
{
    const std::vector<uint8_t> a = PatternBytes(700, 11), b = PatternBytes(5000, 12);
    PackedIndexBuilder index;
    index.AddFile("A.BIN", 0x01000010, 0, a, 0).AddFile("DEEP\\B.BIN", 0x01000011, 0, b, 2, 1000);
    index.WriteTo(DataFolder(), "Filelist.bin");
    KWMountDescriptor descriptor;
    descriptor.m_Path = "x:\\game\\data\\Filelist.bin";
    g_LoadQueue->MountFileList(descriptor);
    ASSERT_EQ(g_LoadQueue->m_Indexes.GetCount(), 1);
    ASSERT_EQ(g_LoadQueue->m_Indexes[0]->GetEntryCount(), 2);

    KWFile* file = NewFile("deep\\b.bin");
    EXPECT_STREQ(file->m_pRequest->m_Sections[0].m_pSource, "FILELIST.002");
    EXPECT_EQ(file->m_pRequest->m_Sections[0].m_Offset, 1000);
    EXPECT_EQ(file->m_pRequest->m_Sections[0].m_Packed, 1);
    EXPECT_EQ(file->QuerySize(), 5000u);
    g_LoadQueue->Load(file);
    EXPECT_TRUE(SameBytes(file, b));
    KWFile* first = NewFile("A.BIN");
    g_LoadQueue->Load(first);
    EXPECT_TRUE(SameBytes(first, a));
}

// Damaged indexes and volumes through the mount. An entry its volumes cannot hold is
// left out with one warning naming it and reads as a missing file: no lookup finds it,
// the sound client has no record of it, a sound-bank load of it fails and a read of it by
// name ends Failed. A volume cut short or removed after the mount fails the read of the
// file it no longer holds. In every case the wait ends, and the index's other files load.
TEST_F(LoadQueueTest, DamagedEntriesReadAsMissingAndTheOtherFilesLoad)
{
    // Volume 0 holds GOOD.GEO (3000 bytes), volume 1 OTHER.SND (500 bytes), each filling
    // its volume to the last byte.
    const std::vector<uint8_t> good = PatternBytes(3000, 21), other = PatternBytes(500, 22);
    constexpr HashCode kBad = 0x2100b000, kOther = 0x2100c000;
    using Add = std::function<void(PackedIndexBuilder&)>;
    auto entry = [](int32_t size, std::vector<PackedIndexBuilder::Piece> pieces) -> Add {
        return [=](PackedIndexBuilder& b) { b.AddEntry("BAD.SND", kBad, 0, size, pieces); };
    };
    const struct Case {
        const char* what;
        Add addBad;
        // What happens to the volumes after the mount (the entry fits at the mount).
        std::function<void()> afterMount;
    } cases[] = {
        {"size far past the volume", entry(0x7ffffff0, {{0, 0}}), {}},
        {"size one byte past the end", entry(101, {{2900, 0}}), {}},
        {"offset past the volume", entry(16, {{4000, 0}}), {}},
        {"negative offset", entry(16, {{-16, 0}}), {}},
        {"negative size", entry(-16, {{0, 0}}), {}},
        {"a later piece past its volume", entry(400, {{0, 0}, {200, 1}}), {}},
        {"pieces that do not add up to the size", entry(700, {{2900, 0}, {0, 1}}), {}},
        // The reader reads the whole size from the first piece: a file split over two
        // volumes cannot be read even when its parts add up.
        {"pieces that hold parts of the file", entry(600, {{2900, 0}, {0, 1}}), {}},
        {"piece in a volume that is missing",
         [](PackedIndexBuilder& b) { b.HighestVolume(2).AddEntry("BAD.SND", kBad, 0, 16, {{0, 2}}); }, {}},
        {"volume cut short after the mount",
         [](PackedIndexBuilder& b) { b.AddFile("BAD.SND", kBad, 0, PatternBytes(600, 23), 0); },
         [&] { std::filesystem::resize_file(DataFolder() / "FILELIST.000", good.size() + 10); }},
        {"volume removed after the mount", [](PackedIndexBuilder& b) { b.AddFile("BAD.SND", kBad, 0, PatternBytes(40), 2); },
         [&] { std::filesystem::remove(DataFolder() / "FILELIST.002"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A queue of its own for each index, its serials going on from the last one.
        const uint32_t serial = g_LoadQueue->m_Serial;
        DestroyLoadQueue();
        SetLoadQueue(new KWLoadQueue());
        g_LoadQueue->m_Serial = serial;
        std::filesystem::remove_all(DataFolder());
        PackedIndexBuilder index;
        index.AddFile("GOOD.GEO", 0x01000001, 0, good, 0).AddFile("OTHER.SND", kOther, 0, other, 1);
        c.addBad(index);
        index.WriteTo(DataFolder(), "FILELIST.BIN");

        testing::internal::CaptureStderr();
        KWMountDescriptor descriptor;
        descriptor.m_Path = "FILELIST.BIN";
        g_LoadQueue->MountFileList(descriptor);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(g_LoadQueue->m_Indexes.GetCount(), 1);
        const KWPackedFileIndex& mounted = *g_LoadQueue->m_Indexes[0];
        int warnings = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            warnings += line.find("WARNING") != std::string::npos && line.find("entry BAD.SND") != std::string::npos;
        if (c.afterMount) {
            EXPECT_EQ(warnings, 0) << log;
            EXPECT_EQ(mounted.GetEntryCount(), 3);
            c.afterMount();
        } else {
            EXPECT_EQ(warnings, 1) << log;
            EXPECT_EQ(mounted.GetEntryCount(), 2);
            EXPECT_EQ(mounted.m_TotalSize, int64_t(good.size() + other.size()));
            EXPECT_EQ(g_LoadQueue->FindEntryByHash(kBad), nullptr);
            EXPECT_EQ(g_LoadQueue->FindEntryByName("bad.snd"), nullptr);
            KWAudioFileRecord record;
            EXPECT_FALSE(g_SoundClient->BuildFileRecord(record, kBad & 0xFFFFFF));
            EXPECT_TRUE(g_SoundClient->BuildFileRecord(record, kOther & 0xFFFFFF));
            EXPECT_FALSE(LoadSoundBankFileByHash(kBad, 1));
        }

        KWFile* bad = new KWFile("BAD.SND");
        g_LoadQueue->Load(bad);
        EXPECT_EQ(bad->GetState(), KWFile::Failed);
        EXPECT_EQ(bad->GetData(), nullptr);
        EXPECT_FALSE(g_LoadQueue->IsBusy());
        EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
        delete bad;

        for (const auto& [name, bytes] : {std::pair{"GOOD.GEO", &good}, std::pair{"OTHER.SND", &other}}) {
            KWFile* file = new KWFile(name);
            g_LoadQueue->Load(file);
            EXPECT_TRUE(SameBytes(file, *bytes)) << name;
            delete file;
        }
    }
}

// A read that finds no memory is retried by the next pump, but a wait does not retry it
// for ever: after the pass that follows the queue's stop it has failed for good.
TEST_F(LoadQueueTest, AWaitEndsOnAReadThatStillFindsNoMemory)
{
    // A plain file reads into the Default Heap, which cannot hold 32 MB.
    KWFile* huge = NewFile("HUGE.BIN", 32 << 20);
    Write("SMALL.BIN", PatternBytes(100));
    KWFile* small = NewFile("SMALL.BIN");
    g_LoadQueue->Request(huge, 0, false);
    g_LoadQueue->Request(small, 0, false);
    WaitForLoadQueue(false);
    EXPECT_EQ(huge->GetState(), KWFile::Failed);
    EXPECT_EQ(g_MemOutOfMemory, 1);
    EXPECT_TRUE(SameBytes(small, PatternBytes(100)));
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
    EXPECT_FALSE(g_LoadQueue->IsBusy());
}

// Loading a file that is being read waits for it with recovery: when another read finds no
// memory meanwhile, the wait runs the heap's out-of-memory recovery, which clears the flag.
TEST_F(LoadQueueTest, LoadingAFileBeingReadWaitsWithRecovery)
{
    Write("READING.BIN", PatternBytes(3000, 9));
    KWFile* reading = NewFile("READING.BIN");
    KWFile* huge = NewFile("HUGE.BIN", 32 << 20);  // more than the Default Heap holds
    g_LoadQueue->Request(reading, 0, false);
    g_LoadQueue->Pump();
    ASSERT_EQ(reading->GetState(), KWFile::Loading);
    g_LoadQueue->Request(huge, 0, false);
    EnableOutOfMemoryRecovery(true);
    EXPECT_EQ(g_LoadQueue->Load(reading), reading);
    EXPECT_EQ(huge->GetState(), KWFile::Failed);
    EXPECT_EQ(g_MemOutOfMemory, 0);
    EnableOutOfMemoryRecovery(false);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(reading, PatternBytes(3000, 9)));
}

// A quit from outside waiting in SDL's queue (a quit, the window's close) ends every wait
// at once, so that the main loop acts on it; the file stays in the queue, and once the
// message is gone the next wait reads it.
TEST_F(LoadQueueTest, AQuitFromOutsideEndsTheWaits)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    Write("Q.BIN", PatternBytes(2000, 5));
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "window close" : "quit");
        KWFile* file = NewFile("Q.BIN");
        SDL_Event e{};
        e.type = close ? SDL_WINDOWEVENT : SDL_QUIT;
        e.window.event = close ? SDL_WINDOWEVENT_CLOSE : 0;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the queue's next look
        EXPECT_EQ(g_LoadQueue->Load(file), file);
        EXPECT_EQ(file->GetState(), KWFile::Queued);
        g_LoadQueue->WaitForFile(file, true);
        EXPECT_EQ(file->GetState(), KWFile::Queued);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        WaitForLoadQueue(true);
        EXPECT_TRUE(SameBytes(file, PatternBytes(2000, 5)));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
