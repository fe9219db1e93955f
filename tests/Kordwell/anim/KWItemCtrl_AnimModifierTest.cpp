/*
 * Checks that an animation modifier moves a bone bound to a rigid body onto that body in world
 * space, while unbound bones keep their bind pose. The fixture builds a skeleton, an animator, an
 * owner item and a controller on a test heap, and tears them down in dependency order. Each test
 * adds bindings, evaluates into the shared pose array, then rebuilds world matrices from the local
 * poses and the owner's placement to compare with the target.
 */
#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"

#include "Kordwell/anim/KWItemAnimator_AnimModifier.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/world/KWItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"

namespace {

// Matrices here act on row vectors: translation sits in row 3 and a child's matrix goes to the
// left of its parent's. The fourth element is set to 1 because the pose's own w need not be.
KWMatrix PoseMatrix(const KWBonePose& p)
{
    KWMatrix m = KWMatrix::FromQuat(p.m_Rotation);
    m.SetRow(3, {p.m_Translation.x, p.m_Translation.y, p.m_Translation.z, 1});
    return m;
}

TestSupport::GeoFileBuilder::SkinSpec ChainSkin()
{
    TestSupport::GeoFileBuilder::SkinSpec s;
    // 0xFFFF marks the root, which has no parent.
    s.parents = {0xFFFF, 0, 1};
    s.bindLocal = {{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    return s;
}

void ExpectMatrixNear(const KWMatrix& a, const KWMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4f) << "row " << i << " col " << j;
}

// A three-bone chain 0 -> 1 -> 2; every bind pose is a unit step along y.
class AnimModifier : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(ChainSkin());
        m_Skel = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Skel, nullptr);
        m_Animator = new KWItemAnimator_AnimModifier;
        m_Animator->m_pSkeleton = m_Skel;
        // This state is global, so it is cleared here; otherwise a flag left by an earlier test
        // could pass for this one's.
        g_PoseBuild.m_Flags = 0;
        m_Owner = static_cast<KWItem*>(KWItem::Create());
        m_Owner->m_TransformFlags |= KWPlacementItem::XF_OWN;
        m_Owner->SetPosition({0, 0, 5, 0});
        m_Body.m_pOwner = m_Owner;
        m_Ctrl = static_cast<KWItemCtrl_AnimModifier*>(KWItemCtrl_AnimModifier::s_Class.Create());
        m_Ctrl->m_pOwner = m_Animator;
        m_Animator->m_pModifier = m_Ctrl;
        // A zeroed pose has rotation w 0 and y 0, so finding 1 in both later proves that the bind
        // pose was written.
        std::memset(m_Poses, 0, sizeof m_Poses);
        m_Out = {{~0u, ~0u, ~0u, ~0u}, m_Poses, nullptr};
    }
    void TearDown() override
    {
        delete m_Ctrl;
        // Deleting the controller must clear the animator's pointer to it, so this is checked
        // while the animator still exists.
        EXPECT_EQ(m_Animator->m_pModifier, nullptr);
        delete m_Owner;
        m_Animator->m_pSkeleton = nullptr;  // deleted below
        delete m_Animator;
        delete m_Skel;
        m_SkinFile.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    // Bindings are appended, so the order of calls is the order the controller sees. A null body
    // is allowed and makes a binding without a target.
    void Bind(int bone, KW6DRigidBody* body, const KWMatrix& offset)
    {
        KWAnimModifierBinding b{};
        b.m_Offset = offset;
        b.m_pTarget = body;
        b.m_BoneIndex = bone;
        m_Ctrl->m_Bindings.Add(b);
    }
    // Where the owner item places the skeleton: its rotation, then its position.
    KWMatrix OwnerRoot() const
    {
        KWMatrix m = KWMatrix::FromRotation(m_Owner->m_Rotation, m_Owner->m_RotationOrder);
        // Repeats the position given in SetUp; change both together.
        m.SetRow(3, {0, 0, 5, 1});
        return m;
    }

    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItemRender_SkinAnim* m_Skel = nullptr;
    KWItemAnimator_AnimModifier* m_Animator = nullptr;
    KWItem* m_Owner = nullptr;
    KW6DRigidBody m_Body;
    KWItemCtrl_AnimModifier* m_Ctrl = nullptr;
    KWBonePose m_Poses[3];
    KWPoseSet m_Out;

    // Bone 2 bound with the offset to m_Body: it lands on offset x target in the world,
    // its unbound parents keep the bind pose.
    void ExpectBoneTwoOnTarget(const KWMatrix& offset)
    {
        EXPECT_EQ(g_PoseBuild.m_Flags, KWPoseBuildState::kWritten);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m_Poses[i].m_Translation.y, 1.0f);
            EXPECT_EQ(m_Poses[i].m_Rotation.w, 1.0f);
        }
        KWMatrix target = KWMatrix::FromQuat(m_Body.m_Orientation);
        target.SetRow(3, m_Body.m_Position);
        // Multiplied from the bone up through its parents to the owner, so an error in any local
        // pose or in the owner's turn shows up here.
        const KWMatrix world2 = PoseMatrix(m_Poses[2]) * PoseMatrix(m_Poses[1]) * PoseMatrix(m_Poses[0]) * OwnerRoot();
        ExpectMatrixNear(world2, offset * target);
    }
};

TEST_F(AnimModifier, NoBindingsLeavesThePoseAlone)
{
    // A marker value: it survives only if the evaluation writes nothing to this pose.
    m_Poses[0].m_Translation.x = 42;
    EXPECT_FALSE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    EXPECT_EQ(m_Poses[0].m_Translation.x, 42);
    Bind(2, nullptr, KWMatrix::Identity());  // a binding without a target
    EXPECT_FALSE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
}

TEST_F(AnimModifier, BoundBoneUnderAnUnboundParentLandsOnOffsetTimesTarget)
{
    // With a turned body, the half-unit offset runs along the body's own y axis, so multiplying
    // offset and target in the wrong order would miss.
    m_Body.m_Orientation = KWQuat::FromAxisAngle({0, 0, 1, 0.7f});
    m_Body.m_Position = {3, 4, 5, 1};
    KWMatrix offset = KWMatrix::Identity();
    offset.SetRow(3, {0, 0.5f, 0, 1});
    Bind(2, &m_Body, offset);
    ASSERT_TRUE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    ExpectBoneTwoOnTarget(offset);
    // A turned owner: the bone still lands on its target in the world.
    m_Owner->SetRotation({0.3f, 1.1f, 0, 0});
    ASSERT_TRUE(m_Ctrl->EvaluatePose(m_Animator, nullptr, &m_Out, 0));
    ExpectBoneTwoOnTarget(offset);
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
    const KWMatrix world1 = PoseMatrix(m_Poses[1]) * PoseMatrix(m_Poses[0]) * OwnerRoot();
    // The first binding would give x 1 and z 3. Bone 0 stays at (0, 1, 5) under the unturned
    // owner, so bone 1 needs the local translation (9, 8, 4) to reach (9, 9, 9).
    EXPECT_NEAR(world1.m[3][0], 9.0f, 1e-4f);
    EXPECT_NEAR(world1.m[3][2], 9.0f, 1e-4f);
}

}  // namespace
