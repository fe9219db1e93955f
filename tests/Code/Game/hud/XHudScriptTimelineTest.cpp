// The HUD script timeline over scripts built with the geometry-file builder: keys read
// from the script's type-11 events, key lookup, and the player's walk between keys
// (crossing, arrival inside a range, loop, ping-pong, hold, jumps).
#include "Code/Game/hud/XHudScriptTimeline.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "tests/support/GeoFileBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using TestSupport::ScriptSpec;
using TL = XHudScriptTimeline;

namespace {

// Records what the timeline reports. A key is reported as passed on every step the
// timeline is inside it; the log keeps one line per crossing.
class Recorder : public XHudScriptTimeline::Listener {
public:
    // Key and time are read back from the timeline during the call, so the log also shows they are
    // already set when the report comes: arriving at key 1 on frame 10 gives " R1@10". The
    // timeline pointer must be set by then.
    void OnTimelineKeyReached() override
    {
        log << " R" << timeline->m_CurrentKey << "@" << timeline->m_Time;
    }
    void OnTimelineKeyPassed(int32_t key) override
    {
        // Only the previously passed key is compared. Several steps inside key 0 log " P0" once,
        // but so do two crossings of key 0 with no other key passed between them. Emptying the log
        // does not reset this memory.
        const std::string line = " P" + std::to_string(key);
        if (line != lastPass) log << line;
        lastPass = line;
    }
    std::ostringstream log;
    std::string lastPass;
    XHudScriptTimeline* timeline = nullptr;
};

// A script of the given events (the end record at frame 40 is added) read into a
// timeline as its element does: load state 1 while the events are read, then the
// timeline rests before the first key.
struct Loaded {
    explicit Loaded(std::vector<std::vector<uint8_t>> events)
    {
        ScriptSpec spec;
        spec.events = std::move(events);
        // The reading loop below stops on type 18 and nothing else, so without this record it
        // would walk past the last event.
        spec.events.push_back(ScriptSpec::Short(18, 40));
        blob = spec.Encode();
        const auto* script = reinterpret_cast<const KWGeoScript*>(blob.data());
        // This points into the same object, so a copied Loaded would have a recorder that still
        // reads the first one's timeline.
        rec.timeline = &tl;
        // ReadEvent makes keys in this state alone, so it has to be set before the loop.
        tl.m_LoadState = TL::kReading;
        for (const KWScriptEvent* e = script->FirstEvent(); e->m_Type != 18; e = e->Next()) tl.ReadEvent(*e);
        // The end time is the last frame before the end record: frame 40 gives 39, the time the
        // walks below show as "t39".
        tl.m_EndTime = float(script->EndFrame() - 1);
        tl.m_LoadState = TL::kMoving;
        tl.m_CurrentKey = TL::kBeforeFirst;
        tl.m_TargetKey = 0;
        tl.GoToKey(-1.0f, true);
        // Positioning the timeline can leave flag bits behind. They are cleared so that a test
        // sees just the bits its own calls set. No report comes from the positioning either, so
        // the log starts empty.
        tl.m_Flags = 0;
    }
    std::string Keys() const
    {
        std::ostringstream o;
        // A key from frame 10 to 20 with flags 1 and id 12 prints as " [10-20 f1 #12]"; a key that
        // got no end prints its start twice.
        for (const XHudScriptKey& k : tl.m_Keys) o << " [" << k.start << "-" << k.end << " f" << k.flags << " #" << k.id << "]";
        return o.str();
    }
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i) tl.Advance(1.0f);
    }
    // The log, then where the timeline rests or moves to.
    std::string State()
    {
        static const char* kModes[] = {"stopped", "forward", "backward"};
        std::ostringstream o;
        // The play mode indexes kModes directly, so the order of the names must follow the enum's
        // values.
        o << rec.log.str() << " | key " << tl.m_CurrentKey << " t" << tl.m_Time << " " << kModes[tl.m_PlayMode];
        return o.str();
    }

    std::vector<uint8_t> blob;
    Recorder rec;
    // Declared after rec because members are built in declaration order and this initialiser takes
    // rec.
    XHudScriptTimeline tl{rec};
};

TEST(XHudScriptTimeline, KeysAreReadFromTheScriptWithoutOverlapOrOverrun)
{
    std::vector<uint8_t> longKey = ScriptSpec::HudKey(30, 0, 9);
    longKey.resize(200, 0x5a);  // more than a key keeps
    std::vector<uint8_t> shortKey = ScriptSpec::HudKey(35, 0, 8);
    shortKey.resize(24);  // too short for its flags, id and value
    std::vector<uint8_t> tail = ScriptSpec::HudKey(2, 0, 7);
    tail.resize(40, 0x33);  // read up to its length, the rest of the copy zero

    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> events;
        const char* keys;
    };
    // Keys stay in the order they are read, not sorted by frame: opens at 10 and then 5 give
    // "[10-10] [5-5]". An end belongs to the key opened last, so in that case an end at 12 would
    // stretch 5 over 10 and is dropped, leaving both keys one frame long.
    const Case cases[] = {
        {"open, range and flags", {ScriptSpec::HudKey(5, 2, 11), ScriptSpec::HudKey(10, 1, 12), ScriptSpec::HudKeyEnd(20)},
         " [5-5 f2 #11] [10-20 f1 #12]"},
        {"an open inside a key is not a key", {ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(20), ScriptSpec::HudKey(15)},
         " [10-20 f0 #0]"},
        {"an end before the key's start is not taken", {ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(8)}, " [10-10 f0 #0]"},
        {"an end over another key is not taken",
         {ScriptSpec::HudKey(10), ScriptSpec::HudKey(5), ScriptSpec::HudKeyEnd(12)}, " [10-10 f0 #0] [5-5 f0 #0]"},
        {"an end without a key", {ScriptSpec::HudKeyEnd(3), ScriptSpec::HudKey(4)}, " [4-4 f0 #0]"},
        {"short records are skipped",
         {ScriptSpec::Short(11, 1), shortKey, ScriptSpec::HudKey(6, 0, 1)}, " [6-6 f0 #1]"},
        {"other events make no key",
         {ScriptSpec::HudEvent(3, 0x16000042, std::vector<uint8_t>(20)), ScriptSpec::HudBinding(4, 3, 5, 1, 0x21, -1, 0),
          ScriptSpec::HudBinding(3, 3, 0, 0, 0x22, 0x01000006, 0x05000001)},
         ""},
        {"long and short copies", {tail, longKey}, " [2-2 f0 #7] [30-30 f0 #9]"},
    };
    for (const Case& c : cases) {
        Loaded l(c.events);
        EXPECT_EQ(l.Keys(), c.keys) << c.what;
    }

    Loaded l({tail, longKey});
    ASSERT_EQ(l.tl.m_Keys.GetCount(), 2);
    // The kept copy begins at the start of the record, so byte 0 is the event type. Of the 40-byte
    // record byte 39 is the last one copied; the 200-byte record fills the copy to its final byte
    // and the rest is cut off.
    const uint8_t* a = l.tl.m_Keys[0].event;
    EXPECT_EQ(a[0], 11);
    EXPECT_EQ(a[39], 0x33);
    EXPECT_EQ(a[40], 0) << "bytes past the record are zero";
    EXPECT_EQ(a[XHudScriptKey::kEventBytes - 1], 0);
    EXPECT_EQ(l.tl.m_Keys[1].event[XHudScriptKey::kEventBytes - 1], 0x5a);

    // Keys are made only while the script is read.
    l.tl.m_LoadState = TL::kResting;
    // Frame 25 lies clear of the keys at 2 and 30, so the load state is the reason for the
    // refusal. No end record is needed because just the first event is touched.
    ScriptSpec spec;
    spec.events = {ScriptSpec::HudKey(25)};
    const std::vector<uint8_t> blob = spec.Encode();
    EXPECT_FALSE(l.tl.ReadEvent(*reinterpret_cast<const KWGeoScript*>(blob.data())->FirstEvent()));
}

// One step reports how far it moved (negative backward, none while stopped), the time
// and the integer frames before and after it, and the jumped and freshly-loaded bits
// (only those) as the step found them.
TEST(XHudScriptTimeline, StepsReportTheirMove)
{
    Loaded l({ScriptSpec::HudKey(5), ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(20)});
    // 0x100 is neither of the two reported bits, so it must be missing from flagsAtStart.
    l.tl.m_Flags = TL::kFreshlyLoaded | TL::kJumped | 0x100;
    l.tl.GoToKey(1.0f, false);
    struct Case {
        float factor;
        float step, oldTime;
        int32_t oldFrame, newFrame;
        uint32_t flags;
    };
    // From time 0 a factor of 2 moves to 2.0, then 1.5 moves to 3.5, whose integer frame is 3. The
    // second row expects the same flags, since a step does not clear them.
    const Case forward[] = {{2.0f, 2.0f, 0.0f, 0, 2, TL::kFreshlyLoaded | TL::kJumped},
                            {1.5f, 1.5f, 2.0f, 2, 3, TL::kFreshlyLoaded | TL::kJumped}};
    for (const Case& c : forward) {
        const TL::Step s = l.tl.Advance(c.factor);
        EXPECT_TRUE(s.ran);
        EXPECT_FLOAT_EQ(s.step, c.step);
        EXPECT_FLOAT_EQ(s.oldTime, c.oldTime);
        EXPECT_EQ(s.oldFrame, c.oldFrame);
        EXPECT_EQ(s.newFrame, c.newFrame);
        EXPECT_EQ(s.flagsAtStart, c.flags);
    }
    l.tl.m_Flags = 0;
    l.tl.m_Speed = 0.5f;
    l.tl.GoToKey(-999.0f, false);
    // Factor 2 at speed 0.5 moves one frame back, from 3.5 to 2.5, so the integer frames go from 3
    // to 2.
    TL::Step back = l.tl.Advance(2.0f);
    EXPECT_FLOAT_EQ(back.step, -1.0f);
    EXPECT_EQ(back.oldFrame, 3);
    EXPECT_EQ(back.newFrame, 2);
    EXPECT_EQ(back.flagsAtStart, 0u);
    l.tl.GoToKey(0.0f, true);
    // The jump put the timeline on key 0 at frame 5 and stopped it, so the step still runs but
    // moves nothing, and it finds the jumped bit set.
    const TL::Step still = l.tl.Advance(1.0f);
    EXPECT_FLOAT_EQ(still.step, 0.0f);
    EXPECT_EQ(still.oldFrame, 5);
    EXPECT_EQ(still.newFrame, 5);
    EXPECT_EQ(still.flagsAtStart, TL::kJumped);
}

TEST(XHudScriptTimeline, KeyLookup)
{
    Loaded l({ScriptSpec::HudKey(0), ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(20), ScriptSpec::HudKey(25)});
    struct Case {
        float x;
        bool clampEnds;
        int32_t key;
    };
    // With clampEnds, time 0 and the end time 39 count as outside the keys, even though key 0
    // starts at frame 0; without it, 0 finds key 0 and 39 is merely between keys. The tolerance is
    // uneven: 24.995 still belongs to the key at 25, while past a key 25.0009 is inside and
    // 25.0015 is not.
    const Case cases[] = {
        {0.0f, true, TL::kBeforeFirst}, {0.0f, false, 0},       {-3.0f, true, TL::kBeforeFirst},
        {39.0f, true, TL::kAfterLast},  {39.0f, false, TL::kBetween}, {10.0f, true, 1},
        {20.0f, true, 1},               {15.5f, true, 1},       {20.5f, true, TL::kBetween},
        {25.0f, true, 2},               {24.995f, true, 2},     {25.002f, true, TL::kBetween},
        {25.0015f, true, TL::kBetween}, {25.0009f, true, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(l.tl.KeyAt(c.x, c.clampEnds), c.key) << c.x << " " << c.clampEnds;
}

TEST(XHudScriptTimeline, Walks)
{
    const auto single = [] {
        return std::vector<std::vector<uint8_t>>{ScriptSpec::HudKey(5, 0, 100), ScriptSpec::HudKey(10, 0, 101),
                                                 ScriptSpec::HudKey(30, 0, 102)};
    };
    const auto range = [](uint32_t flags) {
        return std::vector<std::vector<uint8_t>>{ScriptSpec::HudKey(5), ScriptSpec::HudKey(10, flags),
                                                 ScriptSpec::HudKeyEnd(20)};
    };
    // Resting at key 1 (frames 10-20), playing on: 12 steps cross its end once.
    const auto playOnInKey1 = [](Loaded& l) {
        // The jump stops the timeline, so the play mode is set by hand and there is no target to
        // arrive at; what happens at frame 20 depends on the key's flags alone.
        l.tl.GoToKey(1.0f, true);
        l.tl.m_PlayMode = TL::kForward;
        // Ten steps go from 10 to 20 and the eleventh meets the end. A loop then stands at 10 and
        // the twelfth step makes 11; a ping-pong stays at 20 for the turn and then makes 19; a
        // hold remains at 20. Ten more steps bring both the loop and the ping-pong to 10, playing
        // forward.
        l.Tick(12);
        l.rec.log << " t" << l.tl.m_Time;
        l.Tick(10);
    };
    // Resting in the middle of key 1, playing back: 6 steps cross its start once.
    const auto playBackInKey1 = [](Loaded& l) {
        // 1.5 names the point halfway through key 1: 10 + 0.5 x (20 - 10) = frame 15.
        l.tl.GoToKey(1.5f, true);
        l.tl.m_PlayMode = TL::kBackward;
        // Five steps reach frame 10 and the sixth meets the start: a loop goes to 20, a ping-pong
        // turns at 10, a hold stops there. Four more steps give 16 backward, 14 forward and 10
        // stopped.
        l.Tick(6);
        l.rec.log << " t" << l.tl.m_Time;
        l.Tick(4);
    };
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> events;
        std::function<void(Loaded&)> act;
        const char* expected;
    };
    const Case cases[] = {
        {"back from key 2 passes 1 and 0 and arrives before the first key", single(),
         [](Loaded& l) {
             l.tl.GoToKey(2.0f, true);
             // Drops the " R2@30" of the jump, so the expected log holds the walk back alone.
             l.rec.log.str("");
             l.tl.m_Speed = 0.5f;
             EXPECT_TRUE(l.tl.GoToKey(-999.0f, false));
             // 80 steps of half a frame cover more than the 30 frames to time 0; the surplus shows
             // that nothing is reported after the arrival.
             l.Tick(80);
         },
         " P1 P0 R-999@0 | key -999 t0 stopped"},
        {"a point inside a range key is reached once the rest is within a step", range(0),
         [](Loaded& l) {
             l.tl.m_Speed = 0.25f;
             l.tl.GoToKey(1.5f, false);
             l.Tick(60);
         },
         " P0 R1@12.5 | key 1 t12.5 stopped"},
        {"by id, to the end and back to it", single(),
         [](Loaded& l) {
             // An unknown id is refused and leaves no report: the expected log begins with key 2,
             // whose id is 102.
             EXPECT_FALSE(l.tl.GoToKeyById(55, true));
             EXPECT_TRUE(l.tl.GoToKeyById(102, true));
             l.tl.m_Rate = 4.0f;
             // With three keys, 3 is one past the last index and means the end. At rate 4 the time
             // goes 30, 34, 38 and is then held at 39 instead of reaching 42.
             l.tl.GoToKey(3.0f, false);
             l.Tick(10);
             // The mark separates the arrival from the repeated request below, so a second report
             // would show up after the slash.
             l.rec.log << " /";
             // Resting at the end by playing there is no jump: the next step re-runs nothing.
             l.tl.m_Flags = 0;
             l.tl.GoToKey(999.0f, false);
             EXPECT_EQ(l.tl.m_Flags & TL::kJumped, 0u);
         },
         " R2@30 R999@39 / | key 999 t39 stopped"},
        {"a jump past the last key rests after it", single(),
         [](Loaded& l) {
             l.tl.GoToKey(1.0f, true);
             // Clears the jumped bit left by the first jump, so the check below can be met by the
             // second one alone. Unlike playing to the end, this jump reports no R999.
             l.tl.m_Flags = 0;
             l.tl.GoToKey(999.0f, true);
             EXPECT_EQ(l.tl.m_Flags & TL::kJumped, TL::kJumped);
         },
         " R1@10 | key 999 t39 stopped"},
        {"a loop wraps from its end to its start", range(XHudScriptKey::kLoop), playOnInKey1, " R1@10 t11 | key 1 t10 forward"},
        {"a ping-pong turns at each end", range(XHudScriptKey::kPingPong), playOnInKey1, " R1@10 t19 | key 1 t10 forward"},
        {"a hold stops at the key's end", range(0), playOnInKey1, " R1@10 t20 | key 1 t20 stopped"},
        {"playing back, a loop wraps from its start to its end", range(XHudScriptKey::kLoop), playBackInKey1,
         " R1@15 t20 | key 1 t16 backward"},
        {"playing back, a ping-pong turns at its start", range(XHudScriptKey::kPingPong), playBackInKey1,
         " R1@15 t10 | key 1 t14 forward"},
        {"playing back, a hold stops at the key's start", range(0), playBackInKey1, " R1@15 t10 | key 1 t10 stopped"},
        {"2.99995 names key 3", {ScriptSpec::HudKey(2), ScriptSpec::HudKey(4), ScriptSpec::HudKey(6), ScriptSpec::HudKey(8)},
         [](Loaded& l) {
             // The value is close enough to a whole number to be taken as key 3 at frame 8, not as
             // a point at the very end of key 2 at frame 6.
             l.tl.GoToKey(2.99995f, true);
             EXPECT_EQ(l.tl.m_Flags & TL::kJumped, TL::kJumped);
         },
         " R3@8 | key 3 t8 stopped"},
        {"from the start of a range key, a point inside it is played to", range(0),
         [](Loaded& l) {
             l.tl.GoToKey(1.0f, true);
             l.tl.GoToKey(1.5f, false);
             // Being in key 1 already is not arrival, because the target is the point at frame 15.
             // That is why R1 is logged twice, at 10 and at 15.
             EXPECT_EQ(l.tl.m_LoadState, TL::kMoving);
             l.Tick(10);
         },
         " R1@10 R1@15 | key 1 t15 stopped"},
        {"a target behind the direction of travel is jumped to in the same step", single(),
         [](Loaded& l) {
             // The first step lands on 8, leaping over key 0 at frame 5 without a pass report, as
             // no step ends inside it. The second would land on 16, beyond the target at 10, so
             // the timeline is put on 10; R1 before "s2" shows that this happens within that step.
             l.tl.m_Rate = 8.0f;
             l.tl.GoToKey(1.0f, false);
             for (int i = 1; i <= 2; ++i) {
                 l.tl.Advance(1.0f);
                 l.rec.log << " s" << i;
             }
         },
         " s1 R1@10 s2 | key 1 t10 stopped"},
        {"already at the target: resting without a report", single(),
         [](Loaded& l) {
             l.tl.GoToKey(1.0f, true);
             // Turns the target away without a step, so the time is still 10 when key 1 is asked
             // for again.
             l.tl.GoToKey(0.0f, false);
             l.tl.GoToKey(1.0f, false);
             EXPECT_EQ(l.tl.m_LoadState, TL::kResting);
         },
         " R1@10 | key 1 t10 stopped"},
    };
    for (const Case& c : cases) {
        // A fresh script and timeline for each case, since the actions change speed, rate, flags
        // and play mode.
        Loaded l(c.events);
        c.act(l);
        EXPECT_EQ(l.State(), c.expected) << c.what;
    }

    // A jump before the first key rests there at time 0 without a report.
    {
        Loaded l(single());
        l.tl.GoToKey(1.0f, true);
        l.tl.m_Flags = 0;
        EXPECT_TRUE(l.tl.GoToKey(-999.0f, true));
        EXPECT_EQ(l.tl.m_Flags & TL::kJumped, TL::kJumped);
        EXPECT_EQ(l.tl.m_TargetKey, TL::kBeforeFirst);
        EXPECT_EQ(l.tl.m_LoadState, TL::kResting);
        // Compare the first case above, where playing back to the same place does report R-999.
        EXPECT_EQ(l.State(), " R1@10 | key -999 t0 stopped");
    }

    // No script: nothing moves.
    Recorder rec;
    // This recorder's timeline pointer stays null, so a report of a reached key here would
    // dereference null; both calls must refuse before reporting.
    XHudScriptTimeline none(rec);
    EXPECT_FALSE(none.GoToKey(1.0f, true));
    EXPECT_FALSE(none.Advance(1.0f).ran);
}

}  // namespace
