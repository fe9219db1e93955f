/*
 * Applies a kind's constant rows to a character: movement values and a spinning part at reset,
 * then a turn of that part on each Spin call.
 */
#include "Code/Game/ai/XMonsterKindRows.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameLog.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator.h"

// The two flags and the turn rate change the character only when non-zero, while both speeds are
// written even when zero.
void XMonsterKindRows::ApplyMotion(XItemHandler_AI_Character* c, const XMonsterMotion& row)
{
    if (row.m_VelocityDriven) c->m_VelocityDriven = 1;
    if (row.m_RootMotionOff) c->m_RootMotion = 0;
    c->m_MinSpeed = row.m_MinSpeed;
    c->m_MaxSpeed = row.m_MaxSpeed;
    if (row.m_TurnRate != 0.0f) c->m_DefaultTurnRate = row.m_TurnRate;
}

// On null the caller must end its reset, as the logged message says.
KWItemAnimator* XMonsterKindRows::AttachSpinner(XItemHandler_AI_Character* c, const XMonsterSpinner& row)
{
    KWItemAnimator* part = c->AttachAnimator(row.m_File, row.m_Entity, row.m_Bone, row.m_Position, row.m_Direction);
    if (!part)
        XLogError("%s: its part %s cannot be attached; its reset stops here\n", c->GetClass()->m_Name,
                  GetHashCodeName(row.m_Entity));
    return part;
}

// At 3 radians per second a frame factor of 1 turns the part 0.05 radians, a factor of 2 turns it
// 0.1.
void XMonsterKindRows::Spin(KWPlacementItem* part, XMonsterSpinner::Axis axis, float ratePerSecond)
{
    if (!part) return;
    const float step = ratePerSecond * g_FrameRate.frameFactor / 60.0f;
    XItemHandler_AI_Character::RotateItemByEuler(part, axis == XMonsterSpinner::kX ? step : 0.0f,
                                                 axis == XMonsterSpinner::kY ? step : 0.0f,
                                                 axis == XMonsterSpinner::kZ ? step : 0.0f);
    part->m_WorldValid = 0;
}
