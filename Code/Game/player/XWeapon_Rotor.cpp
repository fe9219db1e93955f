/*
 * Turns the held model a fixed step on each idle update by writing a quaternion built from a
 * running angle.
 */
#include "Code/Game/player/XWeapon_Rotor.h"

#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

namespace {
constexpr float kSpinStep = 0.2617994f;  // 15 degrees a frame
}

const KWClassRecord XWeapon_Rotor::s_Class = {&XWeapon::s_Class, "XWeapon_Rotor", int32_t(sizeof(XWeapon_Rotor)),
                                              &XWeapon_Rotor::Create, nullptr};

void* XWeapon_Rotor::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon_Rotor));
    return mem ? new (mem) XWeapon_Rotor() : nullptr;
}

bool XWeapon_Rotor::Update()
{
    // In any other pose the angle is kept, so the spin resumes where it stopped.
    if (m_Pose != POSE_IDLE || !m_pHeldModel) return true;
    // Rotation order 0: the rotation is read as a quaternion.
    m_pHeldModel->m_RotationOrder = static_cast<KWEulerOrder>(0);
    const KWQuat q = KWQuat::FromRotation({m_SpinAngle, 0.0f, 0.0f, 0.0f}, static_cast<KWEulerOrder>(4));
    m_pHeldModel->m_Rotation = {q.x, q.y, q.z, q.w};
    m_pHeldModel->m_WorldValid = 0;
    // Stepped after use, so the first idle update shows angle 0; 24 steps make a full turn.
    m_SpinAngle += kSpinStep;
    return true;
}
