#pragma once
// The caller's record of EnumerateSoundDevices and ListSoundDeviceNames. The library
// stores no address of its own in it: each device's description and module texts are
// held inline (NUL-terminated, cut to fit) where a 32-bit build kept two heap pointers.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct KWAudioDeviceInfo {
    uint8_t guid[16];        // made from the device's name; all zero for the default device
    char description[128];   // the device's name
    char module[64];         // the audio driver
    uint32_t speakerConfig;
    int32_t failed;          // 1 when opening the device or reading its capabilities failed
    uint32_t minRate;
    uint32_t maxRate;
    int32_t continuousRate;
    int32_t primaryStereo;
    int32_t primary8Bit;
    int32_t secondaryStereo;
    int32_t secondary8Bit;
};

struct KWAudioDeviceList {
    static constexpr int kMaxDevices = 16;
    enum : int32_t { kFailure = 0, kSuccess = 1, kNoDevice = 2 };

    int32_t status;
    int32_t count;
    KWAudioDeviceInfo devices[kMaxDevices];
};

static_assert(std::is_standard_layout_v<KWAudioDeviceList>);
static_assert(sizeof(KWAudioDeviceInfo) == 244);
static_assert(offsetof(KWAudioDeviceList, devices) == 8);
