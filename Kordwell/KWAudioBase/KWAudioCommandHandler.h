#pragma once
// What the command dispatcher calls: one operation per command, with the record's
// fields decoded. The engine core implements it; tests put a recording one in its
// place.
#include "Kordwell/KWAudioBase/KWAudioCommand.h"

#include <cstdint>

struct KWAudioStart3D {
    uint32_t hash;          // full word as written; the engine uses the low 24 bits
    float position[3];
    uint32_t instance;      // opaque tag of the game, compared and stored only
    int32_t volume;         // 0..100, -1 = 100
    int32_t innerRadius;
    int32_t outerRadius;
    int32_t pitchOffset;
};

// A music request as CMD_START_MUSICXFADE carries it, and as the engine keeps it
// until a music slot takes it (pending, rates, apply counter).
struct KWAudioMusicRequest {
    uint32_t key = 0;
    uint32_t section = 0;
    int32_t fadeOut = 0;        // tenths of a second
    int32_t fadeIn = 0;
    uint32_t fadeFlag = 0;      // overlap: the new piece starts at once, both fade together
    uint32_t forceRestart = 0;  // start at the section start, not the resume position
    KWAudioFileRecord file = {};
    // Kept by the engine.
    uint32_t pending = 0;
    int32_t fadeOutRate = 0;    // fader units per ms
    int32_t fadeInRate = 0;
    uint32_t applyCounter = 0;
};

struct KWAudioListenerSetup {
    float position[3];
    float velocity[3];
    float orientation1[3];
    float orientation2[3];
    float orientation3[3];
    uint32_t number;        // 0..3
};

class KWAudioCommandHandler {
public:
    virtual ~KWAudioCommandHandler() = default;

    virtual void SFXInitialise() = 0;
    virtual void SFXInitialise2(const KWAudioFileRecord& project, const KWAudioFileRecord& streams) = 0;
    virtual void LoadSoundBank(uint32_t hash, const KWAudioFileRecord& file) = 0;
    virtual void UnloadSoundBank(uint32_t hash) = 0;
    virtual void Start3D(const KWAudioStart3D& start) = 0;
    virtual void StartMusicXFade(const KWAudioMusicRequest& request) = 0;
    virtual void Remove(uint32_t instance, uint32_t hash) = 0;
    virtual void SetSfxVolume(int32_t volume) = 0;
    virtual void SetMusicVolume(int32_t volume) = 0;
    virtual void FadeSfxUp(int32_t time) = 0;
    virtual void FadeSfxDown(int32_t time, uint32_t pause) = 0;
    virtual void FadeMusicUp(int32_t time) = 0;
    virtual void FadeMusicDown(int32_t time, uint32_t pause) = 0;
    virtual void SetupListener(const KWAudioListenerSetup& listener) = 0;
    virtual void SetNumberOfListeners(int32_t count) = 0;
    virtual void Precache(uint32_t hash, int32_t holdTicks) = 0;
    virtual void SetEnvironment(int32_t reverb, uint32_t unused, uint32_t underWater) = 0;
    virtual void StartCutscene() = 0;
    virtual void EndCutscene() = 0;
    virtual void SetTestMode(uint32_t mode) = 0;
    virtual void PostMovieReset() = 0;
    virtual void PreMovieReset() = 0;
    // destination: the game's buffer (its 32-bit address already widened).
    virtual void AsyncStartFileRead(const KWAudioFileRecord& file, void* destination,
                                    uint32_t priority, uint32_t request) = 0;
    virtual void AsyncStopFileRead(uint32_t request) = 0;
    virtual void SetDebugSettings(const uint32_t (&words)[16]) = 0;
    virtual void SetVolumeOverride(int32_t volume, uint32_t instance, uint32_t hash) = 0;
    virtual void SetPitchOverride(int32_t pitch, uint32_t instance, uint32_t hash) = 0;
    virtual void SetPosition(const float (&position)[3], uint32_t instance, uint32_t hash) = 0;
    virtual void SetMode(uint32_t mode) = 0;
    virtual void SetFileSystemWord(uint32_t value) = 0;
    virtual void SetEnvironmentPreset(uint32_t preset) = 0;
};
