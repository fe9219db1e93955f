// Group and pattern triggers: the shared distance, switching members as one (or as
// toggles), the pause, the state applied at each level start, the pattern steps, and
// groups that are members of each other.
#include "Code/Game/items/XTrigger_Group.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XTrigger_Pattern.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/RecordingTrigger.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using namespace TestSupport;
using Messages = std::vector<RecordingTrigger::Message>;
using Words = std::vector<uint32_t>;

class GroupTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        manager.m_RecordLists.m_Patterns.Clear();
        g_FrameRate.frameFactor = 1.0f;
    }
    // Trigger 0 of the given row with members 1..n (recording triggers) on links 0..n-1.
    void Build(TriggerSpec group, int members, const std::vector<TriggerSpec>& extra = {})
    {
        TriggerTableBuilder table;
        for (int i = 0; i < members; ++i) group.targets[i] = 1 + i;
        table.Add(group);
        for (int i = 0; i < members; ++i) table.Add(TriggerSpec().Row(kRowRecording).At(0, 0, 0));
        for (const TriggerSpec& s : extra) table.Add(s);
        int32_t count = 0;
        const XTriggerManager::TypeEntry* types = LogicKindTypes(count);
        ASSERT_TRUE(BuildTriggers(manager, table, types, count));
    }
    // The record list 0x51000007: links 0 then 1 on, half a second each.
    XPattern* AddPatternList()
    {
        auto* list = new XPattern();
        list->m_Key = 0x51000007;
        list->m_Value = std::bit_cast<uint32_t>(0.5f);
        list->m_Bytes.Add(0x01);
        list->m_Bytes.Add(0x02);
        manager.m_RecordLists.m_Patterns.Add(list);
        return list;
    }
    RecordingTrigger* Member(int i) { return static_cast<RecordingTrigger*>(manager.GetTrigger(1 + i)); }
    // The messages each member got since the last call, as words.
    std::vector<Words> Take(int members)
    {
        std::vector<Words> out;
        for (int i = 0; i < members; ++i) {
            Words w;
            for (const auto& m : Member(i)->messages) w.push_back(m.message);
            Member(i)->messages.clear();
            out.push_back(w);
        }
        return out;
    }
    XTriggerManager manager;
};

TEST_F(GroupTriggerTest, MembersShareTheNearestDistance)
{
    Build(TriggerSpec().Row(kRowGroup).State(KWTrigger::STATE_ALWAYS_LIVE).At(100, 0, 0), 3);
    // Members at squared distances 50, 500 and 2000 from the origin.
    const float x[3] = {std::sqrt(50.0f), std::sqrt(500.0f), std::sqrt(2000.0f)};
    for (int i = 0; i < 3; ++i) Member(i)->m_Position = {x[i], 0, 0, 1};
    auto* group = static_cast<XTrigger_Group*>(manager.GetTrigger(0));
    group->ResetAfterRestore();  // binds the members
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Member(i)->m_pDelegate, group);
        EXPECT_TRUE(Member(i)->m_State & KWTrigger::STATE_MARKED);
    }
    manager.Update({0, 0, 0, 1});
    EXPECT_NEAR(group->m_GroupDistance, 50.0f, 1e-3f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Member(i)->bands, std::vector<int32_t>{0}) << i;
    // Without the delegate the far member is on its own.
    EXPECT_NEAR(Member(2)->DistanceSquaredTo({0, 0, 0, 1}, false), 2000.0f, 1e-2f);
}

// A group losing its item (hidden by its bands) disables and unlatches every member.
TEST_F(GroupTriggerTest, RemovingTheItemDisablesAndUnlatchesTheMembers)
{
    Build(TriggerSpec().Row(kRowGroup).At(0, 0, 0), 2);
    for (int i = 0; i < 2; ++i) Member(i)->m_State |= KWTrigger::STATE_LATCHED;
    manager.GetTrigger(0)->RemoveItem(false);
    // (A disabling message is obeyed by the manager, never delivered.)
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(Member(i)->IsEnabled()) << i;
        EXPECT_FALSE(Member(i)->m_State & KWTrigger::STATE_LATCHED) << i;
    }
}

TEST_F(GroupTriggerTest, TwoGroupsInACycleEndTheirWalk)
{
    // Group 0 has member 1 and group 2; group 2 has group 0 as its member.
    Build(TriggerSpec().Row(kRowGroup).At(40, 0, 0).Target(1, 2), 1,
          {TriggerSpec().Row(kRowGroup).At(30, 0, 0).Target(0, 0)});
    static_cast<XTrigger_Group*>(manager.GetTrigger(0))->ResetAfterRestore();
    static_cast<XTrigger_Group*>(manager.GetTrigger(2))->ResetAfterRestore();
    Member(0)->m_Position = {20, 0, 0, 1};
    const float d0 = manager.GetTrigger(0)->DistanceSquaredTo({0, 0, 0, 1}, false);
    const float d2 = manager.GetTrigger(2)->DistanceSquaredTo({0, 0, 0, 1}, false);
    EXPECT_EQ(d0, 400.0f);
    EXPECT_EQ(d2, 400.0f);
}

TEST_F(GroupTriggerTest, OnAndOffReachMembersDirectlyOrAsToggles)
{
    struct Case {
        const char* name;
        uint32_t word7;
        uint32_t message;
        bool startOn;
        std::vector<Words> got;  // member 0 has its on flag set, 1 clear, 2 none
    } cases[] = {
        {"on", 0, 0x100, false, {{0x100}, {0x100}, {0x100}}},
        {"on while on", 0, 0x100, true, {{}, {}, {}}},
        {"off", 0, 0x200, true, {{0x200}, {0x200}, {0x200}}},
        {"toggle on", 1, 0x100, false, {{0x200}, {0x100}, {}}},
        {"toggle off", 1, 0x200, true, {{0x200}, {0x100}, {}}},
        {"enable", 0, 0x1, false, {{0x5}, {0x5}, {0x5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(TriggerSpec().Row(kRowGroup).Param(0, c.startOn ? 1u : 0u).Param(7, c.word7), 3,
              {TriggerSpec().Row(kRowGroup), TriggerSpec().Row(kRowGroup).Param(0, 1)});
        // Members 0 and 1 are groups here (they have an on flag); member 2 records.
        auto* group = manager.GetTrigger(0);
        group->SetLink(0, manager.GetTrigger(5));  // on
        group->SetLink(1, manager.GetTrigger(4));  // off
        auto* onMember = static_cast<XTrigger_Group*>(manager.GetTrigger(5));
        auto* offMember = static_cast<XTrigger_Group*>(manager.GetTrigger(4));
        // The member groups pass what they get on to nobody; read it from their state.
        manager.SendMessage(group, c.message);
        const std::vector<Words> got = Take(3);
        EXPECT_EQ(got[2], c.got[2]);
        const auto onFlag = [](const XTrigger_Group* g) { return g->m_On; };
        auto expectFlag = [&](const XTrigger_Group* g, bool before, const Words& w) {
            bool on = before;
            for (uint32_t m : w) on = (m & 0x100) ? true : (m & 0x200) ? false : on;
            EXPECT_EQ(onFlag(g) != 0, on);
        };
        expectFlag(onMember, true, c.got[0]);
        expectFlag(offMember, false, c.got[1]);
        manager.Clear();
    }
}

TEST_F(GroupTriggerTest, GroupStateAtLevelStartSwitchesBeforeEnabling)
{
    // A group that is on sends 0x100 before enabling its members, so a disabled member
    // ignores it; a pattern enables first.
    for (bool pattern : {false, true}) {
        SCOPED_TRACE(pattern);
        Build(TriggerSpec().Row(pattern ? kRowPattern : kRowGroup).Param(0, 1), 2);
        Member(0)->m_State |= KWTrigger::STATE_DISABLED;
        static_cast<XTrigger_Group*>(manager.GetTrigger(0))->ResetAfterRestore();
        const std::vector<Words> got = Take(2);
        EXPECT_EQ(got[0], pattern ? (Words{0x5, 0x100}) : (Words{0x5}));
        EXPECT_EQ(got[1], pattern ? (Words{0x10000, 0x5, 0x100}) : (Words{0x10000, 0x100, 0x5}));
        // A disabled group sends "disable and unlatch" instead (a disabling message
        // is obeyed, never delivered).
        manager.GetTrigger(0)->m_State |= KWTrigger::STATE_DISABLED;
        Member(1)->m_State |= KWTrigger::STATE_LATCHED;
        static_cast<XTrigger_Group*>(manager.GetTrigger(0))->ResetAfterRestore();
        EXPECT_FALSE(Member(1)->IsEnabled());
        EXPECT_FALSE(Member(1)->m_State & KWTrigger::STATE_LATCHED);
        manager.Clear();
    }
}

TEST_F(GroupTriggerTest, APauseSwitchesEveryoneOffAndBackOn)
{
    g_FrameRate.frameFactor = 60.0f;  // a second a frame
    Build(TriggerSpec().Row(kRowGroup).State(KWTrigger::STATE_ALWAYS_LIVE).Param(0, 1).Param(7, 0x100), 2);
    auto* group = static_cast<XTrigger_Group*>(manager.GetTrigger(0));
    group->m_State |= KWTrigger::STATE_ITEM_ACTIVE;
    group->StartTimer(10.0f);
    EXPECT_EQ(Take(2), (std::vector<Words>{{0x200}, {0x200}}));
    EXPECT_EQ(group->m_On, 0);
    EXPECT_TRUE(group->m_Timer.m_Running);
    // Paused, the group takes no messages.
    manager.SendMessage(group, 0x100);
    EXPECT_EQ(group->m_On, 0);
    for (int s = 0; s < 9; ++s) group->UpdateRange(0, 0.0f);
    group->StartTimer(10.0f);  // starts the pause over
    EXPECT_EQ(group->m_Timer.m_Elapsed, 0.0f);
    for (int s = 0; s < 9; ++s) group->UpdateRange(0, 0.0f);
    EXPECT_EQ(Take(2), (std::vector<Words>{{}, {}}));
    group->UpdateRange(0, 0.0f);
    EXPECT_EQ(group->m_On, 1);
    EXPECT_FALSE(group->m_Timer.m_Running);
    EXPECT_EQ(Take(2), (std::vector<Words>{{0x100}, {0x100}}));
    // Without bit 0x100 of word 7 there is no pause.
    group->m_Parameters[7] = 0;
    group->StartTimer(10.0f);
    EXPECT_FALSE(group->m_Timer.m_Running);
}

TEST_F(GroupTriggerTest, PatternStepsThroughItsListOnePeriodAtATime)
{
    g_FrameRate.frameFactor = 30.0f;  // half a second a frame
    XPattern* list = AddPatternList();
    // Period word 2 at 0: the list's own half second.
    Build(TriggerSpec().Row(kRowPattern).State(KWTrigger::STATE_ALWAYS_LIVE).Param(1, 0x51000007).Param(2, 0), 8);
    auto* pattern = static_cast<XTrigger_Pattern*>(manager.GetTrigger(0));
    EXPECT_EQ(pattern->m_pPattern, list);
    const auto onLinks = [&] {
        std::vector<int> on;
        const std::vector<Words> got = Take(8);
        for (int i = 0; i < 8; ++i)
            if (!got[i].empty() && got[i].back() == 0x100) on.push_back(i);
        return on;
    };
    manager.SendMessage(pattern, 0x100);
    EXPECT_EQ(onLinks(), std::vector<int>{0});
    pattern->ProcessKind();
    EXPECT_EQ(onLinks(), std::vector<int>{1});
    pattern->ProcessKind();
    EXPECT_EQ(onLinks(), std::vector<int>{0});
    // Off keeps the index; on again applies the current byte at once.
    manager.SendMessage(pattern, 0x200);
    EXPECT_EQ(Take(8), std::vector<Words>(8, Words{0x200}));
    pattern->ProcessKind();
    EXPECT_EQ(Take(8), std::vector<Words>(8, Words{}));
    manager.SendMessage(pattern, 0x100);
    EXPECT_EQ(onLinks(), std::vector<int>{0});
    // Never dormant: a dormant band activates it fully.
    pattern->m_pItem = nullptr;
    EXPECT_EQ(pattern->ActivateDormant(60), KWTrigger::kNothing);
    EXPECT_EQ(onLinks(), std::vector<int>{1});
}

// With word 2 above 0 the pattern keeps its own period (1.5 seconds), not the list's.
TEST_F(GroupTriggerTest, PatternWordTwoOutranksTheListsPeriod)
{
    g_FrameRate.frameFactor = 30.0f;  // half a second a frame
    AddPatternList();
    Build(TriggerSpec().Row(kRowPattern).State(KWTrigger::STATE_ALWAYS_LIVE).Param(1, 0x51000007)
              .Param(2, std::bit_cast<uint32_t>(1.5f)),
          8);
    auto* pattern = static_cast<XTrigger_Pattern*>(manager.GetTrigger(0));
    manager.SendMessage(pattern, 0x100);
    Take(8);
    for (int frame = 1; frame <= 3; ++frame) {
        pattern->ProcessKind();
        const std::vector<Words> got = Take(8);
        EXPECT_EQ(got[1].empty(), frame < 3) << frame;
    }
}

TEST_F(GroupTriggerTest, PatternWithoutListSendsEverythingOnEveryFrame)
{
    Build(TriggerSpec().Row(kRowPattern), 8);
    auto* pattern = static_cast<XTrigger_Pattern*>(manager.GetTrigger(0));
    EXPECT_EQ(pattern->m_pPattern, nullptr);
    manager.SendMessage(pattern, 0x100);
    EXPECT_EQ(Take(8), std::vector<Words>(8, Words{0x100}));
    for (int frame = 0; frame < 3; ++frame) {
        pattern->ProcessKind();
        EXPECT_EQ(Take(8), std::vector<Words>(8, Words{0x100})) << frame;
    }
}

TEST_F(GroupTriggerTest, StateBlockCarriesTheOnFlag)
{
    Build(TriggerSpec().Row(kRowGroup).Param(0, 1), 0);
    auto* group = static_cast<XTrigger_Group*>(manager.GetTrigger(0));
    XBinaryBuffer buffer;
    ASSERT_EQ(group->SaveState(buffer), 28);
    group->m_On = 0;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(group->LoadState(buffer, 28, 0));
    EXPECT_EQ(group->m_On, 1);
    EXPECT_EQ(buffer.GetReadPosition(), 28);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(group->LoadState(buffer, 24, 0));
    EXPECT_EQ(buffer.GetReadPosition(), 0);
}

}  // namespace
