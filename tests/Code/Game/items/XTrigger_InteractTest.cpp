// The interactive devices: their triggers (creation, on/off, the can-interact rule, the
// range, the interaction kind, the records) and their handlers (the offer to the player,
// the lever's gadget hold, the spring pad's launch, the pressure pad's toggle, the pose
// restore, the fix-switch's repair and the watch-bot switch).
#include "Code/Game/items/XTrigger_Interact.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/items/XItemHandler_FixSwitch.h"
#include "Code/Game/items/XItemHandler_Lever.h"
#include "Code/Game/items/XItemHandler_PressurePad.h"
#include "Code/Game/items/XItemHandler_Shop.h"
#include "Code/Game/items/XItemHandler_SpringPad.h"
#include "Code/Game/items/XItemHandler_Switch.h"
#include "Code/Game/items/XItemHandler_Switch_Watchbot.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/items/XItemPhysics_Interactive.h"
#include "Code/Game/items/XTrigger_ActivationPad.h"
#include "Code/Game/items/XTrigger_FixSwitch.h"
#include "Code/Game/items/XTrigger_MagneticBox.h"
#include "Code/Game/items/XTrigger_Switch_Watchbot.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

namespace {

using namespace TestSupport;

class InteractDeviceTest : public DeviceLevel {
protected:
    // A device of the row with the device script as its item's entity.
    XTrigger_Interact* Device(uint32_t row, std::map<int, uint32_t> words = {})
    {
        TriggerSpec spec = TriggerSpec().Row(row).Entity(int32_t(kDeviceScript));
        for (const auto& [i, w] : words) spec.Param(i, w);
        return Build<XTrigger_Interact>(spec);
    }
    // The device's item, made by its activation.
    XItem* Activated(XTrigger_Interact* t)
    {
        t->Activate();
        EXPECT_NE(t->m_pItem, nullptr);
        return t->m_pItem;
    }
};

}  // namespace

// Which kinds can be used now, by type, options, on/off, the pad gadget, the repair
// state and the control mode.
TEST_F(InteractDeviceTest, CanInteractByKind)
{
    struct Case {
        const char* name;
        uint32_t row;
        uint32_t options;
        uint8_t on;
        bool result;
    } cases[] = {
        {"switch off, once", kRowSwitch, 0x200, 0, true},
        {"switch on, once", kRowSwitch, 0x200, 1, false},
        {"switch on", kRowSwitch, 0x4, 1, true},
        {"pressure pad on, once", kRowPressurePad, 0x200, 1, false},
        {"lever on, no use while on", kRowLever, 0x4, 1, false},
        {"lever on, once", kRowLever, 0x200, 1, false},
        {"lever on, pulled back", kRowLever, 0x1, 1, true},
        {"lever off, no use while on", kRowLever, 0x4, 0, true},
        {"spring pad on, once", kRowSpringPad, 0x200, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XTrigger_Interact* t = Device(c.row, {{1, c.options}});
        ASSERT_EQ(t->GetClass(), &XTrigger_Interact::s_Class);
        t->m_On = c.on;
        EXPECT_EQ(t->CanInteract(), c.result);
    }

    // The activation pad: only with the gadget in the player's upgrades.
    AddUpgradeDefinition(app.upgrades, XTrigger_Interact::kPadGadget, 0);
    auto* pad = Device(kRowActivationPad);
    ASSERT_EQ(pad->GetClass(), &XTrigger_ActivationPad::s_Class);
    EXPECT_FALSE(pad->CanInteract());  // no player
    XItemHandler_Player* player = MakePlayer();
    EXPECT_FALSE(pad->CanInteract());
    player->m_Upgrades.Add(XTrigger_Interact::kPadGadget, 1);
    EXPECT_TRUE(pad->CanInteract());

    // The fix-switch while broken; the watch-bot switch while the player steers it.
    auto* fix = Device(kRowFixSwitch);
    ASSERT_EQ(fix->GetClass(), &XTrigger_FixSwitch::s_Class);
    EXPECT_TRUE(fix->CanInteract());
    static_cast<XTrigger_FixSwitch*>(fix)->m_RepairNeeded = 0;
    EXPECT_FALSE(fix->CanInteract());
    auto* bot = Device(kRowWatchbotSwitch);
    ASSERT_EQ(bot->GetClass(), &XTrigger_Switch_Watchbot::s_Class);
    for (uint8_t mode : {0, 1, 2}) {
        app.m_HealthBarStyle = mode;
        EXPECT_EQ(bot->CanInteract(), mode == 1) << int(mode);
    }
    g_PlayerItem = nullptr;
    EXPECT_FALSE(bot->CanInteract());
}

// Ranges, option words and the interaction kinds the player chooses its move by.
TEST_F(InteractDeviceTest, RangesOptionWordsAndInteractionKinds)
{
    const struct {
        uint32_t row;
        int optionWord;
        float range;
        int32_t kind;
    } rows[] = {
        {kRowSwitch, 1, 2.5f, 0},        {kRowLever, 1, 2.5f, 1},         {kRowPressurePad, 1, 2.5f, 2},
        {kRowSpringPad, 1, 2.5f, 3},     {kRowActivationPad, 2, 1.5f, 0}, {kRowFixSwitch, 4, 2.5f, 5},
        {kRowWatchbotSwitch, 1, 2.5f, 0}, {kRowShop, 4, 2.5f, 0},
    };
    for (const auto& r : rows) {
        XTrigger_Interact* t = Device(r.row, {{r.optionWord, 0xABCD}});
        EXPECT_EQ(t->GetOptions(), 0xABCDu) << r.row;
        EXPECT_EQ(t->GetInteractRange(), r.range) << r.row;
        EXPECT_EQ(t->GetInteractionKind(), r.kind) << r.row;
    }
    // The ammo point (78) and the boss cannon (21), as plain game triggers here.
    static const XTriggerManager::TypeEntry others[] = {{78, &XTrigger::s_Class}, {21, &XTrigger::s_Class}};
    for (const auto& [row, kind] : {std::pair{kRowAmmoPoint, 6}, std::pair{kRowBossCannon, 7}}) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(row));
        manager.Clear();
        ASSERT_TRUE(BuildTriggers(manager, table, others, 2));
        EXPECT_EQ(At<XTrigger>(0)->GetInteractionKind(), kind) << row;
    }
}

// Each type makes its handler with its lists; the pads get the interactive physics,
// its pose flag with option 0x1 and word 3 as the required entity unless it means none.
TEST_F(InteractDeviceTest, ActivationMakesTheDeviceItem)
{
    struct Case {
        uint32_t row;
        uint32_t options;
        uint32_t word3;
        const KWClassRecord* handler;
        uint32_t gameMask;
        bool physics;
        uint16_t deviceFlags;
        HashCode entity;
    } cases[] = {
        {kRowSwitch, 0x1, 7, &XItemHandler_Switch::s_Class, 0x11004, false, 0, 0},
        {kRowLever, 0, 7, &XItemHandler_Lever::s_Class, 0x11004, false, 0, 0},
        {kRowLever, 0x1, 7, &XItemHandler_Lever::s_Class, 0x11404, false, 0, 0},
        {kRowPressurePad, 0x1, 0x02000044, &XItemHandler_PressurePad::s_Class, 0x11004, true, 0x2, 0x02000044},
        {kRowSpringPad, 0, 0x02000000, &XItemHandler_SpringPad::s_Class, 0x11004, true, 0, 0xFFFFFFFFu},
        {kRowSpringPad, 0, 0xFFFFFFFFu, &XItemHandler_SpringPad::s_Class, 0x11004, true, 0, 0xFFFFFFFFu},
        {kRowActivationPad, 0, 0, &XItemHandler_Interactive::s_Class, 0x11004, false, 0, 0},
        {kRowFixSwitch, 0, 0, &XItemHandler_FixSwitch::s_Class, 0x11004, false, 0, 0},
        {kRowWatchbotSwitch, 0, 0, &XItemHandler_Switch_Watchbot::s_Class, 0x11004, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler->m_Name);
        const int optionWord = c.row == kRowActivationPad ? 2 : c.row == kRowFixSwitch ? 4 : 1;
        XTrigger_Interact* t = Device(c.row, {{optionWord, c.options}, {3, c.word3}});
        XItem* item = Activated(t);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_pHandler->GetClass(), c.handler);
        EXPECT_EQ(item->m_GameListMask, c.gameMask);
        EXPECT_TRUE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        ASSERT_EQ(item->m_pPhysics != nullptr, c.physics);
        if (c.physics) {
            ASSERT_EQ(item->m_pPhysics->GetClass(), &XItemPhysics_Interactive::s_Class);
            auto* p = static_cast<XItemPhysics_Interactive*>(item->m_pPhysics);
            EXPECT_EQ(p->m_DeviceFlags, c.deviceFlags);
            EXPECT_EQ(p->m_RequiredEntity, c.entity);
        }
        // A second activation keeps the item.
        t->Activate();
        EXPECT_EQ(t->m_pItem, item);
        g_GameItemEnv.ClearLevelItems();
    }
}

// A trigger whose record names its own file (configuration bit 0x2000000) makes its item
// from that file; without it, from the current level's file (here one not loaded).
TEST_F(InteractDeviceTest, AnItemComesFromTheTriggersOwnFile)
{
    for (const bool own : {false, true}) {
        TriggerSpec spec = TriggerSpec().Row(kRowSwitch).Entity(int32_t(kDeviceScript));
        if (own) spec.File(kLevel);
        XTrigger_Interact* t = Build<XTrigger_Interact>(spec);
        app.m_CurrentLevel = 0x01000099;
        t->Activate();
        app.m_CurrentLevel = int32_t(kLevel);
        ASSERT_EQ(t->m_pItem != nullptr, own);
        if (own) {
            EXPECT_EQ(t->m_pItem->GetGeoFileCode(), kLevel);
        }
        g_GameItemEnv.ClearLevelItems();
    }
}

// A device with word 1 bit 0x100 and a magnetic box with word 0 bit 0x200 light their
// item when it is made: with a colour in the map record, that colour (grey here).
TEST_F(InteractDeviceTest, TheLightOptionLightsTheItem)
{
    static const XTriggerManager::TypeEntry boxTypes[] = {{0, &XTrigger_MagneticBox::s_Class}};
    for (const bool box : {false, true}) {
        for (const bool light : {false, true}) {
            SCOPED_TRACE(testing::Message() << box << light);
            TriggerSpec spec = TriggerSpec().Entity(int32_t(kDeviceScript)).Colour(0xFF808080u);
            if (box) {
                spec.Row(kRowRecording).Param(0, light ? XTrigger_MagneticBox::OPT_LIGHT : 0u);
                TriggerTableBuilder table;
                table.Add(spec);
                manager.Clear();
                ASSERT_TRUE(BuildTriggers(manager, table, boxTypes, 1));
            } else {
                Build(spec.Row(kRowSwitch).Param(1, light ? XTrigger_Interact::OPT_LIGHT_ITEM : 0u));
            }
            KWTrigger* t = manager.GetTrigger(0);
            t->Activate();
            XItem* item = t->GetItem();
            ASSERT_NE(item, nullptr);
            EXPECT_EQ((item->m_RenderState.flags & XItemHandler::RENDER_CUSTOM_LIT) != 0, light);
            for (int i = 0; light && i < 3; ++i) EXPECT_FLOAT_EQ(item->m_RenderState.colour[i], 128.0f / 255.0f) << i;
            g_GameItemEnv.ClearLevelItems();
        }
    }
}

// Messages switch the byte; the record keeps it (28 bytes; the fix-switch's 36 bytes
// keep the repair too).
TEST_F(InteractDeviceTest, MessagesAndRecords)
{
    XTrigger_Interact* t = Device(kRowSwitch, {{0, 0x301}});
    EXPECT_EQ(t->m_On, 1);  // the low byte of word 0
    EXPECT_EQ(*t->GetTimerFlag(), 1);
    EXPECT_EQ(t->ReceiveMessage(0x200, nullptr), KWTrigger::kNothing);
    EXPECT_EQ(t->m_On, 0);
    t->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(t->m_On, 1);
    EXPECT_TRUE(t->HasState());
    XBinaryBuffer buffer;
    ASSERT_EQ(t->SaveState(buffer), 28);
    t->m_On = 0;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(t->LoadState(buffer, 24, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(buffer, 28, 0));
    EXPECT_EQ(t->m_On, 1);

    auto* fix = static_cast<XTrigger_FixSwitch*>(Device(kRowFixSwitch, {{0, 1}, {2, 0x40400000}}));
    fix->m_RepairTime = 1.25f;
    fix->m_RepairNeeded = 0;
    XBinaryBuffer fixBuffer;
    ASSERT_EQ(fix->SaveState(fixBuffer), 36);
    fix->m_RepairTime = 0.0f;
    fix->m_RepairNeeded = 1;
    fix->m_On = 0;
    fixBuffer.SetReadPosition(0);
    EXPECT_FALSE(fix->LoadState(fixBuffer, 28, 0));
    fixBuffer.SetReadPosition(0);
    ASSERT_TRUE(fix->LoadState(fixBuffer, 36, 0));
    EXPECT_EQ(fix->m_RepairTime, 1.25f);
    EXPECT_EQ(fix->m_RepairNeeded, 0);
    EXPECT_EQ(fix->m_On, 1);
}

// The device is offered to the player only while its trigger allows it and the player
// steers the standard character; otherwise an offer it made is withdrawn.
TEST_F(InteractDeviceTest, OfferFollowsTheRuleAndTheControlMode)
{
    AddUpgradeDefinition(app.upgrades, XTrigger_Interact::kPadGadget, 0);
    XTrigger_Interact* t = Device(kRowSwitch, {{1, 0x200}});
    XItem* item = Activated(t);
    auto* h = static_cast<XItemHandler_Interactive*>(item->m_pHandler);
    EXPECT_FALSE(h->UpdateActive());  // no player
    XItemHandler_Player* player = MakePlayer();
    EXPECT_TRUE(h->UpdateActive());
    EXPECT_EQ(player->m_pInteractTarget, item);
    for (uint8_t mode : {1, 2, 5}) {
        app.m_HealthBarStyle = mode;
        player->m_pInteractTarget = item;
        EXPECT_FALSE(h->UpdateActive()) << int(mode);
        EXPECT_EQ(player->m_pInteractTarget, nullptr);
    }
    app.m_HealthBarStyle = 0;
    t->m_On = 1;  // used once: withdrawn, but another item's offer stays
    XItem other;
    player->m_pInteractTarget = &other;
    EXPECT_FALSE(h->UpdateActive());
    EXPECT_EQ(player->m_pInteractTarget, &other);
    player->m_pInteractTarget = item;
    EXPECT_FALSE(h->UpdateActive());
    EXPECT_EQ(player->m_pInteractTarget, nullptr);

    // The activation pad offers itself from 1.5 units; its handler's removal clears the
    // player's target.
    player->m_Upgrades.Add(XTrigger_Interact::kPadGadget, 1);
    XTrigger_Interact* pad = Device(kRowActivationPad);
    XItem* padItem = Activated(pad);
    player->m_pInteractTarget = nullptr;
    EXPECT_TRUE(static_cast<XItemHandler_Interactive*>(padItem->m_pHandler)->UpdateActive());
    EXPECT_EQ(player->m_pInteractTarget, padItem);
    delete padItem->m_pHandler;
    padItem->m_pHandler = nullptr;
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
}

// The lever fires its own trigger from the gadget hold only with option 0x1; otherwise
// it is offered as usual.
TEST_F(InteractDeviceTest, LeverFiresFromTheGadgetHoldOnlyWithOption)
{
    XItemHandler_Player* player = MakePlayer();
    for (uint32_t options : {0u, 0x1u}) {
        XTrigger_Interact* t = Device(kRowLever, {{1, options}});
        XItem* item = Activated(t);
        // The magnet's slot in hand (a bare weapon object): its held item counts.
        player->UnequipWeapon();
        player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
        player->m_pWeapon->m_Slot = 1;
        player->m_pWeaponHeldItem = item;
        player->m_pInteractTarget = nullptr;
        EXPECT_TRUE(item->m_pHandler->GetClass() == &XItemHandler_Lever::s_Class);
        EXPECT_TRUE(static_cast<XItemHandler_Lever*>(item->m_pHandler)->UpdateActive());
        EXPECT_EQ(t->m_On, options ? 1 : 0) << options;
        EXPECT_EQ(player->m_pInteractTarget, options ? nullptr : item) << options;
        g_GameItemEnv.ClearLevelItems();
        player = MakePlayer();
    }
}

// The spring pad throws the item on it to word 2's height, 1.0 when that is 0: the
// player takes off into its knock-down flight with the take-off speed of that height.
TEST_F(InteractDeviceTest, SpringPadLaunchesItsRider)
{
    for (const auto& [word2, height] : {std::pair{0x40000000u, 2.0f}, std::pair{0u, 1.0f}}) {
        XTrigger_Interact* t = Device(kRowSpringPad, {{2, word2}});
        XItem* item = Activated(t);
        XItemHandler_Player* player = MakePlayer();
        auto* body = static_cast<XItemPhysics*>(XItemPhysics::Create());
        g_PlayerItem->SetPhysics(body);
        body->m_Gravity = 25.0f;
        player->m_MoveState = XItemHandler_Player::STATE_STAND;
        auto* physics = static_cast<XItemPhysics_Interactive*>(item->m_pPhysics);
        EXPECT_EQ(Post(item->m_pHandler, Event(XItemHandler_SpringPad::kEventLaunch)), 0);
        EXPECT_EQ(player->m_MoveState, XItemHandler_Player::STATE_STAND);  // nothing rests on it
        physics->m_pFirstRider = g_PlayerItem;
        Post(item->m_pHandler, Event(XItemHandler_SpringPad::kEventLaunch));
        EXPECT_EQ(player->m_MoveState, XItemHandler_Player::STATE_KNOCK_DOWN) << height;
        EXPECT_FLOAT_EQ(body->m_FallSpeed, std::sqrt(2.0f * height * 25.0f) * (1.0f + 1.0f / 60.0f)) << height;
        g_GameItemEnv.ClearLevelItems();
    }
}

// A pressure pad with option 0x200 flips its byte at every label; other pads do not.
TEST_F(InteractDeviceTest, PressurePadTogglesAtLabels)
{
    for (const auto& [row, options, flips] : {std::tuple{kRowPressurePad, 0x200u, true},
                                              std::tuple{kRowPressurePad, 0u, false},
                                              std::tuple{kRowSwitch, 0x200u, false}}) {
        XTrigger_Interact* t = Device(row, {{0, 7}, {1, options}});
        XItem* item = Activated(t);
        const uint8_t expected[] = {1, 0, 1};
        for (uint8_t e : expected) {
            Post(item->m_pHandler, Event(kLabelEvent, {kLabel0}));
            EXPECT_EQ(t->m_On, flips ? e : 7) << row << " " << options;
        }
        g_GameItemEnv.ClearLevelItems();
    }
}

// The restore event puts the script at label 0 while on, else at the saved time; the
// reset clears the times and the byte. Without a trigger no event is answered.
TEST_F(InteractDeviceTest, PoseRestoreAndReset)
{
    XTrigger_Interact* t = Device(kRowSwitch);
    XItem* item = Activated(t);
    auto* h = static_cast<XItemHandler_Interactive*>(item->m_pHandler);
    KWItemAnimator* script = item->GetFirstAnimator();
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(h->m_Labels.GetCount(), 2);
    const auto value = reinterpret_cast<uintptr_t>(script);
    t->m_ScriptTime = 1.5f;
    for (const auto& [on, time] : {std::pair{uint8_t(1), 10.0f / 30.0f}, std::pair{uint8_t(0), 1.5f}}) {
        t->m_On = on;
        EXPECT_EQ(Post(h, Event(XItemHandler_Interactive::kEventRestorePose), value), 0);
        EXPECT_NEAR(script->GetTime(), time, 1e-4f) << int(on);
    }
    // A stopped script counts as 30 frames a second.
    script->SetSpeed(0.0f);
    t->m_On = 1;
    Post(h, Event(XItemHandler_Interactive::kEventRestorePose), value);
    EXPECT_NEAR(script->GetTime(), 10.0f / 30.0f, 1e-4f);

    h->m_Labels.m_ScriptTime = 2.0f;
    h->m_Labels.m_CurrentIndex = 1;  // a seek pending: no reset
    Post(h, Event(XItemHandler_Interactive::kEventResetPose));
    EXPECT_EQ(t->m_On, 1);
    h->m_Labels.m_CurrentIndex = -1;
    Post(h, Event(XItemHandler_Interactive::kEventResetPose));
    EXPECT_EQ(t->m_On, 0);
    EXPECT_EQ(t->m_ScriptTime, 0.0f);
    EXPECT_EQ(h->m_Labels.m_ScriptTime, 0.0f);

    item->m_pOwnerTrigger = nullptr;
    h->m_Labels.m_ScriptTime = 2.0f;
    EXPECT_EQ(Post(h, Event(kLabelEvent, {kLabel1}), value), 0);
    EXPECT_EQ(h->m_Labels.m_ScriptTime, 2.0f);  // the label went unanswered
    item->m_pOwnerTrigger = t;
}

// The repair advances only in the repair move past its start-up, shows 0.5 after 90
// frames of a 3-second repair and fires the outputs at 180 when on; option 0x1 resets
// an interrupted repair; 0x1000 breaks the switch again.
TEST_F(InteractDeviceTest, FixSwitchRepair)
{
    g_FrameRate.frameFactor = 1.0f;
    XItemHandler_Player* player = MakePlayer();
    auto* t = static_cast<XTrigger_FixSwitch*>(Device(kRowFixSwitch, {{0, 1}, {2, 0x40400000}, {4, 0x1}}));
    XItem* item = Activated(t);
    auto* h = static_cast<XItemHandler_FixSwitch*>(item->m_pHandler);
    KWItemAnimator* script = item->GetFirstAnimator();
    EXPECT_TRUE(h->UpdateActive());
    EXPECT_EQ(player->m_pInteractTarget, item);
    EXPECT_FALSE(h->m_RefreshNeeded);
    EXPECT_FALSE(script->m_Flags & 0x2);  // held at the shown pose

    player->m_MoveState = XItemHandler_Player::MOVE_REPAIR;
    player->m_MoveStartCount = 5;  // still starting: no repair, and option 0x1 resets
    t->m_RepairTime = 1.0f;
    h->UpdateActive();
    EXPECT_EQ(t->m_RepairTime, 0.0f);
    player->m_MoveStartCount = 0;
    for (int i = 0; i < 90; ++i) h->UpdateActive();
    EXPECT_NEAR(player->m_GadgetProgress, 0.5f, 1e-3f);
    EXPECT_NEAR(h->m_ShownFraction, 0.5f, 1e-3f);
    EXPECT_NEAR(script->GetTime(), 15.0f / 30.0f, 1e-3f);  // halfway from frame 10 to 20
    int frames = 90;
    while (!(t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) && frames < 200) h->UpdateActive(), ++frames;
    EXPECT_NEAR(frames, 180, 1);
    EXPECT_EQ(t->m_RepairNeeded, 0);
    EXPECT_FALSE(t->CanInteract());

    t->ReceiveMessage(0x1000, nullptr);
    EXPECT_EQ(t->m_RepairNeeded, 1);
    EXPECT_EQ(t->m_RepairTime, 0.0f);
    EXPECT_TRUE(h->m_RefreshNeeded);
    h->UpdateDormant();
    EXPECT_EQ(h->m_ShownFraction, 0.0f);

    // Switched off: repaired without firing. A duration not above 0 shows fraction 0.
    t->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;
    t->m_On = 0;
    t->m_Parameters[2] = 0;
    player->m_pInteractTarget = item;
    h->UpdateActive();
    EXPECT_EQ(player->m_GadgetProgress, 0.0f);
    EXPECT_EQ(t->m_RepairNeeded, 0);
    EXPECT_FALSE(t->m_State & KWTrigger::STATE_OUTPUTS_PENDING);
}

// With fewer than two labels the fix-switch shows time 0 whatever the progress.
TEST_F(InteractDeviceTest, FixSwitchWithoutTwoLabelsShowsTimeZero)
{
    MakePlayer();
    auto* t = static_cast<XTrigger_FixSwitch*>(Build(TriggerSpec().Row(kRowFixSwitch).Entity(int32_t(kPlainScript))
                                                         .Param(2, 0x40400000)));
    XItem* item = Activated(t);
    item->GetFirstAnimator()->SetTime(1.0f);
    t->m_RepairTime = 1.5f;
    static_cast<XItemHandler_FixSwitch*>(item->m_pHandler)->UpdateActive();
    EXPECT_EQ(item->GetFirstAnimator()->GetTime(), 0.0f);
}

namespace {

// A watch-bot switch facing +z at the origin with the watch-bot before it.
class WatchBotSwitchTest : public InteractDeviceTest {
protected:
    void Place(bool markers)
    {
        app.m_HealthBarStyle = 1;
        player = MakePlayer();
        t = Device(kRowWatchbotSwitch);
        item = Activated(t);
        h = static_cast<XItemHandler_Switch_Watchbot*>(item->m_pHandler);
        if (markers) {
            for (HashCode m : {XItemHandler_Switch_Watchbot::kArcMarkerA, XItemHandler_Switch_Watchbot::kArcMarkerB}) {
                TestAnimator* a = TestAnimator::Make();
                a->m_LocatorHash = m;
                a->m_Locator.m_Position = {0, float(m & 0xF), 0, 1};
                item->AddAnimator(a);
            }
        }
        bot = static_cast<XItem*>(XItem::Create());
        botHandler = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
        bot->SetHandler(botHandler);
        g_GameItemEnv.AddItemLast(bot, 0);
        botHandler->m_Mode = XItemHandler_WatchBot::MODE_REMOTE;
        player->m_pWatchBotItem = bot;
        item->m_Rotation = {0, 0, 0, 0};
    }
    // The watch-bot 0.5 units before the switch, its probe along +z (at the switch) or
    // -z (away).
    void Aim(bool at)
    {
        bot->m_Position = {0, 0, -0.5f, 1};
        botHandler->GetModeObject(XItemHandler_WatchBot::MODE_REMOTE)->m_Velocity = {0, 0, at ? 1.0f : -1.0f, 0};
    }
    XItemHandler_Player* player = nullptr;
    XTrigger_Interact* t = nullptr;
    XItem* item = nullptr;
    XItemHandler_Switch_Watchbot* h = nullptr;
    XItem* bot = nullptr;
    XItemHandler_WatchBot* botHandler = nullptr;
};

}  // namespace

// The switch fires once per aiming: aimed, it toggles through its trigger; it fires
// again only after the watch-bot has aimed away.
TEST_F(WatchBotSwitchTest, FiresOncePerAiming)
{
    Place(false);
    Aim(true);
    ASSERT_TRUE(h->IsAimedAtBy(bot, *botHandler));
    EXPECT_TRUE(h->UpdateActive());
    EXPECT_TRUE(h->m_InUse);
    EXPECT_EQ(t->m_On, 1);
    h->UpdateActive();
    EXPECT_EQ(t->m_On, 1);  // still aimed: nothing more
    Aim(false);
    EXPECT_FALSE(h->IsAimedAtBy(bot, *botHandler));
    h->UpdateActive();
    EXPECT_FALSE(h->m_InUse);
    h->UpdateActive();
    EXPECT_EQ(botHandler->m_pSwitch, nullptr);  // the watch-bot forgot the switch
    Aim(true);
    h->UpdateActive();
    EXPECT_EQ(t->m_On, 0);  // 0x200 while on

    // Too far from the anchor: no aim. Not steering the watch-bot: not worked.
    bot->m_Position = {0, 0, -0.8f, 1};
    EXPECT_FALSE(h->IsAimedAtBy(bot, *botHandler));
    Aim(true);
    app.m_HealthBarStyle = 0;
    h->m_InUse = true;
    EXPECT_FALSE(h->UpdateActive());
    EXPECT_FALSE(h->m_InUse);
}

// The three arcs are made only when both markers exist.
TEST_F(WatchBotSwitchTest, ArcsNeedBothMarkers)
{
    Place(false);
    h->Update();
    EXPECT_FALSE(h->m_Effects.HasEffect(XEffect_Arc::kKind));
    g_GameItemEnv.ClearLevelItems();
    Place(true);
    h->Update();
    ASSERT_EQ(h->m_Effects.GetCount(), 3);
    for (XEffect_Arc* arc : h->m_pArcs) {
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->m_Type, 1);
        EXPECT_EQ(arc->m_Texture, 0x06000001u);
        EXPECT_EQ(arc->m_Colour, 0x3CFF3232u);
        EXPECT_EQ(arc->m_FixedSegments, 3);
        EXPECT_EQ(arc->m_Jitter, 1);
        EXPECT_EQ(arc->m_Bolts.GetCount(), 1);
        EXPECT_EQ(arc->m_Start.y, 1.0f);  // marker A
        EXPECT_EQ(arc->m_End.y, 2.0f);    // marker B
    }
    h->Update();
    EXPECT_EQ(h->m_Effects.GetCount(), 3);
}

// The shop's item: near within |word 2| x 0.1 of the shop, over x and z unless word 4 has
// bit 0x1; the wait events hold the script until the player comes near or leaves.
TEST_F(InteractDeviceTest, ShopRangeAndWaits)
{
    for (const auto& [options, height, near] : {std::tuple{0u, 5.0f, true}, std::tuple{0x1u, 5.0f, false},
                                                std::tuple{0x1u, 1.0f, true}}) {
        XItem* item = Activated(Device(kRowShop, {{2, 25}, {4, options}}));
        ASSERT_NE(item, nullptr);
        auto* h = static_cast<XItemHandler_Shop*>(item->m_pHandler);
        EXPECT_FALSE(h->HasScriptTime());
        h->SetScriptTime(0.5f);  // the shop can be used
        EXPECT_TRUE(h->HasScriptTime());
        const auto untilNear = Event(XItemHandler_Shop::kEventWaitNear, {3});
        const auto untilGone = Event(XItemHandler_Shop::kEventWaitNear, {4});
        EXPECT_TRUE(h->UpdateActive());  // no player: nothing
        XItemHandler_Player* player = MakePlayer({2.0f, height, 1.0f, 1});  // 2.24 across
        EXPECT_TRUE(h->UpdateActive());  // offered when near, else nothing to withdraw
        EXPECT_EQ(h->m_Near, near);
        // The player takes the offer only within 1.5 units of its height.
        EXPECT_EQ(player->m_pInteractTarget, near && height < 1.5f ? item : nullptr);
        EXPECT_EQ(Post(h, untilNear), near ? 0 : 1);
        EXPECT_EQ(Post(h, untilGone), near ? 1 : 0);
        g_PlayerItem->m_Position = {2.0f, height, 1.6f, 1};  // 2.56 across: gone
        EXPECT_TRUE(h->UpdateActive());
        EXPECT_FALSE(h->m_Near);
        EXPECT_EQ(Post(h, untilNear), 1);
        EXPECT_EQ(Post(h, untilGone), 0);
        g_PlayerItem->m_Position = {2.0f, height, 1.5f, 1};  // exactly 2.5 across: not below the range
        EXPECT_TRUE(h->UpdateActive());
        EXPECT_FALSE(h->m_Near);
        g_GameItemEnv.ClearLevelItems();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
}
