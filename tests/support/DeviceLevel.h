#pragma once
// A small running level for tests of device triggers and their handlers: an application
// in its level state whose current level is a mounted geometry file holding a device
// script (labels 0 and 1 at frames 10 and 20 of 60, 30 frames a second), a script
// without labels and a plain entity; the game's triggers are built from a trigger table
// through the game's type table. The player item and handler are made on request.
// Everything goes with the fixture. Header-only: only the game's tests include it.
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace TestSupport {

// The application of the small level: the inventory tables and, when a test opens it, the
// character table the boss code spawns its characters from (released with the fixture).
struct DeviceLevelApp : InventoryApp {
    XGeoFileHandle* GetDataHandle(int32_t which) override
    {
        return which == kCharacterTable && characterTable.IsBound() ? &characterTable : nullptr;
    }
    XGeoFileHandle characterTable;
};

class DeviceLevel : public ::testing::Test {
public:
    static constexpr HashCode kLevel = 0x01000010;
    static constexpr HashCode kDeviceScript = 0x04000001, kPlainScript = 0x04000002, kModel = 0x02000001;
    static constexpr HashCode kLabel0 = 0x56000001, kLabel1 = 0x56000002;
    static constexpr uint32_t kLabelEvent = 0x1600000D;

protected:
    // Extra objects of the level file (fluid meshes, clock scripts) before it is built.
    virtual void AddToLevel(GeoFileBuilder& b) { (void)b; }

    void SetUp() override
    {
        app.m_CurrentLevel = int32_t(kLevel);
        app.m_CurrentState = XGameApp::kStateLevel;
        GeoFileBuilder b(kLevel);
        ScriptSpec device;
        device.frameRate = 30.0f;
        device.events = {ScriptSpec::HandlerEvent(10, kLabelEvent, {kLabel0}),
                         ScriptSpec::HandlerEvent(20, kLabelEvent, {kLabel1}), ScriptSpec::Short(18, 60)};
        b.AddScript(kDeviceScript, device);
        ScriptSpec plain;
        plain.events = {ScriptSpec::Short(18, 60)};
        b.AddScript(kPlainScript, plain);
        b.AddEntityEntry(kModel, b.AddEntity(0));
        AddToLevel(b);
        set.Mount({{kLevel, GeoFileSet::Bytes(b)}});
        ASSERT_NE(LoadGeoFile(kLevel, false, 0), nullptr);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        app.characterTable.Release();
        manager.Clear();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        g_CameraItem = nullptr;
        ReleaseGeoFileByHash(kLevel, true);
    }
    // Builds the table's triggers; returns the first as T.
    template <typename T = KWTrigger>
    T* Build(const TriggerTableBuilder& table)
    {
        manager.Clear();
        EXPECT_TRUE(BuildGameTriggers(manager, table));
        return static_cast<T*>(manager.GetTrigger(0));
    }
    template <typename T = KWTrigger>
    T* Build(const TriggerSpec& spec)
    {
        TriggerTableBuilder table;
        table.Add(spec);
        return Build<T>(table);
    }
    template <typename T = KWTrigger>
    T* At(int i) const
    {
        return static_cast<T*>(manager.GetTrigger(i));
    }
    // The player item at the position with the stand-in player handler.
    XItemHandler_Player* MakePlayer(const KWVector& position = {0, 0, 0, 1})
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        auto* handler = static_cast<XItemHandler_Player*>(XItemHandler_Player::Create());
        item->SetHandler(handler);
        item->m_Position = position;
        g_GameItemEnv.AddItemLast(item, 0);
        g_PlayerItem = item;
        g_PlayerHandler = handler;
        return handler;
    }
    // A handler event record (kind 11, 56 bytes) with the id and arguments.
    static std::vector<uint8_t> Event(uint32_t id, std::vector<uint32_t> args = {})
    {
        std::vector<uint8_t> r(56, 0);
        r[0] = 11;
        r[1] = 56;
        std::memcpy(&r[12], &id, 4);
        for (size_t i = 0; i < args.size() && i < 8; ++i) std::memcpy(&r[20 + 4 * i], &args[i], 4);
        return r;
    }
    static int Post(KWItemHandler* h, const std::vector<uint8_t>& record, uintptr_t value = 0)
    {
        return h->PostEvent(reinterpret_cast<uintptr_t>(record.data()), value);
    }

    DeviceLevelApp app;
    GeoFileSet set;
    XTriggerManager manager;
};

}  // namespace TestSupport
