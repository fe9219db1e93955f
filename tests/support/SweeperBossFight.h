#pragma once

// The final sweeper fight on a small level, shared by the tests of its controller (items)
// and of its machines, rider and missile (ai). Header-only: only the game's tests include it.
#include "Code/Game/ai/XItemHandler_CorvaxMissile.h"
#include "Code/Game/ai/XItemHandler_FinalBossHealth.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/ShapeItem.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace TestSupport {

// A wave table of `bytes` bytes: every pair {1, 2} except machine 3's (kind -1) and
// machine 4's (count 0); rows may be changed by `edit`.
inline std::vector<uint8_t> SweeperWaveTable(size_t bytes, const std::function<void(std::vector<uint8_t>&)>& edit = {})
{
    std::vector<uint8_t> table(bytes, 0);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const size_t machine = (i / 2) % 5;
        table[i] = machine == 3 ? 0xFF : 1;
        table[i + 1] = machine == 4 ? 0 : 2;
    }
    if (edit) edit(table);
    return table;
}

class SweeperBossTest : public DeviceLevel {
protected:
    using Machine = XItemHandler_Sweeper_Boss;
    using Rider = XItemHandler_Sweeper_Boss_Corvax;
    using Controller = XTrigger_Sweeper_Boss_Controller;

    // Class-table rows of the machine (type 18) and controller (type 19) kinds.
    static constexpr uint32_t kSweeperRowMachine = 86, kSweeperRowController = 87;
    static constexpr HashCode kSweeperMachineModel = 0x02000050;
    static inline const XTriggerManager::TypeEntry kSweeperTypes[] = {
        {0, &RecordingTrigger::s_Class}, {18, &XTrigger_Sweeper_Boss::s_Class}, {19, &Controller::s_Class}};

    // The machines' model carries the rider's seat and a missile start.
    void AddToLevel(GeoFileBuilder& b) override
    {
        const int entity = b.AddEntity(0);
        const auto locators = EntityLocatorBlock(
            {{Rider::kSeatLocator, {0, 3, 0}}, {XItemHandler_CorvaxMissile::kStartLocator, {0, 5, 0}}});
        b.SetOptionalParts(entity, {{5, b.AddBlob(0, locators, 4)}});
        b.AddEntityEntry(kSweeperMachineModel, entity);
    }
    void SetUp() override
    {
        DeviceLevel::SetUp();
        g_Random.Seed(4242);
        g_FrameRate.frameFactor = 1.0f;
        g_Hud = &hud;
    }
    void TearDown() override
    {
        g_Hud = nullptr;
        DeviceLevel::TearDown();
        for (HashCode code : {Controller::kArenaFile, Controller::kBossFile}) ReleaseGeoFileByHash(code, true);
    }
    // The arena file (wave table, state scripts, pickup, missile and blast), the rider's
    // file and any `extra` files.
    void MountFiles(const std::vector<uint8_t>& waveTable, std::vector<GeoFileSet::File> extra = {})
    {
        GeoFileBuilder arena(Controller::kArenaFile);
        if (!waveTable.empty())
            arena.AddEntry(kGeoType20, Controller::kWaveTableEntity, arena.AddBlob(0, waveTable, 4));
        ScriptSpec script;
        script.events = {ScriptSpec::Short(18, 60)};
        for (HashCode code : {0x04000250u, 0x04000258u, 0x04000259u, 0x0400025Au, 0x0400025Bu, 0x0400025Cu,
                              0x0400025Du, 0x0400025Fu, 0x04000260u, 0x04000261u, 0x04000262u, 0x04000022u,
                              XItemHandler_CorvaxMissile::kBlastEntity})
            arena.AddScript(code, script);
        // The missile's model carries its impact marker, a sphere of radius 1.
        ScriptSpec missile;
        missile.channelStates = {2, 1, 1};
        missile.curves = {{0, {}}, {0, {{KW_CURVE_SCALE, 0, {0, 1.0f, 1.0f, 1.0f}, {}}}}};
        missile.events = {ScriptSpec::Collision(0, 60, 1, 2, XItemHandler_CorvaxMissile::kImpactMarker, 0, 0, 1.0f, 0),
                          ScriptSpec::Short(18, 60)};
        arena.AddScript(XItemHandler_CorvaxMissile::kMissileEntity, missile);
        GeoFileBuilder boss(Controller::kBossFile);
        boss.AddEntityEntry(Controller::kBossEntity, boss.AddEntity(0));
        extra.push_back({Controller::kArenaFile, GeoFileSet::Bytes(arena)});
        extra.push_back({Controller::kBossFile, GeoFileSet::Bytes(boss)});
        set.Mount(extra);
    }
    // The controller (0) with `machines` machine links (links 0-4, then 7), its link 5 a
    // disabled recording trigger and link 6 a recording trigger (both unless
    // `noFinalLinks`); the machines follow, 10 units apart.
    Controller* BuildFight(int machines, bool noFinalLinks = false)
    {
        TriggerTableBuilder table;
        TriggerSpec controller = TriggerSpec().Row(kSweeperRowController).At(0, 10, 0);
        for (int i = 0; i < machines; ++i) controller.Target(i < 5 ? i : 7, 1 + i);
        if (!noFinalLinks) controller.Target(5, machines + 1).Target(6, machines + 2);
        table.Add(controller);
        for (int i = 0; i < machines; ++i)
            table.Add(TriggerSpec().Row(kSweeperRowMachine).At(-20.0f + 10.0f * float(i), 0, 0).Entity(int32_t(kSweeperMachineModel)));
        table.Add(TriggerSpec().Row(kRowRecording).State(KWTrigger::STATE_DISABLED));
        table.Add(TriggerSpec().Row(kRowRecording));
        manager.Clear();
        EXPECT_TRUE(BuildTriggers(manager, table, kSweeperTypes, int32_t(std::size(kSweeperTypes))));
        return At<Controller>(0);
    }
    // A fight with five machines, bound, and its rider; `extra` files mounted with it.
    Controller* StartFight(std::vector<GeoFileSet::File> extra = {})
    {
        MountFiles(SweeperWaveTable(Controller::kWaveTableBytes), std::move(extra));
        Controller* c = BuildFight(5);
        c->Activate();
        c->ProcessKind();
        EXPECT_EQ(c->GetPartCount(), 5);
        return c;
    }
    RecordingTrigger* Recording(int i) const { return At<RecordingTrigger>(i); }
    static std::vector<uint8_t> SignalEvent(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return Event(Machine::kEventSignal, {bits});
    }
    static void Signal(Rider* rider, float value) { Post(rider, SignalEvent(value)); }

    XHud hud;
};

}  // namespace TestSupport
