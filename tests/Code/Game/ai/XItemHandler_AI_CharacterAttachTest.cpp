// The AI character's attachments on the AI arena: animators on bones and their
// failures, the bone aim through the skeleton's notify function, item rotation.
#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

using TestSupport::AIArena;
using TestSupport::GameDataSet;

namespace {

// The character skin's one bone has id 100.
constexpr HashCode kAttachBone = 0x0E000064, kAttachMissingBone = 0x0E000065;
constexpr HashCode kAttachMissingFile = 0x01000777;

// A hit test as the handler keeps them (engine heap), its marker set so that a run
// (which finds no attacker) shows by clearing it.
XAttackHitTest* NewWatchedSweepTest()
{
    void* mem = MemAlloc(sizeof(XAttackHitTest));
    auto* test = mem ? new (mem) XAttackHitTest() : nullptr;
    if (test) test->m_Marker = 5;
    return test;
}

}  // namespace

TEST(AICharacterAttach, AnimatorOnBoneAndItsFailures)
{
    AIArena arena;
    ASSERT_TRUE(arena.Ready());
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->AttachAnimator(GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity, kAttachBone, 0, 0, true),
              0);
    ASSERT_NE(c->GetExtraAnimator(0), nullptr);
    EXPECT_EQ(c->GetExtraAnimator(0)->m_TransformFlags, 9);
    EXPECT_NE(c->GetExtraAnimator(0)->m_pExternalMatrix, nullptr);

    // With markers: placed at the position marker's offset from the bone (the root, at the
    // model's origin), turned along the direction (0.5, 0.5, 0.5) to the direction marker:
    // a yaw of a quarter pi, pitched up by the direction's elevation, asin(1 / sqrt(3)).
    EXPECT_EQ(c->AttachAnimator(GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity,
                                GameDataSet::kAICharacterPartBone, GameDataSet::kAICharacterPartMarkers[0],
                                GameDataSet::kAICharacterPartMarkers[1], false),
              1);
    KWItemAnimator_Anim* aimed = c->GetExtraAnimator(1);
    ASSERT_NE(aimed, nullptr);
    EXPECT_EQ(aimed->m_TransformFlags, 1);
    EXPECT_NEAR(aimed->m_Position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(aimed->m_Position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(aimed->m_Position.z, 0.5f, 1e-5f);
    EXPECT_EQ(aimed->m_RotationOrder, KW_EULER_ZXY);
    EXPECT_NEAR(aimed->m_Rotation.x, -std::asin(1.0f / std::sqrt(3.0f)), 1e-5f);
    EXPECT_NEAR(aimed->m_Rotation.y, 0.78539816f, 1e-5f);
    EXPECT_NEAR(aimed->m_Rotation.z, 0.0f, 1e-5f);

    struct Case {
        HashCode file, bone;
        const char* message;
    } cases[] = {
        {GameDataSet::kCharacterFile, kAttachMissingBone, "AttachAnimator - Unable to find bone"},
        {kAttachMissingFile, kAttachBone, "AttachAnimator - Unable to load Geofile"},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStderr();
        const uint8_t channel = c->AttachAnimator(k.file, GameDataSet::kCharacterEntity, k.bone, 0, 0, false);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(channel, AI_Controller::kMainChannel) << k.message;
        EXPECT_NE(log.find(k.message), std::string::npos) << log;
    }
    EXPECT_EQ(c->GetExtraAnimator(2), nullptr);

    // The attached-object form: a missing bone or another object type answers null.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->AttachAnimator(GameDataSet::kCharacterFile, 0x0300000E, kAttachBone, 0, 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unsupported object"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->CreateScript(kAttachMissingFile, 0x04000001, arena.At(1, 1)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CreateScript - Unable to load Geofile"), std::string::npos);
}

// A character on the arena whose skin's one bone is its aim bone.
class AICharacterAimBone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        c = arena.AddCharacter(arena.At(2, 2));
        ASSERT_NE(c, nullptr);
        skeleton = c->GetSkeleton();
        ASSERT_NE(skeleton, nullptr);
        c->SetAimBone(kAttachBone);
    }
    AIArena arena;
    XItemHandler_AI_Character* c = nullptr;
    KWItemRender_SkinAnim* skeleton = nullptr;
};

// The aim bone turns to the aim yaw after the bone evaluation, unless aim is locked.
TEST_F(AICharacterAimBone, BoneAimFollowsAimYawUnlessLocked)
{
    ASSERT_EQ(skeleton->m_Word, &XItemHandler_AI_Character::BoneAimCallback);
    // The one bone as evaluated, at rest (the arena's skin draws nothing, so the walk
    // itself evaluates no bone).
    ASSERT_GE(skeleton->BoneCount(), 1);
    skeleton->m_pMatrices[0] = KWMatrix::Identity();
    skeleton->m_EvaluatedBones.Set(0);
    KWMatrix* m = skeleton->GetBoneMatrix(0);
    ASSERT_NE(m, nullptr);
    // The bone stands off its parent: the aim turns it where it stands.
    const KWVector origin = {0.5f, 1.25f, -2.0f, 1.0f};
    m->SetRow(3, origin);
    const auto yawOf = [m] { return std::atan2(m->m[2][0], m->m[2][2]); };
    c->m_AimYaw = 0.5f;
    c->m_AimLocked = 1;
    skeleton->m_Word(1, skeleton);
    EXPECT_NEAR(yawOf(), 0.0f, 1e-4f);
    c->m_AimLocked = 0;
    skeleton->m_Word(0, skeleton);
    EXPECT_NEAR(yawOf(), 0.0f, 1e-4f);
    skeleton->m_Word(1, skeleton);
    EXPECT_NEAR(yawOf(), 0.5f, 1e-4f);
    const KWVector at = m->GetRow(3);
    EXPECT_EQ(at.x, origin.x);
    EXPECT_EQ(at.y, origin.y);
    EXPECT_EQ(at.z, origin.z);
    EXPECT_EQ(at.w, 1.0f);
    // Absolute: a second evaluation keeps the yaw.
    skeleton->m_Word(1, skeleton);
    EXPECT_NEAR(yawOf(), 0.5f, 1e-4f);
}

// After the aim (locked here, so the bone keeps its turn) the callback hands the
// skeleton to the character's effect list: a bone scale blend scales the bone.
TEST_F(AICharacterAimBone, BoneCallbackHandsTheSkeletonToTheEffects)
{
    KWSkinBone* bone = skeleton->FindBone(kAttachBone, 0);
    ASSERT_NE(bone, nullptr);
    skeleton->m_pMatrices[bone->m_Index] = KWMatrix::Identity();
    skeleton->m_EvaluatedBones.Set(bone->m_Index);
    c->m_AimLocked = 1;
    const int32_t bones[] = {int32_t(kAttachBone)};
    ASSERT_NE(c->m_Effects.CreateBoneScaleBlend({2, 3, 4, 1}, {2, 3, 4, 1}, bones, 1, 0), nullptr);
    skeleton->m_Word(1, skeleton);
    const KWMatrix& m = skeleton->m_pMatrices[bone->m_Index];
    EXPECT_FLOAT_EQ(m.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 4.0f);
    c->m_Effects.RemoveAll(true);
}

// The ground impact: script 0x400008a of the effect file, one on for ground of material
// flag 0x8, two on for flag 0x10 (0x8 first), at the item on its ground's height.
TEST(AICharacterAttach, GroundImpactEffectByGroundMaterial)
{
    AIArena arena;
    ASSERT_TRUE(arena.Ready());
    constexpr HashCode kImpactFile = GameDataSet::kBallEffectFile, kImpactScript = 0x0400008A;
    arena.m_Set.Mount({{kImpactFile, GameDataSet::BallEffectFile()}});
    ASSERT_NE(LoadGeoFile(kImpactFile, false, 0), nullptr);
    TestSupport::GeoFileSet::PumpAll();
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    const KWVector at = c->GetItem()->m_Position;
    c->m_ShadowQuery.m_ResultFlags = 0x01;
    c->m_ShadowQuery.m_Results[0].m_Height = at.y - 0.75f;
    const struct {
        int32_t material;
        HashCode script;
    } cases[] = {{-1, kImpactScript}, {0x0, kImpactScript},     {0x8, kImpactScript + 1},
                 {0x10, kImpactScript + 2}, {0x18, kImpactScript + 1}, {0x60, kImpactScript}};
    for (const auto& k : cases) {
        c->m_ProbeSurface = k.material;
        XItem* effect = c->SpawnGroundImpactEffect();
        ASSERT_NE(effect, nullptr) << k.material;
        EXPECT_EQ(effect->m_GeoRef.m_pFile, GetGeoFile(kImpactFile)) << k.material;
        EXPECT_EQ(effect->m_GeoRef.m_Code, k.script) << k.material;
        EXPECT_EQ(effect->m_Position.x, at.x);
        EXPECT_EQ(effect->m_Position.y, at.y - 0.75f);
        EXPECT_EQ(effect->m_Position.z, at.z);
        KWItemEnv::GetInstance()->RemoveItem(effect);
        delete effect;
    }
    arena.RemoveCharacters();
    ReleaseGeoFileByHash(kImpactFile, true);
}

TEST(AICharacterAttach, RotateItemByEulerComposes)
{
    KWPlacementItem item;
    item.m_RotationOrder = KW_EULER_ZXY;
    XItemHandler_AI_Character::RotateItemByEuler(&item, 0.0f, 0.5f, 0.0f);
    XItemHandler_AI_Character::RotateItemByEuler(&item, 0.0f, 0.25f, 0.0f);
    EXPECT_NEAR(item.m_Rotation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(item.m_Rotation.y, 0.75f, 1e-5f);
    EXPECT_NEAR(item.m_Rotation.z, 0.0f, 1e-5f);
    XItemHandler_AI_Character::RotateItemByEuler(nullptr, 1, 1, 1);
}

// A watched particle system runs its sweep hit test while the current view's particle
// manager lists it; one it no longer lists is dropped with its test, and without a
// view every one is.
TEST(AICharacterAttach, SweepHitTestsRunWhileTheirSystemIsRegistered)
{
    AIArena arena;
    ASSERT_TRUE(arena.Ready());
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    auto* view = new XGameView();
    ASSERT_EQ(XGameView::GetCurrent(), view);
    KWParticleSysManager* manager = view->GetParticleSysManager();
    KWBaseParticleSys* kept = manager->Create(0x11000001, nullptr, nullptr);
    KWBaseParticleSys* gone = manager->Create(0x11000002, nullptr, nullptr);
    ASSERT_TRUE(kept && gone);
    XAttackHitTest* keptTest = NewWatchedSweepTest();
    ASSERT_TRUE(c->WatchParticleSystem(kept, keptTest));
    ASSERT_TRUE(c->WatchParticleSystem(gone, NewWatchedSweepTest()));
    EXPECT_FALSE(c->WatchParticleSystem(nullptr, NewWatchedSweepTest()));
    manager->Destroy(gone);
    c->UpdateActive();
    ASSERT_EQ(c->m_WatchedParticles.GetCount(), 1);
    EXPECT_EQ(c->m_WatchedParticles[0], kept);
    ASSERT_EQ(c->m_SweepHitTests.GetCount(), 1);
    EXPECT_EQ(c->m_SweepHitTests[0], keptTest);
    EXPECT_EQ(keptTest->m_Marker, 0xFFFFFFFFu);
    delete view;
    c->UpdateActive();
    EXPECT_EQ(c->m_WatchedParticles.GetCount(), 0);
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), 0);
}
