/*
 * Moves, boosts and draws a racing ball, and supplies the set-up, spin-out and lean code that the
 * chase ball reuses. SetUpForm attaches the parts and resets the shared state before a form looks
 * up its own pieces. UpdateRolling drives the ball and handles the states the common roll code
 * leaves over, while UpdateBodyParts turns the heading, lean, spin and wheel angles into part
 * rotations. Boost energy is drawn both when a boost starts and through CanBoost.
 */
#include "Code/Game/player/XItemHandler_PlayerBallRace.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

const KWClassRecord XItemHandler_PlayerBallRace::s_Class = {
    &XItemHandler_PlayerBall::s_Class, "XItemHandler_PlayerBallRace", int32_t(sizeof(XItemHandler_PlayerBallRace)),
    &XItemHandler_PlayerBallRace::Create, nullptr};

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;
// Ten degrees, the most the body may turn in one call of UpdateBodyParts.
constexpr float kTurnLimit = 0.17453292f;

}  // namespace

void* XItemHandler_PlayerBallRace::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_PlayerBallRace));
    return mem ? new (mem) XItemHandler_PlayerBallRace() : nullptr;
}

// ----- Set-up -----

void XItemHandler_PlayerBallRace::PrepareMarker(HashCode code)
{
    // Makes the part white and fully transparent, so it stays unseen until its alpha is raised. A
    // missing part is skipped.
    if (KWItemAnimator* part = FindPart(code)) {
        part->m_RenderState.colour[0] = part->m_RenderState.colour[1] = part->m_RenderState.colour[2] = 1.0f;
        part->m_RenderState.colour[3] = 0.0f;
        part->m_RenderState.flags |= 0x02;
    }
}

bool XItemHandler_PlayerBallRace::SetUpForm(uint8_t soundRow, uint8_t kind, const HashCode* parts, int count)
{
    // The base set-up runs before the form's own values are written.
    XItemHandler::SetUp();
    m_SoundRow = soundRow;
    m_Health = m_MaxHealth;
    if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(kind);
    m_HandlerFlags &= uint8_t(~FLAG_FADE_WHEN_BLOCKING);
    XItem* item = GetItem();
    // Parts are attached only to an item that has no animator yet, so setting up the same item
    // again does not add a second set.
    if (item && !item->GetFirstAnimator()) {
        if (!AttachParts(parts, count)) return false;
        for (int i = 0; i < count; ++i) {
            // Used without a null check, so this depends on AttachParts returning true only when
            // the listed parts can be found.
            KWItemAnimator* a = FindPart(parts[i]);
            a->m_TransformFlags |= KWPlacementItem::XF_OWN;
            a->m_RotationOrder = KW_EULER_QUAT;
            a->m_WorldValid = 0;
        }
    }
    m_MoveState = BALL_STAND;
    // The sequences are loaded before their addresses are handed to the audio manager below.
    LoadSequences();
    g_GameItemEnv.m_AudioManager.AddSequence(&m_BoostSequence);
    g_GameItemEnv.m_AudioManager.AddSequence(&m_BumpSequence);
    return true;
}

bool XItemHandler_PlayerBallRace::SetUp()
{
    static constexpr HashCode kParts[] = {kShellPart, kInnerPart, kBodyAnim, kGlowPart, kFlamePart};
    if (!SetUpForm(1, 3, kParts, 5)) return false;
    KWItemAnimator* body = FindPart(kBodyAnim);
    m_pBodyAnimator = IsKindOf(body, &KWItemAnimator_Anim::s_Class) ? static_cast<KWItemAnimator_Anim*>(body) : nullptr;
    SetGlowColour(0.0f);
    if (KWItemAnimator* glow = FindPart(kGlowPart)) glow->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    PrepareMarker(kFlamePart);
    AddRowSound(0, 0, 0);
    m_Sounds.m_Voices.SetVolumeAll(0);
    return true;
}

// ----- Boost -----

bool XItemHandler_PlayerBallRace::CanBoost()
{
    // This is more than a query: a true result has already spent kBoostSpend, so call it once per
    // step of boosting. A false result also ends the boost by stopping its loop and clearing its
    // flag.
    if (m_BoostEnergy >= kBoostSpend) {
        m_BoostEnergy -= kBoostSpend;
        return true;
    }
    m_Sounds.StopSound(kBoostLoop);
    m_BallFlags &= ~BALL_BOOSTING;
    return false;
}

void XItemHandler_PlayerBallRace::StartBoost()
{
    XItem* item = GetItem();
    // The energy must be strictly above the cost, so a boost cannot start with exactly kBoostCost
    // left.
    if (!item || !(m_BoostEnergy > kBoostCost)) return;
    m_BallFlags |= BALL_BOOSTING;
    PlaySoundAt(item->m_Position, kBoostStart, 100, nullptr);
    g_GameItemEnv.m_AudioManager.TriggerSequence(&m_BoostSequence, 0.0f);
    m_Sounds.AddSound(kBoostLoop, item->m_Position, 100);
    m_BoostEnergy -= kBoostCost;
    // Restarts the wobble only when the last one has run out, so a quick second boost does not
    // make it jump.
    if (m_WobblePhase <= 0.001f) m_WobblePhase = std::numbers::pi_v<float>;
}

// ----- Frame -----

bool XItemHandler_PlayerBallRace::UpdateBall()
{
    // BALL_SPUN_OUT limits this to one hit while the rough flag stays set. The state is tested
    // again after OnHit, so a fatal hit is not turned into a spin-out.
    if ((m_BallFlags & BALL_ROUGH) && m_MoveState != BALL_SPIN_OUT && m_MoveState != BALL_DYING_STATE &&
        !(m_BallFlags & BALL_SPUN_OUT)) {
        m_BallFlags |= BALL_SPUN_OUT;
        OnHit();
        if (m_MoveState != BALL_DYING_STATE) m_MoveState = BALL_SPIN_OUT;
    }
    return XItemHandler_PlayerBall::UpdateBall();
}

bool XItemHandler_PlayerBallRace::UpdateSpinOut()
{
    // The timer counts seconds, but the angle grows by a fixed 15 degrees per call. At frame
    // factor 1 the two seconds take about 120 calls, or some five full turns.
    m_SpinOutTimer += g_FrameRate.frameFactor * (1.0f / 60.0f);
    m_SpinAngle += 0.2617994f;
    if (m_SpinOutTimer <= 2.0f) return false;
    m_SpinOutTimer = 0.0f;
    m_MoveState = BALL_ROLL;
    return true;
}

void XItemHandler_PlayerBallRace::UpdateRolling()
{
    if (g_CameraItem && g_CameraHandler)
        SelectCameraPreset(std::fabs(AngleDelta(m_FacingYaw, g_CameraHandler->m_Yaw)) > 2.3561945f ? kPresetRaceReverse
                                                                                                : kPresetRace);
    float damping;
    // A false result ends the frame here, before damping is read.
    if (!DriveRoll(true, &damping)) return;
    UpdateRollAnimation(damping);
    // Spin-out and death are handled here only if the common state code did not take the frame.
    if (!RunRollState(damping)) {
        if (m_MoveState == BALL_SPIN_OUT)
            UpdateSpinOut();
        else if (m_MoveState == BALL_DYING_STATE)
            UpdateDeath();
    }
    if (m_MoveState != BALL_SPIN_OUT) m_SpinAngle -= m_SpinAngle * 0.1f;
}

// ----- Look -----

void XItemHandler_PlayerBallRace::UpdateLean(const KWVector& normal, float rate)
{
    KWVector n = normal;
    n.w = 0.0f;
    const float len = Length3(n);
    if (len > 0.00001f) n = n * (1.0f / len);
    const float across = std::sqrt(n.x * n.x + n.z * n.z);
    // Flat ground gives 0 and steeper ground a more negative value. Slopes under 15 degrees count
    // as flat, so small bumps do not rock the body.
    float slope = std::atan2(n.y, across) - kHalfPi;
    if (std::fabs(slope) < 0.2617994f) slope = 0.0f;
    m_Lean += (slope - m_Lean) * rate;
    const float side = m_FacingYaw + kHalfPi;
    // Only the sideways share of the slope banks the body. With yaw 0 and a 30 degree slope whose
    // normal leans to +x, dot is 1, and a first call at rate 0.2 gives a bank of -0.105. If the
    // normal leans along z instead, dot is 0.
    const float dot = across > 0.00001f ? (n.x * std::sin(side) + n.z * std::cos(side)) / across : 0.0f;
    m_Bank = m_Lean * dot;
}

void XItemHandler_PlayerBallRace::UpdateBodyParts()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* sphere = Sphere();
    if (!item) return;
    UpdateBoostGlow();
    m_FollowSmoother.Update(item->m_Position);
    KWItemAnimator* shell = FindPart(kShellPart);
    KWItemAnimator* inner = FindPart(kInnerPart);
    // The three parts are turned together or not at all, so a missing one does not leave the
    // others out of step.
    const bool parts = shell && inner && m_pBodyAnimator;
    if (parts) m_pBodyAnimator->m_RenderState.flags &= uint16_t(~0x02);

    const KWVector v = sphere ? sphere->m_Velocity : KWVector{0, 0, 0, 0};
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    bool turn = true;
    float target = m_FacingYaw;
    if (m_StickMagnitude > 0.05f) {
        target = m_StickHeading;
    } else if (h > 0.01f) {
        m_StartDirection = m_StartDirection + (KWVector{v.x, 0.0f, v.z, 0.0f} - m_StartDirection) * 0.5f;
        target = std::atan2(m_StartDirection.x, m_StartDirection.z);
    } else {
        // With neither stick nor movement there is no direction to follow, so the old facing is
        // kept.
        turn = false;
    }
    if (turn) m_FacingYaw += std::clamp(AngleDelta(m_FacingYaw, target), -kTurnLimit, kTurnLimit);

    // Cancelling the item's rotation lets yaw, bank and wheel angle alone decide how the parts
    // sit. Bank is multiplied in before the wheel angle, and swapping the two would give a
    // different pose.
    KWQuat q = YawQuat(m_FacingYaw + m_SpinAngle) * ItemQuat(item).Inverse();
    if (sphere) UpdateLean(sphere->m_GroundNormal, 0.2f);
    q = q * KWQuat::FromRotation({0.0f, 0.0f, m_Bank, 0.0f}, KW_EULER_ZXY);
    if (m_MoveState == BALL_DYING_STATE)
        m_WheelAngle -= m_WheelAngle * 0.1f;
    else
        m_WheelAngle = WrapPi(m_WheelAngle + h);
    q = q * KWQuat::FromRotation({m_WheelAngle, 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY);
    if (parts) {
        SetQuat(shell, q);
        SetQuat(inner, q);
        SetQuat(m_pBodyAnimator, q);
    }
    m_GlowSpin += kGlowStep;

    if (KWItemAnimator* flame = FindPart(kFlamePart)) {
        float a = flame->m_RenderState.colour[3];
        const bool on = m_PadBoostTime > 0.0f && m_MoveState != BALL_DYING_STATE && !IsControlBlocked();
        a += ((on ? 1.0f : 0.0f) - a) * 0.1f;
        // The alpha only approaches 0, so a threshold decides when the loop stops; from full that
        // takes 66 calls. Above it the volume is already at 100 once alpha reaches 0.2.
        if (a < 0.001f)
            m_Sounds.StopSound(kPadLoop);
        else
            m_Sounds.SetVolume(kPadLoop, int32_t(std::clamp(a * 500.0f, 0.0f, 100.0f)));
        flame->m_RenderState.colour[0] = flame->m_RenderState.colour[1] = flame->m_RenderState.colour[2] = 1.0f;
        flame->m_RenderState.colour[3] = a;
        // The flame follows the character's yaw and its tilt.
        SetQuat(flame, YawQuat(m_FacingYaw + m_SpinAngle) * ItemQuat(item).Inverse() *
                           KWQuat::FromRotation({0.0f, 0.0f, m_Bank, 0.0f}, KW_EULER_ZXY));
    }
}
