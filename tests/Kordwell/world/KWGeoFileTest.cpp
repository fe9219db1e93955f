// Geometry files through the load queue, read by an in-memory reader that counts
// reads: the registry, loading and releasing, sub-files and their dependencies,
// KWGeoRef across relinks and heap moves, animation key-data streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/world/KWGeoAnimStream.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoRef.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/engine/MemoryReaderClient.h"

using namespace TestSupport;

namespace {

constexpr HashCode kFile = 0x01000010u;
constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }
constexpr HashCode Script(uint32_t n) { return 0x04000000u | n; }

class GeoFileLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Reader = new MemoryReaderClient();
        SetSoundClient(m_Reader);
        SetLoadQueue(new KWLoadQueue());
    }
    void TearDown() override
    {
        DestroyGeoFiles();
        DestroyLoadQueue();
        DestroySoundClient();
    }

    // Mounts one index holding the files {name, code, bytes}.
    void Mount(const std::vector<std::tuple<std::string, HashCode, std::vector<uint8_t>>>& files)
    {
        PackedIndexBuilder b;
        for (const auto& [name, code, bytes] : files) b.AddFile(name, code, 0, bytes);
        std::vector<uint8_t> index = b.Build();
        auto* parsed = new KWPackedFileIndex();
        ASSERT_TRUE(parsed->Parse(index.data(), uint32_t(index.size()), "GEO.BIN"));
        g_LoadQueue->m_Indexes.Add(parsed);
        m_VolumeName = parsed->GetVolumeName(0);
        m_Volume = b.Volume(0);
        m_Reader->AddFile(m_VolumeName, m_Volume);
    }
    static std::vector<uint8_t> Bytes(const GeoFileBuilder::Built& built)
    {
        std::vector<uint8_t> v(built.size);
        std::memcpy(v.data(), built.image.words.data(), built.size);
        return v;
    }
    static void PumpAll()
    {
        for (int i = 0; i < 100 && g_LoadQueue->IsBusy(); ++i) g_LoadQueue->Pump();
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i) UpdateGeoFiles(false);
    }

    MemoryReaderClient* m_Reader = nullptr;
    std::string m_VolumeName;  // the last mounted volume, as the reader serves it
    std::vector<uint8_t> m_Volume;
};

GeoFileBuilder SimpleFile()
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    b.AddEntityEntry(Entity(2), b.AddEntity(0));
    return b;
}

TEST_F(GeoFileLoadTest, RegistryAndLookups)
{
    Mount({{"simple.geo", kFile, Bytes(SimpleFile().Build())}});
    EXPECT_EQ(GetGeoFile(0x01000999u), nullptr);
    KWGeoFile* file = GetGeoFile(kFile);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetGeoFile(kFile), file);  // the same NotLoaded object every time
    EXPECT_EQ(file->GetState(), KWFile::NotLoaded);
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_EQ(GetGeoFileAndLoadIfFlagged(kFile, false), file);  // switch off: not loaded
    EXPECT_EQ(file->GetState(), KWFile::NotLoaded);

    EXPECT_EQ(LoadGeoFile(kFile, false, 0), file);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    ASSERT_NE(file->GetImage(), nullptr);
    EXPECT_EQ(file->GetImage()->Owner(), file);
    EXPECT_EQ(file->GetGeneration(), 0);
    EXPECT_EQ(GetGeoRegistryCount(), 1);
    EXPECT_EQ(GetGeoFile(kFile), file);
    EXPECT_EQ(m_Reader->m_Reads, 1u);
    KWGeoEntityEntry* e = file->GetImage()->FindEntity(Entity(2));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_Entry.Target<KWGeoBaseEntity>()->File(), file);

    EXPECT_TRUE(ReleaseGeoFileByHash(kFile, true));
    EXPECT_EQ(file->GetState(), KWFile::NotLoaded);
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_EQ(GetGeoRegistryCount(), 1);
    Frames(1);
    EXPECT_EQ(GetGeoRegistryCount(), 0);  // the update drops files found NotLoaded
    EXPECT_FALSE(ReleaseGeoFileByHash(kFile, true));
}

TEST_F(GeoFileLoadTest, ReleaseAndReloadWithinTheCountdownKeepsTheData)
{
    Mount({{"simple.geo", kFile, Bytes(SimpleFile().Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoRef ref;
    ref.Set(file, Entity(1));
    KWGeoEntityEntry* first = ref.GetEntity();
    ASSERT_NE(first, nullptr);
    const int32_t generation = file->GetGeneration();

    const auto movable = [file] {
        return (KWBlockHeader::FromData(file->GetData())->m_SizeFlags & KW_BLOCK_RELOCATABLE) != 0;
    };
    EXPECT_TRUE(movable());
    EXPECT_TRUE(file->Release(false));
    EXPECT_EQ(file->GetState(), KWFile::DeLoading);
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_FALSE(movable());  // pinned while it counts down
    EXPECT_EQ(ref.FindEntity(), first);  // the cache still answers for the generation seen
    Frames(3);
    EXPECT_TRUE(file->Load(false, 0));
    EXPECT_EQ(file->GetState(), KWFile::Loaded);
    EXPECT_NE(file->GetImage(), nullptr);
    EXPECT_GT(file->GetGeneration(), generation);
    EXPECT_EQ(m_Reader->m_Reads, 1u);  // not read again
    EXPECT_TRUE(movable());
    EXPECT_EQ(ref.GetEntity(), first);

    file->Release(false);
    Frames(4);
    EXPECT_EQ(file->GetState(), KWFile::NotLoaded);
    EXPECT_EQ(ref.GetEntity(), nullptr);  // no image: no entry
    Frames(1);
    EXPECT_EQ(GetGeoRegistryCount(), 0);
}

TEST_F(GeoFileLoadTest, AReferenceFollowsAHeapMove)
{
    Mount({{"simple.geo", kFile, Bytes(SimpleFile().Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    KWGeoRef ref;
    ref.Set(file, Entity(2));
    KWGeoEntityEntry* before = ref.GetEntity();
    ASSERT_NE(before, nullptr);
    const int32_t generation = file->GetGeneration();

    // Move the block as compaction would: copy, free the old block, point the holder at
    // the new one and tell the block's move callback.
    const uint32_t size = uint32_t(file->GetImage()->GetSubFileInfo(0, false)->m_ResidentEnd);
    void* old = file->GetData();
    void* moved = MemAlloc(size, KW_ALLOC_ALIGN128);
    std::memcpy(moved, old, size);
    MemFree(old);
    MemSetOwner(moved, &file->m_pData);
    OnGeoImageMoved(moved, KW_MOVE_AFTER);
    EXPECT_EQ(file->GetImage(), moved);
    UpdateGeoFiles(true);
    EXPECT_GT(file->GetGeneration(), generation);
    KWGeoEntityEntry* after = ref.GetEntity();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after, file->GetImage()->FindEntity(Entity(2)));
    EXPECT_NE(after, before);
    EXPECT_EQ(after->m_Entry.Target<uint8_t>() - static_cast<uint8_t*>(moved),
              before->m_Entry.m_FileOffset);
}

// Parts 1 and 2; part 1 needs part 2 (and part 2 lists 1 as its dependant).
GeoFileBuilder PartsFile()
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    const int p1 = b.AddPart(), p2 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p2)});
    b.SetDependants(p2, {uint16_t(p1)});
    b.AddEntityEntry(Entity(11), b.AddEntity(p1));
    b.AddEntityEntry(Entity(12), b.AddEntity(p2));
    return b;
}

TEST_F(GeoFileLoadTest, SubFilesLoadWithTheirDependenciesAndCountDown)
{
    Mount({{"parts.geo", kFile, Bytes(PartsFile().Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoFileHeader* h = file->GetImage();
    EXPECT_EQ(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);

    // Part 2 stays in its read while part 1 loads: 1's entry waits for it.
    m_Reader->m_HoldNext = 1;
    EXPECT_TRUE(h->LoadSubFile(2, true, 0));
    g_LoadQueue->Pump();
    EXPECT_TRUE(h->LoadSubFile(1, true, 0));
    for (int i = 0; i < 4; ++i) g_LoadQueue->Pump();
    EXPECT_EQ(h->GetSubFileState(2, false), KWFile::Loading);
    EXPECT_EQ(h->GetSubFileState(1, false), KWFile::Loaded);
    EXPECT_EQ(h->GetSubFileState(1, true), KWFile::Loading);
    EXPECT_EQ(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    m_Reader->ReleaseHeld();
    PumpAll();
    EXPECT_EQ(h->GetSubFileState(1, true), KWFile::Loaded);
    ASSERT_NE(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    EXPECT_NE(h->FindEntity(Entity(12))->m_Entry.m_Address, 0u);
    EXPECT_EQ(h->FindEntity(Entity(11))->m_Entry.Target<KWGeoBaseEntity>()->File(), file);
    const uint32_t reads = m_Reader->m_Reads;
    EXPECT_EQ(reads, 3u);

    // Release counts down four frames, then the part is unlinked and dropped.
    EXPECT_TRUE(h->ReleaseSubFile(1));
    EXPECT_EQ(h->GetSubFileState(1, false), KWFile::DeLoading);
    EXPECT_EQ(file->m_PartsCountingDown, 1);
    Frames(3);
    EXPECT_EQ(file->m_RelinkNeeded, 0);  // the frame's relink is done once
    EXPECT_EQ(h->GetSubFileState(1, false), KWFile::DeLoading);
    // A part counting down is pinned; revived, compaction may move it again.
    const auto movable = [h] {
        return (KWBlockHeader::FromData(h->SubFileEntry(1)->File()->GetData())->m_SizeFlags & KW_BLOCK_RELOCATABLE) != 0;
    };
    EXPECT_FALSE(movable());
    // A request during the countdown revives the part without reading it again.
    EXPECT_TRUE(h->LoadSubFile(1, true, 0));
    EXPECT_EQ(h->GetSubFileState(1, false), KWFile::Loaded);
    EXPECT_TRUE(movable());
    EXPECT_EQ(file->m_PartsCountingDown, 0);
    EXPECT_EQ(m_Reader->m_Reads, reads);

    h->ReleaseSubFile(1);
    Frames(4);
    EXPECT_EQ(h->GetSubFileState(1, false), 0);  // no object any more
    EXPECT_EQ(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    EXPECT_FALSE(h->FindEntity(Entity(11))->m_Entry.IsInstalled());
    EXPECT_NE(h->FindEntity(Entity(12))->m_Entry.m_Address, 0u);
    EXPECT_EQ(file->m_PartsCountingDown, 0);
}

// Parts 1 and 2 both need part 3, which holds no entries of its own; part 1 holds an
// entity, part 2 a data-table entry. Part 3 lists its dependants as {2, 1}.
constexpr HashCode kData2 = 0x14000002u;
GeoFileBuilder SharedDependencyFile()
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    const int p1 = b.AddPart(), p2 = b.AddPart(), p3 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p3)});
    b.SetDependencies(p2, {uint16_t(p3)});
    b.SetDependants(p3, {uint16_t(p2), uint16_t(p1)});
    b.AddEntityEntry(Entity(11), b.AddEntity(p1));
    b.AddEntry(kGeoType20, kData2, b.AddKeyedTable(p2, {0}));
    b.AddBlob(p3, std::vector<uint8_t>(64, 0x5A));
    return b;
}

TEST_F(GeoFileLoadTest, APartLoadedLastResolvesTheEntriesOfEveryPartWaitingForIt)
{
    Mount({{"shared.geo", kFile, Bytes(SharedDependencyFile().Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoFileHeader* h = file->GetImage();
    m_Reader->m_HoldNext = 1;
    EXPECT_TRUE(h->LoadSubFile(3, true, 0));
    g_LoadQueue->Pump();
    EXPECT_TRUE(h->LoadSubFile(1, true, 0));
    EXPECT_TRUE(h->LoadSubFile(2, true, 0));
    for (int i = 0; i < 6; ++i) g_LoadQueue->Pump();
    ASSERT_EQ(h->GetSubFileState(1, false), KWFile::Loaded);
    ASSERT_EQ(h->GetSubFileState(2, false), KWFile::Loaded);
    EXPECT_EQ(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    EXPECT_EQ(h->FindInTable(KW_GEOTABLE_TYPE20, kData2)->m_Address, 0u);
    // Part 3 arrives: the tables of both parts that wait for it are relinked, though
    // part 3 has no table of its own.
    m_Reader->ReleaseHeld();
    PumpAll();
    EXPECT_EQ(h->GetSubFileState(1, true), KWFile::Loaded);
    EXPECT_EQ(h->GetSubFileState(2, true), KWFile::Loaded);
    EXPECT_NE(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    EXPECT_NE(h->FindInTable(KW_GEOTABLE_TYPE20, kData2)->m_Address, 0u);
    EXPECT_EQ(file->GetGeneration(), 0);  // a part coming keeps the generation
}

TEST_F(GeoFileLoadTest, APartReadsItsOwnBytesAndReportsALoadDoneAtOnce)
{
    Mount({{"parts.geo", kFile, Bytes(PartsFile().Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoFileHeader* h = file->GetImage();
    const uint32_t fileOffset = m_Reader->m_ReadRanges.at(0).first;
    // Index 0 is the main part, always there; an index past the table is no part.
    EXPECT_TRUE(h->LoadSubFile(0, false, 0));
    EXPECT_FALSE(h->LoadSubFile(3, false, 0));
    EXPECT_EQ(m_Reader->m_Reads, 1u);
    // A load that is not asynchronous is done when it returns.
    EXPECT_TRUE(h->LoadSubFile(2, false, 0));
    EXPECT_EQ(h->GetSubFileState(2, false), KWFile::Loaded);
    // The part's read is its byte range of the same packed file, rounded up to 32 bytes.
    const KWGeoSubFileEntry* e = h->SubFileEntry(2);
    ASSERT_EQ(m_Reader->m_Reads, 2u);
    EXPECT_EQ(m_Reader->m_ReadRanges[1].first, fileOffset + uint32_t(e->m_Start));
    EXPECT_EQ(m_Reader->m_ReadRanges[1].second, (uint32_t(e->m_End - e->m_Start) + 31u) & ~31u);
    // Loaded, compaction may move it.
    EXPECT_NE(KWBlockHeader::FromData(h->SubFileEntry(2)->File()->GetData())->m_SizeFlags & KW_BLOCK_RELOCATABLE, 0u);
    // Asked again it is already there: no read.
    EXPECT_TRUE(h->LoadSubFile(2, false, 0));
    EXPECT_TRUE(h->LoadSubFile(2, true, 0));
    EXPECT_EQ(m_Reader->m_Reads, 2u);

    // A block move of a loaded part asks its file for a relink; a move of another block,
    // or the call before the move, does not. Part 1 has no object.
    const KWMoveCallback moved = g_LargeDataHeap.GetMoveCallback(KWBlockHeader::FromData(h->SubFileEntry(2)->File()->GetData()));
    ASSERT_NE(moved, nullptr);
    file->m_RelinkNeeded = 0;
    moved(h->SubFileEntry(2)->File()->GetData(), KW_MOVE_BEFORE);
    EXPECT_EQ(file->m_RelinkNeeded, 0);
    int other = 0;
    moved(&other, KW_MOVE_AFTER);
    EXPECT_EQ(file->m_RelinkNeeded, 0);
    moved(h->SubFileEntry(2)->File()->GetData(), KW_MOVE_AFTER);
    EXPECT_NE(file->m_RelinkNeeded, 0);
}

TEST_F(GeoFileLoadTest, APartWhoseBytesNoLongerMatchTheCheckedFileIsRefused)
{
    // The file's lists were checked when it was linked; the part's bytes are read again
    // later, and a part whose lists then name a missing part or reach past the part is
    // refused.
    const struct {
        bool dependants;
        int word;  // 0 is the count
        uint16_t value;
        bool loads;
    } cases[] = {
        {false, 1, 2, true}, {false, 1, 3, false}, {false, 0, 4000, false},
        {true, 1, 2, true},  {true, 1, 7, false},  {true, 0, 4000, false},
    };
    for (const auto& c : cases) {
        GeoFileBuilder b(kFile);
        b.AddEntityEntry(Entity(1), b.AddEntity(0));
        const int p1 = b.AddPart(), p2 = b.AddPart();
        b.SetDependencies(p1, {uint16_t(p2)});
        b.SetDependants(p1, {uint16_t(p2)});
        b.AddEntityEntry(Entity(11), b.AddEntity(p1));
        const std::vector<uint8_t> bytes = Bytes(b.Build());
        Mount({{"lists.geo", kFile, bytes}});
        KWGeoFile* file = LoadGeoFile(kFile, false, 0);
        ASSERT_EQ(file->GetState(), KWFile::Loaded);
        KWGeoFileHeader* h = file->GetImage();
        const int32_t start = h->SubFileEntry(1)->m_Start;
        const auto* part = reinterpret_cast<const KWGeoPartHeader*>(bytes.data() + start);
        const uint16_t* list = c.dependants ? part->Dependants() : part->Dependencies();
        ASSERT_NE(list, nullptr);
        const size_t at = m_Reader->m_ReadRanges.at(0).first +
                          size_t(reinterpret_cast<const uint8_t*>(list + c.word) - bytes.data());
        m_Volume[at] = uint8_t(c.value);
        m_Volume[at + 1] = uint8_t(c.value >> 8);
        m_Reader->AddFile(m_VolumeName, m_Volume);
        EXPECT_EQ(h->LoadSubFile(1, false, 0), c.loads) << c.dependants << " " << c.word << " " << c.value;
        EXPECT_EQ(h->GetSubFileState(1, false) == KWFile::Loaded, c.loads) << c.dependants << " " << c.word << " " << c.value;
        TearDown();
        SetUp();
    }
}

// A part read again is refused when its resident end lies inside its own header or past
// its end, or when a list's count runs past the resident end, even though the bytes read
// beyond it name part 0.
TEST_F(GeoFileLoadTest, APartWhoseResidentBytesDoNotHoldItsHeaderAndListsIsRefused)
{
    // Part 1 holds an entity and needs part 2; part 2 holds only its dependants list {1};
    // part 3 holds nothing.
    const struct {
        uint32_t part;
        int word;       // byte offset in the part of the patched word; -1: none
        int32_t value;  // relative to the part's start for the resident end (word 0)
        bool loads;
    } cases[] = {
        {2, -1, 0, true}, {3, -1, 0, true},
        {2, 16, 2, false},  // dependants count 2: the list ends 2 bytes past the part
        {3, 0, 8, false},   // resident end inside the header
        {3, 0, 20, false},  // resident end past the part's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part << " word " << c.word << " value " << c.value);
        GeoFileBuilder b(kFile);
        b.AddEntityEntry(Entity(1), b.AddEntity(0));
        const int p1 = b.AddPart(), p2 = b.AddPart();
        b.AddPart();
        b.SetDependencies(p1, {uint16_t(p2)});
        b.SetDependants(p2, {uint16_t(p1)});
        b.AddEntityEntry(Entity(11), b.AddEntity(p1));
        Mount({{"resident.geo", kFile, Bytes(b.Build())}});
        KWGeoFile* file = LoadGeoFile(kFile, false, 0);
        ASSERT_EQ(file->GetState(), KWFile::Loaded);
        KWGeoFileHeader* h = file->GetImage();
        const int32_t start = h->SubFileEntry(c.part)->m_Start;
        if (c.word >= 0) {
            const size_t at = m_Reader->m_ReadRanges.at(0).first + size_t(start + c.word);
            const uint32_t v = c.word == 0 ? uint32_t(start + c.value) : uint32_t(c.value);
            for (int k = 0; k < (c.word == 0 ? 4 : 2); ++k) m_Volume[at + size_t(k)] = uint8_t(v >> (8 * k));
            m_Reader->AddFile(m_VolumeName, m_Volume);
        }
        EXPECT_EQ(h->LoadSubFile(c.part, false, 0), c.loads);
        EXPECT_EQ(h->GetSubFileState(c.part, false) == KWFile::Loaded, c.loads);
        TearDown();
        SetUp();
    }
}

TEST_F(GeoFileLoadTest, UnloadingSubFilesDropsEveryPartWhateverItsState)
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    for (uint32_t p = 1; p <= 3; ++p) b.AddEntityEntry(Entity(10 + p), b.AddEntity(b.AddPart()));
    Mount({{"three.geo", kFile, Bytes(b.Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoFileHeader* h = file->GetImage();
    ASSERT_TRUE(h->LoadSubFile(1, false, 0));
    ASSERT_TRUE(h->LoadSubFile(2, false, 0));
    h->ReleaseSubFile(2);
    h->LoadSubFile(3, true, 0);
    ASSERT_EQ(h->GetSubFileState(1, false), KWFile::Loaded);
    ASSERT_EQ(h->GetSubFileState(2, false), KWFile::DeLoading);
    ASSERT_EQ(h->GetSubFileState(3, false), KWFile::Queued);
    ASSERT_NE(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    const int32_t generation = file->GetGeneration();

    h->UnloadSubFiles();
    for (uint32_t p = 1; p <= 3; ++p) {
        EXPECT_EQ(h->SubFileEntry(p)->File(), nullptr) << p;
        EXPECT_EQ(h->FindEntity(Entity(10 + p))->m_Entry.m_Address, 0u) << p;
    }
    EXPECT_EQ(file->m_PartsCountingDown, 0);
    EXPECT_EQ(file->GetGeneration(), generation + 1);
    PumpAll();
    EXPECT_EQ(h->SubFileEntry(3)->File(), nullptr);
    EXPECT_EQ(m_Reader->m_Reads, 3u);  // the queued part is never read
    // With no part objects left there is nothing to unload: the generation stays.
    h->UnloadSubFiles();
    EXPECT_EQ(file->GetGeneration(), generation + 1);
}

TEST_F(GeoFileLoadTest, AFileThatKeepsDependenciesLoadsEveryOneAndReleasesPartsNoLongerNeeded)
{
    // Part 1 needs parts 2 and 3; they list part 1 as their dependant. Header flag 0x80.
    GeoFileBuilder b(kFile);
    b.SetHeaderFlags(0x80);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    const int p1 = b.AddPart(), p2 = b.AddPart(), p3 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p2), uint16_t(p3)});
    b.SetDependants(p2, {uint16_t(p1)});
    b.SetDependants(p3, {uint16_t(p1)});
    for (int p : {p1, p2, p3}) b.AddEntityEntry(Entity(10 + uint32_t(p)), b.AddEntity(p));
    Mount({{"keep.geo", kFile, Bytes(b.Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    KWGeoFileHeader* h = file->GetImage();
    EXPECT_TRUE(h->LoadSubFile(1, false, 0));
    PumpAll();
    for (uint32_t p = 1; p <= 3; ++p) EXPECT_EQ(h->GetSubFileState(p, true), KWFile::Loaded) << p;
    EXPECT_NE(h->FindEntity(Entity(11))->m_Entry.m_Address, 0u);
    Frames(2);
    for (uint32_t p = 1; p <= 3; ++p) EXPECT_EQ(h->GetSubFileState(p, false), KWFile::Loaded) << p;

    // Once part 1 is gone, the parts only it needed count down and go as well.
    h->ReleaseSubFile(1);
    Frames(4);
    EXPECT_EQ(h->GetSubFileState(1, false), 0);
    Frames(1);
    EXPECT_EQ(h->GetSubFileState(2, false), KWFile::DeLoading);
    EXPECT_EQ(h->GetSubFileState(3, false), KWFile::DeLoading);
    Frames(4);
    EXPECT_EQ(h->GetSubFileState(2, false), 0);
    EXPECT_EQ(h->GetSubFileState(3, false), 0);
    EXPECT_EQ(file->m_PartsCountingDown, 0);
}

TEST_F(GeoFileLoadTest, AnimationKeyDataStreamsInChunksAfterTheImage)
{
    AnimCacheScope cache(64, 0x40000, 0x10000);
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(Entity(1), b.AddEntity(0));
    // One-bone anims whose key streams (padded to 0x8000 bytes) lie after the image.
    std::vector<std::vector<uint8_t>> streams;
    for (uint32_t i = 0; i < 4; ++i) {
        const float tx[6] = {float(i), 1, 0, 0, 0, 0}, ry[6] = {0.1f * float(i), 0.2f, 0, 0, 0, 0};
        const float zero[6] = {};
        std::vector<KeyChannel> channels = {PolynomialChannel(tx, 10), PolynomialChannel(zero, 10), PolynomialChannel(zero, 10),
                                            PolynomialChannel(zero, 10), PolynomialChannel(ry, 10), PolynomialChannel(zero, 10)};
        std::vector<uint8_t> keys = EncodeKeyBlock(channels, 0, 10);
        keys.resize(0x8000, 0);
        streams.push_back(keys);
        GeoFileBuilder::AnimSpec spec;
        spec.key = 0x100 + i;
        const int object = b.AddAnim(0, spec);
        b.AddAnimEntry(0x03000000u | (i + 1), object, b.AddBlob(0, keys, 4, false), 0x8000);
    }
    Mount({{"anims.geo", kFile, Bytes(b.Build())}});
    KWGeoFile* file = LoadGeoFile(kFile, true, 0);
    for (int i = 0; i < 10 && file->GetState() != KWFile::Loaded; ++i) g_LoadQueue->Pump();
    ASSERT_EQ(file->GetState(), KWFile::Loaded);
    EXPECT_EQ(file->GetImage(), nullptr);  // unusable while the key data streams
    PumpAll();
    ASSERT_NE(file->GetImage(), nullptr);
    // Four contiguous ranges of 0x8000 bytes: a chunk of three, then one.
    EXPECT_EQ(m_Reader->m_Reads, 3u);
    EXPECT_EQ(m_Reader->m_ReadRanges[1].second, 0x18000u);
    EXPECT_EQ(m_Reader->m_ReadRanges[2].second, 0x8000u);
    EXPECT_EQ(g_AnimCache.EntryCount(), 4);
    // Each chunk is Loaded once its keys are uploaded, and keeps no buffer.
    const KWGeoAnimStream* stream = file->GetImage()->AnimStream();
    ASSERT_EQ(stream->m_ChunkFiles.GetCount(), 2);
    for (const KWGeoAnimDataFile* chunk : stream->m_ChunkFiles) {
        EXPECT_EQ(chunk->GetState(), KWFile::Loaded);
        EXPECT_EQ(chunk->GetData(), nullptr);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        auto* anim = file->GetImage()->FindAnim(0x03000000u | (i + 1))->m_Entry.Target<KWGeoAnim>();
        const KWAnimCacheEntry* entry = anim->CacheEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + entry->m_Offset, streams[i].data(), 0x8000), 0);
        // The streamed keys decode as the plain decoder reads them.
        KWBitSet128 bones;
        const KWAnimFrameRecord* rec = anim->GetFrameRecord(5, 0, bones);
        ASSERT_NE(rec, nullptr);
        float t[4], q[4];
        const uint32_t set[4] = {1, 0, 0, 0};
        PlainDecodeBones(streams[i].data(), 1, set, 5, 0, 10, 10, t, q);
        EXPECT_NEAR(rec->m_RootTranslation.x, t[0], 1e-6f);
        EXPECT_NEAR(rec->m_RootRotation.y, q[1], 1e-6f);
    }
    file->Release();
    EXPECT_EQ(g_AnimCache.EntryCount(), 0);
}

TEST_F(GeoFileLoadTest, AMalformedFileFailsToLoad)
{
    GeoFileBuilder::Built built = SimpleFile().Build();
    built.image.Put32(built.EntryOffset(kGeoEntities, Entity(1)) + 4, 7);  // no part 7
    Mount({{"broken.geo", kFile, Bytes(built)}});
    KWGeoFile* file = GetGeoFile(kFile);
    EXPECT_FALSE(file->Load(false, 0));
    EXPECT_EQ(file->GetState(), KWFile::Failed);
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_EQ(file->GetData(), nullptr);
    EXPECT_EQ(GetGeoRegistryCount(), 0);
    EXPECT_STREQ(GetGeoLinkContext().m_Name, "broken.geo");
    EXPECT_FALSE(file->m_LoadError.IsEmpty());

    // Repaired on disk and loaded again: the file links and no error is left.
    const std::vector<uint8_t> good = Bytes(SimpleFile().Build());
    std::copy(good.begin(), good.end(), m_Volume.begin() + m_Reader->m_ReadRanges.at(0).first);
    m_Reader->AddFile(m_VolumeName, m_Volume);
    file->Release(true);
    EXPECT_TRUE(file->Load(false, 0));
    EXPECT_EQ(file->GetState(), KWFile::Loaded);
    EXPECT_TRUE(file->m_LoadError.IsEmpty()) << file->m_LoadError.Text();
}

TEST_F(GeoFileLoadTest, TheRegistryDropsOnlyTheFileFoundUnloaded)
{
    const HashCode codes[3] = {0x01000010u, 0x01000020u, 0x01000030u};
    std::vector<std::tuple<std::string, HashCode, std::vector<uint8_t>>> files;
    for (int i = 0; i < 3; ++i) {
        GeoFileBuilder b(codes[i]);
        b.AddEntityEntry(Entity(1), b.AddEntity(0));
        files.emplace_back("f" + std::to_string(i) + ".geo", codes[i], Bytes(b.Build()));
    }
    Mount(files);
    KWGeoFile* f[3];
    for (int i = 2; i >= 0; --i) f[i] = LoadGeoFile(codes[i], false, 0);  // registered out of order
    ASSERT_EQ(GetGeoRegistryCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGeoRegistryFile(i), f[i]) << i;
    for (int dropped : {1, 2, 0}) {
        ReleaseGeoFileByHash(codes[dropped], true);
        Frames(1);
        std::vector<KWGeoFile*> left;
        for (int i = 0; i < GetGeoRegistryCount(); ++i) left.push_back(GetGeoRegistryFile(i));
        std::vector<KWGeoFile*> want;
        for (int i = 0; i < 3; ++i)
            if (f[i]->GetState() == KWFile::Loaded) want.push_back(f[i]);
        EXPECT_EQ(left, want) << "after dropping " << dropped;
    }
}

}  // namespace
