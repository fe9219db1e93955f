// The load queue against the real audio library (loaded from the build, with its
// threads): loose and packed reads, slots, serials, waits, cancels, memory failures,
// reads the library gives up, and mounting.
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/pc/PCSoundClient.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/TempDir.h"
#include "Platform/PlatformClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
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
    g_LoadQueue->Request(a, 0, false);
    g_LoadQueue->Request(b, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(uint32_t(a->m_pRequest->m_RequestId) >> 8, 0xFFFFFFu);
    EXPECT_EQ(uint32_t(b->m_pRequest->m_RequestId) >> 8, 0u);
    EXPECT_EQ(g_LoadQueue->m_Serial, 1u);
    WaitForLoadQueue(false);
    EXPECT_TRUE(SameBytes(a, PatternBytes(100, 1)));
    EXPECT_TRUE(SameBytes(b, PatternBytes(200, 2)));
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
    DestroyHeap(&s_TestHeap);

    // A pending file just leaves the list.
    KWFile* queued = NewFile("BIG.BIN");
    g_LoadQueue->Request(queued, 0, false);
    g_LoadQueue->Cancel(queued);
    EXPECT_TRUE(g_LoadQueue->m_Pending.IsEmpty());
    EXPECT_EQ(queued->GetState(), KWFile::NotLoaded);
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

TEST_F(LoadQueueTest, ReadTheLibraryGivesUpEndsFailedInsteadOfHanging)
{
    // The entry lies in volume 1, which does not exist on disk.
    PackedIndexBuilder index;
    index.HighestVolume(1).AddFile("HERE.BIN", 0x01000001, 0, PatternBytes(10), 0);
    index.AddEntry("LOST.BIN", 0x01000002, 0, 4096, {{0, 1}});
    index.WriteTo(DataFolder(), "FILELIST.BIN");
    KWMountDescriptor descriptor;
    descriptor.m_Path = "FILELIST.BIN";
    g_LoadQueue->MountFileList(descriptor);

    KWFile* file = NewFile("LOST.BIN");
    g_LoadQueue->Load(file);
    EXPECT_EQ(file->GetState(), KWFile::Failed);
    EXPECT_EQ(file->GetData(), nullptr);
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
    EXPECT_FALSE(g_LoadQueue->IsBusy());
}

TEST_F(LoadQueueTest, MountingCollectsTheSoundFilesAndAMissingIndexMountsEmpty)
{
    PackedIndexBuilder first;
    first.AddFile("PROJECT.SND", 0x2100c000, 0, PatternBytes(40), 0)
        .AddFile("BANK.SND", 0x2100e001, 7, PatternBytes(40), 0)  // absent to lookups, still a sound file
        .AddFile("LEVEL.GEO", 0x01000005, 0, PatternBytes(40), 0)
        .AddFile("TEXT.BIN", 0x45000001, 0, PatternBytes(40), 0);
    first.WriteTo(DataFolder(), "Filelist.bin");
    PackedIndexBuilder language;
    language.AddFile("STREAMS.SND", 0x2100d000, 0, PatternBytes(40), 0);
    language.WriteTo(DataFolder(), "FListEng.bin");

    KWMountDescriptor d;
    d.m_Path = "Filelist.bin";
    g_LoadQueue->MountFileList(d);
    EXPECT_EQ(g_SoundClient->m_SoundFiles.GetCount(), 2);
    d.m_Path = "FListEng.bin";
    g_LoadQueue->MountFileList(d);
    ASSERT_EQ(g_SoundClient->m_SoundFiles.GetCount(), 3);
    for (const KWSoundFile& f : g_SoundClient->m_SoundFiles) EXPECT_EQ(HashCodeType(f.m_pEntry->m_HashCode), 0x21u);
    EXPECT_EQ(g_SoundClient->m_SoundFiles[2].m_pIndex, g_LoadQueue->m_Indexes[1]);
    EXPECT_STREQ(g_LoadQueue->m_Indexes[1]->GetVolumeName(0), "FLISTENG.000");

    d.m_Path = "NOINDEX.BIN";
    g_LoadQueue->MountFileList(d);
    ASSERT_EQ(g_LoadQueue->m_Indexes.GetCount(), 3);
    EXPECT_EQ(g_LoadQueue->m_Indexes[2]->GetEntryCount(), 0);
    EXPECT_EQ(g_SoundClient->m_SoundFiles.GetCount(), 3);
}

TEST_F(LoadQueueTest, PathsThatDoNotFitTheReadRecordFailTheirRequest)
{
    const std::string name = std::string(100, 'N') + ".BIN";
    Write(name, PatternBytes(10));
    KWFile* file = NewFile(name.c_str());
    EXPECT_EQ(file->QuerySize(), 10u);
    g_LoadQueue->Request(file, 0, false);
    g_LoadQueue->Pump();
    EXPECT_EQ(file->GetState(), KWFile::Failed);
    EXPECT_EQ(g_LoadQueue->m_SlotsInUse, 0);
}

TEST_F(LoadQueueTest, DestroyingTheQueueReleasesPendingAndLoadedFilesAndDeletesIndexes)
{
    Write("L.BIN", PatternBytes(300));
    PackedIndexBuilder index;
    index.AddFile("P.BIN", 0x01000001, 0, PatternBytes(10), 0);
    index.WriteTo(DataFolder(), "FILELIST.BIN");
    KWMountDescriptor d;
    d.m_Path = "FILELIST.BIN";
    g_LoadQueue->MountFileList(d);
    KWFile* loaded = NewFile("L.BIN");
    g_LoadQueue->Load(loaded);
    ASSERT_NE(loaded->GetData(), nullptr);
    KWFile* pending = NewFile("L.BIN");
    g_LoadQueue->Request(pending, 0, false);

    DestroyLoadQueue();
    EXPECT_EQ(g_LoadQueue, nullptr);
    EXPECT_EQ(loaded->GetData(), nullptr);
    EXPECT_EQ(loaded->m_ListNode.m_pNext, nullptr);
    EXPECT_EQ(pending->m_ListNode.m_pPrev, nullptr);
}
