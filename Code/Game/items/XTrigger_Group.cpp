/*
 * Spreads one trigger's enabling, switching, pausing and range over all triggers on its links.
 * ApplyGroupState binds the members first, making the group their delegate, and then sends them
 * its state; later messages pass on only changes of the on flag. Distance flows the other way: the
 * members' distances are gathered into m_GroupDistance, which the group hands out as delegate.
 */
#include "Code/Game/items/XTrigger_Group.h"

#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerPause.h"
#include "Code/Game/items/XTriggerStateBlock.h"

const KWClassRecord XTrigger_Group::s_Class = {&XTrigger::s_Class, "XTrigger_Group", int32_t(sizeof(XTrigger_Group)),
                                               &XTrigger_Group::Create, nullptr};

void* XTrigger_Group::Create() { return CreateOf<XTrigger_Group>(); }

void XTrigger_Group::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_On = uint8_t(m_Parameters[0] & 0xFF);
}

void XTrigger_Group::Enable()
{
    SendMessageToAllLinks(kJoin);
    m_State &= ~STATE_DISABLED;
}

void XTrigger_Group::Disable()
{
    SendMessageToAllLinks(kLeave);
    m_State |= STATE_DISABLED;
}

void XTrigger_Group::Activate()
{
    SendMessageToAllLinks(kJoin);
    XTrigger::Activate();
}

void XTrigger_Group::RemoveItem(bool force)
{
    SendMessageToAllLinks(kLeave);
    XTrigger::RemoveItem(force);
}

float XTrigger_Group::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    float v = KWTrigger::DistanceSquaredTo(point, useDelegate);
    // In a ring of linked groups the inner call stops here, which ends the recursion and leaves
    // m_GroupDistance to the outermost call.
    if (m_InWalk) return v;
    m_InWalk = 1;
    for (KWTrigger* member : m_Links) {
        if (!member) continue;
        // Passing false keeps the member from answering through its delegate, which is this group.
        // Squared distances of 100 for the group and 25 for a member give 25.
        const float d = member->DistanceSquaredTo(point, false);
        if (d < v) v = d;
    }
    m_InWalk = 0;
    m_GroupDistance = v;
    return v;
}

void XTrigger_Group::BindMembers()
{
    for (int32_t i = 0; i < kLinkCount; ++i) {
        if (!m_Links[i]) continue;
        SendMessageToLink(i, MSG_MARK);
        // A trigger linked to several groups keeps the one that bound it last as its delegate.
        m_Links[i]->m_pDelegate = this;
    }
}

void XTrigger_Group::ToggleMembers()
{
    for (int32_t i = 0; i < kLinkCount; ++i) {
        // Members that expose no flag are skipped; members at 1 and 0 are sent off and on
        // respectively.
        const uint8_t* flag = m_Links[i] ? m_Links[i]->GetTimerFlag() : nullptr;
        if (flag) SendMessageToLink(i, *flag ? MSG_OFF : MSG_ON);
    }
}

void XTrigger_Group::ApplyGroupState()
{
    BindMembers();
    if (m_On) {
        if (ToggleMode())
            ToggleMembers();
        else
            SendMessageToAllLinks(MSG_ON);
    } else if (!ToggleMode()) {
        SendMessageToAllLinks(MSG_OFF);
    }
    SendMessageToAllLinks(IsEnabled() ? kJoin : kLeave);
}

uint32_t XTrigger_Group::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ENABLE) SendMessageToAllLinks(kJoin);
    if ((message & MSG_ON) && !m_On) {
        // The flag is set before the members are told, so the same message coming back round a
        // ring of groups finds it set and is not passed on again.
        m_On = 1;
        if (ToggleMode())
            ToggleMembers();
        else
            SendMessageToAllLinks(MSG_ON);
    }
    // A separate test, not an else: a message with both bits turns an off group on and straight
    // off again, so the group ends off.
    if ((message & MSG_OFF) && m_On) {
        m_On = 0;
        if (ToggleMode())
            ToggleMembers();
        else
            SendMessageToAllLinks(MSG_OFF);
    }
    return kNothing;
}

void XTrigger_Group::StartTimer(float seconds)
{
    // A running pause starts over whatever the options; only option 0x100 starts one.
    if (!m_Timer.m_Running && !(m_Parameters[7] & 0x100)) return;
    // Members are paused only when the group's own pause starts.
    if (!XTriggerPause::Start(*this, m_On, seconds)) return;
    for (KWTrigger* member : m_Links)
        if (member) member->StartTimer(seconds);
}

void XTrigger_Group::TimerExpired()
{
    // Likewise, members resume only when the group's own pause ends.
    if (!XTriggerPause::End(*this, m_On)) return;
    for (KWTrigger* member : m_Links)
        if (member) member->TimerExpired();
}

int32_t XTrigger_Group::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    block.PutByte(24, m_On);
    return block.Append(buffer);
}

bool XTrigger_Group::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // On a failed read the on flag and base fields keep their values. The label is virtual so that
    // a derived group can supply its own name.
    if (!block.Read(buffer, size, StateLabel())) return false;
    TakeStateBlock(block);
    m_On = block.Byte(24);
    return true;
}
