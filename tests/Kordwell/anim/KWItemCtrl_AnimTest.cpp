#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/app/KWFrameRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr HashCode kSkin = 0x0D000001u;
constexpr HashCode kWalk = 0x03000001u, kRun = 0x03000002u;
constexpr HashCode kAnimLocator = 0x0B000000u, kSkinLocator = 0x10000005u;

// Two bones (bone 0 translated): constant keys, bone 1 turned about y by `turn`.
std::vector<uint8_t> Keys(int frames, float turn)
{
    return EncodeKeyBlock({ConstantChannel(1, frames), ConstantChannel(2, frames), ConstantChannel(3, frames),
                           ConstantChannel(0.1f, frames), ConstantChannel(0, frames), ConstantChannel(0, frames),
                           ConstantChannel(0, frames), ConstantChannel(turn, frames), ConstantChannel(0, frames)},
                          0, frames);
}

// A file with a two-bone skin and two anims for it: walk (10 frames at 30 per second)
// and run (20 frames at 60), the anims in a sub-file part; an animator with a skeleton.
struct TwoAnims {
    AnimCacheScope cache;
    std::unique_ptr<GeoImageFixture> f;
    KWGeoFile* file = new KWGeoFile(0x01000001u);
    int part = 0;
    KWItemRender_SkinAnim* skel = nullptr;
    KWItemAnimator_Anim animator;
    KWBonePose poses[2];
    KWAnimPoseOutput pose{{~0u, ~0u, ~0u, ~0u}, poses, nullptr};

    TwoAnims()
    {
        SetFrameRate(60);  // the advance cases count in frames of a 60 Hz rate
        GeoFileBuilder b;
        GeoFileBuilder::SkinSpec skin;
        skin.parents = {0xFFFF, 0};
        GeoFileBuilder::SkinLocatorSpec onSkin;
        onSkin.hash = kSkinLocator;
        onSkin.position[0] = 7.0f;
        onSkin.bone = 1;
        onSkin.chain = {0, 1};
        skin.locators = {onSkin};
        b.AddEntry(kGeoAnimSkins, kSkin, b.AddSkin(0, skin));
        part = b.AddPart();
        const struct {
            HashCode code;
            uint16_t frames;
            uint8_t rate;
            float turn;
        } anims[2] = {{kWalk, 10, 30, 0.2f}, {kRun, 20, 60, 0.4f}};
        for (const auto& a : anims) {
            GeoFileBuilder::AnimSpec spec;
            spec.frameCount = a.frames;
            spec.frameRate = a.rate;
            spec.boneCount = 2;
            spec.key = a.code;
            // One locator (0x0B000000) at (4 + turn, 5, 6), flag byte 2 on every frame.
            spec.locatorCount = 1;
            spec.locatorStream = EncodeKeyBlock({ConstantChannel(4 + a.turn, a.frames), ConstantChannel(5, a.frames),
                                                 ConstantChannel(6, a.frames), ConstantChannel(0, a.frames),
                                                 ConstantChannel(0, a.frames), ConstantChannel(0, a.frames)},
                                                0, a.frames);
            spec.locatorFlags.assign(a.frames, 2);
            const std::vector<uint8_t> keys = Keys(a.frames, a.turn);
            b.AddAnimEntry(a.code, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        }
        GeoFileBuilder::Built built = b.Build();
        for (HashCode code : {kWalk, kRun}) built.image.Put32(built.EntryOffset(kGeoAnims, code) + 28, kSkin);
        f = std::make_unique<GeoImageFixture>(built);
        f->Header()->m_Owner = Platform::ToAddr32(file);
        EXPECT_TRUE(f->Link()) << GetGeoLinkContext().m_Message;
        f->SetPart(part, KWGeoSubFile::Loaded);
        EXPECT_TRUE(f->Header()->RelocateTables(KW_GEOFLAG_ALL)) << GetGeoLinkContext().m_Message;
        file->m_pImage = f->Header();
        skel = static_cast<KWItemRender_SkinAnim*>(KWItemRender_SkinAnim::Create());
        EXPECT_TRUE(skel->BuildSkeleton(file, kSkin));
        skel->SetMainModel(file, kSkin);
        animator.m_pSkeleton = skel;
        animator.m_GeoRef.Set(file, kWalk);
        animator.m_Flags &= ~uint16_t(0x08);  // no one-shot
        std::memset(static_cast<void*>(poses), 0, sizeof poses);
        g_PoseBuild.m_Flags = 0;
    }
    ~TwoAnims()
    {
        delete skel;
        f->Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        file->m_pImage = nullptr;
        delete file;
        f.reset();
    }
};

// A step definition: main steps {anim, blend value} (whole anims), then no overlays.
std::vector<uint8_t> Definition(std::vector<std::pair<HashCode, float>> steps, uint8_t initial, uint8_t flags = 0)
{
    std::vector<uint8_t> d(12 + 16 * steps.size(), 0);
    d[0] = uint8_t(steps.size());
    d[1] = flags;
    d[2] = initial;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int32_t file = -1;
        std::memcpy(&d[12 + 16 * i], &file, 4);
        std::memcpy(&d[12 + 16 * i + 4], &steps[i].first, 4);
        std::memcpy(&d[12 + 16 * i + 8], &steps[i].second, 4);
    }
    return d;
}

TEST(AnimController, CurrentStepAndBlendFraction)
{
    TwoAnims t;
    KWItemCtrl_Anim c(t.file, kWalk);
    const std::vector<uint8_t> d = Definition({{kWalk, 0.0f}, {kRun, 1.0f}}, 0);
    c.SetScript(d.data(), uint32_t(d.size()));
    struct Case {
        float input;
        int step;
        float fraction;
    } const cases[] = {{0.0f, 0, 0.0f}, {0.5f, 0, 0.5f}, {0.9995f, 1, 0.0f}, {1.0f, 1, 0.0f}, {7.0f, 1, 0.0f}, {-1.0f, 0, 0.0f}};
    for (const Case& k : cases) {
        c.m_StepBlend = k.input;
        float f = -1.0f;
        EXPECT_EQ(c.GetCurrentStep(&f), k.step) << k.input;
        EXPECT_NEAR(f, k.fraction, 1e-6f) << k.input;
    }
    // Length and rate move toward the next step's: 10 frames at 30, 20 at 60.
    c.m_StepBlend = 0.5f;
    float length = 0, rate = 0;
    ASSERT_TRUE(c.GetStepLength(&length, &rate));
    EXPECT_NEAR(length, 15.0f, 1e-5f);
    EXPECT_NEAR(rate, 45.0f / 60.0f, 1e-6f);
    // No step blending (definition flag bit 0), and an initial step past the count.
    const std::vector<uint8_t> d2 = Definition({{kWalk, 0.0f}, {kRun, 1.0f}}, 5, 1);
    c.SetScript(d2.data(), uint32_t(d2.size()));
    EXPECT_EQ(c.m_CurrentStep, 1);
    c.m_StepBlend = 0.5f;
    float f = -1.0f;
    EXPECT_EQ(c.GetCurrentStep(&f), 0);
    EXPECT_EQ(f, 0.0f);
    // A definition shorter than it counts is ignored (one inline step).
    c.SetScript(d2.data(), uint32_t(d2.size()) - 1);
    EXPECT_EQ(c.m_StepCount, 1);
}

TEST(AnimController, AdvanceLoopsOrClampsAtTheEnds)
{
    TwoAnims t;
    t.animator.m_Speed = 2.0f;  // 2 x 30 / 60 frames a frame over 10 frames: 0.1 a step
    struct Case {
        uint32_t flags;
        float from, to;
        uint32_t set;
    } const cases[] = {
        {KWItemCtrl_Anim::kLoop | KWItemCtrl_Anim::kAdvance, 0.95f, 0.05f, KWItemCtrl_Anim::kWrapped},
        {KWItemCtrl_Anim::kAdvance, 0.95f, 0.999f, KWItemCtrl_Anim::kClampedEnd},
        {KWItemCtrl_Anim::kAdvance | KWItemCtrl_Anim::kFinishAtEnd, 0.95f, 0.999f,
         KWItemCtrl_Anim::kClampedEnd | KWItemCtrl::FLAG_FINISHED},
        {KWItemCtrl_Anim::kAdvance, 0.5f, 0.6f, 0},
        {0, 0.5f, 0.5f, 0},  // without flag 0x2 nothing advances
    };
    for (const auto& k : cases) {
        KWItemCtrl_Anim c(t.file, kWalk);
        c.m_Flags = k.flags;
        c.SetTime(k.from);
        c.Update(&t.animator);
        EXPECT_NEAR(c.GetTime(), k.to, 1e-5f) << k.flags;
        EXPECT_EQ(c.m_Flags & ~k.flags, k.set) << k.flags;
        EXPECT_NEAR(c.m_PreviousTime, k.from, 1e-6f);
    }
    // The one-shot flag holds the controller for the frame.
    KWItemCtrl_Anim c(t.file, kWalk);
    c.m_Flags = KWItemCtrl_Anim::kAdvance;
    t.animator.m_Flags |= 0x08;
    c.Update(&t.animator);
    EXPECT_EQ(c.GetTime(), 0.0f);
    // Seconds: frame rate / length x seconds.
    c.SetTimeSeconds(0.1f, false);
    EXPECT_NEAR(c.GetTime(), 30.0f / 10.0f * 0.1f, 1e-6f);
}

TEST(AnimController, EvaluatePoseSamplesTheAnimIntoThePoseSet)
{
    TwoAnims t;
    KWItemCtrl_Anim c(t.file, kWalk);
    c.SetTime(0.5f);
    ASSERT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    EXPECT_EQ(g_PoseBuild.m_Flags, KWPoseBuildState::kWritten);
    EXPECT_NEAR(t.poses[1].m_Rotation.y, 0.2f, 1e-5f);
    EXPECT_NEAR(t.poses[0].m_Translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(t.poses[0].m_Translation.z, 3.0f, 1e-5f);

    // Two steps half way: rotations slerped between the anims.
    const std::vector<uint8_t> d = Definition({{kWalk, 0.0f}, {kRun, 1.0f}}, 0);
    c.SetScript(d.data(), uint32_t(d.size()));
    c.m_StepBlend = 0.5f;
    ASSERT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    const KWQuat walk = {0.0f, 0.2f, 0.0f, std::sqrt(1.0f - 0.04f)}, run = {0.0f, 0.4f, 0.0f, std::sqrt(1.0f - 0.16f)};
    EXPECT_NEAR(t.poses[1].m_Rotation.y, KWQuat::Slerp(walk, run, 0.5f).y, 1e-5f);

    // LOD: restricted to bone 0, bone 1 comes out as the identity.
    KWAnimLodEntry lod{};
    lod.m_Flags = KWAnimLodEntry::kRestrictBones | KWAnimLodEntry::kNearestFrame;
    lod.m_Bones.Set(0);
    t.animator.m_pLodEntry = &lod;
    t.animator.m_LodFlags = lod.m_Flags;
    ASSERT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    EXPECT_EQ(t.poses[1].m_Rotation.y, 0.0f);
    EXPECT_EQ(t.poses[1].m_Rotation.w, 1.0f);
    t.animator.m_pLodEntry = nullptr;
    t.animator.m_LodFlags = 0;
}

TEST(AnimController, BoundsFollowTheRootAndMerge)
{
    TwoAnims t;
    KWItemCtrl_Anim c(t.file, kWalk);
    KWBox box;
    c.GetBounds(&box, 0);
    // The unit box turned and moved by the root at (1, 2, 3): centred there.
    EXPECT_NEAR((box.m_Min.x + box.m_Max.x) / 2, 1.0f, 1e-5f);
    EXPECT_NEAR((box.m_Min.y + box.m_Max.y) / 2, 2.0f, 1e-5f);
    EXPECT_NEAR((box.m_Min.z + box.m_Max.z) / 2, 3.0f, 1e-5f);
    EXPECT_GT(box.m_Max.y - box.m_Min.y, 2.0f);  // the turn about x widens it
    KWBox merged = {{-10, -10, -10, 0}, {-9, -9, -9, 0}};
    c.GetBounds(&merged, 1);
    EXPECT_EQ(merged.m_Min.x, -10.0f);
    EXPECT_NEAR(merged.m_Max.z, box.m_Max.z, 1e-6f);
    // No anim: the zero box.
    KWItemCtrl_Anim missing(t.file, 0x03000099u);
    missing.GetBounds(&box, 0);
    EXPECT_EQ(box.m_Max.x, 0.0f);
    EXPECT_EQ(box.m_Min.y, 0.0f);
}

TEST(AnimController, LocatorPosesFromTheAnimOrTheSkeleton)
{
    TwoAnims t;
    KWItemCtrl_Anim c(t.file, kWalk);
    c.SetTime(0.3f);
    KWLocatorRecord r;
    ASSERT_NE(c.GetLocatorPose(&t.animator, kAnimLocator, &r, 0), nullptr);
    EXPECT_NEAR(r.m_Position.x, 4.2f, 1e-5f);
    EXPECT_NEAR(r.m_Position.z, 6.0f, 1e-5f);
    EXPECT_EQ(r.m_Position.w, 1.0f);
    EXPECT_EQ(r.m_Flags, 2);
    // Two steps half way: positions joined by the blend.
    const std::vector<uint8_t> d = Definition({{kWalk, 0.0f}, {kRun, 1.0f}}, 0);
    c.SetScript(d.data(), uint32_t(d.size()));
    c.m_StepBlend = 0.5f;
    ASSERT_NE(c.GetLocatorPose(&t.animator, kAnimLocator, &r, 0), nullptr);
    EXPECT_NEAR(r.m_Position.x, 4.3f, 1e-5f);
    // Not in the anim: null, or with flag 0x2 the skeleton's locator.
    EXPECT_EQ(c.GetLocatorPose(&t.animator, kSkinLocator, &r, 0), nullptr);
    EXPECT_EQ(c.GetLocatorPose(&t.animator, kSkinLocator, &r, 0x2), &r);
    EXPECT_NEAR(r.m_Position.x, 7.0f, 1e-5f);
}

TEST(AnimController, AMissingAnimFailsAndLeavesThePose)
{
    TwoAnims t;
    KWItemCtrl_Anim c(t.file, 0x03000099u);
    t.poses[1].m_Rotation = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_FALSE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    EXPECT_EQ(t.poses[1].m_Rotation.x, 0.5f);
    EXPECT_EQ(g_PoseBuild.m_Flags, 0u);
    float length, rate;
    EXPECT_FALSE(c.GetStepLength(&length, &rate));
    // An animator never bound (resource -1) or without a skeleton fails too.
    KWItemCtrl_Anim walk(t.file, kWalk);
    t.animator.m_GeoRef.m_Code = 0xFFFFFFFFu;
    EXPECT_FALSE(walk.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
}

}  // namespace
