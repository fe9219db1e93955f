/*
 * Describes the monster kinds as data and turns that data into AI states. Each kind's rows sit in
 * a constant table, a kBuild object wraps the table, and BuildBehaviour hands it to
 * XMonsterBuilder::Run. The jail bots run a shared table first and their own second, joined by
 * m_pAttackGroup, while the animation test bot makes its rows at run time from the animations it
 * finds. Two mine and armoured kinds also add path or pursuit states in OnSpawned. The end of the
 * code lists the class records, which FindClass searches by name.
 */
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/ai/AI_FollowFlyingPath.h"
#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Code/Game/ai/XItemHandler_Test_Monster.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Kordwell/app/KWFrameRate.h"

#include <cstring>

// Each record points to its parent's record, so the second template argument must name the real
// base class. The factory is a template that constructs the class with no arguments, so a kind
// listed here must be default constructible and not abstract. The records are built by a constexpr
// function from addresses and literals, so they are ready before any run-time initialisation.
const KWClassRecord XItemHandler_Monster_Dogbot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_Dogbot, XItemHandler_Monster>("XItemHandler_Monster_Dogbot");
const KWClassRecord XItemHandler_Monster_2Rockets::s_Class =
    MonsterClassRecord<XItemHandler_Monster_2Rockets, XItemHandler_Monster>("XItemHandler_Monster_2Rockets");
const KWClassRecord XItemHandler_Monster_SpikeBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_SpikeBot, XItemHandler_Monster>("XItemHandler_Monster_SpikeBot");
const KWClassRecord XItemHandler_Monster_SawBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_SawBot, XItemHandler_Monster>("XItemHandler_Monster_SawBot");
const KWClassRecord XItemHandler_Monster_ShuntBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_ShuntBot, XItemHandler_Monster>("XItemHandler_Monster_ShuntBot");
// The parent is the ShuntBot record, so a walk up the parents from the boss meets ShuntBot before
// Monster. That relation covers the class only: the boss has a state table of its own.
const KWClassRecord XItemHandler_Monster_ShuntBot_Boss::s_Class =
    MonsterClassRecord<XItemHandler_Monster_ShuntBot_Boss, XItemHandler_Monster_ShuntBot>("XItemHandler_Monster_ShuntBot_Boss");
const KWClassRecord XItemHandler_Monster_JailBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_JailBot, XItemHandler_Monster>("XItemHandler_Monster_JailBot");
// Both jail bot sizes hang below the JailBot record, matching the shared BuildBehaviour that they
// call first.
const KWClassRecord XItemHandler_Monster_JailBotNormal::s_Class =
    MonsterClassRecord<XItemHandler_Monster_JailBotNormal, XItemHandler_Monster_JailBot>("XItemHandler_Monster_JailBotNormal");
const KWClassRecord XItemHandler_Monster_JailBotLarge::s_Class =
    MonsterClassRecord<XItemHandler_Monster_JailBotLarge, XItemHandler_Monster_JailBot>("XItemHandler_Monster_JailBotLarge");
const KWClassRecord XItemHandler_Monster_ConstructionBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_ConstructionBot, XItemHandler_Monster>("XItemHandler_Monster_ConstructionBot");
const KWClassRecord XItemHandler_Monster_GuardBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_GuardBot, XItemHandler_Monster>("XItemHandler_Monster_GuardBot");
const KWClassRecord XItemHandler_Monster_ShieldBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_ShieldBot, XItemHandler_Monster>("XItemHandler_Monster_ShieldBot");
const KWClassRecord XItemHandler_Monster_SecurityBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_SecurityBot, XItemHandler_Monster>("XItemHandler_Monster_SecurityBot");
const KWClassRecord XItemHandler_Monster_EB07_MineBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB07_MineBot, XItemHandler_Monster>("XItemHandler_Monster_EB07_MineBot");
const KWClassRecord XItemHandler_Monster_ThiefBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_ThiefBot, XItemHandler_Monster>("XItemHandler_Monster_ThiefBot");
const KWClassRecord XItemHandler_Monster_SpinTop::s_Class =
    MonsterClassRecord<XItemHandler_Monster_SpinTop, XItemHandler_Monster>("XItemHandler_Monster_SpinTop");
const KWClassRecord XItemHandler_Monster_EQ02_MineBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EQ02_MineBot, XItemHandler_Monster>("XItemHandler_Monster_EQ02_MineBot");
const KWClassRecord XItemHandler_Monster_Sweeper::s_Class =
    MonsterClassRecord<XItemHandler_Monster_Sweeper, XItemHandler_Monster>("XItemHandler_Monster_Sweeper");
const KWClassRecord XItemHandler_Monster_MalfBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_MalfBot, XItemHandler_Monster>("XItemHandler_Monster_MalfBot");
const KWClassRecord XItemHandler_Monster_EW07_Dodgem::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW07_Dodgem, XItemHandler_Monster>("XItemHandler_Monster_EW07_Dodgem");
const KWClassRecord XItemHandler_Monster_EW09_Armoured::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW09_Armoured, XItemHandler_Monster>("XItemHandler_Monster_EW09_Armoured");
const KWClassRecord XItemHandler_Monster_Wheeled::s_Class =
    MonsterClassRecord<XItemHandler_Monster_Wheeled, XItemHandler_Monster>("XItemHandler_Monster_Wheeled");
const KWClassRecord XItemHandler_Monster_EB11_MagnaBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB11_MagnaBot, XItemHandler_Monster>("XItemHandler_Monster_EB11_MagnaBot");
// The parent here is Wheeled, not Monster directly, so this chain has one step more than that of
// most kinds above.
const KWClassRecord XItemHandler_Monster_EB10_RollerBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB10_RollerBot, XItemHandler_Monster_Wheeled>("XItemHandler_Monster_EB10_RollerBot");
const KWClassRecord XItemHandler_Monster_EW08_Flambe::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW08_Flambe, XItemHandler_Monster>("XItemHandler_Monster_EW08_Flambe");
// Flambe is the parent of the large kind, so a search up the parents for Flambe also accepts
// FlambeLarge.
const KWClassRecord XItemHandler_Monster_EW08_FlambeLarge::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW08_FlambeLarge, XItemHandler_Monster_EW08_Flambe>("XItemHandler_Monster_EW08_FlambeLarge");
const KWClassRecord XItemHandler_Monster_EQ04_Mine::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EQ04_Mine, XItemHandler_Monster>("XItemHandler_Monster_EQ04_Mine");
const KWClassRecord XItemHandler_Monster_EF01_Mine::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EF01_Mine, XItemHandler_Monster>("XItemHandler_Monster_EF01_Mine");
// The same arrangement as the large Flambe: the record's parent is the smaller mine.
const KWClassRecord XItemHandler_Monster_EF01_MineLarge::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EF01_MineLarge, XItemHandler_Monster_EF01_Mine>("XItemHandler_Monster_EF01_MineLarge");
const KWClassRecord XItemHandler_Monster_EQ03_Spider::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EQ03_Spider, XItemHandler_Monster>("XItemHandler_Monster_EQ03_Spider");
const KWClassRecord XItemHandler_Monster_EB12_EvilBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB12_EvilBot, XItemHandler_Monster>("XItemHandler_Monster_EB12_EvilBot");
const KWClassRecord XItemHandler_Monster_EW10_Minion::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW10_Minion, XItemHandler_Monster>("XItemHandler_Monster_EW10_Minion");
const KWClassRecord XItemHandler_Monster_EB14_Minion::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB14_Minion, XItemHandler_Monster>("XItemHandler_Monster_EB14_Minion");
const KWClassRecord XItemHandler_Monster_EB13_KnightBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB13_KnightBot, XItemHandler_Monster>("XItemHandler_Monster_EB13_KnightBot");
const KWClassRecord XItemHandler_Monster_EB15_Launcher::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB15_Launcher, XItemHandler_Monster>("XItemHandler_Monster_EB15_Launcher");
const KWClassRecord XItemHandler_Monster_EB16_KnuckleBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EB16_KnuckleBot, XItemHandler_Monster>("XItemHandler_Monster_EB16_KnuckleBot");
const KWClassRecord XItemHandler_Monster_EW11_FatBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EW11_FatBot, XItemHandler_Monster>("XItemHandler_Monster_EW11_FatBot");
const KWClassRecord XItemHandler_Monster_EF03_EvilBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EF03_EvilBot, XItemHandler_Monster>("XItemHandler_Monster_EF03_EvilBot");
const KWClassRecord XItemHandler_Monster_EM07_PiranhaBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EM07_PiranhaBot, XItemHandler_Monster>("XItemHandler_Monster_EM07_PiranhaBot");
const KWClassRecord XItemHandler_Monster_TestAnimBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_TestAnimBot, XItemHandler_Monster>("XItemHandler_Monster_TestAnimBot");

namespace {

using S = XMonsterState;

// The catalogue's names for the rows of each state class.
#define MONSTER_ROW(Name)                                      \
    template <class... A>                                      \
    constexpr XMonsterStateRow Name(A... a)                    \
    {                                                          \
        return MonsterState(XMonsterState::Name, a...);        \
    }
// Each line makes a constexpr function that forwards its arguments to MonsterState with the state
// of the same name. A state needs its line here before a table can use it by its short name. The
// wrapper takes arguments of any number and type, so it gives no check of its own on their order.
MONSTER_ROW(Idle)
MONSTER_ROW(Patrol)
MONSTER_ROW(Pursue)
MONSTER_ROW(PursueNavMesh)
MONSTER_ROW(StalkNavMesh)
MONSTER_ROW(PatrolNavMesh2)
MONSTER_ROW(PeriodicIdle)
MONSTER_ROW(AlertIdle)
MONSTER_ROW(TurnToFace)
MONSTER_ROW(Attack)
MONSTER_ROW(AttackGroup)
MONSTER_ROW(TurnAttack)
MONSTER_ROW(ChargeAttack)
MONSTER_ROW(LoopAttack)
MONSTER_ROW(HeadtrackAttack)
MONSTER_ROW(MovingAttack)
MONSTER_ROW(PitchedTurretAttack)
MONSTER_ROW(Hit)
MONSTER_ROW(HitFatal)
MONSTER_ROW(ScrambledHit)
MONSTER_ROW(ElectroHit)
MONSTER_ROW(MagneticHit)
MONSTER_ROW(MagneticHitAnimationOnly)
MONSTER_ROW(Defend)
MONSTER_ROW(JumpTurn)
MONSTER_ROW(CircleTarget)
MONSTER_ROW(Flee)
MONSTER_ROW(FleeNavMesh)
MONSTER_ROW(BounceNavMesh)
MONSTER_ROW(Fall)
MONSTER_ROW(TrackTarget)
MONSTER_ROW(Deactivate)
MONSTER_ROW(Activate)
MONSTER_ROW(FollowNetworkPath)
#undef MONSTER_ROW

// The five reactions most kinds share, with the hit states' turn rate.
#define MONSTER_REACTIONS(turnRate)                                                        \
    Hit(0x09000029, 0x0900002A, 0, 0, turnRate, 0, 0),                                    \
        HitFatal(0x09000033, 0x09000032, 0, 0, turnRate, 0, 0),                           \
        ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0), ElectroHit(0x0900007D), \
        MagneticHit(0x090000E9, 0)

constexpr double kPi = 3.141593, kTwoPi = 6.283185, kFourPi = 12.56637, kEightPi = 25.13274;
// Angles in the tables are in radians: 15 degrees times pi over 180 is 0.2617994. They are double
// like the other fractions in the rows.
constexpr double kDeg1 = 0.01745329, kDeg15 = 0.2617994, kDeg30 = 0.5235988, kDeg45 = 0.7853982;

// The hit reactions are written out because Hit turns at kEightPi and HitFatal at kFourPi, and the
// shared macro has one rate for both. JumpTurn names PursueNavMesh as its parent state, which
// stands earlier in this table. The kind has a single Attack row, so it needs no group.
constexpr XMonsterStateRow kDogbotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    Attack(0x09000027, 0, 2.0, kDeg15, 1, 0, 0, 1000.0),
    Hit(0x09000029, 0x0900002A, 0, 0, kEightPi, 0, 0),
    HitFatal(0x09000033, 0x09000032, 0, 0, kFourPi, 0, 0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
    PeriodicIdle(360, 5, 0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A),
    JumpTurn(0x09000026, 1.308997, 0.07853982, 1.0, 3.0).Parent(S::PursueNavMesh).Cooldown(60),
};

// Two TurnAttack rows are members of one attack group, with cooldowns of 120 and 30. Here, as in
// the other tables with members in this code, the AttackGroup row comes before the rows marked
// Member; keep that order when adding an attack.
constexpr XMonsterStateRow k2RocketsRows[] = {
    Patrol(0, 5, 0, -1.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(360, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    TurnAttack(0x09000025, 0x09000026, 1.9, 15.0, kDeg1, kPi, 1000.0).Cooldown(120).Member(),
    TurnAttack(0x09000027, 0x09000026, 0, 2.0, kDeg1, kPi, 1000.0).Cooldown(30).Member(),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0, 5.0),
};

// No attack or pursuit row appears here; Defend is what sets the kind apart. The second argument
// of PeriodicIdle is the number of animation ids after it, 5 here, and has to change with the
// list.
constexpr XMonsterStateRow kSpikeBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(120, 5, 0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A),
    MONSTER_REACTIONS(kFourPi),
    Defend(0x0900002F, 0x09000031, 0x09000030, 7.0, 10.0, 0x090000EA),
};

// Three attacks share the group. The cooldown of 60 belongs to the third member alone, not to the
// group row.
constexpr XMonsterStateRow kSawBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(120, 1, 0x09000006),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000037, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(60).Member(),
    StalkNavMesh(5.0, 7.5, 0, 0),
};

// Hit and HitFatal leave their first place zero and fill the third and fourth, which the shared
// macro sets to zero, so the reactions are written out. The single ChargeAttack stands without a
// group.
constexpr XMonsterStateRow kShuntBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    PatrolNavMesh2(20.0),
    StalkNavMesh(6.0, 8.0, 0, 0),
    PeriodicIdle(120, 2, 0x09000006, 0x09000007),
    Hit(0, 0x0900002A, 0x0900003C, 0x0900003D, kFourPi, 0, 0),
    HitFatal(0, 0x09000032, 0x0900003A, 0x0900003B, kFourPi, 0, 0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
    ChargeAttack(0, 10.0, 0.08726646, 0x09000027, 0x09000038, 0x09000039, 0x09000037, 1).Flags(0x1),
};

// This table is complete in itself: the boss does not run the ShuntBot table as well. HitFatal is
// its one reaction row, so the plain, scrambled, electric and magnetic reactions of ShuntBot are
// not built for it. Its charge has 25.0 and 1 degree where ShuntBot has 10.0 and 5 degrees.
constexpr XMonsterStateRow kShuntBotBossRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    PatrolNavMesh2(20.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PeriodicIdle(120, 2, 0x09000006, 0x09000007),
    HitFatal(0, 0x09000032, 0x0900003A, 0x0900003B, kFourPi, 0, 0),
    ChargeAttack(0, 25.0, kDeg1, 0x09000027, 0x09000038, 0x09000039, 0x09000037, 1).Flags(0x1),
};

// The AttackGroup row has no members here; the tables of the normal and large kinds supply them in
// a second run. The reactions match the shared macro at kFourPi, but the group row stands between
// two of them.
constexpr XMonsterStateRow kJailBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    PatrolNavMesh2(20.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PeriodicIdle(180, 4, 0x09000006, 0x09000007, 0x09000008, 0x09000009),
    Hit(0x09000029, 0x0900002A, 0, 0, kFourPi, 0, 0),
    HitFatal(0x09000033, 0x09000032, 0, 0, kFourPi, 0, 0),
    AttackGroup(),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
};

// These rows are an addition to the JailBot rows and rely on the group made there. The angle
// 0.122173 is 7 degrees, in the place where the first attack has 15.
constexpr XMonsterStateRow kJailBotNormalRows[] = {
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 2.0, 4.0, 0.122173, 1, 0, 0, 1000.0).Cooldown(30).Member(),
};

// One member only, again for the group of the JailBot table; everything else the large kind does
// comes from the shared rows.
constexpr XMonsterStateRow kJailBotLargeRows[] = {
    Attack(0x09000025, 0, 3.0, kDeg15, 1, 0, 0, 1000.0).Member(),
};

// The second attack alone carries a cooldown, 120, so the first has none set in its row.
constexpr XMonsterStateRow kConstructionBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    PatrolNavMesh2(20.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 1.0, 3.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
};

// The group row has a cooldown of 60 and so does its single member, so changing one leaves the
// other in force. CircleTarget takes part in place of a periodic idle.
constexpr XMonsterStateRow kGuardBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PatrolNavMesh2(20.0),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup().Cooldown(60),
    TurnAttack(0x09000025, 0x09000003, 0, 12.0, kDeg1, kTwoPi, 1000.0).Cooldown(60).Member(),
    CircleTarget(15.0, 18.0, 10.0, 2),
};

// The close attack has an angle of 5 degrees (0.08726646). The last argument of the TurnAttack is
// 1.0, where most other attack rows have 1000.0.
constexpr XMonsterStateRow kShieldBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, 0.08726646, 1, 0, 0, 1000.0).Member(),
    TurnAttack(0x09000027, 0x09000003, 2.0, 15.0, kDeg1, kTwoPi, 1.0).Cooldown(30).Member(),
};

// Both attacks use 30 degrees where most kinds have 15, and the second carries a cooldown of 120.
constexpr XMonsterStateRow kSecurityBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg30, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 3.0, 4.5, kDeg30, 1, 0, 0, 1000.0).Cooldown(120).Member(),
};

// FleeNavMesh takes the place of the pursue and stalk rows that the fighting kinds have.
// Priority(81) is set on the plain Attack only; the LoopAttack next to it keeps whatever priority
// its state starts with.
constexpr XMonsterStateRow kEB07MineBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kFourPi),
    FleeNavMesh(12.0, 16.0),
    AttackGroup(),
    Attack(0x09000025, 0, 15.0, kPi, 1, 0, 0, 1000.0).Cooldown(120).Priority(81).Member(),
    LoopAttack(5.0, 19.0, kDeg45, 0x0900003E, 0x0900003F, 0x09000040, 5, kPi, 1).Cooldown(120).Member(),
};

// The group made by this table is the one BuildBehaviour stores in m_pAttackGroup, so removing the
// AttackGroup row would also take away the cooldown that the spin reads.
constexpr XMonsterStateRow kThiefBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 1.0, 3.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    StalkNavMesh(5.0, 7.5, 0, 0),
};

// No attack row and no plain Hit row. The animation 0x09000029, which the shared macro gives to
// Hit, is used by BounceNavMesh here. HitFatal ends in 1 and 1.0 instead of two zeros, so the
// macro does not fit.
constexpr XMonsterStateRow kSpinTopRows[] = {
    Patrol(0, 5, 0, -1.0),
    BounceNavMesh(0.8, kFourPi, 0x09000029),
    HitFatal(0x09000033, 0x09000032, 0, 0, kFourPi, 1, 1.0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
};

// Uses Flee, not the FleeNavMesh of the EB07 mine bot. The group has one member, and here the
// LoopAttack is the row with Priority(81).
constexpr XMonsterStateRow kEQ02MineBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    Flee(12.0, 16.0),
    AttackGroup(),
    LoopAttack(5.0, 19.0, kDeg45, 0x0900003E, 0x0900003F, 0x09000040, 3, kPi, 1).Cooldown(120).Priority(81).Member(),
    MONSTER_REACTIONS(kPi),
};

// Unlike the tables just above, this one has no Patrol row; wandering is left to PatrolNavMesh2.
constexpr XMonsterStateRow kSweeperRows[] = {
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PatrolNavMesh2(20.0),
    MONSTER_REACTIONS(kFourPi),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 2.0, 4.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
};

// There is no plain Hit row, and HitFatal has one animation and a zero turn rate, so the macro is
// not used. This is also the one PursueNavMesh row in these tables whose second argument is not
// zero.
constexpr XMonsterStateRow kMalfBotRows[] = {
    Patrol(0, 5, 0, -1.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    PatrolNavMesh2(20.0),
    PursueNavMesh(1.5, 0x09000027, -100.0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
    AttackGroup(),
    Attack(0x09000025, 0, 4.5, kDeg30, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    Attack(0x09000037, 0, 1.5, kDeg30, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    HitFatal(0x09000033, 0, 0, 0, 0, 0, 0),
};

// A row marked Part(0) means the first entry of this array, so new entries belong after it, not
// before.
constexpr XMonsterPart kDodgemParts[] = {{0x0100003C, 0x03000012, 0x0E000070, 0x10000019, 0, 1}};
// ScrambledHit appears twice on purpose: once for the monster itself and once for part 0 with
// three other animations. The part also has its own Idle and Attack; all three of its rows are
// marked Second, which none of the monster's own rows are.
constexpr XMonsterStateRow kDodgemRows[] = {
    BounceNavMesh(1.1, kFourPi, 0x09000029),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    MagneticHit(0x090000E9, kPi),
    HitFatal(0x09000033, 0, 0, 0, kFourPi, 1, 1.0),
    Idle(0x09000087).Part(0).Second(),
    Attack(0x09000027, 0, 8.0, kTwoPi, 0, 0, 0, 1000.0).Part(0).Flags(0x2).Second(),
    ScrambledHit(0x0900008B, 0x0900008D, 0x0900008C, 3.0).Part(0).Second(),
};

// No reaction rows at all: the kind patrols and makes one moving attack. Its path states are not
// in the table; OnSpawned adds them when the spawner names a path.
constexpr XMonsterStateRow kArmouredRows[] = {
    Patrol(0, 6, 0.4, kPi),
    AttackGroup(),
    MovingAttack(0x09000025, 2.0, 4.0, kDeg30, 0.4, 1).Cooldown(60).Member(),
};

// Hit and HitFatal turn at rate 0 and no MagneticHit row exists, so the shared macro cannot be
// used. AlertIdle and TurnToFace carry the same pair, 12.0 and 13.0; a change to one alone sets
// them apart. The attack angle 0.01919862 is 1.1 degrees.
constexpr XMonsterStateRow kMagnaBotRows[] = {
    Patrol(0, 9, 0.4, kPi),
    AlertIdle(0x09000004, 0, 12.0, 13.0, kTwoPi),
    TurnToFace(kDeg1, kPi, 0, 12.0, 13.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    Attack(0x09000025, 0, 9.0, 0.01919862, 1, 0, 0, 1000.0),
    Hit(0x09000029, 0x0900002A, 0, 0, 0, 0, 0),
    HitFatal(0x09000033, 0x09000032, 0, 0, 0, 0, 0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    ElectroHit(0x0900007D),
};

// No navigation mesh state is used: Pursue and FollowNetworkPath do the moving. The path id
// 0x0B000049 is fixed in the row and does not come from the spawner.
constexpr XMonsterStateRow kRollerBotRows[] = {
    Patrol(0, 1, 0.1, -1.0),
    Pursue(60.0, 20.0),
    MovingAttack(0x09000027, 0, 3.0, kDeg15, 1.0, 1).Cooldown(30),
    Hit(0x09000029, 0x0900002A, 0, 0, kPi, 0, 0),
    HitFatal(0x09000033, 0x09000032, 0, 0, kPi, 0, 0),
    FollowNetworkPath(0x0B000049, 1.0, 2, 0).RandomCount().Priority(31),
};

// The single TurnAttack stands outside any group and holds its own cooldown of 60. The macro is
// used with the slower rate kPi.
constexpr XMonsterStateRow kFlambeRows[] = {
    Patrol(0, 3, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    PatrolNavMesh2(20.0),
    TurnAttack(0x09000027, 0x09000003, 0, 12.0, kDeg1, kTwoPi, 2.0).Cooldown(60),
    CircleTarget(15.0, 18.0, 10.0, 2),
    MONSTER_REACTIONS(kPi),
};

// Three rows make the whole kind: patrol, fall and pursue, with neither an attack nor a reaction
// to hits.
constexpr XMonsterStateRow kEQ04MineRows[] = {
    Patrol(0, 3, 0, -1.0),
    Fall(0x09000003, 0.5, 0, 0),
    Pursue(15.0, 1.0),
};

// Pursuit is left out of this table because OnSpawned decides it: a flying path when the spawner
// names one, otherwise a mesh pursuit. A PursueNavMesh row here would be built in both cases.
constexpr XMonsterStateRow kEF01MineRows[] = {
    Patrol(0, 3, 0, -1.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
    PatrolNavMesh2(20.0),
};

// Patrol is the one state here that moves the kind about. The group has a single member with a
// cooldown of 600, the longest in these tables, and there are no Hit or HitFatal rows.
constexpr XMonsterStateRow kSpiderRows[] = {
    Patrol(0, 7, 0, -1.0),
    ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0),
    AttackGroup(),
    TurnAttack(0x09000037, 0, 5.0, 15.0, kDeg15, 0, 1000.0).Cooldown(600).Member(),
    ElectroHit(0x0900007D),
    MagneticHit(0x090000E9, 0),
};

// Takes the five shared reactions at kTwoPi, half the rate that most of the earlier kinds pass.
constexpr XMonsterStateRow kEB12EvilBotRows[] = {
    Patrol(0, 3, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    AttackGroup(),
    Attack(0x09000025, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 1.3, 2.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    MONSTER_REACTIONS(kTwoPi),
};

// The minions' reactions take the second electric animation.
#define MINION_REACTIONS                                                                          \
    Hit(0x09000029, 0x0900002A, 0, 0, kFourPi, 0, 0), HitFatal(0x09000033, 0x09000032, 0, 0, kFourPi, 0, 0), \
        ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0), ElectroHit(0x090000B1), MagneticHit(0x090000E9, 0)

// The reactions differ from the shared macro at kFourPi in the ElectroHit animation alone. Both
// attacks carry a cooldown of 120 of their own, while the group has none.
constexpr XMonsterStateRow kEW10MinionRows[] = {
    Patrol(0, 3, 0, -1.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PatrolNavMesh2(20.0),
    AttackGroup(),
    Attack(0x09000025, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    Attack(0x09000027, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    MINION_REACTIONS,
};

// The same set of rows as the EW10 minion with other values: the pursuit ends in 5.0 instead of
// -100.0, StalkNavMesh names an animation, and the attacks have 2.0 where the other has 1.5.
constexpr XMonsterStateRow kEB14MinionRows[] = {
    Patrol(0, 3, 0, -1.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    Attack(0x09000027, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    MINION_REACTIONS,
};
#undef MINION_REACTIONS

// One part, as for the dodgem, so Part(0) is the only index the rows below may use.
constexpr XMonsterPart kKnightBotParts[] = {{0x0100004E, 0x03000012, 0x0E000070, 0x10000019, 0x1000001A, 0}};
// The LoopAttack belongs to part 0 and is marked Second, not Member, so it stays apart from the
// group of the three attacks above it.
constexpr XMonsterStateRow kKnightBotRows[] = {
    Patrol(0, 7, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    TurnAttack(0x09000027, 0x09000003, 3.0, 12.0, kDeg1, kTwoPi, 1000.0).Cooldown(60).Member(),
    Attack(0x09000037, 1.0, 3.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(60).Member(),
    MONSTER_REACTIONS(kTwoPi),
    LoopAttack(0, 8.0, kTwoPi, 0x0900003E, 0x0900003F, 0x09000040, -1, 0, 0).Part(0).Flags(0x2).Second(),
};

// Only the plain Attack is marked as a member. The TurnAttack stands beside the group with its own
// cooldown and flag, so the group's row does not govern it through membership.
constexpr XMonsterStateRow kLauncherRows[] = {
    Patrol(0, 7, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(7.0, 10.0, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kTwoPi),
    AttackGroup(),
    Attack(0x09000027, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    TurnAttack(0x09000025, 0, 2.0, 15.0, kDeg1, kTwoPi, 1000.0).Cooldown(120).Flags(0x8),
};

// Each attack has its own cooldown of 120 and the group row has none.
constexpr XMonsterStateRow kKnuckleBotRows[] = {
    Patrol(0, 7, 0, -1.0),
    PursueNavMesh(1.5, 0, 5.0),
    StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kTwoPi),
    AttackGroup(),
    Attack(0x09000025, 0, 1.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
    Attack(0x09000027, 0, 2.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(120).Member(),
};

// A group with one member: the cooldown of 60 sits on the member, whereas the guard bot sets one
// on the group row too.
constexpr XMonsterStateRow kFatBotRows[] = {
    Patrol(0, 7, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kPi),
    AttackGroup(),
    Attack(0x09000025, 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(60).Member(),
};

// The second attack alone has a cooldown, 60. The hit states turn at kPi, as for the fat bot.
constexpr XMonsterStateRow kEF03EvilBotRows[] = {
    Patrol(0, 7, 0, -1.0),
    PursueNavMesh(1.5, 0, -100.0),
    StalkNavMesh(5.0, 7.5, 0, 0),
    PatrolNavMesh2(20.0),
    PeriodicIdle(180, 2, 0x09000006, 0x09000007),
    MONSTER_REACTIONS(kPi),
    AttackGroup(),
    Attack(0x09000025, 0, 1.0, kDeg15, 1, 0, 0, 1000.0).Member(),
    Attack(0x09000027, 1.0, 1.5, kDeg15, 1, 0, 0, 1000.0).Cooldown(60).Member(),
};

// A single attack without a group. No patrol, pursuit or reaction is built for this kind from
// here, so any other behaviour has to come from elsewhere in the handler.
constexpr XMonsterStateRow kPiranhaBotRows[] = {
    Attack(0x09000027, 0, 8.0, kTwoPi, 0, 0, 0, 1000.0),
};

}  // namespace

// Each kBuild wraps the table passed as an array, so no row count has to be kept by hand when a
// row is added or taken out.
const XMonsterBuild XItemHandler_Monster_Dogbot::kBuild = MakeMonsterBuild(kDogbotRows);
const XMonsterBuild XItemHandler_Monster_2Rockets::kBuild = MakeMonsterBuild(k2RocketsRows);
const XMonsterBuild XItemHandler_Monster_SpikeBot::kBuild = MakeMonsterBuild(kSpikeBotRows);
const XMonsterBuild XItemHandler_Monster_SawBot::kBuild = MakeMonsterBuild(kSawBotRows);
const XMonsterBuild XItemHandler_Monster_ShuntBot::kBuild = MakeMonsterBuild(kShuntBotRows);
const XMonsterBuild XItemHandler_Monster_ShuntBot_Boss::kBuild = MakeMonsterBuild(kShuntBotBossRows);
const XMonsterBuild XItemHandler_Monster_JailBot::kBuild = MakeMonsterBuild(kJailBotRows);
// This kBuild and the next hide the one of JailBot inside their own classes. Nothing is merged
// here; the joining happens at run time in BuildBehaviour.
const XMonsterBuild XItemHandler_Monster_JailBotNormal::kBuild = MakeMonsterBuild(kJailBotNormalRows);
const XMonsterBuild XItemHandler_Monster_JailBotLarge::kBuild = MakeMonsterBuild(kJailBotLargeRows);
const XMonsterBuild XItemHandler_Monster_ConstructionBot::kBuild = MakeMonsterBuild(kConstructionBotRows);
const XMonsterBuild XItemHandler_Monster_GuardBot::kBuild = MakeMonsterBuild(kGuardBotRows);
const XMonsterBuild XItemHandler_Monster_ShieldBot::kBuild = MakeMonsterBuild(kShieldBotRows);
const XMonsterBuild XItemHandler_Monster_SecurityBot::kBuild = MakeMonsterBuild(kSecurityBotRows);
const XMonsterBuild XItemHandler_Monster_EB07_MineBot::kBuild = MakeMonsterBuild(kEB07MineBotRows);
const XMonsterBuild XItemHandler_Monster_ThiefBot::kBuild = MakeMonsterBuild(kThiefBotRows);
const XMonsterBuild XItemHandler_Monster_SpinTop::kBuild = MakeMonsterBuild(kSpinTopRows);
const XMonsterBuild XItemHandler_Monster_EQ02_MineBot::kBuild = MakeMonsterBuild(kEQ02MineBotRows);
const XMonsterBuild XItemHandler_Monster_Sweeper::kBuild = MakeMonsterBuild(kSweeperRows);
const XMonsterBuild XItemHandler_Monster_MalfBot::kBuild = MakeMonsterBuild(kMalfBotRows);
// A kind with parts passes the parts array first; without it the Part(0) rows would have no entry
// to refer to.
const XMonsterBuild XItemHandler_Monster_EW07_Dodgem::kBuild = MakeMonsterBuild(kDodgemParts, kDodgemRows);
const XMonsterBuild XItemHandler_Monster_EW09_Armoured::kBuild = MakeMonsterBuild(kArmouredRows);
const XMonsterBuild XItemHandler_Monster_EB11_MagnaBot::kBuild = MakeMonsterBuild(kMagnaBotRows);
const XMonsterBuild XItemHandler_Monster_EB10_RollerBot::kBuild = MakeMonsterBuild(kRollerBotRows);
const XMonsterBuild XItemHandler_Monster_EW08_Flambe::kBuild = MakeMonsterBuild(kFlambeRows);
const XMonsterBuild XItemHandler_Monster_EQ04_Mine::kBuild = MakeMonsterBuild(kEQ04MineRows);
const XMonsterBuild XItemHandler_Monster_EF01_Mine::kBuild = MakeMonsterBuild(kEF01MineRows);
const XMonsterBuild XItemHandler_Monster_EQ03_Spider::kBuild = MakeMonsterBuild(kSpiderRows);
const XMonsterBuild XItemHandler_Monster_EB12_EvilBot::kBuild = MakeMonsterBuild(kEB12EvilBotRows);
const XMonsterBuild XItemHandler_Monster_EW10_Minion::kBuild = MakeMonsterBuild(kEW10MinionRows);
const XMonsterBuild XItemHandler_Monster_EB14_Minion::kBuild = MakeMonsterBuild(kEB14MinionRows);
const XMonsterBuild XItemHandler_Monster_EB13_KnightBot::kBuild = MakeMonsterBuild(kKnightBotParts, kKnightBotRows);
const XMonsterBuild XItemHandler_Monster_EB15_Launcher::kBuild = MakeMonsterBuild(kLauncherRows);
const XMonsterBuild XItemHandler_Monster_EB16_KnuckleBot::kBuild = MakeMonsterBuild(kKnuckleBotRows);
const XMonsterBuild XItemHandler_Monster_EW11_FatBot::kBuild = MakeMonsterBuild(kFatBotRows);
const XMonsterBuild XItemHandler_Monster_EF03_EvilBot::kBuild = MakeMonsterBuild(kEF03EvilBotRows);
const XMonsterBuild XItemHandler_Monster_EM07_PiranhaBot::kBuild = MakeMonsterBuild(kPiranhaBotRows);

// kBuild is a static member, looked up in the class that the method belongs to and not in the
// object's actual class. That is why each kind needs its own copy of this line: an inherited
// method would run the parent's table.
void XItemHandler_Monster_Dogbot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_2Rockets::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_SpikeBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_SawBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_ShuntBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
// Runs the boss table only. The ShuntBot version is not called, so none of that table's rows are
// added.
void XItemHandler_Monster_ShuntBot_Boss::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_ConstructionBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_GuardBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_ShieldBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_SecurityBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB07_MineBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_SpinTop::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EQ02_MineBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_Sweeper::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_MalfBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EW07_Dodgem::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EW09_Armoured::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB11_MagnaBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB10_RollerBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EW08_Flambe::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EQ04_Mine::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EF01_Mine::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EQ03_Spider::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB12_EvilBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EW10_Minion::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB14_Minion::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB13_KnightBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB15_Launcher::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EB16_KnuckleBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EW11_FatBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EF03_EvilBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }
void XItemHandler_Monster_EM07_PiranhaBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }

// The shared rows make the attack group that the two kinds fill.
void XItemHandler_Monster_JailBot::BuildBehaviour()
{
    // Cleared before the run, so the pointer never keeps a group from an earlier build.
    m_pAttackGroup = nullptr;
    // The fourth argument is the place where the builder leaves the group, so that a later run can
    // put its members there.
    XMonsterBuilder::Run(this, nullptr, kBuild, &m_pAttackGroup);
}

void XItemHandler_Monster_JailBotNormal::BuildBehaviour()
{
    // The shared rows must come first, since they create the group that the next run fills. The
    // class name in front makes this a direct call; without it the virtual call would come back to
    // this method without end.
    XItemHandler_Monster_JailBot::BuildBehaviour();
    // Although the line reads like the one in JailBot, kBuild is the table of the normal kind
    // here, and m_pAttackGroup now goes in with the group already set.
    XMonsterBuilder::Run(this, nullptr, kBuild, &m_pAttackGroup);
}

void XItemHandler_Monster_JailBotLarge::BuildBehaviour()
{
    // As for the normal kind: shared rows first, then the large kind's single attack into the same
    // group.
    XItemHandler_Monster_JailBot::BuildBehaviour();
    XMonsterBuilder::Run(this, nullptr, kBuild, &m_pAttackGroup);
}

// The thief keeps its attack group: its spin reads the group's cooldown.
void XItemHandler_Monster_ThiefBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild, &m_pAttackGroup); }

namespace {

// Four times the speed of 0.1 that the base class gives its own path state.
constexpr float kArmouredPathSpeed = 0.4f;
constexpr uint8_t kArmouredPathPriority = 16, kFlyingPathPriority = 31;
// Stated per second and turned into a step per frame in OnSpawned.
constexpr float kFlyingPathUnitsPerSecond = 3.0f;

}  // namespace

// A second, faster path state at a lower priority after the monster's own.
void XItemHandler_Monster_EW09_Armoured::OnSpawned(XTrigger_AI_Character* trigger)
{
    // The base call goes first: it adds the slower path state and reads the character row. The new
    // state therefore follows it in the order of adding.
    XItemHandler_Monster::OnSpawned(trigger);
    XTrigger_AI_Character* spawner = GetSpawner();
    // The same path test as in the base class, so the second path state exists exactly when the
    // first was added.
    if (!spawner || !IsPathCode(spawner->GetPathId())) return;
    auto* follow = new AI_FollowPath;
    follow->Setup(this, spawner->GetPathId(), kArmouredPathSpeed);
    // The priority is set before the state is handed to AddController.
    follow->SetBasePriority(kArmouredPathPriority);
    AddController(follow, 0);
}

// With a path the mine flies it at 3 units a second (per frame at the spawn moment's
// frame rate), off the mesh and without gravity; without one it pursues on the mesh.
// Either way its hum starts.
void XItemHandler_Monster_EF01_Mine::OnSpawned(XTrigger_AI_Character* trigger)
{
    // The base version also adds its ordinary path state when the spawner names a path, so the
    // flying state below joins it and does not replace it.
    XItemHandler_Monster::OnSpawned(trigger);
    XTrigger_AI_Character* spawner = GetSpawner();
    if (spawner && IsPathCode(spawner->GetPathId())) {
        auto* fly = new AI_FollowFlyingPath;
        // At frame factor 1 this is 3 / 60 = 0.05 units a frame, at factor 2 it is 3 / 30 = 0.1.
        fly->Setup(this, spawner->GetPathId(), kFlyingPathUnitsPerSecond / (60.0f / g_FrameRate.frameFactor), 0.0f,
                   kWalkAnim);
        fly->SetBasePriority(kFlyingPathPriority);
        AddController(fly, 0);
        SetGrounded(false);
        // The flag can be set only when the item already has its physics; without one this step is
        // passed over and the flying state is still there.
        if (XItem* item = GetItem(); item && item->m_pPhysics) item->m_pPhysics->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
        m_PathMine = 1;
    } else {
        auto* pursue = new AI_PursueNavMesh;
        // The same three arguments as the PursueNavMesh rows of the kinds that end in -100.0.
        pursue->Setup(this, 1.5f, 0, -100.0f);
        AddController(pursue, 0);
    }
    XItem* item = GetItem();
    // Looked up first so that a second call does not start another copy of the loop.
    if (item && !m_Sounds.FindVoice(kLoopSound)) m_Sounds.AddSound(kLoopSound, item->m_Position, 100);
}

namespace {

// The adaptive builder's runs of animations: how many of the ids the character has,
// counting from the first and stopping at the first missing one.
template <size_t N>
int LeadingAnimations(const XItemHandler_Character* c, const HashCode (&ids)[N])
{
    // With 0x09000006, 0x09000007 and 0x09000009 present but 0x09000008 not, the result is 2: the
    // fourth id is never asked for. With all of them present the bound N ends the count.
    int n = 0;
    while (n < int(N) && c->HasAnimationLink(ids[n])) ++n;
    return n;
}

constexpr HashCode kAnimBotIdles[] = {0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A};
// The order of both lists matters. If 0x09000027 is missing, the bot gets one attack, even when
// the three later animations exist.
constexpr HashCode kAnimBotAttacks[] = {0x09000025, 0x09000027, 0x09000037, 0x09000038, 0x09000039};

}  // namespace

// The states the character's animations allow, each only when its animations exist.
void XItemHandler_Monster_TestAnimBot::BuildBehaviour()
{
    auto has = [this](HashCode id) { return HasAnimationLink(id); };
    // Wraps one row in a build without parts and runs it at once. The build only points to the
    // row, which is often a temporary of the caller: it lives until the call is over, so the row
    // must not be used after that.
    auto add = [this](const XMonsterStateRow& row, AI_Controller** group = nullptr) {
        const XMonsterBuild build{nullptr, 0, &row, 1};
        XMonsterBuilder::Run(this, nullptr, build, group);
    };
    // Without the walk animation neither moving state is built, and the character stays where it
    // is as far as these rows go.
    if (has(kWalkAnim)) {
        add(Patrol(0, 7, 0.2, -1.0));
        add(Pursue(10.0, 1.0));
    }
    if (const int n = LeadingAnimations(this, kAnimBotIdles); n > 0) {
        // The row starts with the interval and the count n; the ids are not known when the code is
        // compiled, so they are filled in next.
        XMonsterStateRow idle = PeriodicIdle(180, n);
        // Places 0 and 1 hold 180 and n, so ids begin at place 2: with n = 2, places 2 and 3 are
        // set. A 32-bit id fits a double exactly, so none is rounded.
        for (int i = 0; i < n; ++i) idle.m_Args[2 + i] = double(kAnimBotIdles[i]);
        add(idle);
    }
    if (const int m = LeadingAnimations(this, kAnimBotAttacks); m > 0) {
        // A local pointer is enough here: the group row fills it and the attack rows read it
        // within this block.
        AI_Controller* group = nullptr;
        // The group is added only when there is at least one attack for it, and before its
        // members, which need the pointer.
        add(AttackGroup().Cooldown(60), &group);
        for (int i = 0; i < m; ++i)
            add(Attack(kAnimBotAttacks[i], 0, 2.0, kDeg15, 1, 0, 0, 1000.0).Cooldown(60).Member(), &group);
    }
    // All three animations are required, as the state is given each of them; with one missing the
    // bot has no scrambled reaction.
    if (has(0x09000076) && has(0x09000078) && has(0x09000077)) add(ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0));
    if (has(0x0900007D)) add(ElectroHit(0x0900007D));
    if (has(0x090000E9)) add(MagneticHit(0x090000E9, 0));
    // Each hit state needs both its animations. The two tests are separate, so a bot may have the
    // fatal reaction and not the plain one.
    if (has(0x09000033) && has(0x09000032)) add(HitFatal(0x09000033, 0x09000032, 0, 0, kFourPi, 0, 0));
    if (has(0x09000029) && has(0x0900002A)) add(Hit(0x09000029, 0x0900002A, 0, 0, kFourPi, 0, 0));
    // The turning flags go on together and only when both directions can be shown; they are ORed
    // in, so flags set before remain.
    if (has(kTurnLeftAnim) && has(kTurnRightAnim)) m_BehaviourFlags |= BF_TURN_ON_SPOT | BF_TURN_ANIMATIONS;
}

namespace {

// A kind that is not listed here cannot be found by FindClass, even though its record exists. The
// list also takes in the test monster and the turrets, whose records are defined in other files;
// it holds only their addresses, so the order in which files are initialised does not matter.
const KWClassRecord* const kMonsterRecords[] = {
    &XItemHandler_Monster::s_Class,
    &XItemHandler_Test_Monster::s_Class,
    &XItemHandler_Monster_Dogbot::s_Class,
    &XItemHandler_Monster_2Rockets::s_Class,
    &XItemHandler_Monster_SpikeBot::s_Class,
    &XItemHandler_Monster_SawBot::s_Class,
    &XItemHandler_Monster_ShuntBot::s_Class,
    &XItemHandler_Monster_ShuntBot_Boss::s_Class,
    &XItemHandler_Monster_JailBot::s_Class,
    &XItemHandler_Monster_JailBotNormal::s_Class,
    &XItemHandler_Monster_JailBotLarge::s_Class,
    &XItemHandler_Monster_ConstructionBot::s_Class,
    &XItemHandler_Monster_GuardBot::s_Class,
    &XItemHandler_Monster_ShieldBot::s_Class,
    &XItemHandler_Monster_SecurityBot::s_Class,
    &XItemHandler_Monster_EB07_MineBot::s_Class,
    &XItemHandler_Monster_ThiefBot::s_Class,
    &XItemHandler_Monster_SpinTop::s_Class,
    &XItemHandler_Monster_EQ02_MineBot::s_Class,
    &XItemHandler_Monster_Sweeper::s_Class,
    &XItemHandler_Monster_MalfBot::s_Class,
    &XItemHandler_Monster_EW07_Dodgem::s_Class,
    &XItemHandler_Monster_EW09_Armoured::s_Class,
    &XItemHandler_Monster_Wheeled::s_Class,
    &XItemHandler_Monster_EB11_MagnaBot::s_Class,
    &XItemHandler_Monster_EB10_RollerBot::s_Class,
    &XItemHandler_Monster_EW08_Flambe::s_Class,
    &XItemHandler_Monster_EW08_FlambeLarge::s_Class,
    &XItemHandler_Monster_EQ04_Mine::s_Class,
    &XItemHandler_Monster_EF01_Mine::s_Class,
    &XItemHandler_Monster_EF01_MineLarge::s_Class,
    &XItemHandler_Monster_EQ03_Spider::s_Class,
    &XItemHandler_Monster_EB12_EvilBot::s_Class,
    &XItemHandler_Monster_EW10_Minion::s_Class,
    &XItemHandler_Monster_EB14_Minion::s_Class,
    &XItemHandler_Monster_EB13_KnightBot::s_Class,
    &XItemHandler_Monster_EB15_Launcher::s_Class,
    &XItemHandler_Monster_EB16_KnuckleBot::s_Class,
    &XItemHandler_Monster_EW11_FatBot::s_Class,
    &XItemHandler_Monster_EF03_EvilBot::s_Class,
    &XItemHandler_Monster_EM07_PiranhaBot::s_Class,
    &XItemHandler_Monster_TestAnimBot::s_Class,
    &XItemHandler_Monster_TurretBot::s_Class,
    &XItemHandler_Monster_Turret::s_Class,
    &XItemHandler_Monster_EP02_Turret::s_Class,
    &XItemHandler_Monster_EP04_Turret::s_Class,
    &XItemHandler_Monster_EP05_Turret::s_Class,
    &XItemHandler_Monster_EP06_Turret::s_Class,
};

}  // namespace

// A linear search with an exact comparison, upper and lower case included. A null name gives null,
// the same answer as an unknown one, so callers have to test the result.
const KWClassRecord* XItemHandler_Monster::FindClass(const char* name)
{
    if (!name) return nullptr;
    for (const KWClassRecord* record : kMonsterRecords)
        if (std::strcmp(record->m_Name, name) == 0) return record;
    return nullptr;
}

// Passing null asks for the count alone. The pointer handed out is to the static list itself: it
// stays valid while the program runs and must not be freed. The count comes from the array's size
// and follows the list when a record is added.
int32_t XItemHandler_Monster::GetClassRecords(const KWClassRecord* const** records)
{
    if (records) *records = kMonsterRecords;
    return int32_t(sizeof(kMonsterRecords) / sizeof(kMonsterRecords[0]));
}

