/*
 * Steps a group's links through a list of bit patterns on a timer. Init looks up the list and
 * takes its first byte, switching on sends the current byte, and ProcessKind adds up frame time
 * and moves to the next byte once a period has passed. ReceiveMessage and ApplyGroupState share
 * m_On and m_PatternByte with it, so regrouping while on sends the current pattern again.
 */
#include "Code/Game/items/XTrigger_Pattern.h"

#include "Code/Game/app/XPatternTable.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"

#include <bit>

const KWClassRecord XTrigger_Pattern::s_Class = {&XTrigger_Group::s_Class, "XTrigger_Pattern",
                                                 int32_t(sizeof(XTrigger_Pattern)), &XTrigger_Pattern::Create, nullptr};

void* XTrigger_Pattern::Create() { return CreateOf<XTrigger_Pattern>(); }

void XTrigger_Pattern::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    XTrigger_Group::Init(record, zoneCode, mapIndex);
    const uint32_t key = m_Parameters[1];
    if (key != 0 && key != 0xFFFFFFFFu && m_pManager) m_pPattern = m_pManager->m_RecordLists.Find(int32_t(key));
    if (m_pPattern) m_PatternByte = GetByteAt(m_pPattern, 0);
}

void XTrigger_Pattern::ApplyPattern(uint8_t byte)
{
    // Each link gets a message on every call, changed or not: byte 0x05 sends MSG_ON to links 0
    // and 2 and MSG_OFF to the others.
    for (int32_t i = 0; i < kLinkCount; ++i) SendMessageToLink(i, (byte >> i) & 1 ? MSG_ON : MSG_OFF);
}

uint32_t XTrigger_Pattern::ProcessKind()
{
    if (!m_On) return kNothing;
    m_Elapsed += g_FrameRate.frameFactor * (1.0f / 60.0f);
    float period = GetParameter(2);
    if (m_pPattern && period <= 0.0f) period = std::bit_cast<float>(m_pPattern->m_Value);
    if (m_Elapsed < period) return kNothing;
    if (m_pPattern) {
        // Zeroing drops the time past the period, so a long frame moves the list on by one step at
        // most.
        m_Elapsed = 0.0f;
        ++m_Index;
        if (m_Index >= uint32_t(m_pPattern->m_Bytes.GetCount())) m_Index = 0;
        m_PatternByte = GetByteAt(m_pPattern, int32_t(m_Index));
        ApplyPattern(m_PatternByte);
    } else {
        // Without a list the elapsed time is not rewound: the full pattern goes out
        // again every frame.
        ApplyPattern(0xFF);
    }
    return kNothing;
}

uint32_t XTrigger_Pattern::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ENABLE) SendMessageToAllLinks(kJoin);
    if ((message & MSG_ON) && !m_On) {
        m_On = 1;
        // The index, byte and elapsed time survive switching off, so the list resumes where it
        // stopped.
        ApplyPattern(m_pPattern ? m_PatternByte : 0xFF);
    }
    if ((message & MSG_OFF) && m_On) {
        m_On = 0;
        if (!m_pPattern && ToggleMode())
            ToggleMembers();
        else
            SendMessageToAllLinks(MSG_OFF);
    }
    return kNothing;
}

void XTrigger_Pattern::ApplyGroupState()
{
    BindMembers();
    SendMessageToAllLinks(IsEnabled() ? kJoin : kLeave);
    if (m_On)
        ApplyPattern(m_PatternByte);
    else
        SendMessageToAllLinks(MSG_OFF);
}
