#pragma once
// The game side of the audio library. Every request becomes a command record appended
// to the current batch buffer; at most every 16 ms the batch is closed with the end
// record and handed to the library, and the other buffer becomes current. The library
// owns a status block (live effects, the state of asynchronous file reads, music,
// statistics) that the client only reads, word by word, as snapshots.
//
// KWSoundClient holds the platform-neutral part; PCSoundClient binds the library.
#include "Kordwell/KWAudioBase/KWAudioCommand.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/math/KWVector.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct KWPackedFileEntry;
class KWPackedFileIndex;

// The record being written: the protocol's header and room for the largest payload.
struct KWSoundCommandBuffer {
    static constexpr uint32_t kMaxPayload = 1016;

    KWAudioCommand m_Header;
    uint8_t m_Payload[kMaxPayload];
};

// A sound output device as the library lists it: the 16-byte identifier made from its
// name (the one the library's device selection takes) and the name.
struct KWSoundOutputDevice {
    uint8_t m_Id[16];
    char m_Name[128];
};

// A type-0x21 entry of a mounted packed index and the index it belongs to.
struct KWSoundFile {
    const KWPackedFileEntry* m_pEntry;
    const KWPackedFileIndex* m_pIndex;
};

class KWSoundClient : public KWObject {
public:
    static constexpr uint32_t kBatchBytes = 0x3000;
    static constexpr int kStartedVoiceSlots = 60;
    static constexpr int kStatHistory = 100;
    static constexpr uint32_t kStatusWords = 178;  // the 712-byte status block
    static constexpr int kReadStatusWords = 17;
    static constexpr uint32_t kLiveEffectSlots = 60;

    // Status-block words the client reads.
    enum : uint32_t {
        kStatusLiveEffectCount = 17,
        kStatusLiveEffectPairs = 18,
        kStatusReadKind = 142,
        kStatusReaderCount = 156,
        kStatusChannelBusy = 157,  // 157..159
        kStatusMusicActive = 175,
    };

    // Allocates both batch buffers (buffer 0 current, empty).
    KWSoundClient();
    virtual ~KWSoundClient();
    KWSoundClient(const KWSoundClient&) = delete;
    KWSoundClient& operator=(const KWSoundClient&) = delete;

    virtual bool Init() = 0;
    // Asks the library to read a file into buffer ("CMD_ASYNC_STARTFILEREAD").
    virtual void StartFileRead(const KWAudioFileRecord& record, void* buffer, uint32_t priority, uint32_t request)
    {
        SendAsyncStartFileRead(record, buffer, priority, request);
    }
    virtual bool LoadLibrary() = 0;
    virtual void ShutdownHook() {}
    // Hands the current batch over; true when the library took it (or it was empty).
    virtual bool SendBatch(bool force) = 0;
    // Lists the output devices (at most 16, in the library's order) without closing or
    // reopening the one that plays; false when they cannot be listed (no library).
    virtual bool ListOutputDevices(GrowableArray<KWSoundOutputDevice>& devices)
    {
        devices.ClearGrowableArray(false);
        return false;
    }

    // The frame step: music state, listeners, environment, Tick(16), then the voices.
    virtual void Update();

    // Appends a record to the current batch; a record that no longer fits (with room
    // kept for the end record) forces a flush first.
    void AppendCommand(const KWSoundCommandBuffer& record);
    // Hands the batch over and switches buffers. Without force a batch the library did
    // not take stays. Returns whether the batch was handed over.
    bool FlushBatch(bool force);
    // Samples statistics once a second and flushes when interval ms have passed since
    // the last flush.
    void Tick(int32_t intervalMs);
    // "CMD_EXIT", then 50 forced flushes.
    void Shutdown();

    // Read-status word n of the asynchronous reader (n below 17), else 0.
    uint32_t GetStatusWord(int n) const;
    // Any word of the status block (0 without a block or past its end).
    uint32_t ReadStatus(uint32_t word) const;
    bool HasStatusBlock() const { return m_pStatus != nullptr; }

    // Send operations: each fills m_Command and appends it.
    void SendInitialise2(const KWAudioFileRecord& project, const KWAudioFileRecord& streams);
    void SendLoadSoundBank(uint32_t bankId, const KWAudioFileRecord& bank);
    // A null record leaves the build area's record bytes as they were.
    void SendStartMusicXFade(uint32_t key, uint32_t section, int32_t fade1, int32_t fade2, int8_t value,
                             int8_t flags, const KWAudioFileRecord* stream);
    void SendRemove(const uint32_t* instanceWord, HashCode id);
    void SendOverride(uint32_t command, int32_t value, const uint32_t* instanceWord, HashCode id);
    void SendVolumeOverride(int32_t volume, const uint32_t* instanceWord, HashCode id);
    void SendPitchOverride(int32_t pitch, const uint32_t* instanceWord, HashCode id);
    void SendPosition(const KWVector& position, const uint32_t* instanceWord, HashCode id);
    void SendStart3D(HashCode id, const KWVector& position, const uint32_t* instanceWord, int32_t volume,
                     float inner, float outer, int32_t extra);
    void SendSetupListener(const KWVector& position, const KWVector& velocity, const KWVector (&axes)[3],
                           int32_t number);
    void SendListenerCount(int32_t count);
    void SendAsyncStartFileRead(const KWAudioFileRecord& record, void* buffer, uint32_t priority,
                                uint32_t request);
    void SendAsyncStopFileRead(uint32_t request);
    void SendEnvironment(int32_t id, uint8_t param1, uint8_t param2);
    void AppendEnd();
    void SendCommand32(uint32_t value);

    void SetSfxVolume(int32_t volume);
    void SetMusicVolume(int32_t volume);
    void SetMode(int32_t mode);
    // A zero byte also forgets the music.
    void FadeMusicDown(int32_t fade, int8_t value);
    void FadeMusicUp(int32_t fade);
    void FadeSfxDown(int32_t fade, int8_t value);
    void FadeSfxUp(int32_t fade);
    void PrecacheSfx(HashCode id, float time);
    // Stored only; Update sends them every frame.
    void SetEnvironment(int32_t id) { m_Environment = id; }
    void SetEnvironmentParams(uint8_t param1, uint8_t param2)
    {
        m_EnvParam1 = param1;
        m_EnvParam2 = param2;
    }
    int32_t GetSfxVolume() const { return m_SfxVolume; }
    int32_t GetMusicVolume() const { return m_MusicVolume; }
    int32_t GetMode() const { return m_Mode; }

    // Sets one of the four indicator levels to 8 by the kind of file the library reads.
    void FlashActivityLights(uint8_t (&levels)[4]) const;

    // Rebuilds m_SoundFiles from every type-0x21 entry of every mounted index.
    void CollectSoundFiles();

    // ---- Voices -------------------------------------------------------------
    // A cleared voice from the pool, added at the end of m_Voices (null without memory).
    KWSoundVoice* NewVoice();
    // Starts id without position (default position, volume -1, distances -1, -1).
    KWSoundVoice* PlaySound(HashCode id);
    // Starts id at a position; an outer distance of 0 takes both distances from the
    // sample entry.
    KWSoundVoice* PlaySoundAt(HashCode id, const KWVector& position, float inner, float outer, int32_t volume,
                              int32_t extra);
    // Positioned with the sample entry's distances when the entry is ranged, else as
    // PlaySound.
    KWSoundVoice* PlaySoundAuto(HashCode id, const KWVector& position, int32_t volume, int32_t extra);
    bool TryPlaySound(HashCode id) { return PlaySound(id) != nullptr; }
    bool TryPlaySoundAt(HashCode id, const KWVector& position, float inner, float outer, int32_t volume,
                        int32_t extra)
    {
        return PlaySoundAt(id, position, inner, outer, volume, extra) != nullptr;
    }
    bool TryPlaySoundAuto(HashCode id, const KWVector& position, int32_t volume, int32_t extra)
    {
        return PlaySoundAuto(id, position, volume, extra) != nullptr;
    }
    // Notes a start in the first free started-voice slot (countdown 5).
    void NoteStartedVoice(HashCode id, const uint32_t* instanceWord);
    // "CMD_REMOVE" for the voice's sound.
    void StopVoice(KWSoundVoice* voice);
    // Optionally stops the voice, then takes it out of its owner's list and m_Voices
    // and gives it back to the pool.
    void ReleaseVoice(KWSoundVoice* voice, bool stop);
    void ReleaseAllVoices(bool stop);
    // Releases the voices whose instance word holds the value.
    void ReleaseVoicesOfInstance(uint32_t instance, bool stop);
    // Stops and releases every voice whose sample entry has byte 8 clear and byte 10 set.
    void StopFlaggedVoices();
    // Whether the voice's sound is playing: a started-voice slot still bridging its
    // start, or the library's live-effect list. Without a voice: whether id plays in
    // any instance.
    bool IsVoicePlaying(const KWSoundVoice* voice, HashCode id = 0) const;

    // ---- Listeners ----------------------------------------------------------
    KWSoundListener* NewListener();
    void RemoveListener(KWSoundListener* listener);
    // The smaller of the listener count and the active count sent last.
    int32_t GetActiveListenerCount() const;
    // Whether an active listener lies nearer than distance to the point.
    bool IsNearListener(const KWVector& point, float distance) const;

    // ---- Music and banks ----------------------------------------------------
    // Starts the music stream of id, cross-fading; other ids are remembered as
    // rejected and nothing is sent.
    void PlayMusic(HashCode id, int32_t fade1, int32_t fade2, int8_t value, int8_t flags);
    // Initialises the sound project on the first call, loads the bank data file of
    // the language, and asks the library to load the bank.
    void LoadSoundBank(HashCode bankId);
    // A new language unloads the bank data and asks for the project again.
    void SetLanguage(int32_t index);
    // Fills the record of the sound file with that key; false when there is none.
    bool BuildFileRecord(KWAudioFileRecord& record, uint32_t key) const;
    // The sample entry of a sound (the default entry when no bank data gives one).
    KWSampleEntry GetSampleEntry(HashCode id) const;
    static const KWSampleEntry kDefaultSampleEntry;

    struct StartedVoice {
        int32_t m_SoundId;
        uint32_t m_InstanceWord;
        int32_t m_Countdown;
    };
    struct StatEntry {
        uint32_t m_Words[3];
    };

    KWSoundCommandBuffer m_Command;
    GrowableArray<KWSoundFile> m_SoundFiles{0, 16};
    GrowableArray<KWSoundListener*> m_Listeners{0, 4};
    KWVoicePool m_VoicePool;
    KWList m_Voices;
    int32_t m_MusicId = -1;
    uint8_t m_MusicFlags = 0;
    int32_t m_Environment = 0;
    uint8_t m_EnvParam1 = 0;
    uint8_t m_EnvParam2 = 0;
    float m_DistanceScale = 1.0f;
    int32_t m_MusicTimer = 0;
    int32_t m_MusicVolume = 70;
    int32_t m_SfxVolume = 100;
    int32_t m_Language = 0;
    int32_t m_Mode = 1;
    uint8_t m_Initialised2 = 0;
    int32_t m_ActiveListenerCount = 0;
    StartedVoice m_StartedVoices[kStartedVoiceSlots];
    // The library's status block (178 words), read with atomic loads.
    uint32_t* m_pStatus = nullptr;
    struct Batch {
        uint8_t* m_pBuffers[2];
        int32_t m_Current;
        uint8_t* m_pWrite;
        uint32_t m_Bytes;
        int32_t m_LastFlushMs;
        int32_t m_LastStatMs;
    } m_Batch;
    StatEntry m_StatHistory[kStatHistory];
    uint32_t m_StatColumn[kStatHistory];

protected:
    // Zeroes the status block with atomic stores (the library's threads write it).
    void ClearStatusBlock();
    // Starts a record of the given id and size in the build area.
    uint8_t* BeginCommand(uint32_t id, uint32_t size);
    void Put32(uint32_t offset, uint32_t value);
    void PutFloat(uint32_t offset, float value);
    // Appends a record of the given id whose payload is just these words.
    void SendWords(uint32_t id, std::initializer_list<uint32_t> words);
};

extern KWSoundClient* g_SoundClient;
// The last music and bank ids the client turned down.
extern HashCode g_RejectedMusicId;
extern HashCode g_RejectedBankId;
// Stores g_SoundClient; true.
bool SetSoundClient(KWSoundClient* client);
// Shutdown, delete, and g_SoundClient = null.
void DestroySoundClient();
