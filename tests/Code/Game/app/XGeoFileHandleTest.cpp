// Geometry-file handles over a built file: item lists, keyed text tables across
// sub-zone objects, malformed objects, releasing, data-table records, and the
// animation-link lookup.
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XRandomPickTable.h"
#include "Code/Pc/XTovrelApp.h"
#include "Code/Game/app/XPatternTable.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <string>

using namespace TestSupport;

namespace {

constexpr HashCode kFile = 0x01000030;
constexpr HashCode kItems = 0x14000001, kTexts = 0x14000002, kBadTexts = 0x14000003, kBadTable = 0x14000004;
constexpr HashCode kRecords = 0x14000005;
std::vector<uint8_t> W(const std::vector<uint32_t>& words) { return ContinuePointStreamBuilder::Words(words); }

// `itemsBlob` receives the blob of the item list entity.
GeoFileBuilder DataFile(int* itemsBlob = nullptr)
{
    GeoFileBuilder b(kFile);
    const int items =
        b.AddItemList(0, {{true, 2, W({1, 2, 3, 4})}, {false, 0, {}}, {true, 1, W({5, 6})}, {true, 0x10000000, W({7})}});
    if (itemsBlob) *itemsBlob = items;
    b.AddEntry(kGeoType20, kItems, items);
    // 0x45000006's two-word data record is the last thing in the part.
    b.AddTextTable(0, 0x23000001, {{0x45000001, u"Caf\u00e9", true, {}}, {0x45000003, u"first", true, {}},
                                   {0x45000006, u"", false, W({7, 0x1AF00001}), true}});
    b.AddTextTable(0, 0x23000002, {{0x45000002, u"two", true, W({0xAA})}, {0x45000003, u"second", true, {}}, {0x45000004, u"", false, {}}});
    const int broken = b.AddTextTable(0, 0x23000003, {{0x45000005, u"lost", true, {}}});
    b.Put32(broken, 4, 0x0FFFFFFF);  // an entry count far past its part
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0x23000001, 0, 9, 1}));  // a code and an index past the table
    b.AddEntry(kGeoType20, kBadTexts, b.AddKeyedTable(0, {2}));
    const int huge = b.AddKeyedTable(0, {0, 1});
    b.Put32(huge, 0, 0x10000000);
    b.AddEntry(kGeoType20, kBadTable, huge);
    // 12-byte records, the second an empty slot.
    b.AddEntry(kGeoType20, kRecords, b.AddItemList(0, {{true, 3, W({1, 10, 11, 0xFFFFFFFF, 20, 21, 3, 30, 31})}}));
    return b;
}

struct Record12 {
    uint32_t m_Words[3];
};

class GeoHandleTest : public ::testing::Test {
protected:
    void SetUp() override { set.Mount({{kFile, GeoFileSet::Bytes(DataFile())}}); }
    GeoFileSet set;
};

}  // namespace

TEST_F(GeoHandleTest, ItemListsByIndex)
{
    XGeoFileHandle h;
    int32_t count = 0;
    EXPECT_FALSE(h.Open(kFile, kItems, false));  // not loaded and not asked to load
    EXPECT_EQ(h.GetItem(0, count), nullptr);
    EXPECT_EQ(count, -1);
    ASSERT_TRUE(h.Open(kFile, kItems, true));
    EXPECT_EQ(h.m_AlreadyLoaded, 0);
    const uint8_t* item = h.GetItem(0, count);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(item[12], 4);
    struct Case {
        int32_t index;
        int32_t count;
    } cases[] = {{1, -1}, {2, 1}, {4, -1}, {-1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(h.GetItem(c.index, count) != nullptr, c.count >= 0) << c.index;
        EXPECT_EQ(count, c.count) << c.index;
    }
    // A record count whose records pass the part reads as absent when sized.
    EXPECT_NE(h.GetItem(3, count), nullptr);
    EXPECT_EQ(h.GetItemRecords(3, 8, count), nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_NE(h.GetItemRecords(2, 8, count), nullptr);
    EXPECT_FALSE(h.Open(kFile, 0x14000099, false));  // a missing entity, the file bound
    EXPECT_EQ(h.GetEntityRecord(), nullptr);
    h.Release();
}

TEST_F(GeoHandleTest, KeyedTextsAcrossSubZoneObjects)
{
    XGeoFileHandle h;
    ASSERT_TRUE(h.Open(kFile, kTexts, true));
    KWWideString s;
    s.AssignText(">");
    EXPECT_TRUE(h.AppendText(0x45000001, s));
    EXPECT_TRUE(h.AppendText(0x45000003, s));  // in both objects: the first listed wins
    EXPECT_TRUE(h.AppendText(0x45000002, s));
    EXPECT_EQ(std::u16string(s.Data()), u">Caf\u00e9firsttwo");
    EXPECT_FALSE(h.AppendText(0x45000004, s));  // an entry without a text
    EXPECT_FALSE(h.AppendText(0x45000009, s));
    EXPECT_EQ(std::u16string(s.Data()), u">Caf\u00e9firsttwo");
    ASSERT_NE(h.GetItemRecord(0x45000004), nullptr);
    ASSERT_NE(h.GetItemData(0x45000002), nullptr);
    EXPECT_EQ(h.GetItemData(0x45000002)[0], 0xAA);
    EXPECT_EQ(h.GetItemData(0x45000001), nullptr);

    // Malformed objects and tables read as absent.
    XGeoFileHandle bad, table;
    ASSERT_TRUE(bad.Open(kFile, kBadTexts, false));
    EXPECT_EQ(bad.m_AlreadyLoaded, 1);
    EXPECT_EQ(bad.GetItemRecord(0x45000005), nullptr);
    ASSERT_TRUE(table.Open(kFile, kBadTable, false));
    EXPECT_EQ(table.GetItemRecord(0x45000001), nullptr);
    h.Release();
}

TEST_F(GeoHandleTest, TheApplicationsTextsComeFromItsBoundHandle)
{
    XGeoFileHandle h;
    ASSERT_TRUE(h.Open(kFile, kTexts, true));
    XTovrelApp app;
    app.m_pTextHandle = &h;
    KWWideString s;
    s.AssignText(">");
    EXPECT_TRUE(app.GetText(0x45000001, s, "!X"));  // appended as stored: 16-bit units
    EXPECT_FALSE(app.GetText(0x45000009, s, "!X"));  // not held: the fallback
    EXPECT_EQ(std::u16string(s.Data()), u">Caf\u00e9!X");
    app.m_pTextHandle = nullptr;
    h.Release();
}

// The sized reads give the bytes from what they found to the end of the part that holds
// it, and 0 (with null) when nothing is found.
TEST_F(GeoHandleTest, SizedReadsGiveTheRoomToThePartsEnd)
{
    int itemsBlob = -1;
    const GeoFileBuilder::Built built = DataFile(&itemsBlob).Build();
    const size_t itemsRoom = size_t(built.residentEnds[0]) - built.blobOffsets.at(itemsBlob);
    ASSERT_GT(itemsRoom, 40u);
    XGeoFileHandle unbound;
    size_t room = 99;
    EXPECT_EQ(unbound.GetEntityRecord(room), nullptr);
    EXPECT_EQ(room, 0u);
    XGeoFileHandle items, texts, missing;
    ASSERT_TRUE(items.Open(kFile, kItems, true));
    room = 99;
    ASSERT_NE(items.GetEntityRecord(room), nullptr);
    EXPECT_EQ(items.GetEntityRecord(room), items.GetEntityRecord());
    EXPECT_EQ(room, itemsRoom);
    EXPECT_FALSE(missing.Open(kFile, 0x14000099, false));
    room = 99;
    EXPECT_EQ(missing.GetEntityRecord(room), nullptr);
    EXPECT_EQ(room, 0u);

    ASSERT_TRUE(texts.Open(kFile, kTexts, false));
    room = 99;
    const uint8_t* data = texts.GetItemData(0x45000006, room);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data, texts.GetItemData(0x45000006));
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(room, 8u);
    for (HashCode code : {HashCode(0x45000001), HashCode(0x45000009)}) {  // no data, no entry
        room = 99;
        EXPECT_EQ(texts.GetItemData(code, room), nullptr) << std::hex << code;
        EXPECT_EQ(room, 0u) << std::hex << code;
    }
    items.Release();
}

// A sub-zone object ending its part whose entry count reaches one entry past the part's
// end reads as absent; with its true count its entries are found.
TEST(GeoHandleBounds, ObjectWhoseEntriesPassThePartEndIsAbsent)
{
    for (const bool overCount : {false, true}) {
        GeoFileSet set;
        GeoFileBuilder b(kFile);
        const int object = b.AddTextTable(0, 0x23000001, {{0x45000001, u"one", true, {}}, {0x45000002, u"two", true, {}}});
        b.PlaceAtPartEnd(object);
        if (overCount) b.Put32(object, 4, 3);
        b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
        set.Mount({{kFile, GeoFileSet::Bytes(b)}});
        XGeoFileHandle h;
        ASSERT_TRUE(h.Open(kFile, kTexts, true));
        EXPECT_EQ(h.GetItemRecord(0x45000002) != nullptr, !overCount) << overCount;
        h.Release();
    }
}

// A language's sub-file is the code plus the language index times 0x20000: with the
// file bound, language 1 of 0x08010063 loads the part 0x08030063; a language without its
// part, or an unbound handle, loads nothing.
TEST(GeoHandleLanguage, IndexedSubFileOfTheLanguage)
{
    GeoFileSet set;
    GeoFileBuilder b(kFile);
    b.AddEntry(kGeoType20, kItems, b.AddItemList(0, {{true, 1, W({1, 2})}}));
    b.AddEntityEntry(0x02000010, b.AddEntity(b.AddPart(0x08030063)));
    set.Mount({{kFile, GeoFileSet::Bytes(b)}});
    XGeoFileHandle unbound;
    EXPECT_FALSE(unbound.LoadIndexedSubFile(0x08010063, 1, false));
    XGeoFileHandle h;
    ASSERT_TRUE(h.Open(kFile, kItems, true));
    KWGeoFileHeader* image = GetGeoFile(kFile)->GetImage();
    EXPECT_FALSE(h.LoadIndexedSubFile(0x08010063, 0, false));
    EXPECT_NE(image->GetSubFileState(0x08030063, false), KWGeoSubFile::Loaded);
    EXPECT_TRUE(h.LoadIndexedSubFile(0x08010063, 1, false));
    EXPECT_EQ(image->GetSubFileState(0x08030063, false), KWGeoSubFile::Loaded);
    image->ReleaseAllSubFiles();
    h.Release();
}

TEST_F(GeoHandleTest, ReleaseFreesOnlyAFileThisHandleLoaded)
{
    XGeoFileHandle loader, borrower;
    ASSERT_TRUE(loader.Open(kFile, kItems, true));
    ASSERT_TRUE(borrower.Open(kFile, kItems, false));
    borrower.Release();
    EXPECT_TRUE(borrower.IsBound());
    ASSERT_NE(GetGeoFile(kFile)->GetImage(), nullptr);
    loader.Release();
    EXPECT_FALSE(loader.IsBound());
    EXPECT_EQ(GetGeoFile(kFile)->GetImage(), nullptr);
    EXPECT_EQ(GetGeoFile(kFile)->GetState(), KWFile::NotLoaded);
}

TEST_F(GeoHandleTest, RecordTablesDropEmptySlots)
{
    GrowableArray<Record12> records{0, 16};
    ASSERT_TRUE(LoadRecordTable(records, kFile, kRecords, 0));
    ASSERT_EQ(records.GetCount(), 2);
    EXPECT_EQ(records[0].m_Words[0], 1u);
    EXPECT_EQ(records[1].m_Words[2], 31u);
    EXPECT_EQ(GetGeoFile(kFile)->GetImage(), nullptr);  // the temporary handle released it
    // A missing item, entity or file leaves the array as it was.
    for (HashCode entity : {kRecords, kItems, HashCode(0x14000077)}) {
        const int32_t item = entity == kRecords ? 1 : 3;
        EXPECT_FALSE(LoadRecordTable(records, kFile, entity, item)) << std::hex << entity;
        EXPECT_EQ(records.GetCount(), 2);
    }
    EXPECT_FALSE(LoadRecordTable(records, 0x01000077, kRecords, 0));
}

TEST(GeoDataTables, RandomPickAndPatternSources)
{
    GeoFileSet set;
    GeoFileBuilder picks(XRandomPickTable::kSourceFile);
    picks.AddEntry(kGeoType20, XRandomPickTable::kSourceEntity,
                   picks.AddItemList(0, {{true, 5, W({7, 1, 9, 1, 0xFFFFFFFF, 1, 3, 0xFFFFFFFF, 4, 0x45080000})}}));
    GeoFileBuilder patterns(XPatternTable::kSourceFile);
    patterns.AddEntry(kGeoType20, XPatternTable::kSourceEntity,
                      patterns.AddItemList(0, {{true, 2, W({5, 0x3f800000, 0x51000000, 1})},
                                               {true, 3, W({5, 0x102, 6, 1, 5, 3})}}));
    set.Mount({{XRandomPickTable::kSourceFile, GeoFileSet::Bytes(picks)},
               {XPatternTable::kSourceFile, GeoFileSet::Bytes(patterns)}});
    XRandomPickTable table;
    table.Load();
    ASSERT_EQ(table.m_Lists.GetCount(), 1);
    ASSERT_NE(table.FindList(1), nullptr);
    EXPECT_EQ(table.FindList(1)->m_Values.GetCount(), 2);
    XPatternTable pt;
    pt.Load();
    ASSERT_EQ(pt.m_Patterns.GetCount(), 1);
    const XPattern* p = pt.Find(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_Value, 0x3f800000u);
    EXPECT_EQ(GetByteAt(p, 0), 0x02);  // the low byte of the word
    EXPECT_EQ(GetByteAt(p, 1), 3);
    EXPECT_EQ(GetByteAt(p, 2), 0);
}

TEST(GeoDataTables, AnimationLinkData)
{
    GeoFileSet set;
    GeoFileBuilder b(kFile);
    const int dummy = b.AddBlob(0, W({0, 0, 0, 0}), 4);
    // Command blocks of one command each (its offset 4 reaches the record after it).
    const int command = b.AddBlob(0, W({1, 4, 0x0c000002, 0x0a000001, 0}), 4);
    const int orphan = b.AddBlob(0, W({1, 4, 0x0c000002, 0x0a000009, 0}), 4);
    // The last pair sits under index 0xFFFFFF, which no entry of the file has: a key
    // the file lacks must not reach it.
    const int pairs = b.AddBlob(0, W({0, 0, 2, 0, 3, 0, 0x00FFFFFF, 0}), 4);
    b.PointTo(pairs, 4, command);
    b.PointTo(pairs, 20, orphan);
    b.PointTo(pairs, 28, command);
    b.AddEntry(kGeoType9, 0x09000001, dummy);
    b.AddEntry(kGeoType9, 0x09000002, pairs);
    b.SetEntryWord16(kGeoType9, 0x09000002, 4);
    b.AddEntry(kGeoType9, 0x09000003, dummy);
    b.AddEntry(kGeoType9, 0x09000004, dummy);
    b.AddEntry(kGeoType9, 0x09000005, dummy);  // a set without pairs
    // A play list of one group (layer 0, one entry, weight 1.0).
    b.AddEntry(kGeoType10, 0x0a000001, b.AddBlob(0, W({0x00010000, 0x3f800000, 0x03000042, 0, 0}), 4));
    b.SetEntryWord16(kGeoType10, 0x0a000001, 1);
    set.Mount({{kFile, GeoFileSet::Bytes(b)}});
    const KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->GetImage(), nullptr);
    EXPECT_TRUE(GeoFileHasType9Entry(file, 0x09000005));
    EXPECT_FALSE(GeoFileHasType9Entry(file, 0x09000006));
    EXPECT_FALSE(GeoFileHasType9Entry(nullptr, 0x09000005));
    struct Case {
        HashCode a, b, result;
    } cases[] = {
        {0x09000001, 0x09000002, 0x03000042},
        {0x09000099, 0x09000002, 0xFFFFFFFF},  // a absent
        {0x09000001, 0x09000099, 0xFFFFFFFF},  // b absent
        {0x09000001, 0x09000005, 0xFFFFFFFF},  // no pairs
        {0x09000002, 0x09000002, 0xFFFFFFFF},  // no pair for a's index
        {0x09000003, 0x09000002, 0xFFFFFFFF},  // a null offset
        {0x09000004, 0x09000002, 0xFFFFFFFF},  // a code without a play list
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAnimationLinkData(file, c.a, c.b), c.result) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(FindAnimationLinkData(nullptr, 0x09000001, 0x09000002), 0xFFFFFFFFu);
}
