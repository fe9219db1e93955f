/*
 * Replaces an item's physics with one that flies it to a target plus an offset. AttractItem checks
 * the range, swaps the physics object and calls Start, which sets the first impulse. Each Update
 * then recomputes the goal, so a moving target is followed, adds a capped pull to
 * m_AttractVelocity, moves the item and damps that velocity. Without an owner or target, or while
 * frozen, Update does nothing.
 */
#include "Code/Game/items/XItemPhysics_PickupAttract.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <new>

namespace {

// The velocity's damping per frame by control mode (0-7); the ball race and chase keep
// their speed longer, the final-boss player not at all. Modes beyond the table take the
// first entry.
constexpr float kDamping[8] = {0.07f, 0.07f, 0.07f, 0.03f, 0.03f, 0.07f, 0.0f, 0.0f};

float LengthSq3(const KWVector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

uint8_t ControlMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

// A value in [-0.1, 0.1) from the shared generator.
float Kick() { return (g_Random.NextFloat() * 2.0f - 1.0f) * 0.1f; }

}  // namespace

const KWClassRecord XItemPhysics_PickupAttract::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_PickupAttract",
                                                           int32_t(sizeof(XItemPhysics_PickupAttract)),
                                                           &XItemPhysics_PickupAttract::Create, nullptr};

void* XItemPhysics_PickupAttract::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_PickupAttract));
    return mem ? new (mem) XItemPhysics_PickupAttract() : nullptr;
}

XItemPhysics_PickupAttract::XItemPhysics_PickupAttract() { m_Velocity = {0, 0, 0, 0}; }

// Reads the target unchecked, so both callers here test m_pTarget first.
KWVector XItemPhysics_PickupAttract::Goal() const { return m_pTarget->m_Position + m_GoalOffset; }

void XItemPhysics_PickupAttract::Start(XItem* target, const KWVector& offset, bool kick)
{
    m_pTarget = target;
    m_GoalOffset = offset;
    m_AttractVelocity = {0, 0, 0, 0};
    m_Velocity = {0, 0, 0, 0};
    m_Flags |= FLAG_NO_RESOLVE;
    if (kick) {
        m_Velocity.x = Kick();
        m_Velocity.y = Kick();
        m_Velocity.z = Kick();
    } else {
        // Without the random kick the item starts with an upward impulse of 0.1, which the first
        // Update consumes.
        m_Velocity = {0, 0.1f, 0, 0};
    }
}

KWVector XItemPhysics_PickupAttract::GetOffsetToGoal() const
{
    if (!m_pOwner || !m_pTarget) return {0, 0, 0, 0};
    // Points from the goal to the item, the reverse of the pull in Update.
    return m_pOwner->m_Position - Goal();
}

bool XItemPhysics_PickupAttract::Update()
{
    KWItem* item = m_pOwner;
    if (!item || !m_pTarget || (m_GameFlags & GAME_FROZEN)) return true;
    m_PreviousPosition = item->m_Position;
    m_PreviousRotation = item->m_Rotation;
    m_PreviousContactFlags = m_Flags2;

    const float f = g_FrameRate.frameFactor;
    const uint8_t mode = ControlMode();
    KWVector pull = Goal() - item->m_Position;
    // Taken before the pull is capped, because the overshoot test below needs the true distance.
    const float distanceSq = LengthSq3(pull);
    const bool ballToPlayer = m_pTarget == g_PlayerItem && mode >= 2 && mode <= 4;
    const float limitSq = ballToPlayer ? kBallPullLimitSq : kPullLimitSq;
    if (distanceSq > limitSq)
        pull = NormaliseIfLonger4(pull, 0.00001f) * (ballToPlayer ? kBallPullLimit : kPullLimit);

    // m_Velocity serves as a one-shot impulse here: it is folded into the lasting per-frame
    // velocity and zeroed, so a kick counts once. At factor 1 a pull of length 3 adds 0.05.
    m_Velocity = m_Velocity + pull * (f / 60.0f);
    m_AttractVelocity = m_AttractVelocity + m_Velocity;
    m_Velocity = {0, 0, 0, 0};

    KWVector step = m_AttractVelocity * f;
    // A step longer than the remaining distance is cut to that distance, so the item lands on the
    // goal instead of passing it.
    if (LengthSq3(step) > distanceSq) step = NormaliseIfLonger4(step, 0.00001f) * std::sqrt(distanceSq);
    item->SetPosition(item->m_Position + step);

    // At factor 1 a damping of 0.07 keeps 0.93 of the velocity, at factor 2 it keeps 0.86.
    m_AttractVelocity = m_AttractVelocity * (1.0f - f * kDamping[mode < 8 ? mode : 0]);
    return true;
}

bool XItemPhysics_PickupAttract::AttractItem(XItem* item, XItem* target, float range, const KWVector& offset,
                                             bool force, bool kick)
{
    if (!item || !target) return false;
    if (!force && LengthSq3(target->m_Position + offset - item->m_Position) > range * range) return false;
    // An item already attracted counts as success and keeps its current target, offset and speed.
    if (IsKindOf(item->m_pPhysics, &s_Class)) return true;
    // Created before the old physics is touched, so a failed allocation leaves the item as it was.
    auto* attract = static_cast<XItemPhysics_PickupAttract*>(Create());
    if (!attract) return false;
    KWItemPhysics* old = item->m_pPhysics;
    // Detached before the delete, so the item does not point at freed physics.
    item->SetPhysics(nullptr);
    delete old;
    item->SetPhysics(attract);
    attract->Start(target, offset, kick);
    return true;
}
