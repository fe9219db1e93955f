#pragma once
// Game controllers, platform-neutral part: each pad's raw word (direction pad, stick
// directions, 12 buttons) and analog values as the device layer's profile routines
// write them, the game's (mask, bits) bindings that map the raw word into the button
// word the game reads, and the two rumble motors with their frame countdowns.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

constexpr int kPadCount = 8;
constexpr int kPadMaxMaps = 32;
constexpr int kPadAnalogCount = 16;

// Raw word bits (all profiles).
enum : uint32_t {
    kPadRawDpadUp = 1u << 0,
    kPadRawDpadDown = 1u << 1,
    kPadRawDpadLeft = 1u << 2,
    kPadRawDpadRight = 1u << 3,
    kPadRawLeftUp = 1u << 4,
    kPadRawLeftDown = 1u << 5,
    kPadRawLeftLeft = 1u << 6,
    kPadRawLeftRight = 1u << 7,
    kPadRawRightUp = 1u << 8,
    kPadRawRightDown = 1u << 9,
    kPadRawRightLeft = 1u << 10,
    kPadRawRightRight = 1u << 11,
    kPadRawFirstButton = 12,  // buttons occupy bits 12-23
};

// One binding: a raw word with a bit in common with m_Mask sets m_Bits.
struct KWPadMap {
    uint32_t m_Mask;
    uint32_t m_Bits;
};

class KWPadInput : public KWObject {
public:
    // Clears the state of all 8 pads.
    KWPadInput();
    virtual ~KWPadInput() = default;

    virtual bool Init() { return true; }
    // Polls every pad.
    virtual void Poll() {}
    virtual bool IsConnected(int pad) { (void)pad; return false; }
    virtual const char* GetPadName(int pad) { (void)pad; return "1"; }
    // Sends the pad's motor strengths to its device.
    virtual void ApplyRumble(int pad) { (void)pad; }

    // The analog value of the pad's axis; only the pad number's low 8 bits count. A pad
    // of 8 or more, or an axis outside the pad's 16, answers 0.
    float GetAxis(int pad, int axis) const;

    // Maps every connected pad's raw word through its bindings.
    void UpdateButtons();

    // Runs both motors of the pad at strength for at least frames frames.
    void Rumble(int pad, uint8_t strength, uint32_t frames);
    void StopRumble(int pad);
    // Enables or disables rumble for all pads; disabling stops every pad.
    void SetRumbleEnabled(uint8_t flag);
    // Counts the pad's motors down by one frame.
    void UpdateRumble(int pad);
    void StopAllRumble();

    // Raw words, written by the device's profile routines.
    uint32_t m_Raw[kPadCount];
    uint32_t m_RawPrevious[kPadCount];
    uint32_t m_RawPressed[kPadCount];
    uint32_t m_RawReleased[kPadCount];
    // Analog values in -1..1: left stick X, Y, right stick X-axis, Y-axis value.
    float m_Analog[kPadCount][kPadAnalogCount];
    // Bindings (0 pairs: the mapped words stay 0).
    uint8_t m_MapCount[kPadCount];
    KWPadMap m_Maps[kPadCount][kPadMaxMaps];
    // Mapped button words.
    uint32_t m_Buttons[kPadCount];
    uint32_t m_ButtonsPrevious[kPadCount];
    uint32_t m_ButtonsPressed[kPadCount];
    uint32_t m_ButtonsReleased[kPadCount];
    // Rumble.
    uint32_t m_MotorFrames[kPadCount][2];
    uint8_t m_MotorStrength[kPadCount][2];
    uint8_t m_RumbleEnabled[kPadCount];
};

extern KWPadInput* g_PadInput;
bool SetPadInput(KWPadInput* pads);
void DestroyPadInput();
