#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KWPhysicsBody.h"
#include "Kordwell/world/KWItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/engine/HeapWalker.h"

namespace {

KWMatrix PoseMatrix(const float* p)
{
    KWMatrix m = KWMatrix::FromQuat({p[4], p[5], p[6], p[7]});
    m.SetRow(3, {p[0], p[1], p[2], 1});
    return m;
}

void ExpectMatrixNear(const KWMatrix& a, const KWMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4f) << "row " << i << " col " << j;
}

// A three-bone chain 0 -> 1 -> 2; every rest pose is a unit step along y.
class AnimModifier : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            const float rest[8] = {0, 1, 0, 1, 0, 0, 0, 1};
            std::memcpy(m_Rest + i * 8, rest, sizeof rest);
            m_Nodes[i] = {uint16_t(i), i < 2 ? &m_Nodes[i + 1] : nullptr, nullptr, {}};
        }
        m_Skel.m_BoneCount = 3;
        m_Skel.m_pNodes = m_Nodes;
        m_Skel.m_pRestPose = m_Rest;
        m_Animator = new KWItemAnimator_Anim;
        m_Animator->m_pSkeleton = &m_Skel;
        m_Owner = static_cast<KWItem*>(KWItem::Create());
        m_Owner->m_TransformFlags |= KWPlacementItem::XF_OWN;
        m_Owner->SetPosition({0, 0, 5, 0});
        m_Body.m_pOwner = m_Owner;
        m_Ctrl = static_cast<KWItemCtrl_AnimModifier*>(KWItemCtrl_AnimModifier::s_Class.Create());
        m_Ctrl->m_pOwner = &m_Set;
        m_Set.m_pModifier = m_Ctrl;
        std::memset(m_Poses, 0, sizeof m_Poses);
        m_Out = {{~0u, ~0u, ~0u, ~0u}, m_Poses, nullptr};
    }
    void TearDown() override
    {
        delete m_Ctrl;
        EXPECT_EQ(m_Set.m_pModifier, nullptr);
        delete m_Owner;
        delete m_Animator;
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    void Bind(int bone, KW6DRigidBody* body, const KWMatrix& offset)
    {
        KWAnimModifierBinding b{};
        b.m_Offset = offset;
        b.m_pTarget = body;
        b.m_BoneIndex = bone;
        m_Ctrl->m_Bindings.Add(b);
    }
    KWMatrix OwnerRoot() const
    {
        KWMatrix m = KWMatrix::Identity();
        m.SetRow(3, {0, 0, 5, 1});
        return m;
    }

    float m_Rest[24];
    KWSkelNode m_Nodes[3];
    KWSkeletonInstance m_Skel;
    KWItemAnimator_Anim* m_Animator = nullptr;
    KWItem* m_Owner = nullptr;
    KW6DRigidBody m_Body;
    KWBodySet m_Set;
    KWItemCtrl_AnimModifier* m_Ctrl = nullptr;
    float m_Poses[24];
    KWAnimPoseOutput m_Out;
};

TEST_F(AnimModifier, NoBindingsLeavesThePoseAlone)
{
    m_Poses[0] = 42;
    EXPECT_FALSE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    EXPECT_EQ(m_Poses[0], 42);
    Bind(2, nullptr, KWMatrix::Identity());  // a binding without a target
    EXPECT_FALSE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
}

TEST_F(AnimModifier, BoundBoneUnderAnUnboundParentLandsOnOffsetTimesTarget)
{
    m_Body.m_Orientation = KWQuat::FromAxisAngle({0, 0, 1, 0.7f});
    m_Body.m_Position = {3, 4, 5, 1};
    KWMatrix offset = KWMatrix::Identity();
    offset.SetRow(3, {0, 0.5f, 0, 1});
    Bind(2, &m_Body, offset);
    ASSERT_TRUE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    EXPECT_EQ(m_Animator->m_PoseBuildState & KWItemAnimator_Anim::POSE_WRITTEN, KWItemAnimator_Anim::POSE_WRITTEN);
    // The unbound bones keep the rest pose.
    EXPECT_EQ(std::memcmp(m_Poses, m_Rest, 16 * sizeof(float)), 0);
    KWMatrix target = KWMatrix::FromQuat(m_Body.m_Orientation);
    target.SetRow(3, m_Body.m_Position);
    const KWMatrix world2 = PoseMatrix(m_Poses + 16) * PoseMatrix(m_Poses + 8) * PoseMatrix(m_Poses) * OwnerRoot();
    ExpectMatrixNear(world2, offset * target);
}

TEST_F(AnimModifier, TheLaterOfTwoBindingsWins)
{
    KW6DRigidBody other;
    other.m_Position = {9, 9, 9, 1};
    other.m_pOwner = m_Owner;
    m_Body.m_Position = {1, 2, 3, 1};
    Bind(1, &m_Body, KWMatrix::Identity());
    Bind(1, &other, KWMatrix::Identity());
    ASSERT_TRUE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    const KWMatrix world1 = PoseMatrix(m_Poses + 8) * PoseMatrix(m_Poses) * OwnerRoot();
    EXPECT_NEAR(world1.m[3][0], 9.0f, 1e-4f);
    EXPECT_NEAR(world1.m[3][2], 9.0f, 1e-4f);
}

}  // namespace
