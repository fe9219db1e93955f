#include "Code/Game/ai/AI_ControllerList.h"

#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "tests/support/engine/AIScriptedState.h"

#include <gtest/gtest.h>

#include <functional>

using TestSupport::AIScriptedState;

namespace {

// A list of scripted states A, B, C (priorities given) sharing one log.
struct AIListRig {
    AI_ControllerList list;
    std::vector<std::string> log;
    std::vector<AIScriptedState*> states;

    AIScriptedState* Add(const char* name, uint8_t priority)
    {
        auto* s = new AIScriptedState(name, priority, &log);
        list.Add(s);
        states.push_back(s);
        return s;
    }
    // One frame's log.
    std::vector<std::string> Frame()
    {
        log.clear();
        list.Update();
        return log;
    }
    std::string Current() const
    {
        auto* c = static_cast<AIScriptedState*>(list.GetCurrent());
        return c ? c->m_Name : "-";
    }
};

struct AIListCase {
    const char* name;
    std::function<void(AIListRig&)> build;
    // Per frame: a change before the frame (may be empty) and the current state after.
    std::vector<std::pair<std::function<void(AIListRig&)>, std::string>> frames;
};

}  // namespace

// Selection rules frame by frame: ties, re-entry, cooldowns, running-time limits, group
// parents and an empty choice.
TEST(AIControllerListTest, SelectionFrameByFrame)
{
    auto none = [](AIListRig&) {};
    const std::vector<AIListCase> cases = {
        {"first added wins a tie, even against the current state; a later one must be strictly higher",
         [](AIListRig& r) {
             r.Add("A", 5);
             r.Add("B", 5);
         },
         {{none, "A"}, {[](AIListRig& r) { r.states[1]->SetBasePriority(6); }, "B"},
          {[](AIListRig& r) { r.states[0]->SetBasePriority(6); }, "A"}}},
        {"a finished state with a cooldown drops out until frames inactive reach it",
         [](AIListRig& r) {
             r.Add("A", 5)->m_Cooldown = 3;
             r.states[0]->m_FinishAfterUpdate = true;
             r.Add("B", 3);
         },
         {{none, "A"}, {none, "B"}, {none, "B"}, {none, "B"}, {none, "A"}}},
        {"maximum active frames end an unfinished state",
         [](AIListRig& r) {
             r.Add("A", 5)->m_MaxActiveFrames = 2;
             r.Add("B", 3);
         },
         {{none, "A"}, {none, "A"}, {none, "B"}}},
        {"a follower is hidden while a third state is current and competes under its parent",
         [](AIListRig& r) {
             r.Add("P", 1);
             r.Add("F", 6)->m_pGroupParent = r.states[0];
             r.Add("T", 4);
         },
         {{none, "T"}, {none, "T"}, {[](AIListRig& r) { r.states[0]->SetBasePriority(5); }, "P"}, {none, "F"}}},
        {"when every state answers 1 the list runs none",
         [](AIListRig& r) { r.Add("A", 5); },
         {{none, "A"}, {[](AIListRig& r) { r.states[0]->SetBasePriority(1); }, "-"}}},
    };
    for (const AIListCase& c : cases) {
        AIListRig rig;
        c.build(rig);
        int frame = 0;
        for (const auto& [change, current] : c.frames) {
            change(rig);
            rig.Frame();
            EXPECT_EQ(rig.Current(), current) << c.name << ", frame " << frame;
            ++frame;
        }
    }
}

// The calls each frame makes: an unfinished current state is never entered again, a
// finished one without cooldown restarts in the same frame, and a new state runs its
// first update in the frame it is entered.
TEST(AIControllerListTest, ReentryAndCallOrder)
{
    AIListRig rig;
    AIScriptedState* a = rig.Add("A", 5);
    EXPECT_EQ(rig.Frame(), (std::vector<std::string>{"A:Enter", "A:Update"}));
    EXPECT_EQ(rig.Frame(), (std::vector<std::string>{"A:Update"}));
    EXPECT_EQ(a->m_FramesActive, 2u);
    a->m_Finished = 1;
    EXPECT_EQ(rig.Frame(), (std::vector<std::string>{"A:Exit", "A:Enter", "A:Update"}));
    EXPECT_EQ(a->m_FramesActive, 1u);
}

// A paused list neither selects, updates, counts frames, thinks nor hears events.
TEST(AIControllerListTest, PausedListDoesNothing)
{
    AIListRig rig;
    AIScriptedState* a = rig.Add("A", 5);
    AIScriptedState* b = rig.Add("B", 3);
    rig.Frame();
    rig.list.SetPaused(true);
    a->SetBasePriority(1);
    EXPECT_TRUE(rig.Frame().empty());
    rig.list.Think();
    const uint8_t record[4] = {};
    EXPECT_EQ(rig.list.SendEvent(record, 0), 0u);
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.Current(), "A");
    EXPECT_EQ(a->m_FramesActive, 1u);
    EXPECT_EQ(b->m_FramesInactive, AI_Controller::kLongInactive + 1);
    rig.list.SetPaused(false);
    rig.list.Think();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"A:Think", "B:Think"}));
    rig.Frame();
    EXPECT_EQ(rig.Current(), "B");
}

// Only the current state hears events, and a state on extra animator n's channel only
// those that animator sends; the main channel hears every source.
TEST(AIControllerListTest, EventsFollowTheChannel)
{
    auto* owner = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::Create());
    ASSERT_NE(owner, nullptr);
    // Stand-in animator addresses: the list only compares them.
    static int animators[3];
    for (int& a : animators) owner->AddExtraAnimator(reinterpret_cast<KWItemAnimator_Anim*>(&a));
    const uintptr_t fromTwo = reinterpret_cast<uintptr_t>(&animators[2]);
    const uint8_t record[4] = {};
    for (const auto& [channel, hears] : std::vector<std::pair<uint8_t, bool>>{{1, false}, {2, true}, {255, true}, {0, true}}) {
        AIListRig rig;
        AIScriptedState* s = rig.Add("S", 5);
        s->m_pOwner = owner;
        s->m_Channel = channel;
        EXPECT_EQ(rig.list.SendEvent(record, fromTwo), 0u) << "no current state yet";
        rig.Frame();
        EXPECT_EQ(rig.list.SendEvent(record, fromTwo), hears ? 7u : 0u) << int(channel);
    }
    owner->m_ExtraAnimators.ClearGrowableArray(false);
    delete static_cast<KWItemHandler*>(owner);
}

// Remove takes the current state out without Exit; a state not in the list is refused.
TEST(AIControllerListTest, RemoveCurrentLeavesNone)
{
    AIListRig rig;
    AIScriptedState* a = rig.Add("A", 5);
    rig.Frame();
    AIScriptedState outsider("X", 9, nullptr);
    EXPECT_FALSE(rig.list.Remove(&outsider));
    rig.log.clear();
    ASSERT_TRUE(rig.list.Remove(a));
    EXPECT_EQ(rig.list.GetCurrent(), nullptr);
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.list.GetCount(), 0);
    delete a;
}

// The base state's effective priority and its default idle.
TEST(AIControllerListTest, IdleIsAlwaysEligibleAtTwo)
{
    AI_Idle idle;
    EXPECT_EQ(idle.GetPriority(), 1);
    idle.Setup(nullptr, 0x09000004);
    EXPECT_EQ(idle.GetPriority(), AI_Idle::kPriority);
    EXPECT_STREQ(idle.GetName(), "AI_Idle");
    idle.RequestAnimation(0x09000004);  // no owner: nothing happens
}
