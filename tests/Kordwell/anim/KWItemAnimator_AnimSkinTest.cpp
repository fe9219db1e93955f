// The skeletal animator over a real skin model: its collide slot, binding another skin
// and particle emission from the skin's surfaces.
#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/SkinFile.h"
#include "tests/support/engine/TestAnimator.h"

using namespace TestSupport;

namespace {

using Skin = GeoFileBuilder::SkinSpec;
constexpr HashCode kSkeleton = SkinFile::kSkin, kOtherSkin = 0x0D000002u;
constexpr HashCode kMesh = 0x02000001u, kProp = 0x02000002u;

Skin::Weight Bone(uint8_t slot)
{
    Skin::Weight w;
    w.slots = {slot, 0, 0, 0};
    w.weights = {1.0f, 0.0f, 0.0f, 0.0f};
    return w;
}

// Two bones (1 under 0, pivots (0, 0, 0) and (0, 1, 0), ids 100 and 101); one skinned
// mesh whose first vertex follows bone 1 (bone-list slot 3), the others bone 0; the
// prop mesh attached to bone 1.
Skin TwoBoneModel()
{
    Skin s;
    s.parents = {0xFFFF, 0};
    s.bindPositions = {{0, 0, 0, 0}, {0, 1, 0, 0}};
    s.bindLocal = {{0, 0, 0, 1}, {0, 1, 0, 1}};
    s.signature[0] = 1;
    Skin::ModelEntity e;
    e.boneLists = {Skin::BoneList{{0, 1}, {Bone(3), Bone(0), Bone(0)}}};
    s.entities = {e};
    Skin::ModelEntity prop;
    prop.entityIndex = 1;
    prop.bone = 1;
    s.attachments = {prop};
    return s;
}

// {x, y, z, nx, ny, nz, u, v}
MeshSpec ThreeVertexMesh(uint32_t flags)
{
    MeshSpec m;
    m.flags |= flags;
    m.vertices = {{{0, 2, 0, 1, 0, 0, 0, 0}}, {{0, 2, 0, 1, 0, 0, 0, 0}}, {{3, 0, 0, 0, 0, 1, 1, 1}}};
    return m;
}

class AnimatorOnSkin : public TestHeapFixture {
protected:
    void TearDown() override
    {
        g_Random.Seed(m_RandomState);  // emission draws from the shared generator
        g_RenderPassFlags = m_RenderPass;  // preparing a skin slot sets the drawing pass
        delete m_Animator;
        m_File.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    // The file (the model as kSkeleton; with `other`, a second skin of the prop alone),
    // an animator whose skeleton draws kSkeleton, posed: bone 0 moved by (2, 0, 0),
    // bone 1 turned 90 degrees about z around its pivot.
    void Load(uint32_t meshFlags = 0)
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh(meshFlags)));
        b.AddEntityEntry(kProp, b.AddMesh(0, ThreeVertexMesh(meshFlags)));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, TwoBoneModel()));
        Skin other = TwoBoneModel();
        other.entities.clear();
        b.AddEntry(kGeoAnimSkins, kOtherSkin, b.AddSkin(0, other));
        m_File = std::make_unique<SkinFile>(b);
        ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
        m_Animator = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        m_Skeleton = m_File->BuildSkeleton();
        ASSERT_NE(m_Skeleton, nullptr);
        m_Animator->m_pSkeleton = m_Skeleton;
        m_Skeleton->m_pOwner = m_Animator;
        m_Skeleton->SetMainModel(m_File->File(), kSkeleton);
        KWMatrix& b0 = m_Skeleton->m_pMatrices[0];
        b0 = KWMatrix::Identity();
        b0.m[3][0] = 2.0f;
        KWMatrix& b1 = m_Skeleton->m_pMatrices[1];
        b1 = KWMatrix::Identity();
        b1.m[0][0] = 0, b1.m[0][1] = 1;   // x -> y
        b1.m[1][0] = -1, b1.m[1][1] = 0;  // y -> -x
        b1.m[3][1] = 1;
        m_Skeleton->m_Evaluated = 1;
        m_Skeleton->m_EvaluatedBones.SetRange(0, 2);
    }
    // A parent matrix that moves by the offset.
    static KWMatrix Moved(const KWVector& by)
    {
        KWMatrix m = KWMatrix::Identity();
        m.m[3][0] = by.x, m.m[3][1] = by.y, m.m[3][2] = by.z;
        return m;
    }

    const uint32_t m_RandomState = g_Random.GetState();
    const uint32_t m_RenderPass = g_RenderPassFlags;
    std::unique_ptr<SkinFile> m_File;
    KWItemAnimator_Anim* m_Animator = nullptr;
    KWItemRender_SkinAnim* m_Skeleton = nullptr;
};

// The animator's bounds, moved by its world matrix, decide whether the skeleton offers
// its parts (from slot 0: the skinned mesh, the prop under its bone) to the query; the
// children are asked in any case.
TEST_F(AnimatorOnSkin, CollideTestsTheBoundsThenOffersTheSkinAndAsksTheChildren)
{
    Load(0x100);
    m_Skeleton->m_SlotRefs[0].Set(m_File->File(), kSkeleton);
    m_Animator->m_Bounds = KWBox{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};
    TestAnimator* child = TestAnimator::Make();
    m_Animator->AddChild(child);
    KWCollisionList list;
    list.Init();
    struct Case {
        float x, radius;
        uint32_t offered;  // candidates
    } const cases[] = {
        {10.2f, 0.1f, 2},
        {11.5f, 0.6f, 0},  // the parts (to x 11) would reach it, the animator's bounds (to 10.5) do not
        {11.5f, 1.1f, 2},
    };
    int asked = 0;
    const KWMatrix parent = Moved({10, 0, 0, 0});
    for (const Case& c : cases) {
        list.m_Count = 0;
        list.m_QueryCentre = {c.x, 0, 0, 0};
        list.m_QueryRadius = c.radius;
        uint32_t flags = 0;
        m_Animator->Collide(&parent, &list, &flags);
        EXPECT_EQ(list.m_Count, c.offered) << c.x << " " << c.radius;
        EXPECT_EQ(child->m_Collides, ++asked);
        if (list.m_Count) {
            EXPECT_EQ(list.m_Candidates[0].m_pOfferingPlacement, m_Animator);
            EXPECT_EQ(list.m_Candidates[0].m_Matrix.m[3][0], 10.0f);  // the skinned mesh under the world matrix
            EXPECT_EQ(list.m_Candidates[1].m_pOfferingPlacement, m_Animator);
            EXPECT_EQ(list.m_Candidates[1].m_Matrix.m[3][1], 1.0f);   // the prop under bone 1
            EXPECT_EQ(list.m_Candidates[1].m_Matrix.m[0][1], 1.0f);
        }
    }
    // Without a skeleton the children are still asked.
    m_Animator->m_pSkeleton = nullptr;
    list.m_Count = 0;
    uint32_t flags = 0;
    m_Animator->Collide(&parent, &list, &flags);
    EXPECT_EQ(list.m_Count, 0u);
    EXPECT_EQ(child->m_Collides, asked + 1);
    m_Animator->m_pSkeleton = m_Skeleton;
}

// BindSkin makes the skin (hash or index code) the main model, chosen again at the next
// draw even within the frame; an unknown skin or a missing skeleton changes nothing.
TEST_F(AnimatorOnSkin, BindSkinReplacesTheMainModel)
{
    Load();
    const KWVector origin{0, 0, 0, 1};
    ASSERT_NE(m_Skeleton->ChooseLodModel(3, origin), nullptr);
    KWSkinLodSlot& slot3 = *m_Skeleton->m_pSlots[3];
    EXPECT_EQ(slot3.m_Bound.m_Code, kSkeleton);
    EXPECT_FALSE(m_Animator->BindSkin(m_File->File(), 0x0D000077u));
    EXPECT_EQ(m_Skeleton->m_SlotRefs[3].m_Code, kSkeleton);

    m_Skeleton->m_SkinPrepared = 0x0F;
    ASSERT_TRUE(m_Animator->BindSkin(m_File->File(), kOtherSkin));
    EXPECT_EQ(m_Skeleton->m_SlotRefs[3].m_Code, kOtherSkin);
    EXPECT_EQ(m_Skeleton->m_SkinPrepared, 0x07);
    const KWGeoTableEntry* e = m_Skeleton->ChooseLodModel(3, origin);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_Code, kOtherSkin);
    EXPECT_EQ(slot3.m_Bound.m_Code, kOtherSkin);
    EXPECT_EQ(slot3.m_Caches.m_Count, 1u);  // the prop alone

    // An index code (as the geometry viewer's skin menu gives) binds the entry's own code.
    const HashCode index = m_File->File()->GetImage()->HashCodeToIndexCode(kSkeleton);
    ASSERT_NE(index, kSkeleton);
    ASSERT_TRUE(m_Animator->BindSkin(m_File->File(), index));
    EXPECT_EQ(m_Skeleton->m_SlotRefs[3].m_Code, kSkeleton);
    // Drawn first on the next frame, the bound skin is chosen there too.
    const auto bindFrame = g_Timer.m_FrameCount;
    g_Timer.m_FrameCount = bindFrame + 1;
    const KWGeoTableEntry* next = m_Skeleton->ChooseLodModel(3, origin);
    g_Timer.m_FrameCount = bindFrame;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_Code, kSkeleton);
    EXPECT_EQ(slot3.m_Bound.m_Code, kSkeleton);

    m_Animator->m_pSkeleton = nullptr;
    EXPECT_FALSE(m_Animator->BindSkin(m_File->File(), kOtherSkin));
    m_Animator->m_pSkeleton = m_Skeleton;
}

// Attached particle systems emit from the skin: points fall on the skinned vertices of
// the mesh and on the prop under its bone, all under the animator's cached world
// matrix; hidden parts give none; the list's storage is freed (the heap check).
TEST_F(AnimatorOnSkin, EmitOnSurfaceUsesTheVisiblePartsOfTheSkin)
{
    Load();
    // The world matrix a render pass leaves cached.
    const KWMatrix parent = Moved({0, 0, 10, 0});
    uint32_t flags = 0;
    m_Animator->GetWorldMatrix(&parent, &flags);
    KWSkinLodSlot* r = m_Skeleton->SelectSlot(3);
    ASSERT_NE(r, nullptr);
    r->m_Selected.Set(m_File->File(), kSkeleton);
    m_Skeleton->UpdateSlotRecord(3);
    m_Skeleton->DrawSkin(true);
    // Skinned: (0, 2, 0) turned about bone 1's pivot, the others moved by bone 0.
    const std::vector<KWVector> skinned = {{-1, 1, 10, 1}, {2, 2, 10, 1}, {5, 0, 10, 1}};
    // The prop under bone 1: (x, y, z) -> (-y, x + 1, z).
    const std::vector<KWVector> prop = {{-2, 1, 10, 1}, {0, 4, 10, 1}};
    auto which = [](const KWVector& p, const std::vector<KWVector>& set) {
        for (const KWVector& q : set)
            if (std::fabs(p.x - q.x) < 1e-4f && std::fabs(p.y - q.y) < 1e-4f && std::fabs(p.z - q.z) < 1e-4f)
                return true;
        return false;
    };
    KWVector points[64];
    ASSERT_EQ(KWItemAnimator_Anim::EmitOnSurface(m_Animator, points, 64), 64u);
    int onSkin = 0, onProp = 0;
    for (const KWVector& p : points) {
        onSkin += which(p, skinned);
        onProp += which(p, prop);
    }
    EXPECT_EQ(onSkin + onProp, 64);

    EXPECT_GT(onSkin, 0);
    EXPECT_GT(onProp, 0);

    m_Animator->SetVisible(0x0E000000u | 101u, false);  // the props on bone 1
    m_Skeleton->UpdateSlotRecord(3);
    ASSERT_EQ(KWItemAnimator_Anim::EmitOnSurface(m_Animator, points, 16), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(which(points[i], skinned)) << i;

    m_Animator->SetVisible(kMesh, false);
    m_Skeleton->UpdateSlotRecord(3);
    EXPECT_EQ(KWItemAnimator_Anim::EmitOnSurface(m_Animator, points, 16), 0u);
}

}  // namespace
