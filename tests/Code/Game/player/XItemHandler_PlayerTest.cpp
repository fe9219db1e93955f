// The player handler: its life cycle, its frame and the move-state machine as a whole
// (the state families themselves are later work; a recording kind shows which of them
// a frame runs).
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XEffect_Swoosh.h"

#include "tests/support/CallLog.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Platform/Address32.h"
#include "tests/support/engine/ScopedShopScreen.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/FloorFaceMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

// A player that logs the state-family operations a frame runs.
class PlayerRecordingKind : public XItemHandler_Player {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The factory that the class record points to. The memory comes from MemAlloc and the object
    // is built in it with placement new, so the requested size has to be that of this kind. A
    // failed allocation answers null instead of running the constructor on it.
    static void* Create()
    {
        void* mem = MemAlloc(sizeof(PlayerRecordingKind));
        return mem ? new (mem) PlayerRecordingKind() : nullptr;
    }
    static const KWClassRecord s_Class;
    // One list shared by all players of this kind, built at the first call. It outlives the single
    // player and the single test, so SetUp clears it, and tests that compare the whole list clear
    // it again before each frame they look at.
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    // The comma expression notes the call first and then answers with the base class's result, so
    // the stick is really read. The overrides below only note: the base handlers do not run, so
    // they cannot move the player out of the state a test has set.
    bool ReadMoveStick() override { return Note("ReadMoveStick"), XItemHandler_Player::ReadMoveStick(); }
    void UpdateStanding() override { Note("UpdateStanding"); }
    void UpdateRunning() override { Note("UpdateRunning"); }
    void UpdateAirborne() override { Note("UpdateAirborne"); }
    void UpdateShrunk() override { Note("UpdateShrunk"); }
    void UpdatePunch() override { Note("UpdatePunch"); }
    void UpdateDeath() override { Note("UpdateDeath"); }
    void UpdateGadgets() override { Note("UpdateGadgets"); }
    void UpdateInteractionInput() override { Note("UpdateInteractionInput"); }
    void UpdateWatchBotControl() override { Note("UpdateWatchBotControl"); }
    // In the call log, to be ordered with the watch-bot's creation.
    bool EquipWeaponSlot(int32_t slot) override
    {
        CallLog::Note("EquipWeaponSlot", uint32_t(slot));
        return false;
    }

private:
    static void Note(const char* what) { Log().push_back(what); }
};
// The record names the player's own record as its base, then gives the class name, the object size
// and the factory. Passing its address to MakePlayer is what makes the rig build this kind instead
// of the plain player.
const KWClassRecord PlayerRecordingKind::s_Class = {&XItemHandler_Player::s_Class, "PlayerRecordingKind",
                                                    int32_t(sizeof(PlayerRecordingKind)), &PlayerRecordingKind::Create,
                                                    nullptr};

// A player whose state handlers do nothing but note which ran and the move flags they
// were entered with, so one frame shows the state table's dispatch, flags and root motion.
class PlayerIdleHandlersKind : public XItemHandler_Player {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create()
    {
        void* mem = MemAlloc(sizeof(PlayerIdleHandlersKind));
        return mem ? new (mem) PlayerIdleHandlersKind() : nullptr;
    }
    static const KWClassRecord s_Class;
    // Belongs to the one player, unlike the recording kind's static log. Each entry pairs a
    // handler's name with the move flags at the moment of entry, in the order in which the
    // handlers ran.
    std::vector<std::pair<std::string, uint32_t>> entered;

    void UpdateStanding() override { Note("UpdateStanding"); }
    void UpdateRunning() override { Note("UpdateRunning"); }
    void UpdateAirborne() override { Note("UpdateAirborne"); }
    void UpdateDoubleJump() override { Note("UpdateDoubleJump"); }
    void UpdateLanding() override { Note("UpdateLanding"); }
    // Always answers false after noting the call, as do the ledge grab and the hook grab below.
    // What the frame then runs does not disturb the state table test, which compares just the
    // first entry.
    bool CheckPunchImpact() override { return Note("CheckPunchImpact"), false; }
    void UpdateStomp() override { Note("UpdateStomp"); }
    void UpdateGlide() override { Note("UpdateGlide"); }
    void UpdateSlide() override { Note("UpdateSlide"); }
    void UpdateFanFloat() override { Note("UpdateFanFloat"); }
    void UpdateDropLanding() override { Note("UpdateDropLanding"); }
    bool UpdateLedgeGrab() override { return Note("UpdateLedgeGrab"), false; }
    void UpdateLedgeHang() override { Note("UpdateLedgeHang"); }
    void UpdateLedgeClimb() override { Note("UpdateLedgeClimb"); }
    void UpdateStagger() override { Note("UpdateStagger"); }
    void UpdatePunch() override { Note("UpdatePunch"); }
    void UpdateInteraction() override { Note("UpdateInteraction"); }
    bool SettleHookGrab() override { return Note("SettleHookGrab"), false; }
    void UpdateHookRail() override { Note("UpdateHookRail"); }
    void RideGrabbedItem() override { Note("RideGrabbedItem"); }
    void UpdateHookLetGo() override { Note("UpdateHookLetGo"); }
    void UpdateKnockDown() override { Note("UpdateKnockDown"); }
    void UpdatePadUse() override { Note("UpdatePadUse"); }
    void UpdateDeath() override { Note("UpdateDeath"); }
    void UpdateShrunk() override { Note("UpdateShrunk"); }
    void StartFall() override { Note("StartFall"); }
    void UpdateHighFall() override { Note("UpdateHighFall"); }
    // Empty, and without a note, so that the gadget and interaction steps can never stand in the
    // entry list in place of a state's handler. Whether a state allows these two steps is read
    // from its flags instead.
    void UpdateGadgets() override {}
    void UpdateInteractionInput() override {}

private:
    // The flags are copied here, at entry. Reading m_MoveFlags after the frame would not do,
    // because later steps of the same frame change them: the hand pose flag, for one, is dropped
    // when the hand pose does not hold.
    void Note(const char* what) { entered.emplace_back(what, m_MoveFlags); }
};
const KWClassRecord PlayerIdleHandlersKind::s_Class = {&XItemHandler_Player::s_Class, "PlayerIdleHandlersKind",
                                                       int32_t(sizeof(PlayerIdleHandlersKind)),
                                                       &PlayerIdleHandlersKind::Create, nullptr};

class PlayerHandlerTest : public PlayerRig {
protected:
    void SetUp() override
    {
        // The rig is set up first and the logs are cleared after it, so that nothing noted during
        // the set-up, or left by an earlier test, counts as part of the test.
        PlayerRig::SetUp();
        CallLog::Clear();
        PlayerRecordingKind::Log().clear();
    }
    void TearDown() override
    {
        // Some tests point g_Hud at an XHud on their own stack, which is gone by the time this
        // runs. The pointer is dropped before the camera and the rig are taken down, so nothing
        // they run can reach the dead object.
        g_Hud = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        PlayerRig::TearDown();
        CallLog::Clear();
    }
    PlayerRecordingKind* MakeRecording()
    {
        // The cast is unchecked. It holds because the record passed in is this kind's own, whose
        // factory builds a PlayerRecordingKind; passing another record here would make the cast
        // wrong without any error.
        return static_cast<PlayerRecordingKind*>(MakePlayer(kStart, &PlayerRecordingKind::s_Class));
    }
    static std::vector<std::string>& Log() { return PlayerRecordingKind::Log(); }
    static bool Logged(const char* what) { return std::count(Log().begin(), Log().end(), what) > 0; }
};

// The rig whose level map's shadow casts find a floor face of a colour a test sets.
class PlayerFloorLightTest : public PlayerHandlerTest {
protected:
    static constexpr HashCode kFloorMesh = 0x02000070u;
    // Puts the floor mesh into the map file itself, under the code by which the test later asks
    // for the face. MakeMapAnimator below binds its map to that same file.
    void EditMapFile(GeoFileBuilder& b) override { FloorFaceMap::AddFloorMesh(b, kFloorMesh); }
    KWItemAnimator_Map* MakeMapAnimator() override
    {
        auto* map = new FloorFaceMap;
        // If the map cannot be bound it is deleted here and null is returned, and m_FloorMap keeps
        // its null. The test asserts on that pointer before it uses the floor.
        if (!map->Bind(m_Maps->File(), MapFileFixture::Code(0))) {
            delete map;
            return nullptr;
        }
        // The map is returned to the rig and also kept as a plain pointer, so that the test can
        // set its floor. The fixture never deletes it through this copy.
        return m_FloorMap = map;
    }
    FloorFaceMap* m_FloorMap = nullptr;
};

}  // namespace

TEST_F(PlayerHandlerTest, CreationLeavesAStandingPlayerWithItsPhysicsAndHandModel)
{
    XItemHandler_Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetClass(), &XItemHandler_Player::s_Class);
    EXPECT_EQ(p->m_MoveState, 2);
    EXPECT_EQ(p->m_Energy, 100.0f);
    EXPECT_EQ(p->m_Health, p->m_MaxHealth);
    EXPECT_EQ(p->m_CurrentWeaponId, 0x48000000);
    EXPECT_EQ(p->m_WaitingWeaponId, -1);
    EXPECT_TRUE(p->m_HandlerFlags & XItemHandler::FLAG_TRACK_LOCATION);
    // The render state has no field of its own for the light set: its texture field carries the
    // set's 32-bit address, and RENDER_LIGHT_SET goes with it. The two belong together, so both
    // are checked.
    EXPECT_EQ(m_Item->m_RenderState.texture, Platform::ToAddr32(&p->m_LightSet));
    EXPECT_TRUE(m_Item->m_RenderState.flags & XItemHandler::RENDER_LIGHT_SET);
    EXPECT_EQ(p->m_LightSet.m_Ambient[0], 0.5f);
    EXPECT_EQ(p->m_LightSet.m_Ambient[3], 1.0f);
    // The skin change: the follow smoother at the item, the physics values (no watch-bot
    // without its upgrade).
    EXPECT_EQ(p->m_pWatchBotItem, nullptr);
    EXPECT_EQ(p->m_FollowSmoother.m_Spare, 5.0f);
    EXPECT_EQ(p->m_FollowSmoother.m_Damping, 0.97f);
    EXPECT_EQ(p->m_FollowSmoother.m_Stiffness, 0.004f);
    EXPECT_EQ(p->m_FollowSmoother.m_Position.x, kStart.x);
    EXPECT_EQ(m_Physics->m_Gravity, 25.0f);
    EXPECT_EQ(m_Physics->m_MaxFallSpeed, 15.0f);
    EXPECT_EQ(m_Physics->m_StepLimit, 0.7f);
    // The mask covers two bits, 0x8000 and 0x10000. Comparing with the whole mask demands both,
    // where a plain truth test would pass with one of them.
    EXPECT_EQ(m_Physics->m_GameFlags & 0x18000u, 0x18000u);
    // The hand model hangs at the hand marker's bone, unseen until the hand pose.
    ASSERT_NE(p->GetAnimAnimator(), nullptr);
    ASSERT_NE(p->m_pHandModel, nullptr);
    EXPECT_EQ(p->m_pHandModel->m_pParent, m_Item);
    EXPECT_EQ(p->m_pHandModel->m_TransformFlags, 11);
    EXPECT_NE(p->m_pHandModel->m_pExternalMatrix, nullptr);
    EXPECT_EQ(p->m_pHandModel->m_RenderState.colour[3], 0.0f);
    // The rail path controller is made once: a second set-up keeps it.
    XPathController* rail = p->m_pRailController;
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->GetItem(), m_Item);
    // The state is moved away from 2 so that the second SetUp has something to undo. State 2
    // afterwards shows that the state is set afresh, while the unchanged rail pointer shows that
    // the controller is not.
    p->m_MoveState = 27;
    EXPECT_TRUE(p->SetUp());
    EXPECT_EQ(p->m_pRailController, rail);
    EXPECT_EQ(p->m_MoveState, 2);
    EXPECT_EQ(g_PlayerHandler, p);
}

// (Which control modes get a watch-bot: XItemHandler_PlayerWatchBotTest.)
TEST_F(PlayerHandlerTest, TheSkinChangeEquipsSlotZeroInEveryControlMode)
{
    PlayerRecordingKind* p = MakeRecording();
    const KWItemAnimator* hand = p->m_pHandModel;
    ASSERT_NE(hand, nullptr);
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        m_App.m_HealthBarStyle = mode;
        // Cleared in each round, as the check below compares the complete list: exactly one equip
        // call per skin change, with no notes from the player's creation or the previous mode.
        CallLog::Clear();
        // A wrong value on purpose. The player already has gravity 25 from its creation, so
        // without this line the check after the skin change would pass even if the physics values
        // were not written again.
        m_Physics->m_Gravity = 9.8f;
        p->OnSkinChanged(0);
        EXPECT_EQ(CallNotes(), std::vector<std::string>{"EquipWeaponSlot:0:0"}) << int(mode);
        EXPECT_EQ(m_Physics->m_Gravity, 25.0f);
    }
    EXPECT_EQ(p->m_pHandModel, hand);  // made once, kept
}

TEST_F(PlayerHandlerTest, TheDestructorLetsGoOfTheCurrentPlayerAndKillsTheWatchBot)
{
    // The two rounds tell apart a player that is the current one and a player that has been
    // replaced. The first must clear g_PlayerItem; the second must leave it at the other item. The
    // watch-bot is killed in both.
    for (const bool current : {true, false}) {
        XItemHandler_Player* p = MakePlayer();
        XItem* bot = AddItem(1, {0, 0, 0, 1});
        XItem* other = AddItem(1, {0, 0, 0, 1});
        p->m_pWatchBotItem = bot;
        if (!current) g_PlayerItem = other, g_PlayerHandler = nullptr;
        KWItemHandler* handler = m_Item->m_pHandler;
        // The item lets go of its handler before the delete. The item itself stays in the level
        // until ClearLevelItems, and must not reach a freed handler from there.
        m_Item->m_pHandler = nullptr;
        delete handler;
        EXPECT_EQ(g_PlayerItem, current ? nullptr : other) << current;
        EXPECT_EQ(g_PlayerHandler, nullptr);
        EXPECT_TRUE(bot->IsKilled());
        g_GameItemEnv.ClearLevelItems();
        // After the second round g_PlayerItem still points at the other item, which
        // ClearLevelItems has just removed, so the pointer is reset by hand.
        g_PlayerItem = nullptr;
    }
}

TEST_F(PlayerHandlerTest, TheHandModelFadesInByATenthAndOutByAFifth)
{
    XItemHandler_Player* p = MakePlayer();
    ASSERT_NE(p->m_pHandModel, nullptr);
    KWItemAnimator* hand = p->m_pHandModel;
    p->m_MoveFlags |= XItemHandler_Player::MOVE_HAND_POSE;  // kept while standing
    // Alpha goes 0.1, 0.2 and so on up to 1.0 in the tenth frame. The eleventh frame shows that it
    // is held at 1.0 and does not go on to 1.1.
    for (int f = 1; f <= 11; ++f) {
        ASSERT_TRUE(Frame());
        EXPECT_NEAR(hand->m_RenderState.colour[3], std::min(0.1f * float(f), 1.0f), 1e-5f) << f;
        EXPECT_EQ(p->m_AnimSets[1], 0x090000B6u);
        EXPECT_TRUE(hand->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    }
    EXPECT_FALSE(hand->m_RenderState.flags & XItemHandler::RENDER_TRANSLUCENT);
    p->m_MoveFlags &= ~XItemHandler_Player::MOVE_HAND_POSE;
    // From 1.0 the alpha falls to 0.8, 0.6, 0.4, 0.2 and about 0. The model is already hidden in
    // the fifth frame, while its stance in slot 1 stays for one frame more.
    for (int f = 1; f <= 5; ++f) {
        ASSERT_TRUE(Frame());
        EXPECT_NEAR(hand->m_RenderState.colour[3], 1.0f - 0.2f * float(f), 1e-5f) << f;
        EXPECT_TRUE(hand->m_RenderState.flags & XItemHandler::RENDER_TRANSLUCENT);
        EXPECT_EQ((hand->m_Flags & KWPlacementItem::FLAG_VISIBLE) != 0, f < 5) << f;
    }
    // Five steps of 0.2 leave a rounding rest; the stance goes once the alpha rests at 0.
    EXPECT_EQ(p->m_AnimSets[1], 0x090000B6u);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(hand->m_RenderState.colour[3], 0.0f);
    EXPECT_EQ(p->m_AnimSets[1], 0xFFFFFFFFu);
    EXPECT_FALSE(hand->m_Flags & KWPlacementItem::FLAG_VISIBLE);
}

TEST_F(PlayerHandlerTest, InventoryOpensOutsideTheFloatingDyingAndThrowingStates)
{
    XItemHandler_Player* p = MakePlayer();
    const std::vector<int> closed = {19, 20, 29, 39, 40, 41, 47, 48, 51, 60, 62};
    // Walks through all state numbers from 0 to 62, so the list above is complete both ways: a
    // state missing from it must open the inventory, and a state in it must not.
    for (int state = 0; state <= 62; ++state) {
        p->m_MoveState = uint8_t(state);
        EXPECT_EQ(p->CanOpenInventory(), std::find(closed.begin(), closed.end(), state) == closed.end()) << state;
    }
    p->m_MoveState = 27;
    // Starting from the punch, the return to idle sets state 2 at once and requests the standing
    // animation with the force flag.
    p->ReturnToIdle();
    EXPECT_EQ(p->m_MoveState, 2);
    EXPECT_EQ(p->m_NextAnim, 0x09000001u);
    EXPECT_EQ(p->m_ForceFlag, 1);
}

TEST_F(PlayerHandlerTest, EnergyAndInventoryTables)
{
    XItemHandler_Player* p = MakePlayer();
    // The value is clamped at both ends: 250 becomes the maximum of 100 and -5 becomes 0. The same
    // 250 is set again further down, once the pickup has raised the maximum.
    p->SetEnergy(250.0f);
    EXPECT_EQ(p->m_Energy, 100.0f);
    p->SetEnergy(-5.0f);
    EXPECT_EQ(p->m_Energy, 0.0f);
    GrowableArray<XPickupDefinition> pickups{0, 4};
    AddPickupDefinition(pickups, 0x4700001E, 0, 1);
    p->m_Pickups.SetDefinitions(&pickups);
    // Holding one of this pickup lifts the maximum energy from 100 to 200. The definition has to
    // be in the table first, which is why the array is filled and attached before the add.
    p->m_Pickups.Add(0x4700001E, 1);
    EXPECT_EQ(p->GetMaxEnergy(), 200.0f);
    p->SetEnergy(250.0f);
    EXPECT_EQ(p->m_Energy, 200.0f);
    EXPECT_EQ(p->GetInventoryTable(0xFFFFFFFFu), nullptr);
    // The table is chosen by the code's top byte. 0xC7 without bit 7 is 0x47, the pickups; 0x48 is
    // the upgrades; 0x54 has no table, and HasItem then answers false for it.
    EXPECT_EQ(p->GetInventoryTable(0xC7000001u), &p->m_Pickups);  // bit 7 of the type is masked off
    EXPECT_EQ(p->GetInventoryTable(0x48000003u), &p->m_Upgrades);
    EXPECT_EQ(p->GetInventoryTable(0x54000001u), nullptr);
    EXPECT_TRUE(p->HasItem(0x4700001E));
    EXPECT_FALSE(p->HasItem(0x4800000B));
    EXPECT_FALSE(p->HasItem(0x54000001u));
    // The definitions array is a local of this test, while the player lives on until TearDown. The
    // pointer is taken back so that the player does not keep the address of a dead array.
    p->m_Pickups.SetDefinitions(nullptr);
}

// ----- The frame -----

TEST_F(PlayerHandlerTest, WithoutControlsOrPhysicsTheFrameAnswersFalseAndKeepsTheState)
{
    PlayerRecordingKind* p = MakeRecording();
    p->m_MoveState = 4;
    NoControls();
    // The frame has two early ways out, at different points. Without controls it still reads the
    // stick and then stops before the state's handler; without physics it stops before even the
    // stick. Neither changes the state.
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(Logged("ReadMoveStick"));
    EXPECT_FALSE(Logged("UpdateRunning"));
    EXPECT_EQ(p->m_MoveState, 4);

    m_App.m_pControls = m_Controls.get();
    Log().clear();
    KWItemPhysics* physics = m_Item->m_pPhysics;
    m_Item->m_pPhysics = nullptr;
    EXPECT_FALSE(p->Update());
    EXPECT_TRUE(Log().empty());  // answered before the stick
    EXPECT_EQ(p->m_MoveState, 4);
    // The physics goes back on the item before the next full Frame, which shows that the same
    // player, still in state 4, runs its handler again once both parts are there.
    m_Item->m_pPhysics = physics;
    EXPECT_TRUE(Frame());
    EXPECT_TRUE(Logged("UpdateRunning"));
}

// A player the camera does not crowd is drawn at full fade in every frame, whatever
// fade it had before.
TEST_F(PlayerHandlerTest, EachFrameShowsThePlayerAtFullFade)
{
    MakeRecording();
    for (const float before : {0.0f, 0.25f}) {
        m_Item->m_CurrentFade = before;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(m_Item->m_CurrentFade, 1.0f) << before;
    }
}

// Every frame the player's light takes the colour of the floor under it (the vertex colour
// through the level's lighting row), also on the frames between two ground probes.
TEST_F(PlayerFloorLightTest, EveryFrameThePlayersLightTakesTheFloorsColour)
{
    ASSERT_NE(m_FloorMap, nullptr);
    MakePlayer({0.0f, 0.5f, 0.0f, 1.0f});
    KWGeoBaseEntity* floor = FloorFaceMap::Floor(*m_Maps, kFloorMesh);
    m_FloorMap->SetFloor(floor);
    // The expected numbers are half the colour plus a quarter of its length. For (0.75, 0.25, 0)
    // the length is 0.7906, so x is 0.375 + 0.1976 = 0.5726. For (1.5, 0.5, 0) the length 1.5811
    // is cut to 1.2, the colour shrinks to (1.1384, 0.3795, 0), and x is 0.5692 + 0.3 = 0.8692.
    FindLevelTableRow(0x0100000d);  // floor scale 1.0, colour length up to 1.2, weight 0.5
    const struct {
        // Each colour byte counts in 128ths, so a channel can go above 1: 0x60 is 96/128 = 0.75
        // and 0xC0 is 192/128 = 1.5. Only such bright colours reach the length limit.
        uint32_t colour;
        float expected[3];
    } cases[] = {
        // (0.75, 0.25, 0): length 0.7906 is under 1.2.
        {0x7F602000u, {0.5726424f, 0.3226424f, 0.1976424f}},
        // (1.5, 0.5, 0): longer than 1.2, cut to it.
        {0x7FC04000u, {0.8692100f, 0.4897367f, 0.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        FloorFaceMap::SetFloorColour(floor, c.colour);
        ASSERT_TRUE(Frame());
        // The target is compared, which holds the full floor colour in the very frame after the
        // face has changed.
        const KWVector& ambient = m_Player->m_Lighting.m_TargetAmbient;
        EXPECT_NEAR(ambient.x, c.expected[0], 1e-5f);
        EXPECT_NEAR(ambient.y, c.expected[1], 1e-5f);
        EXPECT_NEAR(ambient.z, c.expected[2], 1e-5f);
    }
}

TEST_F(PlayerHandlerTest, AShrunkItemForcesTheShrinkingStateAtTheNextFrame)
{
    PlayerRecordingKind* p = MakeRecording();
    p->m_MoveState = 4;
    // The limit lies between the two values tried: 0.999 still counts as full size, so small
    // rounding in the scale does not shrink the player, while 0.998 does. Only the x scale is
    // looked at here.
    m_Item->m_Scale.x = 0.999f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(p->m_MoveState, 4);
    m_Item->m_Scale.x = 0.998f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(p->m_MoveState, 48);
    EXPECT_TRUE(Logged("UpdateShrunk"));
}

TEST_F(PlayerHandlerTest, AStateOutsideTheTableRunsNoHandlerButThePostSteps)
{
    PlayerRecordingKind* p = MakeRecording();
    XItem* path = AddItem(1, {0, 0, 0, 1});
    // One state below the table and two above it; the last state in use by these tests is 62. The
    // frame must still answer true, keep the unknown state and run its closing steps.
    for (const uint8_t state : {uint8_t(0), uint8_t(63), uint8_t(200)}) {
        Log().clear();
        p->m_MoveState = state;
        // Both flags are set beforehand so that the frame has something to clear. The hand pose
        // must be gone afterwards, although no state handler ran that could have dropped it.
        p->m_MoveFlags = XItemHandler_Player::MOVE_HAND_POSE | XItemHandler_Player::MOVE_GADGET_STEP;
        p->m_pAimPathItem = path;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Log(), std::vector<std::string>{"ReadMoveStick"}) << int(state);
        EXPECT_EQ(p->m_MoveState, state);
        EXPECT_FALSE(p->m_MoveFlags & XItemHandler_Player::MOVE_HAND_POSE);  // the frame marker stayed set
        EXPECT_EQ(p->m_pAimPathItem, nullptr);
        EXPECT_TRUE(path->IsKilled());
    }
    // Standing runs its handler with the gadget and interaction steps.
    Log().clear();
    p->m_MoveState = 2;
    ASSERT_TRUE(Frame());
    // The whole list is compared, so the order counts too: the stick, the state's handler, then
    // the gadget and interaction steps.
    EXPECT_EQ(Log(), (std::vector<std::string>{"ReadMoveStick", "UpdateStanding", "UpdateGadgets",
                                               "UpdateInteractionInput"}));
}

// While the watch-bot is steered (42, and its start 53) the frame runs the remote
// control alone, with the player faded when it blocks the view; the other states clear
// that fade.
TEST_F(PlayerHandlerTest, TheRemoteControlStatesRunOnlyTheWatchBotControl)
{
    PlayerRecordingKind* p = MakeRecording();
    for (const uint8_t state : {uint8_t(42), uint8_t(53)}) {
        Log().clear();
        p->m_MoveState = state;
        // Cleared in each round, so that the flag found after the frame was set by that frame and
        // not left over from the state before.
        p->m_HandlerFlags &= ~XItemHandler::FLAG_FADE_WHEN_BLOCKING;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Log(), (std::vector<std::string>{"ReadMoveStick", "UpdateWatchBotControl"})) << int(state);
        EXPECT_TRUE(p->m_HandlerFlags & XItemHandler::FLAG_FADE_WHEN_BLOCKING) << int(state);
        EXPECT_EQ(p->m_MoveState, state);
    }
    Log().clear();
    // The fade flag is still set from the round with state 53, so this frame shows that an
    // ordinary state takes it away.
    p->m_MoveState = 2;
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Logged("UpdateWatchBotControl"));
    EXPECT_TRUE(Logged("UpdateStanding"));
    EXPECT_FALSE(p->m_HandlerFlags & XItemHandler::FLAG_FADE_WHEN_BLOCKING);
}

// Each state runs its handler with its own move flags, and the animation's root motion
// moves the player only in the states that take it.
TEST_F(PlayerHandlerTest, EachStateRunsItsHandlerWithItsFlagsAndRootMotion)
{
    auto* p = static_cast<PlayerIdleHandlersKind*>(MakePlayer(kStart, &PlayerIdleHandlersKind::s_Class));
    ASSERT_NE(p, nullptr);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());  // settle on the floor
    constexpr uint32_t kMarker = 0x400, kHead = 0x800, kArm = 0x1000, kHand = 0x4000, kGadget = 0x200000,
                       kInteract = 0x400000;
    // The flags under test. Entry flags are cut down to this mask before they are compared, so a
    // frame may set other move flags without breaking a row.
    constexpr uint32_t kSeen = kMarker | kHead | kArm | kHand | kGadget | kInteract;
    const struct {
        uint8_t state;
        const char* handler;  // the first handler entered
        uint32_t flags;       // the flags of kSeen it was entered with
        bool rootMotion;
    } cases[] = {
        {2, "UpdateStanding", kHead | kArm | kGadget | kInteract, true},
        {3, "UpdateStanding", kMarker | kArm | kGadget | kInteract, true},
        {4, "UpdateRunning", kMarker | kHead | kArm | kGadget | kInteract, false},
        {5, "UpdateAirborne", kMarker | kHead | kArm, false},
        {6, "UpdateAirborne", kMarker | kHead | kArm, false},
        {9, "UpdateAirborne", kMarker | kHead | kArm, false},
        {7, "UpdateDoubleJump", kMarker | kHead | kArm, false},
        {8, "UpdateDoubleJump", kMarker | kHead | kArm, false},
        {10, "UpdateLanding", kMarker | kHead, true},
        {11, "UpdateLanding", kMarker | kHead, true},
        {12, "CheckPunchImpact", kMarker, true},
        {13, "UpdateStomp", kMarker, true},
        {14, "UpdateGlide", kMarker | kHead, true},
        {55, "UpdateGlide", kMarker | kHead, true},
        {15, "CheckPunchImpact", kMarker, true},
        {16, "CheckPunchImpact", kMarker, true},
        {17, "UpdateSlide", kMarker, true},
        {19, "UpdateFanFloat", kMarker, true},
        {60, "UpdateFanFloat", kMarker, true},
        {51, "UpdateFanFloat", kMarker, true},
        {20, "UpdateDropLanding", kMarker, true},
        {24, "UpdateDropLanding", kMarker, true},
        {21, "UpdateLedgeGrab", kMarker | kHead, true},
        {32, "UpdateLedgeGrab", kMarker | kHead, true},
        {22, "UpdateLedgeHang", kMarker | kHead, true},
        {25, "UpdateLedgeHang", kMarker | kHead, true},
        {58, "UpdateLedgeHang", kMarker | kHead, true},
        {23, "UpdateLedgeClimb", kMarker, true},
        {26, "UpdateStagger", kMarker, true},
        {61, "UpdateStagger", kMarker, true},
        {54, "UpdateStagger", kMarker, true},
        {27, "UpdatePunch", kHead | kHand, false},
        {28, "UpdateRunning", kMarker | kHead, false},
        {30, "UpdateInteraction", kMarker, false},
        {31, "UpdateInteraction", kMarker | kHead, false},
        {36, "SettleHookGrab", kMarker, false},
        {37, "UpdateHookRail", kMarker | kHead, false},
        {56, "UpdateHookRail", kMarker | kHead, false},
        {38, "RideGrabbedItem", kMarker, true},
        {43, "UpdateKnockDown", kMarker, true},
        {44, "UpdatePadUse", 0, true},
        {45, "UpdatePadUse", 0, true},
        {46, "UpdatePadUse", kMarker, true},
        {47, "UpdateDeath", kMarker, true},
        {48, "UpdateShrunk", kMarker, true},
        {49, "UpdateAirborne", kMarker | kHead | kArm, false},
        {52, "StartFall", kMarker, true},
        {57, "UpdateHighFall", kMarker, true},
        // The rail ride's own step is not a handler of this kind: root motion only.
        {33, nullptr, 0, true},
        {59, nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        // Every state is measured with the same forward-moving animation. The root motion would
        // then be above zero if it were taken, so a zero in z means that the state refused it and
        // not that the animation stood still.
        p->ForceAnimation(0x09000003);  // the run: its root goes forward
        for (int f = 0; f < 2; ++f) {
            // State, flags, entries and position are put back before both frames, because a frame
            // may change them. The checks read the second frame: the entries of the first are
            // cleared, and by the second the forced animation is running.
            p->m_MoveState = c.state;
            p->m_MoveFlags = 0;
            p->entered.clear();
            m_Item->m_Position = kStart;
            ASSERT_TRUE(Frame());
        }
        // The rows with no handler name skip the handler and flag checks, since this kind notes
        // nothing for them. They still go through the root motion check below.
        if (c.handler) {
            ASSERT_FALSE(p->entered.empty());
            EXPECT_EQ(p->entered.front().first, c.handler);
            EXPECT_EQ(p->entered.front().second & kSeen, c.flags);
        }
        if (c.rootMotion)
            EXPECT_GT(m_Physics->m_RootMotion.z, 0.0f);
        else
            EXPECT_EQ(m_Physics->m_RootMotion.z, 0.0f);
    }
}

TEST_F(PlayerHandlerTest, AirTimeCountsFrameUnitsUpToTen)
{
    for (const int rate : {60, 30}) {
        SetFrameRate(rate);
        // The player starts 50 above the floor, so that it is still falling after twelve frames
        // and no landing resets the count.
        XItemHandler_Player* p = MakePlayer({5, 50, 0, 1});
        // The count is in units of a 60th of a second, so a frame at 30 per second adds 2. The
        // limit of 10 is reached in frame 10 at the higher rate and in frame 5 at the lower one.
        const float step = rate == 60 ? 1.0f : 2.0f;
        for (int f = 1; f <= 12; ++f) {
            ASSERT_TRUE(Frame());
            EXPECT_FLOAT_EQ(p->m_AirTime, std::min(step * float(f), 10.0f)) << rate << " frame " << f;
        }
        // Removes the player of this round, so that the next rate starts with a new one whose air
        // time is zero.
        g_GameItemEnv.ClearLevelItems();
    }
}

TEST_F(PlayerHandlerTest, StandingOnTheFloorEndsTheAirTimeAtOnce)
{
    XItemHandler_Player* p = MakePlayer();
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());
    ASSERT_TRUE(m_Physics->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    // The shadow's first hit at the feet ends it; one more than a thousandth above them
    // (the player sinks into what the shadow found) keeps it.
    for (const auto& [above, kept] : {std::pair{0.0f, false}, {0.0005f, false}, {0.01f, true}}) {
        // Three values around the limit of 0.001: a hit level with the feet and one 0.0005 above
        // them end the air time, one 0.01 above them does not. Where it is kept it stays exactly
        // 5, so the frame does not count it up either.
        p->m_AirTime = 5.0f;
        // The result flag marks the first hit as present, and its height is then written by hand.
        // Both are set again in each round, since the frame before may have replaced them.
        p->m_ShadowQuery.m_ResultFlags = 0x01;
        p->m_ShadowQuery.m_Results[0].m_Height = m_Item->m_Position.y + above;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(p->m_AirTime, kept ? 5.0f : 0.0f) << above;
    }
}

TEST_F(PlayerHandlerTest, StandingHundredFramesAfterASlideEndsTheChain)
{
    XItemHandler_Player* p = MakePlayer();
    p->m_SlideChainTimer = 0;
    p->m_SlideChainCount = 2;
    // After 99 frames the timer stands one short of its limit and the chain of 2 is still there.
    // The next frame brings it to 100 and ends the chain.
    for (int f = 1; f < 100; ++f) ASSERT_TRUE(Frame());
    EXPECT_EQ(p->m_SlideChainCount, 2);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(p->m_SlideChainTimer, 100);
    EXPECT_EQ(p->m_SlideChainCount, 0);
}

TEST_F(PlayerHandlerTest, TheRoomsHeatHazeFlagFollowsTheLocation)
{
    // The view is never handed to the player. That it exists is enough for the location change to
    // find it and set its effect flag.
    XGameView view;
    XItemHandler_Player* p = MakePlayer();
    // The first room returns between the others, so the flag is on before each row that expects it
    // off. Without that, a location change that never clears the flag could pass.
    const struct {
        float x, y;
        bool haze;
    } rooms[] = {
        {5, 0.5f, true},     // zone 0: room flag 0x10
        {15, 0.5f, false},   // zone 1: no description
        {5, 0.5f, true},
        {25, 0.5f, false},   // zone 2: no flags
        {5, 0.5f, true},
        {5, 200.0f, false},  // outside every zone (code -1)
    };
    for (const auto& r : rooms) {
        m_Item->m_Position = {r.x, r.y, 0, 1};
        // The location is updated directly, without a frame, so the flag has to follow from the
        // location change alone.
        m_Item->UpdateLocation(m_Item->m_Position);
        EXPECT_EQ((view.m_EffectFlags & XGameView::kEffectHeatHaze) != 0, r.haze) << r.x << "," << r.y;
    }
    EXPECT_EQ(m_Item->m_LocationCode, -1);
    (void)p;
}

// ----- Blocked control -----

TEST_F(PlayerHandlerTest, ControlIsBlockedByModesCutScenesTheShopAndScripts)
{
    XHud hud;
    g_Hud = &hud;
    XItemHandler_Player* p = MakePlayer();
    // Each row gives the control mode, the mode on top of the stack (0 for none), the cut-scene
    // flag, the shop and the script. Mode 1 on top shows how they combine: it does not block in
    // control mode 0, blocks there under a cut-scene, and blocks without one in control mode 2.
    const struct {
        uint8_t controlMode;
        int32_t top;
        uint8_t cutscene;
        uint8_t shopOpen;
        int32_t shopState;
        uint32_t shopScript;
        bool script;
        bool blocked;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, false, false},
        {0, 1, 0, 0, 0, 0, false, false},  // mode 1 blocks only under a cut-scene
        {0, 1, 1, 0, 0, 0, false, true},
        {0, 2, 0, 0, 0, 0, false, true},
        {0, 3, 0, 0, 0, 0, false, true},
        {0, 4, 1, 0, 0, 0, false, false},
        {2, 1, 0, 0, 0, 0, false, true},   // the balls: modes 1 to 3
        {4, 3, 0, 0, 0, 0, false, true},
        {3, 4, 0, 0, 0, 0, false, false},
        {5, 1, 0, 0, 0, 0, false, false},
        {0, 15, 0, 0, 0, 0, false, true},
        {0, 11, 0, 0, 0, 0, false, true},
        {0, 0, 0, 1, 5, 0, false, true},   // a shop in any state but 2 and 7
        {0, 0, 0, 1, 2, 0, false, false},
        {0, 0, 0, 1, 7, 0x0400006C, false, true},
        {0, 0, 0, 1, 7, 0x0400006D, false, false},
        {0, 0, 0, 0, 5, 0x0400006C, false, false},  // closed
        {0, 0, 0, 0, 0, 0, true, true},    // under script control
    };
    int scriptChannel = 0;
    for (const auto& c : cases) {
        // The table's control mode is what this field holds, whatever its name says.
        m_App.m_HealthBarStyle = c.controlMode;
        // Empties the mode stack, so that the row's own mode is the only one on it. Modes pushed
        // by earlier rows would otherwise still lie underneath.
        m_App.m_Modes.SetCount(0);
        if (c.top) m_App.PushMode(c.top);
        m_App.m_CutsceneControl = c.cutscene;
        // The shop screen lives for one round only. Its end at the close of the loop body takes
        // the shop away again before the next row is tried.
        std::unique_ptr<ScopedShopScreen> shop;
        if (c.shopOpen) shop = std::make_unique<ScopedShopScreen>(c.shopState, c.shopScript);
        // Any pointer other than null counts as script control, so the address of a plain int will
        // do. It is set back to null after the loop because that int dies with the test while the
        // player does not.
        p->m_pControllingChannel = c.script ? &scriptChannel : nullptr;
        EXPECT_EQ(p->IsControlBlocked(), c.blocked)
            << int(c.controlMode) << " top " << c.top << " cut " << int(c.cutscene) << " shop " << int(c.shopOpen)
            << "/" << c.shopState << " script " << c.script;
    }
    p->m_pControllingChannel = nullptr;
    m_App.m_Modes.SetCount(0);
}

// While a menu blocks control the aim view stays on until the screen has faded out (fade
// level below 0.001 with the fade-out mode), then the player leaves it.
TEST_F(PlayerHandlerTest, BlockedControlLeavesTheAimViewOnceTheScreenHasFadedOut)
{
    XItemHandler_Player* p = MakePlayer();
    const struct {
        bool view;
        float fade;
        int32_t mode;
        bool leaves;
    } cases[] = {
        {true, 0.0005f, XGameView::kFadeOut, true},
        {true, 0.001f, XGameView::kFadeOut, false},  // still fading
        {true, 0.0f, XGameView::kFadeIn, false},
        {true, 0.0f, XGameView::kFadeHoldBlack, false},
        {false, 0.0f, 0, false},  // no game view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << " " << c.fade << " mode " << c.mode);
        // The view is built only for the rows that want one and is gone at the end of the round,
        // so the last row really runs with no game view.
        std::optional<XGameView> view;
        if (c.view) {
            view.emplace();
            view->m_FadeValue = c.fade;
            view->m_FadeMode = c.mode;
        }
        p->m_AimView = 1;
        // Mode 2 blocks control by itself, with no cut-scene needed. It is removed after the frame
        // so that the modes do not pile up from row to row.
        m_App.PushMode(2);
        ASSERT_TRUE(Frame());
        m_App.RemoveMode(2);
        EXPECT_EQ(p->m_AimView, c.leaves ? 0 : 1);
    }
    p->m_AimView = 0;
}

// A player holding a ledge (grabbing, hanging, climbing, fidgeting) lets go when a menu
// takes control: the drop (state 24) with its animation.
TEST_F(PlayerHandlerTest, BlockedControlDropsThePlayerFromALedge)
{
    XItemHandler_Player* p = MakePlayer();
    for (const uint8_t state : {uint8_t(21), uint8_t(22), uint8_t(23), uint8_t(25)}) {
        SCOPED_TRACE(int(state));
        p->m_MoveState = state;
        // Starting without flags makes sure that the drop flag found below was set by this frame.
        p->m_MoveFlags = 0;
        m_App.PushMode(2);
        ASSERT_TRUE(Frame());
        m_App.RemoveMode(2);
        EXPECT_EQ(p->m_MoveState, 24);
        EXPECT_TRUE(p->m_MoveFlags & XItemHandler_Player::MOVE_DROP);
        EXPECT_EQ(p->m_NextAnim, 0x09000056u);
    }
}

TEST_F(PlayerHandlerTest, AnOpenShopReturnsThePlayerToStandEveryFrameUnlessAScriptControlsIt)
{
    XHud hud;
    g_Hud = &hud;
    // Shop state 3 is neither 2 nor 7, so the shop blocks control whatever its script is.
    ScopedShopScreen shop(3, 0);
    hud.m_CrossHairOn = 1;
    XItem* target = AddItem(1, {0, 0, 0, 1});
    PlayerRecordingKind* p = MakeRecording();
    int scriptChannel = 0;
    for (const bool scripted : {false, true}) {
        p->m_pControllingChannel = scripted ? &scriptChannel : nullptr;
        for (int f = 0; f < 2; ++f) {
            // The state and both targets are set again before each frame, so the second frame
            // shows that the reset is done every time and not just when the shop opens. Under a
            // script the state 27 is kept, but the targets are still dropped.
            p->m_MoveState = 27;
            p->m_pInteractTarget = p->m_pLookTarget = target;
            ASSERT_TRUE(Frame());
            EXPECT_EQ(p->m_MoveState, scripted ? 27 : 2) << scripted;
            EXPECT_EQ(p->m_pInteractTarget, nullptr);
            EXPECT_EQ(p->m_pLookTarget, nullptr);
            EXPECT_EQ(hud.m_CrossHairOn, 0);
            EXPECT_TRUE(p->m_MoveFlags & XItemHandler_Player::MOVE_FRAME_MARKER);
        }
    }
    // Covers all four frames above. The punch handler did not run even in the scripted ones, where
    // the player stays in the punch state.
    EXPECT_FALSE(Logged("UpdatePunch"));
    p->m_pControllingChannel = nullptr;
    // The follow camera goes back to its normal preset; in control mode 1 the watch-bot's
    // control runs instead and the preset stays.
    XItemHandler_Camera::CreateCameraItem(0, 0, 0);
    ASSERT_NE(g_CameraHandler, nullptr);
    g_CameraItem = AddItem(1, {0, 0, 0, 1});
    for (const uint8_t mode : {0, 1}) {
        m_App.m_HealthBarStyle = mode;
        // Preset 7 is chosen so that a change can be seen: control mode 0 must bring it back to 1,
        // control mode 1 must leave the 7 alone.
        g_CameraHandler->SelectModePreset(1, 7);
        Log().clear();
        ASSERT_TRUE(Frame());
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), mode == 1 ? 7 : 1) << int(mode);
        EXPECT_EQ(Logged("UpdateWatchBotControl"), mode == 1) << int(mode);
    }
    m_App.m_HealthBarStyle = 0;
}

// ----- Leaving special states and events -----

TEST_F(PlayerHandlerTest, ResetMoveStatePicksTheFollowUpOfEachState)
{
    XItemHandler_Player* p = MakePlayer();
    // Zero stands for no request: the next animation is reset to it before each call, so a row
    // with this value demands that the reset leaves the request alone.
    constexpr HashCode kNoRequest = 0;
    // The dazed timer and the ledge flag pick between variants. State 26 asks for 0x0900006C when
    // dazed and 0x09000001 when not, and both end in 2. State 25 asks for 0x09000020 with the
    // ledge flag and 0x0900005A without it, and both end in 22. State 21 asks for the same
    // 0x09000020 but keeps its own number.
    const struct {
        uint8_t state;
        bool dazed, ledge;
        HashCode anim;
        uint8_t next;
    } cases[] = {
        {3, false, false, 0x09000001, 2},
        {5, false, false, kNoRequest, 5},
        {29, true, false, kNoRequest, 29},
        {38, false, false, kNoRequest, 38},
        {43, false, false, kNoRequest, 43},
        {47, false, false, kNoRequest, 47},
        {62, false, false, kNoRequest, 62},
        {19, false, false, 0x0900001C, 19},
        {51, false, false, 0x0900001C, 51},
        {21, false, true, 0x09000020, 21},
        {22, false, false, 0x0900005A, 22},
        {25, false, true, 0x09000020, 22},
        {25, false, false, 0x0900005A, 22},
        {26, true, false, 0x0900006C, 2},
        {26, false, false, 0x09000001, 2},
        {32, false, false, 0x0900006D, 33},
        {33, false, false, 0x0900006D, 33},
        {36, false, false, 0x09000079, 37},
        {37, false, false, 0x09000079, 37},
        {44, false, false, 0x090000AD, 45},
        {53, false, false, 0x0900009F, 42},
        {27, false, false, 0x09000001, 2},
        {4, true, false, 0x0900006C, 2},
        {34, false, false, 0x09000001, 2},
        {35, false, false, 0x09000001, 2},
        {45, false, false, 0x09000001, 2},
        {61, true, false, 0x0900006C, 2},
        {70, false, false, 0x09000001, 2},
    };
    for (const auto& c : cases) {
        p->m_MoveState = c.state;
        p->m_DazedTimer = c.dazed ? 5 : 0;
        p->m_MoveFlags = c.ledge ? uint32_t(XItemHandler_Player::MOVE_LEDGE_TYPE) : 0u;
        // An animation that no row asks for, so each expected request differs from the one that is
        // playing.
        p->m_CurrentAnim = 0x09000099;
        p->m_NextAnim = kNoRequest;
        p->m_StaggerCooldown = 0;
        p->ResetMoveState();
        EXPECT_EQ(p->m_NextAnim, c.anim) << int(c.state);
        EXPECT_EQ(p->m_MoveState, c.next) << int(c.state);
        // Leaving state 26 starts a stagger cooldown of 10, dazed or not. The field is zeroed
        // before each call, so a value from the row before cannot pass for a new one.
        EXPECT_EQ(p->m_StaggerCooldown, c.state == 26 ? 10 : 0) << int(c.state);
    }

    // A climb ends on the ground: the no-gravity bits go.
    p->m_MoveState = 23;
    // Both low bits are set, as they would be on a ledge, and both must be gone once the climb has
    // ended in the stand. Left set, they would keep gravity off a player that is no longer holding
    // on.
    m_Physics->m_Flags |= 0x3;
    p->ResetMoveState();
    EXPECT_EQ(p->m_MoveState, 2);
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);
    // Hit reactions go back to the return state, or fall for return animation 32.
    p->m_MoveState = 58;
    p->m_ReturnAnim = 0x09000050;
    p->m_ReturnState = 22;
    p->ResetMoveState();
    EXPECT_EQ(p->m_NextAnim, 0x09000050u);
    EXPECT_EQ(p->m_MoveState, 22);
    p->m_MoveState = 54;
    // The value 32 is a marker and not an animation to play. The return state is still 22 from the
    // step before, yet the player ends in 5, so the marker overrides it. The fall starts at the
    // item's current height, here 7.5.
    p->m_ReturnAnim = 32;
    p->m_MoveFlags = 0;
    m_Item->m_Position.y = 7.5f;
    p->ResetMoveState();
    EXPECT_EQ(p->m_NextAnim, 0x0900000Eu);
    EXPECT_EQ(p->m_MoveState, 5);
    EXPECT_EQ(p->m_FallStartHeight, 7.5f);
    EXPECT_TRUE(p->m_MoveFlags & XItemHandler_Player::MOVE_DESCENDING);
    // Leaving the throw's camera preset returns the follow camera to preset 1.
    XItemHandler_Camera::CreateCameraItem(0, 0, 0);
    ASSERT_NE(g_CameraHandler, nullptr);
    g_CameraItem = AddItem(1, {0, 0, 0, 1});
    for (const int32_t preset : {20, 7}) {
        // Only preset 20 is given up for preset 1. Another preset, here 7, was not set by the
        // throw and stays as it is.
        g_CameraHandler->SelectModePreset(1, preset);
        p->m_MoveState = 27;
        p->ResetMoveState();
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), preset == 20 ? 1 : 7);
    }
}

TEST_F(PlayerHandlerTest, AnimationEventsMoveTheStates)
{
    XItemHandler_Player* p = MakePlayer();
    // The landing event: ledge states hang, a knock-down stays, the rest stand. Only the
    // knock-back (26) clears the hit-reaction word, the hit test's sequence number.
    const struct {
        uint8_t from, to;
        uint16_t sequence;
    } landed[] = {{21, 22, 7}, {23, 22, 7}, {25, 22, 7}, {43, 43, 7}, {27, 2, 7}, {4, 2, 7}, {26, 2, 0}};
    for (const auto& c : landed) {
        p->m_MoveState = c.from;
        // Set to 7 in each round, so that the 0 expected after state 26 can only come from the
        // landing, and the other rows show that the number is left alone.
        p->m_HitTest.m_Sequence = 7;
        // A swoosh trail on the list is marked for removal by the landing.
        auto* trail = new XEffect_Swoosh();
        trail->m_pList = &p->m_Effects;
        p->m_Effects.m_Effects.Add(trail);
        EXPECT_EQ(PostAnimEvent(0x16000006), 0);
        EXPECT_EQ(p->m_MoveState, c.to) << int(c.from);
        EXPECT_EQ(p->m_HitTest.m_Sequence, c.sequence) << int(c.from);
        // The landing only marks the trail, it does not delete it. The pointer is therefore still
        // good here, and RemoveAll then empties the list for the next round.
        EXPECT_TRUE(trail->m_Flags & XEffect::kRemove) << int(c.from);
        p->m_Effects.RemoveAll();
    }
    // The animation end leaves a fidget for the stand.
    p->m_MoveState = 3;
    PostAnimEvent(0x16000001);
    EXPECT_EQ(p->m_MoveState, 2);
    // The animation flag takes the value as an integer; requests skip 0 and -1.
    PostAnimEvent(0x16000007, {std::bit_cast<uint32_t>(2.0f)});
    // An event's values are 32-bit words, so the float 2.0 is sent as its bit pattern. The handler
    // has to read it back as a float and then convert it; storing the word itself would give a
    // huge number instead of 2.
    EXPECT_EQ(p->m_AnimFlags[0], 2);
    p->m_CurrentAnim = 0x09000001;
    // Cleared first, so that after the two events with no animation in them the request must still
    // be 0. The third event then shows that a real code does get through.
    p->m_NextAnim = 0;
    PostAnimEvent(0x16000004, {0xFFFFFFFFu});
    PostAnimEvent(0x16000004, {0});
    EXPECT_EQ(p->m_NextAnim, 0u);
    PostAnimEvent(0x16000004, {0x09000033});
    EXPECT_EQ(p->m_NextAnim, 0x09000033u);
    // The attack event starts the player's own hit test at the record's marker.
    p->m_MoveFlags = 0;
    // Marker and attacker get values that the event must replace: the marker comes from the
    // event's own value, the attacker is the player's item.
    p->m_AttackTest.m_Marker = 0xFFFFFFFFu;
    p->m_AttackTest.m_pAttacker = nullptr;
    PostAnimEvent(0x1600000A, {0x0E000015});
    EXPECT_TRUE(p->m_MoveFlags & XItemHandler_Player::MOVE_ATTACK_STARTED);
    EXPECT_EQ(p->m_AttackTest.m_Marker, 0x0E000015u);
    EXPECT_EQ(p->m_AttackTest.m_pAttacker, m_Item);
    // The item-effect event puts the particle effect of its first value, from the file of
    // its second, on the marker of its third.
    ASSERT_FALSE(p->m_Effects.HasEffect(XEffectList::kItemEffect));
    PostAnimEvent(0x16000023, {XItemHandler_Player::kRefillParticles, kSplashFile, GameDataSet::kPlayerHeadMarker, 0});
    EXPECT_TRUE(p->m_Effects.HasEffect(XEffectList::kItemEffect));
    // The remove-effect event marks it for removal by its code.
    XEffect* effect = p->m_Effects.FindEffect(XEffectList::kItemEffect);
    // Checks that the effect is not marked yet, so that the mark found after the event is the
    // event's doing. The effect stays in the list until RemoveAll, which keeps this pointer
    // usable.
    ASSERT_FALSE(effect->m_Flags & XEffect::kRemove);
    PostAnimEvent(0x1600003F, {XItemHandler_Player::kRefillParticles});
    EXPECT_TRUE(effect->m_Flags & XEffect::kRemove);
    p->m_Effects.RemoveAll();  // stopping kills the effect's particle item, still there now
}

TEST_F(PlayerHandlerTest, ThePunchFollowUpNeedsThePunchHeldRecently)
{
    XItemHandler_Player* p = MakePlayer();
    m_Controls->Set(kActionPunch, 0, 3);  // held in frames 0-2
    for (int f = 0; f < 7; ++f) m_Controls->Step();
    ASSERT_FLOAT_EQ(m_Controls->m_IdleTimes[kActionPunch], 5.0f);
    // The button has been idle for 5 units, and the rows fit a limit of twice the event's window.
    // A window of 3.0 allows 6 and the punch follows; 2.5 allows 5, which is not more than the
    // idle time, and 2.0 allows 4. Without controls nothing follows, even with the wide window.
    const struct {
        float window;
        bool follows;
        bool controls;
    } cases[] = {{3.0f, true, true}, {2.5f, false, true}, {2.0f, false, true}, {3.0f, false, false}};
    for (const auto& c : cases) {
        m_App.m_pControls = c.controls ? m_Controls.get() : nullptr;
        // The struck flag is used up by the follow-up: it is cleared together with the animation
        // request and stays set when the event does nothing. It is therefore set again for each
        // row.
        p->m_MoveFlags = XItemHandler_Player::MOVE_PUNCH_STRUCK;
        p->m_CurrentAnim = 0x09000001;
        p->m_NextAnim = 0;
        PostAnimEvent(0x16000028, {std::bit_cast<uint32_t>(c.window), 0x09000044});
        EXPECT_EQ(p->m_NextAnim, c.follows ? 0x09000044u : 0u) << c.window << " " << c.controls;
        EXPECT_EQ((p->m_MoveFlags & XItemHandler_Player::MOVE_PUNCH_STRUCK) == 0, c.follows);
    }
}
