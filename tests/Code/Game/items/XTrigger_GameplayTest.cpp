// The gameplay triggers: the inventory check, ammunition point, area-of-interest marker
// and ball boost (range kinds), and the ball track, magnetic box and script, arcade
// machine, pickup generator and map highlight (item kinds).
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XItemHandler_ArcadeMachine.h"
#include "Code/Game/items/XItemHandler_MagneticBox.h"
#include "Code/Game/items/XItemHandler_MagneticScript.h"
#include "Code/Game/items/XItemHandler_PickupGenerator.h"
#include "Code/Game/items/XItemHandler_Track.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XTrigger_AmmoPoint.h"
#include "Code/Game/items/XTrigger_ArcadeMachine.h"
#include "Code/Game/items/XTrigger_BallBoost.h"
#include "Code/Game/items/XTrigger_BallTrack.h"
#include "Code/Game/items/XTrigger_InventoryCheck.h"
#include "Code/Game/items/XTrigger_MagneticBox.h"
#include "Code/Game/items/XTrigger_MagneticScript.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/items/XTrigger_Marker_AreaOfInterest.h"
#include "Code/Game/items/XTrigger_Pickup_Generator.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/CallLog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

// Class-table rows of the gameplay kinds (type id in brackets).
enum GameplayTriggerRow : uint32_t {
    kGameplayRowPickupGenerator = 84,  // (56)
    kGameplayRowMapHighlight = 92,     // (75)
    kGameplayRowInventoryCheck = 42,   // (77)
    kGameplayRowAmmoPoint = 46,        // (78)
    kGameplayRowMagneticBox = 45,      // (80)
    kGameplayRowMagneticScript = 58,   // (81)
    kGameplayRowBallTrack = 40,        // (83)
    kGameplayRowBallBoost = 54,        // (84)
    kGameplayRowArcade = 56,           // (85)
    kGameplayRowMarker = 51,           // (86)
};

constexpr HashCode kGameplayScrap = 0x47000001, kGameplayGadget = 0x48000005;

class GameplayTriggerTest : public DeviceLevel {
protected:
    void SetUp() override
    {
        DeviceLevel::SetUp();
        AddPickupDefinition(app.definitions, kGameplayScrap, 0, 999);
        AddUpgradeDefinition(app.upgrades, kGameplayGadget, 0);
    }
    void TearDown() override
    {
        if (g_Hud) delete g_Hud->m_pMessageBox;
        g_Hud = nullptr;
        ClearHudMessageQueue();
        DeviceLevel::TearDown();
    }
    // A trigger of the row at the origin with the words (and the device script as its
    // item's entity).
    template <typename T>
    T* Make(uint32_t row, std::map<int, uint32_t> words = {})
    {
        TriggerSpec spec = TriggerSpec().Row(row).Entity(int32_t(kDeviceScript));
        for (const auto& [i, w] : words) spec.Param(i, w);
        T* t = Build<T>(spec);
        EXPECT_TRUE(t && t->GetClass() == &T::s_Class);
        return t;
    }
    // One range test; whether it fired (the pending bit is taken).
    static bool Fires(KWTrigger* t)
    {
        t->ProcessDormant();
        const bool fired = (t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0;
        t->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;
        return fired;
    }
    static std::vector<int32_t> QueuedTexts()
    {
        std::vector<int32_t> out;
        for (const XHudMessage& m : g_HudMessageQueue) out.push_back(m.textId);
        return out;
    }
};

}  // namespace

// The inventory test: a count must reach word 2, a gadget must be held, an earlier pass
// stands against a failing count, and word 4 bit 0x1 keeps a pass for good (and saves).
TEST_F(GameplayTriggerTest, InventoryCheckCases)
{
    struct Case {
        const char* name;
        uint32_t item, count, gadget, keep;
        int32_t scrap;
        bool hasGadget;
        // Whether the first entry fires, and a re-entry after the scrap fell to 1.
        bool first, again;
    } cases[] = {
        {"10 scrap of 10", kGameplayScrap, 10, 0, 0, 10, false, true, true},
        {"9 scrap of 10", kGameplayScrap, 10, 0, 0, 9, false, false, false},
        {"a count of 0 never passes", kGameplayScrap, 0, 0, 0, 10, false, false, false},
        {"scrap but no gadget", kGameplayScrap, 10, kGameplayGadget, 0, 10, false, false, false},
        {"scrap and gadget", kGameplayScrap, 10, kGameplayGadget, 0, 10, true, true, true},
        {"gadget only", 0, 0, kGameplayGadget, 0, 0, true, true, true},
        {"no ids named", 0x47000000, 0, 0x48000000, 0, 10, true, false, false},
        {"kept: no second test", kGameplayScrap, 10, 0, 1, 10, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* t = Make<XTrigger_InventoryCheck>(kGameplayRowInventoryCheck,
                                                {{0, 30}, {1, c.item}, {2, c.count}, {3, c.gadget}, {4, c.keep}});
        EXPECT_EQ(t->HasState(), c.keep != 0);
        XItemHandler_Player* player = MakePlayer({0, 0, 1, 1});
        if (c.scrap) player->m_Pickups.Add(kGameplayScrap, c.scrap);
        if (c.hasGadget) player->m_Upgrades.Add(kGameplayGadget, 1);
        EXPECT_EQ(Fires(t), c.first);
        EXPECT_FALSE(Fires(t));  // in range: told once
        g_PlayerItem->m_Position = {0, 0, 10, 1};
        EXPECT_FALSE(Fires(t));
        player->m_Pickups.Set(kGameplayScrap, 1);
        g_PlayerItem->m_Position = {0, 0, 1, 1};
        EXPECT_EQ(Fires(t), c.again);
        if (c.keep) {
            XBinaryBuffer buffer;
            EXPECT_EQ(t->SaveState(buffer), 28);
        }
        g_GameItemEnv.ClearLevelItems();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
}

// A radius word of -30 is 3 units; a player on the bound is out of range; a non-player
// activator is not tested.
TEST_F(GameplayTriggerTest, InventoryCheckRangeAndActivator)
{
    auto* t = Make<XTrigger_InventoryCheck>(kGameplayRowInventoryCheck,
                                            {{0, uint32_t(-30)}, {1, kGameplayScrap}, {2, 1}});
    MakePlayer({0, 0, 3, 1})->m_Pickups.Add(kGameplayScrap, 5);
    EXPECT_FALSE(Fires(t));
    g_PlayerItem->m_Position = {0, 0, 2.99f, 1};
    EXPECT_TRUE(Fires(t));
    EXPECT_EQ(t->m_pActivator, g_PlayerItem);

    // An item that is not the player.
    t->m_Triggered = 0;
    g_PlayerItem->SetHandler(static_cast<KWItemHandler*>(XItemHandler::s_Class.Create()));
    EXPECT_FALSE(Fires(t));
    g_PlayerHandler = nullptr;
}

// The ammunition point makes its item (kind 78, category 6), offers it to the player on
// every range test in range and withdraws it on leaving.
TEST_F(GameplayTriggerTest, AmmoPointOffersItsItem)
{
    auto* t = Make<XTrigger_AmmoPoint>(kGameplayRowAmmoPoint, {{0, 20}});
    t->Activate();
    ASSERT_NE(t->m_pItem, nullptr);
    EXPECT_EQ(t->m_pItem->m_HandlerWords[0], 6);
    EXPECT_EQ(t->m_pItem->m_HandlerWords[1], 78);
    EXPECT_EQ(t->GetInteractionKind(), 6);
    XItemHandler_Player* player = MakePlayer({1, 0, 0, 1});
    t->ProcessDormant();
    EXPECT_EQ(player->m_pInteractTarget, t->m_pItem);
    player->m_pInteractTarget = nullptr;
    t->ProcessDormant();
    EXPECT_EQ(player->m_pInteractTarget, t->m_pItem);
    g_PlayerItem->m_Position = {5, 0, 0, 1};
    t->ProcessDormant();
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
    // Out of range it withdraws only its own item: another target (an NPC's) stays.
    auto* other = static_cast<XItem*>(XItem::Create());
    player->m_pInteractTarget = other;
    for (int i = 0; i < 10; ++i) t->ProcessDormant();
    EXPECT_EQ(player->m_pInteractTarget, other);
    player->m_pInteractTarget = nullptr;
    delete other;
}

// The marker disables itself (state word 0x1) the first time the player is in range.
TEST_F(GameplayTriggerTest, MarkerDisablesItself)
{
    auto* t = Make<XTrigger_Marker_AreaOfInterest>(kGameplayRowMarker, {{0, 20}});
    t->m_State |= KWTrigger::STATE_LATCHED;
    MakePlayer({5, 0, 0, 1});
    t->ProcessDormant();
    EXPECT_TRUE(t->IsEnabled());
    g_PlayerItem->m_Position = {1, 0, 0, 1};
    t->ProcessDormant();
    EXPECT_EQ(t->m_State, KWTrigger::STATE_DISABLED);
    EXPECT_EQ(t->m_pItem, nullptr);
}

// The pad asks the player on every range test in range (bound r^2 + 1) and sends
// itself 0x100 each time the ball takes it.
TEST_F(GameplayTriggerTest, BallBoostOnlyWhenTheBallTakesIt)
{
    auto* t = Make<XTrigger_BallBoost>(kGameplayRowBallBoost, {{0, 20}});
    t->Activate();
    EXPECT_NE(t->m_pItem, nullptr);
    MakePlayer({0, 0, 2.2f, 1});  // 4.84 < 4 + 1
    t->ProcessDormant();
    EXPECT_EQ(t->m_PendingMessage, 0u);  // the walking player takes no pad
    // A ball (not set up: only its pad answer counts) facing along the pad takes it.
    auto* ballItem = static_cast<XItem*>(XItem::Create());
    auto* ball = static_cast<XItemHandler_PlayerBall*>(XItemHandler_PlayerBall::Create());
    ballItem->SetHandler(ball);
    ballItem->m_Position = {0, 0, 2.2f, 1};
    g_GameItemEnv.AddItemLast(ballItem, 0);
    g_PlayerItem = ballItem;
    g_PlayerHandler = ball;
    for (int i = 0; i < 2; ++i) {
        t->m_PendingMessage = 0;
        ball->m_PadBoostTime = 0.0f;
        t->ProcessDormant();
        EXPECT_EQ(t->m_PendingMessage, KWTrigger::MSG_ON);
        EXPECT_EQ(ball->m_PadBoostTime, 1.5f);
    }
    g_PlayerItem->m_Position = {0, 0, 2.3f, 1};  // 5.29
    t->m_PendingMessage = 0;
    t->ProcessDormant();
    EXPECT_EQ(t->m_PendingMessage, 0u);
}

// The track item appears on the first 0x100 (built once with the trigger's words); in
// pattern mode the first 0x200 pauses and the second removes it; distance does nothing.
TEST_F(GameplayTriggerTest, BallTrackOnPauseAndRemoval)
{
    auto* t = Make<XTrigger_BallTrack>(kGameplayRowBallTrack,
                                       {{0, 0x01000042}, {1, 1}, {2, 3}, {3, 4}, {4, 0x40000000}, {5, 6}});
    EXPECT_EQ(t->UpdateRange(0, 0.0f), KWTrigger::kNothing);
    EXPECT_EQ(t->m_pItem, nullptr);
    EXPECT_EQ(t->ReceiveMessage(KWTrigger::MSG_ON, nullptr), KWTrigger::kNothing);
    XItemHandler_Track* track = t->GetTrack();
    ASSERT_NE(track, nullptr);
    XItem* item = t->m_pItem;
    EXPECT_EQ(item->m_pOwnerTrigger, t);
    EXPECT_EQ(track->m_pOwnerTrigger, t);
    EXPECT_EQ(track->m_PatternMode, 1);
    EXPECT_EQ(track->m_ItemB, 3);
    EXPECT_EQ(track->m_ItemC, 4);
    EXPECT_EQ(track->m_RoundLimit, 6);
    EXPECT_EQ(track->m_PatternInterval, 2.0f);
    EXPECT_NE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    t->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    EXPECT_EQ(t->m_pItem, item);
    // The data file is not loaded and there is no level: the track has no lanes.
    EXPECT_EQ(track->m_Lanes.GetCount(), 0);

    t->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    EXPECT_EQ(track->m_Paused, 1);
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_REMOVED, 0u);
    t->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    EXPECT_NE(t->m_State & KWTrigger::STATE_ITEM_REMOVED, 0u);
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);

    // Without pattern mode the off message does nothing.
    auto* plain = Make<XTrigger_BallTrack>(kGameplayRowBallTrack, {{1, 0}});
    plain->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    ASSERT_NE(plain->GetTrack(), nullptr);
    EXPECT_EQ(plain->GetTrack()->m_PatternMode, 0);
    plain->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    plain->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    EXPECT_EQ(plain->GetTrack()->m_Paused, 0);
    EXPECT_NE(plain->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
}

// A new crane game costs one scrap (no scrap: message 0x45000074 and no game); the
// presses during the game are free and refused from step 3; game 2 is free.
TEST_F(GameplayTriggerTest, ArcadeChargesForACraneGame)
{
    XHud hud;
    g_Hud = &hud;
    auto* crane = Make<XTrigger_ArcadeMachine>(kGameplayRowArcade, {{0, 1}});
    crane->Activate();
    XItemHandler_ArcadeMachine* machine = crane->GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->m_GameId, 1);
    XItemHandler_Player* player = MakePlayer();
    crane->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    EXPECT_EQ(machine->m_GameStep, 0u);
    EXPECT_EQ(QueuedTexts(), (std::vector<int32_t>{0x45000074}));
    ClearHudMessageQueue();

    player->m_Pickups.Add(kGameplayScrap, 2);
    for (uint32_t step = 1; step <= 3; ++step) {
        crane->ReceiveMessage(KWTrigger::MSG_ON | KWTrigger::MSG_OFF, nullptr);
        EXPECT_EQ(machine->m_GameStep, step);
    }
    crane->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    crane->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    EXPECT_EQ(machine->m_GameStep, 3u);
    EXPECT_EQ(player->m_Pickups.GetCount(kGameplayScrap), 1);
    EXPECT_TRUE(QueuedTexts().empty());

    // The player's last scrap pays for a game too.
    machine->m_GameStep = 0;
    crane->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    EXPECT_EQ(machine->m_GameStep, 1u);
    EXPECT_EQ(player->m_Pickups.GetCount(kGameplayScrap), 0);
    EXPECT_TRUE(QueuedTexts().empty());
    player->m_Pickups.Add(kGameplayScrap, 1);

    auto* reels = Make<XTrigger_ArcadeMachine>(kGameplayRowArcade, {{0, 2}});
    reels->Activate();
    reels->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    EXPECT_EQ(reels->GetMachine()->m_GameStep, 1u);
    reels->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    EXPECT_EQ(reels->GetMachine()->m_GameStep, 1u);
    EXPECT_EQ(player->m_Pickups.GetCount(kGameplayScrap), 1);
}

// A physical box: environment lists 1 and 2, game lists 0x1400 (and 0x4), platform
// physics with gravity and the push flag; it comes back where it was saved.
TEST_F(GameplayTriggerTest, PhysicalMagneticBoxKeepsItsPlace)
{
    TriggerSpec spec = TriggerSpec().Row(kGameplayRowMagneticBox).Entity(int32_t(kModel)).At(1, 2, 3).Param(0, 0x101);
    auto* t = Build<XTrigger_MagneticBox>(spec);
    ASSERT_EQ(t->GetClass(), &XTrigger_MagneticBox::s_Class);
    t->Activate();
    XItem* item = t->m_pItem;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_MagneticBox::s_Class));
    EXPECT_EQ(item->m_CategoryMask & 3u, 3u);
    EXPECT_EQ(item->m_GameListMask, 0x1404u);
    ASSERT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics_Platform::s_Class));
    auto* physics = static_cast<XItemPhysics_Platform*>(item->m_pPhysics);
    EXPECT_EQ(physics->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED), 0);
    EXPECT_EQ(physics->m_Gravity, 9.8f);
    EXPECT_EQ(physics->m_PlatformFlags & XItemPhysics_Platform::PLATFORM_PUSHED, XItemPhysics_Platform::PLATFORM_PUSHED);
    EXPECT_EQ(physics->m_PreviousPosition.z, 3.0f);
    EXPECT_TRUE(t->HasState());

    item->m_Position = {4, 2, 6, 1};
    XBinaryBuffer buffer;
    ASSERT_EQ(t->SaveState(buffer), 28);
    auto* again = Build<XTrigger_MagneticBox>(spec);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(again->LoadState(buffer, 24, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(again->LoadState(buffer, 28, 0));
    again->Activate();
    ASSERT_NE(again->m_pItem, nullptr);
    EXPECT_EQ(again->m_pItem->m_Position.x, 4.0f);
    EXPECT_EQ(again->m_pItem->m_Position.z, 6.0f);

    // A plain box: list 2 only, no physics.
    auto* plain = Make<XTrigger_MagneticBox>(kGameplayRowMagneticBox);
    plain->Activate();
    ASSERT_NE(plain->m_pItem, nullptr);
    EXPECT_EQ(plain->m_pItem->m_CategoryMask & 3u, 2u);
    EXPECT_EQ(plain->m_pItem->m_pPhysics, nullptr);
}

// The magnetic script's game lists follow word 1; the pickup generator's handler and
// its 28-byte record with the amount made.
TEST_F(GameplayTriggerTest, MagneticScriptAndPickupGeneratorItems)
{
    for (const auto& [word1, lists] : {std::pair{0u, 0x1404u}, std::pair{1u, 0x9004u}}) {
        auto* t = Make<XTrigger_MagneticScript>(kGameplayRowMagneticScript, {{1, word1}});
        t->Activate();
        ASSERT_NE(t->m_pItem, nullptr);
        EXPECT_TRUE(IsKindOf(t->m_pItem->m_pHandler, &XItemHandler_MagneticScript::s_Class));
        EXPECT_EQ(t->m_pItem->m_GameListMask, lists);
    }

    auto* g = Make<XTrigger_Pickup_Generator>(kGameplayRowPickupGenerator, {{0, 0x1}});
    EXPECT_EQ(g->m_Made, 0);
    g->Activate();
    ASSERT_NE(g->m_pItem, nullptr);
    EXPECT_TRUE(IsKindOf(g->m_pItem->m_pHandler, &XItemHandler_PickupGenerator::s_Class));
    EXPECT_EQ(g->m_pItem->m_GameListMask, 0x804u);
    g->m_Made = 7;
    XBinaryBuffer buffer;
    ASSERT_EQ(g->SaveState(buffer), 28);
    g->m_Made = 0;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(g->LoadState(buffer, 24, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(g->LoadState(buffer, 28, 0));
    EXPECT_EQ(g->m_Made, 7);
}

// Icons by highlight kind; 0x2 hides and 0x1 shows, and the 8-byte flags block keeps it.
TEST_F(GameplayTriggerTest, MapHighlightIconAndFlags)
{
    for (const auto& [kind, icon] : {std::pair{0u, 2}, std::pair{1u, 3}, std::pair{3u, 5}, std::pair{7u, 6},
                                     std::pair{0xFFFFFFFFu, 6}}) {
        auto* t = Make<XTrigger_MapHighlight>(kGameplayRowMapHighlight, {{0, kind}});
        EXPECT_EQ(t->GetMapIcon(), icon) << kind;
    }
    auto* t = Make<XTrigger_MapHighlight>(kGameplayRowMapHighlight, {{0, 1}});
    EXPECT_TRUE(t->HasState());
    manager.SendMessage(t, KWTrigger::MSG_DISABLE);
    XBinaryBuffer hidden;
    ASSERT_EQ(t->SaveState(hidden), 8);
    manager.SendMessage(t, KWTrigger::MSG_ENABLE);
    EXPECT_TRUE(t->IsEnabled());
    hidden.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(hidden, 8, 0));
    EXPECT_FALSE(t->IsEnabled());
    manager.SendMessage(t, KWTrigger::MSG_ENABLE);
    EXPECT_TRUE(t->IsEnabled());
}
