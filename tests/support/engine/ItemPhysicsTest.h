#pragma once
// The item-physics tests' world: game items added to the game item environment, movers
// with a sphere shape in the physics list, and collidable floors built as geometry files
// (plain, or with a scrolling texture). Everything is cleared after each test.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace TestSupport {

constexpr HashCode kFloorEntity = 0x02000001u;

class ItemPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override { SetFrameRate(60); }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        m_Files.clear();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_CameraItem = nullptr;
        g_CameraHandler = nullptr;
        SetFrameRate(60);
    }
    XItem* AddItem(uint32_t categories, const KWVector& at)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, categories);
        return item;
    }
    // A mover of the radius in the physics list, its physics of the class.
    template <typename Physics = XItemPhysics>
    Physics* AddMover(const KWVector& at, float radius = 0.5f, int32_t category = 0)
    {
        XItem* item = AddItem(1u << XGameItemEnv::kPhysicsList, at);
        item->m_HandlerWords[0] = category;
        auto* p = new Physics();
        item->SetPhysics(p);
        if constexpr (std::is_base_of_v<XItemPhysics, Physics>) p->SetSphereShape(radius);
        return p;
    }
    // A collidable floor item: the floor mesh of a file with a plain texture (0) and
    // one scrolling along u (1).
    XItem* AddFloor(const MeshSpec::FloorSpec& spec, int16_t scrollU = 0)
    {
        return AddMeshItem(MeshSpec::Floor(spec), scrollU);
    }
    // A collidable item of the mesh (a wall of MeshSpec::QueryQuad, ...), in a file as the
    // floor's.
    XItem* AddMeshItem(const MeshSpec& mesh, int16_t scrollU = 0)
    {
        GeoFileBuilder b;
        GeoFileBuilder::Texture plain;
        plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
        b.AddTexture(0x06000001u, plain);
        GeoFileBuilder::Texture scrolling = plain;
        scrolling.scrollU = scrollU;
        b.AddTexture(0x06000002u, scrolling);
        b.AddEntityEntry(kFloorEntity, b.AddMesh(0, mesh));
        m_Files.push_back(std::make_unique<GeoImageFixture>(b.Build()));
        GeoImageFixture& file = *m_Files.back();
        file.GeoFile();  // before linking, so that the entities know their file (face hits)
        EXPECT_TRUE(file.Link()) << GetGeoLinkContext().m_Message;
        XItem* floor = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, {0, 0, 0, 0});
        KWItemAnimator* animator = CreateItemAnimator(file.GeoFile(), kFloorEntity);
        EXPECT_NE(animator, nullptr);
        if (animator) floor->AddAnimator(animator);
        return floor;
    }
    // A 20 x 20 floor at height y around the origin, every face carrying the flags.
    XItem* AddPlainFloor(float y = 0.0f, uint16_t flags = 0)
    {
        MeshSpec::FloorSpec spec;
        spec.corner = {-10, y, -10};
        spec.faceFlags.assign(16, flags);
        return AddFloor(spec);
    }
    static void Frame(XItemPhysics* p)
    {
        p->Update();
        p->ResolveCollisions();
    }
    std::vector<std::unique_ptr<GeoImageFixture>> m_Files;
};

}  // namespace TestSupport
