/*
 * Moves the goal position along a path's spline to follow the subject, then derives the goal
 * target and roll from it. m_Parameter and m_SplinePoint hold the place on the spline between
 * frames and change together. SetPath stores flags and direction before asking the handler to
 * activate; Activate starts at the control point nearest the focus and repeats SplinePosition
 * until it settles. Each update goes position, target, roll, because the later steps read the
 * goals written by the earlier ones.
 */
#include "Code/Game/player/XCameraMode_Spline.h"

#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XSpline.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWItem.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSettlePasses = 10;
constexpr float kSettledSq = 0.01f;
constexpr float kLevelTangentStep = 0.1f, kTangentStep = 0.25f;
constexpr float kRollScale = -1200.0f;
const KWVector kFixedTargetOffset{0.0f, -0.23f, 1.0f, 0.0f};

KWVector Normalised3(KWVector v)
{
    v.w = 0.0f;
    const float length = Length3(v);
    return length > 0.0f ? v * (1.0f / length) : v;
}
}  // namespace

bool XCameraMode_Spline::HasPoints() const { return m_pSpline && m_pSpline->GetCount() > 0; }

void XCameraMode_Spline::SetPath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll,
                                 bool startTangent, bool transient)
{
    m_pPath = path;
    m_pSpline = path ? path->GetSpline() : nullptr;
    if (!HasPoints()) return;
    m_LookAhead = lookAhead ? 1 : 0;
    m_Roll = roll ? 1 : 0;
    m_StartTangent = startTangent ? 1 : 0;
    // The offset's low 16 bits are read as signed and negated: 1 gives -1, 0xFFFF gives +1, and 0
    // selects the level branch in SplinePosition.
    m_Direction = chooseDirection ? ChooseDirection() : -float(int16_t(offset));
    if (m_pHandler) m_pHandler->ActivateCurrentMode(transient);
}

float XCameraMode_Spline::ChooseDirection() const
{
    if (!HasPoints()) return 0.0f;
    const int32_t count = m_pSpline->GetCount();
    int32_t i = m_pSpline->FindNearestPointAll(g_CameraSubject.m_Focus);
    if (i < 0) return 0.0f;
    // The last point has no successor, so the segment before it is used; a single point gives -1
    // here and ends in direction 0.
    if (i >= count - 1) i = count - 2;
    if (i < 0) return 0.0f;
    KWVector chord = m_pSpline->GetControlPoint(i + 1) - m_pSpline->GetControlPoint(i);
    chord.y = 0.0f;
    const KWVector view = Normalised3(g_CameraState.m_Target - g_CameraState.m_Position);
    // The chord is level, so the view's height can't change the sign; a zero chord or a view
    // square to it gives +1.
    return Dot3(Normalised3(chord), view) > 0.0f ? -1.0f : 1.0f;
}

KWVector XCameraMode_Spline::PlaneNormal() const
{
    // With m_StartTangent the plane keeps the spline's starting orientation through every bend.
    // Callers must check HasPoints first.
    return Normalised3(m_pSpline->GetTangent(m_StartTangent ? 0.0f : m_Parameter, kTangentStep));
}

KWVector XCameraMode_Spline::SplinePosition()
{
    const XCameraState& s = g_CameraState;
    if (!HasPoints()) return s.m_GoalPosition;
    if (m_Direction == 0.0f) {
        // Level with the subject: the focus's offset along the tangent, in parameter units.
        const KWVector tangent = m_pSpline->GetTangent(m_Parameter, kLevelTangentStep) * 10.0f;
        const float lengthSq = Dot3(tangent, tangent);
        // Projects the focus's offset on the tangent: with 4 units per parameter step and the
        // focus 2 units further on, the parameter grows by 8 / 16 = 0.5.
        if (lengthSq > 0.0f) m_Parameter += Dot3(g_CameraSubject.m_Focus - m_SplinePoint, tangent) / lengthSq;
        m_Parameter = std::clamp(m_Parameter, 0.0f, float(m_pSpline->GetCount() - 1));
        m_SplinePoint = m_pSpline->Evaluate(m_Parameter);
        return m_SplinePoint;
    }
    // The camera's plane lies `ahead` units in front of the focus along the tangent; it
    // moves on until it is f3 from the focus on the direction's side.
    const KWVector normal = PlaneNormal();
    const float ahead = Dot3(s.m_GoalPosition - g_CameraSubject.m_Focus, normal);
    const float distance = s.m_DistanceFactor * Preset()[XCameraPreset::kDistance] * m_Direction;
    // With distance 5 and direction -1 the wanted value is -5; if ahead is -3, the camera goes
    // back 2 units. The gap is measured from m_GoalPosition, so callers must store the result
    // there before the next call.
    m_Parameter = m_pSpline->AdvanceByDistance(m_Parameter, distance - ahead);
    m_SplinePoint = m_pSpline->Evaluate(m_Parameter);
    return m_SplinePoint;
}

KWVector XCameraMode_Spline::SplineTarget() const
{
    const XCameraState& s = g_CameraState;
    if (GetCurrentLevelCode() == kFixedTargetLevel && m_pPath && m_pPath->GetId() == kFixedTargetPath)
        return s.m_GoalPosition + kFixedTargetOffset;
    // The sign is opposite to SplinePosition's distance: a camera 5 units behind looks at a point
    // 5 units further on.
    if (m_LookAhead && HasPoints())
        return s.m_GoalPosition -
               PlaneNormal() * (Preset()[XCameraPreset::kDistance] * m_Direction * s.m_DistanceFactor);
    return g_CameraSubject.m_Focus;
}

float XCameraMode_Spline::SplineRoll()
{
    if (!m_Roll) return 0.0f;
    const KWVector d = g_CameraState.m_GoalTarget - g_CameraState.m_GoalPosition;
    const float heading = std::atan2(d.x, d.z);
    // Scales the turn per frame to a rate of 60: at 30, a turn of 0.02 counts as 0.01 and pushes a
    // value of size 12.
    m_RollAverage.Push(AngleDelta(m_LastHeading, heading) * (g_FrameRate.rateF / 60.0f) * kRollScale);
    m_LastHeading = heading;
    return m_RollAverage.Average();
}

void XCameraMode_Spline::Activate(bool transient)
{
    XCameraState& s = g_CameraState;
    if (HasPoints()) {
        m_Parameter = float(std::max(m_pSpline->FindNearestPointAll(g_CameraSubject.m_Focus), 0));
        m_SplinePoint = m_pSpline->Evaluate(m_Parameter);
        // On a bend each move changes the tangent, so the step repeats until the goal shifts by at
        // most 0.1 units, or ten passes are done.
        for (int pass = 0; pass < kSettlePasses; ++pass) {
            const KWVector before = s.m_GoalPosition;
            s.m_GoalPosition = SplinePosition();
            const KWVector moved = s.m_GoalPosition - before;
            if (Dot4(moved, moved) <= kSettledSq) break;
        }
        s.SetGoalPosition(s.m_GoalPosition, transient);
        s.SetGoalTarget(SplineTarget(), transient);
    }
    m_RollAverage.Reset(16);
    s.SetRoll(SplineRoll(), transient);
    s.SetFOV(Preset()[XCameraPreset::kFOV], transient);
    if (KWItem* subject = g_CameraSubject.m_pItem) {
        if (KWPlacementItem* first = subject->GetFirstChild()) {
            first->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
            first->m_WorldValid = 0;
        }
    }
}

void XCameraMode_Spline::Update()
{
    XCameraState& s = g_CameraState;
    s.m_GoalPosition = SplinePosition();
    s.m_GoalFOV = Preset()[XCameraPreset::kFOV];
    s.m_GoalTarget = SplineTarget();
    s.m_GoalRoll = SplineRoll();
}
