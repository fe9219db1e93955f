/*
 * Adds road vehicle behaviour to the platform's turning. ComputeHeading writes the item's yaw
 * directly, after the platform has updated the heading, while TurnToward works through the physics
 * and leaves a nearly standing vehicle unturned. The target speed is derived from the whole
 * remaining turn and from a full speed that the owning trigger supplies.
 */
#include "Code/Game/items/XPathController_Vehicle.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger.h"

#include <algorithm>
#include <cmath>
#include <new>

const KWClassRecord XPathController_Vehicle::s_Class = {&XPathController_Platform::s_Class, "XPathController_Vehicle",
                                                        int32_t(sizeof(XPathController_Vehicle)),
                                                        &XPathController_Vehicle::Create, nullptr};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTenDegrees = 0.17453292f;

}  // namespace

void* XPathController_Vehicle::Create()
{
    void* mem = MemAlloc(sizeof(XPathController_Vehicle));
    return mem ? new (mem) XPathController_Vehicle() : nullptr;
}

void XPathController_Vehicle::ComputeHeading()
{
    XPathController_Platform::ComputeHeading();
    KWVector target;
    if (!(m_Flags & FLAG_10) || !m_pItem || !GetTargetPoint(&target)) return;
    // Both components are negated, so a heading along -z gives yaw 0 and one along -x gives pi/2.
    float yaw = std::atan2(-m_Heading.x, -m_Heading.z);
    if (m_Reversing) yaw += kPi;
    m_pItem->m_Rotation.y = WrapYaw(yaw);
    m_pItem->m_WorldValid = 0;
}

float XPathController_Vehicle::GetFullSpeed() const
{
    const XTrigger* trigger = GetOwnerTrigger();
    const float full = trigger ? trigger->GetParameter(2) * 0.1f : 0.0f;
    return full != 0.0f ? full : 1.0f;
}

void XPathController_Vehicle::AdaptSpeedToTurn(float turn)
{
    const float full = GetFullSpeed();
    const float f = std::clamp(turn, -kPi, kPi);
    // A turn of 95 degrees is halfway between 10 and 180, so it gives half of full speed.
    // m_KeepTargetSpeed blocks only the return to full speed; a wider turn still overwrites the
    // target.
    if (f > kTenDegrees)
        m_TargetSpeed = full * (1.0f - (f - kTenDegrees) / (kPi - kTenDegrees));
    else if (!m_KeepTargetSpeed)
        m_TargetSpeed = full;
}

void XPathController_Vehicle::TurnToward(XItemPhysics* physics, bool forced)
{
    if (!physics || !m_pItem) return;
    if (m_Speed <= 0.1f && !forced) return;
    const float turn = TurnToHeading();
    // This must see the turn before LimitTurn, which would cut it to one degree and so never let
    // it pass the ten-degree threshold.
    if (!forced && !(m_Flags & FLAG_HEADING)) AdaptSpeedToTurn(turn);
    physics->m_TurnVelocity.y = LimitTurn(turn, forced);
}
