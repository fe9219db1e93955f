/*
 * Binds actions to button masks of one pad. Start selects the pad, and until it has succeeded
 * m_Pad is -1, presses read as false and Rumble does nothing.
 */
#include "Code/Game/XPadControls.h"

#include "Kordwell/input/KWPadInput.h"

XPadControls::XPadControls()
{
    m_Bindings[16] = 0x200000;  // start
    m_Bindings[36] = 0x4000;    // south face button
}

bool XPadControls::Start(int32_t index)
{
    // A refused start leaves m_Pad unchanged, so a pad selected earlier stays selected.
    if (!g_PadInput || index < 0 || index >= kPadCount || !g_PadInput->IsConnected(index)) return false;
    m_Pad = int16_t(index);
    return true;
}

bool XPadControls::IsDisconnected() { return !g_PadInput || m_Pad < 0 || !g_PadInput->IsConnected(m_Pad); }

bool XPadControls::JustPressed(int action)
{
    if (action < 0 || action >= kActions || !g_PadInput || m_Pad < 0) return false;
    // Any one button of a mask is enough, and an unbound action has mask 0, which never matches.
    return (g_PadInput->m_ButtonsPressed[m_Pad] & uint32_t(m_Bindings[action])) != 0;
}

void XPadControls::Rumble(int32_t strength, int32_t frames)
{
    if (g_PadInput && m_Pad >= 0) g_PadInput->Rumble(m_Pad, uint8_t(strength), uint32_t(frames));
}
