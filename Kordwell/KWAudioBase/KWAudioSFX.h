#pragma once
// A live sound effect instance: its samples' slots, its sequence or layer state,
// its position and the parameters its voices get every tick.
#include <cstdint>

struct KWAudioSFXDef;
struct KWAudioVoiceHandle;

struct KWAudioSFXSlot {
    KWAudioVoiceHandle* handle = nullptr;
    int32_t volume = 0;     // 0..100
    int32_t frequency = 0;  // Hz
    int32_t pan = 0;        // -100..100
};

struct KWAudioSFX {
    static constexpr int kSlots = 20;
    static constexpr int kList = 50;

    KWAudioSFX* next = nullptr;
    KWAudioSFX* previous = nullptr;
    uint32_t instance = 0;
    KWAudioSFX* parent = nullptr;
    int32_t remaining = 0;  // ms of play time
    uint32_t hash = 0;
    int32_t age = 0;        // ticks
    KWAudioSFXSlot slots[kSlots];
    int32_t samplesLeft = 0;
    int32_t delays[kList] = {};
    int16_t entries[kList] = {};  // entry indices of the play order or the layers, -1 cleared
    const KWAudioSFXDef* def = nullptr;
    int32_t bankSlot = -1;
    int32_t updated = 0;
    float position[3] = {};
    float previousPosition[3] = {};
    float voicePosition[3] = {};
    float offset[3] = {};
    float velocity[3] = {};
    float doppler = 0;
    int32_t volumeOverride = 100;
    int32_t pitchOverride = 0;
    int32_t outer = 0;
    int32_t inner = 0;
    uint32_t paused = 0;
    uint32_t groupTag = 0;
    uint32_t groupFadeTag = 0;
    uint32_t fadeOut = 0;
    int32_t fadeLevel = 100;
    uint32_t extra[3] = {};
    int32_t precacheCountdown = 0;
    int32_t precacheInitial = 0;
    uint32_t isStream = 0;
    int32_t volume3D = 100;
    uint32_t pausedByFade = 0;
    uint32_t marked = 0;
    uint32_t finished = 0;
    uint32_t live = 0;      // in the live list
    uint32_t removing = 0;  // its removal step has run
    int32_t poolIndex = 0;  // position in the core's pool (a child's id derives from it)
};
