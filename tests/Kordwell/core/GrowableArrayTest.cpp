/*
 * Checks how the growable array sizes its storage, edits its elements and gives its storage back,
 * first through the general methods and then through members named for an element size. The arrays
 * live on the fixture's heap, so a test ends with a check that nothing is still allocated. The
 * same rules come back throughout: storage grows by whole grow steps, appends answer the first new
 * index, and range removals answer the count that is left.
 */
#include "Kordwell/core/GrowableArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

class GrowableArrayTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        // A test's local arrays are destroyed when its body returns, before TearDown runs, so a
        // block still allocated here is one that its array never freed.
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
    // A grow step of 0 is replaced by 4, and a count of 0 allocates nothing.
    GrowableArray<uint32_t> a(0, 0);
    EXPECT_EQ(a.GetGrowStep(), 4);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0);

    struct Case { int capacity, step, n, expected; };
    // Grow takes the capacity wanted, not the number to add, and adds at least one step. From 4
    // with step 4, a request for 10 needs two more steps and gives 12; from 8, a request for 5
    // already fits but still gives 12.
    for (Case c : {Case{4, 4, 10, 12}, Case{8, 4, 5, 12}, Case{0, 4, 0, 4}, Case{0, 16, 17, 32}}) {
        GrowableArray<uint32_t> g(0, c.step);
        // A starting capacity of 0 must skip this call, because Grow(0) would already add a step.
        if (c.capacity) g.Grow(c.capacity);  // reach the starting capacity
        ASSERT_EQ(g.GetCapacity(), c.capacity ? c.capacity : 0);
        g.Grow(c.n);
        EXPECT_EQ(g.GetCapacity(), c.expected) << c.capacity << "/" << c.step << " grow " << c.n;
    }

    // Ten elements need three steps of 4, so the capacity is 12.
    GrowableArray<uint32_t> b(10, 4);
    EXPECT_EQ(b.GetCount(), 10);
    EXPECT_EQ(b.GetCapacity(), 12);
    b.SetCount(3);
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.GetCapacity(), 12);  // a smaller count keeps the storage
    b.SetCount(12);
    EXPECT_EQ(b.GetCapacity(), 16);  // reaching the capacity grows one step
    // Unlike other smaller counts, 0 releases the storage.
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
    // The three sevens move up by two to make room at index 1.
    a.InsertAt(1, ins, 2);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 1, 2, 7, 7, 7}));
    // Index 6 equals the count here, so nothing has to move.
    a.InsertAt(6, ins, 1);
    a.InsertAt(99, ins + 1, 1);  // past the count: appended
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 1, 2, 7, 7, 7, 1, 2}));
    EXPECT_EQ(a.Find(7), 3);
    EXPECT_EQ(a.Find(9), -1);
    // The answer is the count left, 8 - 2 = 6, not an index.
    EXPECT_EQ(a.RemoveRange(1, 2), 6);
    EXPECT_EQ(Values(a), (std::vector<uint32_t>{5, 7, 7, 7, 1, 2}));
    EXPECT_EQ(a.RemoveRange(4, 10), 4);  // past the count: cut
    // A start past the count removes nothing and answers the unchanged count.
    EXPECT_EQ(a.RemoveRange(9, 1), 4);
    // The flag decides about the storage: false only drops the elements, true also frees the
    // memory.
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
    // Twenty elements with step 16 take two steps, hence 32; checking the last word of the last
    // copy shows that whole 32-byte elements were written.
    r.AppendCopies(x, 20);
    EXPECT_EQ(r.GetCapacity(), 32);
    EXPECT_EQ(r[19].w[7], 3u);
    GrowableArray<uint64_t> p(0, 5);
    p.AppendCopies(9, 6);
    EXPECT_EQ(p.GetCapacity(), 10);
    EXPECT_EQ(p.FindOrAdd(9), 0);
}

// The family's named members on the element sizes that name them: {capacity, count}
// after each step, from one starting array per row.
TEST_F(GrowableArrayTest, NamedMembersFollowTheSharedRules)
{
    struct Shape { int capacity, count; };
    auto shape = [](const auto& a) { return Shape{a.GetCapacity(), a.GetCount()}; };
    auto expect = [](Shape got, Shape want, const char* what) {
        EXPECT_EQ(got.capacity, want.capacity) << what;
        EXPECT_EQ(got.count, want.count) << what;
    };

    struct InitCase { int n, step; Shape want; int wantStep; };
    // An exact fit stays exact here: 4 elements with step 4 give capacity 4, whereas 5 round up to
    // 8.
    for (InitCase c : {InitCase{0, 0, {0, 0}, 4}, InitCase{5, 4, {8, 5}, 4}, InitCase{4, 4, {4, 4}, 4}}) {
        GrowableArray<uint32_t> a;
        a.InitGrowableArray(c.n, c.step);
        expect(shape(a), c.want, "init");
        EXPECT_EQ(a.GetGrowStep(), c.wantStep);
        EXPECT_EQ(a.GetData() == nullptr, c.want.capacity == 0);
    }

    // Resize from capacity 8 with grow step 4.
    struct ResizeCase { int count, n; Shape want; };
    // Raising the count to the capacity adds a step, so 3 to 8 ends at 12, while 8 to 8 changes
    // nothing. Shrinking to 2 keeps the storage, 0 frees it, and 13 rounds up to 16.
    for (ResizeCase c : {ResizeCase{3, 8, {12, 8}}, ResizeCase{5, 2, {8, 2}}, ResizeCase{5, 0, {0, 0}},
                         ResizeCase{8, 8, {8, 8}}, ResizeCase{5, 13, {16, 13}}}) {
        GrowableArray<int32_t> a(8, 4);
        // The array starts with 8 elements; lowering the count to a value other than 0 keeps the
        // capacity at 8 for the resize.
        a.SetCount(c.count);
        ASSERT_EQ(a.GetCapacity(), 8);
        a.ResizeArray4(c.n, -1);
        expect(shape(a), c.want, "resize");
        if (c.n == 0) {
            EXPECT_EQ(a.GetData(), nullptr);
        }
    }
    struct Rec48 { uint32_t w[12]; };
    GrowableArray<Rec48> r48(0, 4);
    // With the new step 2, five elements need capacity 6; the old step 4 would have given 8.
    r48.ResizeArray48(5, 2);  // the step is replaced first
    expect(shape(r48), {6, 5}, "resize48");
    EXPECT_TRUE(r48.GrowArray48(0));
    expect(shape(r48), {8, 5}, "grow48 adds one step");

    // Append n copies: the answer is the first new index.
    GrowableArray<uint32_t> a(4, 4);
    EXPECT_EQ(a.AppendArrayValue4(7u, 1), 4);
    expect(shape(a), {8, 5}, "append");
    EXPECT_EQ(a[4], 7u);
    GrowableArray<float> f(0, 2);
    EXPECT_EQ(f.FillAppendArray4(0.5f, 3), 0);
    expect(shape(f), {4, 3}, "fill");
    EXPECT_EQ(f[2], 0.5f);
    struct Vec { float v[4]; };
    GrowableArray<Vec> v(2, 4);
    // Appending no copies still answers the index where the next element would go, and leaves
    // capacity and count alone.
    EXPECT_EQ(v.AppendArrayValue16(Vec{{1, 2, 3, 4}}, 0), 2);
    expect(shape(v), {4, 2}, "append none");
    // The three copies take indices 2 to 4, so v[4] is the last one.
    EXPECT_EQ(v.AppendArrayValue16(Vec{{1, 2, 3, 4}}, 3), 2);
    EXPECT_EQ(v[4].v[3], 4.0f);

    // Whole-step growth of 32-byte elements.
    struct Rec32 { uint32_t w[8]; };
    GrowableArray<Rec32> g(0, 4);
    g.GrowArray32(9);
    EXPECT_EQ(g.GetCapacity(), 12);
    GrowableArray<Rec32> h(0, 4);
    h.GrowArray32(0);
    h.GrowArray32(3);  // fits already: still one step
    EXPECT_EQ(h.GetCapacity(), 8);
    GrowableArray<uint64_t> p(0, 3);
    // With step 3 a request for 4 gives 6, and the request for 0 then adds one more step to reach
    // 9.
    p.GrowArray8(4);
    p.GrowArray8Copy(0);
    EXPECT_EQ(p.GetCapacity(), 9);
}

TEST_F(GrowableArrayTest, RemovalsMoveTheTailDown)
{
    struct RangeCase { int index, n, answer; std::vector<uint32_t> left; };
    // The rows remove from the front, the end, the middle to the end, everything, and a range
    // reaching past the count, which is cut to the two elements that exist.
    for (const RangeCase& c : {RangeCase{0, 1, 2, {2, 3}}, RangeCase{2, 1, 2, {1, 2}}, RangeCase{1, 2, 1, {1}},
                               RangeCase{0, 3, 0, {}}, RangeCase{1, 5, 1, {1}}}) {
        GrowableArray<uint32_t> a;
        for (uint32_t x : {1u, 2u, 3u}) a.Add(x);
        EXPECT_EQ(a.RemoveArrayRange4(c.index, c.n), c.answer) << c.index << "+" << c.n;
        EXPECT_EQ(Values(a), c.left) << c.index << "+" << c.n;
    }
    struct Rec48 { uint32_t w[12]; };
    GrowableArray<Rec48> r;
    // The index is stored in the first and last words, so a move that copied only part of an
    // element would show.
    for (uint32_t i = 0; i < 5; ++i) r.Add(Rec48{{i, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, i}});
    EXPECT_EQ(r.RemoveArrayRange48(1, 2), 3);  // overlapping move: 3, 4 land on 1, 2
    EXPECT_EQ(r[1].w[0], 3u);
    EXPECT_EQ(r[2].w[11], 4u);

    GrowableArray<int32_t> v;
    EXPECT_FALSE(v.RemoveArrayValue4(5));  // no elements
    for (int32_t x : {5, 6, 5, 7}) v.Add(x);
    EXPECT_TRUE(v.RemoveArrayValue4(5));
    EXPECT_EQ(Values(v), (std::vector<int32_t>{6, 5, 7}));  // the first one only
    EXPECT_FALSE(v.RemoveArrayValue4(9));
    EXPECT_EQ(Values(v), (std::vector<int32_t>{6, 5, 7}));
}

// Freeing or destroying leaves nothing to free again: the storage is null and capacity
// and count are 0, whatever comes after (another free, a destruction, a reuse).
TEST_F(GrowableArrayTest, FreedStorageIsNeverFreedTwice)
{
    {
        GrowableArray<uint32_t> a(5, 4);
        a.FreeArrayStorage();
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_EQ(a.GetCapacity(), 0);
        EXPECT_EQ(a.GetCount(), 0);
        EXPECT_EQ(a.GetGrowStep(), 4);
        a.FreeArrayStorage();
        // The freed array still has its grow step of 4, so this append allocates anew and starts
        // at index 0.
        EXPECT_EQ(a.AppendArrayValue4(3u, 1), 0);  // usable again after the free
    }  // destruction frees the new storage once
    GrowableArray<uint32_t> b(0, 8);
    b.DestroyGrowableArray();  // without storage
    EXPECT_EQ(b.GetCapacity(), 0);
    EXPECT_EQ(b.GetCount(), 0);
    b.Add(1);
    // This time there is storage to release; the grow step survives, and the destructor later runs
    // on the already emptied array.
    b.DestroyGrowableArray();
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetGrowStep(), 8);
}

}  // namespace
