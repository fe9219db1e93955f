#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/hud/XHudScriptWnd.h"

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
