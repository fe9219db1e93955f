#pragma once
// A shuffled list of sound ids that its audio manager plays one after another, waiting
// its interval after each.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XAudioManager;

class XRandomSoundSequence : public KWObject {
public:
    XRandomSoundSequence() = default;
    // Leaves its manager's list and frees the ids.
    virtual ~XRandomSoundSequence();
    XRandomSoundSequence(const XRandomSoundSequence&) = delete;
    XRandomSoundSequence& operator=(const XRandomSoundSequence&) = delete;

    // Appends the u32 ids of an item of a geometry file's entity (the file is loaded
    // when needed); false when the entity or item is missing.
    bool LoadFromData(HashCode file, HashCode entity, int32_t item);
    // Seeds the shared generator with the game clock's whole seconds and swaps each
    // position with a drawn one.
    void Shuffle();
    // Frees the ids and leaves the manager.
    void Clear();
    // Not triggered, no countdown.
    void Stop()
    {
        m_Triggered = 0;
        m_Countdown = 0.0f;
    }

    GrowableArray<HashCode> m_Ids{0, 4};
    XAudioManager* m_pManager = nullptr;
    int32_t m_Interval = 0;
    float m_Countdown = 0.0f;
    uint8_t m_Triggered = 0;
    uint8_t m_NextIndex = 0;
};
