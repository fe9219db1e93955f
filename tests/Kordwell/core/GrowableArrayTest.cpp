#include "Kordwell/core/GrowableArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

class GrowableArrayTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(HeapIsEmpty()) << "array storage leaked";
        TestHeapFixture::TearDown();
    }
    template <typename T>
    static std::vector<T> Values(const GrowableArray<T>& a)
    {
        return std::vector<T>(a.begin(), a.end());
    }
};

TEST_F(GrowableArrayTest, GrowsByWholeSteps)
{
    GrowableArray<uint32_t> a(0, 0);
    EXPECT_EQ(a.GetGrowStep(), 4);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0);

    struct Case { int capacity, step, n, expected; };
    for (Case c : {Case{4, 4, 10, 12}, Case{8, 4, 5, 12}, Case{0, 4, 0, 4}, Case{0, 16, 17, 32}}) {
        GrowableArray<uint32_t> g(0, c.step);
        if (c.capacity) g.Grow(c.capacity);  // reach the starting capacity
        ASSERT_EQ(g.GetCapacity(), c.capacity ? c.capacity : 0);
        g.Grow(c.n);
        EXPECT_EQ(g.GetCapacity(), c.expected) << c.capacity << "/" << c.step << " grow " << c.n;
    }

    GrowableArray<uint32_t> b(10, 4);
    EXPECT_EQ(b.GetCount(), 10);
    EXPECT_EQ(b.GetCapacity(), 12);
    b.SetCount(3);
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.GetCapacity(), 12);  // a smaller count keeps the storage
    b.SetCount(12);
    EXPECT_EQ(b.GetCapacity(), 16);  // reaching the capacity grows one step
    b.SetCount(0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetCapacity(), 0);
}

TEST_F(GrowableArrayTest, AppendInsertRemoveFind)
{
    GrowableArray<uint32_t> a;
    EXPECT_EQ(a.FindOrAdd(5), 0);
    EXPECT_EQ(a.FindOrAdd(5), 0);
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.AppendCopies(7, 3), 1);
    const uint32_t ins[] = {1, 2};
    a.InsertAt(1, ins, 2);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 1, 2, 7, 7, 7}));
    a.InsertAt(6, ins, 1);
    a.InsertAt(99, ins + 1, 1);  // past the count: appended
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 1, 2, 7, 7, 7, 1, 2}));
    EXPECT_EQ(a.Find(7), 3);
    EXPECT_EQ(a.Find(9), -1);
    EXPECT_EQ(a.RemoveRange(1, 2), 6);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 7, 7, 7, 1, 2}));
    EXPECT_EQ(a.RemoveRange(4, 10), 4);  // past the count: cut
    EXPECT_EQ(a.RemoveRange(9, 1), 4);
    a.ClearGrowableArray(false);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_GT(a.GetCapacity(), 0);
    a.ClearGrowableArray(true);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST_F(GrowableArrayTest, ElementSizesBehaveAlike)
{
    struct Rec32 { uint32_t w[8]; };
    GrowableArray<Rec32> r(0, 16);
    Rec32 x{};
    x.w[7] = 3;
    r.AppendCopies(x, 20);
    EXPECT_EQ(r.GetCapacity(), 32);
    EXPECT_EQ(r[19].w[7], 3u);
    GrowableArray<uint64_t> p(0, 5);
    p.AppendCopies(9, 6);
    EXPECT_EQ(p.GetCapacity(), 10);
    EXPECT_EQ(p.FindOrAdd(9), 0);
}

}  // namespace
