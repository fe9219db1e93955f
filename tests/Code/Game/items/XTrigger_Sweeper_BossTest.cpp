// The final sweeper fight on a small level: the controller binds its machines (four,
// five or six links; restored hit points), keeps its continue-point record, orders waves
// from the arena's wave table (short tables give none), opens a machine after more than
// five releases (none when all are destroyed), starts the final phase at stage 10, and
// hands out a health pickup only while the player is hurt; the machine's two state
// machines, its hits and its hatch; the rider's hops, choices, hits and defeat; the
// missile.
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

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace TestSupport;
using Machine = XItemHandler_Sweeper_Boss;
using Rider = XItemHandler_Sweeper_Boss_Corvax;
using Controller = XTrigger_Sweeper_Boss_Controller;

// Class-table rows of the machine (type 18) and controller (type 19) kinds.
constexpr uint32_t kSweeperRowMachine = 86, kSweeperRowController = 87;
constexpr HashCode kSweeperMachineModel = 0x02000050;

const XTriggerManager::TypeEntry kSweeperTypes[] = {
    {0, &RecordingTrigger::s_Class}, {18, &XTrigger_Sweeper_Boss::s_Class}, {19, &Controller::s_Class}};

// A wave table of `bytes` bytes: every pair {1, 2} except machine 3's (kind -1) and
// machine 4's (count 0); rows may be changed by `edit`.
std::vector<uint8_t> SweeperWaveTable(size_t bytes, const std::function<void(std::vector<uint8_t>&)>& edit = {})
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
    // The arena file (wave table, state scripts, pickup, missile and blast) and the
    // rider's file.
    void MountFiles(const std::vector<uint8_t>& waveTable)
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
        set.Mount({{Controller::kArenaFile, GeoFileSet::Bytes(arena)}, {Controller::kBossFile, GeoFileSet::Bytes(boss)}});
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
    // A fight with five machines, bound, and its rider.
    Controller* StartFight()
    {
        MountFiles(SweeperWaveTable(Controller::kWaveTableBytes));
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

// ----- Binding, record -----

TEST_F(SweeperBossTest, BindsAtMostFiveLinkedMachinesOnce)
{
    MountFiles(SweeperWaveTable(Controller::kWaveTableBytes));
    for (int machines : {4, 5, 6}) {
        SCOPED_TRACE(machines);
        Controller* c = BuildFight(machines);
        hud.m_SuspendedMask = XTrigger_Sweeper_Boss::kBossBar;
        c->ProcessKind();
        const int bound = machines < 5 ? machines : 5;
        ASSERT_EQ(c->GetPartCount(), bound);
        EXPECT_EQ(hud.m_SuspendedMask & XTrigger_Sweeper_Boss::kBossBar, 0u) << "a machine shows the boss bar";
        EXPECT_EQ(c->m_MaxStage, Controller::kTopStage);
        EXPECT_NE(c->m_pWaveTable, nullptr);
        for (int i = 0; i < bound; ++i) {
            Machine* m = c->GetPart(i);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->m_PartIndex, i);
            EXPECT_EQ(m->m_pController, c);
            EXPECT_EQ(m->m_HitPoints, 1);
            EXPECT_NE(m->m_pMainAnimator, nullptr);
            EXPECT_NE(m->m_pHatchAnimator, nullptr);
        }
        EXPECT_EQ(c->GetPart(bound), nullptr);
        if (machines == 6) {
            EXPECT_EQ(At<XTrigger_Sweeper_Boss>(6)->GetItem(), nullptr) << "the sixth is not bound";
        }
        Machine* first = c->GetPart(0);
        c->ProcessKind();
        EXPECT_EQ(c->GetPart(0), first);
        EXPECT_EQ(c->GetPartCount(), bound);
        // A machine whose item goes leaves its place empty.
        XItem* gone = c->GetPart(bound - 1)->GetItem();
        g_GameItemEnv.RemoveItem(gone);
        delete gone;
        EXPECT_EQ(c->GetPart(bound - 1), nullptr);
        c->m_ReleasedCount = 6;
        c->ProcessKind();
    }
}

TEST_F(SweeperBossTest, RecordRoundTripsAndRestoresDestroyedMachines)
{
    MountFiles(SweeperWaveTable(Controller::kWaveTableBytes));
    Controller* c = BuildFight(5);
    auto words = [](XBinaryBuffer& buffer) {
        std::vector<int32_t> w(6);
        std::memcpy(w.data(), buffer.GetData(), 24);
        return w;
    };
    XBinaryBuffer fresh;
    ASSERT_EQ(c->SaveState(fresh), 24);
    EXPECT_EQ(words(fresh), (std::vector<int32_t>{5, 1, 1, 1, 1, 1}));

    XBinaryBuffer saved;
    for (int32_t w : {8, 1, 0, 1, 0, 1}) saved.AppendValue(w);
    for (int32_t size : {20, 28}) {
        saved.SetReadPosition(0);
        EXPECT_FALSE(c->LoadState(saved, size, 0));
    }
    EXPECT_EQ(c->m_Stage, 5);
    saved.SetReadPosition(0);
    ASSERT_TRUE(c->LoadState(saved, 24, 0));
    c->ResetAfterRestore();
    c->ProcessKind();
    ASSERT_EQ(c->GetPartCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c->GetPart(i)->IsDestroyed(), i == 1 || i == 3) << i;
    c->ProcessKind();
    EXPECT_EQ(c->m_Stage, 8) << "the restored stage already counts the destroyed machines";
    const uint8_t down[5] = {0, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(app.m_FinalBossStatus.m_PartDown, down, 5), 0);
    XBinaryBuffer again;
    c->SaveState(again);
    EXPECT_EQ(words(again), (std::vector<int32_t>{8, 1, 0, 1, 0, 1}));
}

// ----- Machine -----

TEST_F(SweeperBossTest, MachineCountsHitsOnlyWhileOpen)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(0);
    for (int32_t state : {1, 2, 4, 5, 7}) {
        m->m_MainState = state;
        EXPECT_FALSE(m->OnHit()) << state;
    }
    EXPECT_EQ(m->m_HitPoints, 1);
    EXPECT_EQ(c->m_Stage, 5);

    m->m_MainState = Machine::MAIN_OPEN;
    m->m_HitPoints = 2;
    EXPECT_TRUE(m->OnHit());
    EXPECT_EQ(m->m_MainState, Machine::MAIN_HIT);
    EXPECT_EQ(c->m_Stage, 6);
    m->SetMainState(Machine::MAIN_OPEN);
    EXPECT_TRUE(m->OnHit());
    EXPECT_TRUE(m->IsDestroyed());
    EXPECT_EQ(c->m_Stage, 7);

    c->m_Stage = Controller::kTopStage;
    Machine* other = c->GetPart(1);
    other->SetMainState(Machine::MAIN_OPEN);
    EXPECT_TRUE(other->OnHit());
    EXPECT_EQ(c->m_Stage, Controller::kTopStage) << "the stage stops at 15";
}

TEST_F(SweeperBossTest, MachineMainStatesFollowTheirOwnScriptsSignal)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(2);
    KWItemAnimator* closed = m->m_pMainAnimator;
    m->m_OpenOrder = Machine::kOrderNow;
    m->UpdateMainState();
    ASSERT_EQ(m->m_MainState, Machine::MAIN_OPENING);
    ASSERT_NE(m->m_pMainAnimator, closed);
    EXPECT_NE(closed->m_Flags & KWPlacementItem::FLAG_REMOVE, 0) << "the old script is marked for removal";

    const auto signal = SignalEvent(1.0f);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    Post(m, signal, 0);
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPENING) << "only the main script's signal counts";
    EXPECT_EQ(m->m_HatchSignal, 1);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pMainAnimator));
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_OPEN);
    EXPECT_EQ(m->m_MainSignal, 0) << "a change clears the signal";
    EXPECT_EQ(m->m_OpenOrder, 0);

    // Open while the timer is above 0: 4 seconds are 240 frames.
    m->m_OpenTimer = Controller::kOpenSeconds;
    int frames = 0;
    while (m->m_MainState == Machine::MAIN_OPEN && frames < 400) m->UpdateMainState(), ++frames;
    EXPECT_GE(frames, 241);
    EXPECT_LE(frames, 242);
    EXPECT_EQ(m->m_MainState, Machine::MAIN_CLOSING);
    Post(m, signal, reinterpret_cast<uintptr_t>(m->m_pMainAnimator));
    m->UpdateMainState();
    EXPECT_EQ(m->m_MainState, Machine::MAIN_CLOSED);
}

TEST_F(SweeperBossTest, HatchReleasesTheOrderedWaveAfterItsDelay)
{
    Controller* c = StartFight();
    Machine* m = c->GetPart(1);
    m->m_HatchOrder = Machine::kOrderNow;
    m->m_WaveRow = 30;
    m->m_HatchDelay = 20.0f;
    c->m_ReleasedCount = 0;
    for (int i = 0; i < 20; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSED);
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPENING);
    EXPECT_EQ(c->m_ReleasedCount, 2);
    EXPECT_EQ(m->m_WaveRow, -1);
    EXPECT_EQ(m->m_HatchOrder, 0);

    Post(m, SignalEvent(1.0f), reinterpret_cast<uintptr_t>(m->m_pHatchAnimator));
    m->UpdateHatchState();
    ASSERT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    // An item of list 8 near the machine holds the hatch open.
    auto* near = static_cast<XItem*>(XItem::Create());
    near->m_Position = m->GetItem()->m_Position;
    g_GameItemEnv.AddItemLast(near, 0);
    SetItemListMask(near, 1u << Machine::kHatchBlockList);
    for (int i = 0; i < 80; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    near->m_Position.x += 10.5f;
    for (int i = 0; i < 49; ++i) m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_OPEN);
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSING);
}

TEST_F(SweeperBossTest, SpecialWaveEntryEnablesLinkFiveAndOpensNoHatch)
{
    MountFiles(SweeperWaveTable(Controller::kWaveTableBytes, [](std::vector<uint8_t>& t) {
        t[40 * Controller::kWaveRowBytes] = 6;  // row 40, machine 0
    }));
    Controller* c = BuildFight(5);
    c->ProcessKind();
    Machine* m = c->GetPart(0);
    c->OrderWave(m, 40, 0.0f);
    c->m_ReleasedCount = 0;
    m->UpdateHatchState();
    EXPECT_EQ(m->m_HatchState, Machine::HATCH_CLOSED);
    EXPECT_EQ(c->m_ReleasedCount, 2);
    EXPECT_EQ(c->m_SpecialRequested, 1);
    EXPECT_EQ(Recording(6)->messages, (std::vector<RecordingTrigger::Message>{{1, c->m_MapIndex}}))
        << "enabled once: the second monster finds it enabled";
    EXPECT_EQ(c->CountLivingCharacters(), 1);
}

// ----- Director -----

TEST_F(SweeperBossTest, DirectorOrdersEachMachinesPairOfTheDrawnRow)
{
    Controller* c = StartFight();
    KWRandom predict = g_Random;
    const int32_t row = int32_t(predict.Next() % 5) + 5 * 5;
    c->ProcessKind();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Machine* m = c->GetPart(i);
        const bool ordered = i < 3;  // machine 3's kind is -1, machine 4's count 0
        EXPECT_EQ(m->m_WaveRow, ordered ? row : -1);
        EXPECT_EQ(m->m_HatchOrder, ordered ? Machine::kOrderNow : 0);
        if (ordered) {
            EXPECT_EQ(m->m_HatchDelay, 20.0f * float(i));
        }
    }
    // A busy hatch holds the next wave back.
    c->GetPart(0)->m_WaveRow = 3;
    c->ProcessKind();
    EXPECT_EQ(c->GetPart(0)->m_WaveRow, 3);
}

TEST_F(SweeperBossTest, ShortOrMissingWaveTableOrdersNothing)
{
    for (size_t bytes : {size_t(0), size_t(Controller::kWaveTableBytes - 1)}) {
        SCOPED_TRACE(bytes);
        MountFiles(SweeperWaveTable(bytes));
        Controller* c = BuildFight(5);
        c->ProcessKind();
        ASSERT_EQ(c->GetPartCount(), 5);
        EXPECT_EQ(c->m_pWaveTable, nullptr);
        c->ProcessKind();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c->GetPart(i)->m_WaveRow, -1);
        manager.Clear();
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(Controller::kArenaFile, true);
    }
}

TEST_F(SweeperBossTest, MoreThanFiveReleasesOpenOneMachineThatStands)
{
    Controller* c = StartFight();
    auto opened = [&] {
        int n = 0;
        for (int i = 0; i < 5; ++i) n += c->GetPart(i)->m_OpenOrder == Machine::kOrderNow;
        return n;
    };
    c->m_ReleasedCount = 5;
    c->ProcessKind();
    EXPECT_EQ(opened(), 0);
    c->m_ReleasedCount = 6;
    c->ProcessKind();
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(c->m_ReleasedCount, 0);
    for (int i = 0; i < 5; ++i)
        if (c->GetPart(i)->m_OpenOrder) {
            EXPECT_EQ(c->GetPart(i)->m_OpenTimer, 4.0f);
        }

    // While a machine is busy none opens; with four destroyed the fifth opens; with all
    // destroyed none does and the director goes on.
    for (int i = 0; i < 5; ++i) c->GetPart(i)->m_OpenOrder = 0;
    c->GetPart(2)->m_MainState = Machine::MAIN_OPENING;
    c->m_ReleasedCount = 6;
    c->ProcessKind();
    EXPECT_EQ(opened(), 0);
    for (int i = 0; i < 4; ++i) c->GetPart(i)->m_MainState = Machine::MAIN_DESTROYED;
    c->ProcessKind();
    EXPECT_EQ(c->GetPart(4)->m_OpenOrder, Machine::kOrderNow);
    c->GetPart(4)->m_OpenOrder = 0;
    c->GetPart(4)->m_MainState = Machine::MAIN_DESTROYED;
    c->m_ReleasedCount = 6;
    c->ProcessKind();
    EXPECT_EQ(opened(), 0);
}

TEST_F(SweeperBossTest, StageTenStartsTheFinalPhase)
{
    for (bool withLink : {true, false}) {
        SCOPED_TRACE(withLink);
        MountFiles(SweeperWaveTable(Controller::kWaveTableBytes));
        Controller* c = BuildFight(5, !withLink);
        c->Activate();
        c->ProcessKind();
        Rider* rider = c->GetBoss();
        ASSERT_NE(rider, nullptr);
        EXPECT_EQ(rider->m_pController, c);
        EXPECT_EQ(c->GetItem()->m_Scale.x, 2.5f);
        rider->UpdateActive();
        const KWVector seat = c->GetPart(2)->GetItem()->m_Position;
        EXPECT_EQ(c->GetItem()->m_Position.y, seat.y - 6.0f) << "hidden below its seat";
        EXPECT_EQ(app.m_FinalBossStatus.m_BossHitsLeft, 5);

        c->m_Stage = 9;
        c->ProcessKind();
        EXPECT_EQ(rider->m_FinalPhase, 0);
        c->m_Stage = 10;
        c->ProcessKind();
        EXPECT_EQ(rider->m_FinalPhase, 1);
        EXPECT_EQ(app.m_FinalBossStatus.m_Phase, 1);
        if (withLink) {
            EXPECT_EQ(Recording(7)->messages, (std::vector<RecordingTrigger::Message>{{1, c->m_MapIndex}}));
        }
        rider->UpdateActive();
        EXPECT_EQ(c->GetItem()->m_Position.y, seat.y + 3.0f) << "out on its seat";
        manager.Clear();
        g_GameItemEnv.ClearLevelItems();
        app.m_FinalBossStatus = {};
    }
}

TEST_F(SweeperBossTest, HealthPickupOnlyWhileThePlayerIsHurtAndOneAtATime)
{
    Controller* c = StartFight();
    XItemHandler_Player* player = MakePlayer();
    player->m_Health = player->m_MaxHealth;
    c->m_PickupTimer = 0.0f;
    c->ProcessKind();
    EXPECT_EQ(c->m_pPickup, nullptr);
    EXPECT_GE(c->m_PickupTimer, 5.0f);

    player->m_Health = player->m_MaxHealth - 1.0f;
    c->m_PickupTimer = 0.0f;
    c->ProcessKind();
    XItem* pickup = c->m_pPickup;
    ASSERT_NE(pickup, nullptr);
    EXPECT_TRUE(IsKindOf(pickup->m_pHandler, &XItemHandler_FinalBossHealth::s_Class));
    EXPECT_EQ(pickup->m_Position.z, 5.0f);
    EXPECT_LE(std::fabs(pickup->m_Position.x), 30.0f);
    c->m_PickupTimer = 0.0f;
    c->ProcessKind();
    EXPECT_EQ(c->m_pPickup, pickup) << "no second pickup while one lies in the arena";

    auto* health = static_cast<XItemHandler_FinalBossHealth*>(pickup->m_pHandler);
    EXPECT_EQ(health->m_pController, c);
    Post(health, Event(XItemHandler_FinalBossHealth::kEventCollect, {0xFFFFFFFFu, 0}));
    EXPECT_EQ(c->m_pPickup, nullptr);
}

// The pickup spins 2 degrees a frame about its vertical axis (its other angles 0) and
// counts its ten seconds down. While they last, its flag wait holds the script (no hit
// yet); once they are over the wait lets the script on, and a collection still frees the
// arena for the next pickup.
TEST_F(SweeperBossTest, HealthPickupSpinsAndStopsWaitingAfterItsLifetime)
{
    using Health = XItemHandler_FinalBossHealth;
    Controller* c = StartFight();
    XItemHandler_Player* player = MakePlayer();
    player->m_Health = player->m_MaxHealth - 1.0f;
    c->m_PickupTimer = 0.0f;
    c->ProcessKind();
    XItem* pickup = c->m_pPickup;
    ASSERT_NE(pickup, nullptr);
    auto* health = static_cast<Health*>(pickup->m_pHandler);
    pickup->SetRotation({0.2f, 0.0f, 0.3f, 0.0f});
    health->Update();
    EXPECT_EQ(pickup->m_Rotation.x, 0.0f);
    EXPECT_EQ(pickup->m_Rotation.z, 0.0f);
    EXPECT_FLOAT_EQ(pickup->m_Rotation.y, Health::kSpinStep);
    const auto wait = Event(Health::kEventWaitHit, {0});
    struct Step {
        int frames;  // updates before the wait is asked
        int answer;
    };
    // 590 frames leave a sixth of a second; 20 more are past the end.
    const Step steps[] = {{1, 1}, {588, 1}, {20, 0}};
    int frames = 1;
    for (const Step& st : steps) {
        for (int i = 0; i < st.frames; ++i) health->Update();
        frames += st.frames;
        EXPECT_EQ(Post(health, wait), st.answer) << frames;
        EXPECT_NEAR(pickup->m_Rotation.y, WrapAngle(float(frames) * Health::kSpinStep), 1e-3f) << frames;
    }
    EXPECT_LT(health->m_Lifetime, 0.0f);
    EXPECT_EQ(Post(health, Event(Health::kEventCollect, {0xFFFFFFFFu, 0})), 0);
    EXPECT_EQ(c->m_pPickup, nullptr);
}

// ----- Rider -----

class SweeperRiderTest : public SweeperBossTest {
protected:
    void SetUp() override
    {
        SweeperBossTest::SetUp();
        c = StartFight();
        c->Activate();
        rider = c->GetBoss();
        ASSERT_NE(rider, nullptr);
        rider->m_FinalPhase = 1;
    }
    Controller* c = nullptr;
    Rider* rider = nullptr;
};

TEST_F(SweeperRiderTest, HitsCountOnlyWhileVulnerableAndTheFifthDefeats)
{
    // The player's trigger (link 0 to a recording trigger) owns the player item.
    MakePlayer({0, 0, 20, 1});
    g_PlayerItem->SetOwnerTrigger(Recording(7));
    Recording(7)->SetLink(0, Recording(6));

    rider->m_BossState = Rider::STATE_POPPED_UP;
    rider->UpdateActive();
    EXPECT_EQ(rider->m_Vulnerable, 0) << "popped up without a signal";
    EXPECT_FALSE(rider->OnHit());
    Signal(rider, 1.0f);
    rider->UpdateActive();
    ASSERT_EQ(rider->m_Vulnerable, 1);
    rider->m_FinalPhase = 0;
    EXPECT_FALSE(rider->OnHit());
    rider->m_FinalPhase = 1;
    for (int hit = 1; hit <= 4; ++hit) {
        rider->m_Vulnerable = 1;
        rider->m_BossState = Rider::STATE_ATTACK_A;
        ASSERT_TRUE(rider->OnHit()) << hit;
        EXPECT_EQ(rider->m_BossState, Rider::STATE_HIT);
        EXPECT_FALSE(rider->OnHit()) << "not again while hit";
        EXPECT_EQ(c->m_Stage, 5 + hit);
    }
    rider->m_Vulnerable = 1;
    rider->m_BossState = Rider::STATE_ATTACK_B;
    Recording(6)->messages.clear();
    ASSERT_TRUE(rider->OnHit());
    EXPECT_EQ(rider->m_BossState, Rider::STATE_DEFEATED);
    EXPECT_EQ(rider->m_HitsLeft, 0);
    EXPECT_EQ(Recording(6)->messages.size(), 1u);
    EXPECT_EQ(Recording(6)->messages[0].message, 1u);
    rider->UpdateActive();
    EXPECT_EQ(app.m_FinalBossStatus.m_BossHitsLeft, 0);

    // Without the player trigger's link 0 the defeating hit does not count.
    rider->m_HitsLeft = 1;
    rider->m_BossState = Rider::STATE_ATTACK_A;
    rider->m_Vulnerable = 1;
    Recording(7)->SetLink(0, nullptr);
    const uint8_t stage = c->m_Stage;
    EXPECT_FALSE(rider->OnHit());
    EXPECT_EQ(c->m_Stage, stage);
}

TEST_F(SweeperRiderTest, HopsOneMachineAtATimeAndPopsUpAtItsTarget)
{
    rider->m_BossState = Rider::STATE_HOPPING;
    rider->m_AnimFlags[1] = 0;
    rider->UpdateActive();  // seated at machine 2; a new target is drawn
    ASSERT_EQ(rider->m_Seated, 1);
    ASSERT_NE(rider->m_TargetPart, 2);
    const KWVector seat2 = c->GetPart(2)->GetItem()->m_Position;
    EXPECT_EQ(c->GetItem()->m_Position.x, seat2.x);
    // Hops to the drawn target, then to the far end the other way: each hop one machine,
    // facing along the row (+x up, -x down).
    const uint8_t drawn = rider->m_TargetPart;
    for (const uint8_t target : {drawn, uint8_t(drawn > 2 ? 0 : 4)}) {
        SCOPED_TRACE(int(target));
        if (target != drawn) {
            // Seated again on its machine, then sent to the target.
            rider->m_TargetPart = rider->m_CurrentPart;
            rider->m_BossState = Rider::STATE_HOPPING;
            rider->UpdateActive();
            ASSERT_EQ(rider->m_Seated, 1);
        }
        rider->m_TargetPart = target;
        const int step = target > rider->m_CurrentPart ? 1 : -1;
        int guard = 0;
        while (rider->m_BossState == Rider::STATE_HOPPING && guard++ < 20) {
            Signal(rider, 1.0f);
            const uint8_t before = rider->m_CurrentPart;
            rider->UpdateActive();  // the hop ends: unseated
            if (rider->m_BossState != Rider::STATE_HOPPING) break;
            EXPECT_EQ(rider->GetSignal(), 0);
            rider->UpdateActive();  // the next hop
            EXPECT_EQ(int(rider->m_CurrentPart), int(before) + step);
            EXPECT_NEAR(c->GetItem()->m_Rotation.y, float(step) * 1.5707964f, 1e-6f);
        }
        EXPECT_EQ(rider->m_BossState, Rider::STATE_POPPED_UP);
        EXPECT_EQ(rider->m_CurrentPart, target);
    }
}

TEST_F(SweeperRiderTest, ChoosesAfterFiftyFramesThenLeaves)
{
    rider->m_BossState = Rider::STATE_CHOOSING;
    for (int i = 0; i < 50; ++i) rider->UpdateActive();
    EXPECT_EQ(rider->m_BossState, Rider::STATE_CHOOSING);
    KWRandom predict = g_Random;
    const uint32_t r = predict.Next() % 100;
    rider->UpdateActive();
    // No monster lives: attack A above 65, else B.
    EXPECT_EQ(rider->m_BossState, r > 65 ? Rider::STATE_ATTACK_A : Rider::STATE_ATTACK_B);
    EXPECT_EQ(rider->m_Vulnerable, 0);
    rider->UpdateActive();
    EXPECT_EQ(rider->m_Vulnerable, 1) << "vulnerable while it attacks";
    rider->m_BossState = Rider::STATE_CHOOSING;
    rider->UpdateActive();  // step 1
    EXPECT_EQ(rider->m_BossState, Rider::STATE_ATTACK_A);
    rider->m_BossState = Rider::STATE_CHOOSING;
    rider->m_AttackStep = 3;
    rider->UpdateActive();
    EXPECT_EQ(rider->m_BossState, Rider::STATE_LEAVING);
    EXPECT_EQ(rider->m_AttackStep, 0);
}

// ----- Missile -----

TEST_F(SweeperRiderTest, MissileStartsAtTheShootersLocatorAndEndsOnAHit)
{
    XItem* shooter = c->GetPart(0)->GetItem();
    MakePlayer({shooter->m_Position.x, shooter->m_Position.y + 5.0f, 30, 1});  // level with the start
    EXPECT_EQ(XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, nullptr), nullptr);
    EXPECT_EQ(XItemHandler_CorvaxMissile::CreateCorvaxMissile(c->GetItem(), g_PlayerItem), nullptr)
        << "the rider's model here has no missile locator";
    XItem* missile = XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, g_PlayerItem);
    ASSERT_NE(missile, nullptr);
    auto* handler = static_cast<XItemHandler_CorvaxMissile*>(missile->m_pHandler);
    ASSERT_TRUE(IsKindOf(handler, &XItemHandler_CorvaxMissile::s_Class));
    EXPECT_EQ(handler->m_pShooter, shooter);
    EXPECT_EQ(handler->m_pOwnerItem, shooter);
    EXPECT_TRUE(IsKindOf(missile->m_pPhysics, &XItemPhysics_Projectile::s_Class));
    EXPECT_EQ(missile->m_GameListMask & 0x800u, 0x800u);
    EXPECT_EQ(missile->m_Position.y, shooter->m_Position.y + 5.0f);
    const auto* physics = static_cast<const XItemPhysics_Projectile*>(missile->m_pPhysics);
    EXPECT_GT(physics->m_Velocity.z, 0.0f) << "aimed at the player";
    auto* arc = static_cast<XItemPhysics_Projectile*>(XItemPhysics_Projectile::Create());
    arc->SetJumpHeight(4.0f);
    EXPECT_FLOAT_EQ(physics->m_FallSpeed, arc->m_FallSpeed) << "an arc 4 units high";
    delete arc;

    EXPECT_TRUE(handler->OnHit());
    EXPECT_TRUE(missile->IsKilled());
    int blasts = 0;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
        auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
        blasts += item->m_GeoRef.m_Code == XItemHandler_CorvaxMissile::kBlastEntity;
    }
    EXPECT_EQ(blasts, 1);
}

// In flight the missile's impact test runs every frame on its marker: an item of the
// hittable list that the marker touches ends the missile in a blast; one out of reach
// does not.
TEST_F(SweeperRiderTest, MissileExplodesOnAnItemItTouchesInFlight)
{
    XItem* shooter = c->GetPart(0)->GetItem();
    MakePlayer({shooter->m_Position.x, shooter->m_Position.y + 5.0f, 30, 1});
    XItem* missile = XItemHandler_CorvaxMissile::CreateCorvaxMissile(shooter, g_PlayerItem);
    ASSERT_NE(missile, nullptr);
    missile->UpdateAnimators();
    KWLocatorRecord marker{};
    ASSERT_NE(missile->GetLocator(XItemHandler_CorvaxMissile::kImpactMarker, &marker, 0, nullptr), 0u);
    const auto victim = [](const KWVector& at) {
        auto* item = new ShapeItem;
        item->m_Position = at;
        item->SetHandler(new XItemHandler_Script);
        item->records[0x10000010] = {ShapeItem::Sphere(at, 0.5f)};
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, 0x800);
        return item;
    };
    const KWVector at = marker.m_Position;
    victim({at.x + 10.0f, at.y, at.z, 1});
    missile->m_pHandler->Update();
    EXPECT_FALSE(missile->IsKilled()) << "nothing within reach";
    victim({at.x, at.y, at.z + 1.0f, 1});
    missile->m_pHandler->Update();
    EXPECT_TRUE(missile->IsKilled());
    int blasts = 0;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
        const auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
        blasts += item->m_GeoRef.m_Code == XItemHandler_CorvaxMissile::kBlastEntity;
    }
    EXPECT_EQ(blasts, 1);
}

}  // namespace
