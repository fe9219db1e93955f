#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include "Kordwell/anim/KWAnimCommandSet.h"
#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWHeadTracking.h"
#include "Kordwell/anim/KWItemAnimator_AnimModifier.h"
#include "Kordwell/anim/KWSpineModifier.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"
#include "Kordwell/anim/KWItemCtrl_SnapShot.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWRootMotionRequest.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWRenderState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWItem.h"
#include "Platform/Address32.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/CallbackController.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ScriptableHandler.h"
#include "tests/support/engine/SkinFile.h"
#include "tests/support/engine/TestItemEnv.h"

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
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec, m_More);
        ASSERT_TRUE(m_SkinFile->Linked()) << GetGeoLinkContext().m_Message;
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

    std::function<void(GeoFileBuilder&)> m_More;  // further entries of the file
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
        bool EvaluatePose(KWItemAnimator_Anim*, KWAnimLayer*, KWPoseSet* out, int) override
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

// With no layer answering, the asked positions read as identity and nothing past them
// is written: the caller's buffer may be just as long as the count (one pose for the
// single-position motions).
TEST_F(AnimAnimator, MotionPositionsFillOnlyTheAskedCount)
{
    const uint8_t codes[2] = {2, 3};
    for (int count : {1, 2}) {
        KWBonePose out[3];
        for (KWBonePose& p : out) p = {{5, 5, 5, 5}, {1, 1, 1, 1}};
        EXPECT_EQ(m_Animator->GetMotionPositions(out, 0, codes, count), 2) << count;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].m_Translation.x, 0.0f) << count << " " << i;
            EXPECT_EQ(out[i].m_Rotation.w, 1.0f) << count << " " << i;
        }
        EXPECT_EQ(out[count].m_Translation.x, 5.0f) << count;  // untouched
        EXPECT_EQ(out[count].m_Rotation.w, 1.0f) << count;
        EXPECT_EQ(out[count].m_Rotation.x, 1.0f) << count;
    }
    for (int type = 0; type < 6; ++type) {
        KWBonePose one{{5, 5, 5, 5}, {1, 1, 1, 1}};
        EXPECT_EQ(m_Animator->GetMotion(&one, type, 0), 2) << type;
        EXPECT_EQ(one.m_Translation.x, 0.0f) << type;
        EXPECT_EQ(one.m_Rotation.w, 1.0f) << type;
    }
}

// Answers root motion with two fixed poses: position 0 turned about y, position 1 turned
// about x after a larger turn about y, so that the order of a product shows.
class TurningController : public CallbackController {
public:
    static KWQuat First() { return KWQuat::FromAxisAngle({0, 1, 0, 0.3f}); }
    static KWQuat Second() { return KWQuat::FromAxisAngle({1, 0, 0, 0.5f}) * KWQuat::FromAxisAngle({0, 1, 0, 0.9f}); }
    uint8_t SampleRootMotion(KWBonePose* out, const KWRootMotionRequest& request) override
    {
        for (int i = 0; i < request.m_Count; ++i) out[i] = {{2.0f + 3.0f * i, 0, 0, 0}, i ? Second() : First()};
        return 4;
    }
};

TEST_F(AnimAnimator, MotionBetweenTwoPositionsTurnsTheFirstOntoTheSecond)
{
    m_Animator->AddController(0, new TurningController());
    KWBonePose out{};
    EXPECT_EQ(m_Animator->GetMotion(&out, 3, 0), 4);
    EXPECT_NEAR(out.m_Translation.x, 3.0f, 1e-6f);
    // The motion's turn applied after the first position's gives the second's.
    const KWQuat reached = out.m_Rotation * TurningController::First();
    const KWQuat second = TurningController::Second();
    const float sign = reached.w * second.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(reached.x * sign, second.x, 1e-5f);
    EXPECT_NEAR(reached.y * sign, second.y, 1e-5f);
    EXPECT_NEAR(reached.z * sign, second.z, 1e-5f);
    EXPECT_NEAR(reached.w * sign, second.w, 1e-5f);
}

// Flag 4 scales the motion by the placement's own scale, and only while that scale is
// in use.
TEST_F(AnimAnimator, MotionTakesThePlacementScaleOnlyWithFlagFour)
{
    m_Animator->AddController(0, new TurningController());
    m_Animator->m_Scale = {2.0f, 2.0f, 2.0f, 1.0f};
    struct Case {
        uint8_t transformFlags;
        uint32_t sampleFlags;
        float x;
    };
    for (const Case& c : {Case{KWPlacementItem::XF_SCALE, 0x4, 6.0f}, Case{KWPlacementItem::XF_SCALE, 0, 3.0f},
                          Case{0, 0x4, 3.0f}}) {
        m_Animator->m_TransformFlags = c.transformFlags;
        KWBonePose out{};
        m_Animator->GetMotion(&out, 3, c.sampleFlags);
        EXPECT_NEAR(out.m_Translation.x, c.x, 1e-5f) << c.transformFlags << " " << c.sampleFlags;
    }
}

// Merges a fixed cube into the bounds asked for (flag 1: into what is there).
class BoxController : public CallbackController {
public:
    BoxController(float lo, float hi) : m_Box{{lo, lo, lo, 0}, {hi, hi, hi, 0}} {}
    void GetBounds(KWBox* out, uint32_t flags) override
    {
        if (flags & 1) out->Union(m_Box);
        else *out = m_Box;
    }
    KWBox m_Box;
};

// The bounds merge the newest controller of every layer of weight 0.001 or more; with
// none the box is all zero and the answer false.
TEST_F(AnimAnimator, BoundsMergeTheNewestControllerOfEachWeightedLayer)
{
    KWBox box{{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_FALSE(m_Animator->GetBounds(&box, 0x2));
    EXPECT_EQ(box.m_Min.x, 0.0f);
    EXPECT_EQ(box.m_Max.x, 0.0f);
    m_Animator->AddController(0, new BoxController(-50, 50));  // older: not asked
    m_Animator->AddController(0, new BoxController(-1, 2));
    m_Animator->AddController(1, new BoxController(-3, 1));
    m_Animator->AddController(2, new BoxController(-100, 100));
    m_Animator->m_Layers[2].m_Weight = 0.0009f;
    EXPECT_TRUE(m_Animator->GetBounds(&box, 0x2));
    EXPECT_EQ(box.m_Min.x, -3.0f);
    EXPECT_EQ(box.m_Max.x, 2.0f);
}

TEST_F(AnimAnimator, LodTableChoosesByDistance)
{
    const KWAnimLodEntry table[2] = {{0.0f, 0x02, {}, {}}, {8.0f, 0x80, {}, {}}};
    m_Animator->SetLodTable(table, 2);
    EXPECT_EQ(m_Animator->m_LodFlags, 0x02);
    EXPECT_EQ(m_Animator->m_pSkeleton->m_pLodEntry, &table[0]);
    // The entry whose distance the nearest view has reached: 8.0 away the second,
    // 7.99 away the first, far away the last.
    {
        auto* env = new TestSupport::TestItemEnv;
        KWItemEnvView* view = env->CreateView(0);
        const KWVector at = m_Animator->m_WorldMatrix.GetRow(3);
        for (const auto& [away, entry] : {std::pair{8.0f, 1}, std::pair{7.99f, 0}, std::pair{500.0f, 1}}) {
            view->m_CameraPosition = {at.x + away, at.y, at.z, at.w};
            m_Animator->SelectLod();
            EXPECT_EQ(m_Animator->m_LodFlags, table[entry].m_Flags) << away;
            EXPECT_EQ(m_Animator->m_pSkeleton->m_pLodEntry, &table[entry]) << away;
        }
        env->RemoveView(view);
        delete env;
    }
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

TEST_F(AnimAnimator, VisibilityAndChildSkinsGoThroughTheSkeleton)
{
    KWItemRender_SkinAnim* skel = m_Animator->m_pSkeleton;
    const struct {
        uint32_t hash;
        bool forwarded;
    } cases[] = {{0x02000005u, true}, {0x0E000003u, true}, {0x05000001u, false}};
    for (const auto& k : cases) {
        const int before = skel->m_Hidden.GetCount();
        m_Animator->SetVisible(k.hash, false);
        EXPECT_EQ(skel->m_Hidden.GetCount(), before + (k.forwarded ? 1 : 0)) << std::hex << k.hash;
    }
    m_Animator->SetVisible(0x02000005u, true);
    EXPECT_EQ(skel->m_Hidden.GetCount(), 1);
    // Child skins share the bones and chain behind the skeleton.
    KWItemRender_SkinAnim* a = m_Animator->AttachChildSkin(m_SkinFile->File(), SkinFile::kSkin);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(skel->m_pNextSkin, a);
    EXPECT_EQ(a->m_pBones, skel->m_pBones);
    EXPECT_EQ(m_Animator->AttachChildSkin(m_SkinFile->File(), 0x0D000077u), nullptr);
    m_Animator->RemoveChildSkin(m_SkinFile->File(), SkinFile::kSkin, false);
    EXPECT_EQ(skel->m_pNextSkin, nullptr);
}

TEST_F(AnimAnimator, RenderWithoutTheViewTestDrawsTheSkeleton)
{
    const uint32_t saved = g_RenderPassFlags;
    g_RenderPassFlags = 0;  // no drawing pass: nothing is tested against the view
    const KWRenderState state = KWRenderState::Default();
    uint32_t matrixFlags = 0;
    EXPECT_EQ(m_Animator->Render(nullptr, &state, &matrixFlags), 1);
    KWItemRender_SkinAnim* skel = m_Animator->m_pSkeleton;
    m_Animator->m_pSkeleton = nullptr;
    EXPECT_EQ(m_Animator->Render(nullptr, &state, &matrixFlags), 0);
    m_Animator->m_pSkeleton = skel;

    // The effect systems take the render parameters in the drawing pass (bit 1) only.
    struct Probe : KWEffectsSys {
        const KWClassRecord* GetClass() const override { return &KWEffectsSys::s_Class; }
    } probe;
    probe.m_Params.colour[0] = 0.25f;
    m_Animator->m_Effects.Add(&probe);
    m_Animator->Render(nullptr, &state, &matrixFlags);
    EXPECT_EQ(probe.m_Params.colour[0], 0.25f);
    g_RenderPassFlags = 2;
    m_Animator->Render(nullptr, &state, &matrixFlags);
    EXPECT_EQ(probe.m_Params.colour[0], state.colour[0]);
    g_RenderPassFlags = saved;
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
    // Without flag 4 the blended pose is placed by the animator's own matrix.
    m_Animator->m_TransformFlags |= KWPlacementItem::XF_OWN;
    m_Animator->m_Position = {10, 0, 0, 1};
    for (const auto& [flags, x] : {std::pair{0x10u | 4u, 5.5f}, std::pair{0x10u, 15.5f}}) {
        ASSERT_NE(m_Animator->GetLocator(0x10000001u, &r, flags, nullptr), 0u) << flags;
        EXPECT_FLOAT_EQ(r.m_Position.x, x) << flags;
    }
}

// ----- Re-entrancy: controllers whose Update reaches back into the animator -----

// A bone locator (hash type 0x0e, the bone's id) is placed by the animator's own matrix
// unless flag 4 asks for it untransformed; an unknown id finds nothing.
TEST_F(AnimAnimator, BoneLocatorsTakeTheAnimatorsMatrixUnlessFlagFour)
{
    KWItemRender_SkinAnim* skel = m_Animator->m_pSkeleton;
    skel->m_pBones[0].m_Translation = {0, 0, 0, 1};
    skel->m_pBones[1].m_Translation = {0, 2, 0, 1};  // bone 1: id 101
    m_Animator->m_TransformFlags |= KWPlacementItem::XF_OWN;
    m_Animator->m_Position = {10, 0, 0, 1};
    const struct {
        uint32_t flags;
        float x;
    } cases[] = {{0, 10}, {1, 10}, {2, 10}, {4, 0}, {5, 0}};
    for (const auto& c : cases) {
        KWLocatorRecord r;
        ASSERT_NE(m_Animator->GetLocator(0x0E000065u, &r, c.flags, nullptr), 0u) << c.flags;
        EXPECT_EQ(r.m_Position.x, c.x) << c.flags;
        EXPECT_EQ(r.m_Position.y, 2.0f) << c.flags;
    }
    KWLocatorRecord r;
    EXPECT_EQ(m_Animator->GetLocator(0x0E000063u, &r, 0, nullptr), 0u);
    // A code that names neither a bone nor a locator (an entity) finds nothing.
    EXPECT_EQ(m_Animator->GetLocator(0x02000065u, &r, 0, nullptr), 0u);

    // The bone nearest a point, from the evaluated matrices, likewise.
    for (int b = 0; b < skel->m_BoneCount; ++b) skel->m_pSlots[3]->m_UsedBones.Set(b);
    skel->EvaluateAll();
    for (const auto& c : cases) {
        ASSERT_NE(m_Animator->GetNearestLocator({0, 1.9f, 0, 1}, &r, c.flags), 0u) << c.flags;
        EXPECT_EQ(r.m_Position.x, c.x) << c.flags;
        EXPECT_EQ(r.m_Position.y, 2.0f) << c.flags;
    }
}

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

    // Within a layer the newest controller takes the time first, for both calls.
    // The refresh that follows updates them from the oldest (update n logs 10 + n).
    struct Ordered : CallbackController {
        Ordered(std::vector<int>* log, int id) : m_pLog(log), m_Id(id) {}
        void SetTimeSeconds(float, bool) override { m_pLog->push_back(m_Id); }
        void Update(KWItemAnimator_Anim*) override { m_pLog->push_back(10 + m_Id); }
        std::vector<int>* m_pLog;
        int m_Id;
    };
    std::vector<int> order;
    m_Animator->m_Layers[0].Clear();
    m_Animator->m_Layers[1].Clear();
    m_Animator->AddController(0, new Ordered(&order, 1));
    m_Animator->AddController(0, new Ordered(&order, 2));
    m_Animator->SetTime(1.0f);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 11, 12}));
    order.clear();
    m_Animator->PlayToTime(2.0f);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 11, 12}));
}

TEST_F(AnimAnimator, SetTimeDropsFinishedControllersBeforeUpdatingAndPosing)
{
    m_Animator->SetLayerMode(0, 2, KWAnimLayer::kAutoPrune);
    CallbackController* kept = Add(0, 2.0f);
    CallbackController* done = Add(0, 9.0f);
    done->m_Flags |= KWItemCtrl::FLAG_FINISHED;
    m_Animator->SetTime(1.0f);
    EXPECT_EQ(CallbackController::s_Destroyed, 1);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(m_Animator->GetLayerController(0), kept);
    EXPECT_EQ(kept->m_Updates, 1);
    EXPECT_EQ(Bone(0), 2.0f);  // the finished controller no longer poses the skeleton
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
        // A tint set before is replaced by white.
        for (int c = 0; c < 3; ++c) ctrl->m_pScript->m_RenderState.colour[c] = 0.25f * float(c);
        m_Animator->m_AttachmentsPending = 1;
        m_Animator->Render(nullptr, &state, &matrixFlags);
        const KWRenderState& rs = ctrl->m_pScript->m_RenderState;
        EXPECT_EQ(rs.colour[3], k.weight);
        EXPECT_EQ(rs.colour[0], 1.0f);
        EXPECT_EQ(rs.colour[1], 1.0f);
        EXPECT_EQ(rs.colour[2], 1.0f);
        EXPECT_EQ((rs.flags & 0x2) != 0, k.translucent);
        EXPECT_EQ(m_Animator->m_AttachmentsPending, 1);  // still attached: again next frame
    }
    // Without the flags nothing is attached and the byte clears.
    ctrl->m_Flags &= ~(KWItemCtrl_AnimScript::kHasScriptAnimator | KWItemCtrl_AnimScript::kAlphaFollowsWeight);
    m_Animator->Render(nullptr, &state, &matrixFlags);
    EXPECT_EQ(m_Animator->m_AttachmentsPending, 0);
}

// Attachments are served on every layer in use, the last one included, and on nothing
// past them: a layer that happens to lie just past the animator's own is left alone.
TEST_F(AnimAnimator, AttachmentsAreServedOnTheLayersInUseOnly)
{
    auto scriptCtrl = [] {
        auto* c = static_cast<KWItemCtrl_AnimScript*>(KWItemCtrl_AnimScript::Create());
        c->m_pScript = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
        c->m_Flags |= KWItemCtrl_AnimScript::kHasScriptAnimator | KWItemCtrl_AnimScript::kAlphaFollowsWeight;
        c->SetWeight(0.5f);
        c->m_pScript->m_RenderState.colour[3] = 0.25f;
        return c;
    };
    // An animator with a live layer laid out right after its three.
    void* mem = MemAlloc(sizeof(KWItemAnimator_Anim) + sizeof(KWAnimLayer));
    ASSERT_NE(mem, nullptr);
    auto* anim = new (mem) KWItemAnimator_Anim();
    // The animator's layers are its last member: the spare one starts where they end.
    void* past = reinterpret_cast<char*>(anim->m_Layers) + sizeof(anim->m_Layers);
    auto* beyond = new (past) KWAnimLayer();
    beyond->Init();
    KWItemCtrl_AnimScript* outside = scriptCtrl();
    beyond->AddController(outside);
    KWItemCtrl_AnimScript* last = scriptCtrl();
    anim->AddController(2, last);
    ASSERT_EQ(anim->m_LayerCount, 3);
    const KWRenderState state = KWRenderState::Default();
    uint32_t matrixFlags = 0;
    anim->UpdateAttachments(nullptr, &state, &matrixFlags);
    EXPECT_EQ(last->m_pScript->m_RenderState.colour[3], 0.5f);
    EXPECT_EQ(anim->m_AttachmentsPending, 1);
    EXPECT_EQ(outside->m_pScript->m_RenderState.colour[3], 0.25f);
    beyond->Clear();
    anim->~KWItemAnimator_Anim();
    MemFree(mem);
}

// ----- Play lists and command lists -----

constexpr HashCode kKeyA = 0x09000001u, kKeyB = 0x09000002u, kKeyNone = 0x09000003u;  // indexes 0, 1, 2
constexpr HashCode kSetA = 0x09000010u, kSetB = 0x09000011u;
constexpr HashCode kListAll = 0x0a000001u, kListFirst = 0x0a000002u, kListKeep = 0x0a000003u;
constexpr uint32_t kCmdPlay = 0x0c000002u, kCmdPlayAdded = 0x0c000003u, kCmdNow = 0x0c000004u,
                   kCmdSnapshot = 0x0c000005u, kCmdHandler = 0x0c000006u;

// Play lists: "all" names the three layers (layer 1's group weight 0, layer 2's 0.7),
// "first" layer 0 alone, "keep" layer 0 with controller flag 0x20; command sets A (key
// A) and B (keys A and B).
class AnimLists : public AnimAnimator {
protected:
    AnimLists()
    {
        m_More = [](GeoFileBuilder& b) {
            const int dummy = b.AddBlob(0, std::vector<uint8_t>(4, 0), 4);
            for (HashCode key : {kKeyA, kKeyB, kKeyNone}) b.AddEntry(kGeoType9, key, dummy);
            b.AddPlayList(0, kListAll,
                          {{0, 0.3f, {{kAnim, 0x3, 5, {10, 20, 30, 40}}}},
                           {1, 0.0f, {{kAnim, 0x1, 5}}},
                           {2, 0.7f, {{kAnim, 0x1, 5}, {kAnim, 0x40, 2}}}});
            b.AddPlayList(0, kListFirst, {{0, 1.0f, {{kAnim, 0x1, 5}}}});
            b.AddPlayList(0, kListKeep, {{0, 1.0f, {{kAnim, 0x21, 5}}}});
            b.AddCommandSet(0, kSetA, {{0, {{kCmdPlay, kListFirst, 0, 0x1, {4}}, {0x0c000099u, 0}}}});
            b.AddCommandSet(0, kSetB, {{0, {{kCmdNow, kListFirst}}}, {1, {{kCmdHandler, kListAll, 7}}}});
        };
    }
    const KWGeoTableEntry* List(HashCode code) const { return m_SkinFile->File()->GetImage()->FindType10Entry(code); }
    void FillLayers()
    {
        for (int l = 0; l < 3; ++l) {
            Add(l, float(l));
            m_Animator->m_Layers[l].m_Weight = 0.5f;
        }
    }
};

TEST_F(AnimLists, PlayListSetsGroupWeightsFadesAndEases)
{
    FillLayers();
    m_Animator->PlayList(List(kListAll), 0, 0, kCmdPlay);
    EXPECT_EQ(m_Animator->m_Layers[0].m_Weight, 1.0f);
    EXPECT_EQ(m_Animator->m_Layers[1].m_Weight, 0.0f);  // group weight 0
    EXPECT_EQ(m_Animator->m_Layers[2].m_Weight, 0.5f);  // kept
    EXPECT_EQ(m_Animator->m_Layers[2].Count(), 3);
    KWItemCtrl* c = m_Animator->GetLayerController(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_Flags & 0xFFu, 0x3u);
    EXPECT_FLOAT_EQ(c->GetFadeRate(), 1.0f / 5.0f);
    EXPECT_EQ(c->GetWeight(), 0.0f);
    EXPECT_EQ(c->m_Ease[3], 40);
    EXPECT_FLOAT_EQ(m_Animator->GetLayerController(2)->GetFadeRate(), 1.0f / 2.0f);
    // At once: every layer takes its group weight and holds only the list's anim.
    m_Animator->PlayListNow(List(kListAll), 0);
    EXPECT_EQ(m_Animator->m_Layers[2].m_Weight, 0.7f);
    EXPECT_EQ(m_Animator->m_Layers[2].Count(), 1);
    EXPECT_EQ(m_Animator->GetLayerController(2)->GetWeight(), 1.0f);
    EXPECT_EQ(m_Animator->GetLayerController(2)->m_Flags & 0xFFu, 0x40u);
}

TEST_F(AnimLists, FadeFramesFromTheCommandAndTheEntry)
{
    const struct {
        uint32_t command;
        int32_t frames;
        float fade;
    } cases[] = {{kCmdPlay, 0, 5}, {kCmdPlay, 4, 4}, {kCmdPlayAdded, 4, 9}, {kCmdPlayAdded, -3, 5}, {kCmdPlayAdded, 0, 5}};
    for (const auto& k : cases) {
        m_Animator->PlayList(List(kListFirst), k.frames, 0x2, k.command);
        KWItemCtrl* c = m_Animator->GetLayerController(0);
        EXPECT_FLOAT_EQ(c->GetFadeRate(), 1.0f / k.fade) << std::hex << k.command << std::dec << " " << k.frames;
        EXPECT_EQ(c->m_Flags & 0xFFu, 0x2u);  // the override
    }
}

TEST_F(AnimLists, LayersTheListDoesNotNameAreEmptiedUnlessKept)
{
    const struct {
        const char* what;
        HashCode list;
        uint16_t layer1Mode;
        int layer1, layer2;
    } cases[] = {
        {"emptied", kListFirst, 0, 0, 0},
        {"layer flag 0x800 keeps it", kListFirst, KWAnimLayer::kKeepUnnamed, 1, 0},
        {"controller flag 0x20 keeps all", kListKeep, 0, 1, 1},
    };
    for (const auto& k : cases) {
        for (KWAnimLayer& l : m_Animator->m_Layers) l.Clear();
        FillLayers();
        m_Animator->m_Layers[1].m_Mode = k.layer1Mode;
        m_Animator->PlayList(List(k.list), 0, 0, kCmdPlay);
        EXPECT_EQ(m_Animator->m_Layers[0].Count(), 2) << k.what;
        EXPECT_EQ(m_Animator->m_Layers[1].Count(), k.layer1) << k.what;
        EXPECT_EQ(m_Animator->m_Layers[2].Count(), k.layer2) << k.what;
        EXPECT_EQ(m_Animator->m_Layers[2].m_Weight, 0.5f) << k.what;  // clearing keeps the weight
    }
}

TEST_F(AnimLists, CommandParametersFollowThePresenceMask)
{
    const uint32_t words[] = {kCmdPlay, kListFirst, 0x0005u << 16, 7, 9};  // parameters 0 and 2
    const auto* c = reinterpret_cast<const KWAnimCommandSet::Command*>(words);
    EXPECT_EQ(c->Parameter(0), 7u);
    EXPECT_EQ(c->Parameter(1), 0u);
    EXPECT_EQ(c->Parameter(2), 9u);
    EXPECT_EQ(c->Parameter(3), 0u);
    EXPECT_EQ(c->Size(), 20u);
}

TEST(AnimCommandSetCheck, SharedBlocksAreBoundedByThePart)
{
    // Pairs that all reach one block of records: a few share it fine; a thousand name
    // more records than the part holds words and are refused before all are walked.
    for (const uint32_t pairs : {2u, 1000u}) {
        const uint32_t records = 600;
        std::vector<uint32_t> w(2 * pairs, 0);
        const size_t block = w.size();
        w.push_back(records);
        const size_t offsets = w.size();
        w.resize(offsets + records, 0);
        for (uint32_t i = 0; i < records; ++i) {
            w[offsets + i] = uint32_t(4 * (w.size() - (offsets + i)));
            w.insert(w.end(), {0x0c000099u, 0u, 0u});
        }
        for (uint32_t k = 0; k < pairs; ++k) {
            w[2 * k] = k;
            w[2 * k + 1] = uint32_t(4 * (block - (2 * k + 1)));
        }
        const KWDataExtent x{w.data(), w.data() + w.size()};
        const char* fault = KWAnimCommandSet::Check(w.data(), pairs, x);
        if (pairs == 2) EXPECT_EQ(fault, nullptr);
        else EXPECT_STREQ(fault, "command blocks name more records than their part holds");
    }
}

TEST_F(AnimLists, CommandListsFromSetAThenSetB)
{
    KWItem parent;
    ScriptableHandler* handler = new ScriptableHandler;
    parent.SetHandler(handler);
    m_Animator->m_pParent = &parent;
    // Key A is in set A: its play list with parameter 0 (4 frames); the unknown command
    // is skipped.
    EXPECT_EQ(m_Animator->RunAnimCommands(kSetA, kKeyA, kSetB), kSetA);
    KWItemCtrl* c = m_Animator->GetLayerController(0);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->GetFadeRate(), 1.0f / 4.0f);
    // Key B only in set B: the handler's slot 8 receives the list, the record and the
    // animator.
    EXPECT_EQ(m_Animator->RunAnimCommands(kSetA, kKeyB, kSetB), kSetB);
    EXPECT_EQ(handler->m_Calls, 1);
    EXPECT_EQ(handler->m_Args[0], reinterpret_cast<uintptr_t>(List(kListAll)));
    const auto* record = reinterpret_cast<const KWAnimCommandSet::Command*>(handler->m_Args[1]);
    EXPECT_EQ(record->m_Code, kCmdHandler);
    EXPECT_EQ(record->m_Argument, 7);
    EXPECT_EQ(handler->m_Args[2], reinterpret_cast<uintptr_t>(m_Animator));
    // Neither set has the key, an unknown key, a file without an image: 0.
    EXPECT_EQ(m_Animator->RunAnimCommands(kSetA, kKeyNone, kSetB), 0u);
    EXPECT_EQ(m_Animator->RunAnimCommands(kSetA, 0x09000077u, kSetB), 0u);
    EXPECT_EQ(m_Animator->RunAnimCommands(0x09000077u, kKeyA, kSetB), kSetB);
    m_Animator->m_pParent = nullptr;
}

TEST_F(AnimLists, ControllerUpdateRunsACommandListThatReplacesTheLayers)
{
    // The controller's update runs set B's list for key A (PlayListNow of "first"),
    // which replaces its own layer and empties layer 1; the new controller is reached in
    // the same walk.
    m_Animator->SetLayerMode(0, 6, KWAnimLayer::kAutoPrune);
    CallbackController* self = Add(0, 2.0f);
    Add(1, 3.0f);
    self->m_pOnUpdate = [](CallbackController* me, KWItemAnimator_Anim* a) {
        me->m_pOnUpdate = nullptr;
        EXPECT_EQ(a->RunAnimCommands(kSetB, kKeyA, 0), kSetB);
    };
    m_Animator->Update();
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(m_Animator->m_Layers[1].Count(), 0);
    EXPECT_EQ(CallbackController::s_Destroyed, 2);
    EXPECT_EQ(KWAnimLayer::PendingDestroyCount(), 0);
}

TEST_F(AnimLists, AHandlerPlaysFromACommandListDuringTheWalk)
{
    KWItem parent;
    ScriptableHandler* handler = new ScriptableHandler;
    parent.SetHandler(handler);
    m_Animator->m_pParent = &parent;
    static KWItemCtrl* s_Played;
    s_Played = nullptr;
    handler->m_pOnOperation3 = [](ScriptableHandler*, uintptr_t, uintptr_t, uintptr_t animator) {
        auto* a = reinterpret_cast<KWItemAnimator_Anim*>(animator);
        a->SnapshotLayers(0);
        s_Played = a->PlayAnimBlended(0, kAnim, 0, 0.0f);
    };
    CallbackController* self = Add(0, 2.0f);
    Add(1, 3.0f);
    self->m_pOnUpdate = [](CallbackController* me, KWItemAnimator_Anim* a) {
        me->m_pOnUpdate = nullptr;
        a->RunAnimCommands(kSetB, kKeyB, 0);
    };
    m_Animator->Update();
    ASSERT_NE(s_Played, nullptr);
    EXPECT_EQ(s_Played->GetWeight(), 1.0f);
    EXPECT_EQ(m_Animator->GetLayerController(0), s_Played);
    EXPECT_EQ(m_Animator->m_Layers[0].Count(), 1);
    EXPECT_EQ(m_Animator->m_Layers[1].Count(), 0);
    EXPECT_EQ(CallbackController::s_Destroyed, 2);
    m_Animator->m_pParent = nullptr;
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

// ----- Spine and head modifiers -----

// Bones: 0 (id 0, the base), 1 (id 1, the spine root), 2 (id 2, chain 1), 3 (id 28,
// chain 2), 4 (id 9, the head, under bone 0).
class SpineAndHead : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        TestSupport::GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF, 0, 1, 1, 0};
        spec.ids = {{0, 0}, {1, 1}, {2, 2}, {3, 28}, {4, 9}};
        m_SkinFile = std::make_unique<TestSupport::SkinFile>(spec);
        m_Animator = static_cast<KWItemAnimator_AnimModifier*>(KWItemAnimator_AnimModifier::s_Class.Create());
        m_Animator->m_pSkeleton = m_SkinFile->BuildSkeleton();
        ASSERT_NE(m_Animator->m_pSkeleton, nullptr);
        m_Animator->m_pSkeleton->m_pOwner = m_Animator;
        m_Spine = static_cast<KWSpineModifier*>(KWSpineModifier::s_Class.Create());
        m_Head = static_cast<KWHeadTracking*>(KWHeadTracking::s_Class.Create());
        ASSERT_NE(m_Spine, nullptr);
        ASSERT_NE(m_Head, nullptr);
        m_Animator->m_pSpine = m_Spine;
        m_Animator->m_pHeadTracking = m_Head;
    }
    void TearDown() override
    {
        delete m_Animator;  // and its modifiers
        m_SkinFile.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    KWSkinBone* Bone(int b) { return &m_Animator->m_pSkeleton->m_pBones[b]; }
    KWItemRender_SkinAnim* Skel() { return m_Animator->m_pSkeleton; }
    // Every ring entry but the current one turned about y by the angle.
    void TurnHistory(float angle)
    {
        for (int i = 0; i < KWSpineModifier::kRingSize; ++i)
            if (i != m_Spine->m_Current) m_Spine->m_pRing[i] = {std::sin(angle), 0.0f, std::cos(angle), 0.0f};
    }

    std::unique_ptr<TestSupport::SkinFile> m_SkinFile;
    KWItemAnimator_AnimModifier* m_Animator = nullptr;
    KWSpineModifier* m_Spine = nullptr;
    KWHeadTracking* m_Head = nullptr;
};

TEST_F(SpineAndHead, ModifiersStartAsDocumented)
{
    EXPECT_EQ(m_Spine->m_RingSize, 128);
    EXPECT_EQ(m_Spine->m_Current, 1);
    EXPECT_FLOAT_EQ(m_Spine->m_pDurations[5], 1.87f / 128.0f);
    EXPECT_FALSE(m_Spine->IsActive());  // the activity floats start at 0
    m_Spine->m_ActivityA = 1.0f;
    EXPECT_TRUE(m_Spine->IsActive());
    m_Spine->m_ActivityB = 0.999f;
    EXPECT_FALSE(m_Spine->IsActive());
    EXPECT_EQ(m_Head->m_BoneCount, 1);
    EXPECT_EQ(m_Head->m_pBones[0].m_Hash, 0x0E000009u);
    EXPECT_EQ(m_Head->m_DistributeWeights, 1);
    EXPECT_EQ(m_Head->m_HoldLength, 60);
}

TEST_F(SpineAndHead, EqualRingEntriesGiveNoAngles)
{
    m_Spine->m_Limbs = 1;
    m_Animator->m_ModifierFlags = KWItemAnimator_AnimModifier::kSpine;
    m_Animator->Update();
    EXPECT_EQ(m_Spine->m_Lean, 0.0f);
    EXPECT_EQ(m_Spine->m_Twist, 0.0f);
    for (int b = 0; b < 5; ++b) EXPECT_NEAR(Bone(b)->m_Rotation.w, 1.0f, 1e-6f) << b;
}

TEST_F(SpineAndHead, LeanReachesItsValueByTheMaximumChange)
{
    TurnHistory(0.35f);
    // The lean the windows give at once (from a fresh unwrap state).
    KWVector v = m_Spine->m_pRing[m_Spine->m_Current];
    uint8_t state = 0;
    const float target = m_Spine->WindowAverage(&v, 0.0f, 1.0f, &state);
    ASSERT_LT(target, -0.3f);
    ASSERT_GT(target, -0.35f);
    m_Spine->m_Chain1Length = 1;
    for (float expect : {-0.1f, -0.2f, -0.3f, target, target}) {
        for (int b = 0; b < 5; ++b) Bone(b)->m_Rotation = KWQuat::Identity();  // as the pose build would
        m_Spine->Apply(Skel());
        EXPECT_NEAR(m_Spine->m_Lean, expect, 1e-5f);
    }
    EXPECT_EQ(m_Spine->m_Unwrap1, 1);
    // The root turned about y by minus the lean, chain 1's one bone by the lean.
    const float y = std::sin(target / 2);
    EXPECT_NEAR(std::fabs(Bone(2)->m_Rotation.y), std::fabs(y), 1e-4f);
    EXPECT_NEAR(Bone(1)->m_Rotation.y, -Bone(2)->m_Rotation.y, 1e-4f);
    // A restricted LOD entry stops the modifier.
    KWAnimLodEntry lod{};
    lod.m_Flags = KWAnimLodEntry::kRestrictBones;
    Skel()->m_pLodEntry = &lod;
    const float lean = m_Spine->m_Lean;
    TurnHistory(0.0f);
    m_Spine->Apply(Skel());
    EXPECT_EQ(m_Spine->m_Lean, lean);
    Skel()->m_pLodEntry = nullptr;
}

// The window average's turn from the reference v = (0, 0, 1) to a ring that points
// along (x, 0, z) throughout, unwrapped by the window's state byte: state 0 takes a turn
// to negative angles short of a quarter turn (state 1) and moves one from a quarter turn
// on up by a whole turn; state 1 takes a turn back to non-negative angles short of a
// quarter turn (state 0) and moves one from a quarter turn on down by a whole turn. The
// result stays within 3 pi / 4 either way.
TEST_F(SpineAndHead, WindowAverageUnwrapsAQuarterTurnByItsState)
{
    const float quarter = 1.5707964f, limit = 2.3561945f;
    const float sin1 = std::sin(1.0f), cos1 = std::cos(1.0f);
    struct Case {
        const char* name;
        float x, z;
        uint8_t state;
        float angle;
        uint8_t stateAfter;
    } cases[] = {
        {"a quarter turn, state 0", -1, 0, 0, quarter, 0},
        {"a quarter turn, state 1: a whole turn down, clamped", -1, 0, 1, -limit, 1},
        {"short of a quarter turn, state 1: back to state 0", -sin1, cos1, 1, 1.0f, 0},
        {"straight ahead, state 1: back to state 0", 0, 1, 1, 0.0f, 0},
        {"a quarter turn back, state 0: a whole turn up, clamped", 1, 0, 0, limit, 0},
        {"short of a quarter turn back, state 0: state 1", sin1, cos1, 0, -1.0f, 1},
        {"short of a quarter turn back, state 1", sin1, cos1, 1, -1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < KWSpineModifier::kRingSize; ++i) m_Spine->m_pRing[i] = {c.x, 0.0f, c.z, 0.0f};
        KWVector v{0.0f, 0.0f, 1.0f, 0.0f};
        uint8_t state = c.state;
        EXPECT_NEAR(m_Spine->WindowAverage(&v, 0.0f, 1.0f, &state), c.angle, 1e-5f);
        EXPECT_EQ(state, c.stateAfter);
        EXPECT_NEAR(v.x, c.x, 1e-6f);  // v becomes the average
        EXPECT_NEAR(v.z, c.z, 1e-6f);
    }
}

// The twist is minus window 2's turn seen from the window-1 average. The older history
// (window 2) lies further along the turn than the recent one, so the twist has the
// opposite sign to that turn.
TEST_F(SpineAndHead, TwistTurnsAgainstTheOlderHistory)
{
    const int current = m_Spine->m_Current, n = KWSpineModifier::kRingSize;
    for (int k = 1; k < n; ++k) {
        const float angle = k < 48 ? 0.35f : 0.7f;
        m_Spine->m_pRing[(current - k + n) % n] = {std::sin(angle), 0.0f, std::cos(angle), 0.0f};
    }
    KWVector v = m_Spine->m_pRing[current];
    uint8_t state1 = 0, state2 = 0;
    m_Spine->WindowAverage(&v, m_Spine->m_Window1Start, m_Spine->m_Window1End, &state1);
    const float turn2 = m_Spine->WindowAverage(&v, m_Spine->m_Window2Start, m_Spine->m_Window2End, &state2);
    ASSERT_LT(turn2, -0.05f);
    m_Spine->Apply(Skel());
    EXPECT_NEAR(m_Spine->m_Twist, std::min(-turn2, m_Spine->m_MaxChange), 1e-5f);
    EXPECT_GT(m_Spine->m_Twist, 0.0f);
}

TEST_F(SpineAndHead, HeadTurnsTowardTheTargetWithinItsLimits)
{
    m_Head->m_Active = 1;
    m_Head->m_Target = {10.0f, 0.0f, -10.0f, 1.0f};  // 45 degrees to the side
    for (int i = 0; i < 3; ++i) {
        Bone(4)->m_Rotation = KWQuat::Identity();  // the pose build would restore it
        m_Head->Apply(Skel(), false);
    }
    const float turned = std::acos(-m_Head->m_Look.z);
    EXPECT_NEAR(turned, 0.3f, 1e-4f);
    // The head bone carries the turn from rest to the look direction.
    const KWVector seen = TransformVector4(m_Head->m_Rest, KWMatrix::FromQuat(Bone(4)->m_Rotation));
    EXPECT_NEAR(seen.x, m_Head->m_Look.x, 1e-4f);
    EXPECT_NEAR(seen.z, m_Head->m_Look.z, 1e-4f);
    EXPECT_EQ(m_Head->m_pBones[0].m_Index, 4u);
    // A target behind: the look stops at the yaw limit and the status names it.
    m_Head->m_Target = {-1.0f, 0.0f, 10.0f, 1.0f};
    for (int i = 0; i < 40; ++i) {
        Bone(4)->m_Rotation = KWQuat::Identity();  // the pose build would restore it
        m_Head->Apply(Skel(), false);
    }
    EXPECT_EQ(m_Head->m_AtLimit, 1);
    EXPECT_LE(std::acos(-m_Head->m_Look.z), 2.0f + 0.1f + 1e-4f);
    EXPECT_NE(m_Head->m_Status & 0xC, 0u);
}

// Limits of 0: the head may not turn at all. Looking at rest is exactly at the limit,
// which is not past it; the first turn past it is still taken and named, the next held.
TEST_F(SpineAndHead, ALookExactlyAtTheLimitIsNotPastIt)
{
    m_Head->m_Active = 1;
    for (float& limit : m_Head->m_Limits) limit = 0.0f;
    m_Head->Apply(Skel(), false);  // the target starts straight ahead, at rest
    EXPECT_EQ(m_Head->m_AtLimit, 0);
    EXPECT_EQ(m_Head->m_Status & 0xFu, 0u);
    m_Head->m_Target = {10.0f, 0.0f, 0.0f, 1.0f};
    Bone(4)->m_Rotation = KWQuat::Identity();  // the pose build would restore it
    m_Head->Apply(Skel(), false);
    EXPECT_EQ(m_Head->m_AtLimit, 1);
    EXPECT_EQ(m_Head->m_Status & 0xFu, 0x4u);  // a yaw limit, toward +x
    EXPECT_NEAR(m_Head->m_Look.x, std::sin(0.1f), 1e-5f);
    Bone(4)->m_Rotation = KWQuat::Identity();
    m_Head->Apply(Skel(), false);
    EXPECT_NEAR(m_Head->m_Look.x, std::sin(0.1f), 1e-5f);
}

TEST_F(SpineAndHead, HeadStaysAtRestWhileAndAfterTheSpineIsActive)
{
    m_Head->m_Active = 1;
    m_Head->m_Target = {10.0f, 0.0f, 0.0f, 1.0f};
    m_Head->Apply(Skel(), true);
    for (int i = 0; i < 59; ++i) {
        m_Head->Apply(Skel(), false);
        ASSERT_NEAR(m_Head->m_Look.z, -1.0f, 1e-6f) << i;
    }
    m_Head->Apply(Skel(), false);
    EXPECT_GT(m_Head->m_Look.x, 0.05f);
    // Rest only (LOD flag 0x10): turning back toward rest; once there, the tracking
    // switches itself off.
    KWAnimLodEntry lod{};
    lod.m_Flags = 0x10;
    Skel()->m_pLodEntry = &lod;
    m_Head->Apply(Skel(), false);
    EXPECT_EQ(m_Head->m_RestOnly, 1);
    EXPECT_LT(m_Head->m_Look.x, 0.06f);
    EXPECT_EQ(m_Head->m_Active, 1);
    m_Head->m_Look = m_Head->m_Rest;
    m_Head->Apply(Skel(), false);
    EXPECT_EQ(m_Head->m_Active, 0);
    EXPECT_EQ(m_Head->m_RestOnly, 0);
    Skel()->m_pLodEntry = nullptr;
}

// Left to itself, rest only turns the look back by halves and switches the tracking off
// once the look has stopped turning.
TEST_F(SpineAndHead, RestOnlyEndsWhereTheTurnStops)
{
    m_Head->m_Active = 1;
    m_Head->m_RestOnly = 1;
    m_Head->m_Look = {std::sin(0.3f), 0.0f, -std::cos(0.3f), 0.0f};
    int frames = 0;
    while (m_Head->m_Active && frames < 100) {
        Bone(4)->m_Rotation = KWQuat::Identity();  // the pose build would restore it
        m_Head->Apply(Skel(), false);
        ++frames;
    }
    EXPECT_EQ(m_Head->m_Active, 0);
    EXPECT_EQ(m_Head->m_RestOnly, 0);
    EXPECT_LT(frames, 10);
    EXPECT_LT(std::acos(-m_Head->m_Look.z), 0.02f);  // the last look kept is one turn before rest
}

// A rest direction off the axes (the unit vector along (1, 0, -4)): a look already at
// rest ends rest-only tracking at once and leaves the head bone unturned, although
// the rounded dot product of the two can come out just above 1.
TEST_F(SpineAndHead, RestOnlyEndsAtOnceWhenTheLookIsAtAnOffAxisRest)
{
    m_Head->m_Active = 1;
    m_Head->m_RestOnly = 1;
    m_Head->m_Rest = {0.242535636f, 0.0f, -0.970142543f, 0.0f};
    m_Head->m_Look = m_Head->m_Rest;
    Bone(4)->m_Rotation = KWQuat::Identity();
    m_Head->Apply(Skel(), false);
    EXPECT_EQ(m_Head->m_Active, 0);
    EXPECT_EQ(m_Head->m_RestOnly, 0);
    EXPECT_NEAR(Bone(4)->m_Rotation.w, 1.0f, 1e-6f);
}

TEST_F(SpineAndHead, AMissingTrackedBoneEndsTheUpdate)
{
    m_Head->m_Active = 1;
    m_Head->m_pBones[0].m_Hash = 0x0E000077u;
    m_Head->m_Target = {10.0f, 0.0f, 0.0f, 1.0f};
    m_Head->Apply(Skel(), false);
    EXPECT_EQ(m_Head->m_ResolveBones, 1);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(Bone(b)->m_Rotation.w, 1.0f);
    // The animator runs the head tracking under flag 2 only.
    m_Head->m_pBones[0].m_Hash = 0x0E000009u;
    m_Animator->Update();
    EXPECT_EQ(m_Head->m_ResolveBones, 1);
    m_Animator->m_ModifierFlags = KWItemAnimator_AnimModifier::kHeadTracking;
    m_Animator->Update();
    EXPECT_EQ(m_Head->m_ResolveBones, 0);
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
    // No file at all: false, and the animator stays released.
    EXPECT_TRUE(a->BindAnimResource(bf.file, BindFile::kSkin));
    EXPECT_FALSE(a->BindAnimResource(nullptr, BindFile::kSkin));
    EXPECT_EQ(a->m_pSkeleton, nullptr);
    delete a;
}

}  // namespace
