// Quad batches: how reservations share batches, the frame limit, giving records back,
// own matrices, and the idle countdown that gives memory and holders back.
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWEffectsSys.h"

#include <gtest/gtest.h>

namespace {

struct Source : KWEffectsSys {
    const KWClassRecord* GetClass() const override { return &s_Class; }
};

constexpr HashCode kHash = 0x02000010u;

}  // namespace

TEST(QuadBatchList, ReservationsShareABatchBelow200Records)
{
    KWQuadBatchList list;
    Source a;
    // 150 + 150 is not below 200: two batches.
    uint8_t* first = static_cast<uint8_t*>(list.Reserve(&a, kHash, 0, 150));
    uint8_t* second = static_cast<uint8_t*>(list.Reserve(&a, kHash, 0, 150));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.GetInUse(), 2);
    list.BeginFrame();
    // 99 + 100 joins: 199 records in one batch, the second part right after the first.
    uint8_t* p = static_cast<uint8_t*>(list.Reserve(&a, kHash, 0, 99));
    uint8_t* q = static_cast<uint8_t*>(list.Reserve(&a, kHash, 0, 100));
    EXPECT_EQ(q, p + 99 * 144);
    EXPECT_EQ(list.GetInUse(), 1);
    EXPECT_EQ(list.GetBatch(0).m_Records, 199u);
    // A full batch takes nothing more; another owner or hash gets a batch of its own.
    EXPECT_NE(list.Reserve(&a, kHash, 0, 1), p + 199 * 144);
    EXPECT_NE(list.Reserve(&a, kHash, 7, 1), nullptr);
    EXPECT_NE(list.Reserve(&a, kHash + 1, 0, 1), nullptr);
    EXPECT_EQ(list.GetInUse(), 4);
}

TEST(QuadBatchList, EarlierBatchesAreSearchedWhenTheLastDoesNotMatch)
{
    KWQuadBatchList list;
    Source a, b;
    uint8_t* pa = static_cast<uint8_t*>(list.Reserve(&a, kHash, 0, 10));
    list.Reserve(&b, kHash, 0, 10);
    EXPECT_EQ(list.Reserve(&a, kHash, 0, 5), pa + 10 * 144);
    EXPECT_EQ(list.GetLastBatch(), &list.GetBatch(0));
    // Giving back: the last batch used returns the records its caller did not write.
    list.GiveBack(3);
    EXPECT_EQ(list.GetBatch(0).m_Records, 12u);
    list.GiveBack(100);
    EXPECT_EQ(list.GetBatch(0).m_Records, 0u);
}

TEST(QuadBatchList, AnOwnMatrixClosesTheBatch)
{
    KWQuadBatchList list;
    Source a;
    list.Reserve(&a, kHash, 0, 10);
    float m[16] = {};
    m[0] = m[5] = m[10] = m[15] = 2.0f;
    list.SetMatrix(m);
    EXPECT_TRUE(list.GetBatch(0).m_HasMatrix);
    EXPECT_EQ(list.GetBatch(0).m_Matrix.m[1][1], 2.0f);
    list.Reserve(&a, kHash, 0, 10);
    EXPECT_EQ(list.GetInUse(), 2);
    EXPECT_FALSE(list.GetBatch(1).m_HasMatrix);
}

TEST(QuadBatchList, SixtyFourBatchesAFrameAndAtMost199Records)
{
    KWQuadBatchList list;
    Source a;
    EXPECT_EQ(list.Reserve(&a, kHash, 0, 200), nullptr);
    EXPECT_EQ(list.GetInUse(), 0);
    EXPECT_NE(list.Reserve(&a, kHash, 0, 199), nullptr);
    for (uint32_t owner = 1; owner < 64; ++owner) EXPECT_NE(list.Reserve(&a, kHash, owner, 1), nullptr) << owner;
    EXPECT_EQ(list.Reserve(&a, kHash, 64, 1), nullptr);
    // The next frame starts empty and reuses the entries' memory.
    const uint8_t* memory = list.GetBatch(0).m_pMemory;
    list.BeginFrame();
    EXPECT_EQ(list.GetInUse(), 0);
    EXPECT_EQ(list.Reserve(&a, kHash + 5, 0, 1), memory);
}

TEST(QuadBatchList, IdleEntriesLoseMemoryAndHolderAfter32Draws)
{
    KWQuadBatchList list;
    Source a;
    list.Reserve(&a, kHash, 0, 4);
    list.Reserve(&a, kHash, 1, 4);
    ASSERT_NE(list.GetBatch(0).m_pMemory, nullptr);
    ASSERT_NE(list.GetBatch(0).m_pHolder, nullptr);
    // The draw empties the batches (the source has no geometry file: nothing is drawn).
    list.Draw();
    EXPECT_EQ(list.GetInUse(), 0);
    EXPECT_EQ(list.GetBatch(0).m_Records, 0u);
    EXPECT_EQ(list.GetBatch(0).m_pSource, nullptr);
    // Entry 0 is taken again every frame; entry 1 idles. It keeps its memory through 31
    // draws that do not take it and loses it at the 32nd.
    for (int frame = 1; frame <= 32; ++frame) {
        list.BeginFrame();
        list.Reserve(&a, kHash, 0, 4);
        list.Draw();
        if (frame == 31) {
            EXPECT_NE(list.GetBatch(1).m_pMemory, nullptr);
            EXPECT_NE(list.GetBatch(1).m_pHolder, nullptr);
        }
    }
    EXPECT_NE(list.GetBatch(0).m_pMemory, nullptr);
    EXPECT_EQ(list.GetBatch(1).m_pMemory, nullptr);
    EXPECT_EQ(list.GetBatch(1).m_pHolder, nullptr);
    // Released: no memory anywhere; the next reservation sets the list up again.
    list.ReleaseAll();
    EXPECT_EQ(list.GetInUse(), 0);
    EXPECT_NE(list.Reserve(&a, kHash, 0, 1), nullptr);
}

TEST(QuadBatchList, TheHolderFollowsTheEntity)
{
    KWQuadBatchList list;
    Source a;
    list.Reserve(&a, kHash, 0, 1);
    const PCVertexBuffer* holder = list.GetBatch(0).m_pHolder;
    list.BeginFrame();
    list.Reserve(&a, kHash, 0, 1);
    EXPECT_EQ(list.GetBatch(0).m_pHolder, holder);
    list.BeginFrame();
    list.Reserve(&a, kHash + 1, 0, 1);
    EXPECT_EQ(list.GetBatch(0).m_HolderHash, kHash + 1);
}
