#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/app/KWFrameRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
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
#include "tests/support/engine/MemoryReaderClient.h"
#include "Kordwell/anim/KWRootMotionRequest.h"
#include "Kordwell/sound/KWSoundClient.h"

using namespace TestSupport;

namespace {

constexpr HashCode kSkin = 0x0D000001u;
constexpr HashCode kWalk = 0x03000001u, kRun = 0x03000002u;
// Root motion, frame sounds and channels: stride (root x = frame, 10 frames at 60 per
// second, channels 0.25, 0.5, 0.75), face (channels 1, 2, 3 only), and walk again with
// its channels taken from face.
constexpr HashCode kStride = 0x03000003u, kFace = 0x03000004u, kFacedWalk = 0x03000005u;
// Ramp: channels only, channel 0 equal to the frame (0 to 9), channels 1 and 2 zero.
constexpr HashCode kRamp = 0x03000006u;
// Walk naming walk (which has no channels) as its channel anim.
constexpr HashCode kMutedWalk = 0x03000007u;
constexpr HashCode kStep = 0x1a000001u, kHalf = 0x1a000002u;
// A script of ten frames at 60 per second whose one step record plays stride.
constexpr HashCode kStrideScript = 0x04000001u;
// A script of 20 frames at 30 per second: walk from frame 0; from frame 10 run then
// stride, starting on stride (step 1), without step blending.
constexpr HashCode kStepScript = 0x04000002u;
// 20 frames at 30 per second, walk throughout: from frame 0 through curve 1 (local time
// e / 2, then anim time + 1); from frame 10 through curve 2 (anim time - 3) by a record
// whose steps are walk and run.
constexpr HashCode kCurvedScript = 0x04000003u;
// 20 frames at 30 per second whose step record names an anim the file lacks.
constexpr HashCode kMissingAnimScript = 0x04000004u;
constexpr HashCode kAnimLocator = 0x0B000000u, kSkinLocator = 0x10000005u;

// Two bones (bone 0 translated): constant keys, bone 1 turned about y by `turn`.
std::vector<uint8_t> TwoBoneKeys(int frames, float turn)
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
    KWPoseSet pose{{~0u, ~0u, ~0u, ~0u}, poses, nullptr};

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
        skin.channelCount = 3;
        skin.channelGroups = {2, 1};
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
            const std::vector<uint8_t> keys = TwoBoneKeys(a.frames, a.turn);
            b.AddAnimEntry(a.code, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        }
        AddMotionAnims(b);
        GeoFileBuilder::EventAnimSpec script;
        script.anim = kStride;
        script.frames = 10;
        script.frameRate = 60.0f;
        b.AddEventAnim(kStrideScript, script);
        ScriptSpec steps;
        steps.frameRate = 30.0f;
        steps.channelStates = {0};
        steps.curves = {{}};
        std::vector<uint8_t> later = ScriptSpec::AnimSteps(10, {{kRun, 0.0f}, {kStride, 1.0f}});
        later[16 + 1] = 1;  // the definition's flags: no step blending
        later[16 + 2] = 1;  // its initial step
        steps.events = {ScriptSpec::AnimStep(0, kWalk), later, ScriptSpec::Short(18, 20)};
        b.AddScript(kStepScript, steps);
        using Track = ScriptSpec::Track;
        ScriptSpec curved = steps;
        curved.channelStates = {2};  // the step records' channel: two time tracks at most
        curved.curves = {{},
                         {0, {Track{KW_CURVE_LOCAL_TIME, 2, {0, 0, 10, 5}, {}}, Track{KW_CURVE_ANIM_TIME, 2, {0, 1, 10, 11}, {}}}},
                         {0, {Track{KW_CURVE_ANIM_TIME, 2, {0, -3, 10, 7}, {}}}}};
        std::vector<uint8_t> first = ScriptSpec::AnimStep(0, kWalk), second = ScriptSpec::AnimSteps(10, {{kWalk, 0.0f}, {kRun, 1.0f}});
        first[8] = 1;  // the record's curve
        second[8] = 2;
        curved.events = {first, second, ScriptSpec::Short(18, 20)};
        b.AddScript(kCurvedScript, curved);
        ScriptSpec missing = steps;
        missing.events = {ScriptSpec::AnimStep(0, 0x03000099u), ScriptSpec::Short(18, 20)};
        b.AddScript(kMissingAnimScript, missing);
        GeoFileBuilder::Built built = b.Build();
        for (HashCode code : {kWalk, kRun, kStride, kFace, kFacedWalk, kRamp, kMutedWalk})
            built.image.Put32(built.EntryOffset(kGeoAnims, code) + 28, kSkin);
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
    void AddMotionAnims(GeoFileBuilder& b)
    {
        auto channels = [](std::vector<float> values, int frames) {
            std::vector<KeyChannel> c;
            for (float v : values) c.push_back(ConstantChannel(v, frames));
            return EncodeKeyBlock(c, 0, frames);
        };
        // Stride: bone 0 moves along x by one a frame; sounds at frames 0 and 5.
        GeoFileBuilder::AnimSpec stride;
        stride.frameCount = 10;
        stride.frameRate = 60;
        stride.rootAxes = KW_ROOT_TX;
        stride.endTranslation[0] = 10.0f;
        stride.rootOffset[1] = 4.0f;  // kept only when y is asked for
        stride.key = kStride;
        stride.channelCount = 3;
        stride.channelGroups = 0x3;
        stride.channelStream = channels({0.25f, 0.5f, 0.75f}, 10);
        std::vector<uint8_t> sounds(4 + 2 * 44, 0);
        sounds[0] = 2;
        const struct {
            HashCode code;
            uint32_t frame;
        } records[2] = {{kStep, 0}, {kHalf, 5}};
        for (int i = 0; i < 2; ++i) {
            uint8_t* r = sounds.data() + 4 + 44 * i;
            const float inner = 2.0f, outer = 30.0f;
            std::memcpy(r + 20, &records[i].code, 4);
            r[28] = 77;
            std::memcpy(r + 32, &inner, 4);
            std::memcpy(r + 36, &outer, 4);
            std::memcpy(r + 40, &records[i].frame, 4);
        }
        stride.optionalBlocks[KWGeoAnim::kFrameSounds] = sounds;
        const float line[6] = {0, 10, 0, 0, 0, 0};
        const std::vector<uint8_t> strideKeys =
            EncodeKeyBlock({PolynomialChannel(line, 10), ConstantChannel(0, 10), ConstantChannel(0, 10),
                            ConstantChannel(0, 10), ConstantChannel(0, 10), ConstantChannel(0, 10)},
                           0, 10);
        // Its locator (kAnimLocator) moves along x with the root: x = frame.
        stride.locatorCount = 1;
        stride.locatorStream = EncodeKeyBlock({PolynomialChannel(line, 10), ConstantChannel(0, 10), ConstantChannel(0, 10),
                                               ConstantChannel(0, 10), ConstantChannel(0, 10), ConstantChannel(0, 10)},
                                              0, 10);
        b.AddAnimEntry(kStride, b.AddAnim(part, stride), b.AddBlob(part, strideKeys, 4), uint32_t(strideKeys.size()));
        // Face: channels only (one still bone).
        GeoFileBuilder::AnimSpec face;
        face.frameCount = 10;
        face.key = kFace;
        face.number = 4;
        face.channelCount = 3;
        face.channelGroups = 0x3;
        face.channelStream = channels({1.0f, 2.0f, 3.0f}, 10);
        const std::vector<uint8_t> still = TwoBoneKeys(10, 0.0f);
        face.boneCount = 2;
        b.AddAnimEntry(kFace, b.AddAnim(part, face), b.AddBlob(part, still, 4), uint32_t(still.size()));
        // Walk with face's channels.
        GeoFileBuilder::AnimSpec faced;
        faced.frameCount = 10;
        faced.boneCount = 2;
        faced.key = kFacedWalk;
        faced.channelAnim = int32_t(kFace);
        b.AddAnimEntry(kFacedWalk, b.AddAnim(part, faced), b.AddBlob(part, still, 4), uint32_t(still.size()));
        GeoFileBuilder::AnimSpec ramp = face;
        ramp.key = kRamp;
        ramp.channelStream = EncodeKeyBlock({PolynomialChannel(line, 10), ConstantChannel(0, 10), ConstantChannel(0, 10)}, 0, 10);
        b.AddAnimEntry(kRamp, b.AddAnim(part, ramp), b.AddBlob(part, still, 4), uint32_t(still.size()));
        GeoFileBuilder::AnimSpec muted = faced;
        muted.key = kMutedWalk;
        muted.channelAnim = int32_t(kWalk);
        b.AddAnimEntry(kMutedWalk, b.AddAnim(part, muted), b.AddBlob(part, still, 4), uint32_t(still.size()));
    }
    ~TwoAnims()
    {
        animator.m_pSkeleton = nullptr;  // the fixture deletes its skeleton itself
        animator.ReleaseResources();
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

struct DefStep {
    HashCode anim;
    float blend;  // main steps only
    int16_t start = 0, end = 0;
    int32_t file = -1;
};

// A step definition with main and overlay steps.
std::vector<uint8_t> FullDefinition(const std::vector<DefStep>& main, const std::vector<DefStep>& overlays)
{
    std::vector<uint8_t> d(12, 0);
    d[0] = uint8_t(main.size());
    d[3] = uint8_t(overlays.size());
    auto put = [&d](const void* v, size_t n) { d.insert(d.end(), static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n); };
    for (const DefStep& m : main) {
        put(&m.file, 4);
        put(&m.anim, 4);
        put(&m.blend, 4);
        put(&m.start, 2);
        put(&m.end, 2);
    }
    for (const DefStep& o : overlays) {
        put(&o.file, 4);
        put(&o.anim, 4);
        put(&o.start, 2);
        put(&o.end, 2);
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
    // The last main step has no next one, even with overlay steps after it in the table:
    // an input a hair past its value still gives it with fraction 0.
    {
        KWItemCtrl_Anim last(t.file, kWalk);
        const std::vector<uint8_t> withOverlay = FullDefinition({{kWalk, 0.0f}, {kRun, 0.5f}}, {{kFace, 0.0f, 0, 9}});
        last.SetScript(withOverlay.data(), uint32_t(withOverlay.size()));
        for (const float input : {0.5f, std::nextafter(0.5f, 1.0f), 0.75f}) {
            last.m_StepBlend = input;
            float f = -1.0f;
            EXPECT_EQ(last.GetCurrentStep(&f), 1) << input;
            EXPECT_EQ(f, 0.0f) << input;
        }
    }
    // Length and rate move toward the next step's: 10 frames at 30, 20 at 60.
    c.m_StepBlend = 0.5f;
    float length = 0, rate = 0;
    ASSERT_TRUE(c.GetStepLength(&length, &rate));
    EXPECT_NEAR(length, 15.0f, 1e-5f);
    EXPECT_NEAR(rate, 45.0f / 60.0f, 1e-6f);
    // Steps with frame windows count their windows' frames: a quarter of the way from
    // walk's frames 2-6 (4 frames at 30) toward run's frames 3-11 (8 frames at 60).
    {
        KWItemCtrl_Anim windowed(t.file, kWalk);
        const std::vector<uint8_t> windows = FullDefinition({{kWalk, 0.0f, 2, 6}, {kRun, 1.0f, 3, 11}}, {});
        windowed.SetScript(windows.data(), uint32_t(windows.size()));
        EXPECT_EQ(windowed.m_StepLength, 4);
        windowed.m_StepBlend = 0.25f;
        ASSERT_TRUE(windowed.GetStepLength(&length, &rate));
        EXPECT_NEAR(length, 5.0f, 1e-5f);
        EXPECT_NEAR(rate, 37.5f / 60.0f, 1e-6f);
    }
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
    // So is a definition too short for its header, and no definition whatever size is given.
    c.SetScript(d2.data(), uint32_t(d2.size()));
    c.SetScript(d2.data(), 3);
    EXPECT_EQ(c.m_StepCount, 1);
    c.SetScript(d2.data(), uint32_t(d2.size()));
    c.SetScript(nullptr, uint32_t(d2.size()));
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
    // Played backward past the start, a clamping controller stops at 0; reaching that
    // end finishes it too.
    for (const uint32_t finish : {0u, uint32_t(KWItemCtrl_Anim::kFinishAtEnd)}) {
        KWItemCtrl_Anim back(t.file, kWalk);
        back.m_Flags = KWItemCtrl_Anim::kAdvance | finish;
        back.SetTime(0.05f);
        t.animator.m_Speed = -2.0f;
        back.Update(&t.animator);
        t.animator.m_Speed = 2.0f;
        EXPECT_EQ(back.GetTime(), 0.0f) << finish;
        EXPECT_EQ((back.m_Flags & KWItemCtrl::FLAG_FINISHED) != 0, finish != 0) << finish;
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
    // Stride with its root motion kept (root axes overridden to none): bone 0's x is
    // the frame position sampled. Times snap to half frames within 0.01; a step with a
    // frame window (start 2, end 6: frames 2 to 5) reads its last frame at the end and
    // blends toward it when not looping, toward its first frame when looping.
    struct Case {
        int16_t start, end;
        bool loop;
        float time, x;
    } cases[] = {
        {0, 0, false, 0.0f, 0.0f},    {0, 0, false, 0.5f, 5.0f},    {0, 0, false, 0.3005f, 3.0f},
        {0, 0, false, 0.3495f, 3.5f}, {0, 0, false, 0.32f, 3.2f},   {0, 0, false, 1.0f, 9.0f},
        {2, 6, false, 0.5f, 4.0f},    {2, 6, false, 0.3725f, 3.49f}, {2, 6, false, 0.875f, 5.0f},
        {2, 6, false, 1.0f, 5.0f},    {2, 6, true, 0.875f, 3.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << "-" << k.end << (k.loop ? " loop " : " ") << k.time);
        KWItemCtrl_Anim s(t.file, kStride);
        const std::vector<uint8_t> window = FullDefinition({{kStride, 0.0f, k.start, k.end}}, {});
        s.SetScript(window.data(), uint32_t(window.size()));
        s.m_Flags |= KWItemCtrl_Anim::kRootOverride | (k.loop ? KWItemCtrl_Anim::kLoop : 0);
        s.m_RootOverride = 0;
        s.SetTime(k.time);
        ASSERT_TRUE(s.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
        EXPECT_NEAR(t.poses[0].m_Translation.x, k.x, 1e-4f);
    }

    // Two steps half way: rotations slerped between the anims.
    const std::vector<uint8_t> d = Definition({{kWalk, 0.0f}, {kRun, 1.0f}}, 0);
    c.SetScript(d.data(), uint32_t(d.size()));
    c.m_StepBlend = 0.5f;
    ASSERT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    const KWQuat walk = {0.0f, 0.2f, 0.0f, std::sqrt(1.0f - 0.04f)}, run = {0.0f, 0.4f, 0.0f, std::sqrt(1.0f - 0.16f)};
    EXPECT_NEAR(t.poses[1].m_Rotation.y, KWQuat::Slerp(walk, run, 0.5f).y, 1e-5f);
    // LOD flag 0x04: the current step alone.
    t.animator.m_LodFlags = KWAnimLodEntry::kNoStepBlend;
    ASSERT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    EXPECT_NEAR(t.poses[1].m_Rotation.y, 0.2f, 1e-5f);
    t.animator.m_LodFlags = 0;
    // Not blending toward the next step, the pose needs only the current step's anim: a
    // missing anim in the next step changes nothing.
    KWItemCtrl_Anim ahead(t.file, kWalk);
    const std::vector<uint8_t> missingNext = Definition({{kWalk, 0.0f}, {0x03000099u, 1.0f}}, 0);
    ahead.SetScript(missingNext.data(), uint32_t(missingNext.size()));
    ahead.m_StepBlend = 0.0f;
    ahead.SetTime(0.5f);
    ASSERT_TRUE(ahead.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    EXPECT_NEAR(t.poses[1].m_Rotation.y, 0.2f, 1e-5f);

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

    // A moving locator (x = frame) in a step of frames 0-4: sampled between frame K and
    // K + 1 unless the position is whole, the nearest frame is asked for, or K is the
    // step's last frame.
    struct Case {
        const char* what;
        float time;
        uint8_t lod;
        float x;
    } const cases[] = {
        {"between frames 3 and 4", 0.7f, 0, 3.5f},
        {"whole position", 0.6f, 0, 3.0f},
        {"nearest frame", 0.7f, KWAnimLodEntry::kNearestFrame, 3.0f},
        {"last frame of the step", 0.9f, 0, 4.0f},
    };
    KWItemCtrl_Anim stride(t.file, kStride);
    const std::vector<uint8_t> window = FullDefinition({{kStride, 0.0f, 0, 5}}, {});
    stride.SetScript(window.data(), uint32_t(window.size()));
    for (const Case& k : cases) {
        t.animator.m_LodFlags = k.lod;
        stride.SetTime(k.time);
        ASSERT_NE(stride.GetLocatorPose(&t.animator, kAnimLocator, &r, 0), nullptr) << k.what;
        EXPECT_NEAR(r.m_Position.x, k.x, 1e-4f) << k.what;
    }
    t.animator.m_LodFlags = 0;
    // Not blending toward the next step, only the current step's anim is asked: a
    // missing anim in the next step changes nothing.
    const std::vector<uint8_t> d2 = Definition({{kWalk, 0.0f}, {0x03000099u, 1.0f}}, 0);
    c.SetScript(d2.data(), uint32_t(d2.size()));
    c.m_StepBlend = 0.0f;
    c.SetTime(0.3f);
    ASSERT_NE(c.GetLocatorPose(&t.animator, kAnimLocator, &r, 0), nullptr);
    EXPECT_NEAR(r.m_Position.x, 4.2f, 1e-5f);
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

// The frame sounds a controller starts over n updates, in order.
std::vector<HashCode> SoundsOverUpdates(KWItemCtrl_Anim& c, KWItemAnimator_Anim& animator, int n)
{
    std::vector<HashCode> played;
    for (int i = 0; i < n; ++i) {
        const int before = c.m_Voices.Count();
        c.Update(&animator);
        if (c.m_Voices.Count() != before) played.push_back(c.m_Voices.FirstVoice()->m_SoundId);
    }
    return played;
}

// Frame sounds of a plain and of a script controller.
TEST(AnimController, FrameSoundsPlayOncePerCycleAcrossTheWrap)
{
    TwoAnims t;
    MemoryReaderClient client;
    ASSERT_TRUE(SetSoundClient(&client));
    {
        KWItemCtrl_Anim c(t.file, kStride);
        c.m_Flags = KWItemCtrl_Anim::kLoop | KWItemCtrl_Anim::kAdvance;
        c.SetTime(0.85f);  // one frame of ten a step: 0.95, then 0.05 across the wrap
        // Frame 0 as the time wraps from 0.95 to 0.05, frame 5 from 0.45 to 0.55.
        EXPECT_EQ(SoundsOverUpdates(c, t.animator, 10), (std::vector<HashCode>{kStep, kHalf}));
        EXPECT_EQ(c.m_Voices.FirstVoice()->m_InnerDistance, 2.0f);
        EXPECT_EQ(c.m_Voices.FirstVoice()->m_OuterDistance, 30.0f);
        EXPECT_TRUE(c.m_Flags & KWItemCtrl_Anim::kHasVoices);
        // No change of time, no sounds.
        c.m_PreviousTime = c.m_Time;
        c.RunFrameEvents(&t.animator, 0.0f);
        EXPECT_EQ(c.m_Voices.Count(), 2);
        // A wrap from exactly frame 5 to frame 0.5: frame 0 plays; frame 5 played when it
        // was reached, not again as the time leaves it.
        c.m_PreviousTime = 0.5f;
        c.m_Time = 0.05f;
        c.RunFrameEvents(&t.animator, 0.0f);
        EXPECT_EQ(c.m_Voices.Count(), 3);
        EXPECT_EQ(c.m_Voices.FirstVoice()->m_SoundId, kStep);
    }
    {
        // A script controller plays those of the anim its step record plays the same
        // way: frame 5 on the way, frame 0 as it wraps.
        KWItemCtrl_AnimScript c(t.file, kStrideScript);
        c.m_Flags = KWItemCtrl_Anim::kLoop | KWItemCtrl_Anim::kAdvance;
        ASSERT_NE(c.GetScript(), nullptr);
        EXPECT_EQ(SoundsOverUpdates(c, t.animator, 12), (std::vector<HashCode>{kHalf, kStep}));
        EXPECT_EQ(c.m_pSteps[0].m_Anim.m_Code, kStride);
    }
    // Positions count from a window's start frame; a step whose start and end are equal
    // plays the whole anim from frame 0. Frame 5 is passed over one update each time.
    const struct {
        int16_t start, end;
        float from;
    } windowSounds[] = {{3, 3, 0.45f}, {2, 7, 0.5f}};
    for (const auto& k : windowSounds) {
        KWItemCtrl_Anim c(t.file, kStride);
        const std::vector<uint8_t> d = FullDefinition({{kStride, 0.0f, k.start, k.end}}, {});
        c.SetScript(d.data(), uint32_t(d.size()));
        c.m_Flags = KWItemCtrl_Anim::kAdvance;
        c.SetTime(k.from);
        EXPECT_EQ(SoundsOverUpdates(c, t.animator, 1), (std::vector<HashCode>{kHalf})) << k.start << "-" << k.end;
    }
    SetSoundClient(nullptr);
}

// A script controller's position runs over the script; the step record in force gives
// the steps, and the frames into the record, counted at the step anim's rate, the time.
TEST(AnimController, ScriptStepRecordsGiveTheStepsAndTheTime)
{
    TwoAnims t;
    KWItemCtrl_AnimScript c(t.file, kStepScript);
    ASSERT_NE(c.GetScript(), nullptr);
    EXPECT_FLOAT_EQ(c.ScriptLength(), 20.0f);
    // Frames over the 20-frame script; seconds at its 30 frames a second.
    c.SetFrame(5.0f);
    EXPECT_FLOAT_EQ(c.m_ScriptPosition, 0.25f);
    EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, 0.25f);
    c.SetTimeSeconds(0.5f, false);
    EXPECT_FLOAT_EQ(c.m_ScriptPosition, 0.75f);
    EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, 0.75f);
    // Without a file, or with its image not loaded, there is no script: no length, and
    // the positions stay 0.
    KWGeoFile unloaded(0x01000002u);
    for (KWGeoFile* file : {static_cast<KWGeoFile*>(nullptr), &unloaded}) {
        KWItemCtrl_AnimScript none(file, kStepScript);
        EXPECT_EQ(none.GetScript(), nullptr);
        EXPECT_EQ(none.ScriptLength(), 0.0f);
        none.SetFrame(5.0f);
        EXPECT_EQ(none.m_ScriptPosition, 0.0f);
        none.SetTimeSeconds(0.5f, false);
        EXPECT_EQ(none.m_PreviousScriptPosition, 0.0f);
    }

    struct Case {
        float frame;  // script frame
        uint32_t flags;
        HashCode first;  // the step table's first anim
        int step;
        bool noBlend;
        float time;
    } const cases[] = {
        {5, 0, kWalk, 0, false, 0.5f},  // walk (30 a second, 10 frames): frame 5
        {0, 0, kWalk, 0, false, 0.0f},
        {14, 0, kRun, 1, true, 0.8f},  // stride (60 a second, 10 frames): 4 x 2 = frame 8
        {16, KWItemCtrl_Anim::kLoop, kRun, 1, true, 0.2f},  // frame 12 wraps to 2
        {16, 0, kRun, 1, true, 0.999f},                     // held at the end
        {30, KWItemCtrl_Anim::kLoop, kRun, 1, true, 0.0f},  // past the script: its last frame, 20 = 0
        {9, 0, kWalk, 0, false, 0.9f},                      // back to the first record
    };
    c.m_StepBlend = 1.0f;  // stride, the second step, once the second record is in force
    for (const Case& k : cases) {
        c.SetFrame(k.frame);
        c.m_Flags = (c.m_Flags & KWItemCtrl_Anim::kNoStepBlend) | k.flags;
        c.Update(&t.animator);
        EXPECT_EQ(c.m_pSteps[0].m_Anim.m_Code, k.first) << k.frame;
        EXPECT_EQ(c.m_CurrentStep, k.step) << k.frame;
        EXPECT_EQ((c.m_Flags & KWItemCtrl_Anim::kNoStepBlend) != 0, k.noBlend) << k.frame;
        EXPECT_NEAR(c.GetTime(), k.time, 1e-5f) << k.frame;
        EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, std::fmin(k.frame / 20.0f, 1.0f)) << k.frame;
    }

    // A change of direction restarts the previous script position from the current one;
    // binding leaves it otherwise.
    c.m_ScriptPosition = 0.3f;
    c.m_PreviousScriptPosition = 0.1f;
    c.Bind(&t.animator);
    EXPECT_EQ(c.m_Direction, 1);
    EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, 0.1f);
    t.animator.m_Speed = -1.0f;
    c.Bind(&t.animator);
    EXPECT_EQ(c.m_Direction, -1);
    EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, 0.3f);
    // So does a speed of the other sign.
    c.m_PreviousScriptPosition = 0.1f;
    c.SetSpeed(-1.0f);
    EXPECT_FLOAT_EQ(c.m_PreviousScriptPosition, 0.3f);
    EXPECT_FLOAT_EQ(c.m_Speed, -1.0f);
}

// A step record's time curves map the frames into the record: the local-time curve
// first, the anim-time curve then. A record whose first anim is the table's first keeps
// the table.
TEST(AnimController, ScriptTimeCurvesMapTheFramesIntoTheRecord)
{
    TwoAnims t;
    KWItemCtrl_AnimScript c(t.file, kCurvedScript);
    ASSERT_NE(c.GetScript(), nullptr);
    struct Case {
        float frame;
        uint32_t flags;
        float time;  // of walk's 10 frames
    } const cases[] = {
        {6, 0, 0.4f},                       // 6 / 2 + 1 = 4
        {14, 0, 0.1f},                      // 4 - 3 = 1
        {11, 0, 0.0f},                      // 1 - 3 = -2: held at the start
        {11, KWItemCtrl_Anim::kLoop, 0.8f}, // -2 wraps to 8
    };
    for (const Case& k : cases) {
        c.SetFrame(k.frame);
        c.m_Flags = k.flags;
        c.Update(&t.animator);
        EXPECT_NEAR(c.GetTime(), k.time, 1e-5f) << k.frame << " " << k.flags;
        EXPECT_EQ(c.m_StepCount, 1) << k.frame;  // walk alone: run never joins the table
        EXPECT_EQ(c.m_pSteps[0].m_Anim.m_Code, kWalk) << k.frame;
    }
    // A step whose anim is missing has no length: its time stays 0.
    KWItemCtrl_AnimScript none(t.file, kMissingAnimScript);
    none.SetFrame(5.0f);
    none.Update(&t.animator);
    EXPECT_EQ(none.GetTime(), 0.0f);
}

// The script position advances by the step's frames at its rate over the script's
// length - 1, then loops or clamps at either end.
TEST(AnimController, ScriptAdvanceLoopsOrClampsAtTheEnds)
{
    TwoAnims t;
    using C = KWItemCtrl_Anim;
    const uint32_t noClamp = KWItemCtrl_AnimScript::kNoClamp, finished = KWItemCtrl::FLAG_FINISHED;
    // Before frame 10 walk plays (30 a second: rate 0.5), from it stride (60: rate 1).
    // At animator speed 2 one update moves by 2 x rate / 19.
    struct Case {
        float speed, from;
        uint32_t flags;
        float to;
        uint32_t set;
    } const cases[] = {
        {2, 0.25f, C::kAdvance, 0.25f + 1.0f / 19, 0},
        {2, 0.25f, C::kAdvance | C::kIgnoreSpeeds, 0.25f + 2.0f / 19, 0},  // the rate is left out
        {2, 0.25f, 0, 0.25f, 0},                                            // no advance
        {2, 0.98f, C::kAdvance | C::kLoop, 0.98f + 2.0f / 19 - 1, C::kWrapped},
        {2, 0.98f, C::kAdvance, 1.0f, C::kClampedEnd},
        {2, 0.98f, C::kAdvance | noClamp, 0.98f + 2.0f / 19, C::kClampedEnd},
        {2, 0.98f, C::kAdvance | C::kFinishAtEnd, 1.0f, C::kClampedEnd | finished},
        {0, 1.0f, C::kAdvance | C::kLoop, 0.0f, C::kWrapped},  // standing at the end is at the end
        {0, 1.0f, C::kAdvance, 1.0f, C::kClampedEnd},
        {-2, 0.02f, C::kAdvance | C::kLoop, 0.02f - 1.0f / 19 + 1, C::kWrapped},
        {-2, 0.02f, C::kAdvance, 0.0f, 0},
        {-2, 0.02f, C::kAdvance | noClamp, 0.02f - 1.0f / 19, 0},
        {-2, 0.02f, C::kAdvance | C::kFinishAtEnd, 0.0f, finished},
    };
    for (const Case& k : cases) {
        KWItemCtrl_AnimScript c(t.file, kStepScript);
        t.animator.m_Speed = k.speed;
        c.SetTime(k.from);
        c.m_Flags = k.flags;
        c.Update(&t.animator);
        EXPECT_NEAR(c.m_ScriptPosition, k.to, 1e-5f) << k.speed << " " << k.from << " " << k.flags;
        EXPECT_EQ(c.m_Flags & ~(k.flags | C::kNoStepBlend), k.set) << k.speed << " " << k.from << " " << k.flags;
    }
    // Finishing updates the script once more at the new position: wrapped to frame 1.7,
    // walk plays again at its frame 1.7.
    KWItemCtrl_AnimScript c(t.file, kStepScript);
    t.animator.m_Speed = 2.0f;
    c.SetTime(0.98f);
    c.m_Flags = C::kAdvance | C::kLoop | C::kFinishAtEnd;
    c.Update(&t.animator);
    EXPECT_TRUE(c.IsFinished());
    EXPECT_EQ(c.m_pSteps[0].m_Anim.m_Code, kWalk);
    EXPECT_NEAR(c.GetTime(), (0.98f + 2.0f / 19 - 1) * 20.0f / 10.0f, 1e-5f);
    // The one-shot flag holds the controller for the frame.
    c.m_Flags = C::kAdvance;
    c.SetTime(0.5f);
    t.animator.m_Flags |= 0x08;
    c.Update(&t.animator);
    EXPECT_FLOAT_EQ(c.m_ScriptPosition, 0.5f);
    t.animator.m_Flags &= ~uint16_t(0x08);
}

TEST(AnimController, RootMotionAtThePositionCodes)
{
    TwoAnims t;
    // Stride: root x = frame over 10 frames at 60 per second, end pose x = 10; a step of
    // one frame at speed 1.
    struct Case {
        const char* what;
        bool loop;
        float time;
        uint8_t codes[2];
        uint32_t sampleFlags;
        float x[2];
    } const cases[] = {
        {"clamped at its end: no motion", false, 0.999f, {2, 3}, 0, {9.0f, 9.0f}},
        {"clamped past its last frame: the previous position reads it too", false, 0.95f, {1, 2}, 0, {9.0f, 9.0f}},
        {"clamped in the middle", false, 0.5f, {2, 3}, 0, {5.0f, 6.0f}},
        {"clamped near its end: the current position held a step before the last", false, 0.85f, {2, 3}, 0, {8.0f, 9.0f}},
        {"previous position before the start reads frame 0", false, 0.05f, {1, 2}, 0, {0.0f, 0.5f}},
        {"loop: toward the end pose, then past the end with the cycle motion once", true, 0.95f, {2, 3}, 0, {9.5f, 10.5f}},
        {"loop shift", true, 0.5f, {1, 2}, KWRootMotionRequest::kLoopShift, {5.0f, 6.0f}},
        {"one position", false, 0.5f, {3, 0}, KWRootMotionRequest::kOnePosition, {6.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        KWItemCtrl_Anim c(t.file, kStride);
        c.m_Flags = k.loop ? KWItemCtrl_Anim::kLoop : 0;
        c.SetTime(k.time);
        KWRootMotionRequest r;
        r.m_SampleFlags = k.sampleFlags;
        r.m_Codes[0] = k.codes[0];
        r.m_Codes[1] = k.codes[1];
        r.m_Count = 2;
        r.m_pAnimator = &t.animator;
        KWBonePose out[2];
        EXPECT_EQ(c.SampleRootMotion(out, r), 4) << k.what;
        const int positions = (k.sampleFlags & KWRootMotionRequest::kOnePosition) ? 1 : 2;
        for (int i = 0; i < positions; ++i) {
            EXPECT_NEAR(out[i].m_Translation.x, k.x[i], 1e-4f) << k.what << " " << i;
            EXPECT_EQ(out[i].m_Translation.y, 0.0f) << k.what;  // the offset's y is not selected
            EXPECT_EQ(out[i].m_Translation.w, 0.0f) << k.what;
            EXPECT_EQ(out[i].m_Rotation.w, 1.0f) << k.what;
        }
    }

    // A frame before 0 (a step starting at -2): frame 0 faded toward the identity by
    // the frame steps it lies before it. With y asked for, the root offset shows.
    KWItemCtrl_Anim c(t.file, kStride);
    const std::vector<uint8_t> d = FullDefinition({{kStride, 0.0f, -2, 8}}, {});
    c.SetScript(d.data(), uint32_t(d.size()));
    c.SetTime(0.15f);  // 1.5 frames into the step: frame -0.5
    KWRootMotionRequest r;
    r.m_SampleFlags = KWRootMotionRequest::kAxesGiven | KW_ROOT_TX | KW_ROOT_TY | KWRootMotionRequest::kOnePosition;
    r.m_Codes[0] = 2;
    r.m_Count = 1;
    KWBonePose out[1];
    EXPECT_EQ(c.SampleRootMotion(out, r), 4);
    EXPECT_NEAR(out[0].m_Translation.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out[0].m_Translation.x, 0.0f, 1e-5f);
    // The previous position half a frame into the anim would lie before frame 0: it
    // reads frame 0 itself, root offset and all.
    KWItemCtrl_Anim early(t.file, kStride);
    early.SetTime(0.05f);
    r.m_Codes[0] = 1;
    EXPECT_EQ(early.SampleRootMotion(out, r), 4);
    EXPECT_NEAR(out[0].m_Translation.y, 4.0f, 1e-5f);
    EXPECT_NEAR(out[0].m_Translation.x, 0.0f, 1e-5f);

    // Two steps a quarter of the way: stride's frame 5 (time 0.5 of the whole anim)
    // toward frame 4 (time 0.5 of its frames 2-6).
    KWItemCtrl_Anim blended(t.file, kStride);
    const std::vector<uint8_t> twoWindows = FullDefinition({{kStride, 0.0f}, {kStride, 1.0f, 2, 6}}, {});
    blended.SetScript(twoWindows.data(), uint32_t(twoWindows.size()));
    blended.m_StepBlend = 0.25f;
    blended.SetTime(0.5f);
    r.m_SampleFlags = KWRootMotionRequest::kOnePosition;
    r.m_Codes[0] = 2;
    EXPECT_EQ(blended.SampleRootMotion(out, r), 4);
    EXPECT_NEAR(out[0].m_Translation.x, 4.75f, 1e-4f);

    // No axes: identity; a missing anim: 8.
    KWItemCtrl_Anim walk(t.file, kWalk);
    r.m_SampleFlags = KWRootMotionRequest::kOnePosition;
    out[0].m_Translation = {5, 5, 5, 5};
    EXPECT_EQ(walk.SampleRootMotion(out, r), 4);
    EXPECT_EQ(out[0].m_Translation.x, 0.0f);
    KWItemCtrl_Anim missing(t.file, 0x03000099u);
    EXPECT_EQ(missing.SampleRootMotion(out, r), 8);
    // Not blending toward the next step, the motion needs only the current step's anim:
    // a missing anim in the next step changes nothing.
    KWItemCtrl_Anim two(t.file, kStride);
    const std::vector<uint8_t> d2 = Definition({{kStride, 0.0f}, {0x03000099u, 1.0f}}, 0);
    two.SetScript(d2.data(), uint32_t(d2.size()));
    two.m_StepBlend = 0.0f;
    two.SetTime(0.5f);
    r.m_Codes[0] = 2;
    EXPECT_EQ(two.SampleRootMotion(out, r), 4);
    EXPECT_NEAR(out[0].m_Translation.x, 5.0f, 1e-4f);
}

TEST(AnimController, AnimatorMovingToATimePlaysTheFrameSoundsOnTheWay)
{
    TwoAnims t;
    MemoryReaderClient client;
    ASSERT_TRUE(SetSoundClient(&client));
    {
        // Stride: 10 frames at 60 per second, sounds at frames 0 and 5; the refresh
        // advances the controller one frame further.
        auto* c = static_cast<KWItemCtrl_Anim*>(t.animator.PlayAnim(0, kStride, KWItemCtrl_Anim::kAdvance));
        ASSERT_NE(c, nullptr);
        t.animator.SetTime(0.01f);
        const int before = c->m_Voices.Count();
        t.animator.PlayToTime(0.1f);  // frame 1.6 to frame 7: passes frame 5
        ASSERT_EQ(c->m_Voices.Count(), before + 1);
        EXPECT_EQ(c->m_Voices.FirstVoice()->m_SoundId, kHalf);
        EXPECT_NEAR(c->GetTime(), 0.7f, 1e-5f);
        // Setting the time jumps without sounds.
        t.animator.SetTime(0.01f);
        EXPECT_EQ(c->m_Voices.Count(), before + 1);
        t.animator.m_Layers[0].Clear();  // its voices go while the client is there
    }
    SetSoundClient(nullptr);
}

TEST(AnimController, AnimatorMotionOfEachType)
{
    TwoAnims t;
    // Stride clamped at its middle (frame 5, one frame a step): positions 4, 5 and 6.
    auto* c = static_cast<KWItemCtrl_Anim*>(t.animator.PlayAnim(0, kStride, 0));
    ASSERT_NE(c, nullptr);
    c->SetTime(0.5f);
    const struct {
        int type;
        uint8_t status;
        float x;
    } cases[] = {{0, 4, 5.0f}, {1, 4, 4.0f}, {2, 4, 6.0f}, {3, 4, 1.0f}, {4, 4, 1.0f}, {5, 4, 1.0f}, {6, 8, 0.0f}};
    for (const auto& k : cases) {
        for (uint32_t flags : {0u, 0x2u}) {
            KWBonePose out{{9, 9, 9, 9}, {0, 0, 0, 0}};
            EXPECT_EQ(t.animator.GetMotion(&out, k.type, flags), k.status) << k.type;
            EXPECT_NEAR(out.m_Translation.x, k.x, 1e-4f) << k.type << " " << flags;
            EXPECT_NEAR(out.m_Rotation.w, 1.0f, 1e-6f) << k.type;  // no turn: frame 0x2 changes nothing
        }
    }
    // A second layer at half weight that stands still halves the positions' x.
    ASSERT_NE(t.animator.PlayAnim(1, kWalk, 0), nullptr);
    t.animator.m_Layers[1].m_Weight = 0.5f;
    KWBonePose out{};
    t.animator.GetMotion(&out, 0, 0);
    EXPECT_NEAR(out.m_Translation.x, 2.5f, 1e-4f);
    // A missing anim: 8.
    t.animator.m_Layers[1].m_Weight = 0.0f;
    t.animator.AddController(0, new KWItemCtrl_Anim(t.file, 0x03000099u));
    EXPECT_EQ(t.animator.GetMotion(&out, 3, 0), 8);
}

TEST(AnimController, CycleMotionOfTheAnimatorsLayers)
{
    TwoAnims t;
    KWBonePose out{{5, 5, 5, 5}, {1, 1, 1, 1}};
    // No controller: no motion.
    EXPECT_TRUE(t.animator.GetCycleMotion(&out));
    EXPECT_EQ(out.m_Translation.x, 0.0f);
    EXPECT_EQ(out.m_Rotation.w, 1.0f);
    // Stride moves 9 from its first to its last frame (its root offset cancels out);
    // walk, blended in on layer 1 at half weight, stands still.
    ASSERT_NE(t.animator.PlayAnim(0, kStride, 0), nullptr);
    ASSERT_TRUE(t.animator.GetCycleMotion(&out));
    EXPECT_NEAR(out.m_Translation.x, 9.0f, 1e-4f);
    EXPECT_NEAR(out.m_Translation.y, 0.0f, 1e-5f);
    // The first layer counted gives its poses as they are, whatever its weight.
    t.animator.m_Layers[0].m_Weight = 0.5f;
    ASSERT_TRUE(t.animator.GetCycleMotion(&out));
    EXPECT_NEAR(out.m_Translation.x, 9.0f, 1e-4f);
    t.animator.m_Layers[0].m_Weight = 1.0f;
    ASSERT_NE(t.animator.PlayAnim(1, kWalk, 0), nullptr);
    t.animator.m_Layers[1].m_Weight = 0.5f;
    ASSERT_TRUE(t.animator.GetCycleMotion(&out));
    EXPECT_NEAR(out.m_Translation.x, 4.5f, 1e-4f);
    EXPECT_NEAR(out.m_Rotation.w, 1.0f, 1e-5f);
    // A layer without bone 0 in its mask, or below the weight threshold, is passed by.
    t.animator.m_Layers[1].m_BoneMask.Clear(0);
    ASSERT_TRUE(t.animator.GetCycleMotion(&out));
    EXPECT_NEAR(out.m_Translation.x, 9.0f, 1e-4f);
    // A step whose anim is missing: false.
    t.animator.m_Layers[1].m_BoneMask.Set(0);
    auto* missing = new KWItemCtrl_Anim(t.file, 0x03000099u);
    t.animator.AddController(1, missing);
    EXPECT_FALSE(t.animator.GetCycleMotion(&out));
}

TEST(AnimController, ChannelAnimsOverlaysAndClearedChannels)
{
    TwoAnims t;
    float channels[64] = {};
    KWPoseSet pose{{~0u, ~0u, ~0u, ~0u}, t.poses, channels};
    auto evaluate = [&](KWItemCtrl_Anim& c) {
        std::fill(std::begin(channels), std::end(channels), -1.0f);
        return c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &pose, 0);
    };
    KWItemCtrl_Anim stride(t.file, kStride);
    ASSERT_TRUE(evaluate(stride));
    EXPECT_EQ(channels[0], 0.25f);
    EXPECT_EQ(channels[2], 0.75f);
    // LOD flag 0x08 clears them.
    t.animator.m_LodFlags = KWAnimLodEntry::kClearChannels;
    ASSERT_TRUE(evaluate(stride));
    EXPECT_EQ(channels[0], 0.0f);
    EXPECT_EQ(channels[3], -1.0f);  // past the skin's channels
    t.animator.m_LodFlags = 0;

    // Walk that takes its channels from face.
    KWItemCtrl_Anim faced(t.file, kFacedWalk);
    ASSERT_TRUE(evaluate(faced));
    EXPECT_EQ(channels[0], 1.0f);
    EXPECT_EQ(channels[2], 3.0f);
    // Between two frames both keys come from face.
    faced.SetTime(0.35f);
    ASSERT_TRUE(evaluate(faced));
    EXPECT_EQ(channels[0], 1.0f);
    EXPECT_EQ(channels[2], 3.0f);
    // A channel anim without channel blocks fails the evaluation.
    KWItemCtrl_Anim muted(t.file, kMutedWalk);
    EXPECT_FALSE(evaluate(muted));

    // Walk (no channels) with face as an overlay on frames 2-6.
    KWItemCtrl_Anim c(t.file, kWalk);
    const std::vector<uint8_t> d = FullDefinition({{kWalk, 0.0f}}, {{kFace, 0.0f, 2, 6}});
    c.SetScript(d.data(), uint32_t(d.size()));
    ASSERT_EQ(c.m_OverlayCount, 1);
    c.SetTime(0.3f);
    ASSERT_TRUE(evaluate(c));
    EXPECT_EQ(channels[1], 2.0f);
    c.SetTime(0.8f);
    ASSERT_TRUE(evaluate(c));
    EXPECT_EQ(channels[1], -1.0f);
    // Ramp over frames 2-6 (channel 0 = frame): between two frames the next one is
    // blended in, held at end - 1 past it unless looping (then it wraps by the step
    // length, 10).
    const std::vector<uint8_t> r = FullDefinition({{kWalk, 0.0f}}, {{kRamp, 0.0f, 2, 6}});
    c.SetScript(r.data(), uint32_t(r.size()));
    // Only main steps have a step anim: the overlay after them and a step before 0 have none.
    EXPECT_NE(c.StepAnim(0), nullptr);
    EXPECT_EQ(c.StepAnim(1), nullptr);
    EXPECT_EQ(c.StepAnim(-1), nullptr);
    const struct {
        float time;
        bool loop;
        float channel;
    } ramps[] = {{0.2f, false, 2.0f}, {0.35f, false, 3.5f}, {0.55f, false, 5.0f}, {0.55f, true, 5.5f}};
    for (const auto& k : ramps) {
        SCOPED_TRACE(testing::Message() << k.time << (k.loop ? " loop" : ""));
        c.m_Flags = k.loop ? (c.m_Flags | KWItemCtrl_Anim::kLoop) : (c.m_Flags & ~KWItemCtrl_Anim::kLoop);
        c.SetTime(k.time);
        ASSERT_TRUE(evaluate(c));
        EXPECT_NEAR(channels[0], k.channel, 1e-4f);
    }
    c.m_Flags &= ~KWItemCtrl_Anim::kLoop;
    // An overlay whose anim is missing fails the evaluation.
    const std::vector<uint8_t> bad = FullDefinition({{kWalk, 0.0f}}, {{0x03000099u, 0.0f, 0, 9}});
    c.SetScript(bad.data(), uint32_t(bad.size()));
    EXPECT_FALSE(evaluate(c));
    // So does an overlay whose anim has no float channels (walk), on the current frame.
    const std::vector<uint8_t> bare = FullDefinition({{kWalk, 0.0f}}, {{kWalk, 0.0f, 0, 9}});
    c.SetScript(bare.data(), uint32_t(bare.size()));
    c.SetTime(0.3f);
    EXPECT_FALSE(evaluate(c));
}

TEST(AnimController, StepsPlayFromTheirOwnFiles)
{
    TwoAnims t;
    RegisterGeoFile(t.file);
    const int32_t code = int32_t(t.file->GetImage()->m_Code);
    // A controller without a file: its steps name theirs; a step of a file that is not
    // registered is left out.
    KWItemCtrl_Anim c(nullptr, kWalk);
    const std::vector<uint8_t> d =
        FullDefinition({{kWalk, 0.0f, 0, 0, 0x01FFFFFF}, {kRun, 0.0f, 0, 0, code}}, {{kFace, 0.0f, 0, 9, code}});
    c.SetScript(d.data(), uint32_t(d.size()));
    EXPECT_EQ(c.m_StepCount, 1);
    EXPECT_EQ(c.m_OverlayCount, 1);
    EXPECT_EQ(c.m_pSteps[0].m_Anim.m_Code, kRun);
    EXPECT_EQ(c.m_StepLength, 20);
    EXPECT_TRUE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    // No main step left: nothing to evaluate.
    const std::vector<uint8_t> none = FullDefinition({{kWalk, 0.0f, 0, 0, 0x01FFFFFF}}, {});
    c.SetScript(none.data(), uint32_t(none.size()));
    EXPECT_FALSE(c.EvaluatePose(&t.animator, &t.animator.m_Layers[0], &t.pose, 0));
    UnregisterGeoFile(t.file);
}

}  // namespace
