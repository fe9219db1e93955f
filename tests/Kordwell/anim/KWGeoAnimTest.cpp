#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/render/KWRenderDebugFlags.h"
#include "Kordwell/world/KWGeoAnimStream.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoRef.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr HashCode Anim(uint32_t n) { return 0x03000000u | n; }

std::vector<uint8_t> Bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// Two bones, bone 0 translated: tx = 1 + 2t, ty = 3, tz = -t; rotations about x for
// bone 0 (x = 0.3 t) and about y for bone 1 (y = 0.2).
std::vector<KeyChannel> TwoBoneChannels(int32_t frames)
{
    const float tx[6] = {1, 2, 0, 0, 0, 0}, ty[6] = {3, 0, 0, 0, 0, 0}, tz[6] = {0, -1, 0, 0, 0, 0};
    const float rx[6] = {0, 0.3f, 0, 0, 0, 0}, zero[6] = {}, c02[6] = {0.2f, 0, 0, 0, 0, 0};
    return {PolynomialChannel(tx, frames), PolynomialChannel(ty, frames), PolynomialChannel(tz, frames),
            PolynomialChannel(rx, frames), PolynomialChannel(zero, frames), PolynomialChannel(zero, frames),
            PolynomialChannel(zero, frames), PolynomialChannel(c02, frames), PolynomialChannel(zero, frames)};
}

GeoFileBuilder::AnimSpec TwoBoneSpec(uint16_t frames = 10)
{
    GeoFileBuilder::AnimSpec s;
    s.frameCount = frames;
    s.boneCount = 2;
    s.translated = {0};
    s.rootOffset[1] = 0.5f;
    return s;
}

// A file with the anim in a sub-file part (copied at link).
struct OneAnim {
    AnimCacheScope cache;
    GeoFileBuilder b;
    int part;
    std::vector<uint8_t> keys;
    std::unique_ptr<GeoImageFixture> f;
    KWGeoAnim* anim = nullptr;

    explicit OneAnim(GeoFileBuilder::AnimSpec spec = TwoBoneSpec(), std::vector<uint8_t> stream = {})
    {
        part = b.AddPart();
        keys = stream.empty() ? EncodeKeyBlock(TwoBoneChannels(spec.frameCount), 0, spec.frameCount) : stream;
        b.AddAnimEntry(Anim(1), b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        f = std::make_unique<GeoImageFixture>(b.Build());
        EXPECT_TRUE(f->Link()) << GetGeoLinkContext().m_Message;
        f->SetPart(part, KWGeoSubFile::Loaded);
        EXPECT_TRUE(f->Header()->RelocateTables(KW_GEOFLAG_ALL)) << GetGeoLinkContext().m_Message;
        if (auto* e = f->Header()->FindAnim(Anim(1))) anim = e->m_Entry.Target<KWGeoAnim>();
    }
    ~OneAnim()
    {
        f->Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        f.reset();
    }
};

KWBitSet128 Bones(std::initializer_list<int> list)
{
    KWBitSet128 s;
    for (int b : list) s.Set(b);
    return s;
}

TEST(GeoAnim, RecordsDecodeEachBoneOnceAndKeepBoneZeroAlways)
{
    OneAnim a;
    ASSERT_NE(a.anim, nullptr);
    EXPECT_EQ(a.anim->m_File, a.f->Header()->m_Owner);
    KWAnimFrameRecord* rec = a.anim->GetFrameRecord(5, 0, KWBitSet128());
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->m_Decoded.Test(0));
    EXPECT_FALSE(rec->m_Decoded.Test(1));
    // Root = bone 0's translation plus the root offset.
    EXPECT_NEAR(rec->m_RootTranslation.x, 2.0f, 1e-6f);
    EXPECT_NEAR(rec->m_RootTranslation.y, 3.5f, 1e-6f);
    EXPECT_NEAR(rec->m_RootTranslation.z, -0.5f, 1e-6f);
    const KWAnimFrameRecord::Layout l = a.anim->RecordLayout();
    // Bone 1 joins; bone 0 is decoded again with it.
    KWAnimFrameRecord* again = a.anim->GetFrameRecord(5, 0, Bones({1}));
    EXPECT_EQ(again, rec);
    EXPECT_TRUE(rec->m_Decoded.Test(1));
    EXPECT_NEAR(rec->Rotations()[1].y, 0.2f, 1e-6f);
    EXPECT_NEAR(rec->Rotations()[0].x, 0.15f, 1e-6f);
    // A record already holding the bones is not decoded again: a poisoned stream shows.
    std::memset(g_AnimCache.DataArea(), 0xFF, a.anim->CacheEntry()->m_Size);
    g_AnimCache.DropAll();
    EXPECT_NEAR(a.anim->GetFrameRecord(5, 0, Bones({0, 1}))->Rotations()[1].y, 0.2f, 1e-6f);
    EXPECT_NEAR(rec->Translations(l)[0].x, 2.0f, 1e-6f);
}

// Eight frames a block: frames 8 and 9 share the second block, and each finds its own
// record there again.
TEST(GeoAnim, EachFrameOfALaterBlockFindsItsOwnRecordAgain)
{
    OneAnim a;
    ASSERT_EQ(a.anim->m_FramesPerBlock, 8);
    for (int frame : {8, 9}) {
        SCOPED_TRACE(frame);
        KWAnimFrameRecord* rec = a.anim->GetFrameRecord(frame, 0, KWBitSet128());
        ASSERT_NE(rec, nullptr);
        EXPECT_NEAR(rec->m_RootTranslation.x, 1.0f + 0.2f * float(frame), 1e-5f);
        EXPECT_EQ(a.anim->GetFrameRecord(frame, 0, KWBitSet128()), rec);
    }
    EXPECT_NE(a.anim->GetFrameRecord(8, 0, KWBitSet128()), a.anim->GetFrameRecord(9, 0, KWBitSet128()));
    EXPECT_NEAR(a.anim->GetFrameRecord(9, 0, KWBitSet128())->m_RootTranslation.x, 2.8f, 1e-5f);
    // Frames past either end take the first or the last frame's record.
    const struct {
        int frame, clampedTo;
    } outside[] = {{10, 9}, {11, 9}, {40, 9}, {-1, 0}, {-8, 0}};
    for (const auto& c : outside) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(a.anim->GetFrameRecord(c.frame, 0, KWBitSet128()), a.anim->GetFrameRecord(c.clampedTo, 0, KWBitSet128()));
    }
}

// The most bones an anim may have, 128, the last one translated, link and decode. The
// end rotation that follows the translation set in the object (x = 0.1, its lowest bit
// set) is no part of the set.
TEST(GeoAnim, AnAnimOfOneHundredTwentyEightBonesLinks)
{
    GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
    spec.boneCount = 128;
    spec.translated = {0, 127};
    spec.endRotation[0] = 0.1f;
    spec.endRotation[3] = 0.995f;
    const float zero[6] = {}, four[6] = {4, 0, 0, 0, 0, 0};
    // Bone 0: channels 0-5; bones 1-126: three each; bone 127: 384-389, x first.
    std::vector<KeyChannel> channels(6 + 3 * 126 + 6, PolynomialChannel(zero, 10));
    channels[384] = PolynomialChannel(four, 10);
    OneAnim a(spec, EncodeKeyBlock(channels, 0, 10));
    ASSERT_NE(a.anim, nullptr);
    EXPECT_EQ(a.anim->m_BoneCount, 128);
    KWAnimFrameRecord* rec = a.anim->GetFrameRecord(3, 0, Bones({127}));
    ASSERT_NE(rec, nullptr);
    EXPECT_NEAR(rec->Translations(a.anim->RecordLayout())[1].x, 4.0f, 1e-6f);
}

TEST(GeoAnim, AxesRewriteBoneZeroOnlyWhenTheyChange)
{
    OneAnim a;
    const KWAnimFrameRecord::Layout l = a.anim->RecordLayout();
    KWAnimFrameRecord* rec = a.anim->GetFrameRecord(5, 0x700, KWBitSet128());
    EXPECT_EQ(rec->m_Axes, 0x700);
    EXPECT_EQ(rec->Translations(l)[0].x, 0.0f);
    EXPECT_EQ(rec->Translations(l)[0].w, 1.0f);
    rec = a.anim->GetFrameRecord(5, 0x100, KWBitSet128());
    EXPECT_EQ(rec->Translations(l)[0].x, 0.0f);
    EXPECT_NEAR(rec->Translations(l)[0].y, 3.5f, 1e-6f);
    rec->Translations(l)[0].y = 99.0f;  // marks whether bone 0 is written again
    a.anim->GetFrameRecord(5, 0x100, KWBitSet128());
    EXPECT_EQ(rec->Translations(l)[0].y, 99.0f);
    a.anim->GetFrameRecord(5, 0x200, KWBitSet128());
    EXPECT_EQ(rec->Translations(l)[0].y, 0.0f);
}

// The root turned about z only: bone 0 plays in place with the selected angles taken
// out, so a selection without z keeps the whole turn and one with z leaves it unturned.
TEST(GeoAnim, BoneZeroLosesOnlyTheSelectedRootAngles)
{
    const float zero[6] = {}, roll[6] = {0.2f, 0, 0, 0, 0, 0};
    std::vector<KeyChannel> channels(9, PolynomialChannel(zero, 10));
    channels[5] = PolynomialChannel(roll, 10);  // bone 0's rotation z
    OneAnim a(TwoBoneSpec(), EncodeKeyBlock(channels, 0, 10));
    struct Case {
        uint32_t axes;
        float z;
    } cases[] = {
        {KW_ROOT_RX, 0.2f},
        {KW_ROOT_RX | KW_ROOT_RY, 0.2f},
        {KW_ROOT_RY, 0.2f},
        {KW_ROOT_RZ, 0.0f},
        {KW_ROOT_RY | KW_ROOT_RZ, 0.0f},
        {KW_ROOT_RX | KW_ROOT_RZ, 0.0f},
    };
    for (const Case& c : cases) {
        KWAnimFrameRecord* rec = a.anim->GetFrameRecord(4, c.axes, KWBitSet128());
        ASSERT_NE(rec, nullptr) << std::hex << c.axes;
        const KWQuat q = rec->Rotations()[0];
        const float sign = q.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(q.z * sign, c.z, 1e-5f) << std::hex << c.axes;
        EXPECT_NEAR(q.w * sign, std::sqrt(1.0f - c.z * c.z), 1e-5f) << std::hex << c.axes;
    }
}

TEST(GeoAnim, SampleFrameZeroWithBlockZeroLeavesTheKeysAlone)
{
    GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
    KWQuat q0 = {0.0f, 0.6f, 0.0f, 0.8f};
    spec.optionalBlocks[KWGeoAnim::kRootRotation0] = Bytes(&q0, 16);
    OneAnim a(spec);
    std::memset(g_AnimCache.DataArea(), 0xFF, a.anim->CacheEntry()->m_Size);  // poisoned
    g_AnimCache.DropAll();
    KWBonePose pose;
    ASSERT_TRUE(a.anim->SampleFrame(0, &pose, 0, KW_ROOT_MOTION));
    EXPECT_EQ(pose.m_Rotation.y, 0.6f);
    EXPECT_EQ(pose.m_Translation.y, 0.5f);
    EXPECT_EQ(pose.m_Translation.w, 0.0f);
    EXPECT_EQ(g_AnimCache.SubcacheUsed(), 0u);  // no key block was loaded
}

TEST(GeoAnim, RootSamplingFractionalAndExtraction)
{
    OneAnim a;
    KWBonePose pose;
    ASSERT_TRUE(a.anim->SampleFrame(4, &pose, 0, KW_ROOT_MOTION));
    EXPECT_NEAR(pose.m_Translation.x, 1.8f, 1e-6f);
    // Axes 0x100: only x of the translation, identity rotation.
    ASSERT_TRUE(a.anim->SampleFrame(4, &pose, 0, KW_ROOT_TX));
    EXPECT_NEAR(pose.m_Translation.x, 1.8f, 1e-6f);
    EXPECT_EQ(pose.m_Translation.y, 0.0f);
    EXPECT_EQ(pose.m_Translation.z, 0.0f);
    EXPECT_EQ(pose.m_Rotation.w, 1.0f);
    EXPECT_EQ(pose.m_Rotation.x, 0.0f);
    // Fractional: without a decoded record the interpolating decoder; with one, the records.
    KWBonePose direct, viaRecords;
    ASSERT_TRUE(a.anim->SampleFrameFractional(4.5f, &direct, 0, KW_ROOT_MOTION));
    a.anim->GetFrameRecord(4, 0, KWBitSet128());
    ASSERT_TRUE(a.anim->SampleFrameFractional(4.5f, &viaRecords, 0, KW_ROOT_MOTION));
    // At t = 0.45: (1 + 2t, 3 + the offset 0.5, -t), either way, to the last component.
    for (const KWBonePose* p : {&direct, &viaRecords}) {
        SCOPED_TRACE(p == &direct ? "decoder" : "records");
        EXPECT_NEAR(p->m_Translation.x, 1.9f, 1e-6f);
        EXPECT_NEAR(p->m_Translation.y, 3.5f, 1e-6f);
        EXPECT_NEAR(p->m_Translation.z, -0.45f, 1e-6f);
    }
    EXPECT_EQ(viaRecords.m_Translation.w, direct.m_Translation.w);
    EXPECT_NEAR(viaRecords.m_Rotation.x, direct.m_Rotation.x, 1e-6f);
}

// The root turned about y only: a selection with the y angle keeps the whole turn, one
// without it leaves the root unturned.
TEST(GeoAnim, RootRotationKeepsOnlyTheSelectedAngles)
{
    const float zero[6] = {}, yaw[6] = {0.2f, 0, 0, 0, 0, 0};
    std::vector<KeyChannel> channels(9, PolynomialChannel(zero, 10));
    channels[4] = PolynomialChannel(yaw, 10);  // bone 0's rotation y
    OneAnim a(TwoBoneSpec(), EncodeKeyBlock(channels, 0, 10));
    struct Case {
        uint32_t axes;
        float y;
    } cases[] = {
        {KW_ROOT_RY, 0.2f},
        {KW_ROOT_RY | KW_ROOT_RZ, 0.2f},
        {KW_ROOT_RX | KW_ROOT_RY, 0.2f},
        {KW_ROOT_RX, 0.0f},
        {KW_ROOT_RZ, 0.0f},
        {KW_ROOT_RX | KW_ROOT_RZ, 0.0f},
    };
    for (const Case& c : cases) {
        KWBonePose pose;
        ASSERT_TRUE(a.anim->SampleFrame(4, &pose, 0, c.axes));
        const float sign = pose.m_Rotation.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(pose.m_Rotation.y * sign, c.y, 1e-5f) << std::hex << c.axes;
        EXPECT_NEAR(pose.m_Rotation.w * sign, std::sqrt(1.0f - c.y * c.y), 1e-5f) << std::hex << c.axes;
    }
}

TEST(GeoAnim, AnAnimWithoutBonesSamplesTheRootOffset)
{
    GeoFileBuilder::AnimSpec spec;
    spec.boneCount = 0;
    spec.translated.clear();
    spec.rootOffset[0] = 4.0f;
    OneAnim a(spec, std::vector<uint8_t>(4, 0));
    for (int frame : {0, 3, 9}) {
        KWBonePose pose;
        ASSERT_TRUE(a.anim->SampleFrame(frame, &pose, 0, KW_ROOT_MOTION));
        EXPECT_EQ(pose.m_Translation.x, 4.0f);
        EXPECT_EQ(pose.m_Rotation.w, 1.0f);
    }
    KWAnimFrameRecord* rec = a.anim->GetFrameRecord(2, 0, KWBitSet128());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->m_RootTranslation.x, 4.0f);
}

TEST(GeoAnim, EulerOrderFollowsTheSelectedAxes)
{
    const KWEulerOrder expected[8] = {KW_EULER_ZXY, KW_EULER_ZXY, KW_EULER_ZXY, KW_EULER_ZXY,
                                      KW_EULER_XYZ, KW_EULER_YZX, KW_EULER_XZY, KW_EULER_ZXY};
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(KWGeoAnim::EulerOrderForAxes(r), expected[r]) << r;
}

TEST(GeoAnim, TheReferenceCorrectionRoundTrips)
{
    GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
    KWAnimReferenceFrame ref = {{0.5f, -1.0f, 2.0f, 1.0f}, {0.0f, 0.38268343f, 0.0f, 0.92387953f}};
    spec.optionalBlocks[KWGeoAnim::kReferenceFrame] = Bytes(&ref, sizeof ref);
    OneAnim a(spec);
    KWBonePose pose = {{1.0f, 2.0f, 3.0f, 1.0f}, {0.1f, 0.2f, 0.3f, std::sqrt(1.0f - 0.14f)}};
    KWBonePose p = pose;
    a.anim->ApplyReferenceCorrection(&p, KW_ROOT_TRANSLATION | KW_ROOT_REFERENCE, true);
    EXPECT_GT(std::fabs(p.m_Translation.x - pose.m_Translation.x), 0.1f);
    a.anim->ApplyReferenceCorrection(&p, KW_ROOT_TRANSLATION | KW_ROOT_REFERENCE, false);
    EXPECT_NEAR(p.m_Translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.m_Translation.z, 3.0f, 1e-5f);
    const float dot = p.m_Rotation.x * pose.m_Rotation.x + p.m_Rotation.y * pose.m_Rotation.y +
                      p.m_Rotation.z * pose.m_Rotation.z + p.m_Rotation.w * pose.m_Rotation.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
}

TEST(GeoAnim, LocatorsSampleTheirKeysAndFollowTheInPlaceBody)
{
    GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
    spec.locatorCount = 2;
    const float lx[6] = {10, 0, 0, 0, 0, 0}, zero[6] = {};
    std::vector<KeyChannel> loc;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 6; ++k) loc.push_back(PolynomialChannel(k == 0 ? lx : zero, 10));
    spec.locatorStream = EncodeKeyBlock(loc, 0, 10);
    spec.locatorFlags.assign(10, 0);
    spec.locatorFlags[5] = 0x21;
    spec.locatorValue16 = 77;
    OneAnim a(spec);
    KWLocatorRecord r;
    ASSERT_TRUE(a.anim->SampleLocator(1, 5, &r, 0));
    EXPECT_EQ(r.m_Position.x, 10.0f);
    EXPECT_EQ(r.m_Position.w, 1.0f);
    EXPECT_EQ(r.m_Flags, 0x21);
    EXPECT_EQ(r.m_Id, 77);
    // Axis bits subtract the root sampled with them.
    ASSERT_TRUE(a.anim->SampleLocator(1, 5, &r, KW_ROOT_TX));
    EXPECT_NEAR(r.m_Position.x, 10.0f - 2.0f, 1e-6f);
    ASSERT_TRUE(a.anim->SampleLocatorFractional(4.5f, 0, &r, 0));
    EXPECT_NEAR(r.m_Position.x, 10.0f, 1e-6f);
    for (int index : {2, 32, 40}) {
        r.m_Position = {7, 7, 7, 7};
        EXPECT_FALSE(a.anim->SampleLocator(index, 5, &r, 0)) << index;
        EXPECT_EQ(r.m_Rotation.w, 1.0f);
        EXPECT_EQ(r.m_Position.x, 0.0f);
        EXPECT_EQ(r.m_Position.y, 0.0f);
        EXPECT_EQ(r.m_Position.z, 0.0f);
        EXPECT_EQ(r.m_Position.w, 1.0f);
    }
}

// Float channels: every channel of the stream at a frame (a frame past the end is the
// last frame's), kept in the frame's record; an anim without channels has none to give.
TEST(GeoAnim, FloatChannelsDecodeIntoTheFramesRecord)
{
    {
        GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
        const float rising[6] = {1, 2, 0, 0, 0, 0}, constant[6] = {-3, 0, 0, 0, 0, 0};
        spec.channelCount = 2;
        spec.channelStream = EncodeKeyBlock({PolynomialChannel(rising, 10), PolynomialChannel(constant, 10)}, 0, 10);
        OneAnim a(spec);
        ASSERT_NE(a.anim, nullptr);
        const KWAnimFrameRecord::Layout l = a.anim->RecordLayout();
        float out[2] = {};
        ASSERT_TRUE(a.anim->DecodeChannels(4, out));
        EXPECT_NEAR(out[0], 1.8f, 1e-6f);
        EXPECT_NEAR(out[1], -3.0f, 1e-6f);
        for (const auto& c : {std::pair<int, float>{5, 2.0f}, {0, 1.0f}, {12, 2.8f}}) {
            SCOPED_TRACE(c.first);
            KWAnimFrameRecord* rec = a.anim->GetChannelRecord(c.first);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->m_ChannelsDecoded, 1);
            EXPECT_NEAR(rec->Channels(l)[0], c.second, 1e-6f);
            EXPECT_NEAR(rec->Channels(l)[1], -3.0f, 1e-6f);
        }
        // A frame whose record holds only its channels samples the root between frames
        // as one without a record does.
        KWBonePose pose;
        ASSERT_TRUE(a.anim->SampleFrameFractional(5.5f, &pose, 0, KW_ROOT_MOTION));
        EXPECT_NEAR(pose.m_Translation.x, 2.1f, 1e-5f);
        // The bone record of a frame carries its channels too.
        KWAnimFrameRecord* rec = a.anim->GetFrameRecord(7, 0, KWBitSet128());
        ASSERT_NE(rec, nullptr);
        EXPECT_NEAR(rec->Channels(l)[0], 2.4f, 1e-6f);
    }
    OneAnim none;
    float untouched[1] = {5.0f};
    EXPECT_FALSE(none.anim->DecodeChannels(4, untouched));
    EXPECT_EQ(untouched[0], 5.0f);
    EXPECT_EQ(none.anim->GetChannelRecord(4), nullptr);
}

// The channel anim an anim names: none (-1), or the anim itself (its own number in this
// file), are both "none"; the same number in another file, or another number, is named.
TEST(GeoAnim, TheChannelAnimIsAnotherAnimOrNone)
{
    OneAnim a;
    ASSERT_NE(a.anim, nullptr);
    a.anim->m_Number = 0x21;
    const struct {
        int32_t file, code, named;
    } cases[] = {
        {-1, -1, -1},
        {0x01000005, -1, -1},
        {-1, 0x03000021, -1},                  // itself
        {0x01000005, 0x03000021, 0x03000021},  // its number in another file
        {-1, 0x03000022, 0x03000022},          // another anim of this file
        {0x01000005, 0x03000022, 0x03000022},
    };
    for (const auto& c : cases) {
        a.anim->m_ChannelAnimFile = c.file, a.anim->m_ChannelAnim = c.code;
        EXPECT_EQ(a.anim->ChannelAnimCode(), c.named) << std::hex << c.file << " " << c.code;
    }
}

TEST(GeoAnim, BlocksExpireFromTheHeapAndUnloadFreesThem)
{
    OneAnim a;
    ASSERT_NE(a.anim->GetFrameRecord(2, 0, KWBitSet128()), nullptr);
    ASSERT_NE(a.anim->GetFrameRecord(9, 0, KWBitSet128()), nullptr);
    ASSERT_NE(a.anim->m_Blocks[0], 0u);
    ASSERT_NE(a.anim->m_Blocks[1], 0u);
    // Each block is an expiring Large Data Heap block (tagged: a frame, then 60 more).
    void* block0 = Platform::FromAddr32<void>(a.anim->m_Blocks[0]);
    EXPECT_TRUE(g_LargeDataHeap.Contains(block0));
    const KWBlockHeader* h = KWBlockHeader::FromData(block0);
    ASSERT_TRUE(h->m_SizeFlags & KW_BLOCK_TAGGED);
    const auto* tag = Platform::FromAddr32<KWTagRecord>(h->m_pMoveCallback);
    EXPECT_EQ(tag->m_Countdown, 1);
    EXPECT_EQ(tag->m_Reload, 60);
    // The heap freeing it (as its ageing does) clears the cell.
    MemFree(block0);
    EXPECT_EQ(a.anim->m_Blocks[0], 0u);
    ASSERT_NE(a.anim->GetFrameRecord(2, 0, KWBitSet128()), nullptr);
    EXPECT_NE(a.anim->m_Blocks[0], 0u);
    a.f->Header()->UnlinkSubFile(uint32_t(a.part), KW_GEOFLAG_ALL);
    EXPECT_EQ(a.anim->m_Blocks[0], 0u);
    EXPECT_EQ(a.anim->m_Blocks[1], 0u);
}

// The decoded-block cells are run-time words: what the file stored there is never
// taken for a block (unlinking would free it).
TEST(GeoAnim, StoredDecodedBlockCellsStartEmpty)
{
    AnimCacheScope cache;
    GeoFileBuilder b;
    const GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
    const std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(spec.frameCount), 0, spec.frameCount);
    const int anim = b.AddAnim(0, spec);
    b.AddAnimEntry(Anim(1), anim, b.AddBlob(0, keys, 4), uint32_t(keys.size()));
    GeoFileBuilder::Built built = b.Build();
    built.image.Put32(built.blobOffsets.at(anim) + offsetof(KWGeoAnim, m_Blocks), 0x188);
    EXPECT_TRUE(FuzzLinkGeoImage(built.Data(), built.size)) << GetGeoLinkContext().m_Message;
}

// The frame-sound block (a count, then 44 bytes a sound) may end its part exactly; its
// sounds may not run past it.
TEST(GeoAnim, AFrameSoundBlockMayEndItsPart)
{
    AnimCacheScope cache;
    struct Case {
        uint8_t count;
        size_t bytes;
        bool links;
    } const cases[] = {
        {0, 4, true},
        {1, 48, true},
        {1, 4, false},
        {2, 48, false},
    };
    for (const Case& c : cases) {
        GeoFileBuilder b;
        GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
        std::vector<uint8_t> sounds(c.bytes, 0);
        sounds[0] = c.count;
        spec.optionalBlocks[KWGeoAnim::kFrameSounds] = sounds;
        spec.optionalBlockAtPartEnd = KWGeoAnim::kFrameSounds;
        const std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(spec.frameCount), 0, spec.frameCount);
        b.AddAnimEntry(Anim(1), b.AddAnim(0, spec), b.AddBlob(0, keys, 4), uint32_t(keys.size()));
        GeoFileBuilder::Built built = b.Build();
        EXPECT_EQ(FuzzLinkGeoImage(built.Data(), built.size), c.links)
            << int(c.count) << " sounds in " << c.bytes << " bytes: " << GetGeoLinkContext().m_Message;
        if (!c.links) {
            EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("frame sounds past its part"), std::string::npos)
                << GetGeoLinkContext().m_Message;
        }
    }
}

// TwoBoneChannels' polynomials, as the per-block encoder takes them.
std::vector<std::vector<float>> TwoBoneCoefficients()
{
    return {{1, 2, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0},    {0, -1, 0, 0, 0, 0}, {0, 0.3f, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
            {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0.2f, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
}

TEST(GeoAnim, AKeyBlockTableStreamDecodesAcrossBlocks)
{
    GeoFileBuilder::AnimSpec spec = TwoBoneSpec(30);
    const KeyBlockStream s = EncodeKeyBlocks(TwoBoneCoefficients(), 30, {9, 19, 29}, 512);
    spec.optionalBlocks[KWGeoAnim::kKeyBlockTable] = s.table;
    // An identity reference frame (unused by these axes) is the optional block before
    // the table, its last bytes right before the table's: the table is the second block.
    const float reference[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    spec.optionalBlocks[KWGeoAnim::kReferenceFrame] = Bytes(reference, sizeof reference);
    OneAnim a(spec, s.stream);
    ASSERT_NE(a.anim, nullptr);
    EXPECT_EQ(a.anim->KeyBlockCount(), 3);
    for (int frame : {0, 9, 10, 25, 29}) {
        KWBonePose pose;
        ASSERT_TRUE(a.anim->SampleFrame(frame, &pose, 0, KW_ROOT_MOTION));
        EXPECT_NEAR(pose.m_Translation.x, 1.0f + 2.0f * float(frame) / 30.0f, 1e-5f) << frame;
    }
    KWBonePose pose;
    ASSERT_TRUE(a.anim->SampleFrameFractional(9.5f, &pose, 0, KW_ROOT_MOTION));  // the overlap frame
    EXPECT_NEAR(pose.m_Translation.x, 1.0f + 2.0f * 9.5f / 30.0f, 1e-5f);
}

// Malformed anims: each is rejected at link with its fault named, or (a fault inside a
// streamed key stream, whose bytes come after the link) answers as missing key data.
// Each case runs with the anim in a sub-file part (stream copied and checked at link),
// in the main part (stream streamed) and, whole, through the fuzz entry point.
TEST(GeoAnim, MalformedAnimsAreRejected)
{
    AnimCacheScope cache;
    using Edit = void (*)(GeoFileBuilder::AnimSpec&, std::vector<uint8_t>& keys);
    using Patch = void (*)(uint8_t* object);  // on the built object's bytes
    struct Case {
        const char* name;
        Edit edit;
        Patch patch;
        bool misalign;     // move the object 4 bytes on (it stays inside its part)
        bool inKeyStream;  // found only when the stream's bytes are present
        const char* message;
    };
    const Edit none = [](GeoFileBuilder::AnimSpec&, std::vector<uint8_t>&) {};
    const std::vector<Case> cases = {
        {"129 bones", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) { s.boneCount = 129; }, nullptr, false, false,
         "more than 128 bones"},
        {"0 frames per block", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) { s.framesPerBlock = 0; }, nullptr, false,
         false, "no frames per block"},
        {"0 frames", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) { s.frameCount = 0; }, nullptr, false, false,
         "no frames"},
        {"a translation bit past the bones", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) { s.translated = {0, 5}; },
         nullptr, false, false, "at or above the bone count"},
        {"a translation count that differs",
         [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) { s.translationCount = 2; }, nullptr, false, false,
         "does not match the translation count"},
        // One frame a block over 60000 frames: the cells reach far past the part.
        {"cells past the part", none,
         [](uint8_t* o) {
             o[13] = 1;
             o[14] = 0x60;
             o[15] = 0xEA;
         },
         false, false, "cells past its part"},
        {"a short key block table", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) {
             s.optionalBlocks[KWGeoAnim::kKeyBlockTable] = {0, 1, 0, 0, 4, 0};  // ends at frame 4 of 10
         }, nullptr, false, false, "key block end frames"},
        {"a misaligned anim", none, nullptr, true, false, "not 16-byte aligned"},
        {"control words past their block", [](GeoFileBuilder::AnimSpec&, std::vector<uint8_t>& k) { k[12] = 0x01; k[13] = 0x01; },
         nullptr, false, true, "control words run past"},
        {"coefficients past the pool", [](GeoFileBuilder::AnimSpec&, std::vector<uint8_t>& k) { k.resize(k.size() - 8); },
         nullptr, false, true, "past the pool"},
        // The float channels' pool word points far past the end of the anim's part.
        {"a float-channel pool past the part",
         [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) {
             s.channelCount = 1;
             s.channelStream = EncodeKeyBlock({TwoBoneChannels(10)[0]}, 0, 10);
             s.channelStream[0] = 0xFF;
             s.channelStream[1] = 0xFF;
         },
         nullptr, false, false, "a malformed float-channel key stream"},
        // One key block of 4096 bytes for every frame: more than the stream holds.
        {"a key block past its stream", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) {
             s.optionalBlocks[KWGeoAnim::kKeyBlockTable] = {0x00, 0x10, 0, 0, 9, 0};
         }, nullptr, false, true, "a key block outside its stream"},
        // Block 0 is encoded to end at frame 2 (keys for 0 to 3), the table says frame 3:
        // its keys stop one frame short of the overlap frame 4.
        {"a key block one frame short of its end", [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>& k) {
             KeyBlockStream blocks = EncodeKeyBlocks(TwoBoneCoefficients(), 10, {2, 9}, 512);
             blocks.table[4] = 3;
             s.optionalBlocks[KWGeoAnim::kKeyBlockTable] = blocks.table;
             k = blocks.stream;
         }, nullptr, false, true, "control words run past"},
        // The locators' flag table word points far past the end of the anim's part.
        {"a locator flag table past the part",
         [](GeoFileBuilder::AnimSpec& s, std::vector<uint8_t>&) {
             s.locatorCount = 1;
             const float zero[6] = {};
             s.locatorStream = EncodeKeyBlock(std::vector<KeyChannel>(6, PolynomialChannel(zero, 10)), 0, 10);
             s.locatorFlags.assign(10, 0);
         },
         [](uint8_t* o) {
             uint8_t* word = o + offsetof(KWGeoAnim, m_LocatorBlock);
             int32_t at;
             std::memcpy(&at, word, 4);
             const int32_t far = 0x7FFF0000;
             std::memcpy(word + at + offsetof(KWAnimLocatorBlock, m_FlagTable), &far, 4);
         },
         false, false, "the locator flag table past its part"},
    };
    auto build = [](const Case& c, bool mainPart, int* part) {
        GeoFileBuilder b;
        GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
        std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(10), 0, 10);
        c.edit(spec, keys);
        *part = mainPart ? 0 : b.AddPart();
        const int object = b.AddAnim(*part, spec);
        b.AddAnimEntry(Anim(1), object, b.AddBlob(*part, keys, 4, !mainPart), uint32_t(keys.size()));
        GeoFileBuilder::Built built = b.Build();
        const size_t e = built.EntryOffset(kGeoAnims, Anim(1));
        if (c.misalign) {
            built.image.Put32(e + 8, built.image.Get32(e + 8) + 4);
            std::memmove(built.Data() + built.image.Get32(e + 8), built.Data() + built.image.Get32(e + 8) - 4, 156);
        }
        if (c.patch) c.patch(built.Data() + built.image.Get32(e + 8));
        return built;
    };
    auto named = [](const char* message) {
        return std::string(GetGeoLinkContext().m_Message).find(message) != std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // In a sub-file part: the stream is copied and checked when the part links.
            int part = 0;
            GeoFileBuilder::Built built = build(c, false, &part);
            GeoImageFixture f(built);
            ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
            f.SetPart(part, KWGeoSubFile::Loaded);
            EXPECT_FALSE(f.Header()->RelocateTables(KW_GEOFLAG_ALL));
            EXPECT_TRUE(named(c.message)) << GetGeoLinkContext().m_Message;
            EXPECT_EQ(g_AnimCache.EntryCount(), 0);
            f.Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        }
        {
            // In the main part: the object's faults reject the file; the stream's show
            // when its bytes arrive through the anim stream.
            int part = 0;
            GeoFileBuilder::Built built = build(c, true, &part);
            GeoImageFixture f(built);
            const bool linked = f.Link();
            EXPECT_EQ(linked, c.inKeyStream) << GetGeoLinkContext().m_Message;
            if (linked) {
                KWGeoAnimChunk chunk;
                ASSERT_TRUE(f.Header()->AnimStream()->ChunkAt(0, &chunk));
                f.Header()->UploadAnimChunk(chunk, f.Image() + chunk.m_Start);
                auto* anim = f.Header()->FindAnim(Anim(1))->m_Entry.Target<KWGeoAnim>();
                EXPECT_TRUE(anim->CacheEntry()->m_State & KWAnimCacheEntry::kBad);
                EXPECT_EQ(anim->GetFrameRecord(3, 0, Bones({1})), nullptr);
                KWBonePose pose;
                EXPECT_FALSE(anim->SampleFrameFractional(2.5f, &pose, 0, 0));
            } else {
                EXPECT_TRUE(named(c.message)) << GetGeoLinkContext().m_Message;
                EXPECT_EQ(g_AnimCache.EntryCount(), 0);
            }
            // The fuzz entry point links the main part only: it sees the object's
            // faults; the stream's need the streamed bytes.
            EXPECT_EQ(FuzzLinkGeoImage(built.Data(), built.size), c.inKeyStream);
            if (!c.inKeyStream) {
                EXPECT_TRUE(named(c.message)) << GetGeoLinkContext().m_Message;
            }
        }
        EXPECT_EQ(g_AnimCache.EntryCount(), 0);
    }
}

// A base anim is decoded where its stream lies: a stream in its part's resident data
// links, the same well-formed stream kept in the part's non-resident data is refused.
TEST(GeoAnim, ABaseAnimsKeyStreamMustLieInItsPartsResidentData)
{
    for (const bool resident : {true, false}) {
        SCOPED_TRACE(resident ? "resident" : "not resident");
        AnimCacheScope cache;
        GeoFileBuilder b;
        const int part = b.AddPart();
        const std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(10), 0, 10);
        GeoFileBuilder::AnimSpec spec = TwoBoneSpec();
        spec.classCode = KWGeoAnim::kBaseClassCode;
        b.AddAnimEntry(Anim(1), b.AddAnim(part, spec), b.AddBlob(part, keys, 4, resident), uint32_t(keys.size()));
        GeoImageFixture f(b.Build());
        ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
        f.SetPart(part, KWGeoSubFile::Loaded);
        EXPECT_EQ(f.Header()->RelocateTables(KW_GEOFLAG_ALL), resident) << GetGeoLinkContext().m_Message;
        if (!resident) {
            EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("outside its part's resident data"),
                      std::string::npos)
                << GetGeoLinkContext().m_Message;
        }
        f.Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
    }
}

TEST(GeoAnim, ASharedRegistrationOfAnotherSizeRejectsTheLaterFile)
{
    AnimCacheScope cache;
    auto build = [](size_t pad) {
        GeoFileBuilder b;
        std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(10), 0, 10);
        keys.resize(keys.size() + pad, 0);
        const int part = b.AddPart();
        b.AddAnimEntry(Anim(1), b.AddAnim(part, TwoBoneSpec()), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        return b.Build();
    };
    GeoImageFixture first(build(0)), second(build(32));
    ASSERT_TRUE(first.Link());
    first.SetPart(1, KWGeoSubFile::Loaded);
    ASSERT_TRUE(first.Header()->RelocateTables(KW_GEOFLAG_ALL));
    ASSERT_TRUE(second.Link());
    second.SetPart(1, KWGeoSubFile::Loaded);
    EXPECT_FALSE(second.Header()->RelocateTables(KW_GEOFLAG_ALL));
    EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("shares cache key"), std::string::npos);
    EXPECT_EQ(g_AnimCache.EntryCount(), 1);
    second.Header()->UnlinkSubFile(1, KW_GEOFLAG_ALL);
    first.Header()->UnlinkSubFile(1, KW_GEOFLAG_ALL);
}

TEST(GeoAnim, ABadStreamedStreamAnswersAsMissingKeyData)
{
    AnimCacheScope cache;
    GeoFileBuilder b;
    std::vector<uint8_t> keys = EncodeKeyBlock(TwoBoneChannels(10), 0, 10);
    keys[12] = 0x01;  // a span of 4 frames: the control words run out
    keys[13] = 0x01;
    const int key = b.AddBlob(0, keys, 4, false);
    b.AddAnimEntry(Anim(1), b.AddAnim(0, TwoBoneSpec()), key, uint32_t(keys.size()));
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link());
    KWGeoAnimStream* stream = f.Header()->AnimStream();
    KWGeoAnimChunk chunk;
    ASSERT_TRUE(stream->ChunkAt(0, &chunk));
    f.Header()->UploadAnimChunk(chunk, f.Image() + chunk.m_Start);
    auto* anim = f.Header()->FindAnim(Anim(1))->m_Entry.Target<KWGeoAnim>();
    EXPECT_TRUE(anim->CacheEntry()->m_State & KWAnimCacheEntry::kBad);
    EXPECT_EQ(anim->GetFrameRecord(3, 0, KWBitSet128()), nullptr);
    KWBonePose pose;
    EXPECT_FALSE(anim->SampleFrame(3, &pose, 0, 0));
}

TEST(GeoAnim, ARoundedCopyAtAChunksEndReadsOnlyTheStream)
{
    // A 33-byte stream at the very end of a heap block: the copy must not read the
    // 31 bytes of rounding (AddressSanitizer watches the block's end).
    AnimCacheScope cache;
    uint32_t cell = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 33, 9, 9, &cell));
    auto* source = static_cast<uint8_t*>(MemAlloc(33));
    std::memset(source, 5, 33);
    KWAnimCacheRef ref = {cell, 33};
    g_AnimCache.CopyIntoEntry(Platform::FromAddr32<KWAnimCacheEntry>(ref.m_Entry), source, ref.m_Size);
    const uint8_t* placed = g_AnimCache.DataArea() + Platform::FromAddr32<KWAnimCacheEntry>(cell)->m_Offset;
    EXPECT_EQ(placed[32], 5);
    EXPECT_EQ(placed[33], 0);
    EXPECT_EQ(placed[63], 0);
    MemFree(source);
}

TEST(AnimSkin, OptionalValuesAndLodChains)
{
    GeoFileBuilder b;
    // Four skins chained 1 -> 2 -> 3 -> 4 with switch distances 10, 20, 0, 30: the
    // switch distance 0 of the third ends the chain though a next entry follows.
    int skins[4];
    for (int i = 0; i < 4; ++i) {
        GeoFileBuilder::SkinSpec spec;
        spec.parents = {0xFFFF};
        skins[i] = b.AddSkin(0, spec);
    }
    const int values = b.AddBlob(0, std::vector<uint8_t>(12, 0), 4);
    b.Put32(values, 0, 111);
    b.Put32(values, 4, 222);
    b.Put32(values, 8, 333);
    b.Put32(skins[0], 12, 0x85);  // values 0, 2 and 7
    b.PointToUpper24(skins[0], 12, values);
    for (int i = 0; i < 4; ++i) b.AddEntry(kGeoAnimSkins, 0x04000001u + uint32_t(i), skins[i]);
    GeoFileBuilder::Built built = b.Build();
    const float distance[4] = {10, 20, 0, 30};
    for (int i = 0; i < 4; ++i) {
        const size_t e = built.EntryOffset(kGeoAnimSkins, 0x04000001u + uint32_t(i));
        built.image.Put32(e + 20, i < 3 ? uint32_t(i + 1) : 0u);
        uint32_t w;
        std::memcpy(&w, &distance[i], 4);
        built.image.Put32(e + 24, w);
    }
    GeoImageFixture f(built);
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    const auto* skin = f.Header()->FindAnimSkin(0x04000001u)->Target<KWGeoAnimSkin>();
    EXPECT_EQ(skin->GetOptionalValue(0), 111u);
    EXPECT_EQ(skin->GetOptionalValue(1), 0u);
    EXPECT_EQ(skin->GetOptionalValue(2), 222u);
    EXPECT_EQ(skin->GetOptionalValue(6), 0u);
    EXPECT_EQ(skin->GetOptionalValue(7), 333u);  // the last presence bit: the third value

    KWGeoFile* file = new KWGeoFile(0x01000001u);
    file->m_pImage = f.Header();
    struct Case {
        uint32_t start;
        int minimum, maximum;
        float distance;
        uint32_t want;
        int level;
    } const cases[] = {
        {1, 0, 3, 5.0f, 1, 0},      // closer than the first switch distance
        {1, 0, 3, 15.0f, 2, 1},     // past 10, closer than 20
        {1, 0, 3, 25.0f, 3, 2},     // the last level's switch distance 0 stops the chain
        {1, 0, 3, 1e9f, 3, 2},
        {1, 2, 3, 5.0f, 3, 2},      // the minimum level is reached whatever the distance
        {1, 1, 3, 5.0f, 2, 1},
        {1, 0, 1, 25.0f, 2, 1},     // the maximum stops the walk
        {1, 0, 0, 25.0f, 1, 0},
        {2, 0, 3, 25.0f, 3, 1},     // a chain entered in the middle
        {3, 0, 3, 1e9f, 3, 0},      // switch distance 0: the entry itself
    };
    for (const Case& c : cases) {
        KWGeoRef ref;
        ref.Set(file, 0x04000000u | c.start);
        int level = -1;
        KWGeoTableEntry* e = KWGeoAnimSkin::FindSkinLod(&ref, &level, c.minimum, c.maximum, c.distance);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_Code, 0x04000000u | c.want) << c.start << " " << c.minimum << " " << c.maximum << " " << c.distance;
        EXPECT_EQ(level, c.level) << c.start << " " << c.minimum << " " << c.maximum << " " << c.distance;
    }
    // With skin LOD switched off the reference's own entry is drawn.
    KWGeoRef ref;
    ref.Set(file, 0x04000001u);
    int level = -1;
    const uint32_t savedFlags = g_RenderDebugFlags;
    g_RenderDebugFlags |= KW_RENDER_DEBUG_NO_SKIN_LOD;
    EXPECT_EQ(KWGeoAnimSkin::FindSkinLod(&ref, &level, 0, 3, 1e9f)->m_Code, 0x04000001u);
    EXPECT_EQ(level, 0);
    g_RenderDebugFlags = savedFlags;
    // No entry of that code, or no loaded file: null.
    ref.Set(file, 0x04000009u);
    EXPECT_EQ(KWGeoAnimSkin::FindSkinLod(&ref, &level, 0, 3, 1.0f), nullptr);
    file->m_pImage = nullptr;
    ref.Set(file, 0x04000001u);
    EXPECT_EQ(KWGeoAnimSkin::FindSkinLod(&ref, &level, 0, 3, 1.0f), nullptr);
    delete file;
}

}  // namespace
