// The final sweeper fight's controller on a small level: it binds its machines (four,
// five or six links; restored hit points), keeps its continue-point record, orders waves
// from the arena's wave table (short tables give none), opens a machine after more than
// five releases (none when all are destroyed), starts the final phase at stage 10, and
// hands out a health pickup only while the player is hurt. The machines, the rider and
// the missile are tested beside their classes (tests/Code/Game/ai).

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "tests/support/SweeperBossFight.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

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
    // The first machine's flag follows its hit points too.
    c->GetPart(0)->m_HitPoints = 0;
    c->ProcessKind();
    const uint8_t firstDown[5] = {1, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(app.m_FinalBossStatus.m_PartDown, firstDown, 5), 0);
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

// The row is clamped to the table's 70 rows; a pair orders a wave only with a kind of 0
// or more and a count above 0, and a machine outside the five reads nothing.
TEST_F(SweeperBossTest, WaveRowsAreClampedAndOnlyUsablePairsOrder)
{
    MountFiles(SweeperWaveTable(Controller::kWaveTableBytes, [](std::vector<uint8_t>& t) {
        t[0] = 4, t[1] = 3;                                        // row 0, machine 0
        t[69 * Controller::kWaveRowBytes] = 5;                    // row 69, machine 0
        t[69 * Controller::kWaveRowBytes + 1] = 7;
        t[68 * Controller::kWaveRowBytes] = 2;                    // row 68, machine 0
        t[68 * Controller::kWaveRowBytes + 1] = 0xFF;             // count -1
    }));
    Controller* c = BuildFight(5);
    c->ProcessKind();
    struct Case {
        int32_t row, part;
        bool found;
        int32_t kind, count;
    } entries[] = {
        {0, 0, true, 4, 3},   {-7, 0, true, 4, 3},  {69, 0, true, 5, 7}, {200, 0, true, 5, 7},
        {68, 0, true, 2, -1}, {0, 3, true, -1, 2},  {0, 4, true, 1, 0},  {0, 5, false, -1, 0},
        {0, -1, false, -1, 0},
    };
    for (const Case& e : entries) {
        int32_t kind = 99, count = 99;
        EXPECT_EQ(c->GetWaveEntry(e.row, e.part, kind, count), e.found) << e.row << " " << e.part;
        if (e.found) {
            EXPECT_EQ(kind, e.kind) << e.row << " " << e.part;
        }
        EXPECT_EQ(count, e.count) << e.row << " " << e.part << ": no monsters without a pair";
    }

    struct Order {
        int part;
        int32_t row, waveRow;
    } orders[] = {{0, 200, 69}, {0, -7, 0}, {0, 68, -1}, {1, 30, 30}, {3, 30, -1}, {4, 30, -1}};
    for (const Order& o : orders) {
        Machine* m = c->GetPart(o.part);
        m->m_WaveRow = -1;
        m->m_HatchOrder = 0;
        m->m_HatchDelay = 0.0f;
        c->OrderWave(m, o.row, 7.0f);
        EXPECT_EQ(m->m_WaveRow, o.waveRow) << o.part << " row " << o.row;
        EXPECT_EQ(m->m_HatchOrder, o.waveRow >= 0 ? Machine::kOrderNow : 0) << o.part << " row " << o.row;
        EXPECT_EQ(m->m_HatchDelay, o.waveRow >= 0 ? 7.0f : 0.0f) << o.part << " row " << o.row;
    }
    c->OrderWave(nullptr, 0, 0.0f);  // no machine, nothing to order
}

// ----- Director -----

TEST_F(SweeperBossTest, DirectorOrdersEachMachinesPairOfTheDrawnRow)
{
    Controller* c = StartFight();
    KWRandom predict = g_Random;
    const int32_t row = int32_t(predict.Next() % 5) + 5 * 5;
    ASSERT_NE(g_SoundClient, nullptr);
    g_SoundClient->m_DistanceScale = 1.0f;
    c->ProcessKind();
    EXPECT_EQ(g_SoundClient->m_DistanceScale, 2.5f) << "the arena's 3D sounds carry further";
    g_SoundClient->m_DistanceScale = 1.0f;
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
    // A busy hatch holds the next wave back: here only the first machine's.
    for (int i = 1; i < 5; ++i) c->GetPart(i)->m_HatchOrder = 0;
    c->GetPart(0)->m_WaveRow = c->GetPart(1)->m_WaveRow = 3;
    c->ProcessKind();
    EXPECT_EQ(c->GetPart(0)->m_WaveRow, 3);
    EXPECT_EQ(c->GetPart(1)->m_WaveRow, 3);
}

// A wave is ordered only while at most one AI character of list 1 lives (a requested
// special character counts as one).
TEST_F(SweeperBossTest, DirectorWaitsWhileTwoCharactersLive)
{
    Controller* c = StartFight();
    c->m_SpecialRequested = 1;
    auto* living = static_cast<XItem*>(XItem::Create());
    living->SetHandler(static_cast<KWItemHandler*>(XItemHandler_AI_Character::s_Class.Create()));
    g_GameItemEnv.AddItemLast(living, 0);
    SetItemListMask(living, 1u << Controller::kCharacterList);
    ASSERT_EQ(c->CountLivingCharacters(), 2);
    c->ProcessKind();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c->GetPart(i)->m_WaveRow, -1) << i;
    living->Kill();
    ASSERT_EQ(c->CountLivingCharacters(), 1);
    c->ProcessKind();
    EXPECT_NE(c->GetPart(0)->m_WaveRow, -1);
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
        XItem* riderItem = c->GetItem();
        ASSERT_NE(riderItem, nullptr);
        // Made 6 below the trigger at (0, 10, 0), owned by it, with list mask 0x800, lit at 0.8 and
        // starting its first animation.
        EXPECT_EQ(riderItem->m_Position.x, 0.0f);
        EXPECT_EQ(riderItem->m_Position.y, 4.0f);
        EXPECT_EQ(riderItem->m_Position.z, 0.0f);
        EXPECT_EQ(riderItem->m_pOwnerTrigger, c);
        EXPECT_EQ(riderItem->m_GameListMask, 0x800u);
        EXPECT_FLOAT_EQ(riderItem->m_RenderState.colour[0], 0.8f);
        c->Activate();
        EXPECT_EQ(c->GetItem(), riderItem) << "one rider";
        c->ProcessKind();
        Rider* rider = c->GetBoss();
        ASSERT_NE(rider, nullptr);
        EXPECT_EQ(rider->m_NextAnim, 0x09000106u);
        EXPECT_EQ(rider->m_pController, c);
        EXPECT_EQ(c->GetItem()->m_Scale.x, 2.5f);
        EXPECT_EQ(c->GetItem()->m_Scale.y, 2.5f);
        EXPECT_EQ(c->GetItem()->m_Scale.z, 2.5f);
        rider->UpdateActive();
        const KWVector seat = c->GetPart(2)->GetItem()->m_Position;
        EXPECT_EQ(c->GetItem()->m_Position.y, seat.y - 6.0f) << "hidden below its seat";
        EXPECT_EQ(app.m_FinalBossStatus.m_BossHitsLeft, 5);

        // A monster of list 1 is cleared away when the final phase starts (only with link 6).
        auto* monster = static_cast<XItem*>(XItem::Create());
        monster->SetHandler(static_cast<KWItemHandler*>(XItemHandler_AI_Character::s_Class.Create()));
        g_GameItemEnv.AddItemLast(monster, 0);
        SetItemListMask(monster, 1u << Controller::kCharacterList);

        c->m_Stage = 9;
        c->ProcessKind();
        EXPECT_EQ(rider->m_FinalPhase, 0);
        EXPECT_EQ(app.m_FinalBossStatus.m_Phase, 0);
        c->m_Stage = 10;
        c->ProcessKind();
        EXPECT_EQ(rider->m_FinalPhase, 1);
        EXPECT_EQ(app.m_FinalBossStatus.m_Phase, 1);
        EXPECT_EQ(monster->IsKilled(), withLink);
        if (withLink) {
            EXPECT_EQ(Recording(7)->messages, (std::vector<RecordingTrigger::Message>{{1, c->m_MapIndex}}));
        }
        rider->UpdateActive();
        EXPECT_EQ(c->GetItem()->m_Position.y, seat.y + 3.0f) << "out on its seat";

        // From now on a wave is ordered only on a frame the rider asked for a hop.
        if (!monster->IsKilled()) monster->Kill();
        for (int i = 0; i < 5; ++i) c->GetPart(i)->m_HatchOrder = 0, c->GetPart(i)->m_WaveRow = -1;
        rider->m_HopRequest = 0;
        c->ProcessKind();
        EXPECT_EQ(c->GetPart(0)->m_WaveRow, -1);
        KWRandom predict = g_Random;
        const int32_t row = int32_t(predict.Next() % 5) + 10 * 5;
        rider->m_HopRequest = 1;
        c->ProcessKind();
        EXPECT_EQ(rider->m_HopRequest, 0);
        EXPECT_EQ(c->GetPart(0)->m_WaveRow, row);
        EXPECT_EQ(c->m_WaveTimer, 0.0f);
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
    EXPECT_LE(c->m_PickupTimer, 15.0f);
    // The timer counts down in seconds: a sixtieth a frame at frame factor 1, half that at 0.5.
    c->m_PickupTimer = 1.0f;
    c->ProcessKind();
    EXPECT_FLOAT_EQ(c->m_PickupTimer, 1.0f - 1.0f / 60.0f);
    g_FrameRate.frameFactor = 0.5f;
    c->ProcessKind();
    EXPECT_FLOAT_EQ(c->m_PickupTimer, 1.0f - 1.5f / 60.0f);
    g_FrameRate.frameFactor = 1.0f;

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

}  // namespace
