/*
 * Checks the array interface through arrays of fixed capacity, whose elements are passed by
 * pointer. A key type given to the array decides which bits Find and FindOrAdd compare. The last
 * test covers requests beyond the capacity, which stop a debug build and are cut to fit in a
 * release build.
 */
#include "Kordwell/core/KWArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename A>
std::vector<uint32_t> Values(const A& a)
{
    return std::vector<uint32_t>(a.GetData(), a.GetData() + a.GetCount());
}

TEST(KWArrayTest, OperationsThroughTheInterface)
{
    KWFixedArray<uint32_t, 10> fixed;
    // Calls go through the base reference, so they reach the fixed array by way of the shared
    // interface.
    KWArray<uint32_t>& a = fixed;
    const uint32_t seven = 7, eight = 8, nine = 9;
    EXPECT_EQ(a.GetCapacity(), 10);
    EXPECT_EQ(a.AppendCopies(&seven, 2), 0);
    EXPECT_EQ(a.FindOrAdd(&eight), 2);
    EXPECT_EQ(a.FindOrAdd(&eight), 2);
    EXPECT_EQ(a.Find(&nine), -1);
    a.InsertCopies(1, &nine, 2);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{7, 9, 9, 7, 8}));
    a.SetAt(0, &eight);
    EXPECT_EQ(a.GetAt(0), 8u);
    EXPECT_EQ(*a.GetElementAddress(4), 8u);
    // Two of the five elements go, and the answer is the new count 3.
    EXPECT_EQ(a.RemoveRange(1, 2), 3);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{8, 7, 8}));
    EXPECT_EQ(a.RemoveRange(2, 50), 2);  // past the count: cut
    EXPECT_EQ(a.RemoveRange(5, 1), 2);

    KWFixedArray<uint32_t, 4> other;
    other.AppendCopies(&nine, 2);
    // The answer is the index of the first element added, which is the old count 2.
    EXPECT_EQ(a.AppendArray(other), 2);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{8, 7, 9, 9}));
    a.InsertArray(1, other);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{8, 9, 9, 7, 9, 9}));
    // The count is 6, so the two elements land at 8 and 9 and the count becomes 10. Elements 6 and
    // 7 become part of the array without being given a value by this call.
    a.InsertArray(8, other);  // past the count: written at the index
    EXPECT_EQ(a.GetCount(), 10);
    EXPECT_EQ(a.GetAt(9), 9u);
    KWFixedArray<uint32_t, 10> copy;
    copy.Assign(a);
    EXPECT_EQ(Values(copy), Values(a));
    uint32_t* fresh = KWFixedArray<uint32_t, 10>().AppendUninitialised(3);
    EXPECT_NE(fresh, nullptr);
}

TEST(KWArrayTest, KeysComparedByFind)
{
    KWFixedArray<KWWordPair, 20, KWArrayKeyLow16Pair> low;
    // p and q differ only above the low 16 bits of each word, so this key sees them as equal; r
    // differs in the low half of its second word.
    const KWWordPair p{0x10001, 0x20002}, q{0x00001, 0x30002}, r{0x1, 0x3};
    low.AppendCopies(&p, 1);
    EXPECT_EQ(low.Find(&q), 0);
    EXPECT_EQ(low.Find(&r), -1);

    KWFixedArray<KWWordPair, 4, KWArrayKeyFirstWord> first;
    first.AppendCopies(&p, 1);
    const KWWordPair sameFirst{0x10001, 99};
    EXPECT_EQ(first.Find(&sameFirst), 0);

    KWFixedArray<KWWordPair, 100> both;
    both.AppendCopies(&p, 1);
    EXPECT_EQ(both.Find(&sameFirst), -1);
    EXPECT_EQ(both.Find(&p), 0);

    KWFixedArray<KWWordRecord13, 20, KWArrayKeyFirstWord> records;
    KWWordRecord13 rec{};
    rec.m_Words[0] = 5;
    records.AppendCopies(&rec, 1);
    rec.m_Words[12] = 1;
    // Only the first of the 13 words is compared, so the changed last word does not lead to a
    // second record.
    EXPECT_EQ(records.FindOrAdd(&rec), 0);
}

TEST(KWArrayDeathTest, FixedCapacityIsCheckedAndClamped)
{
    const uint32_t one = 1;
    KWFixedArray<uint32_t, 4> a;
    a.AppendCopies(&one, 3);
#ifdef NDEBUG
    // Only one of the five copies fits after the first three, but the answer is still the first
    // new index.
    EXPECT_EQ(a.AppendCopies(&one, 5), 3);
    EXPECT_EQ(a.GetCount(), 4);
    a.InsertCopies(0, &one, 3);
    EXPECT_EQ(a.GetCount(), 4);
    EXPECT_EQ(a.FindOrAdd(&one), 0);
    KWFixedArray<uint32_t, 10> big;
    big.AppendCopies(&one, 10);
    a.Assign(big);
    EXPECT_EQ(a.GetCount(), 4);
#else
    // A death test runs its statement in a child process, so the array here keeps three elements
    // for each of the checks that follow.
    EXPECT_DEATH(a.AppendCopies(&one, 5), "capacity");
    EXPECT_DEATH(a.InsertCopies(0, &one, 3), "capacity");
    EXPECT_DEATH(a.SetAt(4, &one), "index");
    KWFixedArray<uint32_t, 10> big;
    big.AppendCopies(&one, 10);
    EXPECT_DEATH(a.Assign(big), "capacity");
#endif
}

}  // namespace
