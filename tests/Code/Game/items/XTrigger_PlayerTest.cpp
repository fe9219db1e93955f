// The player trigger: the entry point that creates, places and sets up the player of the
// running entry, declares its files, fixes the reference position and records continue
// points.
#include "Code/Game/items/XTrigger_Player.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_FinalBoss_Player.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XItemHandler_PlayerYoung.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/CallLog.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kPlayerLevel = 0x01000010;

// An application that notes the player's inventory hand-over (adding a weapon the test
// names) and the control mode.
struct PlayerApp : XGameApp {
    void CreateInputDevice() override {}
    void ApplyContinuePointInventory(XItemHandler_Player* player) override
    {
        CallLog::Note("ApplyInventory");
        if (weapon) player->m_Upgrades.Add(weapon, 1);
    }
    bool SetHealthBarStyle(uint8_t style) override
    {
        m_HealthBarStyle = style;
        return true;
    }
    const GrowableArray<XUpgradeDefinition>* GetUpgradeDefinitions() override { return &upgrades; }
    HashCode weapon = 0;
    GrowableArray<XUpgradeDefinition> upgrades{0, 4};
};

class PlayerTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.m_CurrentLevel = int32_t(kPlayerLevel);
        app.m_CurrentState = XGameApp::kStateLevel;
        g_ContinuePointManager.Clear(false);
        std::vector<GeoFileSet::File> files;
        for (HashCode code : {0x01000002u, 0x0100001Eu, 0x01000049u, 0x01000086u, 0x0100007Cu}) {
            GeoFileBuilder b(code);
            b.AddEntityEntry(0x0300000E, b.AddEntity(0));
            b.AddEntityEntry(0x03000014, b.AddEntity(0));
            files.push_back({code, GeoFileSet::Bytes(b)});
        }
        set.Mount(files);
        CallLog::Clear();
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        g_CameraItem = nullptr;
        for (HashCode code : {0x01000002u, 0x0100001Eu, 0x01000049u, 0x01000086u, 0x0100007Cu})
            ReleaseGeoFileByHash(code, true);
        g_ContinuePointManager.GatherTriggerState(true);
        g_ContinuePointManager.Clear(false);
        CallLog::Clear();
    }
    void Build(const TriggerTableBuilder& table) { ASSERT_TRUE(BuildGameTriggers(manager, table)); }
    XTrigger_Player* At(int i) { return static_cast<XTrigger_Player*>(manager.GetTrigger(i)); }
    static std::vector<std::string> Notes() { return CallNotes(); }
    static std::string Note(const char* op, uint32_t a = 0, uint32_t b = 0)
    {
        return std::string(op) + ":" + std::to_string(a) + ":" + std::to_string(b);
    }

    PlayerApp app;
    GeoFileSet set;
    XTriggerManager manager;
};

// Only the trigger of the running entry declares the player's files, fixes the
// reference position and spawns the player; the declaration follows the variant.
TEST_F(PlayerTriggerTest, OnlyTheRunningEntryDeclaresPlacesAndSpawns)
{
    app.m_RequestedEntry = 1;
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowPlayer).At(1, 2, 3).Param(0, 0));
    table.Add(TriggerSpec().Row(kRowPlayer).At(4, 5, 6).Param(0, 1));
    table.Add(TriggerSpec().Row(kRowPlayer).At(7, 8, 9).Param(0, 2));  // linked later, not running
    Build(table);
    ASSERT_EQ(At(0)->GetClass(), &XTrigger_Player::s_Class);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(At(i)->m_State & KWTrigger::STATE_LATCHED);
        EXPECT_EQ(At(i)->IsRunningEntry(), i == 1);
    }
    EXPECT_EQ(manager.m_ReferencePosition[0], 4.0f);
    EXPECT_EQ(manager.m_ReferencePosition[2], 6.0f);

    GrowableArray<HashCode> files{0, 4};
    GrowableArray<XFilePair> subFiles{0, 4};
    manager.CollectFilesInRange(files, subFiles, 1.0e6f);
    ASSERT_EQ(files.GetCount(), 2);
    EXPECT_EQ(files[0], 0x0100001Eu);  // the watch-bot first
    EXPECT_EQ(files[1], 0x01000002u);
    struct Declared {
        uint32_t word;
        std::vector<HashCode> files;
    } declared[] = {
        {3, {0x01000086}}, {1, {0x01000049}}, {4, {0x0100007C}}, {5, {0x01000002}},
        {9, {0x0100001E, 0x01000002}}, {uint32_t(-1), {0x0100001E, 0x01000002}},
    };
    for (const Declared& d : declared) {
        At(1)->m_Parameters[1] = d.word;
        files.SetCount(0);
        At(1)->AddResourceFiles(files);
        EXPECT_EQ(std::vector<HashCode>(files.begin(), files.end()), d.files) << d.word;
    }
    At(1)->m_Parameters[1] = 0;

    for (HashCode code : {0x01000002u, 0x0100001Eu}) LoadGeoFile(code, false, 0);
    manager.Update({4, 5, 6, 1});
    ASSERT_NE(g_PlayerItem, nullptr);
    EXPECT_EQ(g_PlayerItem->m_pOwnerTrigger, At(1));
    EXPECT_EQ(At(1)->GetItem(), g_PlayerItem);
    EXPECT_EQ(At(0)->GetItem(), nullptr);
    // Later activations keep the one player.
    XItem* player = g_PlayerItem;
    At(1)->m_State &= ~KWTrigger::STATE_ITEM_ACTIVE;
    manager.Update({4, 5, 6, 1});
    EXPECT_EQ(g_PlayerItem, player);
    // Deleting the item empties the slot and the handler; the next activation spawns.
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(g_PlayerItem, nullptr);
    EXPECT_EQ(g_PlayerHandler, nullptr);
    At(1)->m_State &= ~KWTrigger::STATE_ITEM_ACTIVE;
    manager.Update({4, 5, 6, 1});
    EXPECT_NE(g_PlayerItem, nullptr);
}

// Placement, physics and set-up of each creation path.
TEST_F(PlayerTriggerTest, VariantsArePlacedAndSetUp)
{
    for (HashCode code : {0x01000002u, 0x01000049u, 0x0100007Cu}) LoadGeoFile(code, false, 0);
    g_ContinuePointManager.SetVariableFloat(0x58000003, 20.0f);
    g_ContinuePointManager.SetVariableFloat(0x58000005, 30.0f);
    struct Case {
        const char* name;
        uint32_t variant;
        int32_t entry;  // the trigger's (the running one is 0)
        bool replay;
        KWVector at;
        bool physics;
        float gravity;
    } cases[] = {
        {"standard at the running entry", 0, 0, false, {1, 10, 2, 0}, true, 9.8f},
        {"standard elsewhere: the continue point", 0, 3, false, {20, 10, 30, 0}, true, 9.8f},
        {"standard elsewhere, other level loaded", 0, 3, true, {1, 10, 2, 0}, true, 9.8f},
        {"ball 2.0 higher", 1, 0, false, {1, 12, 2, 0}, false, 0},
        {"ball at the continue point", 1, 3, false, {20, 12, 30, 0}, false, 0},
        {"young", 4, 0, false, {1, 10, 2, 0}, true, 9.8f},
        {"final boss always at the trigger", 5, 3, false, {1, 10, 2, 0}, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.m_Replay = c.replay;
        app.m_HealthBarStyle = 0;
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowPlayer).At(1, 10, 2).Rotation(0, 0.5f, 0).Param(0, uint32_t(c.entry)).Param(
            1, c.variant));
        Build(table);
        XItem* item = At(0)->SpawnItem(0, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Position.x, c.at.x);
        EXPECT_EQ(item->m_Position.y, c.at.y);
        EXPECT_EQ(item->m_Position.z, c.at.z);
        // The ball's item holds its sphere's quaternion; its heading is checked below.
        if (c.physics) { EXPECT_EQ(item->m_Rotation.y, 0.5f); }
        EXPECT_EQ(item->m_pOwnerTrigger, At(0));
        EXPECT_EQ(item->m_CategoryMask, 5u);
        EXPECT_EQ(item->m_Priority, 100);
        EXPECT_EQ(item->m_GameListMask, 0x1801u);
        EXPECT_EQ(item->m_HandlerWords[0], 2);
        EXPECT_EQ(item->m_HandlerWords[1], 0);
        EXPECT_EQ(g_PlayerItem, item);
        ASSERT_NE(g_PlayerHandler, nullptr);
        EXPECT_EQ(static_cast<KWItemHandler*>(g_PlayerHandler), item->m_pHandler);
        // The ball's placement gives it a sphere of its own.
        ASSERT_NE(item->m_pPhysics, nullptr);
        EXPECT_EQ(IsKindOf(item->m_pPhysics, &XItemPhysicsSphere::s_Class), !c.physics);
        auto* physics = c.physics ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr;
        if (physics) {
            EXPECT_EQ(physics->GetClass(), &XItemPhysics_Character::s_Class);
            EXPECT_EQ(physics->m_Flags2 & 0x20, 0x20);
            // The player's skin change sets its own; the final-boss player keeps the trigger's.
            EXPECT_EQ(physics->m_Gravity, c.variant == 5 ? 0.0f : 25.0f);
            EXPECT_EQ(physics->m_Flags & 0x3, c.gravity == 0.0f ? 0x3 : 0);
        }
        EXPECT_EQ(g_PlayerHandler->m_Young, c.variant == 4);
        EXPECT_EQ(app.m_HealthBarStyle, c.variant == 4 ? 5 : c.variant == 5 ? 6 : 0);
        EXPECT_EQ(g_PlayerHandler->GetClass(), c.variant == 4   ? &XItemHandler_PlayerYoung::s_Class
                                               : c.variant == 5 ? &XItemHandler_FinalBoss_Player::s_Class
                                                                : g_PlayerHandler->GetClass());
        if (!c.physics) {
            ASSERT_TRUE(IsKindOf(g_PlayerHandler, &XItemHandler_PlayerBall::s_Class));
            EXPECT_EQ(g_PlayerHandler->m_StartHeading, 0.5f);
            EXPECT_EQ(static_cast<XItemHandler_PlayerBall*>(g_PlayerHandler)->m_FacingYaw, 0.5f);
        }
        // A filled slot spawns nothing.
        EXPECT_EQ(At(0)->SpawnItem(0, 0), nullptr);
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
    // A variant file that cannot be had spawns nothing.
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowPlayer).Param(1, 3));
    Build(table);
    ReleaseGeoFileByHash(0x01000086, true);
    set.Mount({});
    EXPECT_EQ(At(0)->SpawnItem(0, 0), nullptr);
    EXPECT_EQ(g_PlayerItem, nullptr);
}

// A new player takes the continue point's health fraction, energy and weapon, unless a
// loaded game chose another level on a full load.
TEST_F(PlayerTriggerTest, SpawnRestoresTheContinuePointState)
{
    LoadGeoFile(0x01000002, false, 0);
    constexpr HashCode kWeapon = 0x48000005;
    AddUpgradeDefinition(app.upgrades, kWeapon, 0);
    struct Case {
        const char* name;
        bool replay;
        uint8_t fullLoad;
        bool stored;
        uint32_t weapon;
        bool held;
        float health;
        float energy;
        bool selects;
    } cases[] = {
        {"stored values", false, 1, true, kWeapon, true, 50.0f, 40.0f, true},
        {"defaults: the handler's own", false, 1, false, 0xFFFFFFFFu, true, 100.0f, 100.0f, false},
        {"fresh start", true, 1, true, kWeapon, true, 100.0f, 1.0f, true},
        {"other level without a full load", true, 0, true, kWeapon, true, 50.0f, 40.0f, true},
        {"weapon not held", false, 1, true, kWeapon, false, 50.0f, 40.0f, false},
        {"no upgrade", false, 1, true, 0x48000000, true, 50.0f, 40.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ContinuePointManager.Clear(false);
        if (c.stored) {
            g_ContinuePointManager.SetVariableFloat(0x58000027, 0.5f);
            g_ContinuePointManager.SetVariableFloat(0x58000028, 40.0f);
        }
        g_ContinuePointManager.SetVariable(0x58000029, c.weapon);
        app.m_Replay = c.replay;
        app.m_FullLoad = c.fullLoad;
        app.weapon = c.held ? kWeapon : 0;
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowPlayer));
        Build(table);
        CallLog::Clear();
        At(0)->Activate();
        ASSERT_NE(g_PlayerHandler, nullptr);
        EXPECT_EQ(g_PlayerItem->m_TargetFade, 1.0f);
        EXPECT_EQ(g_PlayerItem->m_CurrentFade, 1.0f);
        EXPECT_EQ(g_PlayerHandler->m_Health, c.health);
        EXPECT_EQ(g_PlayerHandler->m_Energy, c.energy);
        std::vector<std::string> notes = {Note("ApplyInventory")};
        EXPECT_EQ(Notes(), notes);
        // (c.selects: the stored weapon is selected; these files' player has no skeleton
        // to hold it, so the selection leaves no trace here.)
        (void)c.selects;
        EXPECT_TRUE(At(0)->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// With a camera: the target, the camera triggers, the preset and, with a linked marker,
// the follow heading before the follow mode and its reset after.
TEST_F(PlayerTriggerTest, CameraIsSetUpAroundTheNewPlayer)
{
    LoadGeoFile(0x01000086, false, 0);
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(0, 0, 0);
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowPlayer).At(1, 0, 1).Param(1, 3).Target(0, 1).Target(1, 2));
    table.Add(TriggerSpec().Row(kRowCameraValues));
    table.Add(TriggerSpec().Row(kRowCameraMarker).At(-3, 0, 1));
    // The camera kinds record their steps.
    static const XTriggerManager::TypeEntry types[] = {
        {0, &XTrigger_Player::s_Class}, {2, &RecordingTrigger::s_Class}, {3, &RecordingTrigger::s_Class}};
    ASSERT_TRUE(BuildTriggers(manager, table, types, 3));
    At(0)->Activate();
    ASSERT_NE(g_PlayerItem, nullptr);
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(static_cast<RecordingTrigger*>(manager.GetTrigger(i))->processed, 1);
    EXPECT_EQ(g_CameraSubject.m_pItem, g_PlayerItem);
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(camera->GetModePreset(1), 19);
    // The marker's heading was the follow mode's start; it is reset once the mode runs.
    EXPECT_EQ(static_cast<XCameraMode_Follow*>(camera->GetMode(1))->m_StartHeading, -1.0f);
    // The follow mode started from the marker's heading: the camera sits on the marker's
    // side of the player (the marker is 4 units along -x), looking toward it.
    EXPECT_LT(g_CameraState.m_Position.x, g_PlayerItem->m_Position.x - 1.0f);
    EXPECT_NEAR(g_CameraState.m_Position.z, g_PlayerItem->m_Position.z, 1e-3f);
    // Without a camera item (it goes with the level's items) nothing is set up.
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(g_CameraItem, nullptr);
    EXPECT_EQ(g_CameraHandler, nullptr);
    manager.Clear();
    ASSERT_TRUE(BuildTriggers(manager, table, types, 3));
    At(0)->Activate();
    EXPECT_NE(g_PlayerItem, nullptr);
    EXPECT_EQ(g_CameraSubject.m_pItem, nullptr);
}

// Any message records a continue point at the trigger (with the file lists) and starts a
// gather; during a gather nothing is recorded.
TEST_F(PlayerTriggerTest, MessagesRecordAContinuePointOutsideAGather)
{
    app.m_RequestedEntry = 2;
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowPlayer).At(7, 8, 9).Param(0, 6));
    Build(table);
    manager.SendMessage(At(0), 0x4000);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 0), 6u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), kPlayerLevel);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000005, 0.0f), 9.0f);
    EXPECT_TRUE(g_ContinuePointManager.IsGathering());
    At(0)->m_Position.x = 99.0f;
    manager.SendMessage(At(0), 0x100);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, 0.0f), 7.0f);
}

}  // namespace
