// The logic kinds: counter, message relay, timer and sequence. They only count, pass
// on, time and order messages; firing sets the outputs-pending bit that the manager
// turns into link messages at its next update.
#include "Code/Game/items/XTrigger_Counter.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XTrigger_MessageRelay.h"
#include "Code/Game/items/XTrigger_Sequence.h"
#include "Code/Game/items/XTrigger_Timer.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/RecordingTrigger.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;
using Messages = std::vector<RecordingTrigger::Message>;

class LogicTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        g_FrameRate.frameFactor = 1.0f;
    }
    void Build(const TriggerTableBuilder& table)
    {
        int32_t count = 0;
        const XTriggerManager::TypeEntry* types = LogicKindTypes(count);
        ASSERT_TRUE(BuildTriggers(manager, table, types, count));
    }
    template <typename T>
    T* At(int i)
    {
        return static_cast<T*>(manager.GetTrigger(i));
    }
    // Whether the trigger fired since the last call (the pending bit is taken).
    static bool TakeFired(KWTrigger* t)
    {
        const bool fired = (t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0;
        t->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;
        return fired;
    }
    XTriggerManager manager;
};

TEST_F(LogicTriggerTest, CounterFiresOnReachingItsTarget)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowCounter).State(KWTrigger::STATE_ALWAYS_LIVE).Param(0, 3).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowRecording).State(KWTrigger::STATE_ALWAYS_LIVE));
    Build(table);
    auto* counter = At<XTrigger_Counter>(0);
    ASSERT_EQ(counter->GetClass(), &XTrigger_Counter::s_Class);
    struct Step {
        uint32_t message;
        bool fires;
        int32_t count;
    } steps[] = {
        {0x100, false, 1}, {0x100, false, 2}, {0x100, true, 3},  {0x100, false, 4}, {0x1000, false, 0},
        {0x200, false, 0}, {0x100, false, 1}, {0x100, false, 2}, {0x100, true, 3},  {0x200, false, 2},
        // On and off together: up to the target (fires), then down again.
        {0x300, true, 2},  {0x1100, true, 0},
    };
    for (const Step& s : steps) {
        manager.SendMessage(counter, s.message);
        EXPECT_EQ(TakeFired(counter), s.fires) << std::hex << s.message << " to " << std::dec << s.count;
        EXPECT_EQ(counter->m_Count, s.count) << std::hex << s.message;
    }
    // A fire reaches the link at the next update; the counter itself takes no band.
    manager.SendMessage(counter, 0x1000);
    for (int i = 0; i < 3; ++i) manager.SendMessage(counter, 0x100);
    EXPECT_TRUE(At<RecordingTrigger>(1)->messages.empty());
    manager.Update({0, 0, 0, 1});
    EXPECT_EQ(At<RecordingTrigger>(1)->messages, (Messages{{0x101, 0}}));
    EXPECT_FALSE(counter->m_State & KWTrigger::STATE_ITEM_ACTIVE);
}

TEST_F(LogicTriggerTest, RelayPassesOnAndKeepsStateOnlyWhenAsked)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowRelay));
    table.Add(TriggerSpec().Row(kRowRelay).Param(0, 0x100));
    Build(table);
    auto* plain = At<XTrigger_MessageRelay>(0);
    manager.SendMessage(plain, 0x200);
    EXPECT_FALSE(TakeFired(plain));
    manager.SendMessage(plain, 0x100);
    EXPECT_TRUE(TakeFired(plain));
    EXPECT_FALSE(plain->HasState());
    EXPECT_TRUE(At<XTrigger_MessageRelay>(1)->HasState());
    // Its block is the 8-byte flags block.
    XBinaryBuffer buffer;
    EXPECT_EQ(plain->SaveState(buffer), 8);
    EXPECT_EQ(buffer.GetSize(), 8);
}

TEST_F(LogicTriggerTest, TimerRunsStopsResumesAndFires)
{
    g_FrameRate.frameFactor = 30.0f;  // half a second a frame
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowTimer).Param(0, 0x3F800000));  // 1.0 s
    Build(table);
    auto* timer = At<XTrigger_Timer>(0);
    struct Step {
        uint32_t message;  // 0: an update instead
        uint8_t running;
        float elapsed;
        bool fires;
    } steps[] = {
        {0, 0, 0.0f, false},       // stopped: time does not run
        {0x1000, 0, 0.0f, false},  // stopping a stopped timer does nothing
        {0x100, 1, 0.0f, false},   {0, 1, 0.5f, false},
        {0x100, 1, 0.5f, false},   // starting a running timer does nothing
        {0x1000, 0, 0.0f, false},  // stop rewinds
        {0x100, 1, 0.0f, false},   {0, 1, 0.5f, false},  {0, 0, 0.0f, true},
    };
    for (const Step& s : steps) {
        if (s.message)
            manager.SendMessage(timer, s.message);
        else
            timer->UpdateRange(0, 0.0f);
        EXPECT_EQ(timer->m_Running, s.running) << std::hex << s.message;
        EXPECT_NEAR(timer->m_Elapsed, s.elapsed, 1e-5f) << std::hex << s.message;
        EXPECT_EQ(TakeFired(timer), s.fires) << std::hex << s.message;
    }
    // A timer stopped with time on it (as a restored block leaves it) resumes from there.
    timer->m_Elapsed = 0.5f;
    manager.SendMessage(timer, 0x100);
    timer->UpdateRange(0, 0.0f);
    EXPECT_TRUE(TakeFired(timer));
    EXPECT_EQ(*timer->GetTimerFlag(), 0);
}

TEST_F(LogicTriggerTest, SequenceFiresOnceWhenItsInputsComeInOrder)
{
    struct Case {
        const char* name;
        std::vector<int> inputLinks;  // links 0..6 that have an input
        std::vector<int> order;       // links whose input sends 0x100, in order
        bool fires;
        bool resets;
    } cases[] = {
        {"in order", {0, 1, 2}, {0, 1, 2}, true, false},
        {"repeats are fine", {0, 1, 2}, {0, 0, 1, 2}, true, false},
        {"second before first", {0, 1, 2}, {1}, false, true},
        {"a gap in the links", {0, 1, 3}, {0, 1, 3}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0 the sequence, 1..7 inputs on links 0..6 (some unused), 8 the output.
        TriggerSpec spec = TriggerSpec().Row(kRowSequence).Target(7, 8);
        for (int link : c.inputLinks) spec.targets[link] = 1 + link;
        TriggerTableBuilder table;
        table.Add(spec);
        for (int i = 1; i <= 8; ++i) table.Add(TriggerSpec().Row(kRowRecording));
        Build(table);
        auto* sequence = At<XTrigger_Sequence>(0);
        for (int link : c.order) {
            manager.SendMessage(sequence, 0x100, manager.GetTrigger(1 + link));
            sequence->UpdateRange(0, 0.0f);
        }
        // Not from an input, or not 0x100: ignored.
        manager.SendMessage(sequence, 0x100, manager.GetTrigger(7));
        manager.SendMessage(sequence, 0x200, manager.GetTrigger(1));
        sequence->UpdateRange(0, 0.0f);
        EXPECT_EQ(At<RecordingTrigger>(8)->messages, c.fires ? (Messages{{0x101, 0}}) : Messages());
        EXPECT_EQ(sequence->m_Done, c.fires ? 1 : 0);
        for (int link : c.inputLinks) {
            EXPECT_EQ(At<RecordingTrigger>(1 + link)->messages, c.resets ? (Messages{{0x200, 0}}) : Messages())
                << link;
        }
        if (c.resets) {
            for (uint8_t r : sequence->m_Received) EXPECT_EQ(r, 0);
        }
        // Done stays done: a second round sends nothing more.
        for (int link : c.order) manager.SendMessage(sequence, 0x100, manager.GetTrigger(1 + link));
        sequence->UpdateRange(0, 0.0f);
        EXPECT_EQ(At<RecordingTrigger>(8)->messages.size(), c.fires ? 1u : 0u);
        manager.Clear();
    }
    // One input on links 0 and 1: its message marks link 0 only, so the input of link 2
    // finds link 1 still missing and the sequence starts over instead of firing.
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowSequence).Target(0, 1).Target(1, 1).Target(2, 3).Target(7, 8));
    for (int i = 1; i <= 8; ++i) table.Add(TriggerSpec().Row(kRowRecording));
    Build(table);
    auto* sequence = At<XTrigger_Sequence>(0);
    manager.SendMessage(sequence, 0x100, manager.GetTrigger(1));
    sequence->UpdateRange(0, 0.0f);
    EXPECT_EQ(sequence->m_Received[0], 1);
    EXPECT_EQ(sequence->m_Received[1], 0);
    manager.SendMessage(sequence, 0x100, manager.GetTrigger(3));
    sequence->UpdateRange(0, 0.0f);
    EXPECT_TRUE(At<RecordingTrigger>(8)->messages.empty());
    EXPECT_EQ(sequence->m_Done, 0);
    manager.Clear();
}

}  // namespace
