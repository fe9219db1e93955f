/*
 * Checks the records that carry a physics query from setup to result: ray, shadow-cast and sphere
 * queries, and the face hit a query can store. The tests fill a record, run Init or a setter and
 * read the fields back directly, without running a query through a world. The later ones tie
 * records to hand-made files, entities and placements to pin down when a stored hit still answers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Platform/Address32.h"

TEST(KWQueryRecordsTest, RayQueryInitBoundsAndHitPoint)
{
    KWRayQuery q;
    // Stale results go in first, so the checks after Init show that it clears them.
    q.m_HitFlags = 1;
    q.m_StopAtFirstHit = 1;
    q.m_HitFraction = 0.25f;
    q.Init({1, 2, 3, 1}, {4, -2, 0, 0}, 0, 0, 0, 2);  // the common "mask 2" call
    EXPECT_EQ(q.m_HitFraction, 1.0f);
    EXPECT_FALSE(q.IsHit());
    EXPECT_EQ(q.m_StopAtFirstHit, 0);
    EXPECT_EQ(q.m_ExcludeMask, 2u);
    EXPECT_EQ(q.m_Levels.m_LevelFlags, 0u);
    EXPECT_EQ(q.m_pHitItem, nullptr);
    EXPECT_EQ(q.m_Bounds.m_Min.x, 1.0f);
    EXPECT_EQ(q.m_Bounds.m_Max.x, 5.0f);
    EXPECT_EQ(q.m_Bounds.m_Min.y, 0.0f);
    EXPECT_EQ(q.m_Bounds.m_Max.w, 1.0f);  // all four components

    // A hit shrinks the world bounds to the hit point.
    q.m_HitFraction = 0.5f;
    // The hit point is origin plus fraction times direction: x = 1 + 0.5 * 4 = 3 and y = 2 - 0.5 *
    // 2 = 1.
    const KWVector hit = q.GetHitPoint();
    EXPECT_EQ(hit.x, 3.0f);
    EXPECT_EQ(hit.y, 1.0f);
    q.ComputeBounds();
    EXPECT_EQ(q.m_Bounds.m_Max.x, 3.0f);

    // The fraction is still 0.5, so the local segment is cut at the hit too: 0.5 * -8 puts its end
    // at z = -4, which becomes the minimum.
    q.m_LocalOrigin = {0, 0, 0, 0};
    q.m_LocalDirection = {0, 0, -8, 0};
    q.ComputeSegmentBounds();
    EXPECT_EQ(q.m_LocalBounds.m_Min.z, -4.0f);
    EXPECT_EQ(q.m_LocalBounds.m_Max.z, 0.0f);

    KWShadowCastQuery shadow;
    shadow.m_ResultFlags = 5;
    shadow.Init({1, 10, 2, 0}, -40, 60, 0, 0x400);
    EXPECT_EQ(shadow.m_Results[0].m_Height, -40.0f);
    EXPECT_EQ(shadow.m_Results[1].m_Height, -40.0f);
    EXPECT_EQ(shadow.m_Results[2].m_Height, 60.0f);
    EXPECT_EQ(shadow.m_Results[3].m_Height, 60.0f);
    EXPECT_EQ(shadow.m_Results[3].m_FaceHit.m_pEntity, nullptr);
    EXPECT_EQ(shadow.m_ResultFlags, 0);
    EXPECT_EQ(shadow.m_Levels.m_LevelFlags, 0x400u);
}

// A face hit answers only while its file keeps the generation it was recorded in;
// SetHitItem revalidates it.
TEST(KWQueryRecordsTest, FaceHitFollowsTheFileGeneration)
{
    KWGeoFile* file = new KWGeoFile(0x01000009u);
    file->m_Generation = 3;
    // No entity constructor runs: the bytes are zeroed and m_File is the one field filled.
    alignas(16) static uint8_t entityBytes[KWGeoBaseEntity::kSize];
    std::memset(entityBytes, 0, sizeof entityBytes);
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(entityBytes);
    entity->m_File = Platform::ToAddr32(file);
    const uint16_t face[5] = {0, 1, 2, 0x0102, 0};

    KWFaceHit hit;
    EXPECT_EQ(hit.GetEntity(), nullptr);
    EXPECT_EQ(hit.GetMaterial(), 0);
    hit.Init(entity, nullptr, nullptr, face);
    EXPECT_EQ(hit.m_pFile, file);
    EXPECT_EQ(hit.GetEntity(), entity);
    EXPECT_EQ(hit.GetMaterial(), 0x0102);

    file->m_Generation = 4;  // reloaded: the record keeps its pointers but answers nothing
    EXPECT_EQ(hit.GetEntity(), nullptr);
    EXPECT_EQ(hit.GetMaterial(), 0);
    EXPECT_EQ(hit.m_pFace, face);

    KWRayQuery q;
    q.Init({0, 0, 0, 1}, {0, -1, 0, 0}, 0, 0, 0, 0);
    // The copy was recorded at generation 3 while the file is at 4. SetHitItem brings it up to
    // date even with a null item.
    q.m_FaceHit = hit;
    q.SetHitItem(nullptr);
    EXPECT_EQ(q.m_FaceHit.GetMaterial(), 0x0102);
    delete file;
}

TEST(KWQueryRecordsTest, SphereQueryHitItemIsTheRootItem)
{
    KWSphereQuery q;
    q.Init({0, 0, 0, 0}, 2, 3);
    EXPECT_EQ(q.m_Levels.m_LevelFlags, 0x400u);
    EXPECT_EQ(q.GetHitItem(), nullptr);

    KWItem* item = new KWItem;
    KWPlacementItem* child = new KWPlacementItem;
    item->AddChild(child);
    q.m_HitPlacement = child;
    EXPECT_EQ(q.GetHitItem(), item);
    // Without a parent, lone is its own root, and that root is a plain placement.
    KWPlacementItem* lone = new KWPlacementItem;
    q.m_HitPlacement = lone;
    EXPECT_EQ(q.GetHitItem(), nullptr);  // the root is no item
    delete lone;
    delete item;
}
