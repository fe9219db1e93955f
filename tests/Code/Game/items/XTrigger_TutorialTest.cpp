// The tutorial trigger: its three rows played through the first linked cut-scene trigger
// (override script and message 0x101), the gadget wait of row 0, the scrap reminder of
// row 1 and its stop, the next-step messages (one arriving early is kept for row 1), the
// pause under a menu mode, and the finished flag in its 28-byte record.
#include "Code/Game/items/XTrigger_Tutorial.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "tests/support/DeviceLevel.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace TestSupport;

// A cut-scene trigger that records each message with the override script it was given.
class TutorialCutsceneProbe : public XTrigger_Cutscene {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        (void)sender;
        plays.push_back({message, TakeOverrideScript()});
        return kNothing;
    }
    static void* Create() { return CreateOf<TutorialCutsceneProbe>(); }
    static const KWClassRecord s_Class;
    std::vector<std::pair<uint32_t, int32_t>> plays;
};

const KWClassRecord TutorialCutsceneProbe::s_Class = {&XTrigger_Cutscene::s_Class, "TutorialCutsceneProbe",
                                                      int32_t(sizeof(TutorialCutsceneProbe)),
                                                      &TutorialCutsceneProbe::Create, nullptr};

class TutorialTriggerTest : public DeviceLevel {
protected:
    void SetUp() override
    {
        DeviceLevel::SetUp();
        static const XTriggerManager::TypeEntry types[] = {{92, &XTrigger_Tutorial::s_Class},
                                                           {23, &TutorialCutsceneProbe::s_Class}};
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowTutorialSteps).Target(0, 1));
        table.Add(TriggerSpec().Row(kRowCutscene));
        ASSERT_TRUE(BuildTriggers(manager, table, types, 2));
        tutorial = At<XTrigger_Tutorial>(0);
        cutscene = At<TutorialCutsceneProbe>(1);
        AddPickupDefinition(app.definitions, XTrigger_Tutorial::kScrap, 0, 999);
        player = MakePlayer();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) tutorial->UpdateRange(3, 1e6f);
    }
    // The override scripts played so far (each with message 0x101).
    std::vector<int32_t> Played() const
    {
        std::vector<int32_t> out;
        for (const auto& [message, script] : cutscene->plays) {
            EXPECT_EQ(message, 0x101u);
            out.push_back(script);
        }
        return out;
    }
    void HoldGadget() { player->m_WaitingWeaponId = int32_t(XTrigger_Tutorial::kGadget); }

    XTrigger_Tutorial* tutorial = nullptr;
    TutorialCutsceneProbe* cutscene = nullptr;
    XItemHandler_Player* player = nullptr;
};

}  // namespace

// Rows 0-2 in order: intro, wait, outro; row 1 reminds every countdown without scrap
// and stops while the player holds scrap; its next 0x100 moves on without an outro.
TEST_F(TutorialTriggerTest, RowsPlayThroughTheFirstLinkedCutscene)
{
    EXPECT_TRUE(tutorial->m_State & KWTrigger::STATE_LATCHED);
    Frames(5);  // not started
    EXPECT_TRUE(Played().empty());
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    Frames(1);
    EXPECT_EQ(Played(), (std::vector<int32_t>{0x040000EA}));
    Frames(100);  // row 0 waits for the gadget in hand
    EXPECT_EQ(Played().size(), 1u);
    HoldGadget();
    Frames(2);  // the wait sees the gadget, then the outro
    EXPECT_EQ(Played(), (std::vector<int32_t>{0x040000EA, 0x040000EC}));
    EXPECT_EQ(tutorial->m_StepIndex, 1);

    // Row 1: the first waiting frame starts the 60-frame countdown; when it runs out the
    // reminder plays and the countdown starts again.
    Frames(62);  // row 1's intro (none), the countdown's start, 60 frames down
    EXPECT_EQ(Played().size(), 2u);
    Frames(1);
    EXPECT_EQ(Played().back(), 0x040001E1);
    Frames(61);
    EXPECT_EQ(Played().size(), 3u);
    Frames(1);
    EXPECT_EQ(Played().size(), 4u);
    // Scrap in the pickup table stops the countdown.
    player->m_Pickups.Add(XTrigger_Tutorial::kScrap, 1);
    Frames(300);
    EXPECT_EQ(Played().size(), 4u);
    EXPECT_EQ(tutorial->m_Countdown, 0);

    manager.SendMessage(tutorial, KWTrigger::MSG_ON);  // next: no outro, row 2's intro
    Frames(3);
    EXPECT_EQ(tutorial->m_StepIndex, 2);
    EXPECT_EQ(Played().back(), 0x04000122);
    EXPECT_EQ(Played().size(), 5u);
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    Frames(3);
    EXPECT_EQ(Played().back(), 0x04000123);
    EXPECT_EQ(tutorial->m_Finished, 1);
    Frames(200);  // finished: silent
    EXPECT_EQ(Played().size(), 6u);
}

// A row left by 0x100 while its countdown runs hands nothing on: the next row's intro
// clears the countdown, and that row's own 120 frames run before its reminder.
TEST_F(TutorialTriggerTest, EachRowStartsItsOwnCountdown)
{
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    HoldGadget();
    Frames(3);   // row 0: intro, the gadget seen, outro
    Frames(12);  // row 1: intro (none), its 60-frame countdown starts, 10 frames down
    ASSERT_EQ(tutorial->m_StepIndex, 1);
    ASSERT_NE(tutorial->m_Countdown, 0);
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    Frames(3);  // row 1 takes the 0x100, its outro (none), row 2's intro
    EXPECT_EQ(Played(), (std::vector<int32_t>{0x040000EA, 0x040000EC, 0x04000122}));
    Frames(100);
    EXPECT_EQ(Played().size(), 3u);
    Frames(25);
    EXPECT_EQ(Played().back(), 0x04000124);
}

// A 0x100 during row 0 does not end it; row 1 consumes it on its first waiting step and
// moves on to row 2 with no outro of its own. A menu mode on top of the stack pauses.
TEST_F(TutorialTriggerTest, EarlyNextIsKeptForRowOneAndMenusPause)
{
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    manager.SendMessage(tutorial, KWTrigger::MSG_ON);
    EXPECT_EQ(tutorial->m_NextRequested, 1);
    Frames(10);
    EXPECT_EQ(tutorial->m_StepIndex, 0);
    app.PushMode(3);  // a menu: nothing moves
    HoldGadget();
    Frames(10);
    EXPECT_EQ(Played(), (std::vector<int32_t>{0x040000EA}));
    app.PushMode(0);  // a zero entry on top: the game runs
    // The gadget, the outro, row 1's intro, its wait takes the early 0x100, its outro.
    Frames(5);
    EXPECT_EQ(tutorial->m_NextRequested, 0);
    EXPECT_EQ(tutorial->m_StepIndex, 2);
    Frames(1);
    EXPECT_EQ(Played(), (std::vector<int32_t>{0x040000EA, 0x040000EC, 0x04000122}));
}

// The finished flag is saved in a 28-byte record and survives the restore; another size
// is refused. Without a linked cut-scene nothing plays but the steps still advance.
TEST_F(TutorialTriggerTest, FinishedFlagSurvivesTheRestore)
{
    tutorial->m_Finished = 1;
    XBinaryBuffer buffer;
    ASSERT_EQ(tutorial->SaveState(buffer), 28);
    EXPECT_TRUE(tutorial->HasState());
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowTutorialSteps));
    auto* fresh = Build<XTrigger_Tutorial>(table);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(fresh->LoadState(buffer, 24, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(fresh->LoadState(buffer, 28, 0));
    EXPECT_EQ(fresh->m_Finished, 1);
    manager.SendMessage(fresh, KWTrigger::MSG_ON);
    fresh->UpdateRange(0, 0.0f);
    EXPECT_EQ(fresh->m_Step, XTrigger_Tutorial::STEP_INTRO);

    auto* alone = Build<XTrigger_Tutorial>(table);
    manager.SendMessage(alone, KWTrigger::MSG_ON);
    alone->UpdateRange(0, 0.0f);
    EXPECT_EQ(alone->m_Step, XTrigger_Tutorial::STEP_WAITING);
}
