/*
 * Freezes an animator's pose in a snapshot controller and checks what is stored and what is played
 * back. The fixture builds a skeleton of two bones and one channel and a stub animator that
 * answers one of its two locator keys. The tests capture from the animator itself, from another
 * snapshot or from a layer whose controllers write the pose. Snapshots made with new are deleted
 * in the test or handed to a layer, because TearDown expects an empty heap.
 */
#include "Kordwell/anim/KWItemCtrl_SnapShot.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"

namespace {

// Answers locator 0x77 with a record at (1, 2, 3).
class LocatorAnimator : public KWItemAnimator_Anim {
public:
    void* GetLocatorPose(uint32_t key, KWLocatorRecord* out, uint32_t) override
    {
        if (key != 0x77) return nullptr;
        *out = KWLocatorRecord{};
        out->m_Position = {1, 2, 3, 1};
        return out;
    }
    void* GetLayerLocatorPose(KWAnimLayer*, uint32_t key, KWLocatorRecord* out, uint32_t flags) override
    {
        return GetLocatorPose(key, out, flags);
    }
};

class SnapShot : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        // Two root bones and one float channel; bone i posed at (i, 2, 3).
        TestSupport::GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF, 0xFFFF};
        spec.channelCount = 1;
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec);
        m_Skel = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Skel, nullptr);
        for (int i = 0; i < 2; ++i) m_Skel->m_pBones[i].m_Translation = {float(i), 2, 3, 1};
        m_Animator = new LocatorAnimator;
        m_Animator->m_pSkeleton = m_Skel;
        m_Animator->m_LocatorKeys.Add(0x77);
        // Registered but not answered by the stub, so a capture counts two locators and finds a
        // pose for one.
        m_Animator->m_LocatorKeys.Add(0x78);
    }
    void TearDown() override
    {
        m_Animator->m_pSkeleton = nullptr;  // deleted below
        delete m_Animator;
        delete m_Skel;
        m_SkinFile.reset();
        // Must follow the deletes above: a snapshot or controller still allocated fails the test
        // here.
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItemRender_SkinAnim* m_Skel = nullptr;
    LocatorAnimator* m_Animator = nullptr;
};

TEST_F(SnapShot, CapturesAndPlaysBackTheAnimator)
{
    auto* s = new KWItemCtrl_SnapShot(m_Animator);
    EXPECT_EQ(s->m_BoneCount, 2);
    EXPECT_EQ(s->m_LocatorCount, 2);
    KWBonePose poses[2] = {};
    // Starts at 5 so that the 0 expected below can come only from playback writing the channel.
    float channels[1] = {5};
    KWPoseSet out{{0, 0, 0, 0}, poses, channels};
    ASSERT_TRUE(s->EvaluatePose(m_Animator, nullptr, &out, 0));
    EXPECT_EQ(poses[1].m_Translation.x, 1.0f);
    EXPECT_EQ(channels[0], 0.0f);
    EXPECT_EQ(out.m_BoneMask[3], ~0u);
    KWLocatorRecord r{};
    EXPECT_NE(s->GetLocatorPose(m_Animator, 0x77, &r, 0), nullptr);
    EXPECT_EQ(r.m_Position.y, 2.0f);
    EXPECT_EQ(s->GetLocatorPose(m_Animator, 0x78, &r, 0), nullptr);  // stored with key -1

    KWItemCtrl_SnapShot copy;
    copy.Capture(*s);
    // In 4-byte units: 2 locators of 13, 2 bones of 8 and 1 channel make 43, so 172 bytes must
    // match.
    EXPECT_EQ(std::memcmp(copy.m_pData, s->m_pData, (2 * 13 + 2 * 8 + 1) * 4), 0);
    delete s;

    m_Animator->m_pSkeleton = nullptr;  // without a skeleton: nothing captured, nothing given
    KWItemCtrl_SnapShot empty(m_Animator);
    EXPECT_EQ(empty.m_pData, nullptr);
    EXPECT_FALSE(empty.EvaluatePose(m_Animator, nullptr, &out, 0));
    m_Animator->m_pSkeleton = m_Skel;
}

TEST_F(SnapShot, CaptureLayerFallsBackToIdentity)
{
    KWAnimLayer& layer = m_Animator->m_Layers[0];
    layer.AddController(static_cast<KWItemCtrl*>(KWItemCtrl::Create()));  // answers nothing
    KWItemCtrl_SnapShot* s = KWItemCtrl_SnapShot::CreateFromSource(m_Animator, &layer);
    EXPECT_EQ(s->m_pData[0], 0.0f);
    EXPECT_EQ(s->m_pData[7], 1.0f);
    // The layer takes this snapshot as a controller, and the test deletes only s and t.
    layer.AddController(new KWItemCtrl_SnapShot(m_Animator));  // the frozen animator pose
    KWItemCtrl_SnapShot* t = KWItemCtrl_SnapShot::CreateFromSource(m_Animator, &layer);
    // Each bone takes 8 floats, so index 8 is the x of bone 1's translation, set to 1 in SetUp.
    EXPECT_EQ(t->m_pData[8], 1.0f);
    delete s;
    delete t;
}

// A controller that poses bone 0 only.
class FirstBoneCtrl : public KWItemCtrl {
public:
    // Returns true although bone 1 and the channel stay untouched, so their values must already be
    // in the buffer.
    bool EvaluatePose(KWItemAnimator_Anim*, KWAnimLayer*, KWPoseSet* out, int) override
    {
        out->m_pBonePoses[0].m_Translation = {7, 7, 7, 1};
        return true;
    }
};

// The layer's controllers write over the bind pose: a bone that no controller poses is
// captured in its bind pose, never as whatever the new buffer held.
TEST_F(SnapShot, CaptureLayerKeepsTheBindPoseOfBonesNoControllerPoses)
{
    KWBonePose bind[2];
    float bindChannels[1];
    KWPoseSet expect{{~0u, ~0u, ~0u, ~0u}, bind, bindChannels};
    // Writes the skeleton's bind pose into local buffers, as the reference for the parts
    // FirstBoneCtrl leaves alone.
    m_Skel->InitPoseBuffer(&expect, true);
    KWAnimLayer& layer = m_Animator->m_Layers[0];
    layer.AddController(new FirstBoneCtrl);
    KWItemCtrl_SnapShot* s = KWItemCtrl_SnapShot::CreateFromSource(m_Animator, &layer);
    ASSERT_NE(s->m_pData, nullptr);
    EXPECT_EQ(s->m_pData[0], 7.0f);
    // Skips the 8 floats of bone 0 and compares the 32 bytes of bone 1.
    EXPECT_EQ(std::memcmp(s->m_pData + 8, &bind[1], 32), 0);
    EXPECT_EQ(std::memcmp(s->m_pChannels, bindChannels, 4), 0);
    delete s;
}

}  // namespace
