// The arcade machine: the crane game (markers, parts, the prize entries, the sweeps,
// the drop, the seeded grab and the pay-out) and the reel game (the reels slowing one
// after another and snapping to eighths of a turn).
#include "Code/Game/items/XItemHandler_ArcadeMachine.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XTrigger_ArcadeMachine.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace TestSupport;

class ArcadeMachineTest : public DeviceLevel {
protected:
    void SetUp() override
    {
        DeviceLevel::SetUp();
        AddPickupDefinition(app.definitions, XItemHandler_ArcadeMachine::kScrap, 0, 999);
        g_Hud = &hud;
        savedRandom = KWParticleRandom::GetState();
    }
    void TearDown() override
    {
        delete hud.m_pMessageBox;
        hud.m_pMessageBox = nullptr;
        g_Hud = nullptr;
        ClearHudMessageQueue();
        KWParticleRandom::SetState(savedRandom);
        DeviceLevel::TearDown();
    }
    // The machine of the game on an item of the device script.
    XItemHandler_ArcadeMachine* Machine(uint32_t game)
    {
        auto* t = Build<XTrigger_ArcadeMachine>(TriggerSpec().Row(56).Entity(int32_t(kDeviceScript)).Param(0, game));
        t->Activate();
        item = t->m_pItem;
        return t->GetMachine();
    }
    // Markers 0x10000020 on at the points, each answered by an animator of its own.
    void AddMarkers(const std::vector<KWVector>& points)
    {
        for (size_t i = 0; i < points.size(); ++i) {
            TestAnimator* a = TestAnimator::Make();
            a->m_LocatorHash = XItemHandler_ArcadeMachine::kFirstMarker + HashCode(i);
            a->m_Locator.m_Position = points[i];
            item->AddAnimator(a);
        }
    }
    // A script entry record of the kind, id and entity.
    static std::vector<uint8_t> Entry(uint8_t kind, HashCode id, HashCode entity = kModel)
    {
        std::vector<uint8_t> r(24, 0);
        r[0] = kind;
        r[1] = uint8_t(r.size());
        std::memcpy(&r[12], &id, 4);
        std::memcpy(&r[20], &entity, 4);
        return r;
    }
    int Start(XItemHandler_ArcadeMachine* m, const std::vector<uint8_t>& entry)
    {
        return m->OnScriptEntryStart(item, nullptr, nullptr, entry.data());
    }
    static std::vector<int32_t> Texts()
    {
        std::vector<int32_t> out;
        for (const XHudMessage& msg : g_HudMessageQueue) out.push_back(msg.textId);
        return out;
    }

    XHud hud;
    XItem* item = nullptr;
    uint32_t savedRandom = 0;
};

float ReelAngle(const KWItemAnimator* reel)
{
    return KWMatrix::FromRotation(reel->m_Rotation, reel->m_RotationOrder).ToRotation(KW_EULER_ZYX).x;
}

}  // namespace

// The set-up waits for all four markers; the crane part is made once; the prize entries
// start only after a win; other kinds and ids are not handled.
TEST_F(ArcadeMachineTest, CraneSetUpAndEntries)
{
    XItemHandler_ArcadeMachine* m = Machine(1);
    ASSERT_NE(m, nullptr);
    m->UpdateScript();
    EXPECT_FALSE(m->m_Ready);
    AddMarkers({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}});
    m->UpdateScript();
    EXPECT_FALSE(m->m_Ready);
    TestAnimator* last = TestAnimator::Make();
    last->m_LocatorHash = XItemHandler_ArcadeMachine::kFirstMarker + 3;
    last->m_Locator.m_Position = {0, -1, 0, 1};
    item->AddAnimator(last);
    m->UpdateScript();
    ASSERT_TRUE(m->m_Ready);
    EXPECT_EQ(m->m_Points.GetCount(), 4);
    EXPECT_EQ(m->m_Points[3].y, -1.0f);

    EXPECT_EQ(Start(m, Entry(3, XItemHandler_ArcadeMachine::kCraneEntry)), 0);
    EXPECT_EQ(Start(m, Entry(6, XItemHandler_ArcadeMachine::kCraneEntry)), 0);
    EXPECT_EQ(m->m_Parts.GetCount(), 1);
    EXPECT_EQ(Start(m, Entry(5, XItemHandler_ArcadeMachine::kCraneEntry)), 2);
    EXPECT_EQ(Start(m, Entry(3, 0x15000077)), 2);
    EXPECT_EQ(Start(m, Entry(4, XItemHandler_ArcadeMachine::kPrizeEntryA)), 0);
    EXPECT_EQ(Start(m, Entry(4, XItemHandler_ArcadeMachine::kPrizeEntryB)), 0);
    m->m_Flags[XItemHandler_ArcadeMachine::kWon] = 1;
    EXPECT_EQ(Start(m, Entry(4, XItemHandler_ArcadeMachine::kPrizeEntryA)), 2);
    EXPECT_EQ(m->m_Parts.GetCount(), 1);

    // The wait event holds the script until its step.
    const std::vector<uint8_t> waitDrop = Event(XItemHandler_ArcadeMachine::kWaitEvent, {1});
    const std::vector<uint8_t> waitCoin = Event(XItemHandler_ArcadeMachine::kWaitEvent, {0});
    EXPECT_EQ(Post(m, waitCoin), 1);
    m->m_GameStep = 1;
    EXPECT_EQ(Post(m, waitCoin), 0);
    EXPECT_EQ(Post(m, waitDrop), 1);
    m->m_GameStep = 4;
    EXPECT_EQ(Post(m, waitDrop), 0);
    // The result waits for step 7.
    const std::vector<uint8_t> waitResult = Event(XItemHandler_ArcadeMachine::kWaitEvent, {2});
    for (const auto& [step, holds] : {std::pair{4u, 1}, {6u, 1}, {7u, 0}}) {
        m->m_GameStep = step;
        EXPECT_EQ(Post(m, waitResult), holds) << step;
    }
}

// A whole crane game: the first sweep turns one step past P1 and comes back, the drop
// takes 100 frames, a seeded draw of 60 or more wins, the crane returns to P0 and after
// twelve frames the prize (10 scrap and message 0x45000076) is paid.
TEST_F(ArcadeMachineTest, CraneGameCycle)
{
    XItemHandler_ArcadeMachine* m = Machine(1);
    ASSERT_NE(m, nullptr);
    AddMarkers({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, -1, 0, 1}});
    ASSERT_EQ(Start(m, Entry(3, XItemHandler_ArcadeMachine::kCraneEntry)), 0);
    KWItemAnimator* crane = m->m_Parts[0];
    m->UpdateScript();
    EXPECT_EQ(crane->m_Position.x, 0.0f);
    XItemHandler_Player* player = MakePlayer();

    m->m_GameStep = 1;
    float furthest = 0.0f;
    int frames = 0;
    while (m->m_Flags[XItemHandler_ArcadeMachine::kDirection] == 0 && frames < 200) {
        m->UpdateScript();
        furthest = std::max(furthest, crane->m_Position.x);
        ++frames;
    }
    // It turned within 0.05 of P1 and still made that frame's step outward.
    EXPECT_GT(furthest, 0.955f);
    EXPECT_LT(furthest, 0.985f);
    m->UpdateScript();
    EXPECT_NEAR(crane->m_Position.x, furthest - 0.01f, 1e-4f);

    // The button: the second sweep starts toward the P2 side.
    ASSERT_TRUE(m->CanAdvance());
    ++m->m_GameStep;
    EXPECT_EQ(m->m_Flags[XItemHandler_ArcadeMachine::kDirection], 0);
    m->UpdateScript();
    EXPECT_NEAR(crane->m_Position.z, 0.01f, 1e-4f);

    ASSERT_TRUE(m->CanAdvance());
    ++m->m_GameStep;
    const float x = crane->m_Position.x, z = crane->m_Position.z;
    for (int i = 0; i < 100; ++i) m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 4u);
    EXPECT_NEAR(crane->m_Position.y, -1.0f, 1e-4f);
    EXPECT_FALSE(m->CanAdvance());

    // A draw whose new state ends in 60..99 wins.
    uint32_t seed = 1;
    while ((seed * 1664525u + 1013904223u) % 100 < 60) ++seed;
    KWParticleRandom::SetState(seed);
    m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 5u);
    EXPECT_EQ(m->m_Flags[XItemHandler_ArcadeMachine::kWon], 1);
    for (int i = 0; i < 100; ++i) m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 6u);
    EXPECT_NEAR(crane->m_Position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(crane->m_Position.x, x, 1e-4f);
    EXPECT_NEAR(crane->m_Position.z, z, 1e-4f);
    for (frames = 0; m->m_GameStep == 6 && frames < 300; ++frames) m->UpdateScript();
    ASSERT_EQ(m->m_GameStep, 7u);
    EXPECT_NEAR(crane->m_Position.x, 0.0f, 0.05f);
    EXPECT_NEAR(crane->m_Position.z, 0.0f, 0.05f);
    for (int i = 0; i < 11; ++i) m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 7u);
    EXPECT_TRUE(Texts().empty());
    m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 0u);
    EXPECT_EQ(player->m_Pickups.GetCount(XItemHandler_ArcadeMachine::kScrap), 10);
    EXPECT_EQ(Texts(), (std::vector<int32_t>{XItemHandler_ArcadeMachine::kWonText}));
    EXPECT_EQ(m->m_Flags[XItemHandler_ArcadeMachine::kWon], 0);

    // A lost game shows the other message and pays nothing.
    ClearHudMessageQueue();
    m->m_GameStep = 7;
    m->m_Counter = 11;
    m->UpdateScript();
    EXPECT_EQ(Texts(), (std::vector<int32_t>{XItemHandler_ArcadeMachine::kLostText}));
    EXPECT_EQ(player->m_Pickups.GetCount(XItemHandler_ArcadeMachine::kScrap), 10);
    // The next game's drop takes its full 100 frames again.
    m->m_GameStep = 3;
    for (frames = 0; m->m_GameStep == 3 && frames < 300; ++frames) m->UpdateScript();
    EXPECT_EQ(frames, 100);

    // Near means a squared distance below 0.0025: a crane exactly at 0.0025 from P1 has
    // not arrived; one a hair closer turns (both still make this frame's step outward).
    // The offsets are exact floats whose squares add up to 0.0025 (and to just under it).
    const struct {
        float z;
        uint8_t turned;
    } edges[] = {{0x1.999998p-5f, 0}, {0x1.999996p-5f, 1}};
    for (const auto& e : edges) {
        m->m_GameStep = 1;
        m->m_Flags[XItemHandler_ArcadeMachine::kDirection] = 0;
        crane->m_Position = {0x1.fffep-1f, 0.0f, e.z, crane->m_Position.w};
        m->UpdateScript();
        EXPECT_EQ(m->m_Flags[XItemHandler_ArcadeMachine::kDirection], e.turned) << e.z;
        EXPECT_NEAR(crane->m_Position.x, 0x1.fffep-1f + 0.01f, 1e-6f) << e.z;
    }
}

// The crane moves a hundredth of the marker offsets a frame wherever the markers lie:
// from P1 - P0 on the first sweep, P2 - P0 on the second, P3 - P0 on the drop, back by
// P3 - P0 on the lift.
TEST_F(ArcadeMachineTest, CraneStepsAreHundredthsOfTheMarkerOffsets)
{
    XItemHandler_ArcadeMachine* m = Machine(1);
    ASSERT_NE(m, nullptr);
    const KWVector p0{2, 1, 3, 1};
    AddMarkers({p0, {4, 1, 3, 1}, {2, 1, 5, 1}, {2, 0, 3, 1}});
    ASSERT_EQ(Start(m, Entry(3, XItemHandler_ArcadeMachine::kCraneEntry)), 0);
    KWItemAnimator* crane = m->m_Parts[0];
    m->UpdateScript();
    EXPECT_EQ(crane->m_Position.x, 2.0f);
    EXPECT_EQ(crane->m_Position.y, 1.0f);
    EXPECT_EQ(crane->m_Position.z, 3.0f);
    const struct {
        uint32_t step;
        float move[3];
    } steps[] = {{1, {0.02f, 0, 0}}, {2, {0, 0, 0.02f}}, {3, {0, -0.01f, 0}}, {5, {0, 0.01f, 0}}};
    for (const auto& c : steps) {
        crane->SetPosition(p0);
        m->m_GameStep = c.step;
        m->m_Counter = 0;
        m->m_Flags[XItemHandler_ArcadeMachine::kDirection] = 0;
        m->UpdateScript();
        EXPECT_NEAR(crane->m_Position.x, p0.x + c.move[0], 1e-5f) << c.step;
        EXPECT_NEAR(crane->m_Position.y, p0.y + c.move[1], 1e-5f) << c.step;
        EXPECT_NEAR(crane->m_Position.z, p0.z + c.move[2], 1e-5f) << c.step;
    }
}

// The reels spin up to [3, 10) degrees a frame, slow one after another (reel 1 keeps
// its speed while reel 0 turns), snap to eighths of a turn, and the round ends; a
// doubled reel entry gives more parts than points and stops the game.
TEST_F(ArcadeMachineTest, ReelGameRound)
{
    XItemHandler_ArcadeMachine* m = Machine(2);
    ASSERT_NE(m, nullptr);
    AddMarkers({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}});
    for (HashCode id = XItemHandler_ArcadeMachine::kFirstReelEntry; id <= XItemHandler_ArcadeMachine::kLastReelEntry;
         ++id)
        EXPECT_EQ(Start(m, Entry(3, id)), 0);
    EXPECT_EQ(Start(m, Entry(4, XItemHandler_ArcadeMachine::kFirstReelEntry)), 2);
    EXPECT_EQ(Post(m, Event(XItemHandler_ArcadeMachine::kWaitEvent, {1})), 0);
    m->UpdateScript();
    ASSERT_EQ(m->m_Parts.GetCount(), 3);
    EXPECT_EQ(m->m_Parts[2]->m_Position.x, 2.0f);

    KWParticleRandom::SetState(777);
    ASSERT_TRUE(m->CanAdvance());
    ++m->m_GameStep;
    m->UpdateScript();
    ASSERT_EQ(m->m_GameStep, 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(m->m_ReelSpeeds[i], 3.0f);
        EXPECT_LT(m->m_ReelSpeeds[i], 10.0f);
    }
    const float reel0 = m->m_ReelSpeeds[0], reel1 = m->m_ReelSpeeds[1];
    m->UpdateScript();
    EXPECT_FLOAT_EQ(m->m_ReelSpeeds[0], reel0 - reel0 * 0.01f);
    EXPECT_EQ(m->m_ReelSpeeds[1], reel1);
    int frames = 0;
    bool orderKept = true;
    while (m->m_GameStep == 2 && frames < 100000) {
        const float before1 = m->m_ReelSpeeds[1];
        m->UpdateScript();
        // Reel 1 slows from the frame in which reel 0 has stopped (it turns after it).
        if (m->m_ReelSpeeds[0] != 0.0f && before1 >= 0.5f && m->m_ReelSpeeds[1] != before1) orderKept = false;
        ++frames;
    }
    EXPECT_TRUE(orderKept);
    ASSERT_EQ(m->m_GameStep, 3u);
    for (int i = 0; i < 3; ++i) {
        const float eighths = ReelAngle(m->m_Parts[i]) / 0.7853982f;
        EXPECT_NEAR(eighths, std::round(eighths), 1e-3f) << i;
    }
    m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 0u);

    // A frame of turning, reel by reel (speeds in degrees a frame, angles in radians): a
    // crawling reel (speed below 0.5) creeps on toward 0.08 until it lies within 0.15 of
    // an eighth of a turn, where it snaps to it and stops; a faster reel slows by 1 % once
    // the reel before it has stopped, else keeps its speed.
    const struct {
        float speed[3], angle[3];
        float newSpeed[3], newAngle[3];
    } frames3[] = {
        {{0.3f, 4.0f, 0.3f}, {0.3f, 0.1f, 0.79f},
         {0.2978f, 4.0f, 0.0f}, {0.3f + 0.2978f * 0.017453292f, 0.1f + 4.0f * 0.017453292f, 0.7853982f}},
        {{0.0f, 0.5f, 0.2f}, {0.2f, 0.1f, -0.79f},
         {0.0f, 0.495f, 0.0f}, {0.2f, 0.1f + 0.495f * 0.017453292f, -0.7853982f}},
        {{0.0f, 0.0f, 0.6f}, {0.2f, 0.1f, 0.1f},
         {0.0f, 0.0f, 0.594f}, {0.2f, 0.1f, 0.1f + 0.594f * 0.017453292f}},
    };
    for (const auto& f : frames3) {
        m->m_GameStep = 2;
        for (int i = 0; i < 3; ++i) {
            m->m_ReelSpeeds[i] = f.speed[i];
            const KWQuat q = KWQuat::FromRotation({f.angle[i], 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY);
            m->m_Parts[i]->SetRotation({q.x, q.y, q.z, q.w});
        }
        m->UpdateScript();
        EXPECT_EQ(m->m_GameStep, 2u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m->m_ReelSpeeds[i], f.newSpeed[i], 1e-6f) << f.speed[0] << " reel " << i;
            EXPECT_NEAR(ReelAngle(m->m_Parts[i]), f.newAngle[i], 1e-5f) << f.speed[0] << " reel " << i;
        }
    }
    m->m_GameStep = 0;

    EXPECT_EQ(Start(m, Entry(3, XItemHandler_ArcadeMachine::kFirstReelEntry)), 0);
    ASSERT_EQ(m->m_Parts.GetCount(), 4);
    m->m_GameStep = 1;
    m->UpdateScript();
    EXPECT_EQ(m->m_GameStep, 1u);
}
