/*
 * Checks lookups of hash codes in tables held in a byte image, and of optional parts found through
 * a mask word. The table's first word holds the entry count in its low half and a signed mode in
 * its high half, and the second word holds the offset of the entries. A lookup takes either a code
 * to search for or an index form that only has to be below the count. Tables are built with the
 * test builder, then damaged or given a narrower extent to show that bad structures give -1 or
 * null and an error on stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "Kordwell/core/HashCode.h"
#include "tests/support/HashCodeTableBuilder.h"

using TestSupport::BuildHashCodeTable;
using TestSupport::ByteImage;
using TestSupport::WriteHashCodeTable;

namespace {

// Expects the table header at the start of the image and passes the whole image as the extent that
// the table and its entries must lie in.
int32_t Find(ByteImage& image, HashCode code, uint32_t stride)
{
    return FindHashCodeIndex(code, image.At<KWHashCodeTable>(0), stride, image.Extent());
}

// Returns n different codes of one type in ascending order. Duplicates are redrawn because each
// code must have one expected index, and the order is what a binary search relies on. The low part
// is at most 0xFFFF * 4 = 0x3FFFC, so it cannot spill into the type byte.
std::vector<uint32_t> SortedCodes(std::mt19937& rng, int n, uint32_t type)
{
    std::vector<uint32_t> codes;
    while (int(codes.size()) < n) {
        const uint32_t c = (type << 24) | (rng() & 0xFFFF) * 4;  // multiples of 4 leave gaps to miss
        if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

}  // namespace

TEST(HashCodeTest, CodeBits)
{
    // The type is the seven bits below the top bit, so 0x02001234 and 0x82001234 have the same
    // type 0x02.
    EXPECT_EQ(HashCodeType(0x02001234u), 0x02u);
    EXPECT_EQ(HashCodeType(0x82001234u), 0x02u);
    // A code is an index form when its type is 0 or its top bit is set; 0x02000005 has neither and
    // must be searched for.
    EXPECT_TRUE(HashCodeIsIndex(0x00000005u));
    EXPECT_TRUE(HashCodeIsIndex(0x82000005u));
    EXPECT_FALSE(HashCodeIsIndex(0x02000005u));
    EXPECT_EQ(HashCodeIndex(0x82000005u), 5u);
    // The type 0x0D is kept, the top bit is set and the low 24 bits are replaced by the index,
    // which gives 0x8D000003.
    EXPECT_EQ(MakeIndexHashCode(0x0D00ABCDu, 3), 0x8D000003u);
    EXPECT_STREQ(GetHashCodeName(0x02001234u), "HashCode Not Found");
    EXPECT_STREQ(GetHashCodeName(0), "HashCode Not Found");
}

TEST(HashCodeTest, IndexFormsAgainstTheCount)
{
    // With five entries the valid indices are 0 to 4, so 4 is the last one accepted and 5 the
    // first one refused.
    ByteImage image = BuildHashCodeTable({0x02000010, 0x02000020, 0x02000030, 0x02000040, 0x02000050}, 20, 5);
    EXPECT_EQ(Find(image, 5, 20), -1);
    EXPECT_EQ(Find(image, 4, 20), 4);
    EXPECT_EQ(Find(image, 0x80000004u, 20), 4);
    // The type bits of an index form play no part in the lookup: only the low 24 bits, here 4, are
    // used.
    EXPECT_EQ(Find(image, 0xFF000004u, 20), 4);
    EXPECT_EQ(Find(image, 0x80000005u, 20), -1);
    // Type 0 makes this an index form too, with an index far above the count.
    EXPECT_EQ(Find(image, 0x00FFFFFFu, 20), -1);
}

TEST(HashCodeTest, SearchesInEveryModeAgreeWithASortedLookup)
{
    // The fixed seed gives the same codes on every run, so a failure can be repeated.
    std::mt19937 rng(9);
    for (int n = 1; n <= 40; ++n) {
        const std::vector<uint32_t> codes = SortedCodes(rng, n, 0x02);
        // mode > 0: codes in the entries' first words; mode < 0: codes in front of the entries.
        for (int16_t mode : {int16_t(n), int16_t(-n)}) {
            ByteImage image = BuildHashCodeTable(codes, 20, mode);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(Find(image, codes[i], 20), i) << "n " << n << " mode " << mode;
                // Codes of this type are multiples of 4, so a neighbour one above or below is
                // never in the table and must miss.
                ASSERT_EQ(Find(image, codes[i] + 1, 20), -1);
                ASSERT_EQ(Find(image, codes[i] - 1, 20), -1);
            }
            // One code below the whole table and one above it, to exercise both ends of the
            // search.
            ASSERT_EQ(Find(image, 0x01FFFFFFu, 20), -1);
            ASSERT_EQ(Find(image, 0x7F000000u, 20), -1);
        }
        // Only the first `mode` entries are searched.
        if (n >= 2) {
            // The table has n entries but a mode of n - 1, so the last code is present in the data
            // and still not found, while the one before it is found at n - 2.
            ByteImage image = BuildHashCodeTable(codes, 16, int16_t(n - 1));
            EXPECT_EQ(Find(image, codes[n - 1], 16), -1);
            EXPECT_EQ(FindHashCodeInTable(codes[n - 2], image.At<KWHashCodeTable>(0), 16, image.Extent()), n - 2);
        }
    }
}

TEST(HashCodeTest, FrontCodeListsLinearAndBinary)
{
    // Entity codes with mode -3 (a linear scan of three codes) and -4 (binary search).
    for (int16_t mode : {int16_t(-3), int16_t(-4)}) {
        const int n = -mode;
        std::vector<uint32_t> codes = {0x02000100, 0x02000200, 0x02000300, 0x02000400};
        // Mode -3 keeps the first three codes, mode -4 all four.
        codes.resize(n);
        codes.push_back(0x02FFFFFF);  // one more entry than codes: searched codes come from the front list
        ByteImage image = BuildHashCodeTable(codes, 20, mode);
        for (int i = 0; i < n; ++i) EXPECT_EQ(Find(image, codes[i], 20), i);
        // The entry exists, but its code is missing from the front list, so the search cannot
        // reach it.
        EXPECT_EQ(Find(image, 0x02FFFFFF, 20), -1);
        // This code falls between the second and third codes, a miss inside the list and not at
        // its ends.
        EXPECT_EQ(Find(image, 0x02000250, 20), -1);
    }
}

TEST(HashCodeTest, EmptyTables)
{
    // Count 0 and offset 0: every code, index or not, gives -1.
    ByteImage empty = BuildHashCodeTable({}, 16, 0);
    for (HashCode code : {0u, 1u, 0x80000000u, 0x02000001u}) EXPECT_EQ(Find(empty, code, 16), -1);
    // Mode 0 with entries: no searchable codes, index forms still work.
    ByteImage mode0 = BuildHashCodeTable({0x02000001, 0x02000002}, 16, 0);
    EXPECT_EQ(Find(mode0, 0x02000001, 16), -1);
    EXPECT_EQ(Find(mode0, 1, 16), 1);
    // Offset 0 means no entries even when the count says otherwise.
    ByteImage noEntries = BuildHashCodeTable({0x02000001, 0x02000002}, 16, 2);
    // The word at byte 4 is the offset of the entries; the count and mode in the word before it
    // stay as built.
    noEntries.Put32(4, 0);
    EXPECT_EQ(Find(noEntries, 1, 16), -1);
    EXPECT_EQ(Find(noEntries, 0x02000001, 16), -1);
    // A table without entries is well formed whatever its count, mode and entry size say.
    noEntries.Put32(0, 500 | (600u << 16));
    testing::internal::CaptureStderr();
    for (uint32_t stride : {0u, 2u, 16u})
        EXPECT_TRUE(CheckHashCodeTable(noEntries.At<KWHashCodeTable>(0), stride, noEntries.Extent())) << stride;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HashCodeTest, TablesThatFailTheExtentCheckAreEmptyAndReported)
{
    const std::vector<uint32_t> codes = {0x02000010, 0x02000020, 0x02000030, 0x02000040};
    // Each case names the damage, gives the mode and stride to use, and changes the finished
    // image. Writing word 0 replaces count and mode together, so those cases repeat the half they
    // do not mean to change.
    struct Case {
        const char* what;
        int16_t mode;
        uint32_t stride;
        void (*corrupt)(ByteImage&);
    } cases[] = {
        {"count past the end", 4, 20, [](ByteImage& i) { i.Put32(0, 40 | (4u << 16)); }},
        {"negative count", 4, 20, [](ByteImage& i) { i.Put32(0, 0xFFFF | (4u << 16)); }},
        {"offset past the end", 4, 20, [](ByteImage& i) { i.Put32(4, 4096); }},
        {"offset before the image", 4, 20, [](ByteImage& i) { i.Put32(4, uint32_t(-64)); }},
        {"misaligned offset", 4, 20, [](ByteImage& i) { i.Put32(4, 6); }},
        {"mode above count", 4, 20, [](ByteImage& i) { i.Put32(0, 4 | (5u << 16)); }},
        {"front codes above count", -4, 20, [](ByteImage& i) { i.Put32(0, 4 | (uint32_t(uint16_t(-5)) << 16)); }},
        {"front codes before the image", -4, 20, [](ByteImage& i) { i.Put32(4, i.Get32(4) - 16); }},
        {"stride too small", 4, 2, [](ByteImage&) {}},
        {"stride not a word multiple", 4, 18, [](ByteImage&) {}},
    };
    for (const Case& c : cases) {
        // The builder gets a stride of 20 when the case's stride is below 4, since such an entry
        // has no room for its code word; only the lookups below are given the bad stride.
        ByteImage image = BuildHashCodeTable(codes, c.stride < 4 ? 20 : c.stride, c.mode);
        c.corrupt(image);
        const auto* table = image.At<KWHashCodeTable>(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(FindHashCodeIndex(codes[1], table, c.stride, image.Extent()), -1) << c.what;
        // An index form needs no search, yet the table must pass the same check before its entries
        // can be indexed.
        EXPECT_EQ(FindHashCodeIndex(1, table, c.stride, image.Extent()), -1) << c.what;
        EXPECT_FALSE(CheckHashCodeTable(table, c.stride, image.Extent())) << c.what;
        // Reading the captured text also ends the capture, which has to happen before the next
        // round starts another one.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("** ENGINE : ERROR : FindHashCodeIndex - malformed hash-code table"), std::string::npos)
            << c.what << ": " << err;
    }
    // A table header outside the extent.
    ByteImage image = BuildHashCodeTable(codes, 20, 4);
    // The extent starts 4 bytes in, so the header at byte 0 lies outside although the table itself
    // is intact.
    const KWDataExtent shortExtent = {image.Data() + 4, image.Data() + image.Size()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindHashCodeIndex(codes[0], image.At<KWHashCodeTable>(0), 20, shortExtent), -1);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // The intact table passes silently.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(CheckHashCodeTable(image.At<KWHashCodeTable>(0), 20, image.Extent()));
    EXPECT_EQ(Find(image, codes[3], 20), 3);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}

TEST(HashCodeTest, OptionalPartBlocks)
{
    // Mask 0x2D: parts 0, 2, 3 and 5, their slots in that order.
    ByteImage image;
    image.Reserve(256);
    // The word is at 64 and the slots start at 16. A part's slot is the number of mask bits set
    // below its own: part 3 has bits 0 and 2 below it, so it uses slot 2, which leads to 160.
    TestSupport::WriteOptionalPartBlock(image, 64, 0x2D, 16, {96, 128, 160, 192});
    auto* word = image.At<uint32_t>(64);
    const KWDataExtent extent = image.Extent();
    EXPECT_EQ(FindOptionalBlock(word, 0, extent), image.Data() + 96);
    EXPECT_EQ(FindOptionalBlock(word, 2, extent), image.Data() + 128);
    EXPECT_EQ(FindOptionalBlock(word, 3, extent), image.Data() + 160);  // the third slot
    EXPECT_EQ(FindOptionalBlock(word, 5, extent), image.Data() + 192);
    // Parts 1, 4, 6 and 7 have their mask bits clear, while 8 and -1 lie outside the eight mask
    // bits; all give null.
    for (int n : {1, 4, 6, 7, 8, -1}) EXPECT_EQ(FindOptionalBlock(word, n, extent), nullptr) << n;

    struct Case {
        const char* what;
        void (*corrupt)(ByteImage&);
    } cases[] = {
        {"part past the end", [](ByteImage& i) { TestSupport::WriteOptionalPartBlock(i, 64, 0x01, 16, {4096}); }},
        {"part before the image", [](ByteImage& i) { i.Put32(16, uint32_t(-100) << 8); }},
        {"table past the end", [](ByteImage& i) { i.Put32(64, (1000u << 8) | 0x01); }},
        {"parts but no table", [](ByteImage& i) { i.Put32(64, 0x01); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the damage of one does not carry into the next.
        ByteImage bad = image;
        c.corrupt(bad);
        testing::internal::CaptureStderr();
        // Part 0 is asked for because the cases damage either its slot at byte 16 or the word that
        // leads to the slots.
        EXPECT_EQ(FindOptionalBlock(bad.At<uint32_t>(64), 0, bad.Extent()), nullptr) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("** ENGINE : ERROR : FindOptionalBlock"),
                  std::string::npos)
            << c.what;
    }
}

// Tables and part tables flush with the edges of the image are inside it; one word
// further out they are refused (the extent then starts a word later).
TEST(HashCodeTest, StructuresAtTheEdgesOfTheImage)
{
    const std::vector<uint32_t> codes = {0x02000010, 0x02000020, 0x02000030, 0x02000040};
    // Moves the start of the extent forward by skip bytes and leaves its end where it is.
    const auto from = [](ByteImage& image, size_t skip) {
        return KWDataExtent{image.Data() + skip, image.Data() + image.Size()};
    };
    ByteImage entriesFirst;  // entries 0-63, the table behind them
    WriteHashCodeTable(entriesFirst, 64, 0, codes, 16, 4);
    ByteImage frontFirst;  // front codes 0-15, entries 16-79, the table behind them
    WriteHashCodeTable(frontFirst, 96, 16, codes, 16, -4);
    for (auto [image, tablePos] : {std::pair{&entriesFirst, size_t(64)}, {&frontFirst, size_t(96)}}) {
        const auto* table = image->At<KWHashCodeTable>(tablePos);
        EXPECT_TRUE(CheckHashCodeTable(table, 16, image->Extent())) << tablePos;
        EXPECT_EQ(FindHashCodeIndex(codes[2], table, 16, image->Extent()), 2) << tablePos;
        testing::internal::CaptureStderr();
        // Skipping one word cuts off the first entry in one image and the first front code in the
        // other. The header is still inside, so the refusal comes from the data it points to.
        EXPECT_FALSE(CheckHashCodeTable(table, 16, from(*image, 4))) << tablePos;
        EXPECT_EQ(FindHashCodeIndex(codes[2], table, 16, from(*image, 4)), -1) << tablePos;
        testing::internal::GetCapturedStderr();
    }

    // Word at 0, parts at 4 and 8, the part table's two slots the image's last words.
    ByteImage parts;
    TestSupport::WriteOptionalPartBlock(parts, 0, 0x03, 12, {4, 8});
    // Slots at 12 and 16 make the image 20 bytes long; the check on the size proves that nothing
    // follows them.
    ASSERT_EQ(parts.Size(), 20u);
    EXPECT_EQ(FindOptionalBlock(parts.At<uint32_t>(0), 1, parts.Extent()), parts.Data() + 8);
    ByteImage pastEnd = parts;
    // A slot's offset counts from the slot itself, so 16 + 4 = 20, one byte beyond the last valid
    // position 19.
    pastEnd.Put32(16, 4u << 8);  // the second part at 20, the image's end
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindOptionalBlock(pastEnd.At<uint32_t>(0), 1, pastEnd.Extent()), nullptr);
    testing::internal::GetCapturedStderr();
    // A part table in front of the image and one behind it, their slots pointing into it.
    ByteImage before;
    TestSupport::WriteOptionalPartBlock(before, 64, 0x01, 0, {72});
    before.Reserve(80);
    EXPECT_EQ(FindOptionalBlock(before.At<uint32_t>(64), 0, before.Extent()), before.Data() + 72);
    ByteImage behind;
    TestSupport::WriteOptionalPartBlock(behind, 0, 0x01, 8, {4});
    ASSERT_EQ(behind.Size(), 12u);
    EXPECT_EQ(FindOptionalBlock(behind.At<uint32_t>(0), 0, behind.Extent()), behind.Data() + 4);
    testing::internal::CaptureStderr();
    // The first extent drops the slot at byte 0, and the second ends at 8, just where the only
    // slot begins.
    EXPECT_EQ(FindOptionalBlock(before.At<uint32_t>(64), 0, from(before, 4)), nullptr);
    EXPECT_EQ(FindOptionalBlock(behind.At<uint32_t>(0), 0, KWDataExtent{behind.Data(), behind.Data() + 8}), nullptr);
    testing::internal::GetCapturedStderr();
}
