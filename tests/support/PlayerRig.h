#pragma once
// The player's test world: the game world with a floor and a three-zone map (zone 0 has
// a description with room flag 0x10, zone 1 none, zone 2 one without flags; above
// y = 100 lies outside every zone), the generated player file (GameDataSet's player
// model with every weapon row's models) and gadget file served through the load queue, a game
// application whose controls object is a ScriptedControls (or none), frame rate 60 and
// a seeded shared random generator.
// MakePlayer makes the player as the player trigger does: the item with the handler
// through its class record (construction and set-up), character physics, the item's
// lists, the skin change, then the current player references. Later tests extend it.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/ItemEffectData.h"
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

    // ----- Weapons: the inventory definitions a test fills before it makes the player
    // (none while empty) and the developer health lock -----
    const GrowableArray<XPickupDefinition>* GetPickupDefinitions() override
    {
        return m_PickupDefinitions.GetCount() ? &m_PickupDefinitions : nullptr;
    }
    const GrowableArray<XUpgradeDefinition>* GetUpgradeDefinitions() override
    {
        return m_UpgradeDefinitions.GetCount() ? &m_UpgradeDefinitions : nullptr;
    }
    const uint8_t* GetDeveloperToggle(int toggle) override
    {
        return toggle == kToggleHealthLock ? &m_HealthLock : nullptr;
    }
    GrowableArray<XPickupDefinition> m_PickupDefinitions{0, 4};
    GrowableArray<XUpgradeDefinition> m_UpgradeDefinitions{0, 4};
    uint8_t m_HealthLock = 0;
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
        m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{map}, "LEVEL1",
                                                  [this](GeoFileBuilder& b) { EditMapFile(b); });
        ASSERT_TRUE(m_Maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(m_Maps->File(), MapFileFixture::Code(0), MakeMapAnimator()), nullptr);
        AddPlainFloor();
        std::vector<GeoFileSet::File> files = {
            {GameDataSet::kPlayerFile, GameDataSet::ArmedPlayerFile()},
            {kDustFile, ItemEffectData::GadgetFile()},
            {kSplashFile, EffectModelFile(kSplashFile,
                                          {kSplash, kPunchDecal, kYoungPunchDecal, kPunchSpark, kDrownSplashes[0],
                                           kDrownSplashes[1], kDrownSplashes[2]},
                                          {XItemHandler_Player::kRefillParticles})},
            {GameDataSet::kWatchBotFile, GameDataSet::PlayerFile(GameDataSet::kWatchBotFile)}};
        AddRigFiles(files);
        m_Set.Mount(files);
        m_File = LoadGeoFile(GameDataSet::kPlayerFile, false, 0);
        ASSERT_NE(m_File, nullptr);
        for (HashCode code : {kDustFile, kSplashFile}) ASSERT_NE(LoadGeoFile(code, false, 0), nullptr);
        GeoFileSet::PumpAll();
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        ReleaseGeoFileByHash(GameDataSet::kPlayerFile, true);
        for (HashCode code : {kDustFile, kSplashFile}) ReleaseGeoFileByHash(code, true);
        m_App.m_pControls = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        ItemPhysicsTest::TearDown();
        g_Random = m_SavedRandom;
    }

    // A test's own files served beside the rig's (the ball forms' character files, ...).
    virtual void AddRigFiles(std::vector<GeoFileSet::File>& files) { (void)files; }
    // A test's own additions to the map before it is built (paths, ...).
    virtual void EditMap(MapSpec& map) { (void)map; }
    // A test's own objects in the map's file (a zone's sub-zone mesh, ...), added before the map.
    virtual void EditMapFile(GeoFileBuilder& b) { (void)b; }

    // A test's own animator of the level map, bound to the map file (null: the plain one);
    // the item environment owns it once added.
    virtual KWItemAnimator_Map* MakeMapAnimator() { return nullptr; }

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

    // ----- Movement: effect models, camera yaw, refresh rate, list-1 items, floors -----
    // The dust models of steps and landings (the generated gadget file's) and the splash on
    // water (scripted models).
    static constexpr HashCode kDustFile = ItemEffectData::kGadgetFile, kSplashFile = 0x0100004A;
    static constexpr HashCode kStepDust = ItemEffectData::kPlayerEffectModels[0];
    static constexpr HashCode kLandingDust = ItemEffectData::kPlayerEffectModels[1], kSplash = 0x040002AA;
    // The punch's models in the splash's file: its decals (grown-up and young) and its spark.
    static constexpr HashCode kPunchDecal = 0x04000234, kYoungPunchDecal = 0x040002EB, kPunchSpark = 0x04000077;
    // The model over the head of an invulnerable player, in the dust's file.
    static constexpr HashCode kInvulnerabilityModel = ItemEffectData::kPlayerEffectModels[2];
    // The drowning's splashes in the same file, by the water's kind.
    static constexpr HashCode kDrownSplashes[3] = {0x0400008A, 0x0400008B, 0x0400008C};
    // An effect file of still scripted models and plain particle systems (the splash's
    // file also holds the energy refill's sparkle).
    static std::vector<uint8_t> EffectModelFile(HashCode code, std::initializer_list<HashCode> scripts,
                                                std::initializer_list<HashCode> particles = {})
    {
        GeoFileBuilder b(code);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        ScriptSpec still;  // ten frames of nothing, then the end record (type 18)
        still.frameRate = 30.0f;
        still.events = {ScriptSpec::Short(18, 10)};
        for (HashCode script : scripts) b.AddScript(script, still);
        for (HashCode particle : particles) b.AddParticle(particle, ParticleSpec{});
        return GeoFileSet::Bytes(b);
    }
    // How many items of the world are models of the file.
    static int SpawnedFrom(HashCode file)
    {
        int n = 0;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            const KWItem* item = KWItem::FromListNode(node);
            n += item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == file;
        }
        return n;
    }
    // The item of the world made last from the file (the last of the main list), or null.
    static const KWItem* LastSpawnedFrom(HashCode file)
    {
        const KWItem* last = nullptr;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            const KWItem* item = KWItem::FromListNode(node);
            if (item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == file) last = item;
        }
        return last;
    }
    // The stand-in camera (made on first use; TearDown lets it go) looking along the yaw.
    void SetCameraYaw(float yaw)
    {
        if (!g_CameraHandler) XItemHandler_Camera::CreateCameraItem(0, 0, 0);
        g_CameraHandler->m_Yaw = yaw;
    }
    void SetRefreshRate(int32_t rate) { m_App.m_RefreshRate = rate; }
    // An item of game item list 1, the items the standing player looks about for.
    XItem* AddListOneItem(const KWVector& at)
    {
        XItem* item = AddItem(0, at);
        SetItemListMask(item, 1u << 1);
        return item;
    }
    // A 10 x 10 floor from corner (x, z) at height y whose faces carry the flags (0x08
    // slippery, 0x10 harmful, 0x38 the fourth surface class; with bit 0x01 a face the
    // shadow query reports as water, 0x08, 0x10 or 0x20 its water kind).
    XItem* AddFlaggedFloor(float x, float y, float z, uint16_t flags)
    {
        MeshSpec::FloorSpec spec;
        spec.columns = spec.rows = 2;
        spec.corner = {x, y, z};
        spec.faceFlags.assign(4, flags);
        return AddFloor(spec);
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
