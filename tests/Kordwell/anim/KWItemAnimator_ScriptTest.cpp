#include "Kordwell/anim/KWItemAnimator_Script.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/anim/KWItemAnimator_Collision.h"
#include "Kordwell/anim/KWItemAnimator_DynLight.h"
#include "Kordwell/anim/KWItemAnimator_Sound.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemHandler.h"
#include "Platform/Address32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/QueuedDraws.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoImageFixture;
using TestSupport::GeoFileBuilder;
using Spec = TestSupport::ScriptSpec;
constexpr HashCode kScript = 0x04000001u;

// Position track: x goes from 0 to 10 over frames 0-10 of the channel.
Spec::Track PositionRamp() { return {KW_CURVE_POSITION, 0, {0, 0, 0, 0, 10, 10, 0, 0}, {}}; }

// A handler that records what the script tells it and answers from a queue.
class ScriptHandler : public KWItemHandler {
public:
    ~ScriptHandler() override = default;
    int PostEvent(uintptr_t event, uintptr_t value) override
    {
        const auto* e = reinterpret_cast<const KWScriptEvent*>(event);
        log += "E" + std::to_string(e->m_Type);
        // Handlers read nothing past a record's length: the end record's id -1 lies inside it.
        const auto* bytes = reinterpret_cast<const uint8_t*>(event);
        if (e->m_Type == 11 && e->m_Length >= 16 && bytes[12] == 0xFF && bytes[13] == 0xFF &&
            bytes[14] == 0xFF && bytes[15] == 0xFF)
            ++endRecords;
        EXPECT_EQ(value, reinterpret_cast<uintptr_t>(script));
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    int ReservedOperation2(uintptr_t event, uintptr_t) override
    {
        log += "N" + std::to_string(reinterpret_cast<const KWScriptEvent*>(event)->m_Frame);
        return 0;
    }
    int HandleQuery(uintptr_t, uintptr_t) override
    {
        log += "Q";
        return queryAnswer;
    }
    std::string log;
    int endRecords = 0;
    std::vector<int> answers;
    int queryAnswer = 9;
    KWItemAnimator_Script* script = nullptr;
};

// A file holding one script, linked; an item with a handler owns the script animator.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { SetFrameRate(60); }
    void TearDown() override
    {
        if (m_Item) {
            m_Item->SetHandler(nullptr);
            delete m_Item;
        }
        if (m_File) {
            m_File->m_pImage = nullptr;
            delete m_File;
        }
        m_Image.reset();
        EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 0) << "a pooled animator leaked";
        g_AnimatorPool.DestroyAnimatorPool();
    }

    // Drops the item, the file and the handler's record, for another case.
    void Reset()
    {
        TearDown();
        m_Item = nullptr;
        m_File = nullptr;
        m_Handler.log.clear();
        m_Handler.answers.clear();
    }

    bool Load(const Spec& spec, const std::function<void(GeoFileBuilder&)>& extra = {})
    {
        GeoFileBuilder b;
        b.AddScript(kScript, spec);
        if (extra) extra(b);
        m_Image = std::make_unique<GeoImageFixture>(b.Build());
        if (!m_Image->Link("script.geo")) return false;
        m_File = new KWGeoFile;
        m_File->SetName("script.geo");
        m_File->m_pImage = m_Image->Header();
        m_Image->Header()->m_Owner = Platform::ToAddr32(m_File);
        return true;
    }
    // Binds a script animator under an item with the recording handler.
    KWItemAnimator_Script* Play(const Spec& spec, const std::function<void(GeoFileBuilder&)>& extra = {})
    {
        if (!Load(spec, extra)) return nullptr;
        m_Item = new KWItem;
        m_Item->SetHandler(&m_Handler);
        auto* s = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
        m_Item->AddAnimator(s);
        m_Handler.script = s;
        return s->Bind(m_File, kScript) ? s : nullptr;
    }

    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_File = nullptr;
    KWItem* m_Item = nullptr;
    ScriptHandler m_Handler;
};

// Two transform channels (type 9) with a position ramp, a notification and the end.
Spec TwoChannels()
{
    Spec s;
    s.channelStates = {1, 1};
    s.curves = {{0, {PositionRamp()}}};
    s.events = {Spec::Event(9, 0, 30, 0, 0), Spec::Event(9, 0, 30, 0, 1), Spec::Short(12, 0),
                Spec::Short(12, 5), Spec::Short(18, 40)};
    return s;
}

TEST_F(ScriptFixture, BindBuildsTheChannelBlock)
{
    KWItemAnimator_Script unbound;
    EXPECT_EQ(unbound.GetFrame(), -1.0f);
    EXPECT_EQ(unbound.GetTime(), -1.0f);
    Spec spec = TwoChannels();
    const float bounds[8] = {-1, -2, -3, 0, 4, 5, 6, 0};
    std::copy(bounds, bounds + 8, spec.bounds);
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    // The script's own box, untransformed with flag 2; always answered.
    KWBox box{};
    EXPECT_TRUE(s->GetBounds(&box, 0x2));
    EXPECT_EQ(box.m_Min.y, -2.0f);
    EXPECT_EQ(box.m_Max.z, 6.0f);
    EXPECT_EQ(s->m_ChannelCount, 2);
    EXPECT_FLOAT_EQ(s->m_Speed, 0.5f);  // 30 frames a second on a 60 Hz base
    EXPECT_EQ(s->GetFrame(), 0.0f);
    EXPECT_EQ(s->Channel(1)->m_Kind, 255);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s->Channel(1)->States()),
              reinterpret_cast<uint8_t*>(s->Channel(0)->States()) + 8);
    EXPECT_FALSE(s->Bind(m_File, 0x04000009u));
    EXPECT_EQ(s->GetFrame(), -1.0f);
    // The factory makes the same kind.
    KWItemAnimator* made = CreateItemAnimator(m_File, kScript);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "KWItemAnimator_Script");
    DeleteItemAnimator(made);
}

// With the self-channel flag the last channel record is the self channel: not counted
// among the channels, and its tracks move the script animator itself. It is evaluated as
// it starts: a handler event of the same frame that makes the script wait (answer 1)
// leaves it already at the curve's start (x from 3 at frame 0 to 13 at frame 10).
// A channel block the heap cannot give: the bind fails and the animator stays unbound.
TEST_F(ScriptFixture, ABindWithoutRoomForItsChannelBlockFails)
{
    Spec spec = TwoChannels();
    spec.stateTotal = 4000;  // far more track-state room than the small heap below holds
    ASSERT_TRUE(Load(spec));
    auto* s = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
    ASSERT_NE(s, nullptr);
    // A small heap carved from an engine-heap block.
    void* buffer = MemAlloc(4096);
    ASSERT_NE(buffer, nullptr);
    static KWHeap small;
    KWHeap* const saved = g_CurrentHeap;
    CreateHeap(&small, 3, buffer, 4096, "Small");
    g_CurrentHeap = &small;
    const bool bound = s->Bind(m_File, kScript);
    g_CurrentHeap = saved;
    DestroyHeap(&small);
    MemFree(buffer);
    EXPECT_FALSE(bound);
    EXPECT_EQ(s->GetScript(), nullptr);
    EXPECT_EQ(s->GetFrame(), -1.0f);
    delete s;
}

TEST_F(ScriptFixture, TheSelfChannelMovesTheScriptAnimator)
{
    Spec spec;
    spec.flags2 = 2;
    spec.channelStates = {1, 1};
    spec.curves = {{0, {PositionRamp()}}, {0, {{KW_CURVE_POSITION, 0, {0, 3, 0, 0, 10, 13, 0, 0}, {}}}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Event(1, 0, 40, 1, 0), Spec::Short(11, 0),
                   Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_ChannelCount, 1);
    m_Handler.answers = {1, 0};
    s->RunEvents(1.0f);
    EXPECT_EQ(m_Handler.log, "E11");
    EXPECT_EQ(s->GetFrame(), 0.0f);
    EXPECT_FLOAT_EQ(s->m_Position.x, 3.0f);
    EXPECT_EQ(s->m_RotationOrder, KW_EULER_QUAT);
    s->RunEvents(5.0f);  // answered 0: on to frame 5
    s->RunEvents(1.0f);  // evaluated at frame 5
    ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_FLOAT_EQ(s->Channel(0)->m_pAnimator->m_Position.x, 5.0f);
    EXPECT_FLOAT_EQ(s->m_Position.x, 8.0f);
}

TEST_F(ScriptFixture, EventsOfOneFrameRunTogetherBeforeTheChannelsAreEvaluated)
{
    KWItemAnimator_Script* s = Play(TwoChannels());
    ASSERT_NE(s, nullptr);
    s->RunEvents(2.0f);
    EXPECT_EQ(m_Handler.log, "N0");
    ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
    ASSERT_NE(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(0)->m_Kind, 7);
    EXPECT_EQ(s->Channel(0)->m_pAnimator->m_Position.x, 0.0f);  // evaluated at frame 0
    EXPECT_EQ(s->GetFrame(), 2.0f);
    s->RunEvents(2.0f);
    EXPECT_FLOAT_EQ(s->Channel(0)->m_pAnimator->m_Position.x, 2.0f);
    s->RunEvents(10.0f);  // frame 4 -> the notification at 5 waits for frame 14
    EXPECT_EQ(m_Handler.log, "N0");
    s->RunEvents(10.0f);
    EXPECT_EQ(m_Handler.log, "N0N5");
    // A finished position track leaves the animator at its last key.
    s->RunEvents(1.0f);
    EXPECT_FLOAT_EQ(s->Channel(0)->m_pAnimator->m_Position.x, 10.0f);
    EXPECT_EQ(s->Channel(0)->m_ActiveTracks & KW_CURVE_POSITION, 0u);
    // The end event is met, and the handler told, on every update from then on.
    s->RunEvents(30.0f);
    s->RunEvents(1.0f);
    s->RunEvents(1.0f);
    EXPECT_EQ(m_Handler.log, "N0N5E11E11");
    EXPECT_EQ(m_Handler.endRecords, 2);
}

TEST_F(ScriptFixture, HandlerAnswers)
{
    Spec spec;
    spec.channelStates = {1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 100, 0, 0), Spec::Event(9, 3, 100, 0, 1), Spec::Short(11, 5),
                   Spec::Short(12, 8), Spec::Short(11, 20), Spec::Short(12, 30), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    // 1: the script waits on the event without moving the time or evaluating.
    m_Handler.answers = {1, 1, 0};
    s->RunEvents(6.0f);
    s->RunEvents(1.0f);
    EXPECT_EQ(s->GetFrame(), 6.0f);
    s->RunEvents(1.0f);
    EXPECT_EQ(s->GetFrame(), 6.0f);
    EXPECT_EQ(m_Handler.log, "E11E11");
    s->RunEvents(1.0f);  // answered 0: goes on
    EXPECT_EQ(m_Handler.log, "E11E11E11");
    EXPECT_EQ(s->GetFrame(), 7.0f);
    // 3: fast-forward runs the following events back to back, the time following them.
    m_Handler.answers = {3};
    s->RunEvents(20.0f);
    s->RunEvents(1.0f);
    EXPECT_EQ(m_Handler.log, "E11E11E11N8E11N30E11");
    EXPECT_EQ(s->GetFrame(), 50.0f);
    // 2: restart from the beginning.
    m_Handler.log.clear();
    KWItemAnimator_Script* again = s;
    again->m_PlayState = 0;
    again->SetFrame(19.0f);
    ASSERT_NE(again->Channel(1)->m_pAnimator, nullptr);
    m_Handler.answers = {2};
    again->RunEvents(1.0f);
    again->RunEvents(1.0f);
    EXPECT_EQ(m_Handler.log, "E11");
    EXPECT_EQ(again->GetFrame(), 1.0f);  // restarted at 0, then the step
    EXPECT_NE(again->Channel(0)->m_pAnimator, nullptr);
    EXPECT_EQ(again->Channel(1)->m_pAnimator, nullptr);  // its event at frame 3 is yet to come
}

// The enabled mask (one bit per event type) passes over the records of the types it
// leaves out: the script goes on with the next record, the others still run once each.
TEST_F(ScriptFixture, TheEnabledMaskPassesOverTheTypesItLeavesOut)
{
    Spec spec;
    spec.events = {Spec::Short(11, 0), Spec::Short(12, 0), Spec::Short(12, 2), Spec::Short(11, 4),
                   Spec::Short(18, 10)};
    const struct {
        uint32_t mask;
        const char* log;
    } cases[] = {
        {0xFFFFFFFFu, "E11N0N2E11"},
        {~(1u << 12), "E11E11"},  // notifications left out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        KWItemAnimator_Script* s = Play(spec);
        ASSERT_NE(s, nullptr);
        s->m_EnabledMask = c.mask;
        for (int i = 0; i < 6; ++i) s->RunEvents(1.0f);
        EXPECT_EQ(m_Handler.log, c.log);
        EXPECT_EQ(s->GetFrame(), 6.0f);
        Reset();
    }
}

// Moving back to an earlier time replays the handler events between the target and the
// current frame, latest first; a positive answer stops the move at that event's frame.
TEST_F(ScriptFixture, MovingBackReplaysTheHandlerEventsOnTheWay)
{
    Spec spec;  // 30 frames a second
    spec.events = {Spec::Short(11, 5), Spec::Short(11, 20), Spec::Short(11, 25), Spec::Short(18, 50)};
    const struct {
        std::vector<int> answers;
        const char* log;
        float frame;
    } cases[] = {
        {{0, 0}, "E11E11", 10.0f},  // frames 25 and 20; 5 lies before the target
        {{0, 1}, "E11E11", 20.0f},  // the event at 20 holds the move there
    };
    for (const auto& c : cases) {
        KWItemAnimator_Script* s = Play(spec);
        ASSERT_NE(s, nullptr);
        s->RunEvents(30.0f);
        s->RunEvents(0.0f);
        ASSERT_EQ(s->GetFrame(), 30.0f);
        m_Handler.log.clear();
        m_Handler.answers = c.answers;
        s->PlayToTime(10.0f / 30.0f);
        EXPECT_EQ(m_Handler.log, c.log);
        EXPECT_NEAR(s->GetFrame(), c.frame, 1e-4f);
        Reset();
    }
}

TEST_F(ScriptFixture, LoopsCountTheirRepeats)
{
    Spec spec;
    spec.counters = 1;
    spec.channelStates = {0};
    spec.curves = {{0, {}}};
    spec.events = {Spec::Short(12, 2), Spec::Loop(4, 0, 0, 2, 1), Spec::Short(12, 6), Spec::Short(18, 10)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 40; ++i) s->RunEvents(1.0f);
    // The stretch 1..4 plays three times, then the script goes on.
    EXPECT_EQ(m_Handler.log.substr(0, 11), "N2N2N2N6E11");
    EXPECT_EQ(s->m_pCounters[0], 0);
}

TEST_F(ScriptFixture, LoopsOntoTheirOwnFrameNeverHang)
{
    for (const bool fastForward : {false, true}) {
        for (const int32_t repeat : {2, 0}) {
            Spec spec;
            spec.counters = 1;
            spec.events = {Spec::Short(12, 1), Spec::Loop(3, 0, 0, repeat, 3), Spec::Short(12, 4),
                           Spec::Short(18, 9)};
            KWItemAnimator_Script* s = Play(spec);
            ASSERT_NE(s, nullptr);
            if (fastForward) s->m_PlayState = KWItemAnimator_Script::kFastForward;
            s->RunEvents(3.0f);
            s->RunEvents(1.0f);
            if (repeat == 2 && !fastForward) {
                EXPECT_EQ(s->GetFrame(), 4.0f);  // passed within the update
                EXPECT_EQ(m_Handler.log, "N1");
            } else if (repeat == 0) {
                // An endless loop ends the update at the bound and holds there.
                EXPECT_LE(s->GetFrame(), 4.0f);
                EXPECT_EQ(m_Handler.log.find("N4"), std::string::npos);
            }
            Reset();
        }
    }
}

TEST_F(ScriptFixture, JumpsKeepChannelsStartedByTheSameEvent)
{
    // Channels 3 and 4, a collision volume (type 13) and an entity (type 15), live from 10
    // to 20 like channel 2: a jump into that span starts them, a jump past it stops them.
    constexpr HashCode kMesh = 0x02000001u;
    Spec spec;
    spec.channelStates = {1, 1, 1, 1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 50, 0, 0),
                   Spec::Event(8, 0, 50, 0, 1),
                   Spec::Event(9, 10, 10, 0, 2),
                   Spec::Collision(10, 10, 0, 3, 0x0e000007u, 3, 1, 1, 1),
                   Spec::Resource(15, 10, 10, 0, 4, -1, 0x82000000u),  // the file's first entity
                   Spec::Short(18, 60)};
    KWItemAnimator_Script* s =
        Play(spec, [](GeoFileBuilder& b) { b.AddEntityEntry(kMesh, b.AddMesh(0, TestSupport::MeshSpec{})); });
    ASSERT_NE(s, nullptr);
    s->RunEvents(5.0f);
    KWItemAnimator* kept = s->Channel(0)->m_pAnimator;
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(s->Channel(1)->m_pAnimator, nullptr);
    s->SetFrame(15.0f);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, kept);  // same event: kept, re-evaluated
    EXPECT_FLOAT_EQ(kept->m_Position.x, 10.0f);
    EXPECT_EQ(s->Channel(1)->m_pAnimator, nullptr);  // type 8 is not re-established
    ASSERT_NE(s->Channel(2)->m_pAnimator, nullptr);  // live at 15: started
    EXPECT_FLOAT_EQ(s->Channel(2)->m_pAnimator->m_Position.x, 5.0f);
    ASSERT_NE(s->Channel(3)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(3)->m_pAnimator->GetClass(), &KWItemAnimator_Collision::s_Class);
    ASSERT_NE(s->Channel(4)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(4)->m_pAnimator->m_GeoRef.m_Code, 0x82000000u);
    s->SetFrame(30.0f);  // outside the span of channels 2 to 4
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(s->Channel(i)->m_pAnimator, nullptr) << i;
    EXPECT_EQ(s->Channel(0)->m_pAnimator, kept);
}

// A restart at the frame of the first events keeps the channels those very events
// started (same animator); from any later frame it stops every channel.
TEST_F(ScriptFixture, ARestartKeepsOnlyChannelsStartedByTheEventsAtItsFrame)
{
    Spec spec;
    spec.channelStates = {1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 30, 0, 0), Spec::Event(9, 5, 30, 0, 1), Spec::Short(18, 40)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(0.0f);
    KWItemAnimator* first = s->Channel(0)->m_pAnimator;
    ASSERT_NE(first, nullptr);
    s->Restart(0);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, first);
    EXPECT_TRUE(s->m_Attached.Test(0));
    for (int i = 0; i < 8; ++i) s->RunEvents(1.0f);
    ASSERT_NE(s->Channel(1)->m_pAnimator, nullptr);
    s->Restart(0);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_EQ(s->GetFrame(), 0.0f);
}

TEST_F(ScriptFixture, StopsParentsAndCycles)
{
    Spec spec;
    spec.channelStates = {1, 1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    // The parent starts after frame 0, so the child's start is its own frame less the parent's.
    spec.events = {Spec::Event(9, 1, 50, 0, 0), Spec::Event(9, 3, 50, 0, 1, 0), Spec::Stop(6, {0}),
                   Spec::Short(18, 60)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(4.0f);
    s->RunEvents(1.0f);
    KWItemAnimator* parent = s->Channel(0)->m_pAnimator;
    KWItemAnimator* child = s->Channel(1)->m_pAnimator;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_pParent, parent);
    EXPECT_EQ(s->Channel(1)->m_Start, 2.0f);  // relative to the parent's start
    // The child follows the parent's local time.
    EXPECT_FLOAT_EQ(child->m_Position.x, s->Channel(0)->m_LocalTime - 2.0f);
    s->RunEvents(1.0f);
    s->RunEvents(1.0f);  // the stop at 6 takes the parent and its child channel
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_FALSE(s->m_Attached.Test(0));
    EXPECT_FALSE(s->m_Running.Test(0));
    // A jump back before the stop starts both channels again from their own events.
    s->SetFrame(4.0f);
    ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
    ASSERT_NE(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(1)->m_pAnimator->m_pParent, s->Channel(0)->m_pAnimator);
}

// A stop event stops every channel of its list, in any order, and no other.
TEST_F(ScriptFixture, AStopEventStopsEveryListedChannel)
{
    Spec spec;
    spec.channelStates = {1, 1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 50, 0, 0), Spec::Event(9, 0, 50, 0, 1), Spec::Event(9, 0, 50, 0, 2),
                   Spec::Stop(5, {2, 0}), Spec::Short(18, 60)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(4.0f);
    for (int i = 0; i < 3; ++i) ASSERT_NE(s->Channel(i)->m_pAnimator, nullptr) << i;
    s->RunEvents(1.0f);
    s->RunEvents(1.0f);  // past the stop at 5
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_NE(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(2)->m_pAnimator, nullptr);
}

namespace {

// The animators the channel-end hook was told of, in order.
std::vector<KWItemAnimator*> g_EndedChannelAnimators;
void RecordChannelEnd(KWItemAnimator_Script*, KWScriptChannel* c) { g_EndedChannelAnimators.push_back(c->m_pAnimator); }

}  // namespace

// A channel started again as another kind (a transform node, then a collision volume)
// takes the new animator and stops the one it had: the end hook hears of the old one,
// and the script holds the new one alone.
TEST_F(ScriptFixture, AChannelStartedAsAnotherKindStopsItsFormerAnimator)
{
    Spec spec;
    spec.channelStates = {1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Collision(2, 40, 0, 0, 0x0e000007u, 3, 1, 1, 1),
                   Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    static const KWScriptCallbacks hooks = {nullptr, &RecordChannelEnd, nullptr, nullptr};
    s->m_pCallbacks = &hooks;
    g_EndedChannelAnimators.clear();
    s->RunEvents(1.0f);
    KWItemAnimator* node = s->Channel(0)->m_pAnimator;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetClass(), &KWItemAnimator::s_Class);
    for (int i = 0; i < 10 && s->GetFrame() < 3.0f; ++i) s->RunEvents(1.0f);
    KWItemAnimator* volume = s->Channel(0)->m_pAnimator;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetClass(), &KWItemAnimator_Collision::s_Class);
    EXPECT_EQ(g_EndedChannelAnimators, std::vector<KWItemAnimator*>{node});
    std::vector<KWPlacementItem*> held;
    for (KWListNode* n = s->m_ScriptList.m_pFirst; n; n = n->m_pNext) held.push_back(KWPlacementItem::FromListNode(n));
    EXPECT_EQ(held, std::vector<KWPlacementItem*>{volume});
    EXPECT_TRUE(s->m_Attached.Test(0));
    s->m_pCallbacks = nullptr;
}

// Fast-forward runs over a channel's span: a stop event evaluates the channel at its own
// frame first when the curve's second flags have 0x200, so the texture frame it drives
// ends where the stop is (frame 7 at 10 frames a second x 0.1: frame 7 mod 4 = 3).
TEST_F(ScriptFixture, AFastForwardedStopEvaluatesItsChannelFirst)
{
    Spec spec;
    spec.channelStates = {1};
    spec.curves = {{0x200, {Spec::Track{KW_CURVE_TEX_FRAMES, 0, {}, Spec::FrameRecord({{0, 1, 0, 0.1f}})}}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(11, 1), Spec::Stop(7, {0}), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, [](GeoFileBuilder& b) {
        GeoFileBuilder::Texture frames;
        frames.frameCount = 4;
        frames.rate = 10;
        frames.images.resize(4);
        b.AddTexture(0x06000001u, frames);
    });
    ASSERT_NE(s, nullptr);
    KWTexture* texture = m_Image->Header()->GetTexture(0);
    ASSERT_NE(texture, nullptr);
    s->RunEvents(1.0f);
    EXPECT_EQ(texture->m_Frame, 0);
    m_Handler.answers = {3};
    s->RunEvents(1.0f);
    EXPECT_EQ(m_Handler.log, "E11E11");  // the handler event, then the end's
    EXPECT_EQ(s->GetFrame(), 50.0f);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_EQ(texture->m_Frame, 3);
}

namespace {

// What each camera looked like when the camera-start hook was told of it: value 1 and
// the first pair value.
std::vector<std::pair<float, float>> g_CamerasAtStart;
void RecordCameraStart(KWItemAnimator_Script*, const KWGeoScript*, const KWScriptEvent*, KWItemAnimator* camera)
{
    const auto* c = static_cast<const KWItemAnimator_Camera*>(camera);
    g_CamerasAtStart.emplace_back(c->m_Value1, c->m_Pair[0]);
}

}  // namespace

TEST_F(ScriptFixture, CameraCollisionAndSoundChannels)
{
    Spec spec;
    spec.channelStates = {2, 1, 2, 2, 1};
    spec.curves = {{0, {{KW_CURVE_CAMERA1, 0, {0, 2, 10, 4}, {}}, {KW_CURVE_VIEWPORT, 0, {0, 1.9f, 2, 320, 240}, {}}}},
                   {0, {{KW_CURVE_SCALE, 0, {0, 2, 3, 4}, {}}}},
                   {0, {{KW_CURVE_CAMERA_PAIR, 0, {0, 0.75f, 0.5f, 10, 0.75f, 0.5f}, {}}}}};
    spec.events = {Spec::Camera(0, 40, 0, 0, 0.5f, 0.25f, 1.5f, 2.5f),
                   Spec::Collision(0, 40, 1, 1, 0x0e000007u, 3, 1, 1, 1),
                   Spec::Sound(0, 40, 2, 0x100, 7, 1, 50, {0x1a000003u}),
                   Spec::Sound(0, 40, 3, 0, 7, 1, 50, {}), Spec::Camera(0, 40, 2, 4, 0.5f, 0.25f, 1.5f, 2.5f),
                   Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    static const KWScriptCallbacks hooks = {nullptr, nullptr, &RecordCameraStart, nullptr};
    s->m_pCallbacks = &hooks;
    g_CamerasAtStart.clear();
    s->RunEvents(5.0f);
    // The hook sees each camera already evaluated at its start: its tracks have set
    // their values (2 over the event's 1.5; the pair track's 0.75 over 0.5).
    EXPECT_EQ(g_CamerasAtStart, (std::vector<std::pair<float, float>>{{2.0f, 0.5f}, {1.5f, 0.75f}}));
    auto* camera = static_cast<KWItemAnimator_Camera*>(s->Channel(0)->m_pAnimator);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetClass(), &KWItemAnimator_Camera::s_Class);
    EXPECT_EQ(s->Channel(0)->m_Kind, 1);
    EXPECT_FLOAT_EQ(camera->m_Value1, 2.0f);  // the track overrides the event's value at 0
    EXPECT_FLOAT_EQ(camera->m_Pair[0], 0.5f);
    EXPECT_FLOAT_EQ(camera->m_Value2, 2.5f);
    EXPECT_EQ(camera->m_Viewport[0], 1);
    EXPECT_EQ(camera->m_Viewport[2], 320);
    // A pair track sets both pair values and nothing past them.
    auto* paired = static_cast<KWItemAnimator_Camera*>(s->Channel(4)->m_pAnimator);
    ASSERT_NE(paired, nullptr);
    EXPECT_FLOAT_EQ(paired->m_Pair[0], 0.75f);
    EXPECT_FLOAT_EQ(paired->m_Pair[1], 0.5f);
    EXPECT_FLOAT_EQ(paired->m_Value1, 1.5f);
    EXPECT_FLOAT_EQ(paired->m_Value2, 2.5f);

    auto* volume = static_cast<KWItemAnimator_Collision*>(s->Channel(1)->m_pAnimator);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->m_Record.m_Kind, 3);
    EXPECT_EQ(volume->m_Code, 0x0e000007u);
    EXPECT_FLOAT_EQ(volume->m_Record.m_Size[0], 2.0f);  // the scale track sizes the volume
    EXPECT_FLOAT_EQ(volume->m_Record.m_Size[2], 4.0f);

    auto* sound = static_cast<KWItemAnimator_Sound*>(s->Channel(2)->m_pAnimator);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetClass(), &KWItemAnimator_Sound::s_Class);
    EXPECT_EQ(sound->m_Owner, s->VoiceInstance());
    EXPECT_EQ(sound->m_Owner >> 24, 0x20u);
    EXPECT_EQ(sound->m_Volume, 7);
    EXPECT_EQ(s->Channel(3)->m_pAnimator, nullptr);  // no sample codes: no animator
    EXPECT_FALSE(s->m_Running.Test(3));
}

namespace {

constexpr HashCode kChannelSkin = 0x0D000001u, kChannelWalk = 0x03000001u;

// A two-bone skin and a ten-frame anim that plays on it, for animation channels.
void AddSkinnedAnim(GeoFileBuilder& b)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    b.AddEntry(TestSupport::kGeoAnimSkins, kChannelSkin, b.AddSkin(0, skin));
    b.SetSkinEntry(kChannelSkin, {kChannelSkin});
    GeoFileBuilder::AnimSpec anim;
    anim.frameCount = 10;
    anim.boneCount = 2;
    anim.key = kChannelWalk;
    const std::vector<uint8_t> keys = TestSupport::EncodeKeyBlock(
        std::vector<TestSupport::KeyChannel>(9, TestSupport::ConstantChannel(0, 10)), 0, 10);
    b.AddAnimEntry(kChannelWalk, b.AddAnim(0, anim), b.AddBlob(0, keys, 4), uint32_t(keys.size()));
    b.SetAnimModel(kChannelWalk, kChannelSkin);
}

// Layer 0 of the channel's skeletal animator (null: the channel has none).
KWAnimLayer* AnimLayer0(const KWScriptChannel* c)
{
    KWItemAnimator* a = c->m_pAnimator;
    if (!a || !a->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class)) return nullptr;
    return &static_cast<KWItemAnimator_Anim*>(a)->m_Layers[0];
}

}  // namespace

// An animation channel's skeletal animator plays the event's anim clamped (no loop flag
// 0x1), under root-motion override (0x100) and advanced by the script alone (0x10000).
// Started again on the same file and anim, the channel keeps its animator, which plays
// the anim afresh: a new controller from the start, alone on layer 0, with those flags.
TEST_F(ScriptFixture, AnAnimationChannelStartedAgainPlaysItsAnimAfresh)
{
    TestSupport::AnimCacheScope cache;
    Spec spec;
    spec.channelStates = {0};
    spec.curves = {{0, {}}};
    spec.events = {Spec::AnimChannel(0, 40, 0, kChannelWalk), Spec::AnimChannel(6, 40, 0, kChannelWalk), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, AddSkinnedAnim);
    ASSERT_NE(s, nullptr);
    const auto expectScriptFlags = [](const KWItemCtrl* ctrl) {
        EXPECT_EQ(ctrl->GetClass(), &KWItemCtrl_Anim::s_Class);
        EXPECT_EQ(ctrl->m_Flags & 0x1u, 0u);
        EXPECT_EQ(ctrl->m_Flags & 0x100u, 0x100u);
        EXPECT_EQ(ctrl->m_Flags & 0x10000u, 0x10000u);
    };

    s->RunEvents(5.0f);  // the first start, evaluated at frame 0
    s->RunEvents(1.0f);  // evaluated at frame 5
    KWItemAnimator* animator = s->Channel(0)->m_pAnimator;
    KWAnimLayer* layer = AnimLayer0(s->Channel(0));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->Count(), 1);
    KWItemCtrl* first = layer->Newest();
    expectScriptFlags(first);
    EXPECT_GT(first->GetTime(), 0.0f);
    // Something else plays on the layer too when the channel starts again.
    auto* extra = new (MemAlloc(sizeof(KWItemCtrl_Anim))) KWItemCtrl_Anim;
    layer->AddController(extra);

    s->RunEvents(1.0f);  // the second start at frame 6
    EXPECT_EQ(s->Channel(0)->m_pAnimator, animator);
    ASSERT_EQ(layer->Count(), 1);
    KWItemCtrl* again = layer->Newest();
    EXPECT_NE(again, first);
    EXPECT_NE(again, extra);
    expectScriptFlags(again);
    EXPECT_EQ(again->GetTime(), 0.0f);
    Reset();  // the anims go before their cache
}

// An animation channel needs both its anim's file and its bind resource's file loaded;
// with either missing it gets no animator and stops.
TEST_F(ScriptFixture, AnAnimationChannelNeedsBothItsFilesLoaded)
{
    TestSupport::AnimCacheScope cache;
    constexpr HashCode kOther = 0x01000042u, kAbsent = 0x01000043u;
    TestSupport::RegisteredGeoFile other{GeoFileBuilder(kOther)};  // loaded, holding nothing
    ASSERT_TRUE(other.linked);
    const struct {
        const char* what;
        int32_t animFile, bindFile;
        bool animated;
    } cases[] = {
        {"both loaded", -1, int32_t(kOther), true},
        {"bind resource's file absent", -1, int32_t(kAbsent), false},
        {"anim's file absent", int32_t(kAbsent), int32_t(kOther), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Spec spec;
        spec.channelStates = {0};
        spec.curves = {{0, {}}};
        spec.events = {Spec::AnimChannel(0, 40, 0, kChannelWalk, k.animFile, k.bindFile), Spec::Short(18, 50)};
        KWItemAnimator_Script* s = Play(spec, AddSkinnedAnim);
        ASSERT_NE(s, nullptr);
        s->RunEvents(1.0f);
        EXPECT_EQ(AnimLayer0(s->Channel(0)) != nullptr, k.animated);
        EXPECT_EQ(s->m_Running.Test(0), k.animated);
        EXPECT_EQ(s->m_Attached.Test(0), k.animated);
        Reset();
    }
}

// Unbinding a script flagged to release its sounds (flags bit 3) stops every voice that
// carries its instance word, so none plays on, and leaves other voices alone; without
// the flag the voices stay.
TEST_F(ScriptFixture, UnbindStopsTheScriptsVoicesWhenFlagged)
{
    TestSupport::RecordingSoundClient client;
    ASSERT_TRUE(SetSoundClient(&client));
    struct Uninstall {
        ~Uninstall() { SetSoundClient(nullptr); }
    } uninstall;
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        Spec spec = TwoChannels();
        spec.flags = flagged ? 0x08 : 0;
        KWItemAnimator_Script* s = Play(spec);
        ASSERT_NE(s, nullptr);
        KWSoundVoice* own = client.PlaySound(0x1a000003u);
        KWSoundVoice* stranger = client.PlaySound(0x1a000003u);
        ASSERT_TRUE(own && stranger);
        own->m_InstanceWord = s->VoiceInstance();
        stranger->m_InstanceWord = s->VoiceInstance() + 1;
        const uint32_t ownAddress = Platform::ToAddr32(&own->m_InstanceWord);
        client.Take();
        s->Unbind();
        std::vector<uint32_t> removed;
        for (const auto& [id, word] : client.Take())
            if (id == CMD_REMOVE) removed.push_back(word);
        EXPECT_EQ(removed, flagged ? std::vector<uint32_t>{ownAddress} : std::vector<uint32_t>{});
        EXPECT_EQ(client.VoiceCount(), flagged ? 1 : 2);
        client.ReleaseAllVoices(false);
        Reset();
    }
}

TEST_F(ScriptFixture, DynamicLightChannelsAndTheLightRangeTrack)
{
    Spec spec;
    spec.channelStates = {1, 0, 1};
    // The range goes from 5 at the channel's frame 0 to 15 at frame 10.
    spec.curves = {{0, {{KW_CURVE_LIGHT_RANGE, 0, {0, 5, 10, 15}, {}}}}, {0, {}}};
    spec.events = {Spec::Light(0, 40, 0, 0, 1, 0x2, 0x80402010u, 1, 5), Spec::Light(0, 40, 1, 1, 0, 0, 0xFF000000u, 2, 8),
                   Spec::Event(9, 0, 40, 0, 2),  // a transform node given the range track
                   Spec::Short(18, 50)};

    // Without an item environment a light channel has no animator and is stopped; the
    // range track on another kind of animator is ignored.
    auto noEnv = std::make_unique<TestSupport::NoItemEnvScope>();
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(4.0f);
    s->RunEvents(1.0f);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_FALSE(s->m_Running.Test(0));
    ASSERT_NE(s->Channel(2)->m_pAnimator, nullptr);
    EXPECT_EQ(s->Channel(2)->m_pAnimator->GetClass(), &KWItemAnimator::s_Class);
    Reset();
    noEnv.reset();

    auto* env = new TestSupport::TestItemEnv;
    s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(4.0f);
    s->RunEvents(1.0f);  // evaluated at frame 4
    auto* spot = static_cast<KWItemAnimator_DynLight*>(s->Channel(0)->m_pAnimator);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetClass(), &KWItemAnimator_DynLight::s_Class);
    EXPECT_NE(spot->m_TransformFlags & KWPlacementItem::XF_OWN, 0);
    KWLight* l = spot->GetLight();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_Directed, 1);
    EXPECT_EQ(spot->m_BaseDirection.z, 1.0f);
    EXPECT_EQ(l->m_ZoneOnly, 1);
    EXPECT_EQ(l->m_InUse, 1);
    EXPECT_EQ(l->m_PackedColour, 0x80402010u);
    EXPECT_EQ(l->m_FirstRange, 1.0f);
    EXPECT_FLOAT_EQ(l->m_Range, 9.0f);  // the track's value, not the event's 5

    auto* point = static_cast<KWItemAnimator_DynLight*>(s->Channel(1)->m_pAnimator);
    ASSERT_NE(point, nullptr);
    KWLight* p = point->GetLight();
    EXPECT_EQ(p->m_Directed, 0);
    EXPECT_EQ(p->m_ZoneOnly, 0);
    EXPECT_EQ(p->m_Range, 8.0f);  // no range track

    // The light is marked changed only when the range differs.
    l->m_Dirty = 0;
    s->EvaluateChannels();  // frame 5: range 10
    EXPECT_FLOAT_EQ(l->m_Range, 10.0f);
    EXPECT_EQ(l->m_Dirty, 1);
    l->m_Dirty = 0;
    s->EvaluateChannels();
    EXPECT_EQ(l->m_Dirty, 0);
    // A channel that already has its light keeps it.
    EXPECT_EQ(s->CreateChannelAnimator(s->GetScript(), s->Channel(0), s->GetScript()->FirstEvent()), spot);
    EXPECT_EQ(spot->GetLight(), l);

    // Stopping the channels gives the lights back.
    s->SetFrame(45.0f);
    EXPECT_EQ(s->Channel(0)->m_pAnimator, nullptr);
    EXPECT_EQ(l->m_InUse, 0);
    EXPECT_EQ(p->m_InUse, 0);
    Reset();
    KWItemEnv::Shutdown();
    delete env;
}

// A first blend pair with map value records writes its value, held to 0..1, into the
// listed slots of the map's value array.
// The property tracks of one channel at frames 0, 7 and 10: colour and alpha, the
// scene brightness, blend pair 1 in mode 0 and pair 2 through a ping-pong table, texture
// frames and the controllers' step blend.
TEST_F(ScriptFixture, PropertyTracksReachRenderStatesTexturesAndControllers)
{
    using Track = Spec::Track;
    Spec spec;
    spec.channelStates = {7};
    spec.curves = {{0,
                    {Track{KW_CURVE_COLOUR, 2, {0, 0.2f, 0.4f, 0.6f, 10, 1.2f, 1.4f, 1.6f}, {}},
                     Track{KW_CURVE_ALPHA, 2, {0, 1.0f, 10, 0.0f}, {}},
                     Track{KW_CURVE_BRIGHTNESS, 2, {0, 0.5f, 10, 1.5f}, {}},
                     Track{KW_CURVE_BLEND1, 0, {}, Spec::BlendRecord(4, 0, 0, {})},
                     Track{KW_CURVE_BLEND2, 0, {}, Spec::BlendRecord(2, 3, 2, {7, 8, 9})},
                     Track{KW_CURVE_TEX_FRAMES, 0, {}, Spec::FrameRecord({{0, 1, 0, 0.1f}})},
                     Track{KW_CURVE_STEP_BLEND, 2, {0, 0.25f, 0, 0, 10, 0.75f, 0, 0}, {}}}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, [](GeoFileBuilder& b) {
        GeoFileBuilder::Texture frames;
        frames.frameCount = 4;
        frames.rate = 10;
        frames.images.resize(4);  // four frames without image data
        b.AddTexture(0x06000001u, frames);
    });
    ASSERT_NE(s, nullptr);
    const KWRenderState savedParent = g_ParentRenderState;
    KWTexture* texture = m_Image->Header()->GetTexture(0);
    ASSERT_NE(texture, nullptr);
    struct Frame {
        float t;
        float colour[4], brightness;
        uint16_t a1, b1;
        uint8_t blend1;
        uint16_t a2, b2;
        uint8_t blend2;
        uint8_t textureFrame;
        float stepBlend;
    } frames[] = {
        {0, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f, 0, 1, 0, 7, 8, 0, 0, 0.25f},
        // 7 / 4 = 1.75; 7 / 2 = 3.5 folds back to 0.5; frame 7 mod 4.
        {7, {0.9f, 1.1f, 1.3f, 0.3f}, 1.2f, 1, 2, 192, 7, 8, 128, 3, 0.6f},
        // 10 / 2 = 5 runs forward again to 1.
        {10, {1.2f, 1.4f, 1.6f, 0.0f}, 1.5f, 2, 3, 128, 8, 9, 0, 2, 0.75f},
    };
    float at = 0.0f;
    KWItemCtrl_Anim* ctrl = nullptr;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.t);
        s->RunEvents(f.t - at);  // to the frame
        if (!ctrl) {
            // The channel's animator exists now: give it an animation child with a controller.
            ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
            auto* anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
            ctrl = new (MemAlloc(sizeof(KWItemCtrl_Anim))) KWItemCtrl_Anim;
            anim->m_Layers[0].AddController(ctrl);
            s->Channel(0)->m_pAnimator->AddChild(anim);
            s->Channel(0)->m_pAnimator->m_RenderState.flags |= 0x2;
        }
        g_ParentRenderState.flags = uint16_t(g_ParentRenderState.flags & ~0x4);
        s->RunEvents(1.0f);  // evaluated at the frame
        at = f.t + 1.0f;
        EXPECT_EQ(g_ParentRenderState.flags & 0x4, 0x4);
        const KWRenderState& rs = s->Channel(0)->m_pAnimator->m_RenderState;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rs.colour[i], f.colour[i], 1e-5f) << i;
        EXPECT_EQ(rs.flags & 0x4, 0x4);
        EXPECT_EQ((rs.flags & 0x2) != 0, f.colour[3] < 0.999f);
        EXPECT_NEAR(g_ParentRenderState.colour[0], f.brightness, 1e-5f);
        EXPECT_EQ(g_ParentRenderState.colour[3], 1.0f);
        EXPECT_EQ(rs.keyA[0], f.a1);
        EXPECT_EQ(rs.keyA[1], f.b1);
        EXPECT_EQ(rs.blendA, f.blend1);
        EXPECT_EQ(rs.keyB[0], f.a2);
        EXPECT_EQ(rs.keyB[1], f.b2);
        EXPECT_EQ(rs.blendB, f.blend2);
        EXPECT_EQ(rs.flags & 0x1800, 0x1800);
        EXPECT_EQ(texture->m_Frame, f.textureFrame);
        EXPECT_EQ(ctrl->m_pStepBlend, &ctrl->m_StepBlend);
        EXPECT_NEAR(ctrl->m_StepBlend, f.stepBlend, 1e-5f);
    }
    g_ParentRenderState = savedParent;
}

// Each transform track places its channel's animator and marks the animator's own
// placement as part of its world matrix: position and rotation set the own-transform
// bit, scale that and the scale bit. Under an identity parent the world matrix then
// shows the track's value, frame after frame; every evaluation clears the one-shot flag.
TEST_F(ScriptFixture, TransformTracksMarkAndMoveTheChannelsAnimator)
{
    const float h = std::sqrt(0.5f);  // a quarter turn about z
    struct Case {
        const char* name;
        Spec::Track track;
        uint8_t bits;
        float row0x, row3[3];
        float row0xAt5, row3At5[3];  // at frame 5
    } cases[] = {
        {"position", {KW_CURVE_POSITION, 0, {0, 4, 5, 6, 10, 14, 5, 6}, {}}, KWPlacementItem::XF_OWN, 1.0f, {4, 5, 6},
         1.0f, {9, 5, 6}},
        {"rotation", {KW_CURVE_ROTATION, 0, {0, 0, 0, h, h}, {}}, KWPlacementItem::XF_OWN, 0.0f, {0, 0, 0}, 0.0f,
         {0, 0, 0}},
        {"scale", {KW_CURVE_SCALE, 0, {0, 2, 3, 4, 10, 4, 3, 4}, {}},
         KWPlacementItem::XF_OWN | KWPlacementItem::XF_SCALE, 2.0f, {0, 0, 0}, 3.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Spec spec;
        spec.channelStates = {1};
        spec.curves = {{0, {c.track}}};
        spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(18, 50)};
        KWItemAnimator_Script* s = Play(spec);
        ASSERT_NE(s, nullptr);
        s->RunEvents(0.0f);
        s->RunEvents(1.0f);  // evaluated at frame 0
        KWItemAnimator* a = s->Channel(0)->m_pAnimator;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_TransformFlags & (KWPlacementItem::XF_OWN | KWPlacementItem::XF_SCALE), c.bits);
        const KWMatrix parent = KWMatrix::Identity();
        uint32_t matrixFlags = 0;
        const KWMatrix* world = a->GetWorldMatrix(&parent, &matrixFlags);
        ASSERT_NE(world, nullptr);
        EXPECT_NEAR(world->GetRow(0).x, c.row0x, 1e-5f);
        const KWVector at = world->GetRow(3);
        EXPECT_NEAR(at.x, c.row3[0], 1e-5f);
        EXPECT_NEAR(at.y, c.row3[1], 1e-5f);
        EXPECT_NEAR(at.z, c.row3[2], 1e-5f);
        // Frame 5, its world matrix asked for again.
        a->m_Flags = uint16_t(a->m_Flags | KWPlacementItem::FLAG_FRESH);
        s->RunEvents(4.0f);
        s->RunEvents(1.0f);
        EXPECT_EQ(a->m_Flags & KWPlacementItem::FLAG_FRESH, 0);
        matrixFlags = 0;
        world = a->GetWorldMatrix(&parent, &matrixFlags);
        EXPECT_NEAR(world->GetRow(0).x, c.row0xAt5, 1e-5f);
        const KWVector at5 = world->GetRow(3);
        EXPECT_NEAR(at5.x, c.row3At5[0], 1e-5f);
        EXPECT_NEAR(at5.y, c.row3At5[1], 1e-5f);
        EXPECT_NEAR(at5.z, c.row3At5[2], 1e-5f);
    }
}

// A colour track without an alpha track replaces red, green and blue only: the alpha
// and its translucency flag stay as they were.
TEST_F(ScriptFixture, AColourTrackAloneLeavesTheAlphaAndItsFlag)
{
    Spec spec;
    spec.channelStates = {1};
    spec.curves = {{0, {Spec::Track{KW_CURVE_COLOUR, 2, {0, 0.2f, 0.4f, 0.6f, 10, 1.2f, 1.4f, 1.6f}, {}}}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec);
    ASSERT_NE(s, nullptr);
    s->RunEvents(1.0f);
    ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
    KWRenderState& rs = s->Channel(0)->m_pAnimator->m_RenderState;
    rs.texture = 0x00123440u;  // the words after the colour stay too
    rs.value = 0x00567800u;
    for (const uint16_t translucent : {uint16_t(0), uint16_t(0x2)}) {
        rs.colour[3] = 0.25f;
        rs.flags = uint16_t((rs.flags & ~0x2) | translucent);
        s->RunEvents(1.0f);
        EXPECT_GT(rs.colour[0], 0.2f);
        EXPECT_EQ(rs.flags & 0x4, 0x4);
        EXPECT_EQ(rs.colour[3], 0.25f);
        EXPECT_EQ(rs.flags & 0x2, translucent);
        EXPECT_EQ(rs.texture, 0x00123440u);
        EXPECT_EQ(rs.value, 0x00567800u);
    }
}

// A code the script's file holds finds the channel animator bound to the code's index
// form in that file (how a script's resource events name their entities); any other code
// finds the first channel whose starting event carries it as its name hash.
TEST_F(ScriptFixture, FindItemByHashByBoundCodeOrEventName)
{
    constexpr HashCode kMesh = 0x02000001u, kOtherMesh = 0x02000002u, kName = 0x2A000007u;
    constexpr HashCode kMeshIndex = 0x82000000u;  // the first entity of the file
    Spec spec;
    spec.channelStates = {1, 1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Resource(3, 0, 40, 0, 0, -1, kMeshIndex), Spec::Event(9, 0, 40, 0, 1, 255, kName),
                   Spec::Event(9, 0, 40, 0, 2, 255, kOtherMesh), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, [](GeoFileBuilder& b) {
        b.AddEntityEntry(kMesh, b.AddMesh(0, TestSupport::MeshSpec{}));
        b.AddEntityEntry(kOtherMesh, b.AddMesh(0, TestSupport::MeshSpec{}));
    });
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(m_Image->Header()->HashCodeToIndexCode(kMesh), kMeshIndex);
    EXPECT_EQ(s->FindItemByHash(kName), nullptr);  // nothing started yet
    s->RunEvents(1.0f);
    KWItemAnimator* mesh = s->Channel(0)->m_pAnimator;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(s->Channel(1)->m_pAnimator, nullptr);
    EXPECT_EQ(s->FindItemByHash(kMesh), mesh);
    EXPECT_EQ(s->FindItemByHash(kName), s->Channel(1)->m_pAnimator);
    EXPECT_EQ(s->FindItemByHash(0x2A000008u), nullptr);
    // The file holds the other mesh: no channel is bound to it, and the event named after
    // it is not looked at.
    ASSERT_NE(s->Channel(2)->m_pAnimator, nullptr);
    EXPECT_EQ(s->FindItemByHash(kOtherMesh), nullptr);
    s->Unbind();
    EXPECT_EQ(s->FindItemByHash(kName), nullptr);
}

// Visibility by hash code reaches every channel's animator, then the script itself; the
// answer is the hash code.
TEST_F(ScriptFixture, SetVisibleReachesTheChannelsAndTheScript)
{
    constexpr HashCode kMesh = 0x02000001u, kMeshIndex = 0x82000000u;
    Spec spec;
    spec.channelStates = {1, 1};
    spec.curves = {{0, {PositionRamp()}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Resource(3, 0, 40, 0, 1, -1, kMeshIndex),
                   Spec::Short(18, 50)};
    KWItemAnimator_Script* s =
        Play(spec, [](GeoFileBuilder& b) { b.AddEntityEntry(kMesh, b.AddMesh(0, TestSupport::MeshSpec{})); });
    ASSERT_NE(s, nullptr);
    s->RunEvents(1.0f);
    KWItemAnimator* mesh = s->Channel(1)->m_pAnimator;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0u);
    EXPECT_EQ(s->SetVisible(kMeshIndex, false), kMeshIndex);
    EXPECT_EQ(mesh->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0u);
    EXPECT_NE(s->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0u);
    EXPECT_EQ(s->SetVisible(kScript, false), kScript);
    EXPECT_EQ(s->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0u);
    EXPECT_EQ(s->SetVisible(kMeshIndex, true), kMeshIndex);
    EXPECT_NE(mesh->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0u);
}

// Sphere and contact queries answer whether any channel's animator answered: over
// channels of nothing to hit, a miss.
TEST_F(ScriptFixture, QueriesNoChannelAnswersAreMisses)
{
    KWItemAnimator_Script* s = Play(TwoChannels());
    ASSERT_NE(s, nullptr);
    s->RunEvents(1.0f);
    ASSERT_NE(s->Channel(0)->m_pAnimator, nullptr);
    const KWMatrix world = KWMatrix::Identity();
    uint32_t flags = 0;
    KWSphereQuery sphere;
    sphere.Init({0, 0, 0, 1}, 100.0f, 0xFF);
    EXPECT_FALSE(s->SphereQuery(&world, &sphere, &flags));
    KWSphereContactQuery contact;
    contact.Init({0, 0, 0, 1}, 100.0f, 0xFF);
    EXPECT_FALSE(s->ContactQuery(&world, &contact, &flags));
    EXPECT_EQ(contact.GetEntryCount(), 0u);
}

// A texture-swap track's value, truncated, picks the entry of the swap's table: the
// channel's animator records texture 0 replaced by that entry of its file, both in index
// form. The largest key value reaches the table's last entry.
TEST_F(ScriptFixture, TextureSwapTracksPickTheirTableEntry)
{
    Spec spec;
    spec.channelStates = {1};
    spec.curves = {{0, {Spec::Track{KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {1, 2, 3, 4}, {0, 0, 10, 2}}})}}}};
    spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, [](GeoFileBuilder& b) {
        for (HashCode t = 1; t <= 4; ++t) b.AddTexture(0x06000000u + t, {});
    });
    ASSERT_NE(s, nullptr);
    struct Step {
        float t;
        uint32_t texture;  // the replacement's index in the file
    } steps[] = {{0, 1}, {5, 2}, {7, 2}, {10, 3}};  // values 0, 1, 1.4 and 2
    float at = 0.0f;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.t);
        s->RunEvents(st.t - at);  // to the frame
        s->RunEvents(1.0f);       // evaluated at the frame
        at = st.t + 1.0f;
        KWItemAnimator* a = s->Channel(0)->m_pAnimator;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->m_RenderState.flags & 0x80, 0x80);
        const KWTextureSwapList* list = a->GetTextureSwapList();
        ASSERT_EQ(list->m_Entries.GetCount(), 1);
        const KWTextureSwapEntry& e = list->m_Entries.GetData()[0];
        EXPECT_EQ(e.m_TextureId, 0x86000000u);
        EXPECT_EQ(e.m_Code, 0x86000000u | st.texture);
        EXPECT_EQ(e.m_Target, Platform::ToAddr32(m_File));
    }
}

// A texture-swap track changes what a channel's mesh draws with: the mesh names the
// file's first texture in its texture list, the track swaps texture 0 for its table's
// entry 1, and the drawn mesh's material is the file's second texture. The swap list
// takes the script's index-form codes, while the textures carry their full codes.
TEST_F(ScriptFixture, TextureSwapTrackChangesTheTextureAChannelsMeshDrawsWith)
{
    constexpr HashCode kMesh = 0x02000001u, kMeshIndex = 0x82000000u;
    constexpr HashCode kFirst = 0x06000001u, kSecond = 0x06000002u;
    Spec spec;
    spec.channelStates = {1};
    spec.curves = {{0, {Spec::Track{KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {1}, {0, 0}}})}}}};
    spec.events = {Spec::Resource(3, 0, 40, 0, 0, -1, kMeshIndex), Spec::Short(18, 50)};
    KWItemAnimator_Script* s = Play(spec, [](GeoFileBuilder& b) {
        b.AddTexture(kFirst, {});
        b.AddTexture(kSecond, {});
        TestSupport::MeshSpec mesh;  // flag 0x1: its materials are texture-list entries
        mesh.textures = {0};
        b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    });
    ASSERT_NE(s, nullptr);
    KWTexture* first = m_Image->Header()->GetTexture(kFirst);
    KWTexture* second = m_Image->Header()->GetTexture(kSecond);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    s->RunEvents(1.0f);
    KWItemAnimator* mesh = s->Channel(0)->m_pAnimator;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetTextureSwapList(), nullptr);

    // Draw the channel's mesh into a view and bind the queued record's materials.
    TestSupport::NoItemEnvScope noEnv;
    std::vector<KWDrawRecord> queued =
        TestSupport::QueuedDraws(mesh, KWMatrix::Identity(), KWRenderState::Default());
    ASSERT_EQ(queued.size(), 1u);
    KWDrawRecord& r = queued[0];
    ASSERT_NE(r.m_pInstance, nullptr);
    r.m_pEntity->BuildInstanceTextureTable(r.m_pGeoImage, r.m_pInstance, r.m_State);
    EXPECT_EQ(r.m_pEntity->MaterialTexture(r.m_pGeoImage, r.m_pInstance, 0), second);
}

TEST(ScriptMapValues, BlendPairTracksWriteTheMapsValueSlots)
{
    auto* env = new TestSupport::TestItemEnv;
    {
        Spec spec;
        spec.channelStates = {1};
        spec.curves = {{0,
                        {{KW_CURVE_BLEND1, 0, {0, -0.5f, 10, 1.5f},
                          Spec::MapValueRecord(0, {{TestSupport::MapFileFixture::Code(0), {0, 2, 7}},
                                                   {0x05000009u, {1}}})}}}};
        spec.events = {Spec::Event(9, 0, 40, 0, 0), Spec::Short(18, 50)};
        TestSupport::MapSpec map = TestSupport::MapSpec::Row(1);
        map.textureAnims = 3;
        TestSupport::MapFileFixture f({map}, "LEVEL1", [&](GeoFileBuilder& b) { b.AddScript(kScript, spec); });
        ASSERT_TRUE(f.Linked());
        KWItemAnimator_Map* m = env->AddMap(f.File(), TestSupport::MapFileFixture::Code(0), nullptr);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->m_State.m_Values.GetCount(), 3);
        auto* s = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
        ASSERT_TRUE(s->Bind(f.File(), kScript));
        struct Step {
            float step;
            float value;  // in slots 0 and 2
        } steps[] = {{1.0f, 0.0f}, {3.0f, 0.0f}, {1.0f, 0.3f}, {20.0f, 0.5f}, {1.0f, 1.0f}};  // frames 0, 1, 4, 5, 25
        for (const Step& st : steps) {
            s->RunEvents(st.step);
            EXPECT_FLOAT_EQ(m->m_State.m_Values[0], st.value);
            EXPECT_FLOAT_EQ(m->m_State.m_Values[2], st.value);
            EXPECT_EQ(m->m_State.m_Values[1], 0.0f);  // slot 7 is past the array; map 9 is no map
        }
        delete s;
        KWItemEnv::Shutdown();
    }
    delete env;
    g_AnimatorPool.DestroyAnimatorPool();
}

// Malformed scripts: each is rejected at link (and so through the fuzz entry point).
TEST(KWGeoScript, MalformedScriptsAreRejected)
{
    auto good = [] {
        Spec s = Spec::Linkable();
        s.counters = 1;
        s.events.insert(s.events.begin() + 1, {Spec::Loop(2, 0, 0, 1, 0), Spec::Stop(3, {0})});
        return s;
    };
    struct Case {
        const char* what;
        std::function<void(Spec&)> breakIt;
    } cases[] = {
        {"sound", [](Spec&) {}},
        {"no end record", [](Spec& s) { s.events.pop_back(); }},
        {"short event", [](Spec& s) {
             s.autoLengths = false;
             s.events[0][1] = 16;
             s.events[1][1] = 24, s.events[1][2] = 16;
             s.events[2][1] = 12, s.events[2][2] = 24;
             s.events[3][1] = 8, s.events[3][2] = 12;
         }},
        {"zero-length event", [](Spec& s) {
             s.autoLengths = false;
             s.events[0][1] = 0;
         }},
        {"wrong previous length", [](Spec& s) {
             s.autoLengths = false;
             s.events[0][1] = 16;
             s.events[1][1] = 24, s.events[1][2] = 12;
         }},
        {"channel out of range", [](Spec& s) { s.events[0][10] = 1; }},
        {"parent out of range", [](Spec& s) { s.events[0][11] = 4; }},
        {"counter out of range", [](Spec& s) { s.events[1][13] = 1; }},
        {"stop list channel", [](Spec& s) { s.events[2][9] = 3; }},
        {"curve outside the part", [](Spec& s) { s.events[0][8] = 200; }},
        {"too few track states", [](Spec& s) { s.channelStates = {1}; }},
        {"states beyond the total", [](Spec& s) { s.stateTotal = 1; }},
        {"self flag without a record", [](Spec& s) {
             s.channelStates = {};
             s.flags2 = 2;
             s.events = {Spec::Short(18, 1)};
         }},
        {"129 channel records", [](Spec& s) { s.channelStates.assign(129, 2); }},
        {"self channel started without a self flag", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Event(1, 0, 5, 0, 0));
         }},
        {"animation event shorter than its steps", [](Spec& s) {
             std::vector<uint8_t> steps(12, 0);
             steps[0] = 1;  // one main step of 16 bytes the record does not hold
             s.events.insert(s.events.begin(), Spec::Event(2, 0, 5, 0, 0, 255, 0, steps));
         }},
        {"texture frames outside the record", [](Spec& s) {
             std::vector<uint8_t> record = Spec::FrameRecord({{0, 1, 0, 1.0f}});
             record[0] = 0xE8, record[1] = 0x03;  // 1000 entries claimed, one held
             s.curves[0].tracks.push_back({KW_CURVE_TEX_FRAMES, 0, {}, record});
             s.channelStates = {3};
         }},
        {"decreasing key times", [](Spec& s) { s.curves[0].tracks[0].keys[4] = -1; }},
        {"keys outside the part", [](Spec& s) { s.curves[0].tracks[0].count = 900; }},
        {"flag without a header", [](Spec& s) { s.curves[0].extraFlags = 0x7FFDF; }},
        {"sound codes outside the record", [](Spec& s) {
             auto e = Spec::Sound(0, 5, 0, 0, 0, 0, 0, {0x1a000001u});
             e[20] = 9;
             s.events.insert(s.events.begin(), e);
         }},
        {"animation without main steps", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Event(2, 0, 5, 0, 0, 255, 0, std::vector<uint8_t>(12, 0)));
         }},
        {"texture swap beyond the textures", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0, 5}, {0, 1}}})});
             s.channelStates = {3};
         }},
        // A large swap record (1024 swaps, one track state each) links whole.
        {"sound: 1024 texture swaps", [](Spec& s) {
             s.curves[0].tracks.push_back(
                 {KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord(std::vector<Spec::Swap>(1024, {0, {0, 0}, {0, 1}}))});
             s.channelStates = {2 + 1024};
         }},
        // Only the first blend pair has a map-value form (a negative table mode).
        {"sound: first blend pair with map values", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_BLEND1, 0, {0, 1, 5, 1}, Spec::MapValueRecord(0, {{0x05000009u, {0}}})});
             s.channelStates = {3};
         }},
        {"second blend pair with map values", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_BLEND2, 0, {0, 1, 5, 1}, Spec::MapValueRecord(0, {{0x05000009u, {0}}})});
             s.channelStates = {3};
         }},
    };
    for (const Case& c : cases) {
        Spec spec = good();
        c.breakIt(spec);
        GeoFileBuilder::Built built = GeoFileBuilder::ScriptFile(kScript, spec).Build();
        const bool sound = std::string(c.what) == "sound" || std::string(c.what).rfind("sound:", 0) == 0;
        EXPECT_EQ(FuzzLinkGeoImage(built.Data(), built.size), sound) << c.what;
    }
}

// Offsets that lead from a script's fields to before address 0: each is refused as lying
// outside the part, with no pointer ever formed from it (UndefinedBehaviorSanitizer
// stops a test build that forms one).
TEST(KWGeoScript, OffsetsThatLeaveTheAddressSpaceAreRejected)
{
    Spec spec;
    spec.channelStates = {3};
    spec.curves = {{0, {PositionRamp(), {KW_CURVE_ALPHA, 0, {0, 1, 5, 0}, {}},
                        {KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0, 0}, {0, 1}}})}}}};
    spec.events = {Spec::Event(9, 0, 10, 0, 0), Spec::Short(18, 9)};
    // Where each offset lies in the built file: the script's curve-table field, the
    // curve-table entry of curve 0, the position track's key offset and the first
    // texture swap's table offset.
    struct Fields {
        size_t curveTable, curveEntry, keyOffset, swapTable;
    };
    auto locate = [](GeoFileBuilder::Built& f, size_t script) {
        auto rel = [&](size_t at) { return size_t(int64_t(at) + int32_t(f.image.Get32(at))); };
        Fields x{};
        x.curveTable = script + 52;
        x.curveEntry = rel(x.curveTable);
        const size_t headers = rel(x.curveEntry) + 12;  // position, alpha, swaps
        x.keyOffset = headers + 4;
        const size_t swapHeader = headers + 16;
        const size_t record = swapHeader + 2 + int16_t(f.image.Get32(swapHeader) >> 16);
        x.swapTable = record + 4 + 4;
        return x;
    };
    struct Case {
        const char* what;
        size_t Fields::*field;
        const char* expected;
    } cases[] = {
        {"curve table", &Fields::curveTable, "outside its curve table"},
        {"curve block", &Fields::curveEntry, "curve block 0 lies outside"},
        {"keys", &Fields::keyOffset, "keys lie outside"},
        {"texture-swap table", &Fields::swapTable, "texture-swap table lies outside"},
    };
    for (const Case& c : cases) {
        GeoFileBuilder b;
        const int blob = b.AddScript(kScript, spec);
        GeoFileBuilder::Built built = b.Build();
        const Fields x = locate(built, built.blobOffsets.at(blob));
        built.image.Put32(x.*c.field, 0x80000000u);  // engine heaps lie below 2 GiB
        EXPECT_FALSE(FuzzLinkGeoImage(built.Data(), built.size)) << c.what;
        EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find(c.expected), std::string::npos)
            << c.what << ": " << GetGeoLinkContext().m_Message;
    }
}

// The script file the geometry fuzz target starts from links: fuzzing begins inside the
// script checks, not at their first refusal.
TEST(KWGeoScript, FuzzSeedLinks)
{
    const std::vector<uint8_t> seed = TestSupport::FuzzSeeds::ScriptFile();
    EXPECT_TRUE(FuzzLinkGeoImage(seed.data(), seed.size())) << GetGeoLinkContext().m_Message;
}

}  // namespace
