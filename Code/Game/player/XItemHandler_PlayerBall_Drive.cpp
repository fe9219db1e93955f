// The ball's drive: rolling, boost, boost pads, jumps and landings, fan updrafts, and
// the look of its parts (facing, boost glow, wobble, damage smoke).
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

float XItemHandler_PlayerBall::WrapPi(float a)
{
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

KWQuat XItemHandler_PlayerBall::YawQuat(float yaw) { return KWQuat::FromRotation({0.0f, yaw, 0.0f, 0.0f}, KW_EULER_ZXY); }

KWQuat XItemHandler_PlayerBall::ItemQuat(const XItem* item)
{
    return {item->m_Rotation.x, item->m_Rotation.y, item->m_Rotation.z, item->m_Rotation.w};
}

// The order is set with the numbers because the same four fields can also hold Euler angles; the
// world mark is cleared because the stored world transform no longer matches.
void XItemHandler_PlayerBall::SetQuat(KWPlacementItem* node, const KWQuat& q)
{
    node->m_RotationOrder = KW_EULER_QUAT;
    node->m_Rotation = {q.x, q.y, q.z, q.w};
    node->m_WorldValid = 0;
}

// ----- Rolling -----

void XItemHandler_PlayerBall::UpdateRolling()
{
    float damping;
    if (!DriveRoll(false, &damping)) return;
    // Some other state took over while the sphere still floats. This has to come before
    // RunRollState: ReleaseFan restores the sphere's settings and sets BALL_ROLL, and the state
    // step below then runs on that.
    if (m_MoveState != BALL_HOVER && (Sphere()->m_Flags & kSphereHover)) ReleaseFan();
    if (!RunRollState(damping) && (m_MoveState == BALL_DYING_STATE || m_MoveState == BALL_FALLEN)) UpdateDeath();
}

// Runs the step of the current state and answers false for a state it does not handle, which
// leaves the two death states to the caller. A standing ball that gets stick input changes state
// here, and its first roll step comes with the next call.
bool XItemHandler_PlayerBall::RunRollState(float damping)
{
    switch (m_MoveState) {
    case BALL_STAND:
        if (m_StickMagnitude > 0.001f) m_MoveState = BALL_ROLL;
        return true;
    case BALL_ROLL:
        UpdateRollAnimation(damping);
        RequestAnimation(kRollAnim);
        return true;
    case BALL_JUMP: case BALL_FALL: case BALL_LANDED: UpdateAirborne(); return true;
    case BALL_HOVER: UpdateHover(); return true;
    default: return false;
    }
}

void XItemHandler_PlayerBall::UpdateHover()
{
    m_AnimFlags[0] = 1;
    UpdateFanFloat();
    if (XItem* item = GetItem()) item->UpdateAnimators();
}

// Picks a target speed, a blend and a damping from the controls, eases m_DriveSpeed toward the
// target, drives the sphere, caps its speed and copies the result to the item. On false nothing
// was driven and *damping is not written, so the caller must stop there.
bool XItemHandler_PlayerBall::DriveRoll(bool race, float* damping)
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    XGameControls* c = GetControls();
    if (!item || !s || !c) return false;
    // The row as used here: 0 speed cap, 1 rolling speed, 2 boost speed, 3 pad speed, 4 jump lift,
    // 5 to 7 the speed-up blends for rolling, boost and pad, 8 the slow-down blend, 9 brake
    // damping, 10 idle damping.
    const float* t = Tuning();
    KWVector u;
    s->GetVelocity(&u);
    m_BallSpeed = Length3(u);
    // A damping of -1 means that none has been chosen yet; the slow-down branch below tests for
    // it.
    float blend = t[5], d = -1.0f, target = 0.0f;
    if (m_StickMagnitude < 0.05f) m_StickHeading = item->m_Rotation.y;
    if (!race) {
        TryJump();
        if (c->JustPressed(kActionMultiUse)) RequestAnimation(kMultiUseAnim);
    }

    const bool boostHeld = c->IsDown(kActionBoost);
    // The press frame starts the boost without asking CanBoost. Boost speed and blend apply on
    // later frames, while the button is held, the flag is still set and CanBoost agrees.
    if (c->JustPressed(kActionBoost)) {
        StartBoost();
    } else if (boostHeld && (m_BallFlags & BALL_BOOSTING) && CanBoost()) {
        blend = t[6];
        target = t[2];
    } else {
        m_Sounds.StopSound(kBoostLoop);
        // With the flag cleared, holding the button cannot resume a boost that CanBoost has ended:
        // it takes a new press.
        m_BallFlags &= ~BALL_BOOSTING;
        target = t[1] * m_StickMagnitude;
    }
    // Energy comes back while the button is up, so holding it after the boost has run out
    // recharges nothing.
    if (!boostHeld) m_BoostEnergy = std::clamp(m_BoostEnergy + kBoostRecharge, 0.0f, 1.0f);
    s->SetParameters(m_SphereSettings);

    KWVector v = {0, 0, 0, 0};
    // The brake replaces whatever target was chosen above, a boost's included, and leaves the
    // drive vector zero.
    if (c->IsDown(kActionBrake)) {
        target = 0.0f;
        d = t[9];
    } else if (m_StickMagnitude > 0.015f) {
        const float m = m_StickMagnitude * 0.4f;
        v = {std::sin(m_StickHeading) * m, 0.0f, std::cos(m_StickHeading) * m, 0.0f};
    } else {
        d = t[10];
    }
    // A running pad boost overrides stick, brake and boost: a full-length push along the facing
    // yaw, where a full stick gives 0.4. The time is in seconds, so a frame factor of 1 takes off
    // a sixtieth.
    if (m_PadBoostTime > 0.0f) {
        d = -1.0f;
        v = {std::sin(m_FacingYaw), 0.0f, std::cos(m_FacingYaw), 0.0f};
        target = t[3];
        blend = t[7];
        m_PadBoostTime -= g_FrameRate.frameFactor * (1.0f / 60.0f);
    }
    // Speeding up and slowing down use different blends, each a share of the gap closed per frame:
    // with a blend of 0.1, a speed of 2 and a target of 12 give 3, then 3.9.
    if (target < m_DriveSpeed) {
        m_DriveSpeed += (target - m_DriveSpeed) * t[8];
        // Slowing down without a damping chosen: the race forms brake, the ball idles.
        if (d < 0.0f) d = race ? t[9] : t[10];
    } else {
        m_DriveSpeed += (target - m_DriveSpeed) * blend;
    }
    m_SphereSettings.SpinLimit = m_DriveSpeed;
    s->Drive(v, d);

    s->GetVelocity(&u);
    // Only the horizontal speed is tested against the cap, and y is put back after the scaling so
    // that the cap does not change a jump or a fall.
    if (t[0] * t[0] < u.x * u.x + u.z * u.z) {
        const float len = std::sqrt(Dot4(u, u));
        if (len > 0.00001f) {
            const float y = u.y;
            u = u * (t[0] / len);
            u.y = y;
            // The set operation takes a per-second vector.
            s->SetVelocity(u * 60.0f);
        }
    }
    // The sphere owns the motion and the item follows it, so this copy comes after the drive and
    // the cap.
    item->m_Position = s->m_Position;
    item->m_WorldValid = 0;
    item->m_Rotation = {s->m_Orientation.x, s->m_Orientation.y, s->m_Orientation.z, s->m_Orientation.w};
    *damping = d;
    return true;
}

bool XItemHandler_PlayerBall::UpdateRollAnimation(float d)
{
    XItemPhysicsSphere* s = Sphere();
    if (!s) return true;
    const float* t = Tuning();
    const float h = std::sqrt(s->m_Velocity.x * s->m_Velocity.x + s->m_Velocity.z * s->m_Velocity.z);
    float& q = m_RunBlend;
    if (h > 0.05f) {
        // The playing rate follows the damping: braking (above the idle damping) heads for -1, so
        // the roll plays backwards, other damping for a half and a driven ball for 1. A tenth of
        // the gap closes per frame: from 0 toward 1 gives 0.1, then 0.19.
        const float goal = d > t[10] ? -1.0f : d > 0.0f ? 0.5f : 1.0f;
        q += (goal - q) * 0.1f;
    } else if (h > 0.01f) {
        q += ((d > t[10] ? -0.5f : 0.0f) - q) * 0.05f;
    } else {
        q += (0.0f - q) * 0.05f;
    }
    // The rate is the roll animation's own (its controller's), not the animator's: the
    // next animation the body plays (a hit's knock-back, a landing) starts at its normal
    // rate, so it ends and posts its end even when the ball had come to rest (q near 0).
    if (KWItemCtrl* roll = m_pBodyAnimator ? m_pBodyAnimator->GetLayerController(0) : nullptr) roll->SetSpeed(q);
    return true;
}

// ----- Boost -----

void XItemHandler_PlayerBall::StartBoost()
{
    XItem* item = GetItem();
    if (!item) return;
    g_GameItemEnv.m_AudioManager.TriggerSequence(&m_BoostSequence, 0.0f);
    PlaySoundAt(item->m_Position, kBoostStart, 100, nullptr);
    m_Sounds.AddSound(kBoostLoop, item->m_Position, 100);
    m_BallFlags |= BALL_BOOSTING;
    // A wobble still running is left alone, so pressing again does not make the view jump. The
    // phase falls from pi by 3 degrees a frame, a swing of 60 frames.
    if (m_WobblePhase <= 0.001f) m_WobblePhase = kPi;
}

bool XItemHandler_PlayerBall::ApplyBoostPad(KWTrigger* pad)
{
    XItem* item = GetItem();
    if (!pad || !item) return false;
    // A pad works for a ball facing within 90 degrees of the pad's own heading; one crossed the
    // wrong way does nothing.
    if (std::fabs(AngleDelta(m_FacingYaw, pad->m_Rotation.y)) > kPi * 0.5f) return false;
    // On a chain of pads the sequence and the loop are not started again while 0.75 seconds or
    // more are left. The start sound still plays, and the time is set anew rather than added up.
    if (m_PadBoostTime < 0.75f) {
        g_GameItemEnv.m_AudioManager.TriggerSequence(&m_BoostSequence, 0.0f);
        m_Sounds.AddSound(kPadLoop, item->m_Position, 100);
    }
    PlaySoundAt(item->m_Position, kPadStart, 100, nullptr);
    m_PadBoostTime = kPadSeconds;
    return true;
}

// ----- Jumps and landings -----

bool XItemHandler_PlayerBall::TryJump()
{
    if (m_MoveState == BALL_FALL) return false;
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    XGameControls* c = GetControls();
    if (!c || !s || !item) return false;
    const float f = g_FrameRate.frameFactor;
    if (!s->m_Grounded) {
        // Air time counts in 60 Hz frames and stops at 10. A jump is accepted below 10, so the
        // ball can still jump shortly after rolling off an edge.
        m_AirTime = std::clamp(m_AirTime + f, 0.0f, 10.0f);
    } else {
        if (m_JumpCooldown > 0) m_JumpCooldown = int8_t(m_JumpCooldown - 2);
        m_MoveFlags &= ~MOVE_RISING;
        const bool touched = (s->m_Flags2 & XItemPhysics::CONTACT_GROUND) != 0;
        // The fall is measured before the ground height and the air time are overwritten below.
        // Its loudness grows from a fall of 1 to one of 7: a fall of 4 gives 50, 7 or more gives
        // 100.
        if (m_AirTime >= 10.0f && touched) {
            const float fall = m_LastGroundHeight - item->m_Position.y;
            if (fall > 1.0f) {
                PlayLandingEffect(int32_t(std::lround(std::clamp((fall - 1.0f) * (1.0f / 6.0f) * 100.0f, 0.0f, 100.0f))));
                m_LastGroundHeight = item->m_Position.y;
            }
        }
        if (touched) m_LastGroundHeight = item->m_Position.y;
        m_AirTime = 0.0f;
    }
    if (!c->JustPressed(kActionJump)) return false;
    bool ready = m_JumpCooldown <= 0;
    // Kind 4 ignores the cooldown, and with the floor less than 1.1 from its height it counts as
    // standing even when the sphere is not grounded.
    if (BallKind() == 4) {
        ready = true;
        const KWShadowCastHit& floor = m_ShadowQuery.m_Results[0];
        if ((m_ShadowQuery.m_ResultFlags & 0x01) && std::fabs(item->m_Position.y - floor.m_Height) < 1.1f) {
            m_AirTime = 0.0f;
            m_MoveFlags &= ~MOVE_RISING;
        }
    }
    if (!(m_AirTime < 10.0f) || (m_MoveFlags & MOVE_RISING) || !ready) return false;
    // A value past the limit of 10 blocks a second jump in the air; the clamp above brings it to
    // 10, which is still refused. Ground contact sets it back to 0.
    m_AirTime = 11.0f;
    m_MoveFlags |= MOVE_RISING;
    m_JumpCooldown = 20;
    m_MoveState = BALL_JUMP;
    s->SetLift(Tuning()[4], true, true);
    return true;
}

void XItemHandler_PlayerBall::UpdateAirborne()
{
    XItemPhysicsSphere* s = Sphere();
    if (m_JumpCooldown > 0) --m_JumpCooldown;
    // The speed test keeps a jump that still touches the ground on its way up from counting as a
    // landing, and the state test makes the effect play once.
    if (s && (s->m_Flags2 & XItemPhysics::CONTACT_GROUND) && s->m_Velocity.y < 0.02f && m_MoveState != BALL_LANDED) {
        PlayLandingEffect(100);
        m_MoveState = BALL_LANDED;
    }
    if (m_AnimFlags[0] == 1) m_RunBlend = 0.0f;
}

void XItemHandler_PlayerBall::PlayLandingEffect(int32_t level)
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item || !s || (s->m_SurfaceClass & SURFACE_SHRINK)) return;
    if ((s->m_SurfaceClass & SURFACE_ATTACK) && RowSound(9) != kNoSound)
        PlaySoundAt(item->m_Position, RowSound(9), level, nullptr);
    if (RowSound(6) != kNoSound) PlaySoundAt(item->m_Position, RowSound(6), level, nullptr);
    // Just above the lowest point of the ball, whose radius is 1: a centre at height 5 puts the
    // dust at 4.1.
    const KWVector at = {item->m_Position.x, item->m_Position.y - 0.9f, item->m_Position.z, 1.0f};
    SpawnModelItemFromFile(at, item->m_Rotation, int32_t(kLandingDust), item->GetGeoFileCode());
    ForceAnimation(kLandAnim);
}

// ----- Fan updrafts -----

bool XItemHandler_PlayerBall::CatchFan()
{
    // Stops the ball dead, then takes away gravity and nearly all drive, so that UpdateFanFloat
    // alone moves it. ReleaseFan must undo these settings.
    XItemPhysicsSphere* s = Sphere();
    if (!m_pCurrentFan || !s) return false;
    m_UpdraftLostCounter = 0;
    s->m_Motion = {0, 0, 0, 0};
    s->m_Velocity = {0, 0, 0, 0};
    m_SphereSettings.GravityScale = 0.0f;
    m_SphereSettings.DriveAccel = 0.01f;
    m_SphereSettings.DriveSpeedLimit = 0.002f;
    s->SetParameters(m_SphereSettings);
    s->m_Flags |= kSphereHover;
    m_FloatSpeed = 0.0f;
    // Cleared so that the first UpdateFanFloat call takes its starting step.
    m_MoveFlags &= ~MOVE_RISING;
    m_MoveState = BALL_HOVER;
    SelectCameraPreset(kPresetHover);
    return true;
}

void XItemHandler_PlayerBall::UpdateFanFloat()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item || !s) return;
    if (!m_pCurrentFan) {
        // The count is compared before it rises, so six calls without a fan are ridden out and the
        // seventh releases the ball.
        if (m_UpdraftLostCounter++ > 5) ReleaseFan();
        return;
    }
    m_UpdraftLostCounter = 0;
    if (!(m_MoveFlags & MOVE_RISING)) {
        m_MoveFlags |= MOVE_RISING;
        item->m_Position.y += 0.02f;
        s->m_Flags |= kSphereHover;
        m_FloatAngle = 0.0f;
        m_FloatSpeed = 0.0f;
        return;
    }
    const float lift = IsKindOf(m_pCurrentFan, &XTrigger_Fan::s_Class)
                           ? static_cast<XTrigger_Fan*>(m_pCurrentFan)->m_TotalLift
                           : 0.0f;
    const float b = m_pCurrentFan->m_Position.y + lift - item->m_Position.y;
    // A damped spring toward the fan's lift height: with a gap of 2 the speed goes from 0 to
    // 0.192, then to about 0.376 if the gap stays.
    m_FloatSpeed = (b * 0.1f + m_FloatSpeed) * 0.96f;
    s->m_Motion.y += m_FloatSpeed + std::sin(m_FloatAngle) * 0.2f;
    const float side = std::sin(m_FloatAngle * 0.5f) * 0.2f;
    s->m_Motion.x += side;
    s->m_Motion.z += side;
    // Five degrees a frame, so the vertical bob repeats every 72 frames.
    m_FloatAngle = WrapPi(m_FloatAngle + 0.0872664f);
    s->SetPosition(s->m_Position + s->m_Motion * (1.0f / 60.0f));
    // The motion is built with += above, so a step already applied has to be cleared or it would
    // count again on the next call.
    s->m_Motion = {0, 0, 0, 0};
}

void XItemHandler_PlayerBall::ReleaseFan()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!s || !item) return;
    m_SphereSettings.GravityScale = kGravityScale;
    m_SphereSettings.DriveAccel = kDriveAccel;
    m_SphereSettings.DriveSpeedLimit = kDriveSpeedLimit;
    s->SetParameters(m_SphereSettings);
    m_MoveFlags &= ~MOVE_RISING;
    m_MoveState = BALL_ROLL;
    s->m_Flags &= uint16_t(~kSphereHover);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) item->SetEnvListMembership(env, item->m_CategoryMask | 0x1u);
    SelectCameraPreset(kPresetRoll);
}

// ----- Look of the parts -----

void XItemHandler_PlayerBall::UpdateSpeedEffects()
{
    float w = 0.0f;
    // The phase runs on only while the ball is faster than its normal rolling speed; otherwise it
    // waits, and the view's wobble is written as 0.
    if (m_WobblePhase > 0.001f && m_BallSpeed - Tuning()[1] > 0.0f) {
        w = std::sin(m_WobblePhase) * 0.75f;
        m_WobblePhase -= 0.05235988f;
    }
    if (XGameView* view = XGameView::GetCurrent()) view->m_Wobble = w;
    if (!m_pBodyAnimator) return;
    // Smoke is attached below 40 percent health, unless a particle system is there already. On
    // recovery it is detached only if the system found is the smoke.
    if (m_Health < 0.4f * m_MaxHealth) {
        if (!m_pBodyAnimator->FindParticleSys())
            if (KWGeoFile* file = GetGeoFile(kBallFile)) m_pBodyAnimator->AttachParticleSys(file, kDamageSmoke);
    } else if (KWBaseParticleSys* system = m_pBodyAnimator->FindParticleSys();
               system && system->GetHashCode() == kDamageSmoke) {
        m_pBodyAnimator->DetachParticleSystems();
    }
}

void XItemHandler_PlayerBall::UpdateBoostGlow()
{
    XItem* item = GetItem();
    if (!item) return;
    // The attack test gets the other flag word while the glow is lit or still fading, so its
    // attack outlasts the boost a little. Without a glow part this value stays.
    uint32_t attackFlags = 0x28000;
    if (KWItemAnimator* glow = FindPart(kGlowPart)) {
        const float a = glow->m_RenderState.colour[3];
        if (m_BoostEnergy >= kBoostSpend && (m_BallFlags & BALL_BOOSTING) && m_MoveState != BALL_DYING_STATE) {
            glow->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
            SetGlowColour(a + (1.0f - a) * 0.1f);
            attackFlags = 0x18000;
        } else if (a > 0.001f) {
            SetGlowColour(a - a * 0.1f);
            attackFlags = 0x18000;
        } else {
            glow->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        }
    }
    m_AttackTest.Begin(kAttackMarker, 3.0f, item, nullptr, attackFlags);
    m_AttackTest.Update();
}

void XItemHandler_PlayerBall::UpdateBodyParts()
{
    XItem* item = GetItem();
    if (!item) return;
    UpdateBoostGlow();
    if (KWItemAnimator* glow = FindPart(kGlowPart)) {
        if (m_pBodyAnimator) glow->m_WorldValid = m_pBodyAnimator->m_WorldValid;
        SetQuat(glow, KWQuat::FromRotation({m_GlowSpin, 0.0f, m_GlowSpin, 0.0f}, KW_EULER_ZXY) * ItemQuat(item));
    }
    m_GlowSpin = WrapPi(m_GlowSpin + kGlowStep);

    KWItemAnimator* shell = FindPart(kShellPart);
    KWItemAnimator* inner = FindPart(kInnerPart);
    // Without these parts the facing yaw below does not turn either, and both the pad push and
    // ApplyBoostPad read that yaw.
    if (!shell || !inner || !m_pBodyAnimator) return;
    inner->m_RenderState.flags &= uint16_t(~0x02);
    m_pBodyAnimator->m_RenderState.flags &= uint16_t(~0x02);
    shell->m_WorldValid = inner->m_WorldValid = m_pBodyAnimator->m_WorldValid = 0;
    // At most 10 degrees a frame, so a half turn takes 18 frames.
    if (m_StickMagnitude > 0.05f)
        m_FacingYaw += std::clamp(AngleDelta(m_FacingYaw, m_StickHeading), -0.17453292f, 0.17453292f);
    if (m_MoveState == BALL_DYING_STATE) {
        // The inverse takes the ball's own roll back out, which leaves the body upright and facing
        // its yaw while the ball dies.
        const KWQuat q = YawQuat(m_FacingYaw) * ItemQuat(item).Inverse();
        SetQuat(inner, q);
        SetQuat(m_pBodyAnimator, q);
    }
}
