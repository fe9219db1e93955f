/*
 * Moves a position after a target through a velocity that gains the error times the stiffness and
 * is then damped. Update does not read m_Anchor, which the setters only store.
 */
#include "Code/Game/app/XSpringDamper.h"

#include "Kordwell/app/KWFrameRate.h"

void XSpringDamper::SnapTo(const KWVector& v)
{
    m_Anchor = v;
    m_Position = v;
    m_Velocity = {0, 0, 0, 0};
}

void XSpringDamper::Reset(float stiffness, float damping, const KWVector& v)
{
    m_Stiffness = stiffness;
    m_Damping = damping;
    m_Position = v;
    m_Velocity = {0, 0, 0, 0};
}

void XSpringDamper::SetAnchor(float spare, float damping, const KWVector& anchor)
{
    m_Spare = spare;
    m_Damping = damping;
    m_Anchor = anchor;
}

void XSpringDamper::Update(const KWVector& target)
{
    // A target y of 5 gives 4. The velocity's y gets no spring term, so once 0 it stays 0.
    m_Position.y = target.y - 1.0f;
    const KWVector error = target - m_Position;
    m_Velocity.x += error.x * m_Stiffness;
    m_Velocity.z += error.z * m_Stiffness;
    m_Velocity.w += error.w * m_Stiffness;
    m_Velocity = m_Velocity * m_Damping;
    m_Position = m_Position + m_Velocity * g_FrameRate.frameFactor;
}
