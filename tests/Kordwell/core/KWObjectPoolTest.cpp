/*
 * Runs scripted allocations and releases against the object pool and checks block counts and exact
 * slot addresses. Each script is written in terms of objects-per-block, so the same table serves a
 * pool of 128 slots and one of 16. A step's numbers are resolved for the current pool, then
 * carried out, then compared. Every script gets a new pool, and the heap must be empty once that
 * pool is destroyed.
 */
#include "Kordwell/core/KWObjectPool.h"

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

// One step of a case: `count` allocations, or the release of the allocations numbered
// [first, first + count) in the order they were made. After the step the pool holds
// `blocks` blocks; an allocation step also checks where its last object landed (block
// index, and slot index with negative values counted from objects-per-block).
struct Step {
    enum Kind { Alloc, Release } kind;
    int first;
    int count;
    int blocks;
    int block = 0;
    int slot = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

constexpr int N = -1000000;  // stands for objects-per-block in Step::first and Step::count

// In the last case block 0 is full and block 1 has its top two slots taken. Emptying block 0 frees
// it and block 1 becomes index 0, so the next object lands in slot -3 of block 0. Objects N and N
// + 1 then go, and releasing N + 2 leaves no block.
const Case kCases[] = {
    {"a new block hands out its slots from the highest index down",
     {{Step::Alloc, 0, 1, 1, 0, -1}, {Step::Alloc, 0, 1, 1, 0, -2}, {Step::Alloc, 0, N - 2, 1, 0, 0}}},
    {"a released slot is the next one taken",
     {{Step::Alloc, 0, 3, 1, 0, -3}, {Step::Release, 1, 1, 1}, {Step::Alloc, 0, 1, 1, 0, -2},
      {Step::Release, 0, 1, 1}, {Step::Alloc, 0, 1, 1, 0, -1}}},
    {"a full block adds a block, and the last block with a free slot serves first",
     {{Step::Alloc, 0, N, 1, 0, 0}, {Step::Alloc, 0, 1, 2, 1, -1}, {Step::Release, 0, 1, 2},
      {Step::Alloc, 0, 1, 2, 1, -2}, {Step::Alloc, 0, N - 2, 2, 1, 0}, {Step::Alloc, 0, 1, 2, 0, -1}}},
    {"a block is freed only when its last slot comes back, and later blocks move down",
     {{Step::Alloc, 0, N, 1, 0, 0}, {Step::Alloc, 0, 2, 2, 1, -2}, {Step::Release, 0, N - 1, 2},
      {Step::Release, N - 1, 1, 1}, {Step::Alloc, 0, 1, 1, 0, -3}, {Step::Release, N, 2, 1},
      {Step::Release, N + 2, 1, 0}, {Step::Alloc, 0, 1, 1, 0, -1}}},
};

// Anything below N / 2 was written relative to N: with 128 per block, N - 2 becomes 126 and N + 2
// becomes 130. Ordinary small numbers pass unchanged.
int Resolve(int value, int perBlock) { return value < N / 2 ? value - N + perBlock : value; }

struct PoolKind {
    const char* name;
    int perBlock;
    uint32_t slotSize;
};

class KWObjectPoolTest : public TestHeapFixture, public ::testing::WithParamInterface<PoolKind> {};

TEST_P(KWObjectPoolTest, AllocationOrderAndBlockRelease)
{
    const PoolKind kind = GetParam();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        KWObjectPool pool(kind.perBlock, kind.slotSize);
        // Released pointers stay in the vector, so the allocation numbers used by later Release
        // steps do not shift.
        std::vector<void*> made;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            const Step& step = c.steps[s];
            const int count = Resolve(step.count, kind.perBlock);
            if (step.kind == Step::Release) {
                const int first = Resolve(step.first, kind.perBlock);
                for (int i = first; i < first + count; ++i) pool.Release(made[i]);
                ASSERT_EQ(pool.GetBlockCount(), step.blocks);
                continue;
            }
            for (int i = 0; i < count; ++i) made.push_back(pool.Allocate());
            // This must stop the test on failure, because the block index used below may not exist
            // if the count is wrong.
            ASSERT_EQ(pool.GetBlockCount(), step.blocks);
            const int slot = step.slot < 0 ? kind.perBlock + step.slot : step.slot;
            const uint8_t* expected = pool.GetBlock(step.block).m_pBlock + size_t(slot) * kind.slotSize;
            EXPECT_EQ(static_cast<uint8_t*>(made.back()), expected);
        }
        // The scripts end with objects still allocated, so this also checks that blocks with used
        // slots are freed.
        pool.DestroyAnimatorPool();
        EXPECT_TRUE(HeapIsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(SlotSizes, KWObjectPoolTest,
                         ::testing::Values(PoolKind{"GeoFiles", 128, sizeof(KWGeoFile)},
                                           PoolKind{"Animators", 16, g_AnimatorPool.GetSlotSize()}),
                         [](const ::testing::TestParamInfo<PoolKind>& info) { return info.param.name; });

}  // namespace
