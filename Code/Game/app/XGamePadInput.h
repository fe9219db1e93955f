#pragma once
// The game's pad device: the PC pads with their GUIDs (a pad's device id; all zero:
// none), names for the player, and a settling countdown over the first 80 updates.
#include "Kordwell/pc/PCPadInput.h"

class KWWideString;

class XGamePadInput : public PCPadInput {
public:
    static constexpr int32_t kSettleUpdates = 80;

    using PCPadInput::PCPadInput;

    // The engine update, then one settling update.
    void Poll() override;

    // True when the pad's GUID is not all zero.
    bool GetPadGuid(int32_t index, uint8_t (&guid)[16]) const;
    // The present pad with the GUID; -1 for none or an all-zero GUID.
    int32_t FindPadByGuid(const uint8_t (&guid)[16]) const;
    bool IsPadPresent(int32_t index) const;
    bool IsPadUsable(int32_t index);
    // Appends the gamepad text (else "!GAMEPAD!") and " <index + 1>".
    void GetPadName(int32_t index, KWWideString& out) const;
    // The pad's raw button word has a bit of the mask.
    bool IsButtonDown(int32_t pad, uint32_t mask) const;

    int32_t m_SettleCountdown = kSettleUpdates;
};
