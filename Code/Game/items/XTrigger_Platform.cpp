/*
 * Runs a moving platform whose on state, direction and path progress live in m_Path, in the
 * trigger and not in the item. Activate builds the item, path controller and physics from the
 * parameter words and m_Path, and TrackItemPosition hands the controller back to m_Path to follow
 * its progress. SaveState and LoadState carry m_Path in the state record. Messages and pauses both
 * work on m_Path.m_On, and messages also pass the handler's running flag when there is one.
 */
#include "Code/Game/items/XTrigger_Platform.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Platform.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XTriggerPause.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

const KWClassRecord XTrigger_Platform::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Platform",
                                                  int32_t(sizeof(XTrigger_Platform)), &XTrigger_Platform::Create,
                                                  nullptr};

void* XTrigger_Platform::Create() { return CreateOf<XTrigger_Platform>(); }

namespace {

// Item flag of the items that carry riders along a path.
constexpr uint16_t kPathObjectItemFlag = 0x4;

}  // namespace

void XTrigger_Platform::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    // Just the low byte of word 0 counts: 0x0100 starts the platform off, 0x0101 starts it on.
    m_Path.Reset(uint8_t(record.m_Parameters[0] & 0xFF));
    AddInnerRadius(15.0f);
    AddOuterRadius(15.0f);
}

XItemHandler_Platform* XTrigger_Platform::GetHandler() const
{
    // Null without an item or when its handler is of another kind, so callers must test the
    // result.
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Platform::s_Class) ? static_cast<XItemHandler_Platform*>(handler) : nullptr;
}

HashCode XTrigger_Platform::GetSoundId(int32_t index)
{
    // Indexes 0 and 1 share a default and index 3 has none. A linked object-audio trigger can
    // still supply index 3 and the indexes above it, for which -1 is the fallback.
    static constexpr HashCode kSounds[4] = {0x1AF00357, 0x1AF00357, 0x1AF00358, 0xFFFFFFFFu};
    return XTrigger_ObjectAudio::SoundOf(*this, index, index >= 0 && index < 4 ? kSounds[index] : 0xFFFFFFFFu);
}

void XTrigger_Platform::Activate()
{
    if (m_pItem) return;
    m_pItem = CreateItem(nullptr, &XItemHandler_Platform::s_Class, 2, 0, 0);
    XItemHandler_Platform* handler = GetHandler();
    if (!handler) return;
    m_pItem->m_Flags |= kPathObjectItemFlag;
    XItemHandler::InstallScriptCallbacks(m_pItem->GetFirstAnimator());
    const uint32_t options = m_Parameters[7];
    // The running flag comes from m_Path and not from word 0, so a platform switched or restored
    // before it had an item starts in its present state.
    handler->m_Running = m_Path.m_On;
    if (options & OPT_SOUNDS) XPathObjectState::StartLoop(handler, *this, m_Path.m_On != 0);

    const HashCode path = m_Parameters[2];
    const bool hasPath = !XPathObjectState::IsNoPath(path);
    auto* controller = static_cast<XPathController_Platform*>(CreatePathController(&XPathController_Platform::s_Class));
    if (controller) {
        handler->SetPathController(controller);
        m_Path.PlaceController(*this, controller, path);
        XPathObjectState::SetSpeeds(controller, GetParameter(5), GetParameter(6));
        controller->m_Flags = uint8_t(options & OPT_TURN_FLAGS);
        // The words are compared as raw bits, and 0.0f is all zero bits, so one nonzero rate is
        // enough to turn spinning on.
        if (m_Parameters[1] != 0 || m_Parameters[3] != 0 || m_Parameters[4] != 0) {
            handler->m_Mode |= XItemHandler_Platform::MODE_SPIN;
            controller->m_SpinRate[0] = GetParameter(3);
            controller->m_SpinRate[1] = GetParameter(4);
            controller->m_SpinRate[2] = GetParameter(1);
        }
    }
    // The modes are combined by OR, so a platform with both a path and a spin rate keeps both.
    if (hasPath) handler->m_Mode |= XItemHandler_Platform::MODE_PATH;
    XPathObjectState::AttachPlatformPhysics(*this, XPathObjectState::PlatformFlags(options, OPT_TILT, OPT_DIP, OPT_PARTS));
    if (controller) controller->ComputeHeading();
    XTrigger::Activate();
}

float XTrigger_Platform::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    return XPathObjectState::DistanceSq(*this, m_Parameters[2], point, useDelegate);
}

void XTrigger_Platform::TrackItemPosition()
{
    const XItemHandler_Platform* handler = GetHandler();
    // Track is called even with no handler, and then gets a null controller.
    m_Path.Track(m_Parameters[2], handler ? handler->m_pController : nullptr);
    XTrigger_Script::TrackItemPosition();
}

void XTrigger_Platform::SetNextPath(HashCode path)
{
    XItemHandler_Platform* handler = GetHandler();
    m_Path.SetNextPath(handler ? handler->m_pController : nullptr, path);
}

uint32_t XTrigger_Platform::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_Platform* handler = GetHandler();
    const bool sounds = (m_Parameters[7] & OPT_SOUNDS) != 0;
    uint8_t* running = handler ? &handler->m_Running : nullptr;
    if (message & MSG_ON) {
        // With OPT_REVERSE, an on message that Switch answers with false turns the platform round
        // instead.
        if (!m_Path.Switch(handler, *this, running, sounds, true) && (m_Parameters[7] & OPT_REVERSE)) {
            if (handler && handler->m_pController && !XPathObjectState::IsNoPath(m_Parameters[2]))
                handler->m_pController->Reverse();
            // The direction flips here even when there is no controller to reverse, so a message
            // that arrives without an item still counts: 0 becomes 1, and the next one brings it
            // back to 0.
            m_Path.m_Reversing ^= 1;
        }
    } else if (message & MSG_OFF) {
        m_Path.Switch(handler, *this, running, sounds, false);
    }
    return kNothing;
}

int32_t XTrigger_Platform::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    PutStateBlock(block);
    // The path state shares one block with the base state, so LoadState has to use the same block
    // size and take both parts.
    m_Path.Put(block);
    return block.Append(buffer);
}

bool XTrigger_Platform::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    if (!block.Read(buffer, size, "XTrigger_Platform")) return false;
    TakeStateBlock(block);
    m_Path.Take(*this, block);
    return true;
}

void XTrigger_Platform::StartTimer(float seconds)
{
    // This option blocks the start of a pause, so the platform keeps its on state; TimerExpired
    // does not test it.
    if (m_Parameters[7] & OPT_NO_PAUSE) return;
    XTriggerPause::Start(*this, m_Path.m_On, seconds);
}

void XTrigger_Platform::TimerExpired() { XTriggerPause::End(*this, m_Path.m_On); }
