/*
 * Runs the base frame and then acts on the path point the ball has just reached. m_LastSegment
 * holds the segment handled last, so a point's data is acted on once on arrival and not again
 * while the ball stays in that segment.
 */
#include "Code/Game/items/XItemHandler_TBall_JoyRide.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrackLane.h"

#include <cstring>
#include <new>

const KWClassRecord XItemHandler_TBall_JoyRide::s_Class = {&XItemHandler_TBall::s_Class, "XItemHandler_TBall_JoyRide",
                                                           int32_t(sizeof(XItemHandler_TBall_JoyRide)),
                                                           &XItemHandler_TBall_JoyRide::Create, nullptr};

void* XItemHandler_TBall_JoyRide::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_TBall_JoyRide));
    return mem ? new (mem) XItemHandler_TBall_JoyRide() : nullptr;
}

bool XItemHandler_TBall_JoyRide::UpdateActive()
{
    if (m_BumpCooldown > 0) --m_BumpCooldown;
    RunBaseFrame();
    if (m_SegmentIndex != m_LastSegment) {
        uint8_t data[8];
        const XPath* path = m_pLane ? m_pLane->m_pPath : nullptr;
        if (path && path->GetPointData(m_SegmentIndex, data)) {
            uint16_t kind, value;
            // Copied bytewise, since the buffer carries no 16-bit alignment.
            std::memcpy(&kind, data, 2);
            std::memcpy(&value, data + 2, 2);
            const uint8_t mask = data[4];
            if (kind == kPointLapMarker && !m_LapsDone) {
                if (++m_LapCount >= 2) m_LapsDone = 1;
            } else if (kind == kPointSendValue && m_pOwnerTrigger) {
                // Bit i of the mask selects link i: a mask of 0x05 sends the value to links 0 and
                // 2, and empty links are skipped.
                for (int32_t i = 0; i < KWTrigger::kLinkCount; ++i)
                    if (mask & (1u << i))
                        if (KWTrigger* target = m_pOwnerTrigger->GetLink(i)) target->ReceiveMessage(value, m_pOwnerTrigger);
            }
        }
    }
    m_LastSegment = m_SegmentIndex;
    return true;
}
