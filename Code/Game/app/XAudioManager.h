#pragma once
// The world's ambient sound: its sequences, spaced by delays, played through one
// emitter at the origin, and faded out when a queued sound takes over.
#include "Code/Game/app/XSoundEmitter.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XRandomSoundSequence;

class XAudioManager {
public:
    static constexpr float kEpsilon = 0.001f;

    XAudioManager() = default;
    ~XAudioManager();
    XAudioManager(const XAudioManager&) = delete;
    XAudioManager& operator=(const XAudioManager&) = delete;

    // Appends the sequence and becomes its manager; its index.
    int32_t AddSequence(XRandomSoundSequence* sequence);
    void RemoveSequence(XRandomSoundSequence* sequence);
    // Ignored while a delay runs, for a null sequence, or while busy; otherwise the
    // delay is set and the sequence triggered (when its own countdown has run out).
    void TriggerSequence(XRandomSoundSequence* sequence, float delay);
    // Stops every sequence and fades out; the id plays once the delay has run.
    void QueueSound(HashCode id, float delay);
    // Frees every sequence's ids and detaches it (the sequences are not deleted).
    void ClearSequences();
    bool IsBusy() const;
    void Update();

    GrowableArray<XRandomSoundSequence*> m_Sequences{0, 4};
    float m_Delay = 0.0f;
    uint8_t m_Fading = 0;
    int32_t m_PendingSound = -1;
    XSoundEmitter m_Emitter;

private:
    void StepSequence(XRandomSoundSequence& sequence, float seconds);
};
