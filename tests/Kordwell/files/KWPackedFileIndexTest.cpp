// The packed-file index: parsing, the hash-code and kind rules, lookups, malformed
// indexes that mount empty, and the fuzz entry point over a corpus.
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/engine/HeapWalker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using TestSupport::PackedIndexBuilder;

namespace {

using PackedIndexMemory = TestHeapFixture;

KWPackedFileIndex* Parsed(const PackedIndexBuilder& b, const char* fileName = "FILELIST.BIN")
{
    auto* index = new KWPackedFileIndex();
    std::vector<uint8_t> bytes = b.Build();
    index->Parse(bytes.data(), uint32_t(bytes.size()), fileName);
    return index;
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

// A queue holding the given indexes in mount order, for the queue-level lookups.
class QueueOf {
public:
    explicit QueueOf(std::initializer_list<KWPackedFileIndex*> indexes)
    {
        SetLoadQueue(new KWLoadQueue());
        for (KWPackedFileIndex* i : indexes) g_LoadQueue->m_Indexes.Add(i);
    }
    ~QueueOf() { DestroyLoadQueue(); }
};

}  // namespace

TEST(KWPackedFileIndex, EntriesAreSortedByHashAndOnePieceRepeats)
{
    PackedIndexBuilder b;
    b.AddEntry("C.GEO", 0x01000300, 0, 30, {{300, 0}}, 0x40000004)
        .AddEntry("A.GEO", 0x01000100, 0, 10, {{100, 1}, {110, 2}, {120, 0}}, 0x10)
        .AddEntry("B.GEO", 0x01000200, 248, 20, {{200, 2}});
    KWPackedFileIndex* index = Parsed(b);
    ASSERT_EQ(index->GetEntryCount(), 3);
    EXPECT_EQ(index->m_SortFlag, KWPackedFileIndex::kByHash);
    // Every field as stored, in hash order; the type word gains the present bit.
    const struct {
        const char* name;
        HashCode hash;
        int32_t size;
        int32_t kind;
        uint32_t typeWord;
    } expected[] = {{"A.GEO", 0x01000100, 10, 0, 0x80000010},
                    {"B.GEO", 0x01000200, 20, 248, 0x80000000},
                    {"C.GEO", 0x01000300, 30, 0, 0xC0000004}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const KWPackedFileEntry& e = index->GetEntry(i);
        EXPECT_STREQ(e.m_pName, expected[i].name);
        EXPECT_EQ(e.m_HashCode, expected[i].hash);
        EXPECT_EQ(e.m_Size, expected[i].size);
        EXPECT_EQ(e.m_Kind, expected[i].kind);
        EXPECT_EQ(e.m_TypeWord, expected[i].typeWord);
        EXPECT_EQ(e.m_pFile, nullptr);
    }
    EXPECT_EQ(index->m_TotalSize, 60);
    EXPECT_EQ(index->m_HighestVolume, 2);

    const KWPackedFileEntry& c = index->GetEntry(2);
    for (const KWPackedFilePiece& p : c.m_Pieces) {
        EXPECT_EQ(p.m_Offset, 300);
        EXPECT_EQ(p.m_Volume, 0);
    }
    const KWPackedFileEntry& a = index->GetEntry(0);
    // Beyond the three pieces: piece 0 again.
    const KWPackedFilePiece aPieces[4] = {{100, 1}, {110, 2}, {120, 0}, {100, 1}};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(a.m_Pieces[p].m_Offset, aPieces[p].m_Offset) << "piece " << p;
        EXPECT_EQ(a.m_Pieces[p].m_Volume, aPieces[p].m_Volume) << "piece " << p;
    }
    EXPECT_TRUE(index->GetEntry(1).IsPresent());  // kind 248 stays present
    EXPECT_EQ(a.m_pOwner, &index->m_Descriptor);
    delete index;
}

TEST(KWPackedFileIndex, VolumeNamesComeFromTheIndexFileName)
{
    PackedIndexBuilder b;
    b.HighestVolume(2).AddEntry("X", 0x01000001, 0, 1, {{0, 0}});
    KWPackedFileIndex* index = Parsed(b, "FILELIST.BIN");
    ASSERT_EQ(index->m_VolumeNames.GetCount(), 3);
    EXPECT_STREQ(index->GetVolumeName(0), "FILELIST.000");
    EXPECT_STREQ(index->GetVolumeName(1), "FILELIST.001");
    EXPECT_STREQ(index->GetVolumeName(2), "FILELIST.002");
    EXPECT_STREQ(index->GetVolumeName(3), "");
    delete index;
}

TEST(KWPackedFileIndex, HashCodeAndKindRules)
{
    PackedIndexBuilder b;
    b.AddEntry("GEO1", 0x01000042, 0, 1, {{0, 0}})    // 0: keeps its code
        .AddEntry("GEO2", 0x01000042, 0, 1, {{0, 0}})  // 1: repeated geometry code -> index form
        .AddEntry("TEXT", 0x45000001, 0, 1, {{0, 0}})  // 2: other types -> index form
        .AddEntry("HIDDEN", 0x01000077, 3, 1, {{0, 0}})     // 3: kind 3: absent, index form
        .AddEntry("STREAM", 0x2100c000, 5, 1, {{0, 0}})     // 4: stream kind 5: present
        .AddEntry("BADSTREAM", 0x2100d000, 7, 1, {{0, 0}})  // 5: stream kind 7: absent, keeps code
        .AddEntry("NEGSTREAM", 0x2100e000, -1, 1, {{0, 0}});  // 6: kind -1: present
    KWPackedFileIndex* index = Parsed(b);
    ASSERT_EQ(index->GetEntryCount(), 7);
    auto byName = [&](const char* n) { return index->FindByName(n); };

    EXPECT_EQ(byName("GEO1")->m_HashCode, 0x01000042u);
    EXPECT_EQ(byName("GEO2")->m_HashCode, 0x81000001u);
    EXPECT_EQ(byName("TEXT")->m_HashCode, 0x81000002u);
    EXPECT_EQ(byName("HIDDEN")->m_HashCode, 0x81000003u);
    EXPECT_FALSE(byName("HIDDEN")->IsPresent());
    EXPECT_TRUE(byName("STREAM")->IsPresent());
    EXPECT_EQ(byName("BADSTREAM")->m_HashCode, 0x2100d000u);
    EXPECT_FALSE(byName("BADSTREAM")->IsPresent());
    EXPECT_TRUE(byName("NEGSTREAM")->IsPresent());
    EXPECT_TRUE(byName("GEO2")->IsPresent());

    // The replaced entries stay reachable by name and by their index-form code.
    EXPECT_EQ(index->FindByHash(0x01000042)->m_pName, std::string("GEO1"));
    EXPECT_EQ(index->FindByHash(0x81000001)->m_pName, std::string("GEO2"));

    // The queue's lookups skip absent entries: kind 3 is seen by no lookup.
    KWFile* file = new KWFile();
    byName("HIDDEN")->m_pFile = file;
    byName("GEO1")->m_pFile = nullptr;
    {
        QueueOf queue{index};
        EXPECT_EQ(g_LoadQueue->FindEntryByName("hidden"), nullptr);
        EXPECT_EQ(g_LoadQueue->FindEntryByHash(0x81000003), nullptr);
        EXPECT_EQ(g_LoadQueue->FindEntryByFile(file), nullptr);
        EXPECT_EQ(index->FindByFile(file), byName("HIDDEN"));
        EXPECT_EQ(g_LoadQueue->FindEntryByHash(0x2100c000), byName("STREAM"));
        EXPECT_EQ(g_LoadQueue->FindEntryByHash(0x2100d000), nullptr);
        // Filling a request ignores the present bit.
        KWFileRequest request;
        request.Reset(0, 0);
        g_LoadQueue->FillSections(&request, KWString("HIDDEN"));
        EXPECT_EQ(request.m_Sections[0].m_Packed, 1);
        EXPECT_STREQ(request.m_Sections[0].m_pSource, "FILELIST.000");
    }
    delete file;
}

TEST(KWPackedFileIndex, LookupsByHashNameAndFile)
{
    PackedIndexBuilder b;
    for (int i = 0; i < 8; ++i)
        b.AddEntry("FILE" + std::to_string(i) + ".BIN", 0x01000100 - uint32_t(i), 0, i, {{i, 0}});
    b.AddEntry("FILELIST.BIN", 0x01000001, 0, 5, {{0, 0}});
    KWPackedFileIndex* index = Parsed(b);

    EXPECT_STREQ(index->FindByName("filelist.bin")->m_pName, "FILELIST.BIN");
    EXPECT_STREQ(index->FindByName("FiLe3.BiN")->m_pName, "FILE3.BIN");
    EXPECT_EQ(index->FindByName("FILE9.BIN"), nullptr);
    EXPECT_EQ(index->FindByName(""), nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(index->FindByHash(0x01000100 - uint32_t(i))->m_Size, i);
    EXPECT_EQ(index->FindByHash(0x01000200), nullptr);

    // Sorted by name the hash search scans, and still finds every code.
    index->SortByName();
    EXPECT_EQ(index->m_SortFlag, KWPackedFileIndex::kByName);
    EXPECT_STREQ(index->GetEntry(0).m_pName, "FILE0.BIN");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(index->FindByHash(0x01000100 - uint32_t(i))->m_Size, i);
    EXPECT_STREQ(index->FindByName("file5.bin")->m_pName, "FILE5.BIN");
    delete index;

    // Four entries or fewer: a linear scan.
    PackedIndexBuilder small;
    for (int i = 0; i < 4; ++i) small.AddEntry(std::string("S").append(std::to_string(i)), 0x01000010 + uint32_t(i), 0, i, {{0, 0}});
    KWPackedFileIndex* few = Parsed(small);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(few->FindByHash(0x01000010 + uint32_t(i))->m_Size, i);
    delete few;
}

TEST(KWPackedFileIndex, NameLookupTakesTheFirstMatchInEntryOrderAndIndexesInMountOrder)
{
    PackedIndexBuilder b;
    b.AddEntry("same.bin", 0x01000002, 0, 2, {{0, 0}}).AddEntry("SAME.BIN", 0x01000001, 0, 1, {{0, 0}});
    KWPackedFileIndex* index = Parsed(b);
    EXPECT_EQ(index->FindByName("Same.Bin")->m_Size, 1);  // sorted by hash: 0x01000001 first
    index->SortByName();
    EXPECT_EQ(index->FindByName("Same.Bin")->m_Size, 1);  // "SAME.BIN" < "same.bin"

    PackedIndexBuilder second;
    second.AddEntry("OTHER.BIN", 0x01000005, 0, 50, {{0, 0}})
        .AddEntry("HIDE.BIN", 0x01000006, 9, 60, {{0, 0}});
    PackedIndexBuilder third;
    third.AddEntry("OTHER.BIN", 0x01000007, 0, 70, {{0, 0}}).AddEntry("HIDE.BIN", 0x01000008, 0, 80, {{0, 0}});
    KWPackedFileIndex* two = Parsed(second, "FLISTENG.BIN");
    KWPackedFileIndex* three = Parsed(third, "THIRD.BIN");
    QueueOf queue{index, two, three};
    EXPECT_EQ(g_LoadQueue->FindEntryByName("other.bin")->m_Size, 50);
    // Absent in the second index: the search goes on to the third.
    EXPECT_EQ(g_LoadQueue->FindEntryByName("hide.bin")->m_Size, 80);
    KWFileRequest request;
    request.Reset(0, 0);
    g_LoadQueue->FillSections(&request, KWString("hide.bin"));
    EXPECT_STREQ(request.m_Sections[0].m_pSource, "FLISTENG.000");
    // In no index: a loose file (the sections point at the name the caller keeps).
    const KWString loose("LOOSE\\NAME.BIN");
    g_LoadQueue->FillSections(&request, loose);
    for (const KWFileSection& s : request.m_Sections) {
        EXPECT_STREQ(s.m_pSource, "LOOSE\\NAME.BIN");
        EXPECT_EQ(s.m_Offset, 0);
        EXPECT_EQ(s.m_Packed, 0);
    }
}

TEST(KWPackedFileIndex, MalformedIndexesMountEmpty)
{
    PackedIndexBuilder good;
    good.AddEntry("ONE.BIN", 0x01000001, 0, 10, {{0, 0}})
        .AddEntry("TWO.BIN", 0x01000002, 0, 10, {{0, 1}, {4, 1}})
        .AddEntry("S1", 0x2100c000, 0, 10, {{0, 0}});
    const std::vector<uint8_t> base = good.Build();
    const size_t table = good.NameTableOffset();
    const size_t entry1 = good.EntryOffset(1);

    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> breakIt;
    } cases[] = {
        {"version 6", [](std::vector<uint8_t>& v) { Put32(v, 0, 6); }},
        {"shorter than the header", [](std::vector<uint8_t>& v) { v.resize(19); }},
        {"entry count past the end", [](std::vector<uint8_t>& v) { Put32(v, 8, 0x10000000); }},
        {"one entry more than written", [](std::vector<uint8_t>& v) { Put32(v, 8, 4); }},
        {"no pieces", [&](std::vector<uint8_t>& v) { Put32(v, entry1 + 16, 0); }},
        {"pieces past the end", [&](std::vector<uint8_t>& v) { Put32(v, entry1 + 16, 0x20000000); }},
        {"volume above the highest", [&](std::vector<uint8_t>& v) { Put32(v, entry1 + 32, 2); }},
        {"negative volume", [&](std::vector<uint8_t>& v) { Put32(v, entry1 + 24, 0xFFFFFFFF); }},
        {"name table past the end", [](std::vector<uint8_t>& v) { Put32(v, 16, uint32_t(v.size())); }},
        {"name table before the file", [](std::vector<uint8_t>& v) { Put32(v, 16, 0xFFFFFF00); }},
        {"name past the end", [&](std::vector<uint8_t>& v) { Put32(v, table + 4, 0x7FFFFFF0); }},
        {"name before the file", [&](std::vector<uint8_t>& v) { Put32(v, table + 4, uint32_t(-int32_t(table) - 8)); }},
        {"last name without terminator", [](std::vector<uint8_t>& v) { v.pop_back(); }},
        {"repeated stream code", [&](std::vector<uint8_t>& v) { Put32(v, good.EntryOffset(0) + 4, 0x2100c000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = base;
        c.breakIt(bytes);
        KWPackedFileIndex index;
        EXPECT_FALSE(index.Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
        EXPECT_EQ(index.GetEntryCount(), 0);
        EXPECT_EQ(index.FindByName("ONE.BIN"), nullptr);
        EXPECT_EQ(index.FindByHash(0x01000001), nullptr);
    }
    std::vector<uint8_t> bytes = base;
    KWPackedFileIndex index;
    EXPECT_TRUE(index.Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
    EXPECT_EQ(index.GetEntryCount(), 3);

    // A name table just past the end of the index data is refused even where the memory
    // behind the data holds slots that lead back to the names inside it.
    std::vector<uint8_t> past = base;
    const size_t end = past.size();
    past.resize(end + 3 * 4);
    for (size_t i = 0; i < 3; ++i)
        Put32(past, end + 4 * i, uint32_t(int32_t(good.NameOffset(i)) - int32_t(end + 4 * i)));
    Put32(past, 16, uint32_t(end - 16));
    std::vector<uint8_t> inside = past;  // Parse unscrambles in place: a copy for the second run
    KWPackedFileIndex beyond;
    EXPECT_FALSE(beyond.Parse(past.data(), uint32_t(end), "FILELIST.BIN"));
    EXPECT_EQ(beyond.GetEntryCount(), 0);
    // The same bytes with the slots inside the data: accepted.
    KWPackedFileIndex within;
    EXPECT_TRUE(within.Parse(inside.data(), uint32_t(inside.size()), "FILELIST.BIN"));
    EXPECT_STREQ(within.FindByHash(0x2100c000)->m_pName, "S1");
}

TEST(KWPackedFileIndex, EntriesTheirVolumesCannotHoldAreLeftOut)
{
    // Volume 0 holds 100 bytes, volume 1 holds 50.
    PackedIndexBuilder b;
    b.AddEntry("FITS", 0x01000001, 0, 100, {{0, 0}})                 // fills volume 0 exactly
        .AddEntry("ENDS", 0x01000002, 0, 10, {{40, 1}})                // ends at volume 1's end
        .AddEntry("PAST", 0x01000003, 0, 11, {{40, 1}})                // one byte past it
        .AddEntry("SECOND", 0x01000004, 0, 10, {{0, 0}, {45, 1}})      // its second piece is past
        .AddEntry("NEGOFFSET", 0x01000005, 0, 5, {{-1, 0}})            // before the volume's start
        .AddEntry("NEGSIZE", 0x01000006, 0, -3, {{0, 0}})              // a negative size
        .AddEntry("EMPTY", 0x01000007, 0, 0, {{100, 0}});              // no bytes, at the end
    KWPackedFileIndex* index = Parsed(b);
    ASSERT_EQ(index->GetEntryCount(), 7);
    const uint32_t sizes[] = {100, 50};
    EXPECT_EQ(index->RefuseEntriesPastVolumes(sizes), 4);
    EXPECT_EQ(index->GetEntryCount(), 3);
    EXPECT_EQ(index->m_TotalSize, 110);
    const struct {
        const char* name;
        uint32_t hash;
        bool kept;
    } entries[] = {{"FITS", 0x01000001, true},       {"ENDS", 0x01000002, true},
                   {"PAST", 0x01000003, false},      {"SECOND", 0x01000004, false},
                   {"NEGOFFSET", 0x01000005, false}, {"NEGSIZE", 0x01000006, false},
                   {"EMPTY", 0x01000007, true}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(index->FindByName(e.name) != nullptr, e.kept);
        EXPECT_EQ(index->FindByHash(e.hash) != nullptr, e.kept);
    }
    // Volumes that hold everything left: nothing more is refused.
    EXPECT_EQ(index->RefuseEntriesPastVolumes(sizes), 0);
    EXPECT_EQ(index->GetEntryCount(), 3);
    delete index;
}

// Everything an index holds (names, entries, volume names, the name table) goes back to
// the heap: when the index is destroyed, and when a second parse replaces the first.
TEST_F(PackedIndexMemory, AnIndexGivesBackEveryBlock)
{
    PackedIndexBuilder b;
    for (int i = 0; i < 20; ++i)
        b.AddEntry("F" + std::to_string(i), 0x01000100 + uint32_t(i), 0, 10, {{10 * i, i % 3}});
    const std::vector<uint8_t> built = b.Build();
    const uint32_t sizes[] = {1000, 1000, 100};
    {
        SCOPED_TRACE("destroyed");
        std::vector<uint8_t> bytes = built;
        auto* index = new KWPackedFileIndex();
        ASSERT_TRUE(index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
        EXPECT_GT(index->RefuseEntriesPastVolumes(sizes), 0);
        index->SortByName();
        EXPECT_NE(index->FindByName("f3"), nullptr);
        delete index;
        EXPECT_TRUE(HeapIsEmpty());
    }
    {
        SCOPED_TRACE("parsed again");
        std::vector<uint8_t> first = built, second = built;
        auto* index = new KWPackedFileIndex();
        ASSERT_TRUE(index->Parse(first.data(), uint32_t(first.size()), "FILELIST.BIN"));
        Put32(second, 0, 6);  // the second parse fails: the index is left empty
        EXPECT_FALSE(index->Parse(second.data(), uint32_t(second.size()), "FILELIST.BIN"));
        EXPECT_EQ(index->GetEntryCount(), 0);
        EXPECT_EQ(index->FindByName("F3"), nullptr);
        delete index;
        EXPECT_TRUE(HeapIsEmpty());
    }
}

// The fuzz entry point over the generated data set's index with its volume's size: the
// seed is accepted; every truncation and random changes of it end without a crash or an
// overrun (the sanitizers watch). Cut to the index's own size, the volume holds none of
// the files: the index is still accepted.
TEST(KWPackedFileIndex, FuzzEntryPointSurvivesTheCorpus)
{
    const std::vector<uint8_t> seed = TestSupport::FuzzSeeds::PackedIndex();
    EXPECT_TRUE(FuzzMountPackedIndex(seed.data(), seed.size()));
    std::vector<uint8_t> noVolume = seed;
    noVolume.resize(seed.size() - 4);
    EXPECT_TRUE(FuzzMountPackedIndex(noVolume.data(), noVolume.size()));
    // The length word's count of index bytes is capped at what the input holds: the index
    // whole is mounted, one byte short it is refused (its last name loses its
    // terminator), though the bytes just past the input would complete it.
    uint32_t indexBytes = 0;
    std::memcpy(&indexBytes, seed.data(), 4);
    ASSERT_LT(size_t(4) + indexBytes, seed.size());
    EXPECT_TRUE(FuzzMountPackedIndex(seed.data(), 4 + indexBytes));
    EXPECT_FALSE(FuzzMountPackedIndex(seed.data(), 4 + indexBytes - 1));
    for (size_t n = 0; n < seed.size(); n += 3) FuzzMountPackedIndex(seed.data(), n);
    KWRandom random(99);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> m = seed;
        const int changes = 1 + int(random.Next() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = random.Next() % m.size();
            if (random.Next() % 2) m[at] = uint8_t(random.Next());
            else m[at] ^= uint8_t(1u << (random.Next() % 8));
        }
        FuzzMountPackedIndex(m.data(), m.size());
    }
}
