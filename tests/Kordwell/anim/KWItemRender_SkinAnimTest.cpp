#include "Kordwell/anim/KWItemRender_SkinAnim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWPoseSample.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/anim/KWSkinLodSlot.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"

using namespace TestSupport;

namespace {

constexpr uint32_t kLocA = 0x10000001u, kLocB = 0x10000002u;

// Five bones: 0 the root; 1 and 3 its children; 2 under 1; 4 under 3. Locator entries:
// A on bone 2, B on bone 4, A again on bone 4.
GeoFileBuilder::SkinSpec FiveBones()
{
    GeoFileBuilder::SkinSpec s;
    s.parents = {0xFFFF, 0, 1, 0, 3};
    for (int i = 0; i < 5; ++i) {
        s.bindLocal.push_back({0.0f, 1.0f, 0.0f, 1.0f});
        s.bindPositions.push_back({0.0f, float(i), 0.0f, 1.0f});
    }
    GeoFileBuilder::SkinLocatorSpec a;
    a.hash = kLocA;
    a.id = 7;
    a.flagByte = 3;
    a.position[0] = 0.5f;
    a.position[1] = 2.0f;
    a.bone = 2;
    a.chain = {0, 1, 2};
    GeoFileBuilder::SkinLocatorSpec b = a;
    b.hash = kLocB;
    b.bone = 4;
    b.chain = {0, 3, 4};
    GeoFileBuilder::SkinLocatorSpec c = b;
    c.hash = kLocA;
    c.id = 9;
    s.locators = {a, b, c};
    s.channelCount = 3;
    s.channelGroups = {2, 1};
    return s;
}

KWMatrix Local(const KWSkinBone& b)
{
    KWMatrix m = KWMatrix::FromQuat(b.m_Rotation);
    m.SetRow(3, b.m_Translation);
    return m;
}

// local x parent, computed recursively from the bone table.
KWMatrix Naive(const KWItemRender_SkinAnim& s, int i)
{
    const KWSkinBone& b = s.m_pBones[i];
    return b.m_Parent == 0xFFFF ? Local(b) : Local(b) * Naive(s, b.m_Parent);
}

void ExpectNear(const KWMatrix& a, const KWMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
}

void AllBones(KWItemRender_SkinAnim* s)
{
    for (int i = 0; i < s->m_BoneCount; ++i) s->m_pSlots[3]->m_UsedBones.Set(i);
}

// Gives each bone a rotation and a translation of its own.
void Pose(KWItemRender_SkinAnim* s)
{
    for (int i = 0; i < s->m_BoneCount; ++i) {
        s->m_pBones[i].m_Rotation = KWQuat::FromAxisAngle({0.3f * float(i), 1.0f, 0.2f, 0.4f + 0.1f * float(i)});
        s->m_pBones[i].m_Translation = {0.1f * float(i), 1.0f, -0.5f, 1.0f};
    }
}

struct Skeleton : ::testing::Test {
    SkinFile file{FiveBones()};
    KWItemRender_SkinAnim* skel = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
        skel = file.BuildSkeleton();
        ASSERT_NE(skel, nullptr);
    }
    void TearDown() override { delete skel; }
};

TEST_F(Skeleton, BuildsChildListsSubtreesAndOneAlignedBlock)
{
    EXPECT_EQ(skel->m_BoneCount, 5);
    EXPECT_EQ(skel->m_ChannelCount, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(skel->m_pBones) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(skel->m_pMatrices), reinterpret_cast<uint8_t*>(skel->m_pBones) + 5 * sizeof(KWSkinBone));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(skel->m_pChannels), reinterpret_cast<uint8_t*>(skel->m_pMatrices) + 5 * 64);
    KWSkinBone* b = skel->m_pBones;
    EXPECT_EQ(skel->m_pFirstRoot, &b[0]);
    EXPECT_EQ(skel->m_pLastRoot, &b[0]);
    EXPECT_EQ(b[0].m_pFirstChild, &b[1]);
    EXPECT_EQ(b[0].m_pLastChild, &b[3]);
    EXPECT_EQ(b[1].m_pNext, &b[3]);
    EXPECT_EQ(b[3].m_pPrev, &b[1]);
    EXPECT_EQ(b[1].m_pFirstChild, &b[2]);
    EXPECT_EQ(b[2].m_pFirstChild, nullptr);
    const uint32_t subtrees[5] = {0x1F, 0x06, 0x04, 0x18, 0x10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i].m_Subtree.m_Words[0], subtrees[i]) << i;
        EXPECT_EQ(b[i].m_pMatrix, skel->m_pMatrices + i);
        EXPECT_EQ(b[i].m_Rotation.w, 1.0f);
        EXPECT_EQ(b[i].m_Translation.w, 1.0f);
    }
    EXPECT_EQ(skel->m_SlotAvailable, 0x0F);
    EXPECT_EQ(skel->m_OwnsBones, 1);
}

int g_Notified = -1;
void Notify(int reason, KWItemRender*) { g_Notified = reason; }

TEST_F(Skeleton, EvaluationFollowsTheHierarchyForTheNeededBones)
{
    Pose(skel);
    AllBones(skel);
    skel->m_Word = &Notify;
    g_Notified = -1;
    skel->EvaluateAll();
    EXPECT_EQ(g_Notified, 1);
    EXPECT_EQ(skel->m_Evaluated, 1);
    for (int i = 0; i < 5; ++i) ExpectNear(*skel->GetBoneMatrix(i), Naive(*skel, i));
    // The uncached model matrix (not evaluated, no flag 8) equals the cached one.
    skel->m_Evaluated = 0;
    KWMatrix m;
    EXPECT_EQ(skel->GetBoneModelMatrix(&m, &skel->m_pBones[4], 0), &m);
    ExpectNear(m, *skel->GetBoneMatrix(4));

    // Only bone 2 needed: its ancestors are worked, bones 3 and 4 keep the fill pattern.
    skel->m_pSlots[3]->m_UsedBones = KWBitSet128();
    skel->m_pSlots[3]->m_UsedBones.Set(2);
    skel->EvaluateAll();
    EXPECT_EQ(skel->m_EvaluatedBones.m_Words[0], 0x07u);
    EXPECT_EQ(skel->GetBoneMatrix(3), nullptr);
    uint8_t pattern[64];
    std::memset(pattern, 0xF5, 64);
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[4], pattern, 64), 0);
    ExpectNear(*skel->GetBoneMatrix(2), Naive(*skel, 2));
    // The uncached form works bone 4 out without touching its matrix.
    EXPECT_EQ(skel->GetBoneModelMatrix(&m, &skel->m_pBones[4], 8), &m);
    ExpectNear(m, Naive(*skel, 4));
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[4], pattern, 64), 0);

    // ApplyPose marks the matrices stale but keeps the evaluated set.
    KWBonePose poses[5] = {};
    float channels[64] = {1, 2, 3};
    for (KWBonePose& p : poses) p.m_Rotation = KWQuat::Identity();
    g_PoseBuild.m_Primary = {{~0u, ~0u, ~0u, ~0u}, poses, channels};
    const KWMatrix before = *skel->GetBoneMatrix(2);
    skel->ApplyPose();
    EXPECT_EQ(skel->m_Evaluated, 0);
    EXPECT_EQ(skel->m_pChannels[2], 3.0f);
    EXPECT_EQ(skel->m_pBones[2].m_Translation.y, 0.0f);
    ASSERT_NE(skel->GetBoneMatrix(2), nullptr);
    EXPECT_EQ(std::memcmp(skel->GetBoneMatrix(2), &before, 64), 0);
    // Until the next evaluation, the uncached model matrix works from the new pose, not
    // from the stale matrices of the evaluated set.
    for (int i : {2, 4}) {
        skel->GetBoneModelMatrix(&m, &skel->m_pBones[i], 0);
        ExpectNear(m, Naive(*skel, i));
    }
    g_PoseBuild.m_Primary = {};
}

// A caller rewrites a bone's matrix and carries the change down: every descendant is
// worked again from it, the bone's own matrix and the other branches stay as they were.
TEST_F(Skeleton, ReevaluatingBelowABoneCarriesItsMatrixDown)
{
    Pose(skel);
    AllBones(skel);
    skel->EvaluateAll();
    KWMatrix moved = *skel->GetBoneMatrix(3);
    moved.m[3][0] += 10.0f;
    moved.m[1][1] *= 2.0f;
    skel->m_pMatrices[3] = moved;
    const KWMatrix branch1 = skel->m_pMatrices[1], branch2 = skel->m_pMatrices[2];
    skel->GetBoneWorldMatrix(&skel->m_pBones[3], skel->m_pMatrices);
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[3], &moved, sizeof moved), 0);
    ExpectNear(skel->m_pMatrices[4], Local(skel->m_pBones[4]) * moved);
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[1], &branch1, sizeof branch1), 0);
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[2], &branch2, sizeof branch2), 0);
    // From the root: both branches follow the root's new matrix.
    KWMatrix root = skel->m_pMatrices[0];
    root.m[3][2] -= 4.0f;
    skel->m_pMatrices[0] = root;
    skel->GetBoneWorldMatrix(&skel->m_pBones[0], skel->m_pMatrices);
    const KWMatrix m1 = Local(skel->m_pBones[1]) * root, m3 = Local(skel->m_pBones[3]) * root;
    ExpectNear(skel->m_pMatrices[1], m1);
    ExpectNear(skel->m_pMatrices[2], Local(skel->m_pBones[2]) * m1);
    ExpectNear(skel->m_pMatrices[3], m3);
    ExpectNear(skel->m_pMatrices[4], Local(skel->m_pBones[4]) * m3);
    // A leaf has nothing below it: nothing changes.
    const KWMatrix leaf = skel->m_pMatrices[4];
    skel->m_pMatrices[2].m[3][0] += 1.0f;
    skel->GetBoneWorldMatrix(&skel->m_pBones[2], skel->m_pMatrices);
    EXPECT_EQ(std::memcmp(&skel->m_pMatrices[4], &leaf, sizeof leaf), 0);
    // After an evaluation, a LOD that restricts the bones to 0 and 3 limits the walk to
    // them: bones 1, 2 and 4 keep their matrices.
    KWItemAnimator_Anim animator;
    KWAnimLodEntry lod{};
    lod.m_Flags = KWAnimLodEntry::kRestrictBones;
    lod.m_Bones.Set(0);
    lod.m_Bones.Set(3);
    animator.m_LodFlags = lod.m_Flags;
    skel->m_pOwner = &animator;
    skel->m_pLodEntry = &lod;
    KWMatrix kept[5];
    std::memcpy(static_cast<void*>(kept), skel->m_pMatrices, sizeof kept);
    root.m[3][2] += 6.0f;
    skel->m_pMatrices[0] = root;
    skel->GetBoneWorldMatrix(&skel->m_pBones[0], skel->m_pMatrices);
    ExpectNear(skel->m_pMatrices[3], Local(skel->m_pBones[3]) * root);
    for (int i : {1, 2, 4}) EXPECT_EQ(std::memcmp(&skel->m_pMatrices[i], &kept[i], sizeof(KWMatrix)), 0) << i;
    skel->m_pOwner = nullptr;
    skel->m_pLodEntry = nullptr;
}

// A new instance's main slot starts reset: nothing selected or bound, level 0, and its
// frame stamp one frame before the current frame (so the first frame chooses a LOD).
TEST(SkeletonSlots, TheMainSlotOfANewInstanceStartsReset)
{
    const auto savedFrame = g_Timer.m_FrameCount;
    g_Timer.m_FrameCount = 500;
    std::unique_ptr<KWItemRender_SkinAnim> s(new KWItemRender_SkinAnim());
    g_Timer.m_FrameCount = savedFrame;
    const KWSkinLodSlot* slot = s->m_pSlots[3];
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->m_FrameStamp, 499);
    EXPECT_EQ(slot->m_Level, 0);
    EXPECT_EQ(slot->m_pRemap, nullptr);
    EXPECT_EQ(slot->m_Selected.m_Code, 0u);
    EXPECT_EQ(slot->m_Bound.m_Code, 0u);
    EXPECT_FALSE(slot->m_UsedBones.IsAnySet());
}

// A pose applies exactly the skeleton's channels: the channel array ends its bone block,
// and nothing past it is written.
TEST(SkeletonChannels, ApplyingAPoseCopiesTheChannelsAndNoMore)
{
    GeoFileBuilder::SkinSpec spec = FiveBones();
    spec.channelCount = 64;
    spec.channelGroups = {32, 32};
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    ASSERT_EQ(skel->m_ChannelCount, 64);
    // One block holds the 5 nodes, the 5 matrices of 64 bytes and the 64 channels of 4
    // bytes; the heap may keep a remainder too small to split off with it.
    const size_t wanted = 5 * sizeof(KWSkinBone) + 5 * 64 + 64 * 4;
    const uint32_t block = KWBlockHeader::FromData(skel->m_pBones)->Size();
    EXPECT_GE(block, wanted);
    EXPECT_LT(block, wanted + KW_HEAP_MIN_SPLIT);
    KWBonePose poses[5] = {};
    float channels[80];
    for (int c = 0; c < 80; ++c) channels[c] = float(c + 1);
    g_PoseBuild.m_Primary = {{~0u, ~0u, ~0u, ~0u}, poses, channels};
    skel->ApplyPose();
    g_PoseBuild.m_Primary = {};
    EXPECT_EQ(skel->m_pChannels[0], 1.0f);
    EXPECT_EQ(skel->m_pChannels[63], 64.0f);
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
}

TEST_F(Skeleton, RestrictedLodAppliesAndEvaluatesOnlyItsBones)
{
    KWItemAnimator_Anim animator;
    KWAnimLodEntry lod{};
    lod.m_Flags = KWAnimLodEntry::kRestrictBones;
    lod.m_Bones.Set(0);
    lod.m_Bones.Set(1);
    animator.m_LodFlags = lod.m_Flags;
    skel->m_pOwner = &animator;
    skel->m_pLodEntry = &lod;
    KWBonePose poses[5];
    for (KWBonePose& p : poses) p = {{9, 9, 9, 1}, KWQuat::Identity()};
    g_PoseBuild.m_Primary = {{~0u, ~0u, ~0u, ~0u}, poses, nullptr};
    skel->ApplyPose();
    g_PoseBuild.m_Primary = {};
    EXPECT_EQ(skel->m_pBones[1].m_Translation.x, 9.0f);
    EXPECT_EQ(skel->m_pBones[2].m_Translation.x, 0.0f);  // outside the entry's bones
    AllBones(skel);
    skel->EvaluateAll();  // a full evaluation is never restricted
    EXPECT_EQ(skel->m_EvaluatedBones.m_Words[0], 0x1Fu);
    EXPECT_EQ(skel->NeededBones(true).m_Words[0], 0x03u);
    skel->m_pOwner = nullptr;
}

TEST_F(Skeleton, BoneLookUps)
{
    Pose(skel);
    AllBones(skel);
    skel->EvaluateAll();
    // Only the low 16 bits of the id count.
    EXPECT_EQ(skel->FindBone(0x0E000000u | 103, 0), &skel->m_pBones[3]);
    EXPECT_EQ(skel->FindBone(99, 0), nullptr);
    // A bone's locator: the bone's matrix as position and rotation, no extent, id 0,
    // kind 1.
    auto expectBoneRecord = [](const KWLocatorRecord& r, const KWMatrix& m) {
        const KWQuat q = KWQuat::FromMatrix(m);
        EXPECT_EQ(r.m_Position.x, m.m[3][0]);
        EXPECT_EQ(r.m_Position.y, m.m[3][1]);
        EXPECT_EQ(r.m_Position.z, m.m[3][2]);
        EXPECT_EQ(r.m_Position.w, m.m[3][3]);
        EXPECT_NEAR(r.m_Rotation.x, q.x, 1e-6f);
        EXPECT_NEAR(r.m_Rotation.y, q.y, 1e-6f);
        EXPECT_NEAR(r.m_Rotation.w, q.w, 1e-6f);
        EXPECT_EQ(r.m_Size[0], 0.0f);
        EXPECT_EQ(r.m_Id, 0);
        EXPECT_EQ(r.m_Flags, 0);
        EXPECT_EQ(r.m_Kind, 1);
    };
    KWLocatorRecord r;
    std::memset(&r, 0x7F, sizeof r);
    ASSERT_EQ(skel->GetBoneLocator(104, &r, 0), &skel->m_pBones[4]);
    expectBoneRecord(r, skel->m_pMatrices[4]);
    EXPECT_EQ(skel->GetBoneLocator(99, &r, 0), nullptr);
    // The nearest bone, never one 1000 or more away.
    const KWVector at = skel->m_pMatrices[2].GetRow(3);
    EXPECT_EQ(skel->FindNearestBone(at, 0), &skel->m_pBones[2]);
    std::memset(&r, 0x7F, sizeof r);
    ASSERT_EQ(skel->GetNearestBoneLocator({at.x, at.y + 0.01f, at.z, 1}, &r, 0), &skel->m_pBones[2]);
    expectBoneRecord(r, skel->m_pMatrices[2]);
    // Every bone lies within 5 of bone 2: 1010 away none counts, 990 away one does.
    EXPECT_EQ(skel->FindNearestBone({at.x + 1010.0f, at.y, at.z, 1}, 0), nullptr);
    EXPECT_EQ(skel->GetNearestBoneLocator({at.x + 1010.0f, at.y, at.z, 1}, &r, 0), nullptr);
    EXPECT_NE(skel->FindNearestBone({at.x + 990.0f, at.y, at.z, 1}, 0), nullptr);
    // Flag 0x20 looks up through the main model's skin: none bound, no bone.
    EXPECT_EQ(skel->FindBone(103, KWItemRender_SkinAnim::kMainModelSkin), nullptr);
    EXPECT_EQ(skel->FindNearestBone(at, KWItemRender_SkinAnim::kMainModelSkin), nullptr);
    skel->SetMainModel(file.File(), SkinFile::kSkin);
    EXPECT_EQ(skel->FindBone(103, KWItemRender_SkinAnim::kMainModelSkin), &skel->m_pBones[3]);
    EXPECT_EQ(skel->FindNearestBone(at, KWItemRender_SkinAnim::kMainModelSkin), &skel->m_pBones[2]);
}

// Bones at one spot: the first of them is the nearest.
TEST_F(Skeleton, TheFirstOfEquallyNearBonesWins)
{
    for (int i = 0; i < 5; ++i) skel->m_pBones[i].m_Translation = {0.0f, 0.0f, 0.0f, 1.0f};
    AllBones(skel);
    skel->EvaluateAll();
    EXPECT_EQ(skel->FindNearestBone({3.0f, 4.0f, 0.0f, 1.0f}, 0), &skel->m_pBones[0]);
    skel->m_pBones[1].m_Translation.x = 1.0f;  // bones 1 and 2 move nearer, 2 on top of 1
    skel->EvaluateAll();
    EXPECT_EQ(skel->FindNearestBone({3.0f, 4.0f, 0.0f, 1.0f}, 0), &skel->m_pBones[1]);
}

// The nearest bone by straight distance, each axis counting: bones at (0, 0, 0),
// (1, 0, 0), (1, 2, 0), (0, 0, 3) and (-1, 0, 3), points off each.
TEST_F(Skeleton, TheNearestBoneCountsEveryAxis)
{
    const KWVector local[5] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 3, 1}, {-1, 0, 0, 1}};
    for (int i = 0; i < 5; ++i) {
        skel->m_pBones[i].m_Rotation = KWQuat::Identity();
        skel->m_pBones[i].m_Translation = local[i];
    }
    AllBones(skel);
    skel->EvaluateAll();
    const struct {
        KWVector point;
        int bone;
    } nearest[] = {
        {{0.1f, 0.2f, -0.3f, 1}, 0}, {{1.3f, -0.2f, 0.1f, 1}, 1}, {{0.9f, 1.7f, 0.2f, 1}, 2},
        {{0.2f, -0.1f, 2.6f, 1}, 3}, {{-0.8f, 0.3f, 3.2f, 1}, 4}, {{0.6f, 0.0f, 0.0f, 1}, 1},
    };
    for (const auto& c : nearest) {
        SCOPED_TRACE(c.bone);
        EXPECT_EQ(skel->FindNearestBone(c.point, 0), &skel->m_pBones[c.bone]);
    }
}

TEST_F(Skeleton, LocatorCursorsAuthoredPlacementAndGatheredRecords)
{
    Pose(skel);
    KWLocatorRecord r;
    uint32_t cursor = 0;
    const uint32_t first = skel->GetLocatorRef(kLocA, &r, &cursor, 0);
    EXPECT_EQ(first, (skel->m_Identity << 8) | 0u);
    EXPECT_EQ(r.m_Id, 7);
    EXPECT_EQ(r.m_Flags, 3);
    EXPECT_EQ(skel->GetLocatorRef(kLocA, &r, &cursor, 0), (skel->m_Identity << 8) | 2u);
    EXPECT_EQ(r.m_Id, 9);
    EXPECT_EQ(skel->GetLocatorRef(kLocA, &r, &cursor, 0), 0u);
    EXPECT_NE(skel->m_Identity, 0u);
    EXPECT_LE(skel->m_Identity, 0xFFFFFFu);

    // Flag 0x40: as authored.
    cursor = 0;
    skel->GetLocatorRef(kLocB, &r, &cursor, KWItemRender_SkinAnim::kAuthored);
    EXPECT_EQ(r.m_Position.x, 0.5f);
    EXPECT_EQ(r.m_Position.y, 2.0f);
    EXPECT_EQ(r.m_Rotation.w, 1.0f);
    // Otherwise: (position - bind position of the bone) through the chain matrix.
    cursor = 0;
    skel->GetLocatorRef(kLocB, &r, &cursor, 0);
    const KWMatrix m = Naive(*skel, 4);
    const float x = 0.5f, y = 2.0f - 4.0f, z = 0.0f;
    EXPECT_NEAR(r.m_Position.x, x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0], 1e-5f);
    EXPECT_NEAR(r.m_Position.y, x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1], 1e-5f);

    // Evaluated, the chain starts from the evaluated matrices; once they are stale
    // (evaluated cleared by a new pose) it is worked from the bones again.
    AllBones(skel);
    skel->EvaluateAll();
    const KWMatrix evaluated = Naive(*skel, 4);
    skel->m_pBones[0].m_Translation.x += 3.0f;  // moves the whole chain
    for (const bool stale : {false, true}) {
        skel->m_Evaluated = stale ? 0 : 1;
        cursor = 0;
        skel->GetLocatorRef(kLocB, &r, &cursor, 0);
        const KWMatrix& e = stale ? Naive(*skel, 4) : evaluated;
        EXPECT_NEAR(r.m_Position.x, x * e.m[0][0] + y * e.m[1][0] + z * e.m[2][0] + e.m[3][0], 1e-5f) << stale;
        EXPECT_NEAR(r.m_Position.y, x * e.m[0][1] + y * e.m[1][1] + z * e.m[2][1] + e.m[3][1], 1e-5f) << stale;
        // The bone's model matrix likewise.
        KWMatrix model;
        skel->GetBoneModelMatrix(&model, &skel->m_pBones[4], 0);
        ExpectNear(model, e);
    }
    skel->m_pBones[0].m_Translation.x -= 3.0f;
    // With bone 3 evaluated and bone 4 not, the chain starts from bone 3's evaluated
    // matrix and adds bone 4's local one.
    skel->m_pSlots[3]->m_UsedBones = KWBitSet128();
    skel->m_pSlots[3]->m_UsedBones.Set(3);
    skel->EvaluateAll();
    ASSERT_EQ(skel->m_EvaluatedBones.m_Words[0], 0x09u);
    const KWMatrix from3 = Local(skel->m_pBones[4]) * Naive(*skel, 3);
    skel->m_pBones[0].m_Translation.x += 3.0f;
    cursor = 0;
    skel->GetLocatorRef(kLocB, &r, &cursor, 0);
    EXPECT_NEAR(r.m_Position.x, x * from3.m[0][0] + y * from3.m[1][0] + z * from3.m[2][0] + from3.m[3][0], 1e-5f);
    EXPECT_NEAR(r.m_Position.y, x * from3.m[0][1] + y * from3.m[1][1] + z * from3.m[2][1] + from3.m[3][1], 1e-5f);
    skel->m_pBones[0].m_Translation.x -= 3.0f;
    AllBones(skel);
    skel->EvaluateAll();
    skel->m_Evaluated = 0;

    // Gathering with the scratch cache (not evaluated) and without it agree, and the
    // scratch stack is given back.
    GrowableArray<KWLocatorRecord> cached{0, 4}, plain{0, 4};
    skel->GatherLocatorRefs(kLocA, &cached, 0);
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
    skel->GatherLocatorRefs(kLocA, &plain, KWItemRender_SkinAnim::kUseCached);
    ASSERT_EQ(cached.GetCount(), 2);
    ASSERT_EQ(plain.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(cached.GetData()[i].m_Position.x, plain.GetData()[i].m_Position.x, 1e-5f);
        EXPECT_NEAR(cached.GetData()[i].m_Position.z, plain.GetData()[i].m_Position.z, 1e-5f);
        EXPECT_NEAR(cached.GetData()[i].m_Rotation.w, plain.GetData()[i].m_Rotation.w, 1e-5f);
    }

    // Asked for the main model's skin while slot 3 names none: no skin data, no answer.
    skel->m_SlotRefs[3].Set(nullptr, 0);
    ASSERT_EQ(skel->SkinData(KWItemRender_SkinAnim::kMainModelSkin), nullptr);
    cursor = 0;
    EXPECT_EQ(skel->GetLocatorRef(kLocA, &r, &cursor, KWItemRender_SkinAnim::kMainModelSkin), 0u);
}

TEST_F(Skeleton, SecondSkinsShareTheBonesAndLeaveTheChain)
{
    // The look-up searches the chain behind the instance, never the instance itself.
    skel->SetMainModel(file.File(), SkinFile::kSkin);
    EXPECT_EQ(skel->FindChildSkin(file.File(), SkinFile::kSkin), nullptr);
    KWItemRender_SkinAnim* second = skel->CreateSecondSkin(file.File(), SkinFile::kSkin);
    ASSERT_NE(second, nullptr);
    // The clone shares the counts, the skin, the nodes, the matrices and the channels,
    // binds the given skin to its main slot and starts unevaluated.
    EXPECT_EQ(second->m_pBones, skel->m_pBones);
    EXPECT_EQ(second->m_pMatrices, skel->m_pMatrices);
    EXPECT_EQ(second->m_pChannels, skel->m_pChannels);
    EXPECT_EQ(second->m_pFirstRoot, skel->m_pFirstRoot);
    EXPECT_EQ(second->m_pLastRoot, skel->m_pLastRoot);
    EXPECT_EQ(second->m_BoneCount, 5);
    EXPECT_EQ(second->m_ChannelCount, 3);
    EXPECT_EQ(second->m_Skin.m_pFile, skel->m_Skin.m_pFile);
    EXPECT_EQ(second->m_Skin.m_Code, skel->m_Skin.m_Code);
    EXPECT_EQ(second->m_SlotRefs[3].m_pFile, file.File());
    EXPECT_EQ(second->m_SlotRefs[3].m_Code, SkinFile::kSkin);
    EXPECT_EQ(second->m_Evaluated, 0);
    EXPECT_EQ(second->m_SkinPrepared, 0);
    EXPECT_EQ(second->m_OwnsBones, 0);
    EXPECT_EQ(skel->FindChildSkin(file.File(), SkinFile::kSkin), second);
    // Both the file and the code must match.
    EXPECT_EQ(skel->FindChildSkin(nullptr, SkinFile::kSkin), nullptr);
    EXPECT_EQ(skel->FindChildSkin(file.File(), 0x0D000009u), nullptr);
    KWItemRender_SkinAnim* third = skel->CreateSecondSkin(file.File(), SkinFile::kSkin);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->m_pNextSkin, third);
    EXPECT_EQ(skel->CreateSecondSkin(file.File(), 0x0D000009u), nullptr);  // no such skin
    // The first instance's needed set includes the clones' slots.
    second->m_pSlots[3]->m_UsedBones.Set(4);
    EXPECT_TRUE(skel->NeededBones(false).Test(4));
    skel->RemoveChildSkin(second, false);
    EXPECT_EQ(skel->m_pNextSkin, third);
    skel->CreateSecondSkin(file.File(), SkinFile::kSkin);
    skel->RemoveChildSkin(third, true);
    EXPECT_EQ(skel->m_pNextSkin, nullptr);
    EXPECT_EQ(skel->m_pBones[4].m_Index, 4);  // the shared block survives
}

// LOD index n draws from slot map[n]: 3 always for n = 3; for n = 2, 1, 0: 3 when slot
// n names nothing, else the first later slot up to 2 naming the same {file, code}, else n.
TEST_F(Skeleton, TheSlotMapFollowsTheSlotReferences)
{
    KWGeoFile* f = file.File();
    KWGeoFile* other = reinterpret_cast<KWGeoFile*>(&file);  // only compared
    const HashCode a = 0x0D000011u, b = 0x0D000012u;
    struct Ref {
        KWGeoFile* file;
        HashCode code;
    };
    const Ref none = {nullptr, 0};
    const struct {
        Ref slots[3];
        uint8_t map[4];
    } cases[] = {
        {{none, none, none}, {3, 3, 3, 3}},
        {{none, {f, a}, none}, {3, 1, 3, 3}},
        {{{f, a}, {f, a}, none}, {1, 1, 3, 3}},
        {{{f, a}, {f, b}, {f, a}}, {2, 1, 2, 3}},
        {{{f, a}, {f, a}, {f, a}}, {1, 2, 2, 3}},
        {{{f, b}, none, {f, a}}, {0, 3, 2, 3}},
        {{{other, a}, {f, a}, none}, {0, 1, 3, 3}},   // same code in another file
        {{{nullptr, a}, none, none}, {0, 3, 3, 3}},   // a code alone names a model
        {{{f, 0}, none, {f, 0}}, {2, 3, 2, 3}},       // so does a file alone
    };
    for (const auto& c : cases) {
        skel->m_SlotRefs[0].Set(c.slots[0].file, c.slots[0].code);
        skel->m_SlotRefs[2].Set(c.slots[2].file, c.slots[2].code);
        skel->SetAltModel(c.slots[1].file, c.slots[1].code);
        EXPECT_EQ(std::vector<uint8_t>(skel->m_SlotMap, skel->m_SlotMap + 4),
                  std::vector<uint8_t>(c.map, c.map + 4))
            << &c - cases;
    }
}

TEST(SkeletonEmpty, AZeroBoneSkinBuildsEvaluatesAndAnswersNothing)
{
    GeoFileBuilder::SkinSpec spec;
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    KWItemRender_SkinAnim* skel = file.BuildSkeleton();
    ASSERT_NE(skel, nullptr);
    skel->EvaluateAll();
    EXPECT_EQ(skel->m_Evaluated, 1);
    KWLocatorRecord r;
    uint32_t cursor = 0;
    EXPECT_EQ(skel->FindBone(100, 0), nullptr);
    EXPECT_EQ(skel->FindNearestBone({0, 0, 0, 1}, 0), nullptr);
    EXPECT_EQ(skel->GetLocatorRef(kLocA, &r, &cursor, 0), 0u);
    EXPECT_EQ(skel->GetBoneMatrix(0), nullptr);
    delete skel;

    // An unresolved skin builds nothing.
    auto* none = static_cast<KWItemRender_SkinAnim*>(KWItemRender_SkinAnim::Create());
    EXPECT_FALSE(none->BuildSkeleton(file.File(), 0x0D000042u));
    delete none;
}

// A skin object of the base class (code 0x201) links like the full class and builds
// its skeleton.
TEST(SkeletonBaseClass, ABaseClassSkinBuildsItsBones)
{
    GeoFileBuilder::SkinSpec spec = FiveBones();
    spec.classCode = KWGeoAnimSkin::kBaseClassCode;
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    EXPECT_EQ(skel->m_BoneCount, 5);
}

// Bones nested 32 deep, the deepest a skin may go (one more is refused below), link and
// build their skeleton.
TEST(SkeletonDepth, AChainOfThirtyTwoBonesBuilds)
{
    GeoFileBuilder::SkinSpec spec = FiveBones();
    spec.parents = {0xFFFF};
    for (uint16_t i = 1; i < 32; ++i) spec.parents.push_back(uint16_t(i - 1));
    spec.locators.clear();
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    EXPECT_EQ(skel->m_BoneCount, 32);
}

// Malformed skins: each is rejected at link with its fault named, and through the fuzz
// entry point.
TEST(SkeletonMalformed, SkinsAreRejected)
{
    struct Case {
        const char* name;
        void (*edit)(GeoFileBuilder::SkinSpec&);
        const char* message;
    };
    const Case cases[] = {
        {"parent after child", [](GeoFileBuilder::SkinSpec& s) { s.parents = {0xFFFF, 2, 0}; }, "parent does not come before"},
        {"its own parent",
         [](GeoFileBuilder::SkinSpec& s) {
             s.parents = {0xFFFF, 1, 1, 0, 3};
             s.subtreeEnds = {5, 3, 3, 5, 5};
         },
         "parent does not come before"},
        {"subtree end past the count", [](GeoFileBuilder::SkinSpec& s) { s.subtreeEnds = {6, 2, 3, 4, 5}; }, "subtree end"},
        {"depth 33",
         [](GeoFileBuilder::SkinSpec& s) {
             s.parents = {0xFFFF};
             for (uint16_t i = 1; i < 33; ++i) s.parents.push_back(uint16_t(i - 1));
             s.locators.clear();
         },
         "deeper than 32"},
        {"an unterminated id list", [](GeoFileBuilder::SkinSpec& s) { s.terminateIds = false; }, "bone-id list"},
        {"a chain bone out of range", [](GeoFileBuilder::SkinSpec& s) { s.locators[1].chain = {0, 3, 9}; }, "chain naming a bone"},
        {"65 channels", [](GeoFileBuilder::SkinSpec& s) { s.channelCount = 65; }, "more than 64 float channels"},
        {"groups over 64 channels", [](GeoFileBuilder::SkinSpec& s) { s.channelGroups = {40, 25}; }, "more than 64 channels"},
        {"129 bones",
         [](GeoFileBuilder::SkinSpec& s) {
             s.parents.assign(129, 0xFFFF);
             s.locators.clear();
         },
         "more than 128 bones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder::SkinSpec spec = FiveBones();
        c.edit(spec);
        GeoFileBuilder b;
        b.AddEntry(kGeoAnimSkins, SkinFile::kSkin, b.AddSkin(0, spec));
        GeoFileBuilder::Built built = b.Build();
        GeoImageFixture f(built);
        EXPECT_FALSE(f.Link());
        EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find(c.message), std::string::npos)
            << GetGeoLinkContext().m_Message;
        EXPECT_FALSE(FuzzLinkGeoImage(built.Data(), built.size));
    }
    // A locator entry whose definition lies past the part: the entry's self-relative
    // 16-bit offset (entry byte 6), found through the linked copy, pointed far away.
    GeoFileBuilder b;
    b.AddEntry(kGeoAnimSkins, SkinFile::kSkin, b.AddSkin(0, FiveBones()));
    GeoFileBuilder::Built built = b.Build();
    size_t at = 0;
    {
        GeoImageFixture f(built);
        ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
        const auto* skin = f.Header()->FindAnimSkin(SkinFile::kSkin)->Target<KWGeoAnimSkin>();
        const auto* block = reinterpret_cast<const uint8_t*>(&skin->m_LocatorBlock) + skin->m_LocatorBlock;
        int16_t entries;
        std::memcpy(&entries, block + 6, 2);
        at = size_t(block + 6 + entries + 6 - reinterpret_cast<const uint8_t*>(f.Header()));
    }
    const int16_t far = 0x7FF0;
    std::memcpy(built.Data() + at, &far, 2);
    GeoImageFixture f(built);
    EXPECT_FALSE(f.Link());
    EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("a locator definition outside its part"), std::string::npos)
        << GetGeoLinkContext().m_Message;
}

// ----- Pose sampling -----

// An anim header as the sampler reads it and one decoded frame record for it.
struct FakeFrame {
    alignas(16) uint8_t object[160] = {};
    std::vector<uint8_t> record;
    KWGeoAnim* Anim() { return reinterpret_cast<KWGeoAnim*>(object); }
    KWAnimFrameRecord* Rec() { return reinterpret_cast<KWAnimFrameRecord*>(record.data()); }

    // Bone i: rotation about x by base + i / 10, translation (base + i, 1, 0) for the
    // translated bones; channel c = base + c.
    FakeFrame(int bones, std::vector<int> translated, int channels, uint32_t groups, float base)
    {
        KWGeoAnim* a = Anim();
        a->m_BoneCount = uint8_t(bones);
        a->m_TranslationCount = uint8_t(translated.size());
        a->m_ChannelCount = uint16_t(channels);
        a->m_ChannelGroups = groups;
        for (int b : translated) a->m_TranslationSet.Set(b);
        const KWAnimFrameRecord::Layout l = a->RecordLayout();
        record.assign(l.m_Size, 0);  // exactly the record: AddressSanitizer sees any overrun
        for (int i = 0; i < bones; ++i) Rec()->Rotations()[i] = KWQuat::FromAxisAngle({1, 0, 0, base + 0.1f * float(i)});
        for (size_t k = 0; k < translated.size(); ++k)
            Rec()->Translations(l)[k] = {base + float(translated[k]), 1.0f, 0.0f, 1.0f};
        for (int c = 0; c < channels; ++c) Rec()->Channels(l)[c] = base + float(c);
    }
};

// The five-bone skin with two channel groups of 2 and 1 channels.
GeoFileBuilder::SkinSpec SamplerSkin(float rootHeight = 1.0f)
{
    GeoFileBuilder::SkinSpec s = FiveBones();
    s.bindLocal[0] = {0.0f, rootHeight, 0.0f, 1.0f};
    return s;
}

KWBitSet128 Mask(std::initializer_list<int> bones)
{
    KWBitSet128 m;
    for (int b : bones) m.Set(b);
    return m;
}

struct Sampler : Skeleton {
    KWGeoRef animSkin;
    std::unique_ptr<KWBonePose[]> poses;
    float channels[64];
    KWPoseSet pose{};
    void SetUp() override
    {
        Skeleton::SetUp();
        animSkin.Set(file.File(), SkinFile::kSkin);
        // A heap array of exactly the skeleton's bones, filled with NaN as scratch is.
        poses.reset(new KWBonePose[5]);
        std::memset(static_cast<void*>(poses.get()), 0xFF, 5 * sizeof(KWBonePose));
        std::fill(std::begin(channels), std::end(channels), std::numeric_limits<float>::quiet_NaN());
        pose = {{~0u, ~0u, ~0u, ~0u}, poses.get(), channels};
        g_PoseBonesWritten = KWBitSet128();
        g_PoseChannelsWritten = KWBitSet128();
    }
    KWPoseSample One(FakeFrame& a, FakeFrame* b, float f1, float weight)
    {
        KWPoseSample s;
        s.m_pKeys[KWPoseSample::kA1] = s.m_pChannelKeys[KWPoseSample::kA1] = a.Rec();
        s.m_pAnims[KWPoseSample::kA1] = s.m_pChannelAnims[KWPoseSample::kA1] = a.Anim();
        if (b) {
            s.m_pKeys[KWPoseSample::kB1] = s.m_pChannelKeys[KWPoseSample::kB1] = b->Rec();
            s.m_pAnims[KWPoseSample::kB1] = s.m_pChannelAnims[KWPoseSample::kB1] = b->Anim();
        }
        s.m_F1 = f1;
        s.m_Weight = weight;
        s.m_pAnimSkin = &animSkin;
        return s;
    }
};

TEST_F(Sampler, SinglePoseCases)
{
    struct Case {
        const char* name;
        float f1, weight;
    };
    const Case cases[] = {{"frame A only (B1 null)", 0.0f, 1.0f}, {"between frames", 0.25f, 1.0f},
                          {"half weight over the bind pose", 0.0f, 0.5f}, {"weight 0 keeps the pose", 0.5f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(static_cast<void*>(poses.get()), 0xFF, 5 * sizeof(KWBonePose));
        g_PoseBonesWritten = KWBitSet128();
        g_PoseChannelsWritten = KWBitSet128();
        FakeFrame a(3, {0, 2}, 3, 0x3, 0.0f), b(3, {0, 2}, 3, 0x3, 1.0f);
        skel->InitPoseBuffer(&pose, true);  // pose sets start from the bind pose
        const KWBonePose before[5] = {poses[0], poses[1], poses[2], poses[3], poses[4]};
        ASSERT_TRUE(skel->SampleSinglePose(&pose, One(a, c.f1 != 0.0f ? &b : nullptr, c.f1, c.weight), Mask({0, 1, 2})));
        for (int i = 0; i < 3; ++i) {
            KWQuat q = a.Rec()->Rotations()[i];
            if (c.f1 != 0.0f) q = KWQuat::Slerp(q, b.Rec()->Rotations()[i], c.f1);
            if (c.weight != 1.0f) q = KWQuat::Slerp(q, before[i].m_Rotation, 1.0f - c.weight);
            EXPECT_NEAR(poses[i].m_Rotation.x, q.x, 1e-6f) << i;
            EXPECT_NEAR(poses[i].m_Rotation.w, q.w, 1e-6f) << i;
        }
        // Bone 2 is translated (x = base + 2); bone 1 takes the bind translation.
        const float x2 = 2.0f + c.f1;
        EXPECT_NEAR(poses[2].m_Translation.x, x2 + (0.0f - x2) * (1.0f - c.weight), 1e-6f);
        EXPECT_EQ(poses[1].m_Translation.y, 1.0f);
        // Bones the anim lacks keep the bind pose, with no NaN.
        for (int i = 3; i < 5; ++i) {
            EXPECT_EQ(poses[i].m_Translation.y, 1.0f);
            EXPECT_EQ(poses[i].m_Rotation.w, 1.0f);
        }
        EXPECT_EQ(g_PoseBonesWritten.m_Words[0], 0x7u);
        // Channels: group 0 (2) and group 1 (1) are animated.
        const float c0 = c.f1;  // base + 0
        EXPECT_NEAR(channels[0], c.weight == 1.0f ? c0 : c0 * c.weight, 1e-6f);
        EXPECT_EQ(g_PoseChannelsWritten.m_Words[0], 0x7u);
    }
}

// A pose buffer starts from the skin's bind translations (0, 1, 0) and identity rotations
// when asked; its three channels are zeroed either way, and nothing past them is touched.
TEST_F(Sampler, APoseBufferStartsFromTheBindPoseAndZeroChannels)
{
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "bind pose" : "channels only");
        std::memset(static_cast<void*>(poses.get()), 0xFF, 5 * sizeof(KWBonePose));
        std::fill(std::begin(channels), std::end(channels), 7.0f);
        skel->InitPoseBuffer(&pose, bind);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            if (bind) {
                EXPECT_EQ(poses[i].m_Translation.x, 0.0f);
                EXPECT_EQ(poses[i].m_Translation.y, 1.0f);
                EXPECT_EQ(poses[i].m_Translation.w, 1.0f);
                EXPECT_EQ(poses[i].m_Rotation.x, 0.0f);
                EXPECT_EQ(poses[i].m_Rotation.w, 1.0f);
            } else {
                EXPECT_TRUE(std::isnan(poses[i].m_Translation.y));
                EXPECT_TRUE(std::isnan(poses[i].m_Rotation.w));
            }
        }
        EXPECT_EQ(channels[0], 0.0f);
        EXPECT_EQ(channels[2], 0.0f);
        EXPECT_EQ(channels[3], 7.0f);
    }
}

// A translated bone outside the mask still owns its translation slot: bone 2 reads its
// own translation (x = 2), not bone 1's.
TEST_F(Sampler, AMaskedOutTranslatedBoneKeepsItsTranslationSlot)
{
    FakeFrame a(3, {0, 1, 2}, 0, 0x0, 0.0f);
    skel->InitPoseBuffer(&pose, true);
    ASSERT_TRUE(skel->SampleSinglePose(&pose, One(a, nullptr, 0.0f, 1.0f), Mask({0, 2})));
    EXPECT_EQ(poses[2].m_Translation.x, 2.0f);
    EXPECT_EQ(poses[1].m_Translation.x, 0.0f);  // the bind translation
}

TEST_F(Sampler, MaskRatioAndMissingGroups)
{
    // The anim was made for a skin twice as tall: the root's height halves.
    SkinFile tall(SamplerSkin(2.0f));
    ASSERT_TRUE(tall.Linked());
    animSkin.Set(tall.File(), SkinFile::kSkin);
    FakeFrame a(5, {0}, 2, 0x3, 0.0f);
    skel->InitPoseBuffer(&pose, true);
    channels[2] = 42.0f;
    ASSERT_TRUE(skel->SampleSinglePose(&pose, One(a, nullptr, 0.0f, 0.5f), Mask({0, 2})));
    EXPECT_NEAR(poses[0].m_Translation.y, 0.5f * (1.0f / 2.0f) + 0.5f * 1.0f, 1e-6f);
    // An anim skin whose root has no height leaves the height as animated.
    {
        SkinFile flat(SamplerSkin(0.0f));
        ASSERT_TRUE(flat.Linked());
        KWGeoRef flatRef;
        flatRef.Set(flat.File(), SkinFile::kSkin);
        KWPoseSample s = One(a, nullptr, 0.0f, 1.0f);
        s.m_pAnimSkin = &flatRef;
        KWBonePose saved = poses[0];
        ASSERT_TRUE(skel->SampleSinglePose(&pose, s, Mask({0})));
        EXPECT_EQ(poses[0].m_Translation.y, 1.0f);
        poses[0] = saved;
    }
    // Outside the mask: identity rotation; the bind translation over the pose.
    EXPECT_EQ(poses[1].m_Rotation.x, 0.0f);
    EXPECT_EQ(poses[1].m_Rotation.w, 1.0f);
    EXPECT_EQ(poses[1].m_Translation.y, 1.0f);
    // Group 1 (channel 2) reaches past the record's two channels: untouched, unmarked.
    EXPECT_EQ(channels[2], 42.0f);
    EXPECT_EQ(g_PoseChannelsWritten.m_Words[0], 0x3u);
    // A group bit the header lacks leaves its channels alone, the index still moves on.
    FakeFrame onlyGroup1(5, {0}, 3, 0x2, 7.0f);
    channels[0] = 42.0f;
    g_PoseChannelsWritten = KWBitSet128();
    ASSERT_TRUE(skel->SampleSinglePose(&pose, One(onlyGroup1, nullptr, 0.0f, 1.0f), Mask({0})));
    EXPECT_EQ(channels[0], 42.0f);
    EXPECT_EQ(channels[2], 9.0f);
    EXPECT_EQ(g_PoseChannelsWritten.m_Words[0], 0x4u);
    // An unresolved anim skin writes nothing.
    KWGeoRef none;
    none.Set(file.File(), 0x0D000077u);
    KWPoseSample s = One(a, nullptr, 0.0f, 1.0f);
    s.m_pAnimSkin = &none;
    EXPECT_FALSE(skel->SampleSinglePose(&pose, s, Mask({0})));
    EXPECT_FALSE(skel->SampleTwoPoses(&pose, s, Mask({0})));
}

TEST_F(Sampler, AnAnimWithMoreBonesStopsAtTheSkeleton)
{
    FakeFrame a(7, {0, 6}, 0, 0, 0.0f), b(7, {0, 6}, 0, 0, 1.0f);
    skel->InitPoseBuffer(&pose, true);
    KWPoseSample s = One(a, &b, 0.5f, 1.0f);
    s.m_pKeys[KWPoseSample::kA2] = s.m_pChannelKeys[KWPoseSample::kA2] = b.Rec();
    s.m_pAnims[KWPoseSample::kA2] = s.m_pChannelAnims[KWPoseSample::kA2] = b.Anim();
    s.m_CrossFade = 0.5f;
    ASSERT_TRUE(skel->SampleSinglePose(&pose, s, Mask({0, 1, 2, 3, 4, 5, 6})));
    ASSERT_TRUE(skel->SampleTwoPoses(&pose, s, Mask({0, 1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(g_PoseBonesWritten.m_Words[0], 0x7Fu);
}

TEST_F(Sampler, TwoPosesCrossFadeAndTheirChannels)
{
    FakeFrame a1(5, {0}, 3, 0x3, 0.0f), a2(3, {0, 1}, 3, 0x3, 1.0f);
    skel->InitPoseBuffer(&pose, true);
    KWPoseSample s = One(a1, nullptr, 0.0f, 1.0f);
    s.m_pKeys[KWPoseSample::kA2] = s.m_pChannelKeys[KWPoseSample::kA2] = a2.Rec();
    s.m_pAnims[KWPoseSample::kA2] = s.m_pChannelAnims[KWPoseSample::kA2] = a2.Anim();
    s.m_CrossFade = 0.25f;
    ASSERT_TRUE(skel->SampleTwoPoses(&pose, s, Mask({0, 1, 2, 3, 4})));
    const KWQuat q = KWQuat::Slerp(a1.Rec()->Rotations()[0], a2.Rec()->Rotations()[0], 0.25f);
    EXPECT_NEAR(poses[0].m_Rotation.x, q.x, 1e-6f);
    EXPECT_NEAR(poses[0].m_Translation.x, 0.0f + 0.25f * 1.0f, 1e-6f);  // no height ratio here
    // Bone 1: only anim 2 translates it; anim 1 gives the bind translation.
    EXPECT_NEAR(poses[1].m_Translation.x, 0.25f * 2.0f, 1e-6f);
    // Bones 3 and 4 are past anim 2's three bones: its identity and bind pose go into the
    // fade.
    for (int i : {3, 4}) {
        const KWQuat q4 = KWQuat::Slerp(a1.Rec()->Rotations()[i], KWQuat::Identity(), 0.25f);
        EXPECT_NEAR(poses[i].m_Rotation.x, q4.x, 1e-6f) << i;
        EXPECT_NEAR(poses[i].m_Rotation.w, q4.w, 1e-6f) << i;
    }
    EXPECT_NEAR(channels[1], 1.0f + 0.25f * (2.0f - 1.0f), 1e-6f);
    // Scaling reaches the skin's three channels and no further.
    const float sampled[3] = {channels[0], channels[1], channels[2]};
    channels[3] = 5.0f;
    skel->ScaleChannels(&pose, 0.5f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(channels[c], sampled[c] * 0.5f) << c;
    EXPECT_EQ(channels[3], 5.0f);
    skel->ScaleChannels(&pose, 0.0f);
    EXPECT_EQ(channels[1], 0.0f);
    // A pose set without a channel array takes the bones alone, in either form.
    g_PoseChannelsWritten = KWBitSet128();
    KWPoseSet bonesOnly{{~0u, ~0u, ~0u, ~0u}, poses.get(), nullptr};
    EXPECT_TRUE(skel->SampleTwoPoses(&bonesOnly, s, Mask({0, 1, 2, 3, 4})));
    EXPECT_TRUE(skel->SampleSinglePose(&bonesOnly, s, Mask({0, 1, 2, 3, 4})));
    EXPECT_FALSE(g_PoseChannelsWritten.IsAnySet());
}

// A skeleton whose skin counts no channels takes none from the anims, whatever channel
// groups its records list, in either form.
TEST(SamplerChannels, ASkinWithoutChannelsTakesNone)
{
    GeoFileBuilder::SkinSpec spec = SamplerSkin();
    spec.channelCount = 0;
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    KWGeoRef skinRef;
    skinRef.Set(file.File(), SkinFile::kSkin);
    FakeFrame a1(5, {0}, 3, 0x3, 0.0f), a2(5, {0}, 3, 0x3, 1.0f);
    KWPoseSample s;
    for (int k : {KWPoseSample::kA1, KWPoseSample::kB1}) {
        s.m_pKeys[k] = s.m_pChannelKeys[k] = a1.Rec();
        s.m_pAnims[k] = s.m_pChannelAnims[k] = a1.Anim();
    }
    for (int k : {KWPoseSample::kA2, KWPoseSample::kB2}) {
        s.m_pKeys[k] = s.m_pChannelKeys[k] = a2.Rec();
        s.m_pAnims[k] = s.m_pChannelAnims[k] = a2.Anim();
    }
    s.m_CrossFade = 0.5f;
    s.m_Weight = 1.0f;
    s.m_pAnimSkin = &skinRef;
    KWBonePose poses[5];
    float channels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    KWPoseSet pose{{~0u, ~0u, ~0u, ~0u}, poses, channels};
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two anims" : "one anim");
        g_PoseChannelsWritten = KWBitSet128();
        ASSERT_TRUE(two ? skel->SampleTwoPoses(&pose, s, Mask({0, 1, 2, 3, 4}))
                        : skel->SampleSinglePose(&pose, s, Mask({0, 1, 2, 3, 4})));
        EXPECT_FALSE(g_PoseChannelsWritten.IsAnySet());
        for (float c : channels) EXPECT_EQ(c, -1.0f);
    }
}

// The anim was made for a three-bone skin: in the two-anim form the bones that skin lacks
// take no bind translation, (0, 0, 0, 1), not the skeleton's own (0, 1, 0).
TEST_F(Sampler, BonesTheAnimSkinLacksTakeTheZeroTranslation)
{
    GeoFileBuilder::SkinSpec three = SamplerSkin();
    three.parents.resize(3);
    three.bindLocal.resize(3);
    three.bindPositions.resize(3);
    three.locators.clear();
    SkinFile small(three);
    ASSERT_TRUE(small.Linked()) << GetGeoLinkContext().m_Message;
    animSkin.Set(small.File(), SkinFile::kSkin);
    FakeFrame a1(5, {0}, 0, 0, 0.0f), a2(5, {0}, 0, 0, 1.0f);
    skel->InitPoseBuffer(&pose, true);
    KWPoseSample s = One(a1, nullptr, 0.0f, 1.0f);
    s.m_pKeys[KWPoseSample::kA2] = s.m_pChannelKeys[KWPoseSample::kA2] = a2.Rec();
    s.m_pAnims[KWPoseSample::kA2] = s.m_pChannelAnims[KWPoseSample::kA2] = a2.Anim();
    s.m_CrossFade = 0.5f;
    ASSERT_TRUE(skel->SampleTwoPoses(&pose, s, Mask({0, 1, 2, 3, 4})));
    EXPECT_EQ(poses[2].m_Translation.y, 1.0f);  // still the anim skin's bind
    for (int i = 3; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(poses[i].m_Translation.x, 0.0f);
        EXPECT_EQ(poses[i].m_Translation.y, 0.0f);
        EXPECT_EQ(poses[i].m_Translation.z, 0.0f);
        EXPECT_EQ(poses[i].m_Translation.w, 1.0f);
    }
}

TEST_F(Sampler, ASampledPoseEvaluatesWithoutNaN)
{
    FakeFrame a(3, {0}, 0, 0, 0.2f);
    KWBonePose* scratch = poses.get();  // NaN-filled
    skel->InitPoseBuffer(&pose, true);
    ASSERT_TRUE(skel->SampleSinglePose(&pose, One(a, nullptr, 0.0f, 1.0f), Mask({0, 1, 2})));
    g_PoseBuild.m_Primary = pose;
    skel->ApplyPose();
    g_PoseBuild.m_Primary = {};
    AllBones(skel);
    skel->EvaluateAll();
    for (int i = 0; i < 5; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(skel->m_pMatrices[i].m[r][c])) << i;
    EXPECT_EQ(scratch[3].m_Translation.y, 1.0f);
}

// ----- The vector sampling path against the scalar one -----

// A skin of n bones in chains of 8 under bone 0, bind translation (0, 1, 0).
GeoFileBuilder::SkinSpec ChainSkin(int n)
{
    GeoFileBuilder::SkinSpec s;
    for (int i = 0; i < n; ++i) {
        s.parents.push_back(i == 0 ? uint16_t(0xFFFF) : uint16_t(i % 8 == 1 ? 0 : i - 1));
        s.bindLocal.push_back({0.0f, 1.0f, 0.0f, 1.0f});
    }
    return s;
}

// Random frames, masks, fractions and weights sampled with the vector form and with
// KWQuat::Slerp alone: translations and channels agree exactly, rotations within a few
// units in the last place. The rotation cases include equal, opposite and nearly equal
// quaternions (the small-angle rule) and, through the pose, non-unit ones.
TEST(SamplerOracle, VectorSlerpAgreesWithTheScalarPath)
{
    constexpr int kBones = 41;
    SkinFile file(ChainSkin(kBones));
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    KWGeoRef skinRef;
    skinRef.Set(file.File(), SkinFile::kSkin);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), zeroOne(0.0f, 1.0f);
    auto randomQuat = [&]() {
        KWQuat q = {unit(rng), unit(rng), unit(rng), unit(rng)};
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return KWQuat{q.x / l, q.y / l, q.z / l, q.w / l};
    };
    std::vector<int> all(kBones);
    for (int i = 0; i < kBones; ++i) all[size_t(i)] = i;
    FakeFrame f1(kBones, all, 0, 0, 0.0f), f2(kBones, all, 0, 0, 0.0f), f3(kBones - 6, all, 0, 0, 0.0f),
        f4(kBones - 6, all, 0, 0, 0.0f);
    f3.Anim()->m_TranslationSet = KWBitSet128();
    for (int i = 0; i < kBones - 6; i += 2) f3.Anim()->m_TranslationSet.Set(i);
    f4.Anim()->m_TranslationSet = f3.Anim()->m_TranslationSet;
    double worst = 0.0;
    for (int round = 0; round < 200; ++round) {
        // Frames: random, or related to the first frame in the ways slerp treats apart.
        for (FakeFrame* f : {&f1, &f2, &f3, &f4})
            for (int i = 0; i < f->Anim()->m_BoneCount; ++i) f->Rec()->Rotations()[i] = randomQuat();
        for (int i = 0; i < kBones - 6; ++i) {
            const KWQuat q = f1.Rec()->Rotations()[i];
            switch (i % 5) {
            case 0: f2.Rec()->Rotations()[i] = q; break;                               // equal
            case 1: f2.Rec()->Rotations()[i] = {-q.x, -q.y, -q.z, -q.w}; break;        // opposite
            case 2: f2.Rec()->Rotations()[i] = {q.x + 1e-7f, q.y, q.z, q.w}; break;    // nearly equal
            default: break;
            }
        }
        KWBonePose start[kBones];
        for (int i = 0; i < kBones; ++i) {
            start[i].m_Translation = {unit(rng), unit(rng), unit(rng), 1.0f};
            start[i].m_Rotation = i % 7 == 0 ? KWQuat{0.5f, 0.2f, 0.0f, 0.9f} : randomQuat();
        }
        KWBitSet128 mask;
        for (int i = 0; i < kBones; ++i)
            if (rng() % 4 != 0) mask.Set(i);
        const float fractions[] = {0.0f, 1.0f, zeroOne(rng), zeroOne(rng)};
        KWPoseSample s;
        FakeFrame* frames[4] = {&f1, &f2, &f3, &f4};
        for (int k = 0; k < 4; ++k) {
            s.m_pKeys[k] = s.m_pChannelKeys[k] = frames[k]->Rec();
            s.m_pAnims[k] = s.m_pChannelAnims[k] = frames[k]->Anim();
        }
        s.m_F1 = fractions[rng() % 4];
        s.m_F2 = fractions[rng() % 4];
        s.m_CrossFade = fractions[rng() % 4];
        s.m_Weight = fractions[rng() % 4];
        s.m_pAnimSkin = &skinRef;
        const bool two = round % 2 == 1;
        KWBonePose out[2][kBones];
        for (int form = 0; form < 2; ++form) {
            std::memcpy(static_cast<void*>(out[form]), start, sizeof start);
            KWPoseSet pose{{~0u, ~0u, ~0u, ~0u}, out[form], nullptr};
            KWItemRender_SkinAnim::s_VectorSampling = form == 0;
            ASSERT_TRUE(two ? skel->SampleTwoPoses(&pose, s, mask) : skel->SampleSinglePose(&pose, s, mask));
        }
        KWItemRender_SkinAnim::s_VectorSampling = true;
        for (int i = 0; i < kBones; ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " bone " << i << (two ? " two" : " one"));
            ASSERT_EQ(std::memcmp(&out[0][i].m_Translation, &out[1][i].m_Translation, sizeof(KWVector)), 0);
            const float* v = &out[0][i].m_Rotation.x;
            const float* r = &out[1][i].m_Rotation.x;
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, double(std::fabs(v[c] - r[c])));
                ASSERT_NEAR(v[c], r[c], 1e-6f) << "component " << c;
            }
        }
    }
    std::ostringstream worstText;
    worstText << worst;
    RecordProperty("worst_rotation_difference", worstText.str());
}

// EvaluateAll against the plain product of local and parent matrices, bit for bit,
// with every bone needed and with half of them.
TEST(SamplerOracle, EvaluateAllMatchesThePlainProductExactly)
{
    constexpr int kBones = 37;
    GeoFileBuilder::SkinSpec spec;
    for (int i = 0; i < kBones; ++i) {
        spec.parents.push_back(i == 0 ? uint16_t(0xFFFF) : uint16_t(i < 19 ? i - 1 : (i == 19 ? 3 : i - 1)));
        spec.bindLocal.push_back({0.0f, 1.0f, 0.0f, 1.0f});
    }
    SkinFile file(spec);
    ASSERT_TRUE(file.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skel(file.BuildSkeleton());
    ASSERT_NE(skel, nullptr);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kBones; ++i) {
        KWSkinBone& b = skel->m_pBones[i];
        b.m_Rotation = KWQuat::FromAxisAngle({unit(rng), unit(rng), unit(rng) + 1.5f, unit(rng)});
        b.m_Translation = {unit(rng), unit(rng), unit(rng), 1.0f};
    }
    for (int half = 0; half < 2; ++half) {
        skel->m_pSlots[3]->m_UsedBones = KWBitSet128();
        for (int i = 0; i < kBones; ++i)
            if (!half || i >= 19) skel->m_pSlots[3]->m_UsedBones.Set(i);
        skel->EvaluateAll();
        std::vector<KWMatrix> ref(kBones);
        for (int i = 0; i < kBones; ++i) {
            const KWSkinBone& b = skel->m_pBones[i];
            if (!skel->m_EvaluatedBones.Test(i)) {
                std::memset(static_cast<void*>(&ref[size_t(i)]), 0xF5, sizeof(KWMatrix));
                continue;
            }
            KWMatrix local = KWMatrix::FromQuat(b.m_Rotation);
            local.SetRow(3, b.m_Translation);
            ref[size_t(i)] = b.m_Parent == 0xFFFF ? local : local * ref[b.m_Parent];
        }
        // Half: bones 19-36 hang on bone 3, so 0-3 and 19-36 are evaluated.
        EXPECT_EQ(skel->m_EvaluatedBones.Test(10), half == 0);
        EXPECT_TRUE(skel->m_EvaluatedBones.Test(3));
        EXPECT_EQ(std::memcmp(ref.data(), skel->m_pMatrices, sizeof(KWMatrix) * kBones), 0) << "half " << half;
    }
}

}  // namespace
