/*
 * Builds a lift from three parts: an item with the lift handler, a path controller and platform
 * physics. The on/off byte and the place on the path live in m_Path, so messages, tracking and the
 * saved record all go through that shared object. Activate copies the byte into the handler and
 * sets up the controller from the parameter words; later calls reach both through GetHandler.
 */
#include "Code/Game/items/XTrigger_Lift.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Code/Game/items/XPathController_Lift.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

#include <cmath>
#include <cstdlib>

const KWClassRecord XTrigger_Lift::s_Class = {&XTrigger::s_Class, "XTrigger_Lift", int32_t(sizeof(XTrigger_Lift)),
                                              &XTrigger_Lift::Create, nullptr};

void* XTrigger_Lift::Create() { return CreateOf<XTrigger_Lift>(); }

void XTrigger_Lift::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    m_Path.Reset(uint8_t(record.m_Parameters[0] & 0xFF));
}

// Gives null without an item or when its handler is of another class, so callers need one test
// before they use the lift's own fields.
XItemHandler_Lift* XTrigger_Lift::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Lift::s_Class) ? static_cast<XItemHandler_Lift*>(handler) : nullptr;
}

HashCode XTrigger_Lift::GetSoundId(int32_t index)
{
    static constexpr HashCode kSounds[4] = {0x1AF0032C, 0x1AF0032D, 0x1AF0032E, 0xFFFFFFFFu};
    // The range test comes before the table read. Index 3 and indexes outside 0 to 3 pass
    // 0xFFFFFFFF as the default sound.
    return XTrigger_ObjectAudio::SoundOf(*this, index, index >= 0 && index < 4 ? kSounds[index] : 0xFFFFFFFFu);
}

void XTrigger_Lift::Activate()
{
    const HashCode path = m_Parameters[1];
    // An item that already exists ends the call, so a repeated activation does not build a second
    // lift.
    if (m_pItem || XPathObjectState::IsNoPath(path)) return;
    m_pItem = CreateItem(nullptr, &XItemHandler_Lift::s_Class, 2, 0, 0);
    XItemHandler_Lift* handler = GetHandler();
    if (!handler) return;
    m_pItem->m_Flags |= 0x4;
    const uint32_t options = m_Parameters[2];
    // The handler has a running byte of its own, which starts from m_Path.m_On here;
    // ReceiveMessage later hands its address to Switch.
    handler->m_Running = m_Path.m_On;
    if (options & kOptionSounds) XPathObjectState::StartLoop(handler, *this, m_Path.m_On != 0);
    auto* controller = static_cast<XPathController_Lift*>(CreatePathController(&XPathController_Lift::s_Class));
    if (controller) {
        handler->SetPathController(controller);
        m_Path.PlaceController(*this, controller, path);
        XPathObjectState::SetSpeeds(controller, GetParameter(3), 0.0f);
        uint8_t flags = 0;
        if (options & OPT_CONTROLLER_10) flags |= XPathController::FLAG_10;
        if (options & OPT_CONTROLLER_20) flags |= XPathController::FLAG_20;
        if (options & OPT_CONTROLLER_40) flags |= XPathController::FLAG_40;
        controller->m_Flags = flags;
        // Word 4 is in tenths and loses its sign: 25 and -25 both give a radius of 2.5.
        const int32_t radius10 = std::abs(int32_t(m_Parameters[4]));
        if (radius10 != 0) controller->m_CallRadius = float(radius10) / 10.0f;
        const float stopTime = std::fabs(GetParameter(5));
        if (stopTime != 0.0f) controller->m_StopTime = stopTime;
    }
    // This runs with or without a controller, so a lift whose controller could not be made still
    // gets its platform physics.
    XPathObjectState::AttachPlatformPhysics(*this, XPathObjectState::PlatformFlags(options, OPT_TILT, OPT_DIP, OPT_PARTS));
    if (controller) controller->ComputeHeading();
    XTrigger::Activate();
}

float XTrigger_Lift::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    return XPathObjectState::DistanceSq(*this, m_Parameters[1], point, useDelegate);
}

void XTrigger_Lift::TrackItemPosition()
{
    const XItemHandler_Lift* handler = GetHandler();
    m_Path.Track(m_Parameters[1], handler ? handler->m_pController : nullptr);
    XTrigger::TrackItemPosition();
}

void XTrigger_Lift::SetNextPath(HashCode path)
{
    XItemHandler_Lift* handler = GetHandler();
    m_Path.SetNextPath(handler ? handler->m_pController : nullptr, path);
}

uint32_t XTrigger_Lift::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_Lift* handler = GetHandler();
    const bool sounds = (m_Parameters[2] & kOptionSounds) != 0;
    uint8_t* running = handler ? &handler->m_Running : nullptr;
    // The on bit is tested first, so a message with both bits switches on. The controller is asked
    // to set off only when Switch returns true, and the class check must come before the cast.
    if (message & MSG_ON) {
        // The lift's start flag: its controller sets off.
        if (m_Path.Switch(handler, *this, running, sounds, true) && handler &&
            IsKindOf(handler->m_pController, &XPathController_Lift::s_Class))
            static_cast<XPathController_Lift*>(handler->m_pController)->m_CallRequest = 1;
    } else if (message & MSG_OFF) {
        m_Path.Switch(handler, *this, running, sounds, false);
    }
    return kNothing;
}

int32_t XTrigger_Lift::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    PutStateBlock(block);
    m_Path.Put(block);
    return block.Append(buffer);
}

bool XTrigger_Lift::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    // Nothing is taken from the record until it has been read, so a failed read leaves the lift as
    // it was.
    if (!block.Read(buffer, size, "XTrigger_Lift")) return false;
    TakeStateBlock(block);
    m_Path.Take(*this, block);
    return true;
}
