#pragma once
// The sound engine core: every piece of engine state, the per-tick update, the
// command handlers and the status block the game reads.
//
// The core never touches a device, a file or the heap itself: it calls its own
// virtual platform operations (the psi calls), which a platform class implements.
// Everything here runs under the engine lock: the tick on the update thread, the
// command handlers on the command thread.
#include "Kordwell/KWAudioBase/KWAudioCommandHandler.h"
#include "Kordwell/KWAudioBase/KWAudioFader.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"

#include <cstdint>

struct psiSFXData;
struct KWAudioSampleRecord;
using KWAudioVoiceId = int32_t;  // index of a software voice, -1 none

class KWAudioBase : public KWAudioCommandHandler {
public:
    static constexpr int kMaxEffects = 60;
    static constexpr int kBankSlots = 105;
    static constexpr int kSpeakerModes = 6;

    KWAudioBase();
    ~KWAudioBase() override;

    // --- Platform calls, in slot order ---
    virtual void psiUnused1() {}
    virtual int psiBankMemoryInit(uint32_t bytes) = 0;
    virtual int psiInitialise() = 0;
    virtual KWAudioVoiceId psiRequestVoice(KWAudioSampleRecord* sampleRecord, int type) = 0;
    virtual int psiSampleIsPlaying(KWAudioVoiceId voice) = 0;
    virtual void psiSetSampleFrequency(KWAudioVoiceId voice, uint32_t hz) = 0;
    virtual int psiSampleKeyOn(KWAudioVoiceId voice, int32_t reverbSend) = 0;
    virtual int psiSampleKeyOff(KWAudioVoiceId voice) = 0;
    virtual void psiSamplePause(KWAudioVoiceId voice) = 0;
    virtual void psiSampleResume(KWAudioVoiceId voice) = 0;
    virtual void psiSetSampleVolume(KWAudioVoiceId voice, int32_t volume) = 0;
    virtual void psiVoicesInitialise() = 0;
    // data: the sample's ADPCM data in bank memory (a native pointer; the record's
    // second word receives the handle).
    virtual int32_t psiRegisterSample(KWAudioSampleRecord* sampleRecord, const uint8_t* data) = 0;
    virtual void psiReleaseSample(KWAudioSampleRecord* sampleRecord) = 0;
    virtual void psiUpdateBegin() = 0;
    virtual void psiUpdateEnd() = 0;
    virtual void psiSetListener(const float* position, const float* velocity, const float* o1,
                                const float* o2, const float* o3) = 0;
    virtual void psiUnlockVoice(KWAudioVoiceId voice) = 0;
    virtual void psiLockVoice(KWAudioVoiceId voice) = 0;
    virtual void psiStartSFX(psiSFXData* data) = 0;
    virtual void psiUpdateSFX(psiSFXData* data) = 0;
    virtual void psiMessage(const char* text, const char* source) = 0;
    virtual int32_t psiAsyncOpenFile(KWAudioFileRecord* record, uint32_t channel, int32_t request) = 0;
    virtual void psiAsyncCloseFile(int32_t handle) = 0;
    virtual void psiAsyncReadFile(int32_t handle, uint32_t offset, uint32_t size, void* destination,
                                  uint32_t priority) = 0;
    virtual void psiAsyncSetExclusive(uint32_t priority) = 0;
    virtual void psiAsyncClearExclusive() = 0;
    virtual void psiAsyncStopRead(int32_t handle) = 0;
    virtual int psiAsyncReadDone(int32_t handle) = 0;
    virtual void* psiAsyncCreateBuffer(uint32_t bytes, int flag) = 0;
    virtual void psiAsyncDestroyBuffer(void* buffer) = 0;
    virtual void* psiLoadSoundBank(KWAudioFileRecord* record, uint32_t bytes) = 0;
    virtual int psiLoadSoundBankDone() = 0;
    virtual void psiBankMemoryDeAlloc(void* block) = 0;
    virtual uint32_t psiGetTime() = 0;
    virtual int psiUnused36(uint32_t) { return 0; }
    virtual void psiUnused37(uint32_t) {}
    virtual void psiSetSpeakerMode(int32_t mode) = 0;
    virtual void psiSetReverbLevel(int32_t level) = 0;
    virtual void psiPreMovie() = 0;
    virtual void psiPostMovie() = 0;
    virtual void psiReverbParameters(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
    virtual float psiSqrt(float x) = 0;
    virtual void psiDebugPrint(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

    // --- Engine ---
    void Tick();
    KWAudioStatusBlock& Status() { return m_Status; }
    // 0..n-1 from the engine's one generator (0 when n < 1).
    int32_t Random(int32_t n);
    // min + a raw draw % (max - min), or min when max - min < 1.
    int32_t RandomInRange(int16_t min, int16_t max);
    // Called when an effect whose definition has a duck depth starts: drives the
    // ducking level toward 100 - depth for hold x 10 ms.
    void BeginDucking(const void* effect, int32_t depth, int32_t hold, bool musicClass);
    // Forgets the ducking effect when it is removed (its hold becomes 0).
    void EndDucking(const void* effect);

    // --- Command handlers ---
    void SFXInitialise() override;
    void SFXInitialise2(const KWAudioFileRecord&, const KWAudioFileRecord&) override {}
    void LoadSoundBank(uint32_t, const KWAudioFileRecord&) override {}
    void UnloadSoundBank(uint32_t) override {}
    void Start3D(const KWAudioStart3D&) override {}
    void StartMusicXFade(const KWAudioMusicRequest&) override {}
    void Remove(uint32_t, uint32_t) override {}
    void SetSfxVolume(int32_t volume) override;
    void SetMusicVolume(int32_t volume) override;
    void FadeSfxUp(int32_t) override {}
    void FadeSfxDown(int32_t, uint32_t) override {}
    void FadeMusicUp(int32_t) override {}
    void FadeMusicDown(int32_t, uint32_t) override {}
    void SetupListener(const KWAudioListenerSetup&) override {}
    void SetNumberOfListeners(int32_t) override {}
    void Precache(uint32_t, int32_t) override {}
    void SetEnvironment(int32_t reverb, uint32_t unused, uint32_t underWater) override;
    void StartCutscene() override;
    void EndCutscene() override;
    void SetTestMode(uint32_t mode) override;
    void PostMovieReset() override;
    void PreMovieReset() override;
    void AsyncStartFileRead(const KWAudioFileRecord& file, void* destination, uint32_t priority,
                            uint32_t request) override;
    void AsyncStopFileRead(uint32_t request) override;
    void SetDebugSettings(const uint32_t (&words)[16]) override;
    void SetVolumeOverride(int32_t, uint32_t, uint32_t) override {}
    void SetPitchOverride(int32_t, uint32_t, uint32_t) override {}
    void SetPosition(const float (&)[3], uint32_t, uint32_t) override {}
    void SetMode(uint32_t mode) override;
    void SetFileSystemWord(uint32_t) override {}
    void SetEnvironmentPreset(uint32_t preset) override;

    static const char* SpeakerModeName(int32_t mode);

    // --- State (read by tests and by the rest of the engine) ---
    // state words
    uint32_t m_TestMode = 0;
    uint32_t m_Cutscene = 0;
    uint32_t m_DeferredCutsceneEnd = 0;
    uint32_t m_LastTickTime = 0;
    int32_t m_TickDelta = 16;
    uint32_t m_GroupFadeTag = 0;
    uint32_t m_GroupFadeRequest = 0;
    int32_t m_SpeakerMode = 1;
    uint32_t m_MusicWasActive = 0;
    uint32_t m_MusicActive = 0;
    uint32_t m_StreamEffectAudible = 0;
    // ducking
    int32_t m_DuckHold = 0;
    int32_t m_DuckTarget = 100;
    uint32_t m_DuckStart = 0;
    int32_t m_DuckCurrent = 100;
    int32_t m_DuckOutput = 100;
    const void* m_DuckEffect = nullptr;
    bool m_DuckMusicClass = false;
    // master volumes
    int32_t m_SfxVolume = 100;
    int32_t m_MusicVolume = 60;
    int32_t m_SfxVolumeTarget = 100;
    int32_t m_MusicVolumeTarget = 60;
    // faders
    KWAudioFader m_SfxFader;
    KWAudioFader m_MusicFader;
    // environment
    int32_t m_ReverbTarget = 0;
    int32_t m_ReverbCurrent = 0;
    uint32_t m_UnderWater = 0;
    int32_t m_UnderWaterVolume = 100;
    uint32_t m_PresetRequested = 0;
    uint32_t m_PresetNext = 0;
    uint32_t m_PresetApplied = 0;
    int32_t m_PresetMix = 0;
    int32_t m_PresetFadeState = 0;
    int32_t m_Env[5] = {100, 0, 0, 0, 0};
    int32_t m_EnvTarget[5] = {100, 0, 0, 0, 0};
    int32_t m_EnvPrintCounter = 0;
    // banks
    int32_t m_BankSlotHash[kBankSlots];
    uint8_t m_BankSlotLoaded[kBankSlots] = {};
    int32_t m_Reserved60[60];
    // project
    uint32_t m_ProjectAccepted = 0;
    uint32_t m_MusicSectionRequested = 0;
    uint32_t m_MusicSectionCurrent = 0;
    // listeners
    float m_ListenerPosition[3] = {-999999.0f, -888888.0f, -777777.0f};
    // effects and statistics
    uint32_t m_Debug[16] = {};
    uint32_t m_StatStamp = 0;
    uint32_t m_StatReset = 1;
    uint32_t m_StatSincePrevious = 0;
    uint32_t m_StatTotal = 0;
    uint32_t m_StatTicks = 0;
    uint32_t m_OncePerTickCount = 0;
    uint32_t m_LiveEffectCount = 0;
    uint32_t m_WarningBucket = 0xFFFFFFFFu;
    bool m_SfxInitialised = false;
    // random generator
    uint32_t m_RandomA = 0xBC4FF2;
    uint32_t m_RandomB = 0xC83E33;

protected:
    // Music streams re-apply their volume (stand-in until the music streams exist).
    virtual void ApplyMusicVolume() {}

private:
    uint32_t RandomDraw();
    void UpdateEnvironment();
    void UpdateDucking(uint32_t now);
    void PublishStatus();

    KWAudioStatusBlock m_Status;
};
