/*
 * Steers the watch-bot's mode from a zone measured around the trigger to the watch-bot, not to the
 * player. ProcessKind engages the zone, applies its mode and path, and leaves it again; messages
 * can do the same without a distance test. Zones share the watch-bot's m_pControlTrigger and
 * m_ZoneCount, while m_Engaged belongs to each trigger. The count must go up and down in step with
 * the zones that hold the watch-bot, because its fall from 1 is what releases it.
 */
#include "Code/Game/items/XTrigger_Watchbot.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_Watchbot::s_Class = {&XTrigger::s_Class, "XTrigger_Watchbot",
                                                  int32_t(sizeof(XTrigger_Watchbot)), &XTrigger_Watchbot::Create,
                                                  nullptr};

void* XTrigger_Watchbot::Create() { return CreateOf<XTrigger_Watchbot>(); }

XItemHandler_WatchBot* XTrigger_Watchbot::WatchBot()
{
    if (!g_PlayerItem || !g_PlayerHandler) return nullptr;
    const XItem* bot = g_PlayerHandler->m_pWatchBotItem;
    KWItemHandler* handler = bot ? bot->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_WatchBot::s_Class) ? static_cast<XItemHandler_WatchBot*>(handler) : nullptr;
}

bool XTrigger_Watchbot::IsInside(float distanceSq) const
{
    const float inner = float(int32_t(m_Parameters[3]));
    // The radius is in tenths, hence 0.01 on its square: word 3 of 50 gives 25, which is 5 units
    // squared.
    return distanceSq <= inner * inner * 0.01f;
}

bool XTrigger_Watchbot::IsBeyondOuter(float distanceSq) const
{
    const float inner = float(int32_t(m_Parameters[3])) * 0.1f;
    const float outer = float(int32_t(m_Parameters[4]));
    // An outer radius not above 0 or not above the inner one never ends the zone.
    if (outer * 0.1f <= 0.0f || outer * 0.1f <= inner) return false;
    // With words 50 and 80 the zone is entered at 5 units and left past 8, so a watch-bot hovering
    // near the inner edge doesn't flip in and out.
    return distanceSq > outer * outer * 0.01f;
}

bool XTrigger_Watchbot::IsModeTrigger(const XItemHandler_WatchBot& bot) const
{
    if (Mode() != bot.m_Mode) return false;
    // In path mode any trigger with the same path matches, which lets such zones share one count;
    // in other modes just the stored control trigger does.
    if (Mode() == kModePath) return bot.GetPathId() == m_Parameters[1];
    return bot.m_pControlTrigger == this;
}

void XTrigger_Watchbot::ApplyMode(XItemHandler_WatchBot& bot)
{
    // A mode request still pending is not overwritten.
    if (Mode() != bot.m_Mode && bot.m_RequestedMode == 0) bot.RequestMode(Mode());
    if (Mode() == kModePath && bot.GetPathId() != m_Parameters[1])
        bot.SetPath(g_GameItemEnv.m_PathManager.FindPath(m_Parameters[1]));
}

void XTrigger_Watchbot::BecomeModeTrigger(XItemHandler_WatchBot& bot) const
{
    bot.m_pControlTrigger = const_cast<XTrigger_Watchbot*>(this);
}

void XTrigger_Watchbot::Release(XItemHandler_WatchBot& bot)
{
    bot.SetPath(nullptr);
    bot.m_pControlTrigger = nullptr;
    bot.RequestMode(kModeRemote);
}

void XTrigger_Watchbot::Leave()
{
    m_Engaged = 0;
    XItemHandler_WatchBot* bot = WatchBot();
    if (!bot || !IsModeTrigger(*bot)) return;
    // The test sees the count before the decrement: 2 becomes 1 and keeps the mode, 1 becomes 0
    // and releases.
    if (bot->m_ZoneCount-- == 1) {
        bot->m_pControlTrigger = nullptr;
        Release(*bot);
    }
}

void XTrigger_Watchbot::Disable()
{
    Leave();
    XTrigger::Disable();
}

void XTrigger_Watchbot::Activate()
{
    if (m_pItem) return;
    m_pItem = CreateItem(nullptr, &XItemHandler::s_Class, 0, 0, 20);
    if (m_pItem) XTrigger::Activate();
}

uint32_t XTrigger_Watchbot::UpdateRange(int32_t band, float distanceSq)
{
    // An engaged zone skips the base's band handling, so the outer radius is still checked when
    // the band alone would not lead here.
    if (m_Engaged) return ProcessKind();
    return XTrigger::UpdateRange(band, distanceSq);
}

uint32_t XTrigger_Watchbot::ProcessKind()
{
    XItemHandler_WatchBot* bot = WatchBot();
    if (!bot) return kAnswer;
    const KWVector& at = g_PlayerHandler->m_pWatchBotItem->m_Position;
    const float dx = at.x - m_Position.x, dy = at.y - m_Position.y, dz = at.z - m_Position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (m_Engaged) {
        if (IsBeyondOuter(d2)) {
            Leave();
            return kAnswer;
        }
        // Another zone of the same mode and path still holds the watch-bot.
        if (bot->m_ZoneCount != 0) return kAnswer;
        // Reached when the count is 0, as after a message engaged the zone without counting it;
        // the zone now takes control and counts itself.
        ApplyMode(*bot);
        BecomeModeTrigger(*bot);
        ++bot->m_ZoneCount;
        return kAnswer;
    }
    if (!IsInside(d2)) return kAnswer;
    m_Engaged = 1;
    ApplyMode(*bot);
    // A zone that doesn't match the current control restarts the count, ending at 1; a matching
    // one raises it, say from 1 to 2.
    if (!IsModeTrigger(*bot)) {
        BecomeModeTrigger(*bot);
        bot->m_ZoneCount = 0;
    }
    ++bot->m_ZoneCount;
    return kAnswer;
}

uint32_t XTrigger_Watchbot::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) {
        m_Engaged = 1;
        if (XItemHandler_WatchBot* bot = WatchBot()) ApplyMode(*bot);
    }
    if (message & MSG_OFF) Leave();
    return kAnswer;
}
