#include "Kordwell/anim/KWItemRender_SkinAnim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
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
    skel->GetBoneModelMatrix(&m, &skel->m_pBones[4], 0);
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
    skel->GetBoneModelMatrix(&m, &skel->m_pBones[4], 8);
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
    g_PoseBuild.m_Primary = {};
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
    KWLocatorRecord r;
    ASSERT_EQ(skel->GetBoneLocator(104, &r, 0), &skel->m_pBones[4]);
    EXPECT_NEAR(r.m_Position.x, skel->m_pMatrices[4].m[3][0], 1e-6f);
    EXPECT_EQ(r.m_Kind, 1);
    // The nearest bone, never one 1000 or more away.
    const KWVector at = skel->m_pMatrices[2].GetRow(3);
    EXPECT_EQ(skel->FindNearestBone(at, 0), &skel->m_pBones[2]);
    // Every bone lies within 5 of bone 2: 1010 away none counts, 990 away one does.
    EXPECT_EQ(skel->FindNearestBone({at.x + 1010.0f, at.y, at.z, 1}, 0), nullptr);
    EXPECT_NE(skel->FindNearestBone({at.x + 990.0f, at.y, at.z, 1}, 0), nullptr);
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
}

TEST_F(Skeleton, SecondSkinsShareTheBonesAndLeaveTheChain)
{
    KWItemRender_SkinAnim* second = skel->CreateSecondSkin(file.File(), SkinFile::kSkin);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_pBones, skel->m_pBones);
    EXPECT_EQ(second->m_OwnsBones, 0);
    EXPECT_EQ(skel->FindChildSkin(file.File(), SkinFile::kSkin), second);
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
}

}  // namespace
