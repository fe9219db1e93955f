#include "Kordwell/anim/KWLocatorGatherKey.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWItem.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"

namespace {

constexpr uint32_t kQuery = 0x10000001u;

class LocatorGatherKey : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        TestSupport::GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF, 0};
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec);
        ASSERT_TRUE(m_SkinFile->Linked());
        m_Item = static_cast<KWItem*>(KWItem::Create());
        m_Animator = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        m_Animator->m_pSkeleton = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Animator->m_pSkeleton, nullptr);
        m_Item->AddAnimator(m_Animator);
    }
    void TearDown() override
    {
        delete m_Item;  // and its animator and skeleton
        m_SkinFile.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }

    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItem* m_Item = nullptr;
    KWItemAnimator_Anim* m_Animator = nullptr;
};

}  // namespace

// A skeleton bound in place of the old one gives new locators even when it is built
// from the same skin and holds the very same bone block: the key must not match.
TEST_F(LocatorGatherKey, AReboundSkeletonIsAChange)
{
    KWLocatorGatherKey key;
    EXPECT_FALSE(key.Unchanged(m_Item, kQuery));  // nothing taken before
    EXPECT_TRUE(key.Unchanged(m_Item, kQuery));

    KWItemRender_SkinAnim* first = m_Animator->m_pSkeleton;
    KWItemRender_SkinAnim* second = m_SkinFile->BuildSkeleton();
    ASSERT_NE(second, nullptr);
    KWSkinBone* const ownBones = second->m_pBones;
    second->m_pBones = first->m_pBones;
    m_Animator->m_pSkeleton = second;
    EXPECT_FALSE(key.Unchanged(m_Item, kQuery));
    EXPECT_TRUE(key.Unchanged(m_Item, kQuery));

    m_Animator->m_pSkeleton = first;
    second->m_pBones = ownBones;
    delete second;
}
