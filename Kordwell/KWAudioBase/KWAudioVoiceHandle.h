#pragma once
// What a sample slot of an effect instance plays on: a voice, an effect stream or
// the child instance of a composite effect.
#include <cstdint>

struct KWAudioVoiceHandle {
    uint32_t used = 0;
    uint32_t isChild = 0;
    uint32_t isStream = 0;
    // A voice index, a stream slot, or for a child -(its pool index + 1), which is
    // also the child's instance word.
    int32_t id = -1;
};
