/*
 * Drives a vehicle along its path by handing each step to the path controller and adding wheel
 * motion and a stop for the player on top. Stopping is a loop between two methods: CheckWay sets
 * the target speed to zero and starts m_StopTimer, and StepStopTimer looks again when the timer
 * runs out, then either waits once more or gives the driving speed back from the trigger's
 * parameters. Both the active step and the timer use m_StopTimer, where exactly zero means not
 * stopped. AttachWheels has to run before any wheel can turn.
 */
#include "Code/Game/items/XItemHandler_Vehicle.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController_Vehicle.h"
#include "Code/Game/items/XPathObject.h"
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_Vehicle::s_Class = {&XItemHandler::s_Class, "XItemHandler_Vehicle",
                                                     int32_t(sizeof(XItemHandler_Vehicle)),
                                                     &XItemHandler_Vehicle::Create, nullptr};

namespace {

constexpr float kPi = 3.14159265f;
// How far behind its heading the vehicle looks for the player, and how near counts.
constexpr float kWayReach = 3.5f;
// The square of 1.6, so CheckWay can compare squared distances without a root.
constexpr float kWayRadiusSq = 2.5600002f;
// A wheel's rolling per unit of speed (half the speed over a wheel of radius 12.5).
constexpr float kRollPerSpeed = 0.5f * 0.04f;

float WrapPi(float a)
{
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    return a;
}

// Null for a missing item and for an owner of another trigger class, so callers test the result
// before they read sounds or parameters.
XTrigger* OwnerTrigger(const XItem* item)
{
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger::s_Class) ? static_cast<XTrigger*>(trigger) : nullptr;
}

XPathController_Vehicle* AsVehicleController(XPathController* controller)
{
    return IsKindOf(controller, &XPathController_Vehicle::s_Class) ? static_cast<XPathController_Vehicle*>(controller)
                                                                   : nullptr;
}

}  // namespace

void* XItemHandler_Vehicle::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Vehicle));
    return mem ? new (mem) XItemHandler_Vehicle() : nullptr;
}

XItemHandler_Vehicle::~XItemHandler_Vehicle()
{
    delete m_pController;
    // The wheel records were built by placement new in MemAlloc memory, so each is destroyed by
    // hand and then given back with MemFree; delete would not match.
    for (int32_t i = 0; i < m_Wheels.GetCount(); ++i) {
        m_Wheels[i]->~XVehicleWheel();
        MemFree(m_Wheels[i]);
    }
    m_Wheels.ClearGrowableArray(true);
}

void XItemHandler_Vehicle::SetPathController(XPathController* controller)
{
    XPathObject::AdoptController(this, m_pController, controller);
}

XItemPhysics* XItemHandler_Vehicle::GetPhysics() const
{
    XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
}

bool XItemHandler_Vehicle::Update()
{
    // Stepped before the base update, so a stop that has run out gives the driving speed back
    // before the rest of the frame's work.
    StepStopTimer();
    return XItemHandler::Update();
}

bool XItemHandler_Vehicle::RunHidden(bool far) { return XPathObject::HiddenStep(this, far); }

bool XItemHandler_Vehicle::UpdateActive()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GetPhysics();
    if (!item || !physics) return true;
    if (m_Running && m_pController) {
        // The first argument tells the controller the kind of step: 0 here, 1 when dormant and 2
        // when hidden; the last two also pass the dormant period.
        m_pController->Update(0, 0);
        if (item->CullResult() == 0 && m_Wheels.GetCount() > 0) TurnWheels(physics);
        // While the timer runs the way is not tested here, or the horn and the brake sounds would
        // start again every frame.
        if (m_StopTimer == 0.0f && g_PlayerItem) CheckWay(false);
    }
    // Also stored on active frames that turn no wheels, so the next turn is not one built up over
    // skipped frames.
    m_PreviousYaw = item->m_Rotation.y;
    return true;
}

bool XItemHandler_Vehicle::UpdateDormant()
{
    if (GetPhysics() && m_Running && m_pController) m_pController->Update(1, m_DormantPeriod);
    return true;
}

bool XItemHandler_Vehicle::UpdateHidden()
{
    if (GetPhysics() && m_Running && m_pController) m_pController->Update(2, m_DormantPeriod);
    return true;
}

bool XItemHandler_Vehicle::SetActivityState(int32_t state)
{
    if (m_Running && m_pController && !m_pController->m_Arrived) return false;
    return XPathObject::SetState(this, state);
}

bool XItemHandler_Vehicle::AttachWheels()
{
    XItem* item = GetItem();
    if (!item) return true;
    if (item->GetFirstAnimator()) {
        AddWheels(kWheelMarker, kWheelModel, XVehicleWheel::KIND_WHEEL, nullptr);
        AddWheels(kAxleMarker, kAxleModel, XVehicleWheel::KIND_AXLE, nullptr);
    }
    item->CullMode() = 1;
    item->CullResult() = 0;
    return true;
}

// Makes one animator and one wheel record for each marker found, on the axle given as parent or
// else on the body. An axle calls this again for the wheels on its own markers; wheels do not
// recurse, so the nesting ends there.
void XItemHandler_Vehicle::AddWheels(HashCode marker, HashCode model, int32_t kind, KWItemAnimator* parent)
{
    XItem* item = GetItem();
    KWGeoFile* file = item ? GetGeoFile(item->GetGeoFileCode()) : nullptr;
    if (!file) return;
    GrowableArray<KWLocatorRecord> markers{0, 4};
    if (parent)
        parent->GatherLocators(marker, &markers, 0x04);
    else
        item->GatherLocators(marker, &markers, 0x04);
    for (int32_t i = 0; i < markers.GetCount(); ++i) {
        KWItemAnimator* animator = CreateItemAnimator(file, model);
        if (!animator) continue;
        // TurnWheels writes quaternion components into m_Rotation, so the order is set to
        // quaternion and the start value is the identity.
        animator->m_RotationOrder = KW_EULER_QUAT;
        animator->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        animator->m_RenderState.flags |= 0x1;
        animator->m_Position = markers[i].m_Position;
        animator->m_Position.w = 0.0f;
        void* mem = MemAlloc(sizeof(XVehicleWheel));
        if (!mem) {
            // The animator has not been attached to anything yet, so without a record it must be
            // deleted here.
            delete animator;
            continue;
        }
        auto* wheel = new (mem) XVehicleWheel{animator, parent, 0.0f, 0.0f, kind};
        m_Wheels.Add(wheel);
        if (parent)
            parent->AddChild(animator);
        else
            item->AddAnimator(animator);
        if (kind == XVehicleWheel::KIND_AXLE) AddWheels(kWheelMarker, kWheelModel, XVehicleWheel::KIND_WHEEL, animator);
    }
}

void XItemHandler_Vehicle::TurnWheels(const XItemPhysics* physics)
{
    const XItem* item = GetItem();
    // Wrapping keeps a small turn small across the seam: from 3.1 to -3.1 the difference of -6.2
    // becomes about 0.083.
    const float turn = WrapPi(item->m_Rotation.y - m_PreviousYaw);
    // XItemPhysics::Update clears m_Velocity after moving, so the wheels have to be turned before
    // it to see the frame's speed.
    const float speed = std::sqrt(physics->m_Velocity.x * physics->m_Velocity.x +
                                  physics->m_Velocity.z * physics->m_Velocity.z);
    const float r = speed * kRollPerSpeed;
    // The clamp keeps the arcsine's argument in range. A speed of 10 gives r = 0.2 and a roll of
    // about 0.201, which turns the wheel by twice that; above 50 the roll stays at a quarter turn.
    const float roll = r < -1.0f ? -1.5707964f : r > 1.0f ? 1.5707964f : std::asin(r);
    for (int32_t i = 0; i < m_Wheels.GetCount(); ++i) {
        XVehicleWheel* wheel = m_Wheels[i];
        if (!wheel->m_pAnimator) continue;
        const bool steers = wheel->m_Kind == XVehicleWheel::KIND_AXLE || wheel->m_pParent;
        // Closes a tenth of the gap to ten times the frame's turn; a steady turn of 0.02 leads the
        // steering toward 0.2. Wheels fixed straight to the body do not steer.
        if (steers) wheel->m_Steer += (turn * 10.0f - wheel->m_Steer) * 0.1f;
        if (wheel->m_Kind == XVehicleWheel::KIND_WHEEL) wheel->m_Roll = WrapPi(wheel->m_Roll - 2.0f * roll);
        KWQuat q;
        if (wheel->m_Kind == XVehicleWheel::KIND_AXLE) {
            q = KWQuat::FromRotation({0.0f, wheel->m_Steer, 0.0f, 0.0f}, KW_EULER_ZXY);
        } else if (!wheel->m_pParent) {
            q = KWQuat::FromRotation({wheel->m_Roll, 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY);
        } else {
            q = KWQuat::FromRotation({wheel->m_Roll, 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY) *
                KWQuat::FromRotation({0.0f, wheel->m_Steer, 0.0f, 0.0f}, KW_EULER_ZXY);
        }
        wheel->m_pAnimator->m_Rotation = {q.x, q.y, q.z, q.w};
        wheel->m_pAnimator->m_WorldValid = 0;
    }
}

bool XItemHandler_Vehicle::CheckWay(bool resuming)
{
    const XItem* vehicle = GetItem();
    const XItem* player = g_PlayerItem;
    if (!vehicle || !player) return false;
    const float dy = player->m_Position.y - vehicle->m_Position.y;
    // The player counts from level with the vehicle up to 2 above it, so one well overhead or
    // below does not stop it.
    if (dy < -0.001f || dy > 2.0f) return false;
    const float yaw = vehicle->m_Rotation.y;
    // The tested point lies 3.5 against the yaw's sine and cosine; at yaw 0 that is 3.5 toward
    // lower z.
    const float x = vehicle->m_Position.x - std::sin(yaw) * kWayReach;
    const float z = vehicle->m_Position.z - std::cos(yaw) * kWayReach;
    const float dx = player->m_Position.x - x, dz = player->m_Position.z - z;
    if (dx * dx + dz * dz >= kWayRadiusSq) return false;
    if (m_pController) {
        m_pController->m_SpeedSmoothing = 0.1f;
        m_pController->m_TargetSpeed = 0.0f;
    }
    XTrigger* trigger = OwnerTrigger(vehicle);
    if (trigger) {
        if (!resuming) {
            StopSound(trigger->GetSoundId(2));
            PlaySound(trigger->GetSoundId(3), true, 100);
            PlaySound(trigger->GetSoundId(1), false, 100);
        }
        PlaySound(kHorn, false, 100);
    }
    // Set again on each blocked test, so the wait is extended in whole stop times.
    m_StopTimer = kStopSeconds;
    if (XPathController_Vehicle* controller = AsVehicleController(m_pController)) controller->m_KeepTargetSpeed = 1;
    return true;
}

void XItemHandler_Vehicle::StepStopTimer()
{
    if (m_StopTimer == 0.0f) return;
    // The frame factor counts sixtieths of a second, so at factor 1 three seconds take about 180
    // steps.
    m_StopTimer -= g_FrameRate.frameFactor / 60.0f;
    if (m_StopTimer > 0.0f) return;
    // Cleared before the test, because CheckWay starts the timer anew when the player is still
    // there.
    m_StopTimer = 0.0f;
    if (CheckWay(true)) return;
    XTrigger* trigger = OwnerTrigger(GetItem());
    if (trigger) {
        StopSound(trigger->GetSoundId(3));
        PlaySound(trigger->GetSoundId(2), true, 100);
    }
    if (m_pController) {
        // The trigger holds both values in tenths, so 15 means 1.5; zero or no trigger falls back
        // to 1.
        const float rate = trigger ? trigger->GetParameter(3) * 0.1f : 0.0f;
        const float speed = trigger ? trigger->GetParameter(2) * 0.1f : 0.0f;
        m_pController->m_SpeedSmoothing = rate != 0.0f ? rate : 1.0f;
        m_pController->m_TargetSpeed = speed != 0.0f ? speed : 1.0f;
    }
    if (XPathController_Vehicle* controller = AsVehicleController(m_pController)) controller->m_KeepTargetSpeed = 0;
}
