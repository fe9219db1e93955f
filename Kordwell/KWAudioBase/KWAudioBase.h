#pragma once
// The sound engine core: every piece of engine state, the per-tick update, the
// command handlers and the status block the game reads.
//
// The core never touches a device, a file or the heap itself: it calls its own
// virtual platform operations (the psi calls), which a platform class implements.
// Everything here runs under the engine lock: the tick on the update thread, the
// command handlers on the command thread.
#include "Kordwell/KWAudioBase/KWAudioBankFile.h"
#include "Kordwell/KWAudioBase/KWAudioBankSlot.h"
#include "Kordwell/KWAudioBase/KWAudioCommandHandler.h"
#include "Kordwell/KWAudioBase/KWAudioFader.h"
#include "Kordwell/KWAudioBase/KWAudioProjectFile.h"
#include "Kordwell/KWAudioBase/KWAudioSFX.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/KWAudioBase/KWAudioStreamEngine.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceHandle.h"

#include <cstdint>

class KWAudioBankPool;
class KWAudioVoiceManager;
struct psiSFXData;
struct KWAudioSampleRecord;
using KWAudioVoiceId = int32_t;  // index of a software voice, -1 none

class KWAudioBase : public KWAudioCommandHandler {
public:
    static constexpr int kMaxEffects = 60;
    static constexpr int kBankSlots = 105;
    static constexpr int kSpeakerModes = 6;
    static constexpr int kVoiceHandles = 100;
    static constexpr int kBankRequests = 10;
    static constexpr int kVoiceBudget = 22;
    static constexpr int kListeners = 4;
    static constexpr uint32_t kDataVersion = 5;
    static constexpr uint32_t kCodecVersion = 1;
    static constexpr uint32_t kProjectPriority = 0x2000000;
    static constexpr uint32_t kBankPriority = 0x3000000;
    // Answers of psiAsyncReadDone and psiLoadSoundBankDone.
    static constexpr int kReadPending = 0;
    static constexpr int kReadDone = 1;
    static constexpr int kReadFailed = 2;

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
    // Gives back every file buffer the core holds (the platform's destructor calls
    // it while its buffer calls still work).
    void ReleaseBuffers();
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
    void SFXInitialise2(const KWAudioFileRecord& project, const KWAudioFileRecord& streams) override;
    void LoadSoundBank(uint32_t hash, const KWAudioFileRecord& file) override;
    void UnloadSoundBank(uint32_t hash) override;
    void Start3D(const KWAudioStart3D& start) override;
    void StartMusicXFade(const KWAudioMusicRequest& request) override;
    void Remove(uint32_t instance, uint32_t hash) override;
    void SetSfxVolume(int32_t volume) override;
    void SetMusicVolume(int32_t volume) override;
    void FadeSfxUp(int32_t time) override;
    void FadeSfxDown(int32_t time, uint32_t pause) override;
    void FadeMusicUp(int32_t time) override;
    void FadeMusicDown(int32_t time, uint32_t pause) override;
    void SetupListener(const KWAudioListenerSetup& listener) override;
    void SetNumberOfListeners(int32_t count) override { SetListenerCount(count); }
    void Precache(uint32_t hash, int32_t holdTicks) override;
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
    void SetVolumeOverride(int32_t volume, uint32_t instance, uint32_t hash) override;
    void SetPitchOverride(int32_t pitch, uint32_t instance, uint32_t hash) override;
    void SetPosition(const float (&position)[3], uint32_t instance, uint32_t hash) override;
    void SetMode(uint32_t mode) override;
    void SetFileSystemWord(uint32_t) override {}
    void SetEnvironmentPreset(uint32_t preset) override;

    // --- Project and stream-initialisation files ---
    void LoadProjectStep();
    // The slot entry of a bank (the default {0, 0 KiB, 10 banks} without a slot system).
    KWAudioSlotEntry FindSlot(uint32_t bankHash);

    // --- Banks ---
    int32_t FindOrAddBank(uint32_t hash);
    void LoadBankStep();
    void UnloadBank(uint32_t hash);
    void BankFadedOut(int32_t slot);
    void NQ_UnLoadSoundBankReleaseFinished(int32_t slot);
    bool BankLoaded(uint32_t hash) const;

    // --- Effect instances ---
    // pitchOverride in hundredths of a pitch step; position null: none.
    // Returns the started instance, or null when nothing started.
    KWAudioSFX* Start3D(uint32_t hash, const float* position, uint32_t instance, int32_t volume, int32_t inner,
                        int32_t outer, int32_t pitchOverride);
    void UpdateSFX();
    void NQ_SFXRemove();
    void PauseInstance(KWAudioSFX& sfx);
    void ResumeInstance(KWAudioSFX& sfx);
    KWAudioSFX* LiveHead() const { return m_LiveHead; }
    int LiveCount() const;
    KWAudioSFX& Instance(int i) { return m_Sfx[i]; }

    // --- Parameters, listeners and fades ---
    void SetListenerCount(int32_t n);
    void Update3DVolume(KWAudioSFX& sfx, bool force);
    // A thousandth of the distance to the nearest listener; beyond every radius
    // (INT32_MAX) when the distance is not a number.
    int32_t CullingDistance(const KWAudioSFX& sfx);
    void UpdateDoppler(KWAudioSFX& sfx);
    int32_t EffectVolume(const KWAudioSFX& sfx, int32_t v);
    void NQ_FillpsiSFXData(KWAudioSFX& sfx, int slot, psiSFXData& data);
    void UpdateFades();
    void InitialiseFaders();
    static int32_t PitchTable(int32_t steps);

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
    // project loader
    int32_t m_LoaderState = 0;
    uint32_t m_ProjectLoaded = 0;
    uint32_t m_ProjectAccepted = 0;
    int32_t m_LoaderHandle = -1;
    KWAudioProjectHeader* m_ProjectHeader = nullptr;
    KWAudioStreamInitHeader* m_StreamHeader = nullptr;
    bool m_StreamHeaderTaken = false;
    KWAudioFileRecord m_ProjectRecord = {};
    KWAudioFileRecord m_StreamRecord = {};
    uint8_t* m_SlotTableBuffer = nullptr;
    uint32_t m_SlotTableSize = 0;
    KWAudioSlotTable m_SlotTable;
    uint32_t m_SlotSystem = 0;
    // stream table handed to the stream layer
    uint32_t* m_StreamTable = nullptr;
    uint32_t m_StreamCount = 0;
    uint32_t m_StreamBase = 0;
    uint32_t m_StreamsInitialised = 0;
    KWAudioStreamEngine m_Streams{*this};
    KWAudioMusicRequest m_MovieMusic;  // the music request to raise again after a movie
    bool m_MovieMusicKept = false;
    // banks
    uint32_t m_RequestWrite = 0;
    uint32_t m_RequestRead = 0;
    int32_t m_BankLoadState = 0;
    int32_t m_PendingUnloads = 0;
    int32_t m_BankSlotHash[kBankSlots];
    int32_t m_Reserved60[60];
    struct BankRequest {
        uint32_t hash;
        KWAudioFileRecord file;
    } m_BankRequests[kBankRequests] = {};
    KWAudioBankSlot m_BankSlots[kBankSlots];
    KWAudioBankPool* m_BankPool = nullptr;  // set by the platform's psiBankMemoryInit
    // the bank load in progress
    int32_t m_LoadSlot = -1;
    int32_t m_LoadHandle = -1;
    KWAudioBankHeader* m_LoadHeader = nullptr;
    KWAudioFileRecord m_LoadRecord = {};
    const char* m_LoadFault = nullptr;
    bool m_LoadFailed = false;
    uint32_t m_MusicSectionRequested = 0;
    uint32_t m_MusicSectionCurrent = 0;
    // listeners
    int32_t m_ListenerCount = 1;
    float m_Neutral[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_Listeners[kListeners][3] = {};
    float m_ListenerPosition[3] = {-999999.0f, -888888.0f, -777777.0f};
    float m_ListenerPrevious[3] = {};
    float m_ListenerVelocity[3] = {};
    float m_ListenerOrientation[3][3] = {};
    uint32_t m_Doppler = 1;
    // effects and statistics
    uint32_t m_Debug[16] = {};  // KWAudioDebugSettings: the sixteen words of CMD_DEBUG
    KWAudioSFX* m_LastStarted = nullptr;
    uint32_t m_SuppressCulling = 0;
    int32_t m_PrecacheHold = 0;
    uint32_t m_SfxFadedDown = 0;
    uint32_t m_StatStamp = 0;
    uint32_t m_StatReset = 1;
    uint32_t m_StatSincePrevious = 0;
    uint32_t m_StatTotal = 0;
    uint32_t m_StatTicks = 0;
    uint32_t m_OncePerTick[60] = {};
    uint32_t m_OncePerTickCount = 0;
    KWAudioSFX m_Sfx[kMaxEffects];
    KWAudioSFX* m_LiveHead = nullptr;
    KWAudioSFX* m_FreeHead = nullptr;
    KWAudioVoiceHandle m_Handles[kVoiceHandles];
    uint32_t m_WarningBucket = 0xFFFFFFFFu;
    bool m_SfxInitialised = false;
    // random generator
    uint32_t m_RandomA = 0xBC4FF2;
    uint32_t m_RandomB = 0xC83E33;

    // The voice manager that owns the stream voices (null: streams run without voices).
    virtual KWAudioVoiceManager* StreamVoiceManager() { return nullptr; }

protected:
    // The music streams re-apply their volume.
    void ApplyMusicVolume() { m_Streams.NQ_MusicCombinedVolume(); }

private:
    uint32_t RandomDraw();
    void UpdateEnvironment();
    void UpdateDucking(uint32_t now);
    void PublishStatus();

    // Project loader helpers.
    void RejectProject(const char* fault);
    void EndLoaderRead();
    // Opens the record on channel 1 and queues a read into a new buffer; null on
    // failure (the handle is closed).
    void* ReadTable(KWAudioFileRecord& record, uint32_t offset, uint32_t size, uint32_t priority, int32_t& handle);
    // Bank loading helpers.
    void FinishBankRequest();
    // Makes room in a full request ring: the oldest request whose load has not begun
    // is given up (never the load under way).
    void DropOldestWaitingBankRequest();
    void FailBankLoad(const char* fault);
    void CompleteBankLoad();
    void ReleaseBankBuffers(KWAudioBankSlot& slot);

    // Instance helpers.
    KWAudioSFX* TakeInstance();
    void FreeInstance(KWAudioSFX& sfx);
    const KWAudioSFXDef* FindDefinition(uint32_t hash, int32_t& bankSlot) const;
    bool Admit(KWAudioSFX& sfx);
    bool StartSamples(KWAudioSFX& sfx);
    bool StartEntry(KWAudioSFX& sfx, int slot, int entry);
    void StartNextInSequence(KWAudioSFX& sfx);
    void RetriggerCheck(KWAudioSFX& sfx);
    void BeginInstanceDucking(KWAudioSFX& sfx);
    bool Matches(const KWAudioSFX& sfx, uint32_t instance, uint32_t hash) const;
    KWAudioSFX* ChildOf(int32_t id);
    // Voice handles.
    KWAudioVoiceHandle* NQ_RequestVoiceHandle(const KWAudioBankSlot& bank, int32_t index, int32_t type,
                                              uint32_t hash, bool precache);
    bool HandlePlaying(KWAudioVoiceHandle* h);
    bool HandleFinished(const KWAudioSFX& owner, KWAudioVoiceHandle* h);
    void HandleKeyOn(KWAudioVoiceHandle* h, int32_t send);
    void HandleSetVolume(KWAudioVoiceHandle* h, int32_t v);
    void NQ_UnLockVoiceHandle(KWAudioVoiceHandle*& h);
    int32_t Volume3DFor(KWAudioSFX& sfx);
    float NearestSquaredDistance(const KWAudioSFX& sfx, const float* from) const;
    void SfxFadeEnded();
    void MusicFadeEnded();

    KWAudioStatusBlock m_Status;
};
