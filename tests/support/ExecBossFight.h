#pragma once

// The executive boss fight on a small level, shared by the tests of its controller (items)
// and of its parts and bomb (ai): the turret skins mounted, the boss kinds' type table, a
// controller linked to parts of the device script and a cut-scene behind it, and items on
// the fight's game item list. Header-only: only the game's tests include it.
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_BossCorvax.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/items/XTrigger_BossExecutive.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/AnimCacheScope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace TestSupport {

// A cut-scene trigger that only records the messages it gets.
class BossTestCutscene : public XTrigger_Cutscene {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        got.push_back({message, sender});
        return kNothing;
    }
    static void* Create() { return CreateOf<BossTestCutscene>(); }
    static const KWClassRecord s_Class;
    std::vector<std::pair<uint32_t, KWTrigger*>> got;
};
inline const KWClassRecord BossTestCutscene::s_Class = {&XTrigger_Cutscene::s_Class, "BossTestCutscene",
                                                        int32_t(sizeof(BossTestCutscene)), &BossTestCutscene::Create,
                                                        nullptr};

class ExecBossTest : public DeviceLevel {
protected:
    // Class-table rows of the boss kinds (type ids 15, 16, 17, 20 and 21).
    static constexpr uint32_t kBossRowPart = 68, kBossRowController = 69, kBossRowCorvax = 72, kBossRowSewer = 75,
                              kBossRowCanon = 76;
    // The game's boss kinds, with a recording trigger (0) and the recording cut-scene (23).
    static inline const XTriggerManager::TypeEntry kBossTypes[] = {
        {0, &RecordingTrigger::s_Class},             {15, &XTrigger_BossExecutive::s_Class},
        {16, &XTrigger_BossExecController::s_Class}, {17, &XTrigger_BossCorvax::s_Class},
        {20, &XTrigger_BossSewer::s_Class},          {21, &XTrigger_BossSewerCanon::s_Class},
        {23, &BossTestCutscene::s_Class}};

    void SetUp() override
    {
        DeviceLevel::SetUp();
        g_Random.Seed(12345);
        g_FrameRate.frameFactor = 1.0f;
        g_Hud = &hud;
        std::vector<GeoFileSet::File> skins;
        for (HashCode code : XItemHandler_BossExec::kTurretSkins)
            skins.push_back({code, GameDataSet::ExecTurretFile(code)});
        set.Mount(skins);
    }
    void TearDown() override
    {
        g_Hud = nullptr;
        DeviceLevel::TearDown();
        ReleaseGeoFileByHash(XItemHandler_BossExec::kBombFile, true);
        for (HashCode code : XItemHandler_BossExec::kTurretSkins) ReleaseGeoFileByHash(code, true);
    }
    void BuildBoss(const TriggerTableBuilder& table)
    {
        manager.Clear();
        ASSERT_TRUE(BuildTriggers(manager, table, kBossTypes, int32_t(std::size(kBossTypes))));
    }
    // An item on game item list 8 with a handler of the class.
    static XItem* ListItem(const KWClassRecord* handlerClass)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->SetHandler(static_cast<KWItemHandler*>(handlerClass->Create()));
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, 1u << XTrigger_BossExecController::kItemList);
        return item;
    }
    // The controller (0) linked to `parts` boss parts (1..parts) of the device script,
    // each activated, and its link 7 to a recording trigger whose link 0 is a cut-scene.
    XTrigger_BossExecController* BuildFight(int parts)
    {
        TriggerTableBuilder table;
        TriggerSpec controller = TriggerSpec().Row(kBossRowController).Target(7, parts + 1);
        for (int i = 0; i < parts; ++i) controller.Target(i, i + 1);
        table.Add(controller);
        for (int i = 0; i < parts; ++i) table.Add(TriggerSpec().Row(kBossRowPart).Entity(int32_t(kDeviceScript)));
        table.Add(TriggerSpec().Row(kRowRecording).Target(0, parts + 2));
        table.Add(TriggerSpec().Row(kRowCutscene));
        BuildBoss(table);
        for (int i = 1; i <= parts; ++i) manager.GetTrigger(i)->Activate();
        return At<XTrigger_BossExecController>(0);
    }
    XItemHandler_BossExec* Part(int i) const
    {
        XItem* item = manager.GetTrigger(i)->GetItem();
        return item ? static_cast<XItemHandler_BossExec*>(item->m_pHandler) : nullptr;
    }
    static uint32_t Send(KWTrigger* t, uint32_t message) { return t->ReceiveMessage(message, nullptr); }

    // The turret skins' anims load into it.
    AnimCacheScope animCache;
    XHud hud;
};

}  // namespace TestSupport
