/*
 * Maps each pad's raw word to a button word with its press and release edges, and counts down two
 * rumble motors per pad. The device layer supplies IsConnected and ApplyRumble, and the raw words
 * must be fresh before UpdateButtons runs. The rumble methods share the frame counts and
 * strengths, and call ApplyRumble to pass changes on.
 */
#include "Kordwell/input/KWPadInput.h"

#include <cstring>

KWPadInput* g_PadInput = nullptr;

KWPadInput::KWPadInput()
{
    // The arrays have no initializers of their own. Zeros mean no bindings, idle motors and rumble
    // disabled.
    std::memset(m_Raw, 0, sizeof m_Raw);
    std::memset(m_RawPrevious, 0, sizeof m_RawPrevious);
    std::memset(m_RawPressed, 0, sizeof m_RawPressed);
    std::memset(m_RawReleased, 0, sizeof m_RawReleased);
    std::memset(m_Analog, 0, sizeof m_Analog);
    std::memset(m_MapCount, 0, sizeof m_MapCount);
    std::memset(m_Maps, 0, sizeof m_Maps);
    std::memset(m_Buttons, 0, sizeof m_Buttons);
    std::memset(m_ButtonsPrevious, 0, sizeof m_ButtonsPrevious);
    std::memset(m_ButtonsPressed, 0, sizeof m_ButtonsPressed);
    std::memset(m_ButtonsReleased, 0, sizeof m_ButtonsReleased);
    std::memset(m_MotorFrames, 0, sizeof m_MotorFrames);
    std::memset(m_MotorStrength, 0, sizeof m_MotorStrength);
    std::memset(m_RumbleEnabled, 0, sizeof m_RumbleEnabled);
}

float KWPadInput::GetAxis(int pad, int axis) const
{
    // Pad 0x102 reads pad 2, while -1 becomes 255 and answers 0.
    const int index = pad & 0xFF;
    if (index >= kPadCount || axis < 0 || axis >= kPadAnalogCount) return 0.0f;
    return m_Analog[index][axis];
}

void KWPadInput::UpdateButtons()
{
    for (int p = 0; p < kPadCount; ++p) {
        if (!IsConnected(p)) continue;
        // The count is a byte and can reach 255, so it is capped at the 32 bindings that m_Maps
        // holds.
        const int count = m_MapCount[p] > kPadMaxMaps ? kPadMaxMaps : m_MapCount[p];
        if (count == 0) {
            m_Buttons[p] = m_ButtonsPrevious[p] = m_ButtonsPressed[p] = m_ButtonsReleased[p] = 0;
            continue;
        }
        // Must be saved before m_Buttons is overwritten, as both edges are taken against it.
        const uint32_t previous = m_Buttons[p];
        uint32_t now = 0;
        for (int i = 0; i < count; ++i) {
            // One shared bit is enough, and several bindings may set the same button.
            if (m_Maps[p][i].m_Mask & m_Raw[p]) now |= m_Maps[p][i].m_Bits;
        }
        m_ButtonsPrevious[p] = previous;
        m_Buttons[p] = now;
        // With previous 0110 and now 0011, pressed is 0001 and released is 0100.
        m_ButtonsPressed[p] = now & ~previous;
        m_ButtonsReleased[p] = previous & ~now;
    }
}

void KWPadInput::Rumble(int pad, uint8_t strength, uint32_t frames)
{
    if (pad < 0 || pad >= kPadCount) return;
    for (int m = 0; m < 2; ++m) {
        // A longer run is never cut short, but the new strength always replaces the old: 30 frames
        // left and a call for 10 at strength 200 gives 30 frames at 200.
        if (frames > m_MotorFrames[pad][m]) m_MotorFrames[pad][m] = frames;
        m_MotorStrength[pad][m] = m_MotorFrames[pad][m] ? strength : 0;
    }
    ApplyRumble(pad);
}

void KWPadInput::StopRumble(int pad)
{
    if (pad < 0 || pad >= kPadCount) return;
    for (int m = 0; m < 2; ++m) {
        m_MotorFrames[pad][m] = 0;
        m_MotorStrength[pad][m] = 0;
    }
    ApplyRumble(pad);
}

void KWPadInput::SetRumbleEnabled(uint8_t flag)
{
    // The stop goes out before the flag is cleared: a disabled pad sends nothing to
    // its device, which would otherwise keep its motors running.
    if (!flag) {
        for (int p = 0; p < kPadCount; ++p) StopRumble(p);
    }
    for (int p = 0; p < kPadCount; ++p) m_RumbleEnabled[p] = flag;
}

void KWPadInput::UpdateRumble(int pad)
{
    if (pad < 0 || pad >= kPadCount) return;
    bool ended = false;
    for (int m = 0; m < 2; ++m) {
        // Without this check an idle motor's unsigned count would wrap round to its maximum.
        if (m_MotorFrames[pad][m] == 0) continue;
        if (--m_MotorFrames[pad][m] == 0) {
            m_MotorStrength[pad][m] = 0;
            ended = true;
        }
    }
    // Sent only when a motor ends, and once if both end together.
    if (ended) ApplyRumble(pad);
}

void KWPadInput::StopAllRumble()
{
    for (int p = 0; p < kPadCount; ++p) {
        // Pads that are not connected keep their counts here, unlike when rumble is disabled.
        if (IsConnected(p)) StopRumble(p);
    }
}

bool SetPadInput(KWPadInput* pads)
{
    g_PadInput = pads;
    return true;
}

void DestroyPadInput()
{
    delete g_PadInput;
    g_PadInput = nullptr;
}
