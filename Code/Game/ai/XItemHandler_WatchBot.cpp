#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/items/XPath.h"

#include <algorithm>
#include <new>

const KWClassRecord XItemHandler_WatchBot::s_Class = {&XItemHandler_Character::s_Class, "XItemHandler_WatchBot",
                                                      int32_t(sizeof(XItemHandler_WatchBot)),
                                                      &XItemHandler_WatchBot::Create, nullptr};

void* XItemHandler_WatchBot::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_WatchBot));
    return mem ? new (mem) XItemHandler_WatchBot() : nullptr;
}

void XItemHandler_WatchBot::ShowBoostCharge(XHudScriptWnd* window)
{
    if (window) window->GoToKey(std::clamp(m_BoostCharge, 0.0f, 1.0f), true);
}

bool XItemHandler_WatchBot::UseSwitch(XItem* switchItem)
{
    const bool taken = m_AcceptsSwitches && (!m_pSwitch || m_pSwitch == switchItem);
    if (taken) m_pSwitch = switchItem;
    XStandInLog::Note("UseSwitch", taken ? 1u : 0u);
    return taken;
}

void XItemHandler_WatchBot::ClearSwitchTarget(XItem* switchItem)
{
    if (m_pSwitch == switchItem) m_pSwitch = nullptr;
}

// ----- Watch-bot triggers' zones -----

HashCode XItemHandler_WatchBot::GetPathId() const { return m_pPath ? m_pPath->GetId() : kNoPath; }

void XItemHandler_WatchBot::RequestMode(int32_t mode)
{
    m_RequestedMode = mode;
    XStandInLog::Note("RequestMode", uint32_t(mode));
}

void XItemHandler_WatchBot::SetPath(XPath* path)
{
    m_pPath = path;
    XStandInLog::Note("SetPath", GetPathId());
}
