// The texture pool: blocks of 64 objects, allocation that completes the last block in
// place, freed slots taken again and growth by whole blocks.
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/render/PCDeviceObject.h"

#include <gtest/gtest.h>

TEST(TexturePool, BlocksOfSixtyFourAndAllocationCompletesTheLastBlockInPlace)
{
    KWTexturePool pool;
    ASSERT_TRUE(pool.Create(65));
    EXPECT_EQ(pool.m_BlockCount, 2u);
    EXPECT_EQ(pool.m_LastBlockObjects, 1);
    EXPECT_EQ(pool.IndexOf(pool.Get(64)), 64);
    EXPECT_EQ(pool.IndexOf(pool.Get(3)), 3);
    EXPECT_EQ(pool.Get(65), nullptr);
    EXPECT_EQ(pool.IndexOf(nullptr), -1);
    const int objects = PCDeviceObject::Count();
    KWTexture* kept[2] = {pool.Get(0), pool.Get(64)};
    EXPECT_EQ(pool.Alloc(), 65);
    EXPECT_EQ(pool.Get(0), kept[0]);
    EXPECT_EQ(pool.Get(64), kept[1]);
    EXPECT_EQ(PCDeviceObject::Count(), objects + 63);
    EXPECT_EQ(pool.Count(), 66u);
    pool.Free(65);
    EXPECT_EQ(pool.Alloc(), 65);
    // Full blocks: a third block, slot 0.
    for (int i = 66; i < 128; ++i) ASSERT_EQ(pool.Alloc(), i);
    EXPECT_EQ(pool.Alloc(), 128);
    EXPECT_EQ(pool.m_BlockCount, 3u);
    EXPECT_EQ(pool.Get(0), kept[0]);
    pool.Clear();
    EXPECT_EQ(PCDeviceObject::Count(), objects - 65);
    EXPECT_TRUE(pool.Create(0));
    EXPECT_EQ(pool.Count(), 0u);
}
