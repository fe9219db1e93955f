/*
 * Checks that the linked inputs report in link order and then fires the output link once. Messages
 * merely leave marks; the range update judges them later and clears the change flag, so the order
 * is read from the pattern of marks and not from arrival times.
 */
#include "Code/Game/items/XTrigger_Sequence.h"

#include "Code/Game/items/XTriggerManager.h"

#include <cstring>

const KWClassRecord XTrigger_Sequence::s_Class = {&XTrigger::s_Class, "XTrigger_Sequence",
                                                  int32_t(sizeof(XTrigger_Sequence)), &XTrigger_Sequence::Create,
                                                  nullptr};

void* XTrigger_Sequence::Create() { return CreateOf<XTrigger_Sequence>(); }

void XTrigger_Sequence::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_Changed = 0;
    m_Done = 0;
    std::memset(m_Received, 0, sizeof m_Received);
}

uint32_t XTrigger_Sequence::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    if (!(message & MSG_ON) || !sender) return kNothing;
    for (int i = 0; i < kInputCount; ++i) {
        // A sender that is not among the input links leaves no mark and causes no check.
        if (m_Links[i] == sender) {
            m_Received[i] = 1;
            m_Changed = 1;
            break;
        }
    }
    return kNothing;
}

bool XTrigger_Sequence::CheckOrder()
{
    int n = 0;
    for (int i = 0; i < kInputCount; ++i)
        if (m_Links[i]) ++n;
    bool gap = false;
    // With three inputs, marks 1,1,0 are an unfinished but valid order: false, and the marks stay.
    // Marks 1,0,1 show a later input after a gap: everything is reset. Marks 1,1,1 give true.
    for (int i = 0; i < n; ++i) {
        if (!m_Received[i]) {
            gap = true;
        } else if (gap) {
            std::memset(m_Received, 0, sizeof m_Received);
            for (int k = 0; k < kInputCount; ++k)
                if (m_Links[k]) SendMessageToLink(k, MSG_OFF);
            return false;
        }
    }
    return !gap;
}

uint32_t XTrigger_Sequence::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    if (m_Changed && !m_Done && CheckOrder()) {
        // Set before the output is fired, and cleared again only by Init, so later input messages
        // cannot fire it twice.
        m_Done = 1;
        if (m_pManager) m_pManager->FireOutput(7, this);
    }
    m_Changed = 0;
    return kNothing;
}
