/*
 * Checks how item animators are made from type codes and given back, through a geo file or
 * straight from the shared pool, and then the base class answers for time, speed, visibility,
 * bounds and locators. The fixture gives its tests a heap and a linked two-map file. All of them
 * share the global g_AnimatorPool, so a fixture test must return its pooled animators before
 * TearDown, which expects no blocks and then an empty heap. The death tests at the end run without
 * the fixture.
 */
#include "Kordwell/world/KWItemAnimator.h"

#include "Kordwell/anim/KWItemAnimator_ForceFeedback.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/core/KWObjectPool.h"

#include <gtest/gtest.h>

#include "tests/support/engine/TestAnimator.h"

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

// The type fills the top byte and the number the low 24 bits, so Code(5) is 0x05000001, the second
// map in m_File. A number of 1 << 24 or more would spill into the type.
uint32_t Code(uint32_t type, uint32_t n = 1) { return (type << 24) | n; }

class KWItemAnimatorTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Maps = std::make_unique<TestSupport::MapFileFixture>(2);
        m_File = m_Maps->File();
    }
    void TearDown() override
    {
        m_Maps.reset();
        // Read before the pool is destroyed, so that a slot a test failed to return still shows as
        // a block.
        EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 0);
        g_AnimatorPool.DestroyAnimatorPool();  // the block array's storage lives in the test heap
        EXPECT_TRUE(HeapIsEmpty()) << "animator leaked";
        TestHeapFixture::TearDown();
    }
    std::unique_ptr<TestSupport::MapFileFixture> m_Maps;
    KWGeoFile* m_File = nullptr;  // holds maps 0x05000000 and 0x05000001
};

TEST_F(KWItemAnimatorTest, FactoryTable)
{
    struct Case {
        uint32_t type;
        // A null name means that creation must return null for this type.
        const char* name;
    } cases[] = {
        // Scripts, anims, entities and particles bind only to objects the file holds (their own tests).
        {4, nullptr},                     {3, nullptr},                    {2, nullptr},
        {5, "KWItemAnimator_Map"},        {17, nullptr},                   {26, "KWItemAnimator_Sound"},
        {27, "KWItemAnimator_Sound"},     {19, "KWItemAnimator_DynLight"}, {36, "KWItemAnimator_ForceFeedback"},
        {9, nullptr},
    };
    for (const Case& c : cases) {
        KWItemAnimator* a = CreateItemAnimator(m_File, Code(c.type));
        if (!c.name) {
            EXPECT_EQ(a, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(a, nullptr) << c.type;
        EXPECT_STREQ(a->GetName(), c.name);
        EXPECT_TRUE(a->GetClass()->IsKindOf(&KWItemAnimator::s_Class));
        // The object of the entry the animator names: only the map's is in the file.
        EXPECT_EQ(a->GetGeoObject(), c.type == 5 ? m_Maps->Map(1) : nullptr) << c.type;
        DeleteItemAnimator(a);
    }
    // Type 27 succeeds in the table above, so a null here and below can come only from the missing
    // file or image.
    EXPECT_EQ(CreateItemAnimator(nullptr, Code(27)), nullptr);
    KWGeoFileHeader* image = m_File->GetImage();
    m_File->m_pImage = nullptr;
    EXPECT_EQ(CreateItemAnimator(m_File, Code(27)), nullptr);
    // Put back at once, since the following checks and the fixture's teardown use the same file.
    m_File->m_pImage = image;
    EXPECT_EQ(CreateItemAnimator(m_File, Code(5, 2)), nullptr);  // a map the file lacks does not bind
    EXPECT_EQ(CreateItemAnimator(m_File, Code(2)), nullptr);  // an entity the file lacks does not bind
}

TEST_F(KWItemAnimatorTest, PoolSlotOrderAndBlockRelease)
{
    KWItemAnimator* map = CreatePooledItemAnimator(Code(5), nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetClass(), &KWItemAnimator::s_Class);  // maps are plain animators here
    EXPECT_EQ(map->m_Pooled, 1);
    ASSERT_EQ(g_AnimatorPool.GetBlockCount(), 1);
    const uint32_t slot = g_AnimatorPool.GetSlotSize();
    uint8_t* block = g_AnimatorPool.GetBlock(0).m_pBlock;
    // A block has 16 slots, handed out from the highest address down: the first animator gets slot
    // 15, the next slot 14.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(map), block + 15 * slot);
    KWItemAnimator* ff = CreatePooledItemAnimator(Code(36), nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ff), block + 14 * slot);
    EXPECT_EQ(ff->GetClass(), &KWItemAnimator_ForceFeedback::s_Class);

    std::vector<KWItemAnimator*> more;
    // With the two above this makes 17 animators, one more than a block holds, so the last opens a
    // second block.
    for (int i = 0; i < 15; ++i) more.push_back(CreatePooledItemAnimator(Code(27), nullptr));
    EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 2);
    DeleteItemAnimator(map);
    DeleteItemAnimator(ff);
    DeleteItemAnimator(more.back());  // the one slot used in the second block
    more.pop_back();
    // A block is released as soon as its last used slot comes back. The first block stays, with 14
    // slots in use and 2 free.
    EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 1);
    EXPECT_EQ(g_AnimatorPool.GetBlock(0).m_FreeCount, 2u);
    for (KWItemAnimator* a : more) DeleteItemAnimator(a);
}

TEST_F(KWItemAnimatorTest, ConstructedInGivenMemory)
{
    void* mem = MemAlloc(g_AnimatorPool.GetSlotSize());
    // Type 0xFF still yields a plain base animator here, built in the caller's memory instead of a
    // pool slot.
    KWItemAnimator* a = CreatePooledItemAnimator(0xffffffffu, mem);
    EXPECT_EQ(static_cast<void*>(a), mem);
    EXPECT_EQ(a->GetClass(), &KWItemAnimator::s_Class);
    // Destroying an animator still marked as pooled stops the program, so the mark is cleared
    // before the destructor is called by hand.
    a->m_Pooled = 0;
    a->~KWItemAnimator();
    MemFree(mem);
}

TEST_F(KWItemAnimatorTest, TimeSpeedVisibilityAndBaseAnswers)
{
    KWItemAnimator a;
    a.SetTime(1.5f);
    // Time is kept in sixtieths of a second: 1.5 * 60 = 90. Speed is divided instead, 30 / 60 =
    // 0.5, and both getters convert back.
    EXPECT_FLOAT_EQ(a.m_Time, 90.0f);
    EXPECT_FLOAT_EQ(a.GetTime(), 1.5f);
    a.SetSpeed(30.0f);
    EXPECT_FLOAT_EQ(a.m_Speed, 0.5f);
    EXPECT_FLOAT_EQ(a.GetSpeed(), 30.0f);

    a.m_GeoRef.m_Code = Code(2, 7);
    a.m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
    // Set to 1 so that the matching SetVisible call below can be seen to clear it.
    a.m_WorldValid = 1;
    a.SetVisible(Code(2, 8), true);  // another animator's code
    EXPECT_EQ(a.m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    a.SetVisible(Code(2, 7), true);
    EXPECT_NE(a.m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_EQ(a.m_WorldValid, 0);

    KWBox box{{1, 2, 3, 0}, {4, 5, 6, 0}};
    // The base has no bounds and returns false either way, but bit 0x01 leaves the caller's box
    // untouched while 0 zeroes it.
    EXPECT_FALSE(a.GetBounds(&box, 0x01));
    EXPECT_EQ(box.m_Max.z, 6.0f);
    EXPECT_FALSE(a.GetBounds(&box, 0));
    EXPECT_EQ(box.m_Max.z, 0.0f);
}

TEST_F(KWItemAnimatorTest, ChildLocatorsOnlyWhenAsked)
{
    auto* parent = static_cast<KWItemAnimator*>(KWItemAnimator::Create());
    auto* child = TestSupport::TestAnimator::Make();
    auto* test = static_cast<TestSupport::TestAnimator*>(child);
    test->m_LocatorHash = 0x12345;
    test->m_Locator.m_Position = {1, 2, 3, 1};
    parent->AddChild(child);
    KWLocatorRecord r{};
    EXPECT_EQ(parent->GetLocator(0x12345, &r, 0, nullptr), 0u);
    // Bit 0x80 extends the search to children, and the result is the address of the animator that
    // owns the locator.
    EXPECT_EQ(parent->GetLocator(0x12345, &r, 0x80, nullptr), reinterpret_cast<uintptr_t>(child));
    EXPECT_EQ(r.m_Position.y, 2.0f);
    // Only the parent is deleted, because AddChild handed the child over to it.
    delete parent;
}

TEST(KWItemAnimatorDeathTest, DestroyingAPooledAnimatorStops)
{
    // The statement runs in a child process, so the slot it takes never counts in this process's
    // pool. The text is matched against the error output.
    EXPECT_DEATH(
        {
            KWItemAnimator* a = CreatePooledItemAnimator(Code(36), nullptr);
            delete a;
        },
        "DeleteItemAnimator");
}

TEST(KWItemAnimatorDeathTest, ReleasingForeignMemoryStops)
{
    EXPECT_DEATH(
        {
            static char notASlot[8];
            g_AnimatorPool.Release(notASlot);
        },
        "no slot");
}

}  // namespace
