/*
 * Steers a ball along the nearest guide path and pins it to a spline while that guide is a rail.
 * UpdateBall settles spin-outs and obstacle contact first, then hands over to the base update.
 * UpdateRolling finds the guide, attaches, follows or leaves the rail, blends guide and stick into
 * one drive vector, and runs the current move state. The rail methods share m_OnRail, the spline
 * parameter and the hop height, and the obstacle, sound and body code read these to tell riding
 * from free rolling. m_MoveState ties animations to behaviour, with m_AnimFlags[0] equal to 1
 * ending the timed states.
 */
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Cutscene.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XSpline.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <numbers>

const KWClassRecord XItemHandler_PlayerBallChase::s_Class = {
    &XItemHandler_PlayerBallRace::s_Class, "XItemHandler_PlayerBallChase", int32_t(sizeof(XItemHandler_PlayerBallChase)),
    &XItemHandler_PlayerBallChase::Create, nullptr};

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;

// With no app the mode counts as -1, so the answer is false and the caller in UpdateRolling still
// accepts jump and look-back input.
bool TopIsPlayMode()
{
    const XGameApp* app = XGameApp::Get();
    const int32_t top = app ? app->GetTopMode() : -1;
    return top == 1 || top == 2 || top == 3;
}

void ShakeBoth()
{
    if (XGameApp* app = XGameApp::Get()) app->ShakeCameraAndPad(20, 10, true, true);
}

// Relies on the three look states having consecutive values with LOOK_HOLD lowest and LOOK_END
// highest; a state added between them would count as a look state too.
bool IsLookState(uint8_t s) { return s >= XItemHandler_PlayerBallChase::LOOK_HOLD && s <= XItemHandler_PlayerBallChase::LOOK_END; }

}  // namespace

void* XItemHandler_PlayerBallChase::Create()
{
    // Allocation and construction are separate steps, so a failed allocation gives null instead of
    // running the constructor on no memory.
    void* mem = MemAlloc(sizeof(XItemHandler_PlayerBallChase));
    return mem ? new (mem) XItemHandler_PlayerBallChase() : nullptr;
}

bool XItemHandler_PlayerBallChase::SetUp()
{
    m_RailParameter = 0.0f;
    m_pCurrentRail = nullptr;
    m_OnRail = 0;
    static constexpr HashCode kParts[] = {kChaseBody, kRailMarker};
    // The parts must be attached before the FindPart calls below can return them, so a failure
    // here ends the set-up early.
    if (!SetUpForm(2, 4, kParts, 2)) return false;
    KWItemAnimator* body = FindPart(kChaseBody);
    // The cast is made after the class check. If the part is missing or of another class the
    // pointer stays null, and UpdateBodyParts then stops after fading the rail marker.
    m_pBodyAnimator = IsKindOf(body, &KWItemAnimator_Anim::s_Class) ? static_cast<KWItemAnimator_Anim*>(body) : nullptr;
    PrepareMarker(kRailMarker);
    m_RunBlend = 0.0f;
    // UpdateRollSounds looks up these same rows, 0, 1 and 8, as the plain roll, the rail roll and
    // the surface overlay.
    AddRowSound(0, 0, 0);
    AddRowSound(1, 100, 100);
    AddRowSound(8, 100, 0);
    m_GuideStarted = 0;
    m_GuideYaw = 0.0f;
    m_SteerVector = {0, 0, 0, 0};
    return true;
}

// ----- Frame -----

bool XItemHandler_PlayerBallChase::UpdateBall()
{
    XItemPhysicsSphere* s = Sphere();
    XItem* item = GetItem();
    if (!s || !item) return false;
    if (IsControlBlocked()) UpdateBlocked();
    // BALL_SPUN_OUT acts as a latch: the slippery flag can stay set over many frames, yet the hit
    // and the shake happen on the first of them.
    if ((m_BallFlags & BALL_SLIPPERY) && !(m_BallFlags & BALL_SPUN_OUT)) {
        m_BallFlags |= BALL_SPUN_OUT;
        m_HitTest.m_Flags |= 0x1000;
        OnHit();
        ShakeBoth();
        // Tested after OnHit, so a hit that leaves the ball in the dying state is not overwritten
        // by the spin-out.
        if (!IsDying()) {
            RequestAnimation(kSpinAnim);
            m_MoveState = BALL_SPIN_OUT;
        }
    }
    if (s->m_SurfaceClass & SURFACE_OBSTACLE) {
        // The height compared is that of the ball without its jump. On a rail the hop is taken
        // off: a ball at 6 with a hop of 2 counts as 4, so it bounces over a face at 3 and crashes
        // into one at 5. Off a rail, a shadow hit gives ground height plus radius, the height of a
        // ball resting there.
        float h = s->m_Position.y;
        if (m_OnRail)
            h -= m_HopHeight;
        else if (m_ShadowQuery.m_ResultFlags & 0x01)
            h = m_ShadowQuery.m_Results[0].m_Height + s->m_Settings.Radius;
        if (h > s->m_SpecialFaceHeight)
            BounceOverObstacle();
        else
            CrashIntoObstacle();
    } else {
        // Losing contact re-arms the reaction. While the flag is set, both obstacle methods return
        // at once, so one long contact counts as one hit.
        m_BallFlags &= ~BALL_OBSTACLE;
    }
    return XItemHandler_PlayerBall::UpdateBall();
}

void XItemHandler_PlayerBallChase::UpdateBlocked()
{
    // The projector is redirected just for a cutscene controller; with another one the loop below
    // has nothing to walk.
    auto* cutscene = IsKindOf(m_pController, &XItemHandler_Cutscene::s_Class) ? m_pController : nullptr;
    XItem* held = cutscene ? cutscene->GetItem() : nullptr;
    // Climbs from the cutscene's item through its parents and takes the first one that has the
    // marker, so the nearest owner wins. Without a match the view is left as it was.
    for (KWPlacementItem* p = held; p; p = p->m_pParent) {
        if (!IsKindOf(p, &KWItem::s_Class)) continue;
        KWLocatorRecord locator;
        if (!static_cast<KWItem*>(p)->GetLocator(kAttackMarker, &locator, 0, nullptr)) continue;
        if (XGameView* view = XGameView::GetCurrent()) {
            view->m_ProjectorTargetOverride = locator.m_Position;
            view->m_ProjectorOverride = 1;
        }
        return;
    }
}

void XItemHandler_PlayerBallChase::UpdateRolling()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    XGameControls* c = GetControls();
    if (item) {
        // Runs ahead of the check for sphere and controls, so the attack test is updated even in a
        // frame where the ball itself cannot be driven.
        m_AttackTest.Begin(kAttackMarker, 3.0f, item, nullptr, 0x28000);
        m_AttackTest.Update();
    }
    if (!s || !item || !c) return;
    s->m_StepFlags |= KWItemPhysicsSphere::STEP_KEEP_NORMALS;
    s->m_SphereFlags |= 0x200;
    // A jump that starts here skips CheckLookBack, so one frame cannot begin both.
    if (!TopIsPlayMode() && !TryJump()) CheckLookBack();

    XPath* path = nullptr;
    int32_t index = -1;
    float direction = 0.0f;
    if (FindGuide(&path, &index, &direction)) {
        // An ordinary guide being nearest is what ends a rail ride. The rail just left stays
        // barred in FindGuide until the ball is past point 3 of an ordinary guide, which keeps it
        // from being caught again at once.
        if (!(path->GetFlags() & kRailPathFlag)) {
            if (m_OnRail) LeaveRail();
            if (index > 3) m_pLastRail = nullptr;
        } else {
            // Attaching happens once per ride, while FollowRail runs each frame. If the path has
            // no usable spline, AttachRail changes nothing and FollowRail returns early.
            if (!m_OnRail) AttachRail(path);
            FollowRail();
        }
        // The first guide found sets the yaw outright, so the ball does not start by swinging
        // slowly round from 0.
        if (!m_GuideStarted) {
            m_GuideYaw = direction;
            m_GuideStarted = 1;
        } else {
            m_GuideYaw += (direction - m_GuideYaw) * 0.05f;
        }
    }

    const KWVector v = s->m_Velocity;
    // With no usable stick input the heading falls back to halfway between the facing and the
    // direction of travel. The clamp below then applies to this value as well as to a real stick
    // heading.
    if (m_StickMagnitude <= 0.001f || IsDying() || (s->m_SurfaceClass & SURFACE_ROUGH))
        m_StickHeading = AngleLerp(m_FacingYaw, std::atan2(v.x, v.z), 0.5f);
    // Limits the heading to 45 degrees either side of the guide: with the guide at 0, a heading of
    // 1.2 becomes 0.785 and one of 0.3 is kept.
    m_StickHeading = m_GuideYaw + std::clamp(AngleDelta(m_GuideYaw, m_StickHeading), -0.7853982f, 0.7853982f);

    SelectCameraPreset(kPresetChase);
    s->m_StepFlags |= KWItemPhysicsSphere::STEP_TWO_STEPS;
    m_SphereSettings.MaxSpeed = 0.55f;
    s->SetParameters(m_SphereSettings);

    // The steer target is a direction, not a sideways offset: full axis turns it 90 degrees from
    // the guide, and under the 0.1 dead zone it is the guide itself. The vector closes a tenth of
    // the gap per frame, so a target of 1 is approached as 0.1, 0.19, 0.271.
    const float axis = c->AxisValue(kActionSteerLeft, kActionSteerRight);
    const float steer = std::fabs(axis) > 0.1f ? m_GuideYaw + axis * kHalfPi : m_GuideYaw;
    m_SteerVector.x += (std::sin(steer) - m_SteerVector.x) * 0.1f;
    m_SteerVector.z += (std::cos(steer) - m_SteerVector.z) * 0.1f;
    m_SteerVector.y -= m_SteerVector.y * 0.1f;
    m_SteerVector.w -= m_SteerVector.w * 0.1f;

    m_DriveStrength = 3.0f;
    // On rough ground steering may bring the ball back but not take it further out. If the steer
    // vector points away from the guide point, its strength drops to 0 and the guide's own pull is
    // what remains.
    if ((s->m_SurfaceClass & SURFACE_ROUGH) && path && index >= 0) {
        const XPathPoint* p = path->GetPoint(index);
        if (p) {
            KWVector away = {item->m_Position.x - p->x, item->m_Position.y - p->y, item->m_Position.z - p->z, 0.0f};
            const float len = Length3(away);
            if (len > 0.00001f) away = away * (1.0f / len);
            if (Dot4(away, m_SteerVector) > 0.001f) m_DriveStrength = 0.0f;
        }
    }
    m_DriveSpeed = kTuning[1][12];
    m_SphereSettings.SpinLimit = 0.4f;
    // Steering outweighs the guide three to one. With the guide along z and the steer vector
    // settled on it, the drive is (1 + 3) * 0.2 = 0.8 in z; steered fully to the side it is 0.6
    // across and 0.2 forward.
    const KWVector drive =
        (KWVector{std::sin(m_GuideYaw), 0.0f, std::cos(m_GuideYaw), 0.0f} + m_SteerVector * m_DriveStrength) * 0.2f;
    s->Drive(drive, -1.0f);
    // The item copies the sphere's position, and its cached world transform is marked stale so
    // that it gets rebuilt.
    item->m_Position = s->m_Position;
    item->m_WorldValid = 0;

    switch (m_MoveState) {
    case BALL_JUMP: case BALL_FALL: case BALL_LANDED: UpdateAirborne(); break;
    case BALL_HOVER: UpdateHover(); break;
    case BALL_HIT:
        if (m_AnimFlags[0] == 1) {
            RequestAnimation(kRollAnim);
            m_MoveState = BALL_ROLL;
        }
        break;
    case BALL_SPIN_OUT:
        // UpdateSpinOut has already put the state back to BALL_ROLL when it returns true, so just
        // the animation is left to change.
        if (UpdateSpinOut()) RequestAnimation(kRollAnim);
        m_SpinAngle = WrapPi(m_SpinAngle);
        break;
    // UpdateDeath itself calls UpdateRolling, so calling it from here would recurse without end.
    case BALL_DYING_STATE: break;
    case LOOK_HOLD: case LOOK_START: case LOOK_END: UpdateLookBack(); break;
    default: RequestAnimation(kRollAnim); break;
    }
    // Outside a spin-out the leftover angle shrinks by a tenth per frame, turning the body back to
    // its heading smoothly.
    if (m_MoveState != BALL_SPIN_OUT) m_SpinAngle -= m_SpinAngle * 0.1f;
}

// ----- Guide paths and rails -----

bool XItemHandler_PlayerBallChase::FindGuide(XPath** outPath, int32_t* outIndex, float* outDirection) const
{
    const XItem* item = GetItem();
    const GrowableArray<XPath*>* list = g_GameItemEnv.m_PathManager.GetList(kGuideList);
    if (!item || !list) return false;
    float best = FLT_MAX;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        XPath* path = (*list)[i];
        const int32_t count = path ? path->GetPointCount() : 0;
        // The direction is taken from a point to its successor, so a path needs two points. For
        // the same reason a path whose nearest point is its last is passed over below, which lets
        // go of a rail at its end.
        if (count <= 1) continue;
        const int32_t n = path->FindNearestPointIndex(item->m_Position);
        if (n < 0 || n >= count - 1) continue;
        if ((path->GetFlags() & kRailPathFlag) && path == m_pLastRail) continue;
        const XPathPoint* p = path->GetPoint(n);
        const XPathPoint* q = path->GetPoint(n + 1);
        if (!p || !q) continue;
        const float dx = item->m_Position.x - p->x, dy = item->m_Position.y - p->y, dz = item->m_Position.z - p->z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Written as a negated comparison, so a distance that is not a number is rejected too. On
        // a tie the earlier path in the list is kept.
        if (!(d2 < best)) continue;
        best = d2;
        *outPath = path;
        *outIndex = n;
        // atan2 of the normalised direction: the same angle as of the direction itself.
        *outDirection = std::atan2(q->x - p->x, q->z - p->z);
    }
    // If no path qualified, the three outputs have not been written, so callers must set their own
    // defaults.
    return best < FLT_MAX;
}

void XItemHandler_PlayerBallChase::AttachRail(XPath* rail)
{
    XItem* item = GetItem();
    XSpline* spline = rail ? rail->GetSpline() : nullptr;
    XItemPhysicsSphere* s = Sphere();
    // Checked before anything is changed, so a failed attach leaves the ball rolling freely.
    if (!item || !s || !spline || spline->GetCount() <= 0) return;
    m_pCurrentRail = rail;
    m_pRailSpline = spline;
    // Starts at the index of the nearest spline point, so the parameter begins as a whole number
    // and then moves on in fractions.
    m_RailParameter = float(spline->FindNearestPointAll(item->m_Position));
    m_OnRail = 1;
    m_BallFlags |= BALL_RAIL;
    s->m_Silent = 1;
}

void XItemHandler_PlayerBallChase::FollowRail()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item || !s || !m_pRailSpline) return;
    const float f = g_FrameRate.frameFactor;
    const float was = m_HopHeight;
    // A frame factor of 1 stands for 1/60 second, which makes this a pull of 50 units per second
    // squared. A hop started at 14.142 therefore peaks at just under 14.142² / (2 * 50) = 2 units.
    m_HopVelocity -= f * 0.8333333f;
    m_HopHeight += m_HopVelocity * f * (1.0f / 60.0f);
    // The pull also acts while the ball sits on the rail, so this reset runs in those frames as
    // well. The check on the previous height keeps the landing effect to the frame that ends a
    // real hop.
    if (m_HopHeight < 0.001f && m_HopVelocity < 0.0f) {
        m_HopHeight = m_HopVelocity = 0.0f;
        if (was > 0.001f) PlayLandingEffect(100);
    }
    TryJump();
    const float last = float(m_pRailSpline->GetCount() - 1);
    // At speed 30 and frame factor 1 this moves 0.5 units along the curve. The parameter is held
    // at the last point so that Evaluate is not asked for a place beyond the spline.
    m_RailParameter = std::min(m_pRailSpline->AdvanceByDistance(m_RailParameter, f * (1.0f / 60.0f) * m_RailSpeed), last);
    if (m_RailParameter < 0.0f) return;
    KWVector p = m_pRailSpline->Evaluate(m_RailParameter);
    p.y += 1.0f + m_HopHeight;
    p.w = 1.0f;
    // The velocity is the distance covered in this step, so it has to be worked out before
    // SetPosition replaces the old position.
    KWVector change = p - s->m_Position;
    change.w = 0.0f;
    s->SetVelocity(change);
    s->SetPosition(p);
    item->m_Position = p;
    item->m_WorldValid = 0;
    item->m_Rotation = {s->m_Orientation.x, s->m_Orientation.y, s->m_Orientation.z, s->m_Orientation.w};
    // Push and motion are dropped after placing the ball, so what they held does not add to the
    // position taken from the spline.
    s->m_Push = {0, 0, 0, 0};
    s->m_Motion = {0, 0, 0, 0};
    const KWVector t = m_pRailSpline->GetTangent(m_RailParameter, 0.2f);
    m_FacingYaw = AngleLerp(m_FacingYaw, std::atan2(t.x, t.z), 0.5f);
}

void XItemHandler_PlayerBallChase::LeaveRail()
{
    // Remembered before the pointer is cleared, since FindGuide uses it to skip this rail.
    m_pLastRail = m_pCurrentRail;
    m_pCurrentRail = nullptr;
    m_pRailSpline = nullptr;
    m_RailParameter = 0.0f;
    m_OnRail = 0;
    m_BallFlags &= ~BALL_RAIL;
    if (XItemPhysicsSphere* s = Sphere()) {
        s->m_Silent = 0;
        s->SetPosition(s->m_Position + KWVector{0.0f, 0.2f, 0.0f, 0.0f});
    }
}

bool XItemHandler_PlayerBallChase::TryJump()
{
    m_JumpCooldown = 0;
    XGameControls* c = GetControls();
    if (!c || !c->JustPressed(kActionJump)) return false;
    // Refuses a jump while the ball is out of the player's control or looking back. These checks
    // come before the rail test, so they cover hops as well as ordinary jumps.
    if ((m_BallFlags & BALL_SLIPPERY) || m_MoveState == BALL_SPIN_OUT || IsDying() || IsLookState(m_MoveState))
        return false;
    if (!m_OnRail) return XItemHandler_PlayerBall::TryJump();
    // On a rail a new hop must wait for the landing. Only the velocity is set below; FollowRail
    // turns it into height.
    if (IsHopping()) return false;
    PlaySound(kHopSound, true, 100);
    m_HopVelocity = kHopSpeed;
    return true;
}

// ----- Obstacles, track balls, look back -----

void XItemHandler_PlayerBallChase::BounceOverObstacle()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (IsDying() || (m_BallFlags & BALL_OBSTACLE) || !item || !s) return;
    // On a rail the position comes from the spline, so the bounce is made by setting the hop
    // values. Off it, item and sphere are raised by the same 1.5 to stay together.
    if (m_OnRail) {
        m_HopHeight = 1.0f;
        m_HopVelocity = kHopSpeed;
    } else {
        s->SetLift(Tuning()[4], true, true);
        item->m_Position.y += 1.5f;
        s->SetPosition(s->m_Position + KWVector{0.0f, 1.5f, 0.0f, 0.0f});
    }
    OnHit();
    ShakeBoth();
    if (!IsDying()) {
        RequestAnimation(kBounceAnim);
        m_MoveState = BALL_HIT;
    }
    // Off a rail the item was already raised by 1.5, so the effect appears 0.5 below where the
    // ball was; on a rail it is the full 2.
    const KWVector at = item->m_Position - KWVector{0.0f, 2.0f, 0.0f, 0.0f};
    SpawnModelItemFromFile(at, item->m_Rotation, int32_t(kBumpEffect), kEffectFile);
    m_BallFlags |= BALL_OBSTACLE;
}

void XItemHandler_PlayerBallChase::CrashIntoObstacle()
{
    const XGameApp* app = XGameApp::Get();
    // A crash ignored during a look back does not set BALL_OBSTACLE, so if the contact outlasts
    // the look, the crash still follows.
    if (IsDying() || (m_BallFlags & BALL_OBSTACLE) || m_MoveState == LOOK_HOLD || m_MoveState == LOOK_START ||
        (app && app->IsTopModeTwoOrThree()))
        return;
    OnHit();
    ShakeBoth();
    if (!IsDying()) {
        m_MoveState = BALL_HIT;
        RequestAnimation(kCrashAnim);
    }
    m_BallFlags |= BALL_OBSTACLE;
}

void XItemHandler_PlayerBallChase::OnBumpedTrackBall()
{
    if (IsDying()) return;
    RequestAnimation(kSpinAnim);
    m_MoveState = BALL_SPIN_OUT;
}

void XItemHandler_PlayerBallChase::CheckLookBack()
{
    XGameControls* c = GetControls();
    if (!c || !c->IsDown(kActionMultiUse) || (m_BallFlags & BALL_SLIPPERY) || IsDying() || IsLookState(m_MoveState))
        return;
    if (m_OnRail && IsHopping()) return;
    PlaySound(kHopSound, true, 100);
    m_MoveState = LOOK_START;
    RequestAnimation(kLookStartAnim);
    // Cleared so that a flag left by the previous animation is not taken by UpdateLookBack as the
    // end of this one.
    m_AnimFlags[0] = 0;
}

void XItemHandler_PlayerBallChase::UpdateLookBack()
{
    XGameControls* c = GetControls();
    switch (m_MoveState) {
    case LOOK_START:
        if (m_AnimFlags[0] == 1) {
            RequestAnimation(kLookHoldAnim);
            m_MoveState = LOOK_HOLD;
        }
        break;
    case LOOK_HOLD:
        // The hold ends on release, on missing controls, or after about 60 frames at frame factor
        // 1. The timer is refilled on the way out, ready for the next look.
        if (!c || !c->IsDown(kActionMultiUse) || m_LookBackTimer < 0.0f) {
            m_LookBackTimer = 60.0f;
            RequestAnimation(kLookEndAnim);
            m_MoveState = LOOK_END;
        } else {
            m_LookBackTimer -= g_FrameRate.frameFactor;
        }
        break;
    case LOOK_END:
        if (m_AnimFlags[0] == 1) {
            RequestAnimation(kRollAnim);
            m_MoveState = BALL_ROLL;
        }
        break;
    default: break;
    }
}

void XItemHandler_PlayerBallChase::UpdateDeath()
{
    // The first call enters the dying state and starts its animation and music; later calls let
    // the ball run on until the animation ends and the game restarts from the continue point.
    if (!IsDying()) {
        m_MoveState = BALL_DYING_STATE;
        RequestAnimation(kDeathAnim);
        StartDeathMusic();
        return;
    }
    UpdateRolling();
    DriveSphere({0, 0, 0, 0}, 1.2f);
    m_RailSpeed -= m_RailSpeed * 0.01f;
    if (m_AnimFlags[0] == 1)
        if (XGameApp* app = XGameApp::Get()) app->RestartFromContinuePoint();
}

// ----- Look and sounds -----

void XItemHandler_PlayerBallChase::UpdateBodyParts()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item) return;
    if (KWItemAnimator* marker = FindPart(kRailMarker)) {
        float a = marker->m_RenderState.colour[3];
        // The marker fades in by a tenth of the gap per call but out by half during a hop, so from
        // full it goes 0.5, 0.25 and is nearly gone early in the hop.
        a += (((m_OnRail && !IsHopping()) ? 1.0f : 0.0f) - a) * (IsHopping() ? 0.5f : 0.1f);
        marker->m_RenderState.colour[0] = marker->m_RenderState.colour[1] = marker->m_RenderState.colour[2] = 1.0f;
        marker->m_RenderState.colour[3] = a;
    }
    if (!m_pBodyAnimator) return;
    const KWVector v = s ? s->m_Velocity : KWVector{0, 0, 0, 0};
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    // Stick heading takes priority; without it the body follows a smoothed direction of travel.
    // Both turn at most 4 degrees per call.
    if (m_StickMagnitude > 0.05f) {
        m_FacingYaw += std::clamp(AngleDelta(m_FacingYaw, m_StickHeading), -0.06981317f, 0.06981317f);
    } else if (h > 0.01f) {
        m_StartDirection = m_StartDirection + (KWVector{v.x, 0.0f, v.z, 0.0f} - m_StartDirection) * 0.5f;
        const float target = std::atan2(m_StartDirection.x, m_StartDirection.z);
        m_FacingYaw += std::clamp(AngleDelta(m_FacingYaw, target), -0.06981317f, 0.06981317f);
    }
    KWQuat q = YawQuat(m_FacingYaw + m_SpinAngle);
    // The inverse cancels the rolling item's own rotation, keeping the body upright. It is left
    // out while dying, so the body then tumbles with the ball.
    if (!IsDying()) q = q * ItemQuat(item).Inverse();
    if (!m_OnRail) {
        if (s) UpdateLean(s->m_GroundNormal, 0.5f);
    } else if (const KWShadowCastHit* hit = GetBestShadowHit(m_ShadowQuery)) {
        KWVector p[3];
        float uv[3][2];
        KWVector n = {0, 1, 0, 0};
        if (hit->m_FaceHit.GetTriangle(p, uv)) {
            // The cross product of two edges gives the face normal with a length that depends on
            // the triangle, and its sign depends on the corner order, so it is flipped to point
            // up.
            n = Cross3(p[1] - p[0], p[2] - p[0]);
            if (n.y < 0.0f) n = n * -1.0f;
        }
        const float across = std::sqrt(n.x * n.x + n.z * n.z);
        // Flat ground gives atan2(1, 0) minus a quarter turn, which is 0, and a 45 degree face
        // gives -0.785. Each call closes half the gap.
        m_Lean += (std::atan2(std::fabs(n.y), across) - kHalfPi - m_Lean) * 0.5f;
        const float side = m_FacingYaw + kHalfPi;
        const float len = Length3(n);
        const KWVector scaled = len > 0.00001f ? n * (3.0f / len) : n;
        m_Bank = m_Lean * (scaled.x * std::sin(side) + scaled.z * std::cos(side));
    } else {
        m_Lean *= 0.5f;
    }
    q = q * KWQuat::FromRotation({0.0f, 0.0f, m_Bank, 0.0f}, KW_EULER_ZXY);
    SetQuat(m_pBodyAnimator, q);
    if (KWItemAnimator* marker = FindPart(kRailMarker)) SetQuat(marker, q);
}

void XItemHandler_PlayerBallChase::UpdateRollSounds()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item) return;
    m_Sounds.Update(item->m_Position);
    m_SecondSounds.Update(item->m_Position);
    const uint16_t surface = s ? s->m_SurfaceClass : 0;
    // The two mixes use different scales: the rail mix runs to 100 and the surface mix to 1.
    m_RailMix += ((m_OnRail ? 100.0f : 0.0f) - m_RailMix) * 0.2f;
    m_SurfaceMix += (((surface & SURFACE_ATTACK) ? 1.0f : 0.0f) - m_SurfaceMix) * 0.2f;
    const KWVector moved = item->m_Position - m_LastPosition;
    m_DistanceRolled = std::sqrt(moved.x * moved.x + moved.z * moved.z);
    const HashCode c0 = RowSound(0), c1 = RowSound(1), c8 = RowSound(8);
    float v = float(m_Sounds.GetVolume(c0));
    const float target = m_DistanceRolled < 0.04f ? 0.0f : std::max(m_DistanceRolled * 17400.0f, 32.0f);
    float above = 0.0f;
    const bool high = GetHeightAboveGround(&above) && above > 0.1f;
    // In the air the volume dies away by 18 percent per call. On the ground it falls faster than
    // it rises: from 50 with a target of 1740, v becomes 117.6 and the first sound is capped at
    // 75.
    if ((s && !s->m_Grounded && high && !m_OnRail) || m_HopHeight > 0.0f)
        v -= v * 0.18f;
    else
        v += (target - v) * (v > target ? 0.14f : 0.04f);
    // The plain roll gives way as the rail mix grows, down to silence at 100, while the rail roll
    // below is scaled up by the same mix.
    m_Sounds.SetVolume(c0, int32_t(std::lround(std::min({v, 100.0f - m_RailMix, 75.0f}))));
    m_Sounds.SetVolume(c1, int32_t(std::lround(std::min(std::min(v * m_RailMix, 100.0f), 75.0f))));
    // The overlay follows v, which reaches hundreds: the emitter keeps what it is given,
    // so the volume is held to 0..100 here.
    m_Sounds.SetVolume(c8, int32_t(std::lround(std::clamp(v * m_SurfaceMix, 0.0f, 100.0f))));
    // Pitch is stored in hundredths. A step of 0.1 aims at 35, so from 20 the value moves to 26
    // and is set as 2600.
    float p = float(m_Sounds.GetPitch(c0)) * 0.01f;
    const float sp = m_DistanceRolled * 350.0f;
    p += (sp - p) * (sp >= p ? 0.4f : 0.5f);
    const int32_t pitch = int32_t(std::clamp(p * 100.0f, 0.0f, 4760.0f));
    m_Sounds.SetPitch(c0, pitch);
    m_Sounds.SetPitch(c8, pitch);
    m_BallSpeed = Length3(moved);
    // Saved last, because the distance and the speed above are measured from the previous
    // position.
    m_LastPosition = item->m_Position;
}
