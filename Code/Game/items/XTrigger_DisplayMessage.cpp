/*
 * Turns a trigger message into one HUD text call, after checking the top mode, the text id and the
 * HUD in turn; no state is kept, so each accepted message shows the text again.
 */
#include "Code/Game/items/XTrigger_DisplayMessage.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"

const KWClassRecord XTrigger_DisplayMessage::s_Class = {&XTrigger::s_Class, "XTrigger_DisplayMessage",
                                                        int32_t(sizeof(XTrigger_DisplayMessage)),
                                                        &XTrigger_DisplayMessage::Create, nullptr};

namespace {
// The logic rate the display time is given at.
constexpr float kLogicRate = 60.0f;
}  // namespace

void* XTrigger_DisplayMessage::Create() { return CreateOf<XTrigger_DisplayMessage>(); }

uint32_t XTrigger_DisplayMessage::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (!(message & MSG_ON)) return kNothing;
    const XGameApp* app = XGameApp::Get();
    // Without an application the mode counts as -1, which passes the menu test below.
    const int32_t top = app ? app->GetTopMode() : -1;
    if (top >= 1 && top <= 3) return kNothing;
    const HashCode text = m_Parameters[0];
    if (text == 0 || text == 0x45000000u || text == 0xFFFFFFFFu || !g_Hud) return kNothing;
    // Both rates are 60, so the factor is 1: word 1 = 180 gives 180 frames.
    const float frames = float(int32_t(m_Parameters[1])) * 60.0f / kLogicRate;
    g_Hud->ShowMessage(text, frames, -1, 0xFFFFFFFFu, 0, 0);
    return kNothing;
}
