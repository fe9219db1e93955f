/*
 * Answers questions about pads by index or by GUID, from the device pointers, 16-byte device ids
 * and raw button words that the base class keeps. The index is checked against 0 to kPadCount - 1
 * before these arrays are read. A GUID taken from GetPadGuid can later be given to FindPadByGuid
 * to get the pad's current index.
 */
#include "Code/Game/app/XGamePadInput.h"

#include "Code/Game/app/XGameApp.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsZero(const uint8_t (&guid)[16])
{
    for (uint8_t b : guid)
        if (b) return false;
    return true;
}

}  // namespace

void XGamePadInput::Poll()
{
    PCPadInput::Poll();
    // The test holds the countdown at 0 once it gets there.
    if (m_SettleCountdown > 0) --m_SettleCountdown;
}

bool XGamePadInput::GetPadGuid(int32_t index, uint8_t (&guid)[16]) const
{
    if (index < 0 || index >= kPadCount) return false;
    // The id is copied before it is judged, so a false answer for a valid index leaves zeros in
    // guid.
    std::memcpy(guid, m_DeviceId[index], 16);
    return !IsZero(guid);
}

int32_t XGamePadInput::FindPadByGuid(const uint8_t (&guid)[16]) const
{
    if (IsZero(guid)) return -1;
    for (int32_t i = 0; i < kPadCount; ++i)
        if (IsPadPresent(i) && std::memcmp(m_DeviceId[i], guid, 16) == 0) return i;
    return -1;
}

bool XGamePadInput::IsPadPresent(int32_t index) const
{
    return index >= 0 && index < kPadCount && m_pDevice[index] != nullptr;
}

// The presence test runs first, so IsConnected is asked only about an index in range that has a
// device.
bool XGamePadInput::IsPadUsable(int32_t index) { return IsPadPresent(index) && IsConnected(index); }

void XGamePadInput::GetPadName(int32_t index, KWWideString& out) const
{
    if (auto* app = dynamic_cast<XGameApp*>(g_App))
        app->GetText(0x490000a0, out, "!GAMEPAD!");
    else
        out.AppendText("!GAMEPAD!");
    char number[16];
    // Numbers shown to the player start at 1: index 0 gives " 1".
    std::snprintf(number, sizeof number, " %d", index + 1);
    out.AppendText(number);
}

bool XGamePadInput::IsButtonDown(int32_t pad, uint32_t mask) const
{
    return pad >= 0 && pad < kPadCount && (m_Raw[pad] & mask) != 0;
}
