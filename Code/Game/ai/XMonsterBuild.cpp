/*
 * Turns constant rows of data into a monster's live behaviour states. Run attaches the build's
 * extra animators first, because later rows refer to their channels, then walks the rows in order.
 * CreateState picks the class and unpacks the numeric arguments through Make; Run then lays the
 * row's optional fields over what Setup left and files the state in one of the owner's lists or in
 * the current attack group. Row order matters: a parent must come before the rows that name it,
 * and an attack group before its members.
 */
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
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameLog.h"
#include "Kordwell/math/KWRandom.h"

namespace {

using S = XMonsterState;

// A state made, set up through its own Setup, and answered as its controller; the attack
// part (for the attack flags) is answered through attack when the class is an attack.
template <class T, class... A>
T* Make(A&&... args)
{
    // Setup runs before the caller sees the state, so fields that Run writes from the row
    // afterwards are not overwritten by it.
    auto* state = new T;
    state->Setup(args...);
    return state;
}

}  // namespace

// The argument slots have no types of their own: each case must read them in the order and type of
// that class's Setup, so a changed Setup signature means changing its case and the rows that use
// it. The four lambdas do the conversion. H goes through int64_t because a hash code of 0x80000000
// or more does not fit an int32_t; an argument of -1 wraps to 0xFFFFFFFF.
AI_Controller* XMonsterBuilder::CreateState(XItemHandler_AI_Character* o, XTurretAim* turret,
                                            const XMonsterStateRow& row)
{
    const double* a = row.m_Args;
    auto F = [a](int i) { return float(a[i]); };
    auto H = [a](int i) { return HashCode(uint32_t(int64_t(a[i]))); };
    auto I = [a](int i) { return int32_t(a[i]); };
    auto B = [a](int i) { return uint8_t(int32_t(a[i])); };
    switch (row.m_State) {
    case S::Idle: return Make<AI_Idle>(o, H(0));
    case S::Patrol: return Make<AI_Patrol>(o, F(0), I(1), F(2), F(3));
    case S::Pursue: return Make<AI_Pursue>(o, F(0), F(1));
    case S::PursueNavMesh: return Make<AI_PursueNavMesh>(o, F(0), H(1), F(2));
    case S::StalkNavMesh: return Make<AI_StalkNavMesh>(o, F(0), F(1), H(2), F(3));
    case S::PatrolNavMesh2: return Make<AI_PatrolNavMesh2>(o, F(0));
    case S::PeriodicIdle: {
        HashCode ids[XMonsterStateRow::kArgs - 2] = {};
        // Slot 1 holds the number of ids and slots 2 to 9 the ids, so the count is clamped to 0..8
        // to stay inside both arrays. A count of 12 reads eight ids, a negative one none.
        const int n = I(1) < 0 ? 0 : I(1) > XMonsterStateRow::kArgs - 2 ? XMonsterStateRow::kArgs - 2 : I(1);
        for (int i = 0; i < n; ++i) ids[i] = H(2 + i);
        return Make<AI_PeriodicIdle>(o, I(0), int32_t(n), static_cast<const HashCode*>(ids));
    }
    case S::AlertIdle: return Make<AI_AlertIdle>(o, H(0), F(1), F(2), F(3), F(4));
    case S::TurnToFace: return Make<AI_TurnToFace>(o, F(0), F(1), F(2), F(3), F(4));
    case S::Attack: return Make<AI_Attack>(o, H(0), F(1), F(2), F(3), B(4), H(5), F(6), F(7));
    case S::AttackGroup: return Make<AI_AttackGroup>(o);
    case S::TurnAttack: return Make<AI_TurnAttack>(o, H(0), H(1), F(2), F(3), F(4), F(5), F(6));
    case S::ChargeAttack: return Make<AI_ChargeAttack>(o, F(0), F(1), F(2), H(3), H(4), H(5), H(6), B(7));
    case S::LoopAttack: return Make<AI_LoopAttack>(o, F(0), F(1), F(2), H(3), H(4), H(5), I(6), F(7), B(8));
    case S::HeadtrackAttack: return Make<AI_HeadtrackAttack>(o, H(0), F(1), F(2), F(3), F(4));
    case S::MovingAttack: return Make<AI_MovingAttack>(o, H(0), F(1), F(2), F(3), F(4), B(5));
    case S::PitchedTurretAttack:
        // The turret states are set up on the turret instead of the owner. Null makes Run skip the
        // row, so one build can serve an owner with or without a turret.
        if (!turret) return nullptr;
        return Make<AI_PitchedTurretAttack>(turret, H(0), H(1), F(2), F(3), F(4), F(5), F(6), F(7), H(8), H(9));
    case S::Hit: return Make<AI_Hit>(o, H(0), H(1), H(2), H(3), F(4), B(5), F(6));
    case S::HitFatal: return Make<AI_HitFatal>(o, H(0), H(1), H(2), H(3), F(4), B(5), F(6));
    case S::ScrambledHit: return Make<AI_ScrambledHit>(o, H(0), H(1), H(2), F(3));
    case S::ElectroHit: return Make<AI_ElectroHit>(o, H(0));
    case S::MagneticHit: return Make<AI_MagneticHit>(o, H(0), F(1));
    case S::MagneticHitAnimationOnly: {
        auto* state = Make<AI_MagneticHit>(o, H(0), F(1));
        state->m_AnimationOnly = 1;
        return state;
    }
    case S::Defend: return Make<AI_Defend>(o, H(0), H(1), H(2), F(3), F(4), H(5));
    case S::JumpTurn: return Make<AI_JumpTurn>(o, H(0), F(1), F(2), F(3), F(4));
    case S::CircleTarget: return Make<AI_CircleTarget>(o, F(0), F(1), F(2), B(3));
    case S::Flee: return Make<AI_Flee>(o, F(0), F(1));
    case S::FleeNavMesh: return Make<AI_FleeNavMesh>(o, F(0), F(1));
    case S::BounceNavMesh: return Make<AI_BounceNavMesh>(o, F(0), F(1), H(2));
    // A row carries only numbers, so the item and the vector are passed as null and zero.
    case S::Fall: return Make<AI_Fall>(o, H(0), F(1), static_cast<XItem*>(nullptr), KWVector{0, 0, 0, 0});
    case S::TrackTarget:
        if (!turret) return nullptr;
        return Make<AI_TrackTarget>(turret, F(0), H(1));
    case S::Deactivate:
        if (!turret) return nullptr;
        return Make<AI_Deactivate>(turret, H(0), F(1), B(2));
    case S::Activate:
        if (!turret) return nullptr;
        return Make<AI_Activate>(turret, H(0));
    case S::FollowNetworkPath: {
        // The draw is made as the state is created, so two monsters of the same build can get
        // different counts. A draw of 5 gives 2 + 5 % 3 = 4. Slot 2 is then ignored, but the row
        // must still fill it, since slot 3 is read either way.
        const int32_t count = row.m_RandomCount ? 2 + int32_t(g_Random.Next() % 3u) : I(2);
        return Make<AI_FollowNetworkPath>(o, H(0), F(1), count, I(3));
    }
    case S::FollowPath: return Make<AI_FollowPath>(o, H(0), F(1));
    case S::FollowFlyingPath: return Make<AI_FollowFlyingPath>(o, H(0), F(1), F(2), H(3));
    }
    return nullptr;
}

namespace {

// Guards the unchecked cast to AI_Attack in Run, so a class may be listed only if it derives from
// AI_Attack. AttackGroup is left out and ignores a row's attack flags.
bool IsAttackState(XMonsterState s)
{
    switch (s) {
    case S::Attack:
    case S::TurnAttack:
    case S::ChargeAttack:
    case S::LoopAttack:
    case S::HeadtrackAttack:
    case S::MovingAttack:
    case S::PitchedTurretAttack: return true;
    default: return false;
    }
}

}  // namespace

bool XMonsterBuilder::Run(XItemHandler_AI_Character* owner, XTurretAim* turret, const XMonsterBuild& build,
                          AI_Controller** group)
{
    // The main channel doubles as the mark for "no part": AttachAnimator's failure is recognised
    // by it, and a row naming a part the build lacks ends up on the main channel.
    uint8_t channels[kMaxParts] = {AI_Controller::kMainChannel, AI_Controller::kMainChannel};
    for (int k = 0; k < build.m_PartCount && k < kMaxParts; ++k) {
        const XMonsterPart& p = build.m_Parts[k];
        channels[k] = owner->AttachAnimator(p.m_File, p.m_Entity, p.m_Bone, p.m_Position, p.m_Direction, p.m_Mode != 0);
        // Every part of a kind must exist: a missing one is an error of the data.
        if (channels[k] == AI_Controller::kMainChannel) {
            XLogError("XMonsterBuilder: part %d (file 0x%08x, bone 0x%08x) cannot be attached; no behaviour built\n",
                      k, unsigned(p.m_File), unsigned(p.m_Bone));
            return false;
        }
    }
    AI_Controller* ownGroup = nullptr;
    // With the caller's pointer, members in a later run can join a group made in an earlier one.
    // It is read before it is written, so it must start as null or point to an AI_AttackGroup.
    AI_Controller** currentGroup = group ? group : &ownGroup;
    // The states made by this run and their rows, for the group parents.
    constexpr int kMaxRows = 32;
    // Rows from index 32 on are still built, but they are not recorded here and so cannot become
    // parents.
    AI_Controller* made[kMaxRows] = {};
    for (int i = 0; i < build.m_RowCount; ++i) {
        const XMonsterStateRow& row = build.m_Rows[i];
        AI_Controller* state = CreateState(owner, turret, row);
        // The slot in made stays null, so the parent search passes over a skipped row.
        if (!state) continue;
        // Zero means "not given" for the cooldown and the priority, so a row cannot use it to
        // clear a value that Setup has set.
        if (row.m_Cooldown) state->m_Cooldown = row.m_Cooldown;
        if (row.m_BasePriority) state->SetBasePriority(row.m_BasePriority);
        // The search runs backwards, so the nearest earlier match wins: with Attack in rows 0 and
        // 2 of the same list, row 3 with parent Attack gets row 2. Without a match the state's
        // parent is left as it was.
        if (row.m_ParentState >= 0)
            for (int j = i - 1; j >= 0; --j)
                if (j < kMaxRows && made[j] && build.m_Rows[j].m_State == XMonsterState(row.m_ParentState) &&
                    build.m_Rows[j].m_List == row.m_List) {
                    state->m_pGroupParent = made[j];
                    break;
                }
        if (row.m_Part >= 0 && row.m_Part < kMaxParts) state->m_Channel = channels[row.m_Part];
        // The flags are added to those the state already has: 1 with a row value of 4 becomes 5.
        if (row.m_AttackFlags && IsAttackState(row.m_State)) static_cast<AI_Attack*>(state)->m_AttackFlags |= row.m_AttackFlags;
        if (i < kMaxRows) made[i] = state;
        // A member goes to the group and not to the owner's list. If no group exists yet, it falls
        // through and is listed like an ordinary state.
        if (row.m_Member && *currentGroup) {
            static_cast<AI_AttackGroup*>(*currentGroup)->AddChild(state);
            continue;
        }
        owner->AddController(state, row.m_List);
        // Set only after the group itself is listed, so the rows that follow join it until another
        // group row replaces it.
        if (row.m_State == XMonsterState::AttackGroup) *currentGroup = state;
    }
    return true;
}
