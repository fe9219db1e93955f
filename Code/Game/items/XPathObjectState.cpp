/*
 * Carries a path object's state between its trigger, its controller and the saved state block. Put
 * and Take use the same block offsets, Track copies the controller's previous point and direction
 * in, and PlaceController gives them to a controller so that it resumes where it was. The
 * remaining functions set up speeds and platform physics, measure distance with riders in mind,
 * and switch the object on or off with its sounds.
 */
#include "Code/Game/items/XPathObjectState.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerStateBlock.h"

void XPathObjectState::Reset(uint8_t on)
{
    *this = XPathObjectState{};
    // Set after the assignment above, which puts every member back to its default.
    m_On = on;
}

HashCode XPathObjectState::PathFor(HashCode configured) const
{
    // An override that counts as no path falls back to the configured one.
    return IsNoPath(m_PathOverride) || m_PathOverride == configured ? configured : m_PathOverride;
}

void XPathObjectState::Put(XTriggerStateBlock& block) const
{
    block.PutByte(24, m_On);
    block.PutWord(28, m_Kept[0]);
    block.PutWord(32, m_Kept[1]);
    block.PutWord(36, m_PathOverride);
    block.PutWord(40, m_PendingPath);
    // The 16-bit index is split low byte first: 300 is stored as 44 and 1, and Take joins them
    // again as 44 + 256.
    block.PutByte(44, uint8_t(m_PreviousPoint & 0xFF));
    block.PutByte(45, uint8_t(m_PreviousPoint >> 8));
    block.PutByte(46, m_Reversing);
    block.PutByte(47, 0);
}

void XPathObjectState::Take(XTrigger& trigger, const XTriggerStateBlock& block)
{
    m_On = block.Byte(24);
    m_Kept[0] = block.Word(28);
    m_Kept[1] = block.Word(32);
    m_PreviousPoint = uint16_t(block.Byte(44) | (block.Byte(45) << 8));
    m_Reversing = block.Byte(46);
    // The two path ids go through the trigger's setters instead of being written to the members
    // here as the other values are.
    trigger.SetPathOverride(block.Word(36));
    trigger.SetPendingPath(block.Word(40));
}

void XPathObjectState::Track(HashCode configured, const XPathController* controller)
{
    // On this return the last tracked point and direction are kept.
    if (IsNoPath(configured) || !controller) return;
    m_PreviousPoint = uint16_t(controller->GetPreviousPointIndex());
    m_Reversing = controller->m_Reversing;
}

void XPathObjectState::SetNextPath(XPathController* controller, HashCode path)
{
    // Kept here as well as in the controller, so PlaceController can hand it to a controller that
    // is set up later.
    m_PendingPath = path;
    if (controller) controller->m_PendingPathId = path;
}

bool XPathObjectState::Switch(XItemHandler* handler, XTrigger& trigger, uint8_t* running, bool sounds, bool on)
{
    // A repeated switch returns false before any sound or flag is touched; true means the state
    // really changed.
    if ((m_On != 0) == on) return false;
    if (sounds) SwitchSounds(handler, trigger, on);
    if (running) *running = on ? 1 : 0;
    m_On = on ? 1 : 0;
    return true;
}

// The caller supplies the option bit for each feature; a mask of 0 leaves that feature off.
uint16_t XPathObjectState::PlatformFlags(uint32_t options, uint32_t tilt, uint32_t dip, uint32_t parts)
{
    uint16_t flags = 0;
    if (options & tilt) flags |= XItemPhysics_Platform::PLATFORM_TILT;
    if (options & dip) flags |= XItemPhysics_Platform::PLATFORM_DIP;
    if (options & parts) flags |= XItemPhysics_Platform::PLATFORM_PARTS;
    return flags;
}

float XPathObjectState::DistanceSq(XTrigger& trigger, HashCode pathId, const KWVector& point, bool useDelegate)
{
    const XItem* item = trigger.m_pItem;
    const KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    const bool carries = IsKindOf(physics, &XItemPhysics::s_Class) &&
                         static_cast<const XItemPhysics*>(physics)->m_pFirstRider != nullptr;
    if (XPath* path = IsNoPath(pathId) ? nullptr : g_GameItemEnv.m_PathManager.FindPath(pathId)) {
        KWVector nearest{0, 0, 0, 0};
        float parameter = 0.0f;
        const float d = path->Project(point, &nearest, &parameter);
        // A projection of -1 or less is not used. Otherwise d is squared to match the reach and
        // the return value, so 3 gives 9. A rider within reach makes the distance 0; a path out of
        // reach falls through to the trigger's own distance.
        if (d > -1.0f && d * d < kRiderReachSq) return carries ? 0.0f : d * d;
    }
    // The qualified call runs the KWTrigger version itself, so an override that uses this function
    // is not entered again.
    const float base = trigger.KWTrigger::DistanceSquaredTo(point, useDelegate);
    return base < kRiderReachSq && carries ? 0.0f : base;
}

// The controller must not be null. Its path is chosen and attached before it is placed on one of
// that path's points.
void XPathObjectState::PlaceController(XTrigger& trigger, XPathController* controller, HashCode configured) const
{
    controller->m_pItem = trigger.m_pItem;
    controller->m_PathId = PathFor(configured);
    controller->AttachPath();
    controller->m_Reversing = m_Reversing;
    // The stored point is used only when the trigger is not fresh and a point has been recorded;
    // otherwise the nearest point is taken.
    if (!(trigger.m_State & KWTrigger::STATE_FRESH) && m_PreviousPoint != kNoPoint)
        controller->PlaceAtPoint(m_PreviousPoint);
    else
        controller->PlaceAtNearestPoint();
    // Zero means nothing is pending and leaves the controller's own value alone.
    if (m_PendingPath != 0) controller->m_PendingPathId = m_PendingPath;
}

void XPathObjectState::SetSpeeds(XPathController* controller, float target10, float rate10)
{
    // Values are in tenths: 15 gives a target speed of 1.5, and 0 stands for the default of 1.0.
    controller->m_TargetSpeed = target10 != 0.0f ? target10 * 0.1f : 1.0f;
    // With a rate the object starts from speed 0, and a rate of 2 gives a smoothing of 0.2. A
    // platform controller also eases its spin with this smoothing, so the rate affects that too.
    if (rate10 != 0.0f) {
        controller->m_SpeedSmoothing = rate10 * 0.1f;
        controller->m_Speed = 0.0f;
    } else {
        controller->m_SpeedSmoothing = 1.0f;
        controller->m_Speed = 1.0f;
    }
}

XItemPhysics_Platform* XPathObjectState::AttachPlatformPhysics(XTrigger& trigger, uint16_t platformFlags)
{
    auto* physics = static_cast<XItemPhysics_Platform*>(trigger.CreatePhysics(trigger.m_pItem, &XItemPhysics_Platform::s_Class));
    if (!physics) return nullptr;
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    physics->m_Gravity = 0.0f;
    physics->m_PlatformFlags = platformFlags;
    // With this flag the trigger's item is dereferenced, so it must exist.
    if (platformFlags & XItemPhysics_Platform::PLATFORM_PARTS)
        physics->RegisterParts(trigger.m_pItem->GetFirstAnimator(), 0);
    return physics;
}

void XPathObjectState::StartLoop(XItemHandler* handler, XTrigger& trigger, bool on)
{
    // Can be called repeatedly, since a loop that is already playing is left alone.
    const HashCode loop = trigger.GetSoundId(on ? SOUND_RUNNING : SOUND_IDLE);
    if (handler && !IsSoundPlaying(handler, loop)) handler->PlaySound(loop, true, 100);
}

void XPathObjectState::SwitchSounds(XItemHandler* handler, XTrigger& trigger, bool on)
{
    if (!handler) return;
    if (on) {
        handler->StopSound(trigger.GetSoundId(SOUND_IDLE));
        // A loop already kept (a repeated switch) is not kept twice.
        const HashCode running = trigger.GetSoundId(SOUND_RUNNING);
        if (!IsSoundPlaying(handler, running)) handler->PlaySound(running, true, 100);
        handler->PlaySound(trigger.GetSoundId(SOUND_START), false, 100);
    } else {
        // The running loop ends before the stop sound plays, and the idle loop then takes its
        // place.
        handler->StopSound(trigger.GetSoundId(SOUND_RUNNING));
        handler->PlaySound(trigger.GetSoundId(SOUND_STOP), false, 100);
        StartLoop(handler, trigger, false);
    }
}
