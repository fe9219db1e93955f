// The binary buffer's read guard, the continue-point stream (golden bytes, every block
// type through a save-sized area, malformed lengths and counts), the trigger-state
// gather and reader, variables and continue-point recording.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/math/KWVector.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/ArrayItems.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/InventoryDefinitions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

// Streams are padded to this many bytes before they are read, so a reader must find its end by the
// marker and not by the size of the data. The shorter cases pad to 256 for the same reason.
constexpr uint32_t kArea = 51200;
using Words = std::vector<uint32_t>;

// Copies the whole content whatever the read position is, so the result stays valid when the
// buffer is written again.
std::vector<uint8_t> Bytes(const XBinaryBuffer& b) { return {b.GetData(), b.GetData() + b.GetSize()}; }

// A trigger with a scripted state: it writes `record` when it has state, and takes
// (or refuses) what it is handed, noting it.
class ScriptedTrigger : public XTrigger {
public:
    bool hasState = true;
    bool accept = true;
    // The bytes SaveState writes. Left empty, the trigger still reports state but returns a size
    // of 0, which the gather test uses.
    std::vector<uint8_t> record;
    // One entry for each accepted record, in order of arrival, so a test can tell a record that
    // never came from one handed over twice.
    std::vector<std::vector<uint8_t>> read;

    bool HasState() override { return hasState; }
    int32_t SaveState(XBinaryBuffer& buffer) override
    {
        buffer.Append(record.data(), int32_t(record.size()));
        return int32_t(record.size());
    }
    // The flag must be the 7 that the tests pass to LoadTriggerState. A refusal returns before
    // ReadBytes, so the read position stays at the start of the record and the caller has to step
    // over it by its size.
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t flag) override
    {
        EXPECT_EQ(flag, 7);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (!accept) return false;
        buffer.ReadBytes(bytes.data(), size, "test record");
        read.push_back(bytes);
        return true;
    }
};

// A trigger table of n scripted triggers (map index = position), installed in the
// trigger manager for the test's life.
struct TriggerTable {
    // Owns the triggers; the manager's array only holds raw pointers to them. Each one is a
    // separate heap object, so those pointers stay valid while this vector grows.
    std::vector<std::unique_ptr<ScriptedTrigger>> triggers;
    // The map index matches the array position only if the manager's array is empty beforehand, so
    // two tables must not live at once. Trigger i gets the record {i, i+1, i+2}, which makes a
    // mixed-up record visible.
    explicit TriggerTable(int n)
    {
        for (int i = 0; i < n; ++i) {
            triggers.push_back(std::make_unique<ScriptedTrigger>());
            triggers.back()->m_MapIndex = int16_t(i);
            triggers.back()->record = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
            g_TriggerManager.m_Triggers.Add(triggers.back().get());
        }
        g_TriggerManager.m_MapTriggerCount = n;
    }
    // The table is emptied before the triggers go, so the manager never deletes them.
    ~TriggerTable()
    {
        // The destructor body runs before the members are destroyed, so the array is already empty
        // when the unique_ptrs free the triggers.
        g_TriggerManager.m_Triggers.SetCount(0);
        g_TriggerManager.m_MapTriggerCount = 0;
    }
};

}  // namespace

TEST(XBinaryBuffer, ReadGuardMessagesAndCounts)
{
    XBinaryBuffer b;
    const uint32_t words[3] = {1, 2, 3};
    EXPECT_EQ(b.Append(words, 12), 12);
    // The result is the buffer's size after the call, not the number of bytes added: a null source
    // leaves it at 12, and the fourth word is missing in the reads below.
    EXPECT_EQ(b.Append(nullptr, 4), 12);
    uint32_t out[4] = {};
    EXPECT_TRUE(b.ReadInts(out, 0, "nothing"));  // a count of 0 always succeeds
    // Appending does not set a read position, so a read fails here although 12 bytes are present.
    EXPECT_FALSE(b.ReadInts(out, 1, "first"));
    EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), "Read position needs to be reset before reading binary data [first]\n");
    b.SetReadPosition(0);
    EXPECT_TRUE(b.ReadInts(out, 3, "three"));
    EXPECT_EQ(out[2], 3u);
    // The three words moved the position to 12 of 12. A null label shows up as empty brackets in
    // the message.
    EXPECT_FALSE(b.ReadInts(out, 1, nullptr));
    EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), "Not enough binary data to read []\n");

    // Counts from data are checked before the array is resized.
    GrowableArray<uint32_t> ints{0, 4};
    GrowableArray<XFilePair> pairs{0, 4};
    b.SetReadPosition(0);
    // 0x7FFFFFFF words come to 0x1FFFFFFFC bytes, which does not fit in 32 bits, so the check must
    // not rely on a 32-bit product. The two pairs below need 16 bytes where 12 are left.
    EXPECT_FALSE(b.ReadIntArray(ints, 0x7FFFFFFF, "huge"));
    EXPECT_FALSE(b.ReadPairArray(pairs, 2, "pairs"));
    EXPECT_EQ(ints.GetCapacity(), 0);
    EXPECT_EQ(pairs.GetCapacity(), 0);
    // Reading all three words works without another reset, so the two refused reads left the
    // position at 0.
    EXPECT_TRUE(b.ReadIntArray(ints, 3, "ints"));
    EXPECT_EQ(ints[1], 2u);

    // Any negative read position needs a reset, not only -1.
    b.SetReadPosition(-2);
    EXPECT_FALSE(b.ReadInts(out, 1, "negative"));
    EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), "Read position needs to be reset before reading binary data [negative]\n");
}

// 24-byte records: a count of 0 or less reads nothing and checks nothing; a short read
// leaves the position; a whole read moves it past the records.
TEST(XBinaryBuffer, Records24AreReadWholeOrNotAtAll)
{
    XBinaryBuffer b;
    // One leading byte and two records of 24. Each byte holds its own offset, so a copied value
    // shows where it was read from.
    std::vector<uint8_t> bytes(1 + 48);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    b.Append(bytes.data(), int32_t(bytes.size()));
    uint8_t out[48] = {};
    EXPECT_TRUE(b.ReadRecords24(out, 0, "none"));  // even with the position unset
    EXPECT_TRUE(b.ReadRecords24(out, -3, "none"));
    EXPECT_FALSE(b.ReadRecords24(out, 1, "unset"));
    b.SetReadPosition(2);  // 47 bytes left
    // Two records need 48 bytes and 47 are left. The first record alone would fit, yet nothing is
    // copied: out[0] stays 0 instead of becoming 2.
    EXPECT_FALSE(b.ReadRecords24(out, 2, "records"));
    EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), "Not enough binary data to read [records]\n");
    EXPECT_EQ(b.GetReadPosition(), 2);
    EXPECT_EQ(out[0], 0);
    b.SetReadPosition(1);
    EXPECT_TRUE(b.ReadRecords24(out, 2, "records"));
    // 1 + 2 * 24 = 49, the size of the buffer, so the next record has nothing left to read.
    EXPECT_EQ(b.GetReadPosition(), 49);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[47], 48);
    EXPECT_FALSE(b.ReadRecords24(out, 1, "past the end"));
}

// Both file lists lose their storage; their grow steps stay.
TEST(XContinuePointManager, ClearFileListsFreesBothLists)
{
    XContinuePointManager m;
    for (HashCode f : {0x01000031u, 0x01000032u}) m.m_Files.Add(f);
    m.m_SubFiles.Add({0x01000031u, 0x08000001u});
    m.ClearFileLists();
    EXPECT_EQ(m.m_Files.GetData(), nullptr);
    EXPECT_EQ(m.m_Files.GetCapacity(), 0);
    EXPECT_EQ(m.m_Files.GetCount(), 0);
    EXPECT_EQ(m.m_Files.GetGrowStep(), 4);
    EXPECT_EQ(m.m_SubFiles.GetData(), nullptr);
    EXPECT_EQ(m.m_SubFiles.GetCapacity(), 0);
    EXPECT_EQ(m.m_SubFiles.GetCount(), 0);
    EXPECT_EQ(m.m_SubFiles.GetGrowStep(), 16);
}

// A copy takes the other manager's variables, blocks and lists in place of its own; a
// copy onto itself keeps everything.
TEST(XContinuePointManager, CopyFromReplacesEverything)
{
    XContinuePointManager from;
    from.SetVariable(0x58000006, 0x01000071);
    XContinuePointBlock trig;
    // A trigger block's header words are the magic, the byte count of its buffer, the level and
    // the block type 1. The count in word 1 is filled in by hand here and has to match the three
    // appended bytes.
    trig.m_Header[0] = 0xBBBB0001;
    trig.m_Header[2] = 0x01000071;
    trig.m_Header[3] = 1;
    trig.m_Buffer.Append("\x01\x02\x03", 3);
    trig.m_Header[1] = 3;
    from.AddTriggerBlock(trig);
    XContinuePointBlock inv;
    // An inventory block held in memory uses its header differently: word 0 is the table's index
    // and word 1 the size of one record.
    inv.m_Header[0] = 2;
    inv.m_Header[1] = 8;
    from.AddInventoryBlock(inv);
    from.m_Files.Add(0x01000071);
    from.m_SubFiles.Add({0x01000071, 0x08000002});

    XContinuePointManager to;
    to.SetVariable(0x58000001, 5);
    XContinuePointBlock old;
    old.m_Header[2] = 0x01000015;
    to.AddTriggerBlock(old);
    old.m_Header[0] = 1;
    to.AddInventoryBlock(old);
    to.m_Files.Add(0x01000015);
    to.m_SubFiles.Add({0x01000015, 0x08000001});
    to.CopyFrom(from);
    // The checks below run after both copies, so a CopyFrom that emptied its target before looking
    // at the source would lose everything here and fail them.
    to.CopyFrom(to);

    EXPECT_EQ(to.GetVariableCount(), 1);
    EXPECT_EQ(to.GetVariable(0x58000006, 0), 0x01000071u);
    ASSERT_EQ(to.GetTriggerBlockCount(), 1);
    EXPECT_EQ(to.GetTriggerBlock(0)->m_Header[2], 0x01000071u);
    EXPECT_EQ(Bytes(to.GetTriggerBlock(0)->m_Buffer), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(to.GetInventoryBlockCount(), 1);
    EXPECT_EQ(to.GetInventoryBlock(0)->m_Header[0], 2u);
    EXPECT_EQ(Items(to.m_Files), (std::vector<HashCode>{0x01000071}));
    EXPECT_EQ(Items(to.m_SubFiles), (std::vector<XFilePair>{{0x01000071, 0x08000002}}));
    // The copy owns its blocks: the original's stay as they were.
    EXPECT_NE(to.GetTriggerBlock(0), from.GetTriggerBlock(0));
    XBinaryBuffer a, b;
    from.WriteContinuePoint(a);
    to.WriteContinuePoint(b);
    // Comparing the written streams also covers what the single checks leave out, such as the
    // order of the blocks and the remaining header words.
    EXPECT_EQ(Bytes(a), Bytes(b));
}

// Pins the stream format itself, which a round trip cannot do: a writer and a reader changed in
// the same way would still agree with each other.
TEST(XContinuePointStream, VariablesAloneGoldenBytes)
{
    XContinuePointManager m;
    m.SetVariable(0x58000001, 2);
    XBinaryBuffer out;
    EXPECT_TRUE(m.WriteContinuePoint(out));
    // Little-endian words: magic 0xCCCC0002, payload size 8, a zero word and type 2 form the
    // 16-byte header; then come the key 0x58000001, its value 2 and the end marker 0x00ABCDEF.
    // That makes 16 + 8 + 4 = 28 bytes.
    const std::vector<uint8_t> expect = {0x02, 0x00, 0xCC, 0xCC, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x58,
                                         0x02, 0x00, 0x00, 0x00, 0xEF, 0xCD, 0xAB, 0x00};
    EXPECT_EQ(Bytes(out), expect);
}

TEST(XContinuePointStream, EveryBlockRoundTripsThroughASaveArea)
{
    XContinuePointManager m;
    XContinuePointBlock trig;
    trig.m_Header[0] = 0xBBBB0001;
    trig.m_Header[2] = 0x01000071;
    trig.m_Header[3] = 1;
    // The words read as a record of 3 bytes for map index 5, followed by the first three bytes of
    // the end marker. A reader has to step by block sizes, since a search for marker bytes would
    // look inside payloads.
    const std::vector<uint8_t> records = ContinuePointStreamBuilder::Words({3, 5, 0x00ABCDEF});
    // 8 bytes of record header and 3 of data. What follows this block in the stream starts at an
    // offset that is not a multiple of 4, so its words must be read unaligned.
    trig.m_Buffer.Append(records.data(), 11);  // an odd-sized record
    trig.m_Header[1] = 11;
    m.AddTriggerBlock(trig);
    m.SetVariable(0x58000006, 0x01000071);
    m.SetVariableFloat(0x58000003, -2.5f);
    GrowableArray<XPickupDefinition> definitions;
    AddPickupDefinition(definitions, 0x47000001, 0, 0);
    XInventoryItemTable pickups;
    pickups.SetDefinitions(&definitions);
    // 300 does not fit in one byte, so a count that was narrowed on the way would come back wrong.
    ASSERT_EQ(pickups.Set(0x47000001, 300), XInventoryTable::kDone);
    m.StoreInventoryTable(pickups, 0);
    m.m_Files.Add(0x01000071);
    m.m_SubFiles.Add({0x01000071, 0x08000003});

    XBinaryBuffer stream;
    m.WriteContinuePoint(stream);
    std::vector<uint8_t> area = Bytes(stream);
    const size_t used = area.size();
    area.resize(kArea, 0xFB);

    XContinuePointManager back;
    back.SetVariable(0x58000099, 1);  // a read clears everything first
    int64_t end = 0;
    XBinaryBuffer unset;
    uint32_t word = 0;
    // The last diagnostic is shared by all buffers. This read fails on purpose to put a known
    // message there; a failed read inside ReadContinuePoint would replace it, even if the call
    // still returned true.
    ASSERT_FALSE(unset.ReadInts(&word, 1, "before"));
    ASSERT_TRUE(back.ReadContinuePoint(area.data(), kArea, end));
    // A whole stream reads without a single read failure.
    EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), "Read position needs to be reset before reading binary data [before]\n");
    // The end is the offset just behind the marker, so it equals the stream's size before the
    // filler was added.
    EXPECT_EQ(end, int64_t(used));
    // Two variables and not three: 0x58000099, set before the read, is gone.
    EXPECT_EQ(back.GetVariableCount(), 2);
    EXPECT_EQ(back.GetVariable(0x58000006, 0), 0x01000071u);
    EXPECT_EQ(back.GetVariableFloat(0x58000003, 0), -2.5f);
    ASSERT_EQ(back.GetTriggerBlockCount(), 1);
    EXPECT_EQ(Bytes(back.GetTriggerBlock(0)->m_Buffer), std::vector<uint8_t>(records.begin(), records.begin() + 11));
    ASSERT_EQ(back.GetInventoryBlockCount(), 1);
    const XContinuePointBlock* inv = back.GetInventoryBlock(0);
    // Table index 0, 8 bytes for each record, one record, and a last word of 0.
    EXPECT_EQ((Words{inv->m_Header[0], inv->m_Header[1], inv->m_Header[2], inv->m_Header[3]}), (Words{0, 8, 1, 0}));
    XInventoryItemTable restored;
    back.RestoreInventoryTable(restored, 0);
    ASSERT_EQ(restored.GetRecordCount(), 1);
    EXPECT_EQ(restored.GetCount(0x47000001), 300);
    ASSERT_EQ(back.m_Files.GetCount(), 1);
    ASSERT_EQ(back.m_SubFiles.GetCount(), 1);
    EXPECT_EQ(back.m_SubFiles[0], (XFilePair{0x01000071, 0x08000003}));

    // Written again, the stream is the same bytes.
    XBinaryBuffer again;
    back.WriteContinuePoint(again);
    EXPECT_EQ(Bytes(again), Bytes(stream));

    // Either list alone still makes a file-list block.
    for (bool subFilesOnly : {false, true}) {
        XContinuePointManager lists;
        if (subFilesOnly)
            lists.m_SubFiles.Add({0x01000071, 0x08000003});
        else
            lists.m_Files.Add(0x01000071);
        // Writing replaces what the buffer held. If it appended, the reader would stop at the
        // first stream's marker and find that stream's lists again.
        lists.WriteContinuePoint(stream);
        area = Bytes(stream);
        area.resize(kArea, 0xFB);
        ASSERT_TRUE(back.ReadContinuePoint(area.data(), kArea, end)) << subFilesOnly;
        EXPECT_EQ(Items(back.m_Files), subFilesOnly ? std::vector<HashCode>{} : std::vector<HashCode>{0x01000071});
        EXPECT_EQ(back.m_SubFiles.GetCount(), subFilesOnly ? 1 : 0);
    }
}

TEST(XContinuePointStream, MarkerSkipsAndFailures)
{
    // On success `end` is the offset behind the marker, on failure -1. A failure also leaves no
    // variables at all: neither the one set before the read nor those from blocks that were read
    // before the bad one.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int64_t end;
        int variables;
    };
    using B = ContinuePointStreamBuilder;
    const std::vector<uint8_t> filler(64, 0xFB);
    const std::vector<uint8_t> variable = B::Words({0x58000001, 9});
    // A skipped block still counts towards the end: 16 + 64 for type 7, 24 for the variables and 4
    // for the marker give 108. A known type is used only with its own magic. A marker with nothing
    // behind it fails, hence the filler. For the huge skip, the block starts at 24, and 24 + 16 +
    // 0xFFFFFFF0 wraps to 24 in 32 bits, so a 32-bit offset would land on the same block again.
    const Case cases[] = {
        {"marker and filler", B().End().FillTo(kArea).Bytes(), true, 4, 0},
        {"the marker alone", B().End().Bytes(), false, -1, 0},
        {"unknown type 7 skipped", B().Block(0x77770007, 0, 7, filler).Variables({{0x58000001, 9}}).End().FillTo(kArea).Bytes(), true, 16 + 64 + 24 + 4, 1},
        {"type 2 with the trigger magic skipped", B().Block(0xBBBB0001, 0, 2, variable).End().FillTo(kArea).Bytes(), true, 16 + 8 + 4, 0},
        {"truncated block", B().Variables({{0x58000001, 9}}).Block(0xCCCC0002, 0, 2, variable, 4000).Bytes(), false, -1, 0},
        {"skip past the data", B().Variables({{0x58000001, 9}}).Block(0x77770007, 0, 7, filler, 0xFFFFFFF0).End().FillTo(256).Bytes(), false, -1, 0},
        {"no marker", B().Variables({{0x58000001, 9}}).Bytes(), false, -1, 0},
        {"header cut short", B().Variables({{0x58000001, 9}}).Raw({1, 2, 3, 4, 5, 6, 7, 8}).Bytes(), false, -1, 0},
    };
    for (const Case& c : cases) {
        XContinuePointManager m;
        // Set only to be cleared: none of the cases may still count it after the read.
        m.SetVariable(0x5800000e, 70);
        int64_t end = 0;
        EXPECT_EQ(m.ReadContinuePoint(c.bytes.data(), uint32_t(c.bytes.size()), end), c.ok) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        EXPECT_EQ(m.GetVariableCount(), c.variables) << c.what;
        EXPECT_EQ(m.GetTriggerBlockCount() + m.GetInventoryBlockCount() + m.m_Files.GetCount(), 0) << c.what;
    }
}

// A block with bad counts is a smaller failure than a bad block size: only that block is lost,
// because the reader still knows where the next one starts.
TEST(XContinuePointStream, MalformedCountsDropTheirBlockWithoutAllocating)
{
    using B = ContinuePointStreamBuilder;
    // Record size x count far past the block (and past 32 bits), file counts past the
    // data: each block is dropped, the rest of the stream reads.
    const std::vector<uint8_t> stream = B()
                                            .Inventory(0, 8, 0x40000000, B::Words({0x47000001, 3}))
                                            .Inventory(1, 0x10000, 0x10000, {})
                                            .Block(0xEEEE0001, 0, 4, B::Words({0xFFFFFFFF, 1, 0x01000002, 0x01000002, 0x08000001}))
                                            .Block(0xEEEE0001, 0, 4, B::Words({1, 0x20000000, 0x01000002}))
                                            .Inventory(2, 8, 1, B::Words({0x54000001, 1}))
                                            .Variables({{0x58000001, 4}})
                                            .End()
                                            .FillTo(kArea)
                                            .Bytes();
    XContinuePointManager m;
    int64_t end = 0;
    ASSERT_TRUE(m.ReadContinuePoint(stream.data(), uint32_t(stream.size()), end));
    // Of three inventory blocks only table 2 remains. In 32 bits both 8 * 0x40000000 and 0x10000 *
    // 0x10000 wrap to 0, which would pass for an empty block if the product were not checked in a
    // wider type.
    EXPECT_EQ(m.GetInventoryBlockCount(), 1);
    EXPECT_EQ(m.GetInventoryBlock(0)->m_Header[0], 2u);
    // The second file list has one valid file but 0x20000000 pairs, and 8 bytes times that count
    // wraps to 0 as well. Not even the valid file is kept, so both counts must hold before either
    // list gets storage.
    EXPECT_EQ(m.m_Files.GetCapacity(), 0);
    EXPECT_EQ(m.m_SubFiles.GetCapacity(), 0);
    EXPECT_EQ(m.GetVariable(0x58000001, 0), 4u);

    // Each dropped block leaves the read guard's diagnostic with its label.
    struct Case {
        std::vector<uint8_t> stream;
        // Three records of 8 bytes need 24 where the block has 8, and two files need 8 where 4 are
        // left. The filler behind would cover both, so the limit is the block's own end and not
        // the end of the data.
        const char* diagnostic;
    } cases[] = {
        {B().Inventory(0, 8, 3, B::Words({0x47000001, 3})).End().FillTo(256).Bytes(),
         "Not enough binary data to read [XInventoryDataBlock data]\n"},
        {B().Block(0xEEEE0001, 0, 4, B::Words({2, 0, 0x01000002})).End().FillTo(256).Bytes(),
         "Not enough binary data to read [Continue point file list]\n"},
    };
    for (const Case& c : cases) {
        XContinuePointManager one;
        ASSERT_TRUE(one.ReadContinuePoint(c.stream.data(), uint32_t(c.stream.size()), end)) << c.diagnostic;
        EXPECT_STREQ(XBinaryBuffer::LastDiagnostic(), c.diagnostic);
        EXPECT_EQ(one.GetInventoryBlockCount() + one.m_Files.GetCount(), 0) << c.diagnostic;
    }
}

// Gathering is spread over several calls: GatherTriggerState handles up to ten triggers and
// returns true when no work is left, which includes the case that no gather was started.
TEST(XContinuePointGather, StepsOfTenAndFinish)
{
    TriggerTable table(25);
    table.triggers[3]->hasState = false;
    table.triggers[4]->record.clear();  // reports state, writes nothing: no record
    XContinuePointManager m;
    EXPECT_TRUE(m.GatherTriggerState(false));  // no gather running
    m.StartGather(0x01000071);
    m.StartGather(0x01000015);  // ignored while one runs
    EXPECT_FALSE(m.GatherTriggerState(false));
    EXPECT_EQ(m.m_GatherIndex, 10);
    EXPECT_FALSE(m.GatherTriggerState(false));
    // 25 triggers take three calls: up to index 10, up to 20, then the last five. Only the
    // finished gather shows up as a block.
    EXPECT_TRUE(m.GatherTriggerState(false));
    EXPECT_FALSE(m.IsGathering());
    ASSERT_EQ(m.GetTriggerBlockCount(), 1);
    const XContinuePointBlock* block = m.GetTriggerBlock(0);
    EXPECT_EQ(block->m_Header[2], 0x01000071u);
    // Triggers 3 and 4 leave no record, so 23 remain, each with 8 bytes of header and 3 of data:
    // 11 * 23 = 253 bytes.
    EXPECT_EQ(block->m_Header[1], uint32_t((8 + 3) * 23));
    EXPECT_EQ(block->m_Buffer.GetSize(), (8 + 3) * 23);
    EXPECT_EQ(block->m_Buffer.GetCapacity(), block->m_Buffer.GetSize());  // cut to size
    const std::vector<uint8_t> first = Bytes(block->m_Buffer);
    // The first record: size 3, map index 0, then the data 0, 1, 2.
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 11),
              (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));

    // With finish a gather completes in one call; the same level replaces its block,
    // another level drops it.
    table.triggers[0]->record = {9};
    m.StartGather(0x01000071);
    EXPECT_TRUE(m.GatherTriggerState(true));
    ASSERT_EQ(m.GetTriggerBlockCount(), 1);
    // Offset 8 is the first data byte behind the record's size and index. The 9 proves that the
    // block was gathered anew and not kept from the first run.
    EXPECT_EQ(m.GetTriggerBlock(0)->m_Buffer.GetData()[8], 9);
    m.StartGather(0x01000015);
    EXPECT_TRUE(m.GatherTriggerState(true));
    ASSERT_EQ(m.GetTriggerBlockCount(), 1);
    EXPECT_EQ(m.GetTriggerBlock(0)->m_Header[2], 0x01000015u);
}

TEST(XContinuePointGather, LoadTriggerStateSkipsWhatIsNotTaken)
{
    TriggerTable table(4);
    // Only the manager's slot is cleared; the table still owns the trigger and frees it.
    g_TriggerManager.m_Triggers[2] = nullptr;  // a missing trigger
    table.triggers[1]->accept = false;
    using B = ContinuePointStreamBuilder;
    // The refused record, the one for the empty slot and the one for index 99, past the four
    // triggers, all come before trigger 3's. It gets its {8, 9} only if each of them is stepped
    // over by its exact size.
    const std::vector<uint8_t> stream = B()
                                            .Triggers(0x01000071, {{0, {1, 2}},
                                                                   {1, {3}},
                                                                   {2, {4, 5, 6}},
                                                                   {99, {7}},
                                                                   {3, {8, 9}}})
                                            .End()
                                            .FillTo(256)
                                            .Bytes();
    XContinuePointManager m;
    int64_t end = 0;
    ASSERT_TRUE(m.ReadContinuePoint(stream.data(), uint32_t(stream.size()), end));
    m.LoadTriggerState(0x01000015, 7);  // another level: nothing
    EXPECT_TRUE(table.triggers[0]->read.empty());
    m.LoadTriggerState(0x01000071, 7);
    EXPECT_EQ(table.triggers[0]->read, (std::vector<std::vector<uint8_t>>{{1, 2}}));
    EXPECT_TRUE(table.triggers[1]->read.empty());
    EXPECT_EQ(table.triggers[3]->read, (std::vector<std::vector<uint8_t>>{{8, 9}}));

    // A record size past the data ends the walk.
    const std::vector<uint8_t> bad = B().Block(0xBBBB0001, 0x01000071, 1, B::Words({1000, 0, 1, 4, 3}))
                                         .End()
                                         .FillTo(256)
                                         .Bytes();
    table.triggers[3]->read.clear();
    // The block's own length is right, so the stream reads well. The record inside claims 1000
    // bytes for trigger 0 with 12 left, which is noticed only when LoadTriggerState walks the
    // records.
    ASSERT_TRUE(m.ReadContinuePoint(bad.data(), uint32_t(bad.size()), end));
    m.LoadTriggerState(0x01000071, 7);
    // The single entry of trigger 0 is the one from the earlier load; the bad record added none.
    EXPECT_TRUE(table.triggers[0]->read.size() == 1 && table.triggers[3]->read.empty());
}

TEST(XContinuePointVariables, ClearStartNewGameAndRecord)
{
    XContinuePointManager m;
    // Each value is the key's low byte, 1 to 0xb, so none equals the default 0xDEAD that stands
    // for a missing variable below.
    for (uint32_t k = 0x58000001; k <= 0x5800000b; ++k) m.SetVariable(k, k & 0xFF);
    m.SetVariable(0x58000011, 3);   // persistent option
    m.SetVariable(0x58000036, 5);   // a control binding
    m.SetVariable(0x58000016, 6);   // the control device
    m.SetVariable(0x58000017, 7);   // the sound driver: not kept
    m.m_Files.Add(0x01000002);
    // With true, a group of variables outlives the clearing: 0x58000008 to 0x5800000b and the
    // options and bindings checked below. The file lists are emptied all the same.
    m.Clear(true);
    for (uint32_t k = 0x58000001; k <= 0x58000007; ++k) EXPECT_EQ(m.GetVariable(k, 0xDEAD), 0xDEADu) << std::hex << k;
    for (uint32_t k : {0x58000008u, 0x58000009u, 0x5800000au, 0x5800000bu, 0x58000011u, 0x58000036u, 0x58000016u})
        EXPECT_NE(m.GetVariable(k, 0xDEAD), 0xDEADu) << std::hex << k;
    EXPECT_EQ(m.GetVariable(0x58000017, 0xDEAD), 0xDEADu);
    EXPECT_EQ(m.m_Files.GetCount(), 0);
    m.StartNewGame(false);
    EXPECT_EQ(m.GetVariable(0x58000006, 0), 0x01000012u);
    // The default of 9 tells a stored 0 from a variable that is not there.
    EXPECT_EQ(m.GetVariable(0x58000007, 9), 0u);
    EXPECT_EQ(m.GetVariable(0x58000011, 0), 3u);
    // With true the kept options go too, which leaves two variables in total.
    m.StartNewGame(true);
    EXPECT_EQ(m.GetVariableCount(), 2);

    // Recording: bit n of the reached mask for row n; a level without a row leaves it.
    struct Case {
        // The mask builds up from case to case: row 2 gives 0x4, row 14 adds 0x4000 to make
        // 0x4004, and the last level has no row and changes nothing.
        HashCode level;
        bool player;
        uint32_t reached;
    } cases[] = {{0x01000071, false, 0x4}, {0x01000074, true, 0x4004}, {0x0100000d, true, 0x4004}};
    TestSupport::BarePlayer bare;
    XItemHandler_Player& player = *bare.player;
    // Health is recorded as a fraction of the maximum, 3 / 4 = 0.75, while energy is recorded as
    // it is, 150. Without a player both are 1 and the weapon is 0xFFFFFFFF.
    player.m_Health = 3.0f;
    player.m_MaxHealth = 4.0f;
    player.m_Energy = 150.0f;
    player.m_CurrentWeaponId = 0x48000003;
    for (const Case& c : cases) {
        // RecordContinuePoint takes the player from this global. It is set back to null right
        // after each call, so it never outlasts the local player it points to.
        g_PlayerHandler = c.player ? &player : nullptr;
        m.RecordContinuePoint(2, {1, 2, 3, 1}, c.level, false);
        g_PlayerHandler = nullptr;
        EXPECT_EQ(m.GetVariable(0x58000007, 0), c.reached) << std::hex << c.level;
        // The level is recorded even when it has no row in the level table; only the reached mask
        // depends on the row.
        EXPECT_EQ(m.GetVariable(0x58000006, 0), c.level);
        EXPECT_EQ(m.GetVariable(0x58000001, 0), 2u);
        EXPECT_EQ(m.GetVariable(0x58000002, 9), 0u);
        EXPECT_EQ(m.GetVariableFloat(0x58000003, 0), 1.0f);
        EXPECT_EQ(m.GetVariableFloat(0x58000004, 0), 2.0f);
        EXPECT_EQ(m.GetVariableFloat(0x58000005, 0), 3.0f);
        EXPECT_EQ(m.GetVariableFloat(0x58000027, 0), c.player ? 0.75f : 1.0f);
        EXPECT_EQ(m.GetVariableFloat(0x58000028, 0), c.player ? 150.0f : 1.0f);
        EXPECT_EQ(m.GetVariable(0x58000029, 0), c.player ? 0x48000003u : 0xFFFFFFFFu);
    }
    // A weapon the player is switching to is the one recorded, not the one still in hand.
    player.m_WaitingWeaponId = 0x48000005;
    g_PlayerHandler = &player;
    m.RecordContinuePoint(2, {1, 2, 3, 1}, 0x01000071, false);
    g_PlayerHandler = nullptr;
    EXPECT_EQ(m.GetVariable(0x58000029, 0), 0x48000005u);
    // Every row of the level table sets its own bit, the first row included.
    m.StartNewGame(true);
    uint32_t expected = 0;
    // Each row needs a bit of its own in a 32-bit word, so this shift and the mask hold only while
    // the table has at most 32 rows.
    for (int32_t n = 0; n < XLevelTable::kRowCount; ++n) {
        m.RecordContinuePoint(0, {0, 0, 0, 1}, GetLevelTableRow(n)->m_Level, false);
        expected |= 1u << n;
        EXPECT_EQ(m.GetVariable(0x58000007, 0), expected) << n;
    }
}
