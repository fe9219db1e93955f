// The navigation-mesh movement states on the AI arena (an 8 x 8 grid of unit cells):
// pursuit, stalking, fleeing and patrolling along mesh paths, bouncing off the mesh's
// edges, and the fall. Characters stand off the grid's vertices. Walking is stepped by
// placing the character on the point it heads for.
#include "Code/Game/ai/AI_BounceNavMesh.h"
#include "Code/Game/ai/AI_Fall.h"
#include "Code/Game/ai/AI_FleeNavMesh.h"
#include "Code/Game/ai/AI_PatrolNavMesh2.h"
#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/AI_StalkNavMesh.h"
#include "Code/Game/ai/XNavMesh.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kNavStatePi = std::numbers::pi_v<float>;

class AINavMeshStatesTest : public TestSupport::AIStateFixture {
protected:
    AINavMeshStatesTest() : AIStateFixture(2.3f, 2.4f) {}
    void TearDown() override
    {
        g_AIManager.m_PlayerTriangle = -1;
        g_FrameRate.frameFactor = 1.0f;
        AIStateFixture::TearDown();
    }
    XNavMesh* Mesh() { return c->GetNavMesh(); }
    // The character and the player on the character's mesh, the player's triangle the
    // one under the grid point.
    void PlayerTriangleAt(float x, float z)
    {
        PutPlayerOnCharacterMesh();
        g_AIManager.m_PlayerTriangle = Mesh()->FindTriangleAt(arena.At(x, z));
    }
    // The character's ground (the query's first result) the height below it.
    void SetHeightAboveGround(XItemHandler_AI_Character* who, float height)
    {
        who->m_ShadowQuery.m_ResultFlags = 0x01;
        who->m_ShadowQuery.m_Results[0].m_Height = who->GetItem()->m_Position.y - height;
    }
    // The walk speed the character settles at after many frames of the call.
    template <typename F>
    float SettledWalkSpeed(F&& act)
    {
        c->m_CurrentAnim = XItemHandler_AI_Character::kWalkAnim;
        c->m_WalkSpeed = 0.0f;
        for (int f = 0; f < 90; ++f) act();
        return c->m_WalkSpeed;
    }
};

}  // namespace

// Pursuit eligibility: a target on the player's mesh, within reach, with a direct way or
// a path; 0 while the character is more than a unit above its ground.
TEST_F(AINavMeshStatesTest, PursueEligibility)
{
    AI_PursueNavMesh p;
    p.Setup(c, 1.5f, 0, 5.0f);
    EXPECT_EQ(p.GetBasePriority(), 1) << "no target";
    PlacePlayer(arena.At(2.3f, 6.4f));
    c->FindNavMesh();
    p.Think();
    EXPECT_EQ(p.GetBasePriority(), 1) << "not on the player's mesh";
    EXPECT_EQ(p.m_Direct, 0);
    PlayerTriangleAt(2.3f, 6.4f);
    p.Think();
    EXPECT_EQ(p.m_Direct, 1);
    EXPECT_EQ(p.m_PathFound, 0) << "a direct way plans no path";
    EXPECT_EQ(p.GetBasePriority(), 31);
    SetHeightAboveGround(c, 1.5f);
    EXPECT_EQ(p.GetBasePriority(), 0);
    SetHeightAboveGround(c, 0.5f);
    EXPECT_EQ(p.GetBasePriority(), 31);
    // The player (item kind 0) high above its ground is out of reach.
    g_PlayerItem->m_HandlerWords[1] = 0;
    player->player->m_ShadowQuery.m_ResultFlags = 0x01;
    player->player->m_ShadowQuery.m_Results[0].m_Height = g_PlayerItem->m_Position.y - 2.0f;
    EXPECT_EQ(p.GetBasePriority(), 1);
}

// With a stop distance of 3 the walk slows from full speed at 4 units to a stop at 3,
// unless the character holds the attack token; without a stop distance it is full.
TEST_F(AINavMeshStatesTest, PursueSlowsToItsStopDistance)
{
    AI_PursueNavMesh p;
    p.Setup(c, 1.5f, 0, 3.0f);
    struct Case {
        float distance;
        bool token;
        float stop;
        float speed;
    } cases[] = {{4.5f, false, 3.0f, 1.0f}, {4.0f, false, 3.0f, 1.0f}, {3.5f, false, 3.0f, 0.5f},
                 {3.0f, false, 3.0f, 0.0f}, {2.0f, false, 3.0f, 0.0f}, {3.0f, true, 3.0f, 1.0f},
                 {2.0f, false, -100.0f, 1.0f}};
    for (const Case& k : cases) {
        PlacePlayer(arena.At(2.3f, 2.4f + k.distance));
        c->m_BehaviourFlags = k.token ? uint32_t(XItemHandler_AI_Character::BF_ALWAYS_ATTACKER) : 0u;
        p.m_StopDistance = k.stop;
        p.Enter();
        ASSERT_EQ(p.m_Phase, AI_PursueNavMesh::kDirect);
        p.m_Direct = 1;
        EXPECT_NEAR(SettledWalkSpeed([&] { p.Update(); }), k.speed, 1e-4f)
            << k.distance << " " << k.token << " " << k.stop;
        EXPECT_NEAR(c->m_DesiredHeading, 0.0f, 1e-5f);
    }
}

// Off the mesh's edge the straight move fails and the think plans a triangle path to the
// player's triangle; while active the path is kept until it is done. The character walks
// the path's crossing points at 0.75 of its speed, ends at the last triangle's centre and
// goes back to the direct phase.
TEST_F(AINavMeshStatesTest, PursueAlongPlannedPath)
{
    AI_PursueNavMesh p;
    p.Setup(c, 1.5f, 0, -100.0f);
    PlacePlayer(arena.At(9.5f, 6.3f));  // beyond the grid's +x edge
    c->FindNavMesh();
    PlayerTriangleAt(7.6f, 6.3f);
    p.Think();
    EXPECT_EQ(p.m_Direct, 0);
    ASSERT_EQ(p.m_PathFound, 1);
    ASSERT_GE(p.m_Path.GetCount(), 3);
    EXPECT_EQ(p.m_Path[0], c->m_Triangle);
    EXPECT_EQ(p.m_Path[p.m_Path.GetCount() - 1], g_AIManager.m_PlayerTriangle);
    const KWVector first = Mesh()->GetTriangleCentre(p.m_Path[0]);
    EXPECT_NEAR(p.m_NextPoint.x, first.x, 1e-5f);
    EXPECT_NEAR(p.m_NextPoint.z, first.z, 1e-5f);
    EXPECT_EQ(p.GetBasePriority(), 31);

    p.Enter();
    p.m_Active = 1;
    const std::vector<int32_t> planned(p.m_Path.GetData(), p.m_Path.GetData() + p.m_Path.GetCount());
    g_AIManager.m_PlayerTriangle = Mesh()->FindTriangleAt(arena.At(7.6f, 1.3f));
    p.Think();
    EXPECT_EQ(std::vector<int32_t>(p.m_Path.GetData(), p.m_Path.GetData() + p.m_Path.GetCount()), planned)
        << "an active pursuit keeps its path until it is done";

    // The points walked: the first triangle's centre, the crossings to each following
    // triangle, the last triangle's centre.
    std::vector<KWVector> expected{first};
    for (size_t i = 1; i + 1 < planned.size(); ++i) {
        KWVector crossing;
        ASSERT_TRUE(Mesh()->GetPortalMidpoint(planned[i], planned[i + 1], &crossing));
        expected.push_back(crossing);
    }
    expected.push_back(Mesh()->GetTriangleCentre(planned.back()));
    std::vector<KWVector> walked;
    for (int frame = 0; frame < 200; ++frame) {
        p.Update();
        if (p.m_Phase != AI_PursueNavMesh::kAlongPath) break;
        EXPECT_NEAR(AngleDelta(c->m_DesiredHeading, std::atan2(p.m_NextPoint.x - item->m_Position.x,
                                                               p.m_NextPoint.z - item->m_Position.z)),
                    0.0f, 1e-4f);
        if (walked.empty() || walked.back().x != p.m_NextPoint.x || walked.back().z != p.m_NextPoint.z)
            walked.push_back(p.m_NextPoint);
        item->m_Position.x = p.m_NextPoint.x;
        item->m_Position.z = p.m_NextPoint.z;
    }
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kDirect);
    EXPECT_EQ(p.m_PathDone, 1);
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_NEAR(walked[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(walked[i].z, expected[i].z, 1e-5f) << i;
    }
    p.Think();
    EXPECT_EQ(p.m_Path[p.m_Path.GetCount() - 1], g_AIManager.m_PlayerTriangle) << "done: the think plans again";

    // Along a path the speed is 0.75 of the direct one.
    p.m_Phase = AI_PursueNavMesh::kAlongPath;
    p.m_PathDone = 0;
    p.m_PathIndex = 0;
    p.m_NextPoint = arena.At(2.3f, 7.0f);
    item->m_Position = arena.At(2.3f, 2.4f);
    EXPECT_NEAR(SettledWalkSpeed([&] { p.Act(); }), 0.75f, 1e-4f);
    p.Exit();
    EXPECT_EQ(p.m_PathFound, 0);
}

// An approach animation: a turn on the spot until within a degree of the target, the
// animation, and the direct walk once it ends.
TEST_F(AINavMeshStatesTest, PursueTurnsThenApproaches)
{
    constexpr HashCode approach = 0x090000d0;
    AI_PursueNavMesh p;
    p.Setup(c, 1.5f, approach, -100.0f);
    PlacePlayer(arena.At(5.3f, 2.4f));  // 90 degrees to the side
    p.Enter();
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kTurn);
    // Only the approach animation's end counts: one during the turn changes nothing.
    const auto end = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
    p.OnEvent(end.data(), 0);
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kTurn);
    int frames = 0;
    while (p.m_Phase == AI_PursueNavMesh::kTurn && frames < 100) {
        p.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 31) << "pi/2 at pi/60 a frame, then the phase changes";
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kApproach);
    EXPECT_EQ(c->m_NextAnim, approach);
    p.Update();
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kApproach);
    // Another event during the approach changes nothing either.
    const auto other = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd + 1);
    p.OnEvent(other.data(), 0);
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kApproach);
    p.OnEvent(end.data(), 0);
    EXPECT_EQ(p.m_Phase, AI_PursueNavMesh::kDirect);
}

// Stalking: on the player's mesh within its distances; the attack states take over while
// the character holds the token and may start an attack; a pounce keeps it to the end.
TEST_F(AINavMeshStatesTest, StalkEligibility)
{
    AI_StalkNavMesh s;
    s.Setup(c, 4.0f, 5.0f, 0x090000d1, 2.0f);
    PlacePlayer(arena.At(2.3f, 5.4f));
    c->FindNavMesh();
    EXPECT_EQ(s.GetBasePriority(), 1) << "not on the player's mesh";
    PutPlayerOnCharacterMesh();
    EXPECT_EQ(s.GetBasePriority(), 40);
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_ALWAYS_ATTACKER;
    g_AIManager.m_Clock = 10.0f;
    EXPECT_EQ(s.GetBasePriority(), 1) << "holds the token and may attack";
    g_AIManager.m_LastAttackStart = 9.0f;
    EXPECT_EQ(s.GetBasePriority(), 40) << "an attack started a second ago";
    PlacePlayer(arena.At(2.3f, 6.9f));
    EXPECT_EQ(s.GetBasePriority(), 1) << "beyond the enter distance";
    s.m_Active = 1;
    EXPECT_EQ(s.GetBasePriority(), 40) << "within the stay distance";
    PlacePlayer(arena.At(2.3f, 7.4f));
    EXPECT_EQ(s.GetBasePriority(), 1);
    s.m_Phase = AI_StalkNavMesh::kPounce;
    EXPECT_EQ(s.GetBasePriority(), 40) << "a pounce runs to its end";
}

// Watching, the stalker turns (at most pi/2 a second) once the target is more than 30
// degrees off its heading, and watches again within a degree.
TEST_F(AINavMeshStatesTest, StalkTurnsToKeepTheTargetInView)
{
    AI_StalkNavMesh s;
    s.Setup(c, 6.0f, 7.0f, 0, 2.0f);
    PlacePlayer(arena.At(3.3f, 5.4f));  // 18 degrees
    c->FindNavMesh();
    PutPlayerOnCharacterMesh();
    s.Enter();
    s.Update();
    EXPECT_EQ(s.m_Phase, AI_StalkNavMesh::kWatch);
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kIdleAnim);
    PlacePlayer(arena.At(4.3f, 2.4f));  // 90 degrees
    int frames = 0;
    do {
        const float before = item->m_Rotation.y;
        s.Update();
        if (s.m_Phase == AI_StalkNavMesh::kTurn) {
            EXPECT_LE(item->m_Rotation.y - before, kNavStatePi / 120.0f + 1e-6f);
        }
    } while (s.m_Phase != AI_StalkNavMesh::kWatch && ++frames < 100);
    EXPECT_NEAR(frames, 60, 2) << "90 degrees at 1.5 a frame";
    EXPECT_LT(std::fabs(c->GetAngleToTarget()), 0.0175f);
}

// Two stalkers whose own timers allow a pounce every second pounce at least 3 seconds
// apart: each pounce consumes the manager's cooldown entry 1. The timer after a pounce
// is at least a second.
TEST_F(AINavMeshStatesTest, StalkersPounceApart)
{
    constexpr HashCode pounce = 0x090000d1;
    // In a line with the player, facing it.
    XItemHandler_AI_Character* other = arena.AddCharacter(arena.At(2.3f, 4.4f));
    ASSERT_NE(other, nullptr);
    other->GetItem()->m_Rotation.y = 0.0f;
    PlacePlayer(arena.At(2.3f, 7.4f));
    c->FindNavMesh();
    other->FindNavMesh();
    PutPlayerOnCharacterMesh();
    std::vector<AI_StalkNavMesh*> stalkers;
    for (XItemHandler_AI_Character* who : {c, other}) {
        auto* s = new AI_StalkNavMesh;
        s->Setup(who, 6.0f, 7.0f, pounce, 0.5f);
        ASSERT_TRUE(who->AddController(s, 0));
        stalkers.push_back(s);
    }
    g_AIManager.m_Clock = 10.0f;
    for (XAIManager::Cooldown& k : g_AIManager.m_Cooldowns)
        if (k.m_Key == AI_StalkNavMesh::kPounceCooldownKey) k.m_LastUse = 0.0f;
    std::vector<float> pounces;
    std::vector<int> pounceFrames(2, 0);
    for (int frame = 0; frame < 600; ++frame) {
        g_AIManager.m_Clock += 1.0f / 60.0f;
        for (int k = 0; k < 2; ++k) {
            XItemHandler_AI_Character* who = k ? other : c;
            AI_StalkNavMesh* s = stalkers[k];
            const uint8_t before = s->m_Phase;
            who->m_MainList.Update();
            ASSERT_EQ(who->m_MainList.GetCurrent(), s);
            if (s->m_Phase == AI_StalkNavMesh::kPounce && before != AI_StalkNavMesh::kPounce) {
                pounces.push_back(g_AIManager.m_Clock);
                EXPECT_LT(std::fabs(who->GetAngleToTarget()), 0.0175f) << "faces the player";
                EXPECT_EQ(who->m_NextAnim, pounce);
                pounceFrames[k] = 0;
            }
            if (s->m_Phase == AI_StalkNavMesh::kPounce && ++pounceFrames[k] == 30) {
                SendAnimEnd(who);
                EXPECT_EQ(s->m_Phase, AI_StalkNavMesh::kWatch);
                EXPECT_GE(s->m_PounceTimer, 1.0f);
            }
        }
    }
    // Both are due from the first frame; one pounce every 3 seconds.
    ASSERT_GE(pounces.size(), 3u);
    for (size_t i = 1; i < pounces.size(); ++i) EXPECT_GE(pounces[i] - pounces[i - 1], 3.0f - 1e-4f) << i;
}

// After a pounce the stalker waits its own interval, give or take a second, before the next.
TEST_F(AINavMeshStatesTest, StalkWaitsItsPounceIntervalAfterAPounce)
{
    AI_StalkNavMesh s;
    s.Setup(c, 6.0f, 7.0f, 0x090000d1, 5.0f);
    const auto end = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
    float lowest = 10.0f, highest = 0.0f;
    for (int pounce = 0; pounce < 40; ++pounce) {
        s.m_Phase = AI_StalkNavMesh::kPounce;
        s.OnEvent(end.data(), 0);
        ASSERT_EQ(s.m_Phase, AI_StalkNavMesh::kWatch);
        lowest = std::min(lowest, s.m_PounceTimer);
        highest = std::max(highest, s.m_PounceTimer);
    }
    EXPECT_GE(lowest, 4.0f - 1e-5f);
    EXPECT_LE(highest, 6.0f);
    EXPECT_GT(highest - lowest, 0.2f) << "the spacing varies";
}

// Fleeing runs along a wander path of the character's region, from crossing point to
// crossing point, and plans a new path past its end.
TEST_F(AINavMeshStatesTest, FleeFollowsCrossingPoints)
{
    AI_FleeNavMesh f;
    f.Setup(c, 3.0f, 5.0f);
    EXPECT_EQ(f.m_PathIndex, -1);
    PlacePlayer(arena.At(2.3f, 4.4f));
    c->m_NavMesh = 0;
    EXPECT_EQ(f.GetBasePriority(), 1) << "no mesh";
    c->FindNavMesh();
    EXPECT_EQ(f.GetBasePriority(), 80);
    f.m_Active = 1;
    PlacePlayer(arena.At(2.3f, 7.4f));
    EXPECT_EQ(f.GetBasePriority(), 1) << "5 is not closer than 5";
    PlacePlayer(arena.At(2.3f, 4.4f));
    f.Enter();
    ASSERT_GE(f.m_Path.GetCount(), 2);
    EXPECT_EQ(f.m_Path[0], c->m_Triangle);
    const std::vector<int32_t> path(f.m_Path.GetData(), f.m_Path.GetData() + f.m_Path.GetCount());
    auto crossing = [&](size_t a) {
        KWVector x;
        EXPECT_TRUE(Mesh()->GetPortalMidpoint(path[a], path[a + 1], &x));
        return x;
    };
    KWVector at = crossing(0);
    EXPECT_NEAR(f.m_NextPoint.x, at.x, 1e-5f);
    EXPECT_NEAR(f.m_NextPoint.z, at.z, 1e-5f);
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        item->m_Position.x = at.x;
        item->m_Position.z = at.z;
        c->TrackTriangle();
        f.Update();
        at = crossing(i);
        EXPECT_NEAR(f.m_NextPoint.x, at.x, 1e-5f) << i;
        EXPECT_NEAR(f.m_NextPoint.z, at.z, 1e-5f) << i;
        EXPECT_NEAR(AngleDelta(c->m_DesiredHeading,
                               std::atan2(at.x - item->m_Position.x, at.z - item->m_Position.z)),
                    0.0f, 1e-4f);
        EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);
    }
    item->m_Position.x = at.x;
    item->m_Position.z = at.z;
    c->TrackTriangle();
    f.Update();
    EXPECT_EQ(f.m_PathIndex, 0) << "past the end: a new plan";
    ASSERT_GE(f.m_Path.GetCount(), 1);
    EXPECT_EQ(f.m_Path[0], Mesh()->FindTriangleAt(item->m_Position));
    // Without a path it stands idle.
    f.m_Path.SetCount(1);
    f.Update();
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kIdleAnim);
}

// Patrolling walks a wander path to its last triangle's centre, turns back along the same
// crossing points to the first triangle's centre, and turns forward again; a stuck
// character plans again at most every quarter second; a menu mode on top stops it.
TEST_F(AINavMeshStatesTest, PatrolReversesAtThePathEnds)
{
    AI_PatrolNavMesh2 p;
    p.Setup(c, 10.0f);
    c->m_NavMesh = 0;
    EXPECT_EQ(p.GetBasePriority(), 1) << "no mesh";
    c->FindNavMesh();
    EXPECT_EQ(p.GetBasePriority(), 11);
    arena.m_App.PushMode(15);
    EXPECT_EQ(p.GetBasePriority(), 1);
    arena.m_App.m_Modes.ClearGrowableArray(false);
    p.Enter();
    const int32_t n = p.m_Path.GetCount();
    ASSERT_GE(n, 3);
    const std::vector<int32_t> path(p.m_Path.GetData(), p.m_Path.GetData() + n);
    auto crossing = [&](int32_t a, int32_t b) {
        KWVector x;
        EXPECT_TRUE(Mesh()->GetPortalMidpoint(path[size_t(a)], path[size_t(b)], &x));
        return x;
    };
    // The expected points after the first: forward crossings, the last centre, the
    // backward crossings, the first centre, the first forward crossing again.
    std::vector<KWVector> expected;
    for (int32_t i = 1; i + 1 < n; ++i) expected.push_back(crossing(i, i + 1));
    expected.push_back(Mesh()->GetTriangleCentre(path.back()));
    for (int32_t i = n - 2; i > 0; --i) expected.push_back(crossing(i, i - 1));
    expected.push_back(Mesh()->GetTriangleCentre(path.front()));
    expected.push_back(crossing(1, 2));
    // Steps the character onto each point it heads for, from the first crossing on, and
    // checks the next point and the direction after each step.
    auto walk = [&](const std::vector<KWVector>& points, const std::vector<uint8_t>& reverse) {
        KWVector at = crossing(0, 1);
        for (size_t k = 0; k < points.size(); ++k) {
            item->m_Position.x = at.x;
            item->m_Position.z = at.z;
            p.Update();
            EXPECT_NEAR(p.m_NextPoint.x, points[k].x, 1e-5f) << k;
            EXPECT_NEAR(p.m_NextPoint.z, points[k].z, 1e-5f) << k;
            EXPECT_EQ(p.m_Reverse, reverse[k]) << k;
            at = points[k];
        }
    };
    std::vector<uint8_t> reverse;
    for (size_t k = 0; k < expected.size(); ++k)
        reverse.push_back(k + 1 >= size_t(n - 1) && k + 2 < expected.size() ? 1 : 0);
    walk(expected, reverse);
    EXPECT_EQ(std::vector<int32_t>(p.m_Path.GetData(), p.m_Path.GetData() + p.m_Path.GetCount()), path);
    // Entered again on the path within 2 of its index, it keeps the path and its place.
    p.m_ReplanTimer = 0.0f;
    c->m_Triangle = path[size_t(p.m_PathIndex + 1)];
    p.Enter();
    EXPECT_EQ(p.m_PathIndex, 1);
    int32_t off = 0;
    while (std::find(path.begin(), path.end(), off) != path.end()) ++off;
    c->m_Triangle = off;
    p.Enter();
    EXPECT_EQ(p.m_PathIndex, 0) << "off the path: a new plan";

    // Stuck: a new plan, then none for a quarter second.
    c->m_BlockedRatio = 1.0f;
    p.m_ReplanTimer = 0.0f;
    p.Update();
    EXPECT_NEAR(p.m_ReplanTimer, 0.25f, 1e-6f);
    p.m_ReplanTimer = 0.1f;
    const std::vector<int32_t> replanned(p.m_Path.GetData(), p.m_Path.GetData() + p.m_Path.GetCount());
    for (int f = 0; f < 5; ++f) {
        p.Tick();
        p.Update();
    }
    EXPECT_EQ(std::vector<int32_t>(p.m_Path.GetData(), p.m_Path.GetData() + p.m_Path.GetCount()), replanned);
    EXPECT_NEAR(p.m_ReplanTimer, 0.1f - 5.0f / 60.0f, 1e-5f);

    // A path of two triangles is walked as well: from centre to centre and back, with no
    // new plan on the way.
    c->m_BlockedRatio = 0.0f;
    p.m_ReplanTimer = 0.25f;
    p.m_Path.SetCount(2);
    p.m_Path[0] = path[0];
    p.m_Path[1] = path[1];
    p.m_PathIndex = 0;
    p.m_Reverse = 0;
    p.m_NextPoint = crossing(0, 1);
    const KWVector first = Mesh()->GetTriangleCentre(path[0]), second = Mesh()->GetTriangleCentre(path[1]);
    walk({second, first, second}, {1, 0, 1});
}

// Bouncing: pressed against the mesh's +x edge the character rebounds at most once per 15
// frames (whatever the frame factor), its heading mirrored away from the edge.
TEST_F(AINavMeshStatesTest, BounceReboundsOncePer15Frames)
{
    c->FindNavMesh();
    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        AI_BounceNavMesh b;
        b.Setup(c, 0.75f, kNavStatePi, 0);
        b.Enter();
        std::vector<int> rebounds;
        for (int frame = 0; frame < 60; ++frame) {
            item->m_Position = arena.At(7.8f, 4.4f);
            item->m_Rotation.y = kNavStatePi / 4;
            c->m_DesiredHeading = kNavStatePi / 4;
            c->TrackTriangle();
            b.Update();
            if (b.m_ReboundDelay == AI_BounceNavMesh::kReboundDelay) {
                rebounds.push_back(frame);
                EXPECT_LT(std::sin(c->m_DesiredHeading), -0.5f) << "heads away from the edge";
            }
        }
        ASSERT_GE(rebounds.size(), 2u) << factor;
        for (size_t i = 1; i < rebounds.size(); ++i)
            EXPECT_GE(float(rebounds[i] - rebounds[i - 1]) * factor, 15.0f) << factor;
        EXPECT_LE(float(rebounds[1] - rebounds[0]) * factor, 16.0f) << factor;
    }
}

// A hit turns the bouncer away from its attacker, forces the hit animation and drives at
// the speed its health allows until the animation ends; the same hit is taken once.
TEST_F(AINavMeshStatesTest, BounceHitAndSpeedByHealth)
{
    constexpr HashCode hitAnimation = 0x090000d2;
    XItemHandler_AI_Character* attacker = arena.AddCharacter(arena.At(0.3f, 2.4f));
    ASSERT_NE(attacker, nullptr);
    c->FindNavMesh();
    c->m_MinSpeed = 0.0f;
    c->m_MaxSpeed = 4.0f;
    AI_BounceNavMesh b;
    b.Setup(c, 0.75f, kNavStatePi, hitAnimation);
    b.Enter();
    c->m_HitTest.m_Sequence = 7;
    c->m_HitTest.m_pAttacker = attacker->GetItem();
    c->m_LastHitSequence = 7;
    c->m_WasHit = 1;
    c->m_HealthByte = 2;
    b.Update();
    EXPECT_EQ(b.m_Phase, AI_BounceNavMesh::kHit);
    EXPECT_EQ(c->m_NextAnim, hitAnimation);
    EXPECT_NEAR(c->m_DesiredHeading, kNavStatePi / 2, 1e-4f) << "away from the attacker (-x)";
    const float speeds[] = {0.5f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (uint8_t health = 0; health < 5; ++health) {
        EXPECT_EQ(AI_BounceNavMesh::SpeedForHealth(health), speeds[health]) << int(health);
        c->m_HealthByte = health;
        item->m_Rotation.y = 0.0f;
        b.Update();
        const KWVector v = TestSupport::AIArena::Physics(c)->m_Velocity;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 4.0f * speeds[health], 1e-4f) << int(health);
    }
    const auto end = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
    b.OnEvent(end.data(), 0);
    EXPECT_EQ(b.m_Phase, AI_BounceNavMesh::kRoam);
    EXPECT_EQ(c->m_WasHit, 0);
    c->m_HealthByte = 1;
    b.Update();
    EXPECT_EQ(b.m_Phase, AI_BounceNavMesh::kRoam) << "the same hit is not taken again";
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);
}

// The fall: eligible high above the ground, once in the character's life; a carrier takes
// the character along horizontally until it is killed or no longer in the world.
TEST_F(AINavMeshStatesTest, FallRunsOnceCarriedAlong)
{
    constexpr HashCode fallAnimation = 0x090000d3;
    XItemHandler_AI_Character* carrierCharacter = arena.AddCharacter(arena.At(5.3f, 5.4f));
    ASSERT_NE(carrierCharacter, nullptr);
    XItem* carrier = carrierCharacter->GetItem();
    item->m_Position.y = 3.0f;
    const KWVector start = item->m_Position;
    const KWVector reference = carrier->m_Position;
    auto* f = new AI_Fall;
    f->Setup(c, fallAnimation, 2.0f, carrier, reference);
    ASSERT_TRUE(c->AddController(f, 0));
    c->m_ShadowQuery.m_ResultFlags = 0;
    EXPECT_EQ(f->GetBasePriority(), 130) << "no ground: 99999 above it";
    SetHeightAboveGround(c, 1.5f);
    EXPECT_EQ(f->GetBasePriority(), 1);
    SetHeightAboveGround(c, 2.5f);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(c->m_NextAnim, fallAnimation);
    carrier->m_Position.x += 1.5f;
    carrier->m_Position.z -= 0.5f;
    carrier->m_Position.y += 4.0f;
    c->m_MainList.Update();
    EXPECT_FLOAT_EQ(item->m_Position.x, start.x + 1.5f);
    EXPECT_FLOAT_EQ(item->m_Position.z, start.z - 0.5f);
    EXPECT_FLOAT_EQ(item->m_Position.y, start.y) << "the height is the fall's own";
    // A killed carrier is dropped.
    carrier->m_Flags |= XItem::FLAG_KILLED;
    c->m_MainList.Update();
    EXPECT_EQ(f->m_pCarrier, nullptr);
    carrier->m_Flags &= ~uint16_t(XItem::FLAG_KILLED);
    carrier->m_Position.x += 3.0f;
    c->m_MainList.Update();
    EXPECT_FLOAT_EQ(item->m_Position.x, start.x + 1.5f);
    // Landed: the fall ends and never runs again.
    SetHeightAboveGround(c, 0.0f);
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(f->m_Fallen, 1);
    SetHeightAboveGround(c, 5.0f);
    EXPECT_EQ(f->GetBasePriority(), 1);
}

// A carrier that is not in the world (deleted since it dropped the character) is never
// read: it is dropped like a killed one.
TEST_F(AINavMeshStatesTest, FallDropsACarrierNoLongerInTheWorld)
{
    XItem* outside = static_cast<XItem*>(XItem::Create());
    outside->m_Position = arena.At(0.5f, 0.5f);
    AI_Fall f;
    f.Setup(c, 0x090000d3, 2.0f, outside, outside->m_Position);
    f.Tick();
    EXPECT_EQ(f.m_pCarrier, nullptr);
    delete outside;
}
