#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWItemAnimator_AnimModifier.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"
#include "Kordwell/anim/KWItemCtrl_SnapShot.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/render/KWRenderState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Platform/Address32.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/CallbackController.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"

using namespace TestSupport;

namespace {

constexpr uint32_t kAnim = 0x03000001u;

// A four-bone skeleton (a root and three children) bound to an animator whose file has
// an image, so that anims of type 0x03 create controllers.
class AnimAnimator : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        g_FrameRate.scaledAOverRate = 1.0f;
        TestSupport::GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF, 0, 0, 0};
        spec.channelCount = 2;
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec);
        m_Animator = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        m_Animator->m_pSkeleton = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Animator->m_pSkeleton, nullptr);
        m_Animator->m_pSkeleton->m_pOwner = m_Animator;
        m_Animator->m_GeoRef.Set(m_SkinFile->File(), kAnim);
        CallbackController::s_Destroyed = 0;
    }
    void TearDown() override
    {
        delete m_Animator;
        m_SkinFile.reset();
        EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    CallbackController* Add(int layer, float value, uint32_t bones = 1, float weight = 1.0f)
    {
        auto* c = new CallbackController(value, bones);
        m_Animator->AddController(layer, c);
        c->SetWeight(weight);
        return c;
    }
    float Bone(int b) const { return m_Animator->m_pSkeleton->m_pBones[b].m_Translation.x; }

    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItemAnimator_Anim* m_Animator = nullptr;
};

TEST_F(AnimAnimator, StartsWithOneLayerOfTwoControllers)
{
    EXPECT_EQ(m_Animator->m_LayerCount, 1);
    for (const KWAnimLayer& l : m_Animator->m_Layers) {
        EXPECT_EQ(l.m_MaxControllers, 2);
        EXPECT_EQ(l.m_Weight, 1.0f);
    }
    EXPECT_EQ(m_Animator->GetLayerController(0), nullptr);
}

TEST_F(AnimAnimator, PlayAnimOfAnotherTypeLeavesTheLayerUntouched)
{
    CallbackController* c = Add(0, 1.0f);
    EXPECT_EQ(m_Animator->PlayAnim(0, 0x05000001u, 3), nullptr);
    EXPECT_EQ(m_Animator->GetLayerController(0), c);
    EXPECT_EQ(CallbackController::s_Destroyed, 0);
}

TEST_F(AnimAnimator, PlayAnimReplacesTheLayerAndRaisesTheLayerCount)
{
    Add(2, 1.0f);
    KWItemCtrl* c = m_Animator->PlayAnim(2, kAnim, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(m_Animator->m_LayerCount, 3);
    EXPECT_EQ(CallbackController::s_Destroyed, 1);
    EXPECT_EQ(m_Animator->m_Layers[2].Count(), 1);
    EXPECT_EQ(c->GetWeight(), 1.0f);
    EXPECT_EQ(c->GetFadeRate(), 0.0f);
    EXPECT_EQ(m_Animator->m_GeoRef.m_Code, kAnim);
    // Layer 1 stays empty and the pose build passes it by.
    Add(0, 5.0f);
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), 5.0f);
}

TEST_F(AnimAnimator, ZeroFadeReachesFullWeightInOneStepAndPruningDropsTheOlder)
{
    m_Animator->SetLayerMode(0, 2, KWAnimLayer::kAutoPrune);
    Add(0, 1.0f);
    KWItemCtrl* c = m_Animator->PlayAnimBlended(0, kAnim, 0, 0.0f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWeight(), 0.0f);
    m_Animator->AdvanceControllers();
    EXPECT_EQ(c->GetWeight(), 1.0f);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 2);
    m_Animator->AdvanceControllers();
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(CallbackController::s_Destroyed, 1);
}

TEST_F(AnimAnimator, FadeFramesRaiseTheWeightStepByStep)
{
    KWItemCtrl* c = m_Animator->PlayAnimBlended(0, kAnim, 0, 4.0f);
    for (float expect : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        m_Animator->AdvanceControllers();
        EXPECT_FLOAT_EQ(c->GetWeight(), expect);
    }
    EXPECT_EQ(c->GetFadeRate(), 0.0f);
}

TEST_F(AnimAnimator, PhaseFlagTakesTheNewestTimeAndSnapshotFlagFreezesTheLayer)
{
    CallbackController* old = Add(0, 3.0f);
    old->SetTime(0.4f);
    KWItemCtrl* c = m_Animator->PlayAnimBlended(0, kAnim, 0x4, 10.0f);
    EXPECT_FLOAT_EQ(c->GetTime(), 0.4f);
    // 0x8: the layer is first replaced by a snapshot of its pose.
    KWItemCtrl* d = m_Animator->PlayAnimBlended(0, kAnim, 0x8, 10.0f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 2);
    KWItemCtrl* snap = KWItemCtrl::FromListNode(m_Animator->m_Layers[0].m_Controllers.m_pLast);
    EXPECT_EQ(snap->GetClass(), &KWItemCtrl_SnapShot::s_Class);
    EXPECT_EQ(CallbackController::s_Destroyed, 1);
}

TEST_F(AnimAnimator, GameLayerModeKeepsSixControllers)
{
    m_Animator->SetLayerMode(0, 6, 1);
    for (int i = 0; i < 8; ++i) Add(0, float(i), 1, 0.5f);
    m_Animator->AdvanceControllers();
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 6);
    EXPECT_EQ(CallbackController::s_Destroyed, 2);
}

TEST_F(AnimAnimator, LayerWeightThreshold)
{
    const struct {
        float weight;
        float bone0;
    } cases[] = {{0.0009f, 1.0f}, {0.001f, 1.0f + (9.0f - 1.0f) * 0.001f}, {1.0f, 9.0f}};
    Add(0, 1.0f);
    Add(1, 9.0f);
    for (const auto& k : cases) {
        m_Animator->m_Layers[1].m_Weight = k.weight;
        m_Animator->BuildPose();
        EXPECT_FLOAT_EQ(Bone(0), k.bone0) << k.weight;
    }
}

TEST_F(AnimAnimator, ALayerThatWroteNothingLeavesThePrimaryPose)
{
    Add(0, 2.0f, 0xF);
    Add(1, 7.0f, 0);  // writes no bone
    m_Animator->BuildPose();
    for (int b = 0; b < 4; ++b) EXPECT_EQ(Bone(b), 2.0f);
}

TEST_F(AnimAnimator, MaskedLayerBlendsOnlyItsBones)
{
    Add(0, 2.0f, 0xF);
    Add(1, 6.0f, 0x2);  // bone 1 only; the other bones of the secondary set are bind poses
    m_Animator->m_Layers[1].m_Weight = 0.5f;
    m_Animator->m_Layers[1].m_Mode = KWAnimLayer::kMaskedBlend;
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), 2.0f);
    EXPECT_EQ(Bone(1), 4.0f);
    // Unmasked, every bone takes the blend (a controller that writes them all).
    auto* top = static_cast<CallbackController*>(m_Animator->GetLayerController(1));
    top->m_Bones = 0xF;
    m_Animator->m_Layers[1].m_Mode = 0;
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), 4.0f);
    EXPECT_EQ(Bone(3), 4.0f);
    // LOD flag 0x80 forces the mask and cuts it down to the entry's bones.
    KWAnimLodEntry lod{};
    lod.m_Flags = KWAnimLodEntry::kRestrictBones;
    for (int b = 0; b < 4; ++b) lod.m_Bones.Set(b);
    m_Animator->SetLodTable(&lod, 1);
    top->m_Bones = 0x3;
    top->m_Value = 8.0f;
    lod.m_Bones.Clear(1);
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), 5.0f);
    EXPECT_EQ(Bone(2), 2.0f);  // in the entry, not written: masked although the layer is not
    EXPECT_EQ(Bone(1), 4.0f);  // outside the entry: the skeleton keeps its last pose
}

TEST_F(AnimAnimator, PoseIsAppliedOnlyWhenAControllerAsks)
{
    // A controller that claims a write but sets no pose flag leaves the bones alone.
    struct Silent : CallbackController {
        bool EvaluatePose(KWItemAnimator_Anim*, KWAnimLayer*, KWAnimPoseOutput* out, int) override
        {
            out->m_pBonePoses[0].m_Translation.x = 8.0f;
            return true;
        }
    };
    m_Animator->AddController(0, new Silent);
    m_Animator->m_pSkeleton->m_pBones[0].m_Translation.x = -1.0f;
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), -1.0f);
}

TEST_F(AnimAnimator, NoScratchBlockKeepsThePose)
{
    Add(0, 5.0f);
    KWScratchBuffer hog;
    ASSERT_NE(hog.Alloc(KWScratchBuffer::kUnits * KWScratchBuffer::kUnitSize - 4096), nullptr);
    m_Animator->m_pSkeleton->m_pBones[0].m_Translation.x = -1.0f;
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), -1.0f);
    hog.Release();
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(0), 5.0f);
}

TEST_F(AnimAnimator, SnapshotLayersZeroEmptiesEveryLayerInUse)
{
    Add(0, 1.0f);
    Add(1, 2.0f);
    EXPECT_EQ(m_Animator->SnapshotLayers(0), nullptr);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 0);
    EXPECT_EQ(m_Animator->m_Layers[1].Count(), 0);
    EXPECT_EQ(m_Animator->m_LayerCount, 2);
}

TEST_F(AnimAnimator, SnapshotLayersGivesEachNamedLayerTheFrozenPose)
{
    Add(0, 3.0f, 0xF);
    Add(1, 1.0f);
    m_Animator->m_Layers[1].m_Mode = KWAnimLayer::kMaskedBlend;
    KWItemCtrl_SnapShot* s = m_Animator->SnapshotLayers(0x3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(m_Animator->GetLayerController(0), s);
    KWItemCtrl* copy = m_Animator->GetLayerController(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s);
    // The frozen pose: layer 1 won bone 0 at full weight.
    EXPECT_EQ(Bone(2), 3.0f);
    EXPECT_EQ(Bone(0), 1.0f);
    m_Animator->BuildPose();
    EXPECT_EQ(Bone(2), 3.0f);
    EXPECT_EQ(Bone(0), 1.0f);
}

TEST_F(AnimAnimator, MotionOfAnUnknownTypeIsIdentityAndEight)
{
    KWBonePose out{{5, 5, 5, 5}, {1, 1, 1, 1}};
    EXPECT_EQ(m_Animator->GetMotion(&out, 6, 0), 8);
    EXPECT_EQ(out.m_Translation.x, 0.0f);
    EXPECT_EQ(out.m_Rotation.w, 1.0f);
    // No layer answers: 2 and identity.
    EXPECT_EQ(m_Animator->GetMotion(&out, 3, 0), 2);
    EXPECT_EQ(out.m_Rotation.w, 1.0f);
}

TEST_F(AnimAnimator, LodTableChoosesByDistance)
{
    const KWAnimLodEntry table[2] = {{0.0f, 0x02, {}, {}}, {8.0f, 0x80, {}, {}}};
    m_Animator->SetLodTable(table, 2);
    EXPECT_EQ(m_Animator->m_LodFlags, 0x02);
    EXPECT_EQ(m_Animator->m_pSkeleton->m_pLodEntry, &table[0]);
    m_Animator->SetLodTable(nullptr, 0);
    m_Animator->SelectLod();
    EXPECT_EQ(m_Animator->m_LodFlags, 0);
}

TEST_F(AnimAnimator, DetailLevelsStayOrderedAndAtMostTen)
{
    KWItemRender_SkinAnim* skel = m_Animator->m_pSkeleton;
    const struct {
        bool minimum;
        int level;
        uint8_t min, max;
    } steps[] = {{false, 4, 0, 4}, {true, 6, 6, 6}, {false, 2, 2, 2}, {true, 12, 10, 10}, {false, 7, 7, 7}};
    for (const auto& k : steps) {
        if (k.minimum) m_Animator->SetDetailLevel(k.level);
        else m_Animator->SetDetailLimit(k.level);
        EXPECT_EQ(skel->m_MinLodLevel, k.min) << k.level;
        EXPECT_EQ(skel->m_MaxLodLevel, k.max) << k.level;
    }
}

TEST_F(AnimAnimator, AnimatedLocatorsBlendOverLayers)
{
    struct Locating : CallbackController {
        Locating(float x) : CallbackController(x) {}
        void* GetLocatorPose(KWItemAnimator_Anim*, uint32_t key, KWLocatorRecord* out, uint32_t) override
        {
            if (key != 0x10000001u) return nullptr;
            *out = KWLocatorRecord{};
            out->m_Position = {m_Value, 0, 0, 1};
            out->m_Rotation = KWQuat::Identity();
            return out;
        }
    };
    m_Animator->AddController(0, new Locating(2.0f));
    auto* b = new Locating(6.0f);
    m_Animator->AddController(0, b);
    b->SetWeight(0.5f);
    m_Animator->AddController(1, new Locating(10.0f));
    m_Animator->m_Layers[1].m_Weight = 0.25f;
    KWLocatorRecord r{};
    ASSERT_NE(m_Animator->GetLocator(0x10000001u, &r, 0x10 | 4, nullptr), 0u);
    // Layer 0: 2 toward 6 by 0.5 = 4; layer 1 at 0.25: 4 toward 10 = 5.5.
    EXPECT_FLOAT_EQ(r.m_Position.x, 5.5f);
    EXPECT_EQ(m_Animator->GetLocator(0x10000002u, &r, 0x10 | 4, nullptr), 0u);
}

// ----- Re-entrancy: controllers whose Update reaches back into the animator -----

TEST_F(AnimAnimator, ControllerUpdateMayReplaceEmptyAndSnapshotLayers)
{
    m_Animator->SetLayerMode(0, 6, KWAnimLayer::kAutoPrune);
    CallbackController* older = Add(0, 1.0f, 1, 0.5f);
    CallbackController* self = Add(0, 2.0f, 1, 0.5f);
    Add(1, 3.0f);
    Add(1, 4.0f);
    static KWItemCtrl* s_Played;
    s_Played = nullptr;
    self->m_pOnUpdate = [](CallbackController* me, KWItemAnimator_Anim* a) {
        me->m_pOnUpdate = nullptr;
        a->SnapshotLayers(0);  // empties both layers, this controller too
        s_Played = a->PlayAnimBlended(0, kAnim, 0, 0.0f);
    };
    static int s_OlderUpdates;
    s_OlderUpdates = -1;
    older->m_pOnUpdate = [](CallbackController* me, KWItemAnimator_Anim*) { s_OlderUpdates = me->m_Updates; };
    m_Animator->Update();
    ASSERT_NE(s_Played, nullptr);
    // Reached in the same walk: the 0-frame fade is complete.
    EXPECT_EQ(s_Played->GetWeight(), 1.0f);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(m_Animator->GetLayerController(0), s_Played);
    EXPECT_EQ(m_Animator->m_Layers[1].Count(), 0);
    EXPECT_EQ(CallbackController::s_Destroyed, 4);
    EXPECT_EQ(KWAnimLayer::PendingDestroyCount(), 0);
    EXPECT_EQ(s_OlderUpdates, 1);  // older than the caller: visited before it
}

TEST_F(AnimAnimator, ControllerUpdateMayReplaceItsOwnLayerAndSnapshot)
{
    CallbackController* self = Add(0, 2.0f, 0xF);
    self->m_pOnUpdate = [](CallbackController* me, KWItemAnimator_Anim* a) {
        me->m_pOnUpdate = nullptr;
        // The snapshot runs a nested update, then replaces every layer.
        ASSERT_NE(a->SnapshotLayers(1), nullptr);
        ASSERT_NE(a->PlayAnim(0, kAnim, 3), nullptr);
    };
    m_Animator->Update();
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(CallbackController::s_Destroyed, 1);
    EXPECT_EQ(KWAnimLayer::PendingDestroyCount(), 0);
}

TEST_F(AnimAnimator, SetTimeAndPlayToTimeReachEveryController)
{
    struct Timed : CallbackController {
        void SetTimeSeconds(float s, bool moving) override
        {
            m_Time = s;
            m_Moving = moving;
        }
        bool m_Moving = false;
    };
    auto* a = new Timed;
    auto* b = new Timed;
    m_Animator->AddController(0, a);
    m_Animator->AddController(1, b);
    m_Animator->SetTime(2.0f);
    EXPECT_EQ(a->GetTime(), 2.0f);
    EXPECT_EQ(b->GetTime(), 2.0f);
    EXPECT_FALSE(a->m_Moving);
    EXPECT_EQ(a->m_Updates, 1);  // the refresh
    m_Animator->PlayToTime(3.0f);
    EXPECT_TRUE(b->m_Moving);
    EXPECT_EQ(g_PoseBuild.m_MoveToTime, 0);
}

TEST_F(AnimAnimator, ForEachControllerVisitsNewestFirstAndOrsTheResults)
{
    CallbackController* a = Add(0, 1.0f);
    CallbackController* b = Add(0, 2.0f);
    Add(1, 3.0f);
    static float s_Seen[4];
    static int s_N;
    s_N = 0;
    const uint32_t r = m_Animator->ForEachController(
        [](KWItemCtrl* c, void*) -> uint32_t {
            s_Seen[s_N++] = static_cast<CallbackController*>(c)->m_Value;
            return 1u << s_N;
        },
        nullptr);
    EXPECT_EQ(s_N, 3);
    EXPECT_EQ(r, 0xEu);
    EXPECT_EQ(s_Seen[0], b->m_Value);
    EXPECT_EQ(s_Seen[1], a->m_Value);
}

TEST_F(AnimAnimator, AttachedScriptAnimatorsFollowTheControllerWeight)
{
    auto* ctrl = static_cast<KWItemCtrl_AnimScript*>(KWItemCtrl_AnimScript::Create());
    ctrl->m_pScript = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
    ctrl->m_Flags |= KWItemCtrl_AnimScript::kHasScriptAnimator | KWItemCtrl_AnimScript::kAlphaFollowsWeight;
    m_Animator->AddController(0, ctrl);
    const KWRenderState state = KWRenderState::Default();
    uint32_t matrixFlags = 0;
    const struct {
        float weight;
        bool translucent;
    } cases[] = {{0.5f, true}, {0.99f, false}};
    for (const auto& k : cases) {
        ctrl->SetWeight(k.weight);
        m_Animator->m_AttachmentsPending = 1;
        m_Animator->Render(nullptr, &state, &matrixFlags);
        const KWRenderState& rs = ctrl->m_pScript->m_RenderState;
        EXPECT_EQ(rs.colour[3], k.weight);
        EXPECT_EQ(rs.colour[0], 1.0f);
        EXPECT_EQ((rs.flags & 0x2) != 0, k.translucent);
        EXPECT_EQ(m_Animator->m_AttachmentsPending, 1);  // still attached: again next frame
    }
    // Without the flags nothing is attached and the byte clears.
    ctrl->m_Flags &= ~(KWItemCtrl_AnimScript::kHasScriptAnimator | KWItemCtrl_AnimScript::kAlphaFollowsWeight);
    m_Animator->Render(nullptr, &state, &matrixFlags);
    EXPECT_EQ(m_Animator->m_AttachmentsPending, 0);
}

// ----- The modifier animator -----

class HeldKeyboard : public KWKeyboard {
public:
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
    bool IsKeyPressed(uint32_t code) const override { return int(code) == m_Key; }
    int m_Key = -1;
};

class ModifierAnimator : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        // Bones 0..4 with ids 28, 22, 25, 40, 9 (41 is missing).
        TestSupport::GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF, 0, 0, 0, 0};
        spec.ids = {{0, 28}, {1, 22}, {2, 25}, {3, 40}, {4, 9}};
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec);
        m_Animator = static_cast<KWItemAnimator_AnimModifier*>(KWItemAnimator_AnimModifier::s_Class.Create());
        ASSERT_NE(m_Animator, nullptr);
        m_Animator->m_pSkeleton = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Animator->m_pSkeleton, nullptr);
        m_Animator->m_GeoRef.Set(m_SkinFile->File(), kAnim);
        m_SavedKeyboard = g_Keyboard;
    }
    void TearDown() override
    {
        g_Keyboard = m_SavedKeyboard;
        delete m_Animator;
        m_SkinFile.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    KWSkinBone* Bone(int b) { return &m_Animator->m_pSkeleton->m_pBones[b]; }

    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItemAnimator_AnimModifier* m_Animator = nullptr;
    KWKeyboard* m_SavedKeyboard = nullptr;
};

TEST_F(ModifierAnimator, MirrorSwapsPairsAndMirrorsSingles)
{
    const KWQuat q1{0.1f, 0.2f, 0.3f, 0.9f}, q2{0.4f, 0.5f, 0.6f, 0.7f};
    Bone(0)->m_Translation = {1, 2, 3, 1};
    Bone(0)->m_Rotation = q1;
    Bone(1)->m_Rotation = q1;
    Bone(2)->m_Rotation = q2;
    Bone(3)->m_Rotation = q2;  // 40, whose partner 41 is missing
    Bone(4)->m_Rotation = q1;
    m_Animator->m_ModifierFlags = KWItemAnimator_AnimModifier::kMirror;
    m_Animator->MirrorPose();
    EXPECT_EQ(Bone(0)->m_Translation.x, -1.0f);  // 28 mirrors its translation too
    EXPECT_EQ(Bone(0)->m_Rotation.y, -0.2f);
    // (22, 25) swapped, each mirrored.
    EXPECT_EQ(Bone(1)->m_Rotation.x, 0.4f);
    EXPECT_EQ(Bone(1)->m_Rotation.y, -0.5f);
    EXPECT_EQ(Bone(2)->m_Rotation.z, -0.3f);
    EXPECT_EQ(Bone(2)->m_Rotation.w, 0.9f);
    EXPECT_EQ(Bone(3)->m_Rotation.y, 0.5f);  // untouched
    EXPECT_EQ(Bone(4)->m_Rotation.y, -0.2f);
    EXPECT_EQ(Bone(4)->m_Translation.x, 0.0f);
}

TEST_F(ModifierAnimator, KeySixteenPlaysTheTestAnimOnlyWithAControllerAttached)
{
    auto* kb = new HeldKeyboard;
    kb->m_Key = KWItemAnimator_AnimModifier::kTestKey;
    g_Keyboard = kb;
    m_Animator->Update();
    EXPECT_EQ(m_Animator->GetLayerController(0), nullptr);
    auto* ctrl = static_cast<KWItemCtrl_AnimModifier*>(KWItemCtrl_AnimModifier::s_Class.Create());
    ctrl->m_pOwner = m_Animator;
    m_Animator->m_pModifier = ctrl;
    m_Animator->Update();
    KWItemCtrl* played = m_Animator->GetLayerController(0);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(m_Animator->m_GeoRef.m_Code, KWItemAnimator_AnimModifier::kTestAnim);
    EXPECT_FLOAT_EQ(played->GetFadeRate(), 1.0f / 60.0f);
    delete ctrl;
    EXPECT_EQ(m_Animator->m_pModifier, nullptr);
    g_Keyboard = m_SavedKeyboard;
    delete kb;
}

}  // namespace

namespace {

// ----- Binding -----

// A file with a two-bone skin (its entry naming itself as the bone skin) and one anim
// for it in a sub-file part; the skin entry of kOther names a skin that is not there.
struct BindFile {
    static constexpr HashCode kSkin = 0x0D000001u, kOther = 0x0D000002u;
    static constexpr HashCode kWalk = 0x03000001u, kOrphan = 0x03000002u;
    std::unique_ptr<GeoImageFixture> f;
    KWGeoFile* file = new KWGeoFile(0x01000001u);
    int part = 0;

    BindFile()
    {
        GeoFileBuilder b;
        GeoFileBuilder::SkinSpec skin;
        skin.parents = {0xFFFF, 0};
        b.AddEntry(kGeoAnimSkins, kSkin, b.AddSkin(0, skin));
        b.AddEntry(kGeoAnimSkins, kOther, b.AddSkin(0, skin));
        part = b.AddPart();
        GeoFileBuilder::AnimSpec spec;
        spec.boneCount = 2;
        const std::vector<uint8_t> keys = EncodeKeyBlock(
            {ConstantChannel(1, 10), ConstantChannel(2, 10), ConstantChannel(3, 10), ConstantChannel(0, 10),
             ConstantChannel(0, 10), ConstantChannel(0, 10), ConstantChannel(0, 10), ConstantChannel(0, 10),
             ConstantChannel(0, 10)},
            0, 10);
        for (HashCode code : {kWalk, kOrphan}) {
            spec.key = code;
            b.AddAnimEntry(code, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        }
        GeoFileBuilder::Built built = b.Build();
        built.image.Put32(built.EntryOffset(kGeoAnims, kWalk) + 28, kSkin);
        built.image.Put32(built.EntryOffset(kGeoAnims, kOrphan) + 28, 0x0D000009u);
        built.image.Put32(built.EntryOffset(kGeoAnimSkins, kSkin) + 16, kSkin);
        built.image.Put32(built.EntryOffset(kGeoAnimSkins, kOther) + 16, 0x0D000009u);
        f = std::make_unique<GeoImageFixture>(built);
        f->Header()->m_Owner = Platform::ToAddr32(file);
        EXPECT_TRUE(f->Link()) << GetGeoLinkContext().m_Message;
        f->SetPart(part, KWGeoSubFile::Loaded);
        EXPECT_TRUE(f->Header()->RelocateTables(KW_GEOFLAG_ALL)) << GetGeoLinkContext().m_Message;
        file->m_pImage = f->Header();
    }
    ~BindFile()
    {
        f->Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        file->m_pImage = nullptr;
        delete file;
        f.reset();
    }
};

TEST(AnimAnimatorBind, BindsTheSkeletonAndPlaysTheAnim)
{
    AnimCacheScope cache;
    BindFile bf;
    auto* a = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
    const struct {
        HashCode code;
        bool bound;
    } cases[] = {{0x03000077u, false}, {BindFile::kOrphan, false}, {BindFile::kWalk, true}};
    for (const auto& k : cases) {
        EXPECT_EQ(a->Bind(bf.file, k.code), k.bound) << std::hex << k.code;
        EXPECT_EQ(a->m_pSkeleton != nullptr, k.bound);
    }
    ASSERT_NE(a->m_pSkeleton, nullptr);
    EXPECT_EQ(a->m_pSkeleton->BoneCount(), 2);
    EXPECT_EQ(a->m_pSkeleton->m_pOwner, a);
    EXPECT_EQ(a->m_GeoRef.m_Code, BindFile::kWalk);
    KWItemCtrl* c = a->GetLayerController(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_Flags & 3u, 3u);
    a->Update();
    EXPECT_EQ(a->m_pSkeleton->m_pBones[0].m_Translation.x, 1.0f);
    // A skin's own code binds without an anim; a skin whose bone skin is missing fails.
    EXPECT_TRUE(a->BindAnimResource(bf.file, BindFile::kSkin));
    EXPECT_FALSE(a->BindAnimResource(bf.file, BindFile::kOther));
    EXPECT_EQ(a->m_pSkeleton, nullptr);
    delete a;
}

}  // namespace
