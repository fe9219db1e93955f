#pragma once
// XMonsterBuild: a monster kind's behaviour builder as data. Each row is one behaviour
// state: its class, the list it goes to, its set-up arguments in the order of that
// state's Setup, and the fields set after the set-up (cooldown, base priority, group
// parent, channel, attack flags, attack-group membership). One runner creates the
// states of a build in order: the parts first (a part that cannot be attached is a data
// error: logged, and no state is built), then each row, appended to its list or, for a
// member, to the attack group made last.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class AI_Controller;
class XItemHandler_AI_Character;
class XTurretAim;

enum class XMonsterState : uint8_t {
    Idle,
    Patrol,
    Pursue,
    PursueNavMesh,
    StalkNavMesh,
    PatrolNavMesh2,
    PeriodicIdle,
    AlertIdle,
    TurnToFace,
    Attack,
    AttackGroup,
    TurnAttack,
    ChargeAttack,
    LoopAttack,
    HeadtrackAttack,
    MovingAttack,
    PitchedTurretAttack,
    Hit,
    HitFatal,
    ScrambledHit,
    ElectroHit,
    MagneticHit,
    // A magnetic hit that only requests its animation on its channel every frame.
    MagneticHitAnimationOnly,
    Defend,
    JumpTurn,
    CircleTarget,
    Flee,
    FleeNavMesh,
    BounceNavMesh,
    Fall,
    TrackTarget,
    Deactivate,
    Activate,
    FollowNetworkPath,
    FollowPath,
    FollowFlyingPath,
};

struct XMonsterStateRow {
    static constexpr int kArgs = 10;
    XMonsterState m_State = XMonsterState::Idle;
    uint8_t m_List = 0;
    // Set-up arguments: floats, integers and hash codes (all exact in a double).
    double m_Args[kArgs] = {};
    uint16_t m_Cooldown = 0;
    uint8_t m_BasePriority = 0;        // 0: the state's own
    int8_t m_ParentState = -1;         // group parent: the last earlier state of this class in the list
    int8_t m_Part = -1;                // channel: the extra animator of the build's part k
    uint8_t m_AttackFlags = 0;
    uint8_t m_Member = 0;              // a member of the attack group made last
    uint8_t m_RandomCount = 0;         // a network path's count is 2 + a draw of 0..2

    constexpr XMonsterStateRow Cooldown(uint16_t frames) const { auto r = *this; r.m_Cooldown = frames; return r; }
    constexpr XMonsterStateRow Priority(uint8_t p) const { auto r = *this; r.m_BasePriority = p; return r; }
    constexpr XMonsterStateRow Parent(XMonsterState s) const { auto r = *this; r.m_ParentState = int8_t(s); return r; }
    constexpr XMonsterStateRow Part(int8_t k) const { auto r = *this; r.m_Part = k; return r; }
    constexpr XMonsterStateRow Flags(uint8_t f) const { auto r = *this; r.m_AttackFlags = f; return r; }
    constexpr XMonsterStateRow Member() const { auto r = *this; r.m_Member = 1; return r; }
    constexpr XMonsterStateRow Second() const { auto r = *this; r.m_List = 1; return r; }
    constexpr XMonsterStateRow RandomCount() const { auto r = *this; r.m_RandomCount = 1; return r; }
};

// A row of the state with the arguments.
template <typename... A>
constexpr XMonsterStateRow MonsterState(XMonsterState state, A... args)
{
    static_assert(sizeof...(A) <= XMonsterStateRow::kArgs);
    XMonsterStateRow r;
    r.m_State = state;
    int i = 0;
    ((r.m_Args[i++] = double(args)), ...);
    return r;
}

// A part the build attaches first: geometry file, animation entity, bone, position and
// direction markers, mode.
struct XMonsterPart {
    HashCode m_File, m_Entity, m_Bone, m_Position, m_Direction;
    uint8_t m_Mode;
};

struct XMonsterBuild {
    const XMonsterPart* m_Parts = nullptr;
    int m_PartCount = 0;
    const XMonsterStateRow* m_Rows = nullptr;
    int m_RowCount = 0;
};

template <int N>
constexpr XMonsterBuild MakeMonsterBuild(const XMonsterStateRow (&rows)[N])
{
    return {nullptr, 0, rows, N};
}
template <int P, int N>
constexpr XMonsterBuild MakeMonsterBuild(const XMonsterPart (&parts)[P], const XMonsterStateRow (&rows)[N])
{
    return {parts, P, rows, N};
}

class XMonsterBuilder {
public:
    static constexpr int kMaxParts = 2;
    // Attaches the parts and creates the rows' states on the owner (the turret states
    // drive the turret); false (logged, no state built) when a part cannot be attached.
    // Members join the attack group made last, kept in *group across runs.
    static bool Run(XItemHandler_AI_Character* owner, XTurretAim* turret, const XMonsterBuild& build,
                    AI_Controller** group = nullptr);
    // One state of the row, set up on the owner; null for a turret state without a turret.
    static AI_Controller* CreateState(XItemHandler_AI_Character* owner, XTurretAim* turret,
                                      const XMonsterStateRow& row);
};
