// The game item handler base: its activity states with the item's fade, the event and
// query tables (records read up to their length byte), the target score, spawned items
// and pickups, the particle emission of its script's channels, and the per-item light
// set computed from zone lights.
#include "Code/Game/items/XItemHandler.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "tests/support/CallLog.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/hud/XHudMissionDisplay.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemLighting.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoParticleSpec.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::MeshSpec;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Notes the effect operations the events call ("Operation:arguments"), then runs them.
class EffectCallHandler : public XItemHandler {
public:
    void CreateEffect(HashCode code, HashCode parameter) override
    {
        Calls().push_back("CreateEffect:" + std::to_string(code) + ":" + std::to_string(parameter));
        XItemHandler::CreateEffect(code, parameter);
    }
    void AttachItemEffect(HashCode code, HashCode parameter, HashCode marker, int32_t markerList) override
    {
        Calls().push_back("AttachItemEffect:" + std::to_string(code) + ":" + std::to_string(parameter) + ":" +
                          std::to_string(marker) + ":" + std::to_string(markerList));
        XItemHandler::AttachItemEffect(code, parameter, marker, markerList);
    }
    void AddHeatHaze(bool skip) override
    {
        Calls().push_back(std::string("AddHeatHaze:") + (skip ? "1" : "0"));
        XItemHandler::AddHeatHaze(skip);
    }
    void RemoveEffect(HashCode code) override
    {
        Calls().push_back("RemoveEffect:" + std::to_string(code));
        XItemHandler::RemoveEffect(code);
    }
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
};

// Counts the kind's per-state calls; SetActivityState can refuse.
class CountingHandler : public XItemHandler {
public:
    bool UpdateActive() override { return ++active, true; }
    bool UpdateDormant() override { return ++dormant, true; }
    bool UpdateHidden() override { return ++hidden, true; }
    bool SetActivityState(int32_t state) override
    {
        ++stateCalls;
        return accept && XItemHandler::SetActivityState(state);
    }
    bool IsZoneVisible() override { return zoneVisible || XItemHandler::IsZoneVisible(); }
    int active = 0, dormant = 0, hidden = 0, stateCalls = 0;
    bool accept = true, zoneVisible = false;
};

// An event record: kind 11, the length byte, the length in frames, the id and the
// arguments; `length` cuts what the handler may read.
std::vector<uint8_t> Event(uint32_t id, std::vector<uint32_t> args = {}, uint8_t length = 56, uint16_t frames = 0)
{
    std::vector<uint8_t> r(64, 0);
    r[0] = 11;
    r[1] = length;
    std::memcpy(&r[6], &frames, 2);
    std::memcpy(&r[12], &id, 4);
    for (size_t i = 0; i < args.size() && i < 8; ++i) std::memcpy(&r[20 + 4 * i], &args[i], 4);
    return r;
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The call log's notes, the effect calls, then the HUD's queued messages as
// "ShowMessage:text:ticks left" (the calls and the queue are emptied).
std::vector<std::string> Record()
{
    std::vector<std::string> out = TestSupport::CallNotes();
    out.insert(out.end(), EffectCallHandler::Calls().begin(), EffectCallHandler::Calls().end());
    EffectCallHandler::Calls().clear();
    for (const XHudMessage& m : g_HudMessageQueue)
        out.push_back("ShowMessage:" + std::to_string(uint32_t(m.textId)) + ":" +
                      std::to_string(std::lround(m.endTime - g_GameItemEnv.m_WorldTime)));
    ClearHudMessageQueue();
    return out;
}

class ItemHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::CallLog::Clear(); }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        // A message box made without the HUD file is closing, with no display to end it.
        if (g_Hud) delete g_Hud->m_pMessageBox;
        g_Hud = nullptr;
        ClearHudMessageQueue();
        TestSupport::CallLog::Clear();
    }
    template <typename H = CountingHandler>
    H* Make(const KWVector& at = {0, 0, 0, 1})
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        auto* handler = new H;
        item->SetHandler(handler);
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        handler->SetUp();
        return handler;
    }
    static int Post(XItemHandler* h, const std::vector<uint8_t>& record, uintptr_t value = 0)
    {
        return h->PostEvent(reinterpret_cast<uintptr_t>(record.data()), value);
    }
};

TEST_F(ItemHandlerTest, ActivityStatesRunTheirUpdatesAndFade)
{
    CountingHandler* h = Make();
    XItem* item = h->GetItem();

    // Requested equals current: the state runs without being taken again.
    item->m_CurrentFade = 0.0f;
    EXPECT_TRUE(h->Update());
    EXPECT_EQ(h->stateCalls, 0);
    EXPECT_EQ(h->active, 1);
    EXPECT_EQ(item->m_CurrentFade, 1.0f);  // switched on: shown at once

    // A refused state keeps the current one.
    h->accept = false;
    item->m_RequestedActivity = XItemHandler::STATE_HIDDEN_FAR;
    h->Update();
    EXPECT_EQ(h->stateCalls, 1);
    EXPECT_EQ(item->m_CurrentActivity, XItemHandler::STATE_ACTIVE);
    EXPECT_EQ(h->active, 2);
    EXPECT_EQ(h->hidden, 0);

    // Dormant with period 10: the kind's update on the 10th and 20th call only.
    h->accept = true;
    item->m_RequestedActivity = XItemHandler::STATE_DORMANT;
    std::vector<int> ran;
    for (int call = 1; call <= 25; ++call) {
        const bool answer = h->Update();
        if (answer) ran.push_back(call);
    }
    EXPECT_EQ(ran, (std::vector<int>{10, 20}));
    EXPECT_EQ(h->dormant, 2);
    EXPECT_EQ(h->m_DormantCounter, 5);
    // Accepting a state restarts the count.
    item->m_RequestedActivity = XItemHandler::STATE_ACTIVE;
    h->Update();
    item->m_RequestedActivity = XItemHandler::STATE_DORMANT;
    for (int call = 1; call < 10; ++call) EXPECT_FALSE(h->Update()) << call;
    EXPECT_TRUE(h->Update());

    // Hidden: far always fades out; near fades out while its zone is not visible.
    struct HiddenCase { int32_t state; float fadeAfter; bool zoneVisible = false; };
    for (HiddenCase c : {HiddenCase{XItemHandler::STATE_HIDDEN, 0.0f}, HiddenCase{XItemHandler::STATE_HIDDEN_FAR, 0.0f},
                         HiddenCase{XItemHandler::STATE_HIDDEN, 1.0f, true},
                         HiddenCase{XItemHandler::STATE_HIDDEN_FAR, 0.0f, true}}) {
        h->zoneVisible = c.zoneVisible;
        item->m_CurrentFade = c.fadeAfter == 0.0f ? 1.0f : 0.0f;
        item->m_RequestedActivity = c.state;
        const int before = h->hidden;
        EXPECT_TRUE(h->Update());
        EXPECT_EQ(h->hidden, before + 1);
        EXPECT_EQ(item->m_CurrentFade, c.fadeAfter) << c.state;
        EXPECT_TRUE(item->m_UpdateFlags & XItem::UPDATE_FADE);
    }
    // Any other state does nothing and answers true.
    const int runs = h->active + h->dormant + h->hidden;
    EXPECT_TRUE(h->RunActivityState(7));
    EXPECT_EQ(h->active + h->dormant + h->hidden, runs);
}

TEST_F(ItemHandlerTest, TargetScoreRatesClosenessAndHeading)
{
    XItemHandler* target = Make<XItemHandler>();
    XItemHandler* viewer = Make<XItemHandler>();
    XItem* t = target->GetItem();
    XItem* v = viewer->GetItem();
    struct Case { KWVector at; float yaw, maxAngle, range, score; KWVector from{0, 0, 0, 1}; };
    const float noLimit = XItemHandler::kNoAngleLimit;
    for (const Case& c : {
             Case{{0, 0, 0, 1}, 0, 1.0f, 10, 125.0f},                     // same place: closeness 1, delta 0
             Case{{0, 0, 5, 1}, 0, 1.0f, 10, 0.75f * 50 + 75},            // ahead, half the range away
             Case{{0, 0, 5, 1}, kPi, 1.0f, 10, -1.0f},                    // behind, limited angle
             Case{{0, 0, 5, 1}, kPi, noLimit, 10, 0.75f * 50},            // behind, no limit: heading adds 0
             Case{{0, 0, 5, 1}, kPi / 2, kPi / 2 + 0.01f, 10, 0.75f * 50 + 37.5f},
             Case{{11, 0, 0, 1}, 0, noLimit, 10, -1.0f},                  // outside the cube
             Case{{8, 0, 8, 1}, 0, noLimit, 10, -1.0f},                   // inside the cube, outside the sphere
             Case{{0, 0, 0, 1}, 0, noLimit, 0, 75.0f},                    // range 0: closeness 0
             Case{{0, 0, 5, 1}, 0, 1.0f, 10, 0.91f * 50 + 75, {0, 0, 2, 1}},  // the viewer off the origin: 3 ahead
             Case{{6, 0, 0, 1}, kPi / 2, 1.0f, 10, 0.99f * 50 + 75, {5, 0, 0, 1}},  // one to the side, facing it
         }) {
        t->m_Position = c.at;
        v->m_Position = c.from;
        v->m_Rotation = {0, c.yaw, 0, 0};
        EXPECT_NEAR(target->GetTargetScore(v, c.maxAngle, c.range), c.score, 1e-3f)
            << c.at.x << "," << c.at.z << " yaw " << c.yaw << " range " << c.range;
    }
}

// An event record reads as 0 whatever lies past its length byte: the start frame (bytes
// 4-5), the frame count (6-7) and the id (12-15) each only when they lie wholly inside.
TEST(ItemHandlerEventRecord, NothingPastItsLengthIsRead)
{
    std::vector<uint8_t> record(24, 0);
    record[4] = 0x02, record[5] = 0x01;  // frame 0x0102
    record[6] = 0x04, record[7] = 0x03;  // 0x0304 frames
    const uint32_t id = 0x16000001;
    std::memcpy(&record[12], &id, 4);
    const struct {
        uint8_t length;
        int16_t frame;
        uint16_t frames;
        uint32_t id;
    } cases[] = {{0, 0, 0, 0},          {5, 0, 0, 0},          {6, 0x0102, 0, 0},
                 {7, 0x0102, 0, 0},     {8, 0x0102, 0x0304, 0}, {15, 0x0102, 0x0304, 0},
                 {16, 0x0102, 0x0304, id}};
    for (const auto& c : cases) {
        record[1] = c.length;
        const XItemHandlerEvent e(record.data());
        EXPECT_EQ(e.StartFrame(), c.frame) << int(c.length);
        EXPECT_EQ(e.LengthInFrames(), c.frames) << int(c.length);
        EXPECT_EQ(e.Id(), c.id) << int(c.length);
    }
}

TEST_F(ItemHandlerTest, EventTable)
{
    XHud hud;
    g_Hud = &hud;
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        int answer;
        std::vector<std::string> record_;
    };
    const uint32_t none = 0xFFFFFFFFu;
    const std::vector<Case> cases = {
        {"hold", Event(0x1600000B), 1, {}},
        {"unknown", Event(0x16000099, {1, 2}), 0, {}},
        {"effect", Event(0x16000021, {0x2A000001, 7}), 0, {"CreateEffect:704643073:7"}},
        {"effect none", Event(0x16000022, {none, 7}), 0, {"CreateEffect:4294967295:7"}},
        {"marker list 1", Event(0x16000023, {0x2A000002, 3, none, 1}), 0,
         {"AttachItemEffect:704643074:3:4294967295:1"}},
        {"marker list 2", Event(0x16000023, {0x2A000002, 3, none, 2}), 0,
         {"AttachItemEffect:704643074:3:4294967295:2"}},
        {"one marker", Event(0x16000023, {0x2A000002, 3, 0x0E000005, 1}), 0,
         {"AttachItemEffect:704643074:3:234881029:1"}},
        {"no parameter", Event(0x16000023, {0x2A000002, none, none, 1}), 0,
         {"AttachItemEffect:704643074:4294967295:4294967295:1"}},
        {"heat haze", Event(0x16000025, {0}), 0, {"AddHeatHaze:0"}},
        {"heat haze skipped", Event(0x16000025, {1}), 0, {"AddHeatHaze:1"}},
        {"remove effect", Event(0x1600003F, {0x2A000004}), 0, {"RemoveEffect:704643076"}},
        {"message, own time", Event(0x16000027, {0x30000001, 1, 90, Bits(2.0f)}), 0, {"ShowMessage:805306369:90"}},
        {"message, entry length", Event(0x16000027, {0x30000001, 0, 90}, 56, 29), 0, {"ShowMessage:805306369:30"}},
        // Past the length byte everything reads 0: the id of a 12-byte record is 0.
        {"short record", Event(0x16000021, {0x2A000001, 7}, 12), 0, {}},
        // a1 lies past a 24-byte record: the effect gets parameter 0.
        {"cut arguments", Event(0x16000021, {0x2A000001, 7}, 24), 0, {"CreateEffect:704643073:0"}},
    };
    for (const Case& c : cases) {
        XItemHandler* h = Make<EffectCallHandler>();
        TestSupport::CallLog::Clear();
        EXPECT_EQ(Post(h, c.record), c.answer) << c.name;
        EXPECT_EQ(Record(), c.record_) << c.name;
    }
    // A script's message opens the plain message box, not the forced one.
    ASSERT_NE(hud.m_pMessageBox, nullptr);
    EXPECT_EQ(dynamic_cast<XHudForcedMessageBox*>(hud.m_pMessageBox), nullptr);
    EXPECT_EQ(hud.m_ForcedMessageBox, 0);

    // The marker lists: list 1 holds two ids, others none.
    const HashCode* ids = nullptr;
    EXPECT_EQ(XItemHandler::MarkerList(1, &ids), 2);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 0x0E000009u);
    EXPECT_EQ(ids[1], 0x0E000001u);
    EXPECT_EQ(XItemHandler::MarkerList(2, &ids), 0);

    // A heat haze is added once (in the game view); skip adds none.
    {
        XGameView view;
        XItemHandler* haze = Make<XItemHandler>();
        Post(haze, Event(0x16000025, {1}));
        EXPECT_FALSE(haze->m_Effects.HasEffect(XEffectList::kHeatHaze));
        Post(haze, Event(0x16000025, {0}));
        Post(haze, Event(0x16000025, {0}));
        EXPECT_EQ(haze->m_Effects.GetCount(), 1);
        EXPECT_TRUE(haze->m_Effects.HasEffect(XEffectList::kHeatHaze));
        haze->m_Effects.RemoveAll();
    }
    XItemHandler* h = Make<XItemHandler>();
    TestSupport::CallLog::Clear();

    // The display time is divided by the sending script's per-frame speed; a paused
    // script (speed 0) and a sender that is no script count as speed 1.
    KWItemAnimator_Script script;
    struct Speed { float speed; bool isScript; uint32_t frames; };
    for (Speed s : {Speed{2.0f, true, 45}, Speed{0.0f, true, 90}, Speed{-1.0f, true, 90}, Speed{0.5f, false, 90}}) {
        script.m_Speed = s.speed;
        TestSupport::CallLog::Clear();
        Post(h, Event(0x16000027, {0x30000002, 1, 90}), s.isScript ? reinterpret_cast<uintptr_t>(&script) : 0);
        EXPECT_EQ(Record(), (std::vector<std::string>{"ShowMessage:805306370:" + std::to_string(s.frames)}))
            << s.speed;
    }

    // Removal (0x1600002A, and the id -1) kills the item and answers 1.
    for (uint32_t id : {0x1600002Au, none}) {
        XItemHandler* r = Make<XItemHandler>();
        EXPECT_EQ(Post(r, Event(id)), 1);
        EXPECT_TRUE(r->GetItem()->IsKilled());
    }
}

// The explosion event spawns an explosion of its kind id; a bare type, another type and
// -1 spawn none.
TEST_F(ItemHandlerTest, ExplosionEventSpawnsItsKind)
{
    TestSupport::ExplosionKinds kinds{0x52000003, 0x53000003};
    XItemHandler* h = Make<XItemHandler>();
    for (uint32_t id : {0x52000000u, 0x53000003u, 0xFFFFFFFFu}) EXPECT_EQ(Post(h, Event(0x16000026, {id})), 0);
    EXPECT_TRUE(TestSupport::ExplosionKindsInWorld().empty());
    EXPECT_EQ(Post(h, Event(0x16000026, {0x52000003})), 0);
    EXPECT_EQ(TestSupport::ExplosionKindsInWorld(), std::vector<HashCode>{0x52000003});
    g_GameItemEnv.ClearLevelItems();
}

TEST_F(ItemHandlerTest, QueriesAndCarrierConditions)
{
    XItemHandler* h = Make<XItemHandler>();
    XItem* item = h->GetItem();
    KWItem carrier;
    auto query = [&](uint32_t id) {
        std::vector<uint8_t> r(16, 0);
        r[1] = 16;
        std::memcpy(&r[8], &id, 4);
        return h->HandleQuery(reinterpret_cast<uintptr_t>(r.data()), 0);
    };
    enum Physics { kNone, kFree, kCarried };
    struct Case { Physics physics; uint32_t id; int answer; };
    for (Case c : {Case{kNone, 0x15000042, 5}, Case{kNone, 0x15000043, 5}, Case{kFree, 0x15000042, 0},
                   Case{kFree, 0x15000043, 5}, Case{kCarried, 0x15000042, 5}, Case{kCarried, 0x15000043, 0},
                   Case{kFree, 0x15000044, 5}, Case{kFree, 0x15000045, 5}, Case{kFree, 0x15000046, 5},
                   Case{kFree, 0x15000099, 5}}) {
        XItemPhysics physics;
        physics.m_pCarrier = c.physics == kCarried ? &carrier : nullptr;
        item->m_pPhysics = c.physics == kNone ? nullptr : &physics;
        EXPECT_EQ(query(c.id), c.answer) << std::hex << c.id << " physics " << c.physics;
        // The same two states as conditions: 0x1600000F holds while not carried,
        // 0x16000019 while carried.
        const bool carried = c.physics == kCarried;
        EXPECT_EQ(Post(h, Event(0x1600000F)), carried ? 0 : 1);
        EXPECT_EQ(Post(h, Event(0x16000019)), carried ? 1 : 0);
        item->m_pPhysics = nullptr;
    }
    // Without a trigger there is no message to wait for: the waits hold.
    EXPECT_EQ(Post(h, Event(0x1600000C)), 1);
    EXPECT_EQ(Post(h, Event(0x1600002C, {0x100})), 1);
}

// With an owning trigger: the message queries and waits read its pending message and
// mark it polled / consumed; the output events reach its links through its manager; a
// script removal tells it; a disabled trigger keeps the item's fade.
TEST_F(ItemHandlerTest, OwningTriggerMessagesAndOutputs)
{
    using namespace TestSupport;
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowRecording).State(KWTrigger::STATE_ALWAYS_LIVE).Target(0, 1).Target(1, 2));
    table.Add(TriggerSpec().Row(kRowRecording).State(KWTrigger::STATE_ALWAYS_LIVE));
    table.Add(TriggerSpec().Row(kRowRecording).State(KWTrigger::STATE_ALWAYS_LIVE));
    XTriggerManager manager;
    int32_t typeCount = 0;
    const XTriggerManager::TypeEntry* types = LogicKindTypes(typeCount);
    ASSERT_TRUE(BuildTriggers(manager, table, types, typeCount));
    auto* owner = static_cast<RecordingTrigger*>(manager.GetTrigger(0));
    auto* link0 = static_cast<RecordingTrigger*>(manager.GetTrigger(1));
    auto* link1 = static_cast<RecordingTrigger*>(manager.GetTrigger(2));
    XItemHandler* h = Make<XItemHandler>();
    XItem* item = h->GetItem();
    item->m_pOwnerTrigger = owner;

    auto query = [&](uint32_t id) {
        std::vector<uint8_t> r(16, 0);
        r[1] = 16;
        std::memcpy(&r[8], &id, 4);
        return h->HandleQuery(reinterpret_cast<uintptr_t>(r.data()), 0);
    };
    constexpr uint32_t polled = KWTrigger::STATE_POLLED, consumed = KWTrigger::STATE_CONSUMED;
    struct Case { bool isQuery; uint32_t id, a0, message; int answer; uint32_t bits; };
    for (const Case& c : {
             Case{true, 0x15000044, 0, 0, 5, polled},
             Case{true, 0x15000044, 0, 0x1000, 0, polled | consumed},
             Case{true, 0x15000045, 0, 0x100, 0, polled | consumed},
             Case{true, 0x15000045, 0, 0x200, 5, polled},
             Case{true, 0x15000046, 0, 0x300, 0, polled | consumed},
             Case{true, 0x15000046, 0, 0x100, 5, polled},
             Case{false, 0x1600000C, 0, 0, 1, 0},
             Case{false, 0x1600000C, 0, 0x4, 0, consumed},
             Case{false, 0x1600002C, 0x300, 0x1300, 0, consumed},
             Case{false, 0x1600002C, 0x300, 0x100, 1, 0},          // only part of the bits
             Case{false, 0x1600002C, 0x100, 0, 1, 0},              // no message
             Case{false, 0x1600002C, 0x10000, 0x10000, 1, 0},      // a0 out of range
         }) {
        owner->m_State = KWTrigger::STATE_ALWAYS_LIVE;
        owner->m_PendingMessage = c.message;
        const int answer = c.isQuery ? query(c.id) : Post(h, Event(c.id, {c.a0}));
        EXPECT_EQ(answer, c.answer) << std::hex << c.id << " message " << c.message;
        EXPECT_EQ(owner->m_State & (polled | consumed), c.bits) << std::hex << c.id << " message " << c.message;
    }
    owner->m_PendingMessage = 0;
    owner->m_State = KWTrigger::STATE_ALWAYS_LIVE;

    // Outputs pending is only marked; the manager fires it at its next update.
    EXPECT_EQ(Post(h, Event(0x16000018)), 0);
    EXPECT_TRUE(owner->m_State & KWTrigger::STATE_OUTPUTS_PENDING);
    EXPECT_TRUE(link0->messages.empty());
    owner->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;

    // Sends go at once to the links of the mask; a zero message or mask sends nothing,
    // and neither does a trigger without a manager.
    using Messages = std::vector<RecordingTrigger::Message>;
    Post(h, Event(0x1600001A, {0x100, 0x2}));
    Post(h, Event(0x1600001A, {0, 0x3}));
    Post(h, Event(0x1600001A, {0x200, 0}));
    EXPECT_TRUE(link0->messages.empty());
    EXPECT_EQ(link1->messages, (Messages{{0x100, 0}}));
    owner->m_pManager = nullptr;
    Post(h, Event(0x1600001A, {0x200, 0x3}));
    owner->m_pManager = &manager;
    EXPECT_TRUE(link0->messages.empty());
    EXPECT_EQ(link1->messages.size(), 1u);

    // A disabled trigger keeps the item's fade; enabled, the fade is written.
    item->m_CurrentFade = 0.25f;
    owner->Disable();
    h->SetFadeIfEnabled(1.0f);
    EXPECT_EQ(item->m_CurrentFade, 0.25f);
    owner->Enable();
    h->SetFadeIfEnabled(1.0f);
    EXPECT_EQ(item->m_CurrentFade, 1.0f);

    // A script removal kills the item and tells the trigger.
    EXPECT_EQ(Post(h, Event(0x1600002A)), 1);
    EXPECT_TRUE(item->IsKilled());
    EXPECT_EQ(owner->removedByScript, 1);
    item->m_pOwnerTrigger = nullptr;
    manager.Clear();
}

// Events 0x1600002E / 0x1600002F give and take the player's inventory items; 0x16000030
// sets a mission's state. All need the player item and handler, and none holds the script.
TEST_F(ItemHandlerTest, PlayerInventoryAndMissionEvents)
{
    const HashCode kBolt = 0x47000005, kPiece = 0x47000006, kMission = 0x54000003;
    GrowableArray<XPickupDefinition> pickups;
    TestSupport::AddPickupDefinition(pickups, kBolt, 0, 10);
    TestSupport::AddPickupDefinition(pickups, kPiece, XPickupDefinition::kCollection, 10);
    GrowableArray<XMissionDefinition> missions;
    TestSupport::AddMissionDefinition(missions, kMission, 0xFFFFFFFFu);
    XItemHandler_Player player;
    player.m_Pickups.SetDefinitions(&pickups);
    player.m_Missions.SetDefinitions(&missions);
    XHud hud;
    g_Hud = &hud;
    XItemHandler* h = Make<XItemHandler>();
    const uint32_t none = 0xFFFFFFFFu, nan = 0x7FC00000u;

    struct Case {
        const char* name;
        uint32_t id;
        std::vector<uint32_t> args;
        int32_t held, after;
        bool player = true;
    };
    for (const Case& c : {
             Case{"give", 0x1600002E, {0, kBolt, Bits(3)}, 0, 3},
             Case{"give, a0 set", 0x1600002E, {1, kBolt, Bits(3)}, 0, 0},
             Case{"give, no player", 0x1600002E, {0, kBolt, Bits(3)}, 0, 0, false},
             Case{"give up to", 0x1600002E, {0, kBolt, Bits(5), 0, 1}, 2, 5},
             Case{"give up to, held", 0x1600002E, {0, kBolt, Bits(5), 0, 1}, 5, 5},
             Case{"give, mode 2", 0x1600002E, {0, kBolt, Bits(5), 0, 2}, 0, 0},
             Case{"give none", 0x1600002E, {0, kBolt, Bits(0)}, 1, 1},
             Case{"give below 1", 0x1600002E, {0, kBolt, Bits(-2)}, 1, 1},
             Case{"give NaN", 0x1600002E, {0, kBolt, nan}, 1, 1},
             Case{"give one of a3", 0x1600002E, {0, none, Bits(7), kBolt, 2}, 1, 2},  // mode not read
             Case{"take", 0x1600002F, {0, kBolt, Bits(2)}, 5, 3},
             Case{"take all", 0x1600002F, {0, kBolt, Bits(0)}, 5, 0},
             Case{"take -1", 0x1600002F, {0, none, Bits(2)}, 5, 5},
             Case{"take, no player", 0x1600002F, {0, kBolt, Bits(2)}, 5, 5, false},
         }) {
        player.m_Pickups.Clear();
        if (c.held) player.m_Pickups.Add(kBolt, c.held);
        g_PlayerItem = c.player ? h->GetItem() : nullptr;
        g_PlayerHandler = &player;
        EXPECT_EQ(Post(h, Event(c.id, c.args)), 0) << c.name;  // the script runs on
        EXPECT_EQ(player.m_Pickups.GetCount(kBolt), c.after) << c.name;
    }
    // A count of 0 goes on only for a collection item (its test operation is true).
    player.m_Pickups.Clear();
    g_PlayerItem = h->GetItem();
    Post(h, Event(0x1600002E, {0, kPiece, Bits(0)}));
    Post(h, Event(0x1600002E, {0, kBolt, Bits(0)}));
    EXPECT_EQ(player.m_Pickups.GetRecordCount(), 1);

    // The HUD's mission display follows the mission events (an active mission with an
    // icon is listed).
    missions[0].m_Icon = 0x02000100;
    XHudMissionDisplay display;
    hud.m_pMissionDisplay = &display;
    struct MissionCase { uint32_t mission, action, a2; int32_t state; bool player = true; };
    for (const MissionCase& c : {
             MissionCase{kMission, 1, 0, 1},
             MissionCase{kMission, 3, 1, 2},
             MissionCase{kMission, 2, 2, 3},
             MissionCase{kMission, 4, 0, 0},
             MissionCase{0x54000000, 1, 3, 0},  // the bare type names no mission
             MissionCase{0x55000003, 1, 0, 0},
             MissionCase{kMission, 1, 0, 0, false},  // no player item: nothing
         }) {
        g_PlayerItem = c.player ? h->GetItem() : nullptr;
        player.m_Missions.Clear();
        display.m_MissionIds.SetCount(0);
        Post(h, Event(0x16000030, {c.mission, c.action, c.a2}));
        EXPECT_EQ(player.m_Missions.GetCount(kMission), c.state) << std::hex << c.mission << " " << c.action;
        EXPECT_EQ(display.m_MissionIds.GetCount(), c.state == 1 ? 1 : 0) << std::hex << c.mission << " " << c.action;
    }
    hud.m_pMissionDisplay = nullptr;
    g_PlayerItem = h->GetItem();

    // Independently of the mission, a positive odd a2 clears the current mission.
    TestSupport::InventoryApp app;
    XTrigger_Mission* const current = reinterpret_cast<XTrigger_Mission*>(&display);  // only compared
    for (const auto& [mission, a2, cleared] : {std::tuple{kMission, 1u, true}, {0x55000003u, 3u, true},
                                               {kMission, 2u, false}, {kMission, 0u, false},
                                               {kMission, 0xFFFFFFFFu, false}}) {
        app.m_pMissionTrigger = current;
        Post(h, Event(0x16000030, {mission, 4, a2}));
        EXPECT_EQ(app.m_pMissionTrigger, cleared ? nullptr : current) << std::hex << mission << " " << a2;
    }
    app.m_pMissionTrigger = nullptr;
    g_PlayerItem = nullptr;
    g_PlayerHandler = nullptr;
}

namespace {

using Rumbles = std::vector<std::pair<int32_t, int32_t>>;

class RumbleControls : public TestSupport::ScriptedControls {
public:
    void Rumble(int32_t strength, int32_t frames) override { rumbles.push_back({strength, frames}); }
    Rumbles rumbles;
};

class RumbleApp : public TestSupport::InventoryApp {
public:
    XGameControls* GetInputDevice() override { return &pad; }
    RumbleControls pad;
};

}  // namespace

// Event 0x16000038 shakes with strength a0 for a1 frames (both floats): the camera
// unless bit 1 of a2 is set, the pad unless bit 0 is set; a handler with flag 0x08
// shakes neither.
TEST_F(ItemHandlerTest, ShakeEventChoosesCameraAndPadByItsBits)
{
    RumbleApp app;
    XItemHandler_Camera camera;
    g_CameraHandler = &camera;
    g_FrameRate.frameFactor = 1.0f;
    XCameraMode* mode = camera.GetCurrentMode();
    XItemHandler* h = Make<XItemHandler>();
    struct Case {
        uint32_t a2;
        uint8_t flags;
        bool camera, pad;
    } cases[] = {{0, 0, true, true},
                 {1, 0, true, false},
                 {2, 0, false, true},
                 {3, 0, false, false},
                 {0, XItemHandler::FLAG_NO_SHAKE, false, false}};
    for (const Case& c : cases) {
        mode->StopShake();
        app.pad.rumbles.clear();
        h->m_HandlerFlags = c.flags;
        Post(h, Event(0x16000038, {Bits(8.0f), Bits(30.0f), c.a2}));
        EXPECT_EQ(camera.IsShaking(), c.camera) << c.a2 << " " << int(c.flags);
        if (c.camera) {
            EXPECT_FLOAT_EQ(mode->m_ShakeDuration, 0.5f);
            EXPECT_FLOAT_EQ(mode->m_ShakeAmplitude[2], 0.8f);
        }
        EXPECT_EQ(app.pad.rumbles, (c.pad ? Rumbles{{8, 30}} : Rumbles{})) << c.a2 << " " << int(c.flags);
    }
    g_CameraHandler = nullptr;
}

// Events 0x16000015 / 0x16000016 load the geometry files a0..a7 name that are not
// loaded, and release those that are; 0x01000000 and -1 name none.
TEST_F(ItemHandlerTest, FileEventsLoadAndReleaseTheirFiles)
{
    constexpr HashCode kFile = 0x01000031;
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(TestSupport::GeoFileBuilder(kFile))}});
    XItemHandler* h = Make<XItemHandler>();
    auto state = [&] {
        KWGeoFile* f = GetGeoFile(kFile);
        return f ? f->GetState() : -1;
    };
    const uint32_t none = 0xFFFFFFFFu;
    EXPECT_EQ(Post(h, Event(0x16000016, {kFile})), 0);  // not loaded: nothing to release
    EXPECT_NE(state(), KWFile::Loaded);
    EXPECT_EQ(Post(h, Event(0x16000015, {0x01000000, none, kFile})), 0);
    EXPECT_NE(state(), KWFile::Loaded);  // queued to load in the background, not loaded in the call
    TestSupport::GeoFileSet::PumpAll();
    ASSERT_EQ(state(), KWFile::Loaded);
    Post(h, Event(0x16000015, {kFile}));  // loaded already: stays as it is
    EXPECT_EQ(state(), KWFile::Loaded);
    Post(h, Event(0x16000016, {none, 0x01000000, kFile}));
    EXPECT_EQ(state(), KWFile::DeLoading);  // a release that waits out its frames, not an immediate one
    ReleaseGeoFileByHash(kFile, true);
}

TEST_F(ItemHandlerTest, SpawnedItemsTakeTheirPlaceOrAreRefused)
{
    constexpr HashCode kFile = 0x01000032, kOther = 0x01000033;
    constexpr int32_t kSound = 0x1A000001, kMissing = 0x02000009;
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(TestSupport::GeoFileBuilder(kFile))},
               {kOther, TestSupport::GeoFileSet::Bytes(TestSupport::GeoFileBuilder(kOther))}});
    LoadGeoFile(kFile, true, 0);
    TestSupport::GeoFileSet::PumpAll();
    KWGeoFile* file = GetGeoFile(kFile);
    ASSERT_TRUE(file && file->GetState() == KWFile::Loaded);
    XItemHandler* h = Make<XItemHandler>({1, 2, 3, 1});
    h->GetItem()->m_Rotation = {0, 0.5f, 0, 0};

    // Model items: shown, in the main list, placed; none without an animator.
    XItem* model = h->SpawnModelItemHere(kSound, file);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(model), model);
    EXPECT_NE(model->GetFirstAnimator(), nullptr);
    EXPECT_EQ(model->m_TargetFade, 1.0f);
    EXPECT_EQ(model->m_Position.z, 3.0f);
    EXPECT_EQ(model->m_Rotation.y, 0.5f);
    EXPECT_EQ(h->SpawnModelItem({0, 0, 0, 1}, {}, kMissing, file), nullptr);  // deleted again
    EXPECT_EQ(h->SpawnModelItem({0, 0, 0, 1}, {}, kSound, nullptr), nullptr);  // the own item has no file
    EXPECT_EQ(h->SpawnModelItemFromFile({0, 0, 0, 1}, {}, kSound, kOther), nullptr);  // not loaded
    EXPECT_NE(h->SpawnModelItemFromFile({0, 0, 0, 1}, {}, kSound, kFile), nullptr);

    // Listed items: refused for a file or entity of 0 or -1.
    struct Refused { HashCode file; int32_t entity; };
    for (Refused r : {Refused{0, kSound}, Refused{0xFFFFFFFFu, kSound}, Refused{kFile, 0}, Refused{kFile, -1}})
        EXPECT_EQ(h->SpawnListedItem(r.file, r.entity, 24, {}, {}, &XItemHandler::s_Class, 0, 0), nullptr)
            << std::hex << r.file << " " << r.entity;
    XItem* listed = h->SpawnListedItem(kFile, kSound, 24, {4, 5, 6, 1}, {0, 1, 0, 0}, &XItemHandler::s_Class, 0, 0x400);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(listed), listed);
    EXPECT_EQ(listed->m_HandlerWords[1], 24);
    EXPECT_EQ(listed->m_HandlerWords[0], 0);
    EXPECT_EQ(listed->m_GameListMask, 0x400u);
    EXPECT_EQ(listed->m_Position.y, 5.0f);
    EXPECT_NE(listed->GetFirstAnimator(), nullptr);
    EXPECT_TRUE(IsKindOf(listed->m_pHandler, &XItemHandler::s_Class));
    g_GameItemEnv.ClearLevelItems();
    ReleaseGeoFileByHash(kFile, true);
}

// Pickups come from their definition's file, with the model the position chooses unless
// one is given; event 0x16000020 spawns them at the item with a float count.
TEST_F(ItemHandlerTest, PickupsSpawnFromTheirDefinitions)
{
    constexpr HashCode kFile = 0x01000034, kUnplaced = 0x01000035, kModel = 0x02000050;
    constexpr HashCode kScrap = 0x47000001, kBolt = 0x47000002, kNoKind = 0x47000009, kNoFile = 0x47000023,
                       kFileless = 0x47000024;
    TestSupport::GeoFileBuilder b(kFile);
    for (HashCode e : {0x020001C8u, 0x020001C9u, 0x020001CAu, kModel}) b.AddEntityEntry(e, b.AddEntity(0));
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    TestSupport::InventoryApp app;
    TestSupport::AddPickupDefinition(app.definitions, kScrap, 0, 0, kModel, kFile);
    TestSupport::AddPickupDefinition(app.definitions, kBolt, 0, 0, kModel, kFile);
    TestSupport::AddPickupDefinition(app.definitions, kNoFile, 0, 0, kModel, kUnplaced);
    TestSupport::AddPickupDefinition(app.definitions, kFileless, 0, 0, kModel, 0);
    XItemHandler* h = Make<XItemHandler>();
    const uint32_t none = 0xFFFFFFFFu;

    // No id, no kind (unless one is given), no definition, a file that cannot be
    // loaded, or a definition without a file: nothing.
    struct Refused { HashCode id; int32_t kind; };
    for (Refused r : {Refused{none, 44}, Refused{kNoKind, -1}, Refused{kNoKind, 50}, Refused{kNoFile, -1},
                      Refused{kFileless, 45}})
        EXPECT_EQ(h->SpawnPickup({0, 0, 0, 1}, {}, r.id, 1, r.kind, -1), nullptr) << std::hex << r.id;
    EXPECT_TRUE(Record().empty());

    // Scrap: one of three models by (x² + y² + z²) x 1.01 modulo 3, in the scrap list.
    struct Placed { KWVector at; HashCode model; };
    for (Placed p : {Placed{{0, 0, 0, 1}, 0x020001C8u}, Placed{{1, 0, 0, 1}, 0x020001C9u},
                     Placed{{1, 2, 3, 1}, 0x020001CAu}}) {
        XItem* scrap = h->SpawnPickup(p.at, {0, 0.5f, 0, 0}, kScrap, 3, -1, -1);
        ASSERT_NE(scrap, nullptr);
        EXPECT_EQ(g_GameItemEnv.ValidateItem(scrap), scrap);
        EXPECT_EQ(scrap->m_GeoRef.m_Code, p.model) << p.at.x;
        EXPECT_NE(scrap->GetFirstAnimator(), nullptr);
        EXPECT_EQ(scrap->m_HandlerWords[0], 0);
        EXPECT_EQ(scrap->m_HandlerWords[1], 44);
        EXPECT_EQ(scrap->m_GameListMask, 0x410u);
        EXPECT_EQ(scrap->CullMode(), 1);
        EXPECT_EQ(scrap->CullResult(), 0);
        EXPECT_EQ(scrap->m_Position.x, p.at.x);
        EXPECT_EQ(scrap->m_Rotation.y, 0.5f);
        EXPECT_EQ(scrap->m_pOwnerTrigger, nullptr);
        EXPECT_EQ(scrap->m_TargetFade, 1.0f);
        ASSERT_TRUE(IsKindOf(scrap->m_pHandler, &XItemHandler_Pickup::s_Class));
        EXPECT_EQ(static_cast<XItemHandler_Pickup*>(scrap->m_pHandler)->m_PickupId, kScrap);
        EXPECT_EQ(static_cast<XItemHandler_Pickup*>(scrap->m_pHandler)->m_Amount, 3);
        // Dropped: timed (it fades and ends), and a plain model.
        EXPECT_EQ(static_cast<XItemHandler_Pickup*>(scrap->m_pHandler)->m_PickupFlags,
                  XItemHandler_Pickup::PICKUP_TIMED | XItemHandler_Pickup::PICKUP_MODEL);
    }
    // A given model and kind: no scrap list.
    XItem* bolt = h->SpawnPickup({0, 0, 0, 1}, {}, kBolt, 1, -1, int32_t(kModel));
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->m_GeoRef.m_Code, kModel);
    EXPECT_EQ(bolt->m_HandlerWords[1], 45);
    EXPECT_EQ(bolt->m_GameListMask, 0x10u);

    // The event: a0 the id, a1 the count as a float (truncated, NaN 0); a negative count
    // or id -1 spawns nothing. The pickup takes the item's place and turn.
    // "id:amount" of each pickup at x with the sender's turn.
    auto pickupsAt = [](float x) {
        std::vector<std::string> found;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            const auto* item = static_cast<const XItem*>(KWItem::FromListNode(node));
            if (item->m_HandlerWords[1] != 44 || item->m_Position.x != x || item->m_Rotation.y != 0.25f) continue;
            const auto* p = static_cast<const XItemHandler_Pickup*>(item->m_pHandler);
            found.push_back(std::to_string(p->m_PickupId) + ":" + std::to_string(p->m_Amount));
        }
        return found;
    };
    struct EventCase { const char* name; std::vector<uint32_t> args; std::vector<std::string> record; };
    const std::vector<EventCase> events = {
        {"count 2", {kScrap, Bits(2.0f)}, {"1191182337:2"}},
        {"count truncated", {kScrap, Bits(2.9f)}, {"1191182337:2"}},
        {"count NaN", {kScrap, Bits(std::nanf(""))}, {"1191182337:0"}},
        {"negative count", {kScrap, Bits(-1.0f)}, {}},
        {"no id", {none, Bits(1.0f)}, {}},
    };
    float x = 10.0f;
    for (const EventCase& c : events) {
        XItemHandler* sender = Make<XItemHandler>({++x, 0, 0, 1});
        sender->GetItem()->m_Rotation = {0, 0.25f, 0, 0};
        EXPECT_EQ(Post(sender, Event(0x16000020, c.args)), 0) << c.name;
        EXPECT_EQ(pickupsAt(x), c.record) << c.name;
    }
    g_GameItemEnv.ClearLevelItems();
    ReleaseGeoFileByHash(kFile, true);
}

// Events 0x16000048 / 0x16000049: a0 and a4 choose the loaded geometry file (any other
// value there chooses none) whose sub-files the other arguments load when their state
// is 0, or release when it is not.
TEST_F(ItemHandlerTest, SubFileEventsActOnTheFileTheyChoose)
{
    // kStray is a geometry file whose code lies outside 0x0100xxxx: it names no file here.
    constexpr HashCode kFile = 0x01000036, kOther = 0x01000037, kStray = 0x01010036;
    auto withParts = [](HashCode code) {
        TestSupport::GeoFileBuilder b(code);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        for (uint32_t i = 0; i < 3; ++i) b.AddEntityEntry(0x02000010 + i, b.AddEntity(b.AddPart()));
        return TestSupport::GeoFileSet::Bytes(b);
    };
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, withParts(kFile)}, {kOther, withParts(kOther)}, {kStray, withParts(kStray)}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_TRUE(file && file->GetImage());
    KWGeoFile* stray = LoadGeoFile(kStray, false, 0);
    ASSERT_TRUE(stray && stray->GetImage());
    XItemHandler* h = Make<XItemHandler>();
    constexpr uint32_t kLoad = 0x16000048, kRelease = 0x16000049;
    // The three parts' states after each event, in order (0 out, 3 loaded, 4 counting
    // down to its release).
    struct Case { const char* name; uint32_t id; std::vector<uint32_t> args; std::vector<int32_t> states; };
    const std::vector<Case> cases = {
        {"file not loaded", kLoad, {kOther, 0x08000001}, {0, 0, 0}},
        {"bare file type", kLoad, {0x01000000, 0x08000001}, {0, 0, 0}},
        {"a0 not a file", kLoad, {0x08000001, 0x08000001}, {0, 0, 0}},
        {"a4 0 chooses none", kLoad, {kFile, 0x08000001, 0x08000000, 0x02000012, 0, 0x08000003}, {3, 0, 0}},
        {"a4 chooses the file", kLoad, {kOther, 0x08000002, 0, 0, kFile, 0x08000003}, {3, 0, 3}},
        {"release", kRelease, {kFile, 0x08000001, 0x08000002}, {4, 0, 3}},
        {"no load while counting down", kLoad, {kFile, 0x08000001}, {4, 0, 3}},
        {"release unloaded file", kRelease, {kOther, 0x08000003}, {4, 0, 3}},
        // Small values and other codes are no sub-file codes, though the file reads a
        // small value as a sub-file's index.
        {"values that name no sub-file", kLoad, {kFile, 2, 0x02000002, 0x08000000}, {4, 0, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Post(h, Event(c.id, c.args)), 0) << c.name;
        TestSupport::GeoFileSet::PumpAll();
        std::vector<int32_t> states;
        for (uint32_t i = 1; i <= 3; ++i) states.push_back(file->GetImage()->GetSubFileState(0x08000000 + i, false));
        EXPECT_EQ(states, c.states) << c.name;
    }
    // A sub-file is loaded in the background: not yet in the call.
    Post(h, Event(kLoad, {kFile, 0x08000002}));
    EXPECT_NE(file->GetImage()->GetSubFileState(0x08000002, false), 3);
    TestSupport::GeoFileSet::PumpAll();
    EXPECT_EQ(file->GetImage()->GetSubFileState(0x08000002, false), 3);
    Post(h, Event(kLoad, {kStray, 0x08000001, 0, 0, kStray, 0x08000002}));
    TestSupport::GeoFileSet::PumpAll();
    EXPECT_EQ(stray->GetImage()->GetSubFileState(0x08000001, false), 0);
    EXPECT_EQ(stray->GetImage()->GetSubFileState(0x08000002, false), 0);
    ReleaseGeoFileByHash(kStray, true);
    ReleaseGeoFileByHash(kFile, true);
}

// The item effect event needs its effect code and its parameter: -1 in either makes no
// effect, not even one from the item's own file (which a parameter of -1 stands for in
// the effect list); both given make one.
TEST_F(ItemHandlerTest, ItemEffectEventNeedsItsCodeAndParameter)
{
    constexpr HashCode kFile = 0x01000038, kParticle = 0x11000003;
    GeoFileBuilder b(kFile);
    b.AddParticle(kParticle, {});
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    ASSERT_TRUE(EnsureGeoFileLoading(kFile, "test"));
    TestSupport::GeoFileSet::PumpAll();
    XItemHandler* h = Make<XItemHandler>();
    h->GetItem()->m_GeoRef.Set(GetGeoFile(kFile), 0);
    const uint32_t none = 0xFFFFFFFFu;
    for (const auto& args : std::vector<std::vector<uint32_t>>{{kParticle, none, 0x0E000009, 1},
                                                               {none, kFile, 0x0E000009, 1}}) {
        EXPECT_EQ(Post(h, Event(0x16000023, args)), 0);
        EXPECT_EQ(h->m_Effects.GetCount(), 0) << std::hex << args[0] << " " << args[1];
    }
    Post(h, Event(0x16000023, {kParticle, kFile, 0x0E000009, 1}));
    EXPECT_EQ(h->m_Effects.GetCount(), 1);
    h->m_Effects.RemoveAll();
    g_GameItemEnv.ClearLevelItems();
    ReleaseGeoFileByHash(kFile, true);
}

// The emission-stopped byte goes to the particle systems on the channels of the item's
// script whose code resolves to the one given (by index form too), or to all for -1.
TEST_F(ItemHandlerTest, ScriptParticleEmissionReachesTheChosenChannels)
{
    using TestSupport::ScriptSpec;
    constexpr HashCode kFile = 0x01000038, kScript = 0x04000001, kSmoke = 0x11000001, kSparks = 0x11000002;
    TestSupport::GeoFileBuilder b(kFile);
    b.AddParticle(kSmoke, {});
    b.AddParticle(kSparks, {});
    ScriptSpec spec;
    spec.channelStates = {0, 0, 0};
    spec.curves = {{0, {}}};
    spec.events = {ScriptSpec::Resource(3, 0, 30, 0, 0, -1, kSmoke),
                   ScriptSpec::Resource(3, 0, 30, 0, 1, -1, MakeIndexHashCode(kSparks, 1)),
                   ScriptSpec::Resource(3, 0, 30, 0, 2, -1, kSmoke), ScriptSpec::Short(18, 40)};
    b.AddScript(kScript, spec);
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_TRUE(file && file->GetImage());
    KWWnd view;
    SetCurrentView(&view);

    XItemHandler* h = Make<XItemHandler>();
    auto* script = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
    h->GetItem()->AddAnimator(script);
    ASSERT_TRUE(script->Bind(file, kScript));
    script->RunEvents(1.0f);
    std::vector<KWBaseParticleSys*> systems;
    for (int i = 0; i < 3; ++i) {
        auto* a = script->Channel(i)->m_pAnimator;
        ASSERT_TRUE(IsKindOf(a, &KWItemAnimator_Particle::s_Class)) << i;
        systems.push_back(static_cast<KWItemAnimator_Particle*>(a)->FindParticleSys());
        ASSERT_NE(systems.back(), nullptr) << i;
    }
    auto stopped = [&] {
        std::vector<int> v;
        for (KWBaseParticleSys* s : systems) v.push_back(s->m_Stopped);
        return v;
    };
    struct Case { uint8_t level; HashCode particle; std::vector<int> stopped; };
    for (Case c : {Case{1, kSmoke, {1, 0, 1}}, Case{2, kSparks, {1, 2, 1}}, Case{0, 0x11000009, {1, 2, 1}},
                   Case{0, 0xFFFFFFFFu, {0, 0, 0}}}) {
        h->SetScriptParticleEmission(c.level, c.particle);
        EXPECT_EQ(stopped(), c.stopped) << std::hex << c.particle;
    }

    // Only a script that is the item's first animator is looked at.
    XItem* item = h->GetItem();
    KWItemAnimator* first = item->AddAnimator(CreateItemAnimator(file, kSmoke));
    ASSERT_NE(first, nullptr);
    item->m_Animators.Remove(&first->m_ListNode);
    item->m_Animators.AddHead(&first->m_ListNode);
    h->SetScriptParticleEmission(5, 0xFFFFFFFFu);
    EXPECT_EQ(stopped(), (std::vector<int>{0, 0, 0}));

    g_GameItemEnv.ClearLevelItems();
    SetCurrentView(nullptr);
    ReleaseGeoFileByHash(kFile, true);
}

// Answers entry starts with a set value and counts the three script callbacks.
class ScriptCallbackHandler : public XItemHandler {
public:
    int OnScriptEntryStart(XItem* item, void*, const void*, const void*) override
    {
        ++starts;
        seenItem = item;
        return startAnswer;
    }
    int OnScriptEntryEnd(const void*, XItem*) override { return ++ends, 0; }
    int OnScriptCameraStart(const void*, XItem*, KWItemAnimator* camera) override
    {
        seenCamera = camera;
        return ++cameras, 0;
    }
    int starts = 0, ends = 0, cameras = 0, startAnswer = 2;
    XItem* seenItem = nullptr;
    KWItemAnimator* seenCamera = nullptr;
};

TEST_F(ItemHandlerTest, ScriptCallbacksReachTheOwningItemsHandler)
{
    auto* h = Make<ScriptCallbackHandler>();
    auto* script = new KWItemAnimator_Script;
    h->GetItem()->AddAnimator(script);
    XItemHandler::InstallScriptCallbacks(script);
    ASSERT_NE(script->m_pCallbacks, nullptr);
    const KWScriptCallbacks& cb = *script->m_pCallbacks;

    // The start is taken as handled exactly when the handler answers 0.
    struct StartCase { int answer, handled; };
    for (StartCase c : {StartCase{2, 0}, StartCase{0, 1}, StartCase{1, 0}}) {
        h->startAnswer = c.answer;
        EXPECT_EQ(cb.m_ChannelStart(script, nullptr, nullptr, nullptr), c.handled) << c.answer;
    }
    EXPECT_EQ(h->starts, 3);
    EXPECT_EQ(h->seenItem, h->GetItem());
    cb.m_ChannelEnd(script, nullptr);
    KWItemAnimator_Script camera;
    cb.m_CameraStart(script, nullptr, nullptr, &camera);
    EXPECT_EQ(h->ends, 1);
    EXPECT_EQ(h->cameras, 1);
    EXPECT_EQ(h->seenCamera, &camera);

    // A script whose ancestors carry no game handler is answered 0 and nothing is called.
    KWItemAnimator_Script loose;
    XItemHandler::InstallScriptCallbacks(&loose);
    EXPECT_EQ(loose.m_pCallbacks->m_ChannelStart(&loose, nullptr, nullptr, nullptr), 0);
    loose.m_pCallbacks->m_ChannelEnd(&loose, nullptr);
    EXPECT_EQ(h->ends, 1);
}

// Lights of a one-zone map, each a point light with a long range.
MapSpec LitZone(int lights)
{
    MapSpec s = MapSpec::Row(1);
    const float positions[3][3] = {{0, 5, 0}, {10, 5, 0}, {5, 10, 0}};
    const uint32_t colours[3] = {0x00FF0000, 0x0000FF00, 0x00FFFFFF};
    for (int i = 0; i < lights; ++i) {
        MapSpec::Light l;
        std::memcpy(l.position, positions[i], sizeof l.position);
        l.colour = colours[i];
        l.range = 1000;
        s.lights.push_back(l);
        s.zones[0].lights.push_back(uint16_t(i));
    }
    return s;
}

TEST_F(ItemHandlerTest, LightingTakesUpToThreeZoneLights)
{
    const float* row = XItemLighting::LevelRow();
    const KWVector at{5, 4, 0, 1};  // raised to (5, 5, 0)
    for (int lights = 0; lights <= 3; ++lights) {
        MapFileFixture maps({LitZone(lights)});
        ASSERT_TRUE(maps.Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), nullptr), nullptr);

        XItemLighting l;
        l.Compute(at, XItemLighting::COMPUTE_SNAP);
        const KWDrawLighting& set = l.m_LightSet;
        // Light 0 lies 5 to the -x side, light 1 5 to +x, light 2 5 above: unit
        // directions from the light to the raised point.
        const float directions[3][3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
        for (int s = 0; s < 3; ++s) {
            if (s < lights) {
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(set.m_Directions[s][i], directions[s][i], 1e-5f) << lights << "/" << s;
                EXPECT_EQ(set.m_Directions[s][3], 0.0f) << lights << "/" << s;
                const float length = std::sqrt(set.m_Colours[s][0] * set.m_Colours[s][0] +
                                               set.m_Colours[s][1] * set.m_Colours[s][1] +
                                               set.m_Colours[s][2] * set.m_Colours[s][2]);
                EXPECT_GT(length, 0.0f);
                EXPECT_LE(length, row[3] + 1e-5f);  // limited to the row's longest colour
                EXPECT_EQ(set.m_Colours[s][3], 0.0f);
            } else if (s == 2) {  // the default light
                EXPECT_FLOAT_EQ(set.m_Directions[2][0], 0.894427f);
                EXPECT_FLOAT_EQ(set.m_Directions[2][1], -0.447214f);
                EXPECT_FLOAT_EQ(set.m_Colours[2][0], row[0]);
                EXPECT_FLOAT_EQ(set.m_Colours[2][3], 1.0f);
            } else {
                for (int i = 0; i < 4; ++i) EXPECT_EQ(set.m_Directions[s][i] + set.m_Colours[s][i], 0.0f) << lights;
            }
        }
        // Light 2 is white: its colour (f, f, f) is longer than 1 and cut to the limit.
        if (lights == 3) {
            EXPECT_NEAR(set.m_Colours[2][0], row[3] / std::sqrt(3.0f), 1e-5f);
        }
        // Snapped to the dark target: the ambient floor shows.
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(set.m_Ambient[i], row[2]);
        EXPECT_EQ(set.m_Ambient[3], 0.0f);
        EXPECT_EQ(set.m_Spread, 0.08f);  // the renderer's values are kept
        g_GameItemEnv.ReleaseMaps();
    }

    // Without the snap flag the ambient moves a tenth and each slot 0.05 of the way.
    MapFileFixture maps({LitZone(1)});
    ASSERT_TRUE(maps.Linked());
    g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), nullptr);
    XItemLighting l;
    l.Compute(at, 0);
    EXPECT_FLOAT_EQ(l.m_CurrentAmbient.x, 0.9f);
    EXPECT_FLOAT_EQ(l.m_CurrentAmbient.w, 0.1f);
    EXPECT_FLOAT_EQ(l.m_LightSet.m_Ambient[0], std::max(0.9f, row[2]));
    EXPECT_FLOAT_EQ(l.m_LightSet.m_Directions[0][0], 0.05f);
    EXPECT_FLOAT_EQ(l.m_LightSet.m_Directions[2][0], 0.05f * 0.894427f);

    // Asked for the shadow source, the lit item tells the game view: one light along +x
    // puts the source one unit to the -x side of the item, and the source is valid.
    {
        XGameView view;
        XItemLighting shadowed;
        shadowed.Compute(at, XItemLighting::COMPUTE_SHADOW_SOURCE | XItemLighting::COMPUTE_SNAP);
        EXPECT_EQ(view.m_LightValid, 1);
        EXPECT_GT(view.m_LightStrength, 0.001f);
        EXPECT_NEAR(view.m_LightPoint.x, 4.0f, 1e-5f);
        EXPECT_NEAR(view.m_LightPoint.y, 4.0f, 1e-5f);
        EXPECT_NEAR(view.m_LightPoint.z, 0.0f, 1e-5f);
    }
    g_GameItemEnv.ReleaseMaps();

    // The level's lighting row (the level row + 1; row 0 without a level) gives the
    // default light's intensity and the ambient floor where no light reaches, and caps
    // the white light's length.
    const struct {
        int32_t levelRow;
        float intensity, ambient, limit;
    } limits[] = {
        {-1, 0.2f, 0.4f, 1.0f},   {0, 0.3f, 0.4f, 1.5f},    {1, 0.27f, 0.51f, 1.0f},  {2, 0.25f, 0.46f, 1.0f},
        {3, 0.2f, 0.3f, 1.0f},    {4, 0.35f, 0.3f, 1.5f},   {5, 0.25f, 0.46f, 1.0f},  {6, 0.27f, 0.4f, 1.0f},
        {7, 0.25f, 0.46f, 1.0f},  {8, 0.27f, 0.4f, 1.29f},  {9, 0.25f, 0.55f, 1.2f},  {10, 0.2f, 0.25f, 1.0f},
        {11, 0.25f, 0.25f, 1.0f}, {12, 0.2f, 0.4f, 1.0f},   {13, 0.2f, 0.4f, 1.0f},   {14, 0.2f, 0.4f, 1.0f},
    };
    const auto enterLevelRow = [](int32_t levelRow) {
        FindLevelTableRow(levelRow < 0 ? HashCode(0x0100000d) : XLevelTable::s_Rows[levelRow].m_Level);
        return GetCurrentLevelRowIndex() == levelRow;
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.levelRow);
        ASSERT_TRUE(enterLevelRow(c.levelRow));
        XItemLighting unlit;
        unlit.Compute(at, XItemLighting::COMPUTE_SNAP);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(unlit.m_LightSet.m_Colours[2][i], c.intensity);
            EXPECT_FLOAT_EQ(unlit.m_LightSet.m_Ambient[i], c.ambient);
        }
    }
    MapFileFixture lit({LitZone(3)});
    ASSERT_TRUE(lit.Linked());
    g_GameItemEnv.AddMap(lit.File(), MapFileFixture::Code(0), nullptr);
    for (const auto& c : limits) {
        ASSERT_TRUE(enterLevelRow(c.levelRow));
        XItemLighting capped;
        capped.Compute(at, XItemLighting::COMPUTE_SNAP);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(capped.m_LightSet.m_Colours[2][i], c.limit / std::sqrt(3.0f), 1e-5f) << c.levelRow;
    }
    FindLevelTableRow(0x0100000d);
    g_GameItemEnv.ReleaseMaps();
}

// An item lit from the floor takes the floor's vertex colour through its level's lighting
// row (scale, length limit, weight) as its light colour; without a floor it is grey.
TEST_F(ItemHandlerTest, LightFromFloorTakesTheFloorColourThroughTheLevelRow)
{
    constexpr HashCode kFloor = 0x02000070u;
    MapFileFixture maps({MapSpec::Row(1)}, "LEVEL1",
                        [&](GeoFileBuilder& b) { TestSupport::FloorFaceMap::AddFloorMesh(b, kFloor); });
    ASSERT_TRUE(maps.Linked());
    auto* map = new TestSupport::FloorFaceMap;
    ASSERT_TRUE(map->Bind(maps.File(), MapFileFixture::Code(0)));
    ASSERT_EQ(g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), map), map);
    KWGeoBaseEntity* floor = TestSupport::FloorFaceMap::Floor(maps, kFloor);
    XItemHandler* h = Make<XItemHandler>();
    XItem* item = h->GetItem();
    item->m_Position = {0, 1, 0, 1};

    h->LightFromFloor();  // no face under the item
    EXPECT_EQ(item->m_RenderState.flags & XItemHandler::RENDER_CUSTOM_LIT, XItemHandler::RENDER_CUSTOM_LIT);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(item->m_RenderState.colour[i], 0.5f);
    EXPECT_EQ(item->m_RenderState.colour[3], 1.0f);

    map->SetFloor(floor);
    // Vertex colour bytes (R, G) / 128; rows: no level (0), level rows 0, 1 and 3 (1, 2 and 4).
    const struct {
        HashCode level;
        uint32_t colour;
        float expected[4];
    } cases[] = {
        // (0.75, 0.25, 0) x 1.0: length 0.7906 is under 1.2; weight 0.5.
        {0x0100000d, 0x7F602000u, {0.5726424f, 0.3226424f, 0.1976424f, 0.6976424f}},
        // (1.5, 0.5, 0) x 1.0: longer than 1.2, cut to it (w 0); weight 0.5.
        {0x0100000d, 0x7FC04000u, {0.8692100f, 0.4897367f, 0.3f, 0.3f}},
        // (1.5, 0.5, 0) x 1.8: longer than 1.75, cut to it; weight 0.6.
        {0x01000012, 0x7FC04000u, {1.3461197f, 0.6820399f, 0.35f, 0.35f}},
        // (0.75, 0.25, 0) x 1.3: length 1.0277 is under 1.6; weight 0.5.
        {0x0100001d, 0x7F602000u, {0.7444351f, 0.4194351f, 0.2569351f, 0.7569351f}},
        // (1.5, 0.5, 0) x 1.3: length 2.0555 is longer than 1.6, cut to it; weight 0.5.
        {0x0100001d, 0x7FC04000u, {1.1589466f, 0.6529822f, 0.4f, 0.4f}},
        // Level row 3 (lighting row 4): scale 1.0, limit 1.6, weight 0.5, as with no level.
        {0x01000015, 0x7F602000u, {0.5726424f, 0.3226424f, 0.1976424f, 0.6976424f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.level << " " << c.colour);
        FindLevelTableRow(c.level);
        TestSupport::FloorFaceMap::SetFloorColour(floor, c.colour);
        h->LightFromFloor();
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(item->m_RenderState.colour[i], c.expected[i], 1e-5f) << i;
    }
    // The cast reaches 50 below and 50 above the item's height: a floor farther below is
    // not found and the item is grey; one within reach gives the height above it.
    const struct {
        float y;
        bool found;
    } reach[] = {{49.0f, true}, {51.0f, false}, {1.0f, true}};
    TestSupport::FloorFaceMap::SetFloorColour(floor, 0x7F602000u);
    for (const auto& c : reach) {
        item->m_Position.y = c.y;
        h->LightFromFloor();
        EXPECT_EQ(item->m_RenderState.colour[0] == 0.5f, !c.found) << c.y;
        float height = -1.0f;
        EXPECT_EQ(h->GetHeightAboveGround(&height), c.found) << c.y;
        if (c.found) {
            EXPECT_EQ(height, c.y);
        }
    }
    // The ground probe lights from the floor under the item too (the level row of the
    // last case: scale 1.0, limit 1.6, weight 0.5).
    item->m_Position.y = 1.0f;
    h->m_Lighting.m_TargetAmbient = {0, 0, 0, 1};
    EXPECT_TRUE(h->ProbeGroundAndLight());
    EXPECT_NEAR(h->m_Lighting.m_TargetAmbient.x, 0.5726424f, 1e-5f);
    EXPECT_NEAR(h->m_Lighting.m_TargetAmbient.y, 0.3226424f, 1e-5f);
    EXPECT_NEAR(h->m_Lighting.m_TargetAmbient.z, 0.1976424f, 1e-5f);
    FindLevelTableRow(0x0100000d);
    g_GameItemEnv.ReleaseMaps();
}

TEST_F(ItemHandlerTest, LightSetAndColourGoToTheRenderState)
{
    XItemHandler* h = Make<XItemHandler>();
    XItem* item = h->GetItem();
    item->m_RenderState.flags = XItemHandler::RENDER_TRANSLUCENT;
    h->SetLightColour({0.25f, 0.5f, 0.75f, 1});
    EXPECT_EQ(item->m_RenderState.flags, XItemHandler::RENDER_CUSTOM_LIT);
    EXPECT_EQ(item->m_RenderState.colour[2], 0.75f);

    XItemHandler* other = Make<XItemHandler>();
    other->m_Lighting.m_LightSet.m_Ambient[0] = 0.125f;
    other->GetItem()->m_RenderState.flags = XItemHandler::RENDER_TRANSLUCENT;
    h->CopyLightingFrom(other);
    EXPECT_EQ(h->m_Lighting.m_LightSet.m_Ambient[0], 0.125f);
    EXPECT_EQ(item->m_RenderState.flags, XItemHandler::RENDER_TRANSLUCENT | XItemHandler::RENDER_LIGHT_SET);
    EXPECT_EQ(Platform::FromAddr32<KWDrawLighting>(item->m_RenderState.texture), &h->m_Lighting.m_LightSet);
    h->CopyLightingFrom(nullptr);  // nothing
    EXPECT_EQ(h->m_Lighting.m_LightSet.m_Ambient[0], 0.125f);
    // A handler without an item still gives its light set; the render flags stay as they are.
    XItemHandler loose;
    loose.m_Lighting.m_LightSet.m_Ambient[0] = 0.375f;
    h->CopyLightingFrom(&loose);
    EXPECT_EQ(h->m_Lighting.m_LightSet.m_Ambient[0], 0.375f);
    EXPECT_EQ(item->m_RenderState.flags, XItemHandler::RENDER_TRANSLUCENT | XItemHandler::RENDER_LIGHT_SET |
                                             XItemHandler::RENDER_CUSTOM_LIT);

    // Height above the floor and the better of two shadow hits.
    float height = 0;
    EXPECT_FALSE(h->GetHeightAboveGround(&height));
    item->m_Position.y = 7;
    h->m_ShadowQuery.m_Results[0].m_Height = 2;
    h->m_ShadowQuery.m_Results[1].m_Height = 3;
    struct Hit { uint8_t flags; int best; };
    for (Hit c : {Hit{0, -1}, Hit{1, 0}, Hit{2, 1}, Hit{3, 1}}) {
        h->m_ShadowQuery.m_ResultFlags = c.flags;
        const KWShadowCastHit* best = h->GetBestShadowHit(h->m_ShadowQuery);
        EXPECT_EQ(best ? int(best - h->m_ShadowQuery.m_Results) : -1, c.best) << int(c.flags);
    }
    h->m_ShadowQuery.m_Results[1].m_Height = 1;  // lower second hit: the first wins
    h->m_ShadowQuery.m_ResultFlags = 3;
    EXPECT_EQ(h->GetBestShadowHit(h->m_ShadowQuery), &h->m_ShadowQuery.m_Results[0]);
    EXPECT_TRUE(h->GetHeightAboveGround(&height));
    EXPECT_EQ(height, 5.0f);
}

}  // namespace
