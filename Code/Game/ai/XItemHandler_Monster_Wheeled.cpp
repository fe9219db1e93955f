// The rolling and bouncing monsters. The wheeled family keeps a velocity of its own that
// thrust along the yaw accelerates and a fixed damping slows once a frame; the bouncers
// drive through the AI character's speed range and turn away from what they run into.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

const XMonsterMotion XItemHandler_Monster_EB10_RollerBot::kMotion = {1, 0, 3.0f, 16.0f, 9.424778f};
const XMonsterMotion XItemHandler_Monster_EW07_Dodgem::kMotion = {1, 0, 4.0f, 7.0f, 0.0f};
const XMonsterMotion XItemHandler_Monster_SpinTop::kMotion = {1, 1, 4.0f, 7.0f, 0.0f};

namespace {

// Thrust is added at a fixed 1/60 of its strength a frame, whatever the frame rate.
constexpr float kThrustStep = 0.01666667f;
// A rebound keeps this much of the speed, reversed.
constexpr float kRebound = -0.4f;
constexpr float kClashReach = 0.623f, kClashHeight = 1.034f;

// The heading from the other item to this one.
float HeadingAwayFrom(const XItem* self, const XItem* other)
{
    return std::atan2(self->m_Position.x - other->m_Position.x, self->m_Position.z - other->m_Position.z);
}

// The other handler's item, unless it is the watch-bot, which the bouncers ignore.
XItem* BounceTarget(XItemHandler* other)
{
    XItem* item = other ? other->GetItem() : nullptr;
    return item && item->GetKind() != XItemHandler_AI_Character::kWatchBotKind ? item : nullptr;
}

}  // namespace

// ----- Wheeled family -----

bool XItemHandler_Monster_Wheeled::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_Velocity = m_Thrust = KWVector{0, 0, 0, 0};
    m_Damping = kDamping;
    m_ThrustStrength = 0.0f;
    return true;
}

void XItemHandler_Monster_Wheeled::AfterUpdate()
{
    m_Velocity = m_Velocity * m_Damping;
    XItem* item = GetItem();
    if (auto* physics = item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr) physics->m_Velocity = m_Velocity;
}

void XItemHandler_Monster_Wheeled::MoveForward(float speed, float turnRate)
{
    XItem* item = GetItem();
    if (!item) return;
    const float d = AngleDelta(item->m_Rotation.y, m_DesiredHeading);
    if (NeedsTurnOnSpot(d)) {
        TurnOnSpot(d, turnRate, kTurnAnim);
        return;
    }
    RequestChannelAnimation(kWalkAnim, AI_Controller::kMainChannel);
    if (m_MaxSpeed != m_MinSpeed) {
        const float v = std::sqrt(m_Velocity.x * m_Velocity.x + m_Velocity.y * m_Velocity.y +
                                  m_Velocity.z * m_Velocity.z);
        SetWalkPlaybackRate(2.0f * (v - m_MinSpeed) / (m_MaxSpeed - m_MinSpeed));
    }
    if (m_VelocityDriven) DriveStep(speed, -1.0f);
}

void XItemHandler_Monster_Wheeled::DriveStep(float speed, float turnRate)
{
    (void)speed;
    XItem* item = GetItem();
    if (!item) return;
    const float d = AngleDelta(item->m_Rotation.y, m_DesiredHeading);
    if (std::fabs(d) > 0.001f) {
        const float rate = turnRate == -1.0f ? m_DefaultTurnRate : turnRate;
        const float limit = rate * g_FrameRate.frameFactor / 60.0f;
        item->m_Rotation.y += d > limit ? limit : d < -limit ? -limit : d;
        item->m_WorldValid = 0;
    }
    const float yaw = item->m_Rotation.y;
    m_Thrust = KWVector{std::sin(yaw), 0.0f, std::cos(yaw), 0.0f} * m_ThrustStrength;
    m_Velocity = m_Velocity + m_Thrust * kThrustStep;
}

void XItemHandler_Monster_Wheeled::SetHeading(float heading)
{
    XItem* item = GetItem();
    if (!item) return;
    const float a = AngleDelta(item->m_Rotation.y, heading);
    const float c = std::cos(a), s = std::sin(a);
    const KWVector v = m_Velocity;
    // Turned about the vertical the way headings grow (+z towards +x).
    m_Velocity = KWVector{v.x * c + v.z * s, v.y, v.z * c - v.x * s, v.w} * kRebound;
}

bool XItemHandler_Monster_EB10_RollerBot::SetUp()
{
    XItemHandler_Monster_Wheeled::SetUp();
    m_ThrustStrength = kThrustStrength;
    XMonsterKindRows::ApplyMotion(this, kMotion);
    return true;
}

bool XItemHandler_Monster_EB10_RollerBot::OnHit()
{
    const bool hit = XItemHandler_Monster_Wheeled::OnHit();
    if (m_HealthByte == 0) m_Velocity = KWVector{0, 0, 0, 0};
    return hit;
}

// ----- Bouncers -----

bool XItemHandler_Monster_EW07_Dodgem::SetUp()
{
    XItemHandler_Monster::SetUp();
    XMonsterKindRows::ApplyMotion(this, kMotion);
    return true;
}

bool XItemHandler_Monster_EW07_Dodgem::OnHit()
{
    if (!XItemHandler_Monster::OnHit()) return false;
    if (m_HitTest.m_Flags & 0x10) {
        m_HealthByte = 0;
        UpdateTargetable();
    }
    return true;
}

void XItemHandler_Monster_EW07_Dodgem::OnItemCollision(XItemHandler* other)
{
    XItem* self = GetItem();
    if (XItem* item = BounceTarget(other); item && self) m_DesiredHeading = HeadingAwayFrom(self, item);
}

bool XItemHandler_Monster_SpinTop::SetUp()
{
    XItemHandler_Monster::SetUp();
    XMonsterKindRows::ApplyMotion(this, kMotion);
    m_pClashEffect = nullptr;
    return true;
}

void XItemHandler_Monster_SpinTop::AfterUpdate()
{
    // The effect's item may be gone already: only a listed item is read.
    if (!m_pClashEffect) return;
    XItem* effect = g_GameItemEnv.ValidateItem(m_pClashEffect);
    if (!effect || effect->IsKilled()) m_pClashEffect = nullptr;
}

void XItemHandler_Monster_SpinTop::OnItemCollision(XItemHandler* other)
{
    XItem* self = GetItem();
    XItem* item = BounceTarget(other);
    if (!item || !self) return;
    m_DesiredHeading = HeadingAwayFrom(self, item);
    SpawnClashEffect(item);
}

void XItemHandler_Monster_SpinTop::SpawnClashEffect(XItem* other)
{
    XItem* self = GetItem();
    if (m_pClashEffect || !other || !self) return;
    if (auto* h = other->m_pHandler; IsKindOf(h, &XItemHandler_Monster_SpinTop::s_Class) &&
                                     static_cast<XItemHandler_Monster_SpinTop*>(h)->m_pClashEffect)
        return;
    const float a = std::atan2(other->m_Position.x - self->m_Position.x, other->m_Position.z - self->m_Position.z);
    const KWVector at = self->m_Position + KWVector{kClashReach * std::sin(a), kClashHeight, kClashReach * std::cos(a), 0};
    XItem* effect = CreateScript(kClashFile, kClashScript, at);
    if (!effect) return;
    // Turned by a about the vertical: facing from this top towards the other.
    effect->m_Rotation = KWVector{0, a, 0, 0};
    effect->m_WorldValid = 0;
    m_pClashEffect = effect;
}
