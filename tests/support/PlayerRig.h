#pragma once
// The player's test world: the game world with a floor and a three-zone map (zone 0 has
// a description with room flag 0x10, zone 1 none, zone 2 one without flags; above
// y = 100 lies outside every zone), the generated player file (GameDataSet's player
// model) served through the load queue, a game application whose controls object is
// a ScriptedControls (or none), frame rate 60 and a seeded shared random generator.
// MakePlayer makes the player as the player trigger does: the item with the handler
// through its class record (construction and set-up), character physics, the item's
// lists, the skin change, then the current player references. Later tests extend it.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/TestItemEnv.h"

namespace TestSupport {

// A game application with the rig's controls object and the control mode it is given.
class PlayerRigApp : public XGameApp {
public:
    void CreateInputDevice() override {}
    XGameControls* GetInputDevice() override { return m_pControls; }
    bool SetHealthBarStyle(uint8_t style) override
    {
        m_HealthBarStyle = style;
        return true;
    }
    XGameControls* m_pControls = nullptr;
};

// A player made through its class record on an item of its own, outside the world and
// not set up: for tests where only its fields and tables count. Deleting the item
// deletes the player.
inline XItemHandler_Player* MakeBarePlayer(const KWVector& at = {0, 0, 0, 1})
{
    auto* item = static_cast<XItem*>(XItem::Create());
    item->m_Position = at;
    auto* player = static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create());
    item->SetHandler(player);
    return player;
}

// A bare player owned for a scope.
struct BarePlayer {
    explicit BarePlayer(const KWVector& at = {0, 0, 0, 1}) : player(MakeBarePlayer(at)) {}
    ~BarePlayer() { delete player->GetItem(); }
    BarePlayer(const BarePlayer&) = delete;
    BarePlayer& operator=(const BarePlayer&) = delete;
    XItemHandler_Player* player;
};

class PlayerRig : public ItemPhysicsTest {
protected:
    static constexpr uint32_t kRandomSeed = 12345;
    static constexpr uint32_t kEnvLists = 5, kGameLists = 0x1801;
    static constexpr uint8_t kPriority = 100;
    static constexpr KWVector kStart = {5.0f, 0.5f, 0.0f, 1.0f};

    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        m_SavedRandom = g_Random;
        g_Random.Seed(kRandomSeed);
        m_App.m_CurrentState = XGameApp::kStateLevel;
        m_Controls = std::make_unique<ScriptedControls>();
        m_App.m_pControls = m_Controls.get();
        MapSpec map = MapSpec::Row(3);
        map.zones[0].info.flags32 = XItemHandler_Player::kRoomHeatHaze;
        map.zones[1].hasInfo = false;
        EditMap(map);
        m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{map});
        ASSERT_TRUE(m_Maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(m_Maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
        AddPlainFloor();
        m_Set.Mount({{GameDataSet::kPlayerFile, GameDataSet::PlayerFile(GameDataSet::kPlayerFile)}});
        m_File = LoadGeoFile(GameDataSet::kPlayerFile, false, 0);
        ASSERT_NE(m_File, nullptr);
        GeoFileSet::PumpAll();
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        ReleaseGeoFileByHash(GameDataSet::kPlayerFile, true);
        m_App.m_pControls = nullptr;
        ItemPhysicsTest::TearDown();
        g_Random = m_SavedRandom;
    }

    // A test's own additions to the map before it is built (paths, ...).
    virtual void EditMap(MapSpec& map) { (void)map; }

    // The player as the player trigger makes it (the class may be a test's own kind).
    XItemHandler_Player* MakePlayer(const KWVector& at = kStart,
                                    const KWClassRecord* handlerClass = &XItemHandler_Player::s_Class)
    {
        XItem* item = XGameItemEnv::CreateItem(m_File, int32_t(GameDataSet::kPlayerEntity), handlerClass);
        if (!item) return nullptr;
        item->m_Position = at;
        item->m_WorldValid = 0;
        auto* physics = static_cast<XItemPhysics*>(XItemPhysics_Character::s_Class.Create());
        item->SetPhysics(physics);
        physics->SetSphereShape(0.5f);
        physics->m_Flags2 |= 0x20;
        physics->m_PreviousPosition = at;
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
        SetItemListMask(item, kGameLists);
        auto* player = static_cast<XItemHandler_Player*>(item->m_pHandler);
        player->OnSkinChanged(0);
        g_PlayerItem = item;
        g_PlayerHandler = player;
        m_Player = player;
        m_Item = item;
        m_Physics = physics;
        return player;
    }
    // One game frame for the player: its physics step, then its update; the controls
    // move to the next frame afterwards.
    bool Frame()
    {
        Frame(m_Physics);
        const bool result = m_Player->Update();
        if (m_Controls) m_Controls->Step();
        return result;
    }
    using ItemPhysicsTest::Frame;
    // Runs no controls object from now on.
    void NoControls() { m_App.m_pControls = nullptr; }

    // An event record (id and four values) as an animation or script posts it.
    struct EventRecord {
        std::array<uint8_t, 36> bytes{};
        EventRecord(HashCode id, std::array<uint32_t, 4> values)
        {
            bytes[1] = uint8_t(bytes.size());
            Put(12, id);
            for (int i = 0; i < 4; ++i) Put(20 + 4 * i, values[size_t(i)]);
        }
        void Put(int at, uint32_t v)
        {
            for (int i = 0; i < 4; ++i) bytes[size_t(at + i)] = uint8_t(v >> (8 * i));
        }
    };
    int PostAnimEvent(HashCode id, std::array<uint32_t, 4> values = {})
    {
        EventRecord record(id, values);
        return m_Player->PostEvent(reinterpret_cast<uintptr_t>(record.bytes.data()), 0);
    }

    AnimCacheScope m_Cache;
    PlayerRigApp m_App;
    std::unique_ptr<ScriptedControls> m_Controls;
    std::unique_ptr<MapFileFixture> m_Maps;
    GeoFileSet m_Set;
    KWGeoFile* m_File = nullptr;
    KWRandom m_SavedRandom;
    XItemHandler_Player* m_Player = nullptr;
    XItem* m_Item = nullptr;
    XItemPhysics* m_Physics = nullptr;
};

}  // namespace TestSupport
