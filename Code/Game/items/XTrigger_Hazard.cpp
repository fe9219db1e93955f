/*
 * Builds a scripted hazard item, either bound to a path or standing free, and switches it by
 * message. Activate copies the mode and on flag into the handler, then adds the path controller or
 * gravity physics that the parameters call for. From then on m_On and the handler's m_Running are
 * changed together by messages, with m_On holding the state while there is no handler.
 */
#include "Code/Game/items/XTrigger_Hazard.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Hazard.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XPathObjectState.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

const KWClassRecord XTrigger_Hazard::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Hazard",
                                                int32_t(sizeof(XTrigger_Hazard)), &XTrigger_Hazard::Create, nullptr};

void* XTrigger_Hazard::Create() { return CreateOf<XTrigger_Hazard>(); }

void XTrigger_Hazard::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    m_On = uint8_t(record.m_Parameters[1] & 0xFF);
}

XItemHandler_Hazard* XTrigger_Hazard::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Hazard::s_Class) ? static_cast<XItemHandler_Hazard*>(handler) : nullptr;
}

HashCode XTrigger_Hazard::GetSoundId(int32_t index)
{
    // There are no built-in sounds to fall back on: the default is 0xFFFFFFFF for every index.
    return XTrigger_ObjectAudio::SoundOf(*this, index, 0xFFFFFFFFu);
}

void XTrigger_Hazard::Activate()
{
    // An existing item ends the call here, so the base activation is skipped as well.
    if (m_pItem) return;
    const uint32_t options = m_Parameters[3];
    const HashCode path = m_Parameters[2];
    const bool hasPath = !XPathObjectState::IsNoPath(path);
    // A path overrules the gravity option: options 0x101 give mask 3 without a path but 2 with
    // one.
    const uint32_t envMask = ((options & OPT_LIST2) ? 2u : 0u) | ((options & OPT_GRAVITY) && !hasPath ? 1u : 0u);
    m_pItem = CreateItem(nullptr, &XItemHandler_Hazard::s_Class, envMask, 0, 20);
    XItemHandler_Hazard* handler = GetHandler();
    if (!handler) return;
    XItemHandler::InstallScriptCallbacks(m_pItem->GetFirstAnimator());
    handler->m_Mode = int32_t(m_Parameters[0] & 0xFF);
    // Picks up a start byte, a restored state or a message that came before the item existed.
    handler->m_Running = m_On;
    if (options & OPT_SOUNDS) XPathObjectState::StartLoop(handler, *this, m_On != 0);
    XPathController* controller = nullptr;
    if (hasPath && (controller = CreatePathController(&XPathController::s_Class)) != nullptr) {
        handler->SetPathController(controller);
        // The path id must be set before AttachPath, and the path attached before the hazard can
        // be placed at its nearest point. Both speeds then start at zero.
        controller->m_PathId = path;
        controller->AttachPath();
        controller->PlaceAtNearestPoint();
        XPathObjectState::SetSpeeds(controller, 0.0f, 0.0f);
    }
    // This tests the path word, not the controller, so the platform physics is attached even if
    // the controller could not be made.
    if (hasPath) {
        XPathObjectState::AttachPlatformPhysics(*this, 0);
    } else if (options & OPT_GRAVITY) {
        if (auto* physics = static_cast<XItemPhysics*>(CreatePhysics(m_pItem, &XItemPhysics::s_Class))) {
            // Both flags are cleared along with setting the acceleration, since PHYS_NO_GRAVITY
            // would otherwise cancel it.
            physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
            physics->m_Gravity = 9.8f;
            m_pItem->UpdateLocation(m_pItem->m_Position);
        }
    }
    if (controller) controller->ComputeHeading();
    XTrigger::Activate();
}

float XTrigger_Hazard::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    // The path word goes along so that the distance can take the path into account, not just the
    // placement position.
    return XPathObjectState::DistanceSq(*this, m_Parameters[2], point, useDelegate);
}

uint32_t XTrigger_Hazard::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_Hazard* handler = GetHandler();
    const bool sounds = (m_Parameters[3] & OPT_SOUNDS) != 0;
    // No test of the current state: a repeated message runs the sounds again. With both bits set
    // the off part runs second, so the hazard ends off.
    if (message & MSG_ON) {
        if (sounds) XPathObjectState::SwitchSounds(handler, *this, true);
        if (handler) handler->m_Running = 1;
        m_On = 1;
    }
    if (message & MSG_OFF) {
        if (sounds) XPathObjectState::SwitchSounds(handler, *this, false);
        if (handler) {
            handler->m_Running = 0;
            // The jump needs a handler, so a hazard switched off before it has an item does not
            // run its off label later.
            if (m_Parameters[3] & OPT_OFF_LABEL) handler->SeekToLabelId(kOffLabel);
        }
        m_On = 0;
    }
    return kNothing;
}
