#pragma once
// Game controllers on the PC: up to 8 devices of the platform layer, listed at
// start-up, polled once a frame and normalised by a per-product profile into the
// raw word and analog values of KWPadInput; the two rumble motors drive each pad's
// rumble effect. A pad whose device is unplugged keeps its number, identifier and
// name without a device (it is not connected) until a device with its identifier is
// plugged in again; other devices plugged in take the next free pads.
#include "Kordwell/input/KWPadInput.h"
#include "Platform/PlatformInput.h"

#include <cstdint>

// The rumble effect of a pad with force feedback: a constant force with a Cartesian
// direction over the X and Y axes.
struct PCRumbleEffect {
    int32_t m_DirectionX;
    int32_t m_DirectionY;
    uint32_t m_Magnitude;
    uint8_t m_Created;
};

class PCPadInput : public KWPadInput {
public:
    // Reads the given controllers (the platform's current ones by default).
    explicit PCPadInput(Platform::PadSource* source = &Platform::GetPadSource());
    // Releases every effect and device.
    ~PCPadInput() override;

    bool Init() override { return Enumerate(); }
    void Poll() override { PollAll(); }
    bool IsConnected(int pad) override;
    void ApplyRumble(int pad) override;

    // Lists the attached devices and opens the ones taken; false when the devices
    // cannot be listed.
    bool Enumerate();
    // Takes a listed device as the next pad when its name and type allow it.
    void OnDeviceFound(const Platform::PadDeviceInfo& info);
    // Takes the devices plugged in or out since the last poll, then polls every pad.
    void PollAll();
    // Closes the pads whose device was unplugged (their state reads released) and opens
    // the devices attached since: one with the identifier of a pad without a device
    // takes that pad back, any other is taken as a new pad by OnDeviceFound's rules.
    void TakeDeviceChanges();

    // Profile (1..7) of a joystick or gamepad with this product name.
    static uint32_t ProfileForName(const char* name);
    // Normalises one state read into the pad's raw word and analog values.
    void ApplyProfile(int pad, const Platform::PadState& state);

    uint8_t m_Count = 0;
    Platform::PadDevice* m_pDevice[kPadCount] = {};
    PCRumbleEffect m_Effect[kPadCount] = {};
    uint8_t m_HasForceFeedback[kPadCount] = {};
    uint32_t m_Profile[kPadCount] = {};
    uint8_t m_DeviceId[kPadCount][16] = {};
    // Product name of the device found last.
    char m_ProductName[512] = {};
    // Product name of each pad taken ("" for a slot without one).
    char m_PadProductName[kPadCount][256] = {};

private:
    void CreateEffect(int pad);
    // Opens the pad's listed device and prepares its rumble.
    void OpenPad(int pad);
    // Clears the pad's read and mapped state (a pad without a device reads released).
    void ClearPadState(int pad);

    Platform::PadSource* m_pSource;
    // The platform's device numbers of the pads taken.
    int32_t m_DeviceIndex[kPadCount] = {};
    // The platform's instance ids of the pads' devices (the same while attached).
    int32_t m_DeviceInstance[kPadCount] = {};
};
