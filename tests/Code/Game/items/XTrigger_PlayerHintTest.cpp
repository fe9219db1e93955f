// The slide-under passage and the alert icon: their bare items, the interaction target
// they offer the player, the passage taken and left by a sliding player (0x200 on links
// 0 and 1), on and off by message, the icon of kind 10 withheld during a mission, and the
// icon's on byte in its record.
#include "Code/Game/items/XTrigger_AlertIcon.h"
#include "Code/Game/items/XTrigger_SlideUnder.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "tests/support/DeviceLevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TestSupport;

class PlayerHintTest : public DeviceLevel {
protected:
    // The table built with the hint kinds and type 0 as a recording trigger.
    template <typename T>
    T* BuildHints(const TriggerTableBuilder& table)
    {
        static const XTriggerManager::TypeEntry types[] = {{88, &XTrigger_SlideUnder::s_Class},
                                                           {89, &XTrigger_AlertIcon::s_Class},
                                                           {0, &RecordingTrigger::s_Class}};
        manager.Clear();
        EXPECT_TRUE(BuildTriggers(manager, table, types, 3));
        return At<T>(0);
    }
    // A slide-under passage of radius 2.0 at the origin, on, linked to two recorders.
    XTrigger_SlideUnder* Passage(float x = 0.0f, uint32_t on = 1)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowSlideUnder).At(x, 0, 0).Param(1, 20).Param(2, on).Target(0, 1).Target(1, 2));
        table.Add(TriggerSpec().Row(kRowRecording));
        table.Add(TriggerSpec().Row(kRowRecording));
        auto* passage = BuildHints<XTrigger_SlideUnder>(table);
        passage->Activate();
        return passage;
    }
    std::vector<RecordingTrigger::Message> LinkMessages(int i) const { return At<RecordingTrigger>(i)->messages; }
};

}  // namespace

// The item: no geometry, kind word 88 or 89, at the trigger, owned by it; messages switch the on
// byte only once the item exists.
TEST_F(PlayerHintTest, BareItemsAndSwitching)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowSlideUnder).At(3, 1, -2).Param(2, 0));
    auto* passage = BuildHints<XTrigger_SlideUnder>(table);
    EXPECT_EQ(passage->m_On, 0);
    manager.SendMessage(passage, KWTrigger::MSG_ON);
    EXPECT_EQ(passage->m_On, 0);  // no item yet
    passage->Activate();
    ASSERT_NE(passage->m_pItem, nullptr);
    EXPECT_EQ(passage->m_pItem->m_HandlerWords[1], 88);
    EXPECT_EQ(passage->m_pItem->m_pOwnerTrigger, passage);
    EXPECT_EQ(passage->m_pItem->m_Position.x, 3.0f);  // at the spot it marks
    EXPECT_EQ(passage->m_pItem->m_Position.z, -2.0f);
    EXPECT_EQ(passage->GetTimerFlag(), &passage->m_On);
    manager.SendMessage(passage, KWTrigger::MSG_ON);
    EXPECT_EQ(passage->m_On, 1);
    manager.SendMessage(passage, KWTrigger::MSG_OFF);
    EXPECT_EQ(passage->m_On, 0);

    TriggerTableBuilder icons;
    icons.Add(TriggerSpec().Row(kRowAlertIcon).Param(3, 1));
    auto* icon = BuildHints<XTrigger_AlertIcon>(icons);
    EXPECT_EQ(icon->m_On, 1);
    icon->Activate();
    ASSERT_NE(icon->m_pItem, nullptr);
    EXPECT_EQ(icon->m_pItem->m_HandlerWords[1], 89);
}

// Radius 2.0: the icon while the horizontal distance is below 2.0 and the height not
// above it; a sliding player takes the passage only below 2.0 in height too, and leaving
// it sends 0x200 through links 0 and 1. Outside the slide states nothing is taken.
TEST_F(PlayerHintTest, SlideUnderPassage)
{
    XTrigger_SlideUnder* passage = Passage();
    XItemHandler_Player* player = MakePlayer();
    const struct {
        KWVector at;
        bool icon;
    } spots[] = {{{1.9f, 0, 0, 1}, true}, {{2.0f, 0, 0, 1}, false}, {{0, 2.0f, 0, 1}, true}, {{0, -2.1f, 0, 1}, false}};
    for (const auto& s : spots) {
        g_PlayerItem->m_Position = s.at;
        passage->ProcessKind();
        EXPECT_EQ(player->m_pInteractTarget, s.icon ? passage->m_pItem : nullptr) << s.at.x << "," << s.at.y;
        EXPECT_EQ(player->m_pSlideUnderTrigger, nullptr);  // not sliding
    }

    // Sliding at the passage's height limit: no passage, and the icon is dropped.
    player->m_pInteractTarget = passage->m_pItem;
    player->m_MoveState = XTrigger_SlideUnder::kSlideStateA;
    g_PlayerItem->m_Position = {0, 2.0f, 0, 1};
    passage->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, nullptr);
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
    // Taking it, sliding through, leaving it.
    player->m_MoveState = XTrigger_SlideUnder::kSlideStateB;
    g_PlayerItem->m_Position = {0.5f, 1.0f, 0, 1};
    passage->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, passage);
    g_PlayerItem->m_Position = {-1.9f, 0, 0, 1};
    passage->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, passage);
    EXPECT_TRUE(LinkMessages(1).empty());
    g_PlayerItem->m_Position = {-2.0f, 0, 0, 1};
    passage->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, nullptr);
    const std::vector<RecordingTrigger::Message> off = {{KWTrigger::MSG_OFF, 0}};
    EXPECT_EQ(LinkMessages(1), off);
    EXPECT_EQ(LinkMessages(2), off);

    // While off, the step only withdraws the icon.
    player->m_pInteractTarget = passage->m_pItem;
    manager.SendMessage(passage, KWTrigger::MSG_OFF);
    g_PlayerItem->m_Position = {0, 0, 0, 1};
    passage->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
    EXPECT_EQ(player->m_pSlideUnderTrigger, nullptr);
}

// A passage does not take the player while another one it is still inside holds it, and
// takes it once the player has left that one.
TEST_F(PlayerHintTest, SlideUnderHandsOverOnlyOutsideTheOtherPassage)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowSlideUnder).At(0, 0, 0).Param(1, 20).Param(2, 1));
    table.Add(TriggerSpec().Row(kRowSlideUnder).At(3, 0, 0).Param(1, 20).Param(2, 1));
    auto* first = BuildHints<XTrigger_SlideUnder>(table);
    auto* second = At<XTrigger_SlideUnder>(1);
    XItemHandler_Player* player = MakePlayer({1.5f, 0, 0, 1});
    player->m_MoveState = XTrigger_SlideUnder::kSlideStateA;
    player->m_pSlideUnderTrigger = first;
    second->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, first);
    g_PlayerItem->m_Position = {2.5f, 0, 0, 1};
    second->ProcessKind();
    EXPECT_EQ(player->m_pSlideUnderTrigger, second);
}

// The icon within radius and reach when the player has no target; another target is
// kept; leaving clears only its own; kind 10 waits while a mission runs; off does nothing.
TEST_F(PlayerHintTest, AlertIconOffersItsItem)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowAlertIcon).Param(0, 10).Param(1, 20).Param(2, 10).Param(3, 1));
    auto* icon = BuildHints<XTrigger_AlertIcon>(table);
    icon->Activate();
    XItemHandler_Player* player = MakePlayer({2.0f, 1.0f, 0, 1});
    EXPECT_EQ(icon->ProcessKind(), KWTrigger::kNothing);
    EXPECT_EQ(player->m_pInteractTarget, icon->m_pItem);  // the limits are inclusive
    g_PlayerItem->m_Position = {0, 1.1f, 0, 1};
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, nullptr);

    XItem* other = g_PlayerItem;  // any other item
    player->m_pInteractTarget = other;
    g_PlayerItem->m_Position = {0, 0, 0, 1};
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, other);
    g_PlayerItem->m_Position = {5, 0, 0, 1};
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, other);

    player->m_pInteractTarget = nullptr;
    g_PlayerItem->m_Position = {0, 0, 0, 1};
    XTrigger_Mission mission;
    app.m_pMissionTrigger = &mission;
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
    icon->m_Parameters[0] = 1;  // another kind is offered during a mission
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, icon->m_pItem);
    app.m_pMissionTrigger = nullptr;

    player->m_pInteractTarget = nullptr;
    manager.SendMessage(icon, KWTrigger::MSG_OFF);
    icon->ProcessKind();
    EXPECT_EQ(player->m_pInteractTarget, nullptr);
    // The on byte in a 28-byte record.
    XBinaryBuffer buffer;
    ASSERT_EQ(icon->SaveState(buffer), 28);
    EXPECT_TRUE(icon->HasState());
    icon->m_On = 1;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(icon->LoadState(buffer, 8, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(icon->LoadState(buffer, 28, 0));
    EXPECT_EQ(icon->m_On, 0);
}
