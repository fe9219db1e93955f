#include "Kordwell/anim/KWItemAnimator_Entity.h"

#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/QueuedDraws.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::GeoImageFixture;
constexpr HashCode kEntity = 0x02000001u;
constexpr HashCode kLocatorA = 0x0e000001u, kLocatorB = 0x0e000002u;

class EntityAnimatorTest : public ::testing::Test {
protected:
    void Load(const std::vector<uint8_t>& locators, bool brokenBlock = false)
    {
        GeoFileBuilder b;
        const int entity = b.AddEntity(0);
        std::vector<uint8_t> block = locators;
        if (brokenBlock) block[5] = 200;
        b.SetOptionalParts(entity, {{5, b.AddBlob(0, block, 4)}});
        b.AddEntityEntry(kEntity, entity);
        m_Image = std::make_unique<GeoImageFixture>(b.Build());
        m_Linked = m_Image->Link("entity.geo");
        m_File = m_Image->GeoFile();
    }
    void TearDown() override
    {
        m_Image.reset();
        g_AnimatorPool.DestroyAnimatorPool();
    }
    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_File = nullptr;
    bool m_Linked = false;
};

TEST_F(EntityAnimatorTest, BindsThroughTheFactoryAndClampsDetailLevels)
{
    Load(TestSupport::EntityLocatorBlock({}));
    ASSERT_TRUE(m_Linked);
    KWItemAnimator* a = CreateItemAnimator(m_File, kEntity);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "KWItemAnimator_Entity");
    EXPECT_EQ(CreateItemAnimator(m_File, 0x02000009u), nullptr);
    auto* e = static_cast<KWItemAnimator_Entity*>(a);
    e->SetDetailLevel(5);
    EXPECT_EQ(e->m_MinDetail, 3);
    EXPECT_EQ(e->m_MaxDetail, 3);
    e->SetDetailLimit(1);
    EXPECT_EQ(e->m_MaxDetail, 1);
    EXPECT_EQ(e->m_MinDetail, 1);
    DeleteItemAnimator(a);
}

TEST_F(EntityAnimatorTest, LocatorsIterateByTheirIds)
{
    Load(TestSupport::EntityLocatorBlock({{kLocatorA, {1, 0, 0}}, {kLocatorB, {2, 0, 0}}, {kLocatorA, {3, 0, 0}}}));
    ASSERT_TRUE(m_Linked);
    auto* e = static_cast<KWItemAnimator_Entity*>(CreateItemAnimator(m_File, kEntity));
    ASSERT_NE(e, nullptr);
    e->m_TransformFlags |= KWPlacementItem::XF_OWN;
    e->SetPosition({10, 0, 0, 0});
    KWLocatorRecord r{};
    uint32_t iterator = 0;
    const uintptr_t first = e->GetLocator(kLocatorA, &r, 0, &iterator);
    EXPECT_EQ(first, uintptr_t(e->m_Identity) << 8);
    EXPECT_FLOAT_EQ(r.m_Position.x, 11.0f);  // through the local matrix
    iterator = uint32_t(first);
    const uintptr_t second = e->GetLocator(kLocatorA, &r, 4, &iterator);
    EXPECT_EQ(second, first | 2);
    EXPECT_FLOAT_EQ(r.m_Position.x, 3.0f);  // the entity's own frame
    EXPECT_EQ(iterator, 0u);
    iterator = uint32_t(second);
    EXPECT_EQ(e->GetLocator(kLocatorA, &r, 0, &iterator), 0u);
    GrowableArray<KWLocatorRecord> all(0, 4);
    e->GatherLocators(kLocatorA, &all, 0);
    EXPECT_EQ(all.GetCount(), 2);
    all.ClearGrowableArray(true);
    DeleteItemAnimator(e);
}

TEST_F(EntityAnimatorTest, MalformedLocatorBlockIsRejected)
{
    Load(TestSupport::EntityLocatorBlock({{kLocatorA, {1, 0, 0}}}), true);
    EXPECT_FALSE(m_Linked);
}

TEST_F(EntityAnimatorTest, LevelsAndRays)
{
    Load(TestSupport::EntityLocatorBlock({}));
    ASSERT_TRUE(m_Linked);
    auto* e = static_cast<KWItemAnimator_Entity*>(CreateItemAnimator(m_File, kEntity));
    ASSERT_NE(e, nullptr);
    // Without a level list the entity draws level 0 at any distance.
    KWEntityLevelDraw levels[2];
    KWDetailLevelChoice choice{};
    KWGeoEntityEntry* entry = m_File->GetImage()->FindEntity(kEntity);
    EXPECT_EQ(CollectEntityLevels(entry, e->GetEntity(), 2, 3, 1e6f, levels, &choice), 1);
    EXPECT_EQ(levels[0].m_Level, 0);
    EXPECT_EQ(levels[0].m_pEntity, e->GetEntity());
    // An entity without ray geometry (flag 0x100) is never hit.
    e->GetEntity()->m_Flags &= ~0x100u;
    KWRayQuery q;
    q.Init({0, 0, -5, 1}, {0, 0, 10, 0}, 0, KWLevelChoice::kUseEntity, 0, 0);
    uint32_t matrixFlags = 0;
    const KWMatrix identity = KWMatrix::Identity();
    e->RayQuery(&identity, &q, &matrixFlags);
    EXPECT_FALSE(q.IsHit());
    EXPECT_EQ(q.m_pHitItem, nullptr);

    // With ray geometry the ray is taken into the entity's space: an entity at x = 10,
    // turned a quarter about y (its x axis along world -z), sees the ray that starts 5
    // in front of it along world -z start at its own x = 5 and run along its -x.
    e->GetEntity()->m_Flags |= 0x100u;
    KWMatrix placed = KWMatrix::Identity();
    placed.m[0][0] = 0, placed.m[0][2] = -1;
    placed.m[2][0] = 1, placed.m[2][2] = 0;
    placed.m[3][0] = 10;
    KWRayQuery turned;
    turned.Init({10, 0, -5, 1}, {0, 0, 10, 0}, 0, KWLevelChoice::kUseEntity, 0, 0);
    matrixFlags = KWPlacementItem::WORD_RECOMPUTED;
    e->RayQuery(&placed, &turned, &matrixFlags);
    EXPECT_NEAR(turned.m_LocalOrigin.x, 5.0f, 1e-5f);
    EXPECT_NEAR(turned.m_LocalOrigin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(turned.m_LocalOrigin.z, 0.0f, 1e-5f);
    EXPECT_EQ(turned.m_LocalOrigin.w, 1.0f);
    EXPECT_NEAR(turned.m_LocalDirection.x, -10.0f, 1e-5f);
    EXPECT_NEAR(turned.m_LocalDirection.z, 0.0f, 1e-5f);
    DeleteItemAnimator(e);
}

// Fading and cross-fading levels set the drawing's fade state around their draws and
// leave it as map objects do: distance fade off, key pair B {0, 1}, blend B 0, the
// state's flags untouched. (No view: the distance is 0.)
TEST(EntityAnimatorFades, FadeAndCrossFadeItemsRestoreTheRenderState)
{
    constexpr HashCode kNear = 0x02000002u, kFar = 0x02000003u;
    struct Case {
        const char* what;
        std::vector<GeoFileBuilder::Level> levels;
        int items;
        uint16_t mode;
    } cases[] = {
        // Blended list, fade-out from B (below the distance) to A less the base distance,
        // fade kind 3.
        {"distance fade", {{kNear, 30, -10, 0, 0, 0x41, 3}}, 1, KW_LEVEL_FADE | 0x300},
        // Blended list, cross-fade into the next level from A (less the base distance).
        {"cross-fade", {{kNear, 1, 30, 0, 0, 0x09, 0}, {kFar, 0, 0, 0, 0, 0, 0}}, 2, KW_LEVEL_CROSS},
        // Plain list: level 1 with a fade factor from D (below A): 1 at the distance 0.
        {"fade factor", {{kNear, -5, 0, 0, 0, 0, 0}, {kFar, 0, 0, -10, 0, 0x04, 0}}, 1, KW_LEVEL_HAS_FACTOR},
    };
    const uint32_t savedPass = g_RenderPassFlags;
    // No environment: the levels are chosen at distance 0.
    TestSupport::NoItemEnvScope noEnv;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeoFileBuilder b;
        b.AddEntityEntry(kNear, b.AddEntity(0));
        b.AddEntityEntry(kFar, b.AddEntity(0));
        b.AddEntityEntry(kEntity, b.AddEntity(0), b.AddLevelList(c.levels));
        GeoImageFixture image(b.Build());
        ASSERT_TRUE(image.Link("levels.geo"));
        KWGeoFile* file = image.GeoFile();
        auto* e = static_cast<KWItemAnimator_Entity*>(CreateItemAnimator(file, kEntity));
        ASSERT_NE(e, nullptr);

        KWEntityLevelDraw levels[2];
        KWDetailLevelChoice choice{};
        KWGeoEntityEntry* entry = file->GetImage()->FindEntity(kEntity);
        ASSERT_EQ(CollectEntityLevels(entry, e->GetEntity(), 0, 3, 0.0f, levels, &choice), c.items);
        EXPECT_EQ(levels[0].m_Mode, c.mode);

        e->m_RenderState.flags |= 0x10;
        g_RenderPassFlags = 3;
        uint32_t matrixFlags = KWPlacementItem::WORD_RECOMPUTED;
        const KWMatrix identity = KWMatrix::Identity();
        const KWRenderState parent = KWRenderState::Default();
        EXPECT_EQ(e->Render(&identity, &parent, &matrixFlags) & 1, 1);
        EXPECT_EQ(g_DistanceFade.m_On, 0);
        EXPECT_EQ(g_CurrentRenderState.keyB[0], 0);
        EXPECT_EQ(g_CurrentRenderState.keyB[1], 1);
        EXPECT_EQ(g_CurrentRenderState.blendB, 0);
        EXPECT_EQ(g_CurrentRenderState.flags & 0x10, 0x10);

        DeleteItemAnimator(e);
    }
    g_RenderPassFlags = savedPass;
    g_CurrentRenderState = KWRenderState::Default();
    g_AnimatorPool.DestroyAnimatorPool();
}

}  // namespace

// A level drawn with a fade factor draws with key pair B {0, 1} and the factor as blend B,
// whatever keys the item's own state carries.
TEST(EntityAnimatorFades, FadeFactorLevelDrawsWithKeysZeroAndOne)
{
    constexpr HashCode kNear = 0x02000002u, kFar = 0x02000003u;
    TestSupport::NoItemEnvScope noEnv;
    GeoFileBuilder b;
    b.AddEntityEntry(kNear, b.AddMesh(0, TestSupport::MeshSpec{}));
    b.AddEntityEntry(kFar, b.AddMesh(0, TestSupport::MeshSpec{}));
    // Plain list: level 1 with a fade factor from D (below A): 1 at the distance 0.
    b.AddEntityEntry(kEntity, b.AddEntity(0),
                     b.AddLevelList({{kNear, -5, 0, 0, 0, 0, 0}, {kFar, 0, 0, -10, 0, 0x04, 0}}));
    GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link("levels.geo"));
    KWGeoFile* file = image.GeoFile();
    auto* e = static_cast<KWItemAnimator_Entity*>(CreateItemAnimator(file, kEntity));
    ASSERT_NE(e, nullptr);

    // The item sits where its parent puts it, whatever world matrix was current before.
    KWMatrix placed = KWMatrix::Identity();
    placed.m[3][0] = 5.0f, placed.m[3][1] = 6.0f, placed.m[3][2] = 7.0f;
    const KWMatrix savedWorld = g_Transforms.World;
    g_Transforms.World = KWMatrix::Identity();
    KWRenderState parent = KWRenderState::Default();
    parent.flags |= 0x1000;  // the parent's key pair B passes to the item
    parent.keyB[0] = 3;
    parent.keyB[1] = 4;
    const std::vector<KWDrawRecord> queued = TestSupport::QueuedDraws(e, placed, parent);
    g_Transforms.World = savedWorld;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_pEntity, file->GetImage()->FindEntity(kFar)->m_Entry.Target<KWGeoEntity>());
    EXPECT_EQ(queued[0].m_State.keyB[0], 0);
    EXPECT_EQ(queued[0].m_State.keyB[1], 1);
    EXPECT_EQ(queued[0].m_State.blendB, 255);
    EXPECT_EQ(queued[0].m_World.m[3][0], 5.0f);
    EXPECT_EQ(queued[0].m_World.m[3][1], 6.0f);
    EXPECT_EQ(queued[0].m_World.m[3][2], 7.0f);

    DeleteItemAnimator(e);
    g_AnimatorPool.DestroyAnimatorPool();
}
