/*
 * Moves a character along a spline built once in Setup from the points of a path. Update works in
 * two phases: flying advances the curve parameter by distance and places the item there, while
 * turning back holds the position until the yaw matches the curve. A looped path wraps its
 * parameter to 0, and an open one flips m_Reverse at each end. TurnAlongCurve serves both phases.
 */
#include "Code/Game/ai/AI_FollowFlyingPath.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <numbers>

void AI_FollowFlyingPath::Setup(XItemHandler_AI_Character* owner, HashCode pathEntity, float speed, float ignored,
                                HashCode animation)
{
    (void)ignored;
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Speed = speed;
    m_Animation = animation;
    m_Parameter = 0.0f;
    m_Reverse = 0;
    m_Phase = kFly;
    m_Path.InitFromEntity(pathEntity);
    const int32_t n = m_Path.GetPointCount();
    // A loop of 5 points gets 8 spline points, so index 5 is the first point again and the curve
    // runs on smoothly past the join; loops of fewer than 3 points repeat what they have.
    const int32_t closing = m_Path.IsLooped() ? (n < 3 ? n : 3) : 0;
    m_Spline.Reset(n + closing);
    for (int32_t i = 0; i < n; ++i)
        if (const XPathPoint* p = m_Path.GetPointRecord(i)) m_Spline.AddPoint({p->x, p->y, p->z, 0.0f});
    // A looped curve closes through the first three points again.
    for (int32_t i = 0; i < closing; ++i)
        if (const XPathPoint* p = m_Path.GetPointRecord(i)) m_Spline.AddPoint({p->x, p->y, p->z, 0.0f});
    m_Spline.Solve();
}

uint8_t AI_FollowFlyingPath::GetBasePriority()
{
    // Without points there is no curve to fly (it would put the character at the origin).
    return m_Spline.GetCount() > 0 ? m_BasePriority : kNotEligible;
}

void AI_FollowFlyingPath::Enter()
{
    AI_Controller::Enter();
    if (m_Animation) RequestAnimation(m_Animation);
}

float AI_FollowFlyingPath::TurnAlongCurve()
{
    XItem* item = m_pOwner->GetItem();
    if (!item) return 0.0f;
    float heading = m_Spline.GetHeading(m_Parameter, kTangentStep);
    if (m_Reverse) heading += std::numbers::pi_v<float>;
    const float e = AngleDelta(item->m_Rotation.y, heading);
    // At frame factor 1 this is 1.5 degrees an update, so a half turn takes at least 120 updates.
    const float step = std::numbers::pi_v<float> * g_FrameRate.frameFactor / 120.0f;
    const float turn = AI_TurnStep(e, step);
    item->m_Rotation.y += turn;
    item->m_WorldValid = 0;
    // What is left after this step; Update compares it with kTurned to end the turning phase.
    return std::fabs(e - turn);
}

void AI_FollowFlyingPath::Update()
{
    XItem* item = m_pOwner->GetItem();
    if (!item || m_Spline.GetCount() == 0) return;
    const float count = float(m_Spline.GetCount());
    // The last parameter before the end: 8 spline points in a loop give 5 less the margin, where
    // the first point comes round again; 5 points in an open path give 4 less the margin.
    const float end = (m_Path.IsLooped() ? count - 3.0f : count - 1.0f) - kEndMargin;
    if (m_Phase == kFly) {
        if (!m_Reverse && m_Parameter > end) {
            if (m_Path.IsLooped()) {
                m_Parameter = 0.0f;
            } else {
                m_Reverse = 1;
                m_Phase = kTurnBack;
            }
        } else if (m_Reverse && m_Parameter < kEndMargin) {
            m_Reverse = 0;
            m_Phase = kTurnBack;
        }
    } else if (TurnAlongCurve() < kTurned) {
        m_Phase = kFly;
    }
    // A character still turning stays where it is; one that has just finished flies on in the same
    // update.
    if (m_Phase != kFly) return;
    const float before = m_Parameter;
    m_Parameter = m_Spline.AdvanceByDistance(m_Parameter, m_Reverse ? -m_Speed : m_Speed);
    // The walk by distance stops short of an end it cannot reach in whole steps: a flight
    // that no longer moves has arrived there.
    if (m_Parameter == before && m_Speed != 0.0f) m_Parameter = m_Reverse ? 0.0f : count - 1.0f;
    const KWVector at = m_Spline.Evaluate(m_Parameter);
    item->SetPosition({at.x, at.y, at.z, 1.0f});
    // Turned after the move, so the yaw follows the curve at the new parameter.
    TurnAlongCurve();
}
