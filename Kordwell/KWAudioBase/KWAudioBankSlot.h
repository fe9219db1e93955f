#pragma once
// A slot of the bank table: one bank's tables, its sample data in bank memory,
// its fader and its load and unload states.
#include "Kordwell/KWAudioBase/KWAudioFader.h"

#include <cstdint>

struct KWAudioSampleRecord;
struct KWAudioSFXDef;

struct KWAudioBankSlot {
    enum UnloadState : int32_t { NoUnload = 0, FadingOut = 1, WaitingForEffects = 2, Released = 3 };
    static constexpr int32_t kLoaded = 7;

    uint8_t* sampleTable = nullptr;
    uint32_t sampleCount = 0;
    KWAudioSampleRecord* samples = nullptr;
    uint8_t* effectTable = nullptr;
    uint32_t effectCount = 0;
    const uint8_t* effectPairs = nullptr;  // {u32 hash, u32 definition offset}
    uint32_t loaded = 0;
    uint32_t unloading = 0;
    uint32_t hash = 0;
    void* extra = nullptr;
    uint8_t* block = nullptr;
    KWAudioFader fader;
    int32_t loadState = 0;
    int32_t unloadState = NoUnload;
    uint32_t reloadNeeded = 0;

    // The definition of an effect hash (24 bits) in this bank, or null.
    const KWAudioSFXDef* Find(uint32_t hash) const;
    // The hash of the first effect whose entries use sample index i (0 when none).
    uint32_t FirstUserOf(uint32_t sample) const;
};
