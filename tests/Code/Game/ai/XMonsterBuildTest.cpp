// The behaviour builder's runner on the AI arena: one state of every class from a row
// (its class, its own base priority, each set-up argument in the place the state's Setup
// gives it, distances squared), the turret states without a turret, the drawn network-path
// count, and a run of rows (cooldown, base priority, group parent, attack flags,
// attack-group members, lists).
#include "Code/Game/ai/XMonsterBuild.h"

#include "Code/Game/ai/AI_Activate.h"
#include "Code/Game/ai/AI_AlertIdle.h"
#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/ai/AI_AttackGroup.h"
#include "Code/Game/ai/AI_BounceNavMesh.h"
#include "Code/Game/ai/AI_ChargeAttack.h"
#include "Code/Game/ai/AI_CircleTarget.h"
#include "Code/Game/ai/AI_Deactivate.h"
#include "Code/Game/ai/AI_Defend.h"
#include "Code/Game/ai/AI_ElectroHit.h"
#include "Code/Game/ai/AI_Fall.h"
#include "Code/Game/ai/AI_Flee.h"
#include "Code/Game/ai/AI_FleeNavMesh.h"
#include "Code/Game/ai/AI_FollowFlyingPath.h"
#include "Code/Game/ai/AI_FollowNetworkPath.h"
#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/ai/AI_HeadtrackAttack.h"
#include "Code/Game/ai/AI_Hit.h"
#include "Code/Game/ai/AI_HitFatal.h"
#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/AI_JumpTurn.h"
#include "Code/Game/ai/AI_LoopAttack.h"
#include "Code/Game/ai/AI_MagneticHit.h"
#include "Code/Game/ai/AI_MovingAttack.h"
#include "Code/Game/ai/AI_Patrol.h"
#include "Code/Game/ai/AI_PatrolNavMesh2.h"
#include "Code/Game/ai/AI_PeriodicIdle.h"
#include "Code/Game/ai/AI_PitchedTurretAttack.h"
#include "Code/Game/ai/AI_Pursue.h"
#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/AI_ScrambledHit.h"
#include "Code/Game/ai/AI_StalkNavMesh.h"
#include "Code/Game/ai/AI_TrackTarget.h"
#include "Code/Game/ai/AI_TurnAttack.h"
#include "Code/Game/ai/AI_TurnToFace.h"
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using S = XMonsterState;
using Turret = XItemHandler_Monster_EP06_Turret;

// The fixture every test in the file runs on. The base class supplies the arena and the character
// c, which serves as the ordinary owner, and this class adds a turret for the states that need
// one. The tests turn a row into a state through CreateState, or a whole table of rows through
// Run, and then compare the stored fields with numbers worked out from the row.
class MonsterBuildTest : public TestSupport::AIStateFixture {
protected:
    // The base SetUp has to come first because it prepares the arena the turret is added to. A
    // fatal failure here, such as a null turret, makes GoogleTest skip the test body, so the tests
    // use the turret without checking it again.
    void SetUp() override
    {
        AIStateFixture::SetUp();
        turret = static_cast<Turret*>(arena.AddCharacter(arena.At(5, 5), &Turret::s_Class));
        ASSERT_NE(turret, nullptr);
    }

    // A second possible owner beside c. It is passed as CreateState's second argument, while tests
    // of ordinary states pass null there.
    Turret* turret = nullptr;
};

// The set-up arguments 2, 3, 4, ...: parameter k after the owner is k + 2, so a distance
// k + 2 is stored as (k + 2) squared and a time in seconds as 60 frames each.
XMonsterStateRow Row(S state)
{
    XMonsterStateRow row;
    row.m_State = state;
    // Consecutive values make a swapped or skipped argument show up as a wrong number. Starting at
    // 2 matters for the distances: 2 becomes 4 when squared, whereas 1 would look the same squared
    // or not.
    for (int i = 0; i < XMonsterStateRow::kArgs; ++i) row.m_Args[i] = double(i + 2);
    return row;
}

// Checks the class of a state and gives typed access to its fields. A wrong class, or a null
// state, records a failure and returns null without stopping the test, so callers must test the
// result before using it. The cast also accepts classes derived from T, so a case that must rule
// out a subclass needs a check of its own.
template <class T>
T* As(AI_Controller* state)
{
    auto* t = dynamic_cast<T*>(state);
    EXPECT_NE(t, nullptr);
    return t;
}

}  // namespace

// Each state of its class with its base priority, and its Setup's parameters, in order,
// from the row's arguments.
TEST_F(MonsterBuildTest, EveryStateTakesTheRowsArgumentsInOrder)
{
    // One row of the table. The check receives the state as its base class and does the cast
    // itself, which lets states of unrelated classes share one loop.
    struct Case {
        S state;
        uint8_t priority;
        std::function<void(AI_Controller*)> check;
    };
    // The expected numbers follow from Row: the first argument is 2, the second 3 and so on.
    // AttackGroup has only its class and priority checked. PeriodicIdle, FollowNetworkPath and the
    // turret states are left to the tests below, since they need an altered row or a turret.
    const Case cases[] = {
        {S::Idle, 2, [](AI_Controller* s) { if (auto* t = As<AI_Idle>(s)) { EXPECT_EQ(t->m_Animation, 2u); } }},
        {S::Patrol, 10,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Patrol>(s)) {
                 EXPECT_EQ(t->m_Heading, 2.0f);
                 // The second argument is 3 seconds, stored as 3 * 60 = 180 frames.
                 EXPECT_EQ(t->m_LegFrames, 180);
                 EXPECT_EQ(t->m_Speed, 4.0f);
                 EXPECT_EQ(t->m_TurnRate, 5.0f);
             }
         }},
        {S::Pursue, 30,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Pursue>(s)) {
                 EXPECT_EQ(t->m_RangeSq, 4.0f);
                 EXPECT_EQ(t->m_Speed, 3.0f);
             }
         }},
        {S::PursueNavMesh, 31,
         [](AI_Controller* s) {
             if (auto* t = As<AI_PursueNavMesh>(s)) {
                 EXPECT_EQ(t->m_DistanceSq, 4.0f);
                 EXPECT_EQ(t->m_ApproachAnimation, 3u);
                 // The stop distance keeps its plain value, the third argument 4. The squared
                 // distance above also reads 4, but that one is the first argument, 2 * 2.
                 EXPECT_EQ(t->m_StopDistance, 4.0f);
             }
         }},
        {S::StalkNavMesh, 40,
         [](AI_Controller* s) {
             if (auto* t = As<AI_StalkNavMesh>(s)) {
                 EXPECT_EQ(t->m_EnterDistanceSq, 4.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 9.0f);
                 EXPECT_EQ(t->m_PounceAnimation, 4u);
                 // Unlike the times held in frames, this interval is stored as given: 5, not 300.
                 EXPECT_EQ(t->m_PounceInterval, 5.0f);
             }
         }},
        {S::PatrolNavMesh2, 11,
         [](AI_Controller* s) { if (auto* t = As<AI_PatrolNavMesh2>(s)) { EXPECT_EQ(t->m_WanderValue, 2.0f); } }},
        {S::AlertIdle, 20,
         [](AI_Controller* s) {
             if (auto* t = As<AI_AlertIdle>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 // Arguments two to four are distances and come out as 3 * 3, 4 * 4 and 5 * 5. The
                 // angle after them stays 6.
                 EXPECT_EQ(t->m_IgnoredDistanceSq, 9.0f);
                 EXPECT_EQ(t->m_EnterDistanceSq, 16.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 25.0f);
                 EXPECT_EQ(t->m_MaxAngle, 6.0f);
             }
         }},
        {S::TurnToFace, 25,
         [](AI_Controller* s) {
             if (auto* t = As<AI_TurnToFace>(s)) {
                 EXPECT_EQ(t->m_Tolerance, 2.0f);
                 EXPECT_EQ(t->m_TurnRate, 3.0f);
                 // The three distances are the third to fifth arguments, so 4, 5 and 6 become 16,
                 // 25 and 36, while the tolerance and turn rate before them are kept as they are.
                 EXPECT_EQ(t->m_MinDistanceSq, 16.0f);
                 EXPECT_EQ(t->m_EnterDistanceSq, 25.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 36.0f);
             }
         }},
        {S::Attack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Attack>(s)) {
                 EXPECT_EQ(t->m_Attack, 2u);
                 EXPECT_EQ(t->m_MinRangeSq, 9.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 16.0f);
                 EXPECT_EQ(t->m_MaxAngle, 5.0f);
                 EXPECT_EQ(t->m_Committed, 6);
                 EXPECT_EQ(t->m_Hold, 7u);
                 // The seventh argument is 8 seconds, so 8 * 60 = 480 frames. The height
                 // difference after it is 9 unsquared, whereas the minimum range's 9 is 3 * 3.
                 EXPECT_EQ(t->m_HoldFrames, 480);
                 EXPECT_EQ(t->m_MaxHeightDifference, 9.0f);
             }
         }},
        {S::AttackGroup, 1, [](AI_Controller* s) { As<AI_AttackGroup>(s); }},
        {S::TurnAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_TurnAttack>(s)) {
                 EXPECT_EQ(t->m_Attack, 2u);
                 EXPECT_EQ(t->m_Turn, 3u);
                 EXPECT_EQ(t->m_MinRangeSq, 16.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 25.0f);
                 EXPECT_EQ(t->m_MaxAngle, 6.0f);
                 EXPECT_EQ(t->m_TurnRate, 7.0f);
                 EXPECT_EQ(t->m_MaxHeightDifference, 8.0f);
             }
         }},
        {S::ChargeAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_ChargeAttack>(s)) {
                 EXPECT_EQ(t->m_MinRangeSq, 4.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 9.0f);
                 EXPECT_EQ(t->m_MaxAngle, 4.0f);
                 EXPECT_EQ(t->m_WindUp, 5u);
                 EXPECT_EQ(t->m_Charge, 6u);
                 EXPECT_EQ(t->m_Impact, 7u);
                 EXPECT_EQ(t->m_Stop, 8u);
                 // The integer arrives as the row's 9 and is not reduced to 0 or 1.
                 EXPECT_EQ(t->m_NoAim, 9);
             }
         }},
        {S::LoopAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_LoopAttack>(s)) {
                 EXPECT_EQ(t->m_MinRangeSq, 4.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 9.0f);
                 EXPECT_EQ(t->m_MaxAngle, 4.0f);
                 EXPECT_EQ(t->m_Start, 5u);
                 EXPECT_EQ(t->m_Loop, 6u);
                 EXPECT_EQ(t->m_End, 7u);
                 EXPECT_EQ(t->m_MaxLoops, 8);
                 EXPECT_EQ(t->m_HeadingOffset, 9.0f);
                 // The ninth argument, 10, is also kept as a whole number rather than reduced to 0
                 // or 1.
                 EXPECT_EQ(t->m_Track, 10);
             }
         }},
        {S::HeadtrackAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_HeadtrackAttack>(s)) {
                 EXPECT_EQ(t->m_Attack, 2u);
                 EXPECT_EQ(t->m_MinRangeSq, 9.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 16.0f);
                 EXPECT_EQ(t->m_MaxAngle, 5.0f);
                 EXPECT_EQ(t->m_MaxHeightDifference, 6.0f);
             }
         }},
        {S::MovingAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_MovingAttack>(s)) {
                 EXPECT_EQ(t->m_Attack, 2u);
                 EXPECT_EQ(t->m_MinRangeSq, 9.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 16.0f);
                 EXPECT_EQ(t->m_MaxAngle, 5.0f);
                 // The fraction is passed through without being limited to 1, so the row's 6 is
                 // what the state holds.
                 EXPECT_EQ(t->m_SpeedFraction, 6.0f);
                 EXPECT_EQ(t->m_Committed, 7);
             }
         }},
        {S::Hit, 100,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Hit>(s)) {
                 EXPECT_EQ(t->m_Front, 2u);
                 EXPECT_EQ(t->m_Back, 3u);
                 EXPECT_EQ(t->m_FirstSide, 4u);
                 EXPECT_EQ(t->m_SecondSide, 5u);
                 EXPECT_EQ(t->m_TurnRate, 6.0f);
                 EXPECT_EQ(t->m_Flee, 7);
                 EXPECT_EQ(t->m_FleeSpeed, 8.0f);
                 // As would accept a subclass as well, so this line makes sure the plain hit is
                 // not built as the fatal one.
                 EXPECT_EQ(dynamic_cast<AI_HitFatal*>(s), nullptr);
             }
         }},
        {S::HitFatal, 200,
         [](AI_Controller* s) {
             // The fatal hit reads the same seven arguments in the same places as the plain hit.
             // What sets the two cases apart is the class and the base priority, 200 against 100.
             if (auto* t = As<AI_HitFatal>(s)) {
                 EXPECT_EQ(t->m_Front, 2u);
                 EXPECT_EQ(t->m_Back, 3u);
                 EXPECT_EQ(t->m_FirstSide, 4u);
                 EXPECT_EQ(t->m_SecondSide, 5u);
                 EXPECT_EQ(t->m_TurnRate, 6.0f);
                 EXPECT_EQ(t->m_Flee, 7);
                 EXPECT_EQ(t->m_FleeSpeed, 8.0f);
             }
         }},
        {S::ScrambledHit, 85,
         [](AI_Controller* s) {
             if (auto* t = As<AI_ScrambledHit>(s)) {
                 EXPECT_EQ(t->m_Start, 2u);
                 EXPECT_EQ(t->m_Loop, 3u);
                 EXPECT_EQ(t->m_End, 4u);
                 // The fourth argument is 5 seconds: 5 * 60 = 300 frames.
                 EXPECT_EQ(t->m_LoopFrames, 300);
             }
         }},
        {S::ElectroHit, 200, [](AI_Controller* s) { if (auto* t = As<AI_ElectroHit>(s)) { EXPECT_EQ(t->m_Animation, 2u); } }},
        {S::MagneticHit, 105,
         [](AI_Controller* s) {
             if (auto* t = As<AI_MagneticHit>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 EXPECT_EQ(t->m_SpinRate, 3.0f);
                 // This value comes from the state named in the row and not from an argument: Row
                 // starts at 2, so it never supplies a 0 or a 1. The next case has the same
                 // arguments and expects 1.
                 EXPECT_EQ(t->m_AnimationOnly, 0);
             }
         }},
        {S::MagneticHitAnimationOnly, 105,
         [](AI_Controller* s) {
             if (auto* t = As<AI_MagneticHit>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 EXPECT_EQ(t->m_SpinRate, 3.0f);
                 EXPECT_EQ(t->m_AnimationOnly, 1);
             }
         }},
        {S::Defend, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Defend>(s)) {
                 EXPECT_EQ(t->m_Raise, 2u);
                 EXPECT_EQ(t->m_Lower, 3u);
                 EXPECT_EQ(t->m_Hold, 4u);
                 EXPECT_EQ(t->m_EnterDistanceSq, 25.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 36.0f);
                 EXPECT_EQ(t->m_TurnHold, 7u);
             }
         }},
        {S::JumpTurn, 70,
         [](AI_Controller* s) {
             if (auto* t = As<AI_JumpTurn>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 EXPECT_EQ(t->m_MinAngle, 3.0f);
                 EXPECT_EQ(t->m_TurnStep, 4.0f);
                 EXPECT_EQ(t->m_MinDistanceSq, 25.0f);
                 EXPECT_EQ(t->m_MaxDistanceSq, 36.0f);
             }
         }},
        {S::CircleTarget, 40,
         [](AI_Controller* s) {
             if (auto* t = As<AI_CircleTarget>(s)) {
                 EXPECT_EQ(t->m_EnterDistanceSq, 4.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 9.0f);
                 // The radius is the third argument, 4, unsquared. The enter distance reads 4 too,
                 // but as 2 * 2.
                 EXPECT_EQ(t->m_Radius, 4.0f);
                 EXPECT_EQ(t->m_Setting, 5);
             }
         }},
        {S::Flee, 80,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Flee>(s)) {
                 EXPECT_EQ(t->m_EnterDistanceSq, 4.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 9.0f);
             }
         }},
        {S::FleeNavMesh, 80,
         [](AI_Controller* s) {
             if (auto* t = As<AI_FleeNavMesh>(s)) {
                 EXPECT_EQ(t->m_EnterDistanceSq, 4.0f);
                 EXPECT_EQ(t->m_StayDistanceSq, 9.0f);
             }
         }},
        {S::BounceNavMesh, 11,
         [](AI_Controller* s) {
             if (auto* t = As<AI_BounceNavMesh>(s)) {
                 EXPECT_EQ(t->m_ProbeRadius, 2.0f);
                 EXPECT_EQ(t->m_TurnRate, 3.0f);
                 EXPECT_EQ(t->m_HitAnimation, 4u);
             }
         }},
        {S::Fall, 130,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Fall>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 EXPECT_EQ(t->m_MinHeight, 3.0f);
                 // No argument feeds this pointer; a newly built fall has no carrier.
                 EXPECT_EQ(t->m_pCarrier, nullptr);
             }
         }},
        {S::FollowPath, 15,
         [](AI_Controller* s) {
             if (auto* t = As<AI_FollowPath>(s)) {
                 EXPECT_EQ(t->m_Controller.m_PathId, 2u);
                 EXPECT_EQ(t->m_Speed, 3.0f);
                 // Rules out the network path class, which As would let through if it derives from
                 // this one.
                 EXPECT_EQ(dynamic_cast<AI_FollowNetworkPath*>(s), nullptr);
             }
         }},
        {S::FollowFlyingPath, 15,
         [](AI_Controller* s) {
             if (auto* t = As<AI_FollowFlyingPath>(s)) {
                 EXPECT_EQ(t->m_Speed, 3.0f);
                 // The animation is the fourth argument and the speed the second. The first and
                 // third are not compared here.
                 EXPECT_EQ(t->m_Animation, 5u);
             }
         }},
    };
    for (const Case& k : cases) {
        // Adds the state's number to every failure reported inside this pass, including those
        // raised in the check functions, which otherwise would not tell which case they belong to.
        SCOPED_TRACE(int(k.state));
        // CreateState hands over a new state that the caller must delete, and the unique_ptr does
        // so at the end of each pass. These states are built with no turret.
        std::unique_ptr<AI_Controller> state(XMonsterBuilder::CreateState(c, nullptr, Row(k.state)));
        // The lines below dereference the state, so a null one ends the whole test here and the
        // remaining cases do not run.
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->m_pOwner, c);
        EXPECT_EQ(state->m_BasePriority, k.priority);
        k.check(state.get());
    }
}

// The turret states drive the turret (nothing without one): pitched attack, tracking,
// shutting down and starting up.
TEST_F(MonsterBuildTest, TurretStatesTakeTheRowsArgumentsInOrder)
{
    struct Case {
        S state;
        uint8_t priority;
        std::function<void(AI_Controller*)> check;
    };
    const Case cases[] = {
        {S::PitchedTurretAttack, 50,
         [](AI_Controller* s) {
             if (auto* t = As<AI_PitchedTurretAttack>(s)) {
                 // This state uses ten arguments, 2 to 11. Only the third and fourth are
                 // distances, giving 4 * 4 = 16 and 5 * 5 = 25; the angles, pitches and rate keep
                 // their plain values.
                 EXPECT_EQ(t->m_Pitch, 2u);
                 EXPECT_EQ(t->m_Attack, 3u);
                 EXPECT_EQ(t->m_MinRangeSq, 16.0f);
                 EXPECT_EQ(t->m_MaxRangeSq, 25.0f);
                 EXPECT_EQ(t->m_MaxAngle, 6.0f);
                 EXPECT_EQ(t->m_RestPitch, 7.0f);
                 EXPECT_EQ(t->m_FiringPitch, 8.0f);
                 EXPECT_EQ(t->m_PitchRate, 9.0f);
                 EXPECT_EQ(t->m_RaiseSound, 10u);
                 EXPECT_EQ(t->m_LowerSound, 11u);
             }
         }},
        {S::TrackTarget, 30,
         [](AI_Controller* s) {
             if (auto* t = As<AI_TrackTarget>(s)) {
                 EXPECT_EQ(t->m_IgnoredDistanceSq, 4.0f);
                 EXPECT_EQ(t->m_Animation, 3u);
             }
         }},
        {S::Deactivate, 90,
         [](AI_Controller* s) {
             if (auto* t = As<AI_Deactivate>(s)) {
                 EXPECT_EQ(t->m_Animation, 2u);
                 EXPECT_EQ(t->m_RangeSq, 9.0f);
                 // A whole number again, kept as 4 rather than turned into 0 or 1.
                 EXPECT_EQ(t->m_KeepAiming, 4);
             }
         }},
        {S::Activate, 90, [](AI_Controller* s) { if (auto* t = As<AI_Activate>(s)) { EXPECT_EQ(t->m_Animation, 2u); } }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.state));
        // The character alone is not enough for these states: with a null turret the answer is
        // null, even though c is a valid owner for the other classes.
        EXPECT_EQ(XMonsterBuilder::CreateState(c, nullptr, Row(k.state)), nullptr);
        std::unique_ptr<AI_Controller> state(XMonsterBuilder::CreateState(c, turret, Row(k.state)));
        ASSERT_NE(state, nullptr);
        // The owner is the turret, although c was passed as well.
        EXPECT_EQ(state->m_pOwner, turret);
        EXPECT_EQ(state->m_BasePriority, k.priority);
        k.check(state.get());
    }
}

// A periodic idle takes as many animations as its count (from the third argument on),
// at most the eight the row holds and none for a negative count.
TEST_F(MonsterBuildTest, PeriodicIdleAnimationsByTheCount)
{
    struct Case {
        double count;
        // With Row's values, argument index 2 holds 4 and index 9 holds 11. A count of 3 therefore
        // gives 4, 5, 6, and a count of 20 stops at the same eight animations as a count of 8.
        std::vector<HashCode> animations;
    } cases[] = {{3, {4, 5, 6}}, {8, {4, 5, 6, 7, 8, 9, 10, 11}}, {20, {4, 5, 6, 7, 8, 9, 10, 11}}, {-1, {}}, {0, {}}};
    for (const Case& k : cases) {
        XMonsterStateRow row = Row(S::PeriodicIdle);
        // Replaces the 3 that Row put in the second argument. The interval before it and the
        // animations after it stay as Row set them.
        row.m_Args[1] = k.count;
        std::unique_ptr<AI_Controller> state(XMonsterBuilder::CreateState(c, nullptr, row));
        auto* idle = As<AI_PeriodicIdle>(state.get());
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->m_BasePriority, 22);
        // The interval is stored as the row's 2, neither squared nor turned into frames.
        EXPECT_EQ(idle->m_Interval, 2);
        // Copied into a vector so that length, order and values are compared in one step. An empty
        // list must compare equal for the counts 0 and -1.
        std::vector<HashCode> got(idle->m_Animations.begin(), idle->m_Animations.end());
        EXPECT_EQ(got, k.animations) << k.count;
    }
}

// A network path walks the row's count of points (spread 0), or with a drawn count 2 + a
// draw of 0 to 2: over many builds each of 2, 3 and 4.
TEST_F(MonsterBuildTest, NetworkPathCountGivenOrDrawn)
{
    XMonsterStateRow row = Row(S::FollowNetworkPath);
    row.m_Args[2] = 7;
    // Row would leave 5 as the spread. Zero makes the count exact, so the state must hold 7.
    row.m_Args[3] = 0;
    std::unique_ptr<AI_Controller> state(XMonsterBuilder::CreateState(c, nullptr, row));
    auto* path = As<AI_FollowNetworkPath>(state.get());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->m_BasePriority, 15);
    EXPECT_EQ(path->m_Controller.m_PathId, 2u);
    EXPECT_EQ(path->m_Speed, 3.0f);
    EXPECT_EQ(path->m_PointCount, 7);
    // The row still says 7 points with spread 0, but with this set the count is drawn instead and
    // the 7 plays no part.
    row.m_RandomCount = 1;
    std::set<int32_t> counts;
    // If the three counts are equally likely, the chance that 60 builds miss one of them is about
    // 3 * (2/3)^60, less than one in ten billion.
    for (int i = 0; i < 60; ++i) {
        std::unique_ptr<AI_Controller> drawn(XMonsterBuilder::CreateState(c, nullptr, row));
        counts.insert(static_cast<AI_FollowNetworkPath*>(drawn.get())->m_PointCount);
    }
    // Comparing whole sets checks both directions: each of the three counts turned up, and nothing
    // outside 2 to 4 did.
    EXPECT_EQ(counts, (std::set<int32_t>{2, 3, 4}));
}

// A run: each row's state goes to its list in order, with the row's cooldown, base
// priority and attack flags; a group parent is the last earlier state of the named class
// in the same list; members join the attack group made last instead of a list; a turret
// state without a turret is left out. The parts are attached first (mode 1: transform
// flags 9) and a row's channel is its part's animator.
TEST_F(MonsterBuildTest, RunBuildsTheRowsIntoTheLists)
{
    using TestSupport::GameDataSet;
    constexpr HashCode kBone = 0x0E000064;
    // The two parts differ only in the last field, the mode. The row's Part number is an index
    // into this array.
    const XMonsterPart parts[] = {{GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity, kBone, 0, 0, 1},
                                  {GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity, kBone, 0, 0, 0}};
    // Where the rows should end up: 0, 1, 2, 3, 8 and 9 in the main list, 6, 10 and 11 in the
    // second list, 4 and 5 in the attack group, and 7 nowhere. Adding or moving a row shifts the
    // positions used in the checks below.
    const XMonsterStateRow rows[] = {
        /* 0 */ Row(S::PursueNavMesh),
        /* 1 */ Row(S::Attack).Cooldown(30).Priority(77).Flags(0x8),
        /* 2 */ Row(S::JumpTurn).Parent(S::PursueNavMesh).Part(1),
        /* 3 */ Row(S::AttackGroup).Cooldown(60),
        /* 4 */ Row(S::Attack).Member().Part(0),
        /* 5 */ Row(S::TurnAttack).Member().Flags(0x2),
        /* 6 */ Row(S::PursueNavMesh).Second(),
        /* 7 */ Row(S::PitchedTurretAttack),
        /* 8 */ Row(S::PursueNavMesh),
        /* 9 */ Row(S::JumpTurn).Parent(S::PursueNavMesh),
        /* 10 */ Row(S::Idle).Second(),
        /* 11 */ Row(S::JumpTurn).Parent(S::Attack).Second(),
    };
    // The lists may already hold states, so the counts before the run serve as the base for every
    // position and total below.
    const int mainBefore = c->m_MainList.GetCount(), secondBefore = c->m_SecondList.GetCount();
    // Carries the attack group out of one run and into the next. It starts null, and the run sets
    // it when it builds row 3.
    AI_Controller* group = nullptr;
    // The run succeeds even though row 7 cannot be built without a turret; a skipped row is not a
    // failure.
    ASSERT_TRUE(XMonsterBuilder::Run(c, nullptr, MakeMonsterBuild(parts, rows), &group));
    ASSERT_NE(c->GetExtraAnimator(0), nullptr);
    ASSERT_NE(c->GetExtraAnimator(1), nullptr);
    EXPECT_EQ(c->GetExtraAnimator(0)->m_TransformFlags, 9);
    // Mode 0 leaves the flags at 1, where mode 1 gave 9, a difference of 8.
    EXPECT_EQ(c->GetExtraAnimator(1)->m_TransformFlags, 1);

    // The totals are fatal checks because the lookups below index the lists by position.
    ASSERT_EQ(c->m_MainList.GetCount() - mainBefore, 6);
    ASSERT_EQ(c->m_SecondList.GetCount() - secondBefore, 3);
    auto main = [&](int i) { return c->m_MainList.At(mainBefore + i); };
    auto second = [&](int i) { return c->m_SecondList.At(secondBefore + i); };
    // Row 1.
    auto* attack = As<AI_Attack>(main(1));
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->m_Cooldown, 30u);
    EXPECT_EQ(attack->m_BasePriority, 77);
    EXPECT_EQ(attack->m_AttackFlags, 0x8u);
    // A row that names no part stays on the main channel.
    EXPECT_EQ(attack->m_Channel, AI_Controller::kMainChannel);
    // Rows 0 and 2: the jump turn follows the pursuit, on part 1's channel.
    As<AI_PursueNavMesh>(main(0));
    auto* jump = As<AI_JumpTurn>(main(2));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->m_pGroupParent, main(0));
    EXPECT_EQ(jump->m_Channel, 1);
    EXPECT_EQ(jump->m_Cooldown, 0u);
    // With no priority in the row the class's own 70 remains, while row 1 replaced the 50 of its
    // class with 77.
    EXPECT_EQ(jump->m_BasePriority, 70);
    // Row 3 and its members 4 and 5.
    auto* attackGroup = As<AI_AttackGroup>(main(3));
    ASSERT_NE(attackGroup, nullptr);
    // The run reports the same object that it put in the main list.
    EXPECT_EQ(group, attackGroup);
    EXPECT_EQ(attackGroup->m_Cooldown, 60u);
    ASSERT_EQ(attackGroup->m_Children.GetCount(), 2);
    auto* member = As<AI_Attack>(attackGroup->m_Children[0]);
    ASSERT_NE(member, nullptr);
    // Part 0 is a real part, so the channel is 0 and not the main channel a row without a part
    // would get.
    EXPECT_EQ(member->m_Channel, 0);
    EXPECT_EQ(member->m_AttackFlags, 0u);
    auto* turnAttack = As<AI_TurnAttack>(attackGroup->m_Children[1]);
    ASSERT_NE(turnAttack, nullptr);
    EXPECT_EQ(turnAttack->m_AttackFlags, 0x2u);
    // Row 6 goes to the second list, row 7 nowhere; rows 8 and 9: the later pursuit is the
    // parent.
    As<AI_PursueNavMesh>(second(0));
    // Row 8 is the fifth state in the main list, since rows 4 to 7 added nothing to it.
    As<AI_PursueNavMesh>(main(4));
    auto* laterJump = As<AI_JumpTurn>(main(5));
    ASSERT_NE(laterJump, nullptr);
    // Two pursuits precede row 9 in this list. The search takes the nearer one, main(4), and not
    // main(0), which row 2 was given.
    EXPECT_EQ(laterJump->m_pGroupParent, main(4));
    // Rows 10 and 11: no attack in the second list, so no parent.
    As<AI_Idle>(second(1));
    auto* secondJump = As<AI_JumpTurn>(second(2));
    ASSERT_NE(secondJump, nullptr);
    // The attacks of rows 1 and 4 are in the main list and in the group, and neither counts for a
    // row in the second list. The state is still built, only without a parent.
    EXPECT_EQ(secondJump->m_pGroupParent, nullptr);

    // A later run's members join the group kept from the first; without it they go to
    // the list.
    const XMonsterStateRow more[] = {Row(S::Attack).Member()};
    ASSERT_TRUE(XMonsterBuilder::Run(c, nullptr, MakeMonsterBuild(more), &group));
    EXPECT_EQ(attackGroup->m_Children.GetCount(), 3);
    // The new attack became the group's third child, so the main list still has the six states of
    // the first run.
    EXPECT_EQ(c->m_MainList.GetCount() - mainBefore, 6);
    // Without the group pointer the same row lands in the main list, which grows from 6 to 7 while
    // the group stays at three children.
    ASSERT_TRUE(XMonsterBuilder::Run(c, nullptr, MakeMonsterBuild(more)));
    EXPECT_EQ(attackGroup->m_Children.GetCount(), 3);
    EXPECT_EQ(c->m_MainList.GetCount() - mainBefore, 7);
}

// A part that cannot be attached builds nothing: the run answers false with no state.
TEST_F(MonsterBuildTest, RunWithAMissingPartBuildsNothing)
{
    using TestSupport::GameDataSet;
    // The first part is the one that attached in the run above and the second names another file.
    // One part that fails is enough to fail the run, even after a good one.
    const XMonsterPart parts[] = {{GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity, 0x0E000064, 0, 0, 1},
                                  {0x01000777, GameDataSet::kCharacterEntity, 0x0E000064, 0, 0, 1}};
    // One row for each list, so that the unchanged counts below say something about both.
    const XMonsterStateRow rows[] = {Row(S::Idle), Row(S::Patrol).Second()};
    const int mainBefore = c->m_MainList.GetCount(), secondBefore = c->m_SecondList.GetCount();
    EXPECT_FALSE(XMonsterBuilder::Run(c, nullptr, MakeMonsterBuild(parts, rows)));
    // Parts are attached before states are built, so a failed part leaves both lists at their
    // earlier length.
    EXPECT_EQ(c->m_MainList.GetCount(), mainBefore);
    EXPECT_EQ(c->m_SecondList.GetCount(), secondBefore);
}
