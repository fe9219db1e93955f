// The non-player characters on the AI arena: the states their spawner's flags give them,
// the character table's row, the interaction offer and its message box, what an
// interaction plays or says, and their ends (destructor, RemoveSelf).
#include "Code/Game/ai/XItemHandler_Npc.h"

#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/AI_PeriodicIdle.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Tutorial.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/HudFile.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::AIArena;
using TestSupport::GameDataSet;
using TestSupport::GeoFileBuilder;

constexpr HashCode kNpcTableFile = 0x01000023, kNpcTableEntity = 0x14000005;
// A character file with the seated idle 0x090000EC and the idles 0x09000006, 0x09000007
// and 0x09000009 (not 0x09000008).
constexpr HashCode kNpcFile = 0x01000093;
// One with both seated idles and all five idles.
constexpr HashCode kFullNpcFile = 0x01000094;
constexpr uint32_t kRowFlags = 0x00A0, kSecondRowFlags = 0x0140;
constexpr int32_t kRemarks = 0x45000710, kRemark = 0x45000711;
constexpr HashCode kMission = 0x54000021, kCounter = 0x47000021;
constexpr HashCode kScripts[4] = {0x04000041, 0x04000042, 0x04000043, 0x04000044};

// The character table: item 6 (type 11) two 8-byte rows {file, kRowFlags} and
// {file, kSecondRowFlags}.
GeoFileBuilder NpcTable()
{
    std::vector<GeoFileBuilder::DataItem> items(7, GeoFileBuilder::DataItem{false, 0, {}});
    std::vector<uint8_t> row(16);
    const uint32_t words[4] = {kNpcFile, kRowFlags, kNpcFile, kSecondRowFlags};
    std::memcpy(row.data(), words, 16);
    items[6] = {true, 2, row};
    GeoFileBuilder b(kNpcTableFile);
    b.AddEntry(TestSupport::kGeoType20, kNpcTableEntity, b.AddItemList(0, items));
    return b;
}

GeoFileBuilder NpcCharacter(HashCode code = kNpcFile,
                            std::vector<HashCode> animations = {0x090000EC, 0x09000006, 0x09000007, 0x09000009})
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GameDataSet::AddAICharacterModel(b, animations);
    return b;
}

std::vector<std::string> NpcStateNames(AI_ControllerList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.At(i)->GetName());
    return names;
}

class NpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        ASSERT_TRUE(table.linked);
        ASSERT_TRUE(npcFile.linked);
        ASSERT_TRUE(arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Open(kNpcTableFile, kNpcTableEntity, false));
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        hudFile = TestSupport::MakeHudFile();
        ASSERT_TRUE(hudFile->linked);
        ASSERT_EQ(g_Hud, &arena.m_App.m_Hud);
        picksWereEmpty = g_GameItemEnv.m_RandomPicks.m_Lists.GetCount() == 0;
        previousPick = g_GameItemEnv.m_RandomPicks.m_PreviousPick;
        g_GameItemEnv.m_RandomPicks.AddValue(kRemarks, uint32_t(kRemark));
        TestSupport::AddMissionDefinition(missions, kMission, kCounter);
        TestSupport::AddPickupDefinition(pickups, kCounter, 0, 3);
        player.player->m_Missions.SetDefinitions(&missions);
        player.player->m_Pickups.SetDefinitions(&pickups);
        g_PlayerItem = player.player->GetItem();
        g_PlayerHandler = player.player;
    }
    void TearDown() override
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        for (XItem* item : arena.m_Items) item->SetOwnerTrigger(nullptr);
        for (KWTrigger* t : triggers) delete t;
        KWDisplay::DeleteInstance();
        ClearHudMessageQueue();
        hudFile.reset();
        if (picksWereEmpty)
            g_GameItemEnv.m_RandomPicks.m_Lists.Clear();
        else if (XRandomPickList* list = g_GameItemEnv.m_RandomPicks.FindList(kRemarks))
            list->m_Values.ClearGrowableArray(true);
        g_GameItemEnv.m_RandomPicks.m_PreviousPick = previousPick;
        arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Release();
    }

    template <class T>
    T* Trigger(const KWVector& at = {0, 0, 0, 0})
    {
        auto* t = static_cast<T*>(T::s_Class.Create());
        t->m_Position = at;
        triggers.push_back(t);
        return t;
    }
    // A spawner (class-table row 48: type 11) with the flags and remark table, cut-scene
    // scripts kScripts and a cut-scene trigger at link 3.
    XTrigger_NPC* Spawner(uint32_t flags, uint32_t remarks = kRemarks, int32_t variant = 0)
    {
        auto* t = Trigger<XTrigger_NPC>(arena.At(2, 2));
        t->m_ClassRow = 48;
        t->m_Parameters[0] = uint32_t(variant);
        t->m_Parameters[1] = XTrigger_AI_Character::kNoPath;
        t->m_Parameters[2] = flags;
        t->m_Parameters[3] = remarks;
        for (int k = 0; k < 4; ++k) t->m_Parameters[4 + k] = kScripts[k];
        t->SetLink(3, Trigger<XTrigger_Cutscene>());
        return t;
    }
    XTrigger_Cutscene* CutsceneOf(XTrigger_NPC* spawner) { return static_cast<XTrigger_Cutscene*>(spawner->GetLink(3)); }
    // A spawned non-player character of the file (the NPC file for null) at grid (2, 2).
    XItemHandler_Npc* Spawn(XTrigger_NPC* spawner, KWGeoFile* file = nullptr)
    {
        auto* c = static_cast<XItemHandler_Npc*>(arena.AddCharacter(
            arena.At(2, 2), &XItemHandler_Npc::s_Class, 11, file ? file : npcFile.image.GeoFile()));
        if (!c) return nullptr;
        c->GetItem()->SetOwnerTrigger(spawner);
        spawner->m_pItem = c->GetItem();
        c->OnSpawned(spawner);
        return c;
    }
    // The player stands the distance from the character along x.
    void PlacePlayer(XItemHandler_Npc* c, float distance)
    {
        g_PlayerItem->m_Position = c->GetItem()->m_Position + KWVector{distance, 0, 0, 0};
    }
    // The text the message box shows or has queued; -1 without one.
    static int32_t ShownText()
    {
        if (g_HudMessageQueue.GetCount()) return g_HudMessageQueue[g_HudMessageQueue.GetCount() - 1].textId;
        const XHudMessageBox* box = g_Hud->GetMessageBox();
        return box && box->m_HasMessage ? box->m_Current.textId : -1;
    }
    // Takes the message box away altogether (closed and gone).
    static void RemoveMessageBox()
    {
        ClearHudMessageQueue();
        if (!g_Hud->m_pMessageBox) return;
        g_Hud->Hide(XHud::kMessageBox);
        for (int i = 0; i < 10 && g_Hud->m_pMessageBox; ++i) g_Hud->m_pMessageBox->Tick(false);
    }

    AIArena arena;
    TestSupport::RegisteredGeoFile table{NpcTable()};
    TestSupport::RegisteredGeoFile npcFile{NpcCharacter()};
    TestSupport::RegisteredGeoFile fullNpcFile{
        NpcCharacter(kFullNpcFile, {0x090000EC, 0x090000ED, 0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A})};
    std::unique_ptr<TestSupport::RegisteredGeoFile> hudFile;
    TestSupport::BarePlayer player{{0, 0, 0, 0}};
    GrowableArray<XMissionDefinition> missions{0, 4};
    GrowableArray<XPickupDefinition> pickups{0, 4};
    std::vector<KWTrigger*> triggers;
    bool picksWereEmpty = false;
    int32_t previousPick = -1;
};

}  // namespace

// The spawner's flags give the states in order: periodic idles over the leading idles the
// character has, a wander, the turn unless static; seated characters get their own idle
// (base priority 3) and periodic idle, leave the ground and the mesh. Flag 0x8 stops the
// turn in place.
TEST_F(NpcTest, SpawnerFlagsGiveTheStates)
{
    struct Case {
        uint32_t flags;
        bool plainFile;
        std::vector<std::string> states;
        uint8_t isStatic;
    } cases[] = {
        {0, false, {"AI_Idle", "AI_PeriodicIdle", "AI_TurnIdle"}, 0},
        {0, true, {"AI_Idle", "AI_TurnIdle"}, 0},
        {XItemHandler_Npc::NPC_WANDERS | XItemHandler_Npc::NPC_NO_TURN, true,
         {"AI_Idle", "AI_PatrolNavMesh2", "AI_TurnIdle"}, 0},
        {XItemHandler_Npc::NPC_STATIC, true, {"AI_Idle"}, 1},
        {XItemHandler_Npc::NPC_SEATED, false, {"AI_Idle", "AI_Idle", "AI_PeriodicIdle"}, 0},
        {XItemHandler_Npc::NPC_SEATED, true, {"AI_Idle", "AI_Idle"}, 0},
    };
    for (const Case& c : cases) {
        XItemHandler_Npc* npc = Spawn(Spawner(c.flags), c.plainFile ? arena.m_pCharacterFile : nullptr);
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(NpcStateNames(npc->m_MainList), c.states) << c.flags << " " << c.plainFile;
        EXPECT_EQ(npc->m_Static, c.isStatic) << c.flags;
        EXPECT_EQ(npc->IsInteractive(), c.isStatic == 0) << c.flags;
        EXPECT_EQ(npc->MayTurnInPlace(), !(c.flags & XItemHandler_Npc::NPC_NO_TURN)) << c.flags;
        const bool seated = (c.flags & XItemHandler_Npc::NPC_SEATED) != 0;
        XItemPhysics* physics = AIArena::Physics(npc);
        EXPECT_EQ(npc->m_UsesNavMesh, seated ? 0 : 1) << c.flags;
        EXPECT_EQ(npc->m_Grounded, seated ? 0 : 1) << c.flags;
        EXPECT_EQ((physics->m_Flags & 0x6) == 0x6, seated) << c.flags;
        EXPECT_EQ((physics->m_GameFlags & 0x4) != 0, seated) << c.flags;
        if (seated) {
            auto* idle = static_cast<AI_Idle*>(npc->m_MainList.At(1));
            EXPECT_EQ(idle->m_Animation, XItemHandler_Npc::kSeatedIdle);
            EXPECT_EQ(idle->GetBasePriority(), 3);
        }
        const auto at = std::find(c.states.begin(), c.states.end(), "AI_PeriodicIdle");
        if (at != c.states.end()) {
            auto* periodic = static_cast<AI_PeriodicIdle*>(npc->m_MainList.At(int(at - c.states.begin())));
            EXPECT_EQ(periodic->m_Interval, 300);
            const std::vector<HashCode> expected =
                seated ? std::vector<HashCode>{0x090000EC} : std::vector<HashCode>{0x09000006, 0x09000007};
            ASSERT_EQ(periodic->m_Animations.GetCount(), int32_t(expected.size())) << c.flags;
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(periodic->m_Animations[int32_t(i)], expected[i]);
        }
    }
    // A character with every idle gets all five (seated: both seated ones), no more.
    for (uint32_t flags : {0u, uint32_t(XItemHandler_Npc::NPC_SEATED)}) {
        XItemHandler_Npc* npc = Spawn(Spawner(flags), fullNpcFile.image.GeoFile());
        ASSERT_NE(npc, nullptr);
        const bool seated = flags != 0;
        auto* periodic = dynamic_cast<AI_PeriodicIdle*>(npc->m_MainList.At(seated ? 2 : 1));
        ASSERT_NE(periodic, nullptr) << flags;
        const std::vector<HashCode> expected =
            seated ? std::vector<HashCode>{0x090000EC, 0x090000ED}
                   : std::vector<HashCode>{0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A};
        EXPECT_EQ(std::vector<HashCode>(periodic->m_Animations.begin(), periodic->m_Animations.end()), expected)
            << flags;
    }
}

// Unless seated, the character table's row at the variant replaces the behaviour flags; a
// variant past the table leaves them.
TEST_F(NpcTest, RowReplacesTheBehaviourFlags)
{
    const uint32_t expected[] = {kRowFlags, kSecondRowFlags, 0x1};
    for (int32_t variant : {0, 1, 2}) {
        XTrigger_NPC* spawner = Spawner(0, kRemarks, variant);
        auto* c = static_cast<XItemHandler_Npc*>(
            arena.AddCharacter(arena.At(2, 2), &XItemHandler_Npc::s_Class, 11, npcFile.image.GeoFile()));
        ASSERT_NE(c, nullptr);
        c->GetItem()->SetOwnerTrigger(spawner);
        c->m_BehaviourFlags = 0x1;
        c->OnSpawned(spawner);
        EXPECT_EQ(c->m_BehaviourFlags, expected[variant]) << variant;
    }
}

// The offer: within 2.5 of the character without a distance link, within the linked
// distance trigger's range (|tenths| x 0.1) of that trigger otherwise; never while static;
// in the hidden update as in the active one.
TEST_F(NpcTest, OfferRange)
{
    struct Case {
        int32_t rangeTenths;  // 0: no distance link
        uint32_t flags;
        float distance;
        bool offered;
    } cases[] = {{0, 0, 2.4f, true},   {0, 0, 2.6f, false},    {-40, 0, 3.9f, true},
                 {40, 0, 4.1f, false}, {0, XItemHandler_Npc::NPC_STATIC, 1.0f, false}};
    for (const Case& c : cases) {
        XTrigger_NPC* spawner = Spawner(c.flags);
        if (c.rangeTenths != 0) {
            auto* distance = Trigger<XTrigger_Distance>(arena.At(2, 2));
            distance->m_Parameters[0] = uint32_t(c.rangeTenths);
            spawner->SetLink(1, distance);
        }
        XItemHandler_Npc* npc = Spawn(spawner);
        ASSERT_NE(npc, nullptr);
        PlacePlayer(npc, c.distance);
        // The per-frame update offers, hidden or not.
        for (bool hidden : {false, true}) {
            player.player->m_pInteractTarget = nullptr;
            npc->m_InteractionActive = 0;
            if (hidden)
                npc->UpdateHidden();
            else
                npc->UpdateActive();
            EXPECT_EQ(player.player->m_pInteractTarget == npc->GetItem(), c.offered)
                << c.rangeTenths << " " << c.distance << " " << hidden;
            EXPECT_EQ(npc->m_InteractionActive, c.offered ? 1 : 0) << hidden;
        }
    }
}

// What an interaction does: the tutorial advanced; a remark without a mission (flag 0x1 clear or
// switched off) or for a closed mission whose completion cut-scene may not (or no longer)
// play; otherwise a cut-scene of kind -1 (no mission, or closed with flag 0x1), 3 (the
// counter item full, or the completion), or the mission's state.
TEST_F(NpcTest, InteractionTable)
{
    constexpr uint32_t kOne = XItemHandler_Npc::NPC_CUTSCENE_WITHOUT_MISSION,
                       kFour = XItemHandler_Npc::NPC_COMPLETION_CUTSCENE;
    constexpr int32_t kNone = -2;  // no cut-scene
    struct Case {
        const char* name;
        uint32_t flags;
        bool mission;
        int32_t state;
        int32_t counterCount;
        uint8_t finalPlayed, switchedOff, tutorial;
        bool remark;
        int32_t kind;
    } cases[] = {
        {"tutorial", kOne, false, 0, 0, 0, 0, 1, false, kNone},
        {"no mission", 0, false, 0, 0, 0, 0, 0, true, kNone},
        {"no mission, 0x1", kOne, false, 0, 0, 0, 0, 0, false, -1},
        {"no mission, switched off", kOne, false, 0, 0, 0, 1, 0, true, kNone},
        {"closed", 0, true, 3, 0, 0, 0, 0, true, kNone},
        {"closed, 0x1", kOne, true, 3, 0, 0, 0, 0, false, -1},
        {"closed, shown", kFour, true, 3, 0, 1, 0, 0, true, kNone},
        {"closed, completion", kFour, true, 3, 0, 0, 0, 0, false, 3},
        {"active, counter full", 0, true, 1, 3, 0, 0, 0, false, 3},
        {"active", 0, true, 1, 2, 0, 0, 0, false, 1},
        {"completed", 0, true, 2, 0, 0, 0, 0, false, 2},
        {"not given", 0, true, 0, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        XTrigger_NPC* spawner = Spawner(c.flags);
        spawner->m_MissionId = c.mission ? kMission : XTrigger_NPC::kNoMission;
        spawner->m_FinalCutscenePlayed = c.finalPlayed;
        spawner->m_RequestHandled = c.switchedOff;
        spawner->m_HasTutorial = c.tutorial;
        auto* tutorial = Trigger<XTrigger_Tutorial>();
        if (c.tutorial) spawner->SetLink(2, tutorial);
        // A tutorial already running waits for its next step: the interaction advances it.
        tutorial->m_Started = 1;
        tutorial->m_Step = XTrigger_Tutorial::STEP_WAITING;
        player.player->m_Missions.Set(kMission, c.state);
        player.player->m_Pickups.Set(kCounter, c.counterCount);
        XItemHandler_Npc* npc = Spawn(spawner);
        ASSERT_NE(npc, nullptr);
        XTrigger_Cutscene* cutscene = CutsceneOf(spawner);
        cutscene->m_OverrideScript = 7;
        RemoveMessageBox();
        npc->OnInteract(g_PlayerItem);
        EXPECT_EQ(ShownText(), c.remark ? kRemark : -1) << c.name;
        EXPECT_EQ(npc->m_Talking, c.remark ? 1 : 0) << c.name;
        if (c.remark) {
            EXPECT_EQ(g_Hud->m_ForcedMessageBox, 0) << c.name << ": a remark is not forced";
        }
        EXPECT_EQ(tutorial->m_Step, c.tutorial ? XTrigger_Tutorial::STEP_REMINDER : XTrigger_Tutorial::STEP_WAITING)
            << c.name;
        // The cut-scene's script: kScripts by kind, -1 for kind -1, untouched without one.
        const int32_t script = c.kind == kNone ? 7 : c.kind == -1 ? -1 : int32_t(kScripts[c.kind]);
        EXPECT_EQ(cutscene->m_OverrideScript, script) << c.name;
    }
}

// Interaction does nothing while the top game mode is 1, 2 or 3, and a remark needs a
// remark table that is not silent (0, 0x45080000 or -1).
TEST_F(NpcTest, InteractionRefusals)
{
    for (int32_t mode : {1, 2, 3}) {
        XItemHandler_Npc* npc = Spawn(Spawner(0));
        arena.m_App.m_Modes.Add(mode);
        npc->OnInteract(g_PlayerItem);
        arena.m_App.m_Modes.ClearGrowableArray(true);
        EXPECT_EQ(npc->m_Talking, 0) << mode;
        EXPECT_EQ(ShownText(), -1) << mode;
    }
    // Silent even when the pick table holds a remark under the silent table's id.
    for (uint32_t silent : {0u, 0x45080000u, 0xFFFFFFFFu}) {
        g_GameItemEnv.m_RandomPicks.AddValue(int32_t(silent), uint32_t(kRemark));
        XItemHandler_Npc* npc = Spawn(Spawner(0, silent));
        npc->OnInteract(g_PlayerItem);
        EXPECT_EQ(npc->m_Talking, 0) << silent;
        EXPECT_EQ(ShownText(), -1) << silent;
        XRandomPickList* list = g_GameItemEnv.m_RandomPicks.FindList(int32_t(silent));
        ASSERT_NE(list, nullptr);
        list->m_Values.ClearGrowableArray(true);
    }
}

// Walking away from a talking character closes its message box; walking away from a
// silent one leaves another message alone.
TEST_F(NpcTest, WalkingAwayClosesOnlyItsOwnRemark)
{
    for (bool talking : {true, false}) {
        RemoveMessageBox();
        XItemHandler_Npc* npc = Spawn(Spawner(0, talking ? kRemarks : 0x45080000u));
        player.player->m_pInteractTarget = nullptr;
        PlacePlayer(npc, 1.0f);
        npc->UpdateActive();
        ASSERT_EQ(npc->m_InteractionActive, 1);
        if (!talking) g_Hud->ShowMessage(GameDataSet::kHudMessageText, 0, 0, -1, -1, false);
        npc->OnInteract(g_PlayerItem);
        const int32_t shown = talking ? kRemark : GameDataSet::kHudMessageText;
        EXPECT_EQ(ShownText(), shown) << talking;
        PlacePlayer(npc, 6.0f);
        npc->UpdateActive();
        EXPECT_EQ(npc->m_InteractionActive, 0) << talking;
        EXPECT_EQ(npc->m_Talking, 0) << talking;
        EXPECT_EQ(ShownText(), talking ? -1 : shown) << talking;
        EXPECT_EQ((g_Hud->m_SuspendedMask & XHud::kMessageBox) != 0, talking);
    }
}

// The destructor clears the player's interaction target; RemoveSelf marks the spawner
// dead without its death outputs (word 7 is a cut-scene there).
TEST_F(NpcTest, EndsOfTheCharacter)
{
    XTrigger_NPC* spawner = Spawner(0);
    spawner->m_Parameters[7] = 0x1;
    XItemHandler_Npc* npc = Spawn(spawner);
    npc->RemoveSelf();
    EXPECT_EQ(spawner->m_Dead, 1);
    EXPECT_EQ(spawner->m_State & KWTrigger::STATE_OUTPUTS_PENDING, 0u);
    XItem* item = npc->GetItem();
    player.player->m_pInteractTarget = item;
    arena.m_Items.erase(std::find(arena.m_Items.begin(), arena.m_Items.end(), item));
    item->SetOwnerTrigger(nullptr);
    spawner->ClearItem();
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(item);
    delete item;
    EXPECT_EQ(player.player->m_pInteractTarget, nullptr);
}
