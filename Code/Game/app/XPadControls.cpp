/*
 * Answers action queries by testing each action's bound mask against the selected pad's raw,
 * pressed and released words. SelectDevice picks the pad and refreshes the keyboard pause key;
 * until then no mask is bound and pad queries find nothing.
 */
#include "Code/Game/app/XPadControls.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGamePadInput.h"
#include "Kordwell/pc/PCKeyboard.h"

namespace {

XGamePadInput* Pads() { return dynamic_cast<XGamePadInput*>(g_PadInput); }

}  // namespace

bool XPadControls::SelectDevice(int32_t index)
{
    // An index out of range leaves the selection alone. A valid one is selected even when the
    // answer is false.
    if (index < 0 || index >= kPadCount) return false;
    m_Pad = int16_t(index);
    const int32_t* keyboard = XGameApp::GetBindingTable({1, 0});
    m_PauseKey = keyboard ? keyboard[kActionPause] : kDefaultPauseKey;
    uint8_t guid[16];
    XGamePadInput* pads = Pads();
    return pads && pads->GetPadGuid(index, guid);
}

bool XPadControls::IsDisconnected()
{
    XGamePadInput* pads = Pads();
    return !pads || m_Pad < 0 || !pads->IsPadUsable(m_Pad);
}

bool XPadControls::IsSettled()
{
    XGamePadInput* pads = Pads();
    return pads && pads->m_SettleCountdown == 0;
}

void XPadControls::Rumble(int32_t strength, int32_t frames)
{
    if (!IsDisconnected()) g_PadInput->Rumble(m_Pad, uint8_t(strength), uint32_t(frames));
}

bool XPadControls::IsDown(int action)
{
    // Index 0 only keeps the array access in range when no pad is selected; the binding is 0 then,
    // so the result is false.
    return g_PadInput && (g_PadInput->m_Raw[m_Pad < 0 ? 0 : m_Pad] & Binding(action)) != 0;
}

bool XPadControls::IsUp(int action)
{
    // True when at least one bound bit is up. With mask 0x3 and only 0x1 held, IsDown and IsUp are
    // both true.
    return g_PadInput && (Binding(action) & ~g_PadInput->m_Raw[m_Pad < 0 ? 0 : m_Pad]) != 0;
}

bool XPadControls::JustPressed(int action)
{
    // The range test guards the key array and treats key 0 as none. This path works without a pad.
    if (action == kActionPause && g_Keyboard && m_PauseKey > 0 && m_PauseKey < 256 &&
        static_cast<PCKeyboard*>(g_Keyboard)->m_Pressed[m_PauseKey])
        return true;
    return g_PadInput && (g_PadInput->m_RawPressed[m_Pad < 0 ? 0 : m_Pad] & Binding(action)) != 0;
}

bool XPadControls::JustReleased(int action)
{
    return g_PadInput && (g_PadInput->m_RawReleased[m_Pad < 0 ? 0 : m_Pad] & Binding(action)) != 0;
}

float XPadControls::AnalogValue(int action)
{
    if (IsDisconnected()) return 0.0f;
    const uint32_t b = Binding(action);
    // Only a mask of exactly one stick bit has an analog reading; combined masks fall through to 0
    // or 1. For 0x200 the bit is 9, so stick 1, direction 1 (down), read from a[3] when positive.
    if (b >= 0x10 && b <= 0x800 && (b & (b - 1)) == 0) {
        // One stick direction: bits 4-7 the first stick, 8-11 the second; up, down,
        // left, right in each group.
        const int bit = __builtin_ctz(b);
        const int stick = bit < 8 ? 0 : 1;
        const int direction = (bit - 4) & 3;  // 0 up, 1 down, 2 left, 3 right
        const float* a = g_PadInput->m_Analog[m_Pad];
        const float axis = direction < 2 ? a[stick * 2 + 1] : a[stick * 2];
        const bool negative = direction == 0 || direction == 2;
        if (negative) return axis < 0.0f ? -axis : 0.0f;
        return axis > 0.0f ? axis : 0.0f;
    }
    return IsDown(action) ? 1.0f : 0.0f;
}

float XPadControls::AxisValue(int negative, int positive)
{
    if (IsDisconnected()) return 0.0f;
    // Opposite inputs cancel: both fully held give 0.
    return AnalogValue(positive) - AnalogValue(negative);
}
