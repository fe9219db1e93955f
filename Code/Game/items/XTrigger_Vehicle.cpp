/*
 * Runs a vehicle item along a path for a map trigger. Activate builds the item, its handler, path
 * controller and physics, while m_Path holds the on/off state and path progress that messages
 * change and the state record carries. The handler is looked up again from m_pItem at each use, so
 * a trigger without an item simply yields null. Activate reads m_Path, so Init and any LoadState
 * have to come before it to take effect.
 */
#include "Code/Game/items/XTrigger_Vehicle.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Vehicle.h"
#include "Code/Game/items/XPathController_Vehicle.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

#include <cfloat>

const KWClassRecord XTrigger_Vehicle::s_Class = {&XTrigger::s_Class, "XTrigger_Vehicle",
                                                 int32_t(sizeof(XTrigger_Vehicle)), &XTrigger_Vehicle::Create,
                                                 nullptr};

void* XTrigger_Vehicle::Create() { return CreateOf<XTrigger_Vehicle>(); }

void XTrigger_Vehicle::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    // Just the low byte of word 0 counts: 0x0100 starts off, 0x0001 starts on.
    m_Path.Reset(uint8_t(record.m_Parameters[0] & 0xFF));
}

XItemHandler_Vehicle* XTrigger_Vehicle::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Vehicle::s_Class) ? static_cast<XItemHandler_Vehicle*>(handler) : nullptr;
}

HashCode XTrigger_Vehicle::GetSoundId(int32_t index)
{
    static constexpr HashCode kSounds[4] = {0x1AF00376, 0x1AF00378, 0x1AF00377, 0xFFFFFFFFu};
    // Index 3 and any index outside 0 to 3 have 0xFFFFFFFF as their default; the bounds test keeps
    // a bad index from reading past the table.
    return XTrigger_ObjectAudio::SoundOf(*this, index, index >= 0 && index < 4 ? kSounds[index] : 0xFFFFFFFFu);
}

void XTrigger_Vehicle::Activate()
{
    const HashCode path = m_Parameters[1];
    // An existing item makes a second activation a no-op, so the vehicle is never built twice.
    if (m_pItem || XPathObjectState::IsNoPath(path)) return;
    m_pItem = CreateItem(nullptr, &XItemHandler_Vehicle::s_Class, 2, 0x80, 0);
    XItemHandler_Vehicle* handler = GetHandler();
    if (!handler) return;
    handler->m_Running = m_Path.m_On;
    XPathObjectState::StartLoop(handler, *this, m_Path.m_On != 0);
    auto* controller = static_cast<XPathController_Vehicle*>(CreatePathController(&XPathController_Vehicle::s_Class));
    // Without a controller the vehicle is still finished, with physics and wheels, but gets no
    // path placement or speeds.
    if (controller) {
        handler->SetPathController(controller);
        m_Path.PlaceController(*this, controller, path);
        XPathObjectState::SetSpeeds(controller, GetParameter(2), GetParameter(3));
        controller->m_Flags = XPathController::FLAG_10;
    }
    XPathObjectState::AttachPlatformPhysics(*this, 0);
    if (controller) controller->ComputeHeading();
    handler->AttachWheels();
    XTrigger::Activate();
}

float XTrigger_Vehicle::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    (void)point, (void)useDelegate;
    // The point is ignored, so how far away the player stands plays no part in the answer.
    return IsZoneResident() ? 0.0f : FLT_MAX;
}

uint32_t XTrigger_Vehicle::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_Vehicle* handler = GetHandler();
    uint8_t* running = handler ? &handler->m_Running : nullptr;
    // MSG_ON wins when a message carries both bits. The running pointer lets the switch reach the
    // handler's flag, and is null when there is no vehicle.
    if (message & MSG_ON)
        m_Path.Switch(handler, *this, running, true, true);
    else if (message & MSG_OFF)
        m_Path.Switch(handler, *this, running, true, false);
    return kNothing;
}

int32_t XTrigger_Vehicle::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    PutStateBlock(block);
    m_Path.Put(block);
    return block.Append(buffer);
}

bool XTrigger_Vehicle::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(XPathObjectState::kStateSize);
    if (!block.Read(buffer, size, "XTrigger_Vehicle")) return false;
    // The base block is taken before the path part, the same order in which SaveState put them;
    // changing one side alone would misread the record.
    TakeStateBlock(block);
    m_Path.Take(*this, block);
    return true;
}
