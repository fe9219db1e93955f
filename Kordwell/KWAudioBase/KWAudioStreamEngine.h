#pragma once
// The stream engine: seven stream slots (two stereo music slots that cross-fade,
// five mono effect streams) that read their files ahead into file buffers and copy
// the data into the rings of permanent looping voices just behind the play
// cursor, following the markers of each stream's header. Also the music request,
// the cross-fade between the music pair, the resume table and the music volume.
//
// Everything runs under the engine lock: the tick step on the update thread, the
// calls of the effect layer and the command handlers on the command thread.
#include "Kordwell/KWAudioBase/KWAudioCommandHandler.h"
#include "Kordwell/KWAudioBase/KWAudioStream.h"

#include <cstdint>

class KWAudioBase;
class KWAudioVoiceManager;

class KWAudioStreamEngine {
public:
    static constexpr int kSlots = 7;
    static constexpr int kBufferRecords = 24;
    static constexpr uint32_t kRequests = 64;
    static constexpr int kResumeEntries = 20;
    static constexpr uint32_t kBlockBytes = 4352 + 4 * 133120 + 5 * 2 * 67584;  // 1,212,672
    static constexpr uint32_t kScratchOffset = 2048;
    static constexpr uint32_t kMusicBufferBytes = 133120;
    static constexpr uint32_t kEffectBufferBytes = 67584;
    static constexpr uint32_t kMaxCopy = 8192;
    static constexpr int32_t kOpenerIdle = KWAudioStream::Running;

    explicit KWAudioStreamEngine(KWAudioBase& core);
    KWAudioStreamEngine(const KWAudioStreamEngine&) = delete;
    KWAudioStreamEngine& operator=(const KWAudioStreamEngine&) = delete;

    // --- Slots ---
    void NQ_StreamsReset();
    // number: a music key (0 or more) or -1 - n for effect stream n; file: the
    // stream's file record (null: the stream-initialisation file). The slot, or -1.
    int32_t NQ_StartStream(int32_t number, uint32_t ignored, const KWAudioFileRecord* file, uint32_t key);
    void NQ_StreamKeyOff(int32_t slot);
    void NQ_StreamRelease(int32_t slot);
    void NQ_StreamRequestPlay(int32_t slot, int32_t send);
    void NQ_StreamPause(int32_t slot);
    void NQ_StreamResume(int32_t slot);
    KWAudioStream* NQ_GetStream(int32_t slot);
    int32_t NQ_GetStreamVoice(int32_t slot) const;
    int32_t NQ_GetStreamVolume(int32_t slot) const;
    void NQ_SetStreamVolume(int32_t slot, int32_t volume);
    bool NQ_IsStreamFree(int32_t slot) const;
    bool NQ_IsStreamPlaying(int32_t slot) const;
    int NQ_CountEffectStreams() const;
    // The per-tick step of every slot.
    void NQ_StreamUpdate();
    // Gives the stream memory and header blocks back (when the core goes).
    void ReleaseMemory();

    // --- Music ---
    void NQ_StartMusicCrossfade(const KWAudioMusicRequest& request);
    void ApplyMusicRequest();
    void NQ_MusicCombinedVolume();
    void NQ_StopAllMusic();
    void NQ_StopAllStreams();
    void NQ_PauseMusic();
    void NQ_ResumeMusic();
    const KWAudioMusicRequest& MusicRequest() const { return m_Music; }
    const KWAudioMusicResumeEntry& ResumeEntry(int i) const { return m_Resume[i]; }

    // --- For tests ---
    KWAudioStreamBuffer& BufferRecord(int i) { return m_Records[i]; }
    const KWAudioStreamTransfer& Transfer(int slot) const { return m_Transfers[slot]; }
    uint8_t* Block() const { return m_Block; }
    int32_t OpenerState() const { return m_Opener; }
    uint32_t RequestRead() const { return m_RequestRead; }
    uint32_t RequestWrite() const { return m_RequestWrite; }

private:
    KWAudioVoiceManager* Voices();
    bool Allocate();
    void OpenStep();
    bool InitialiseStreamUpdate(KWAudioStream& s);
    bool HandOver(KWAudioStream& s, KWAudioStreamBuffer* const* records, int count);
    void DropRequest();
    void FailOpen(KWAudioStream& s, const char* message);
    void InternalError(KWAudioStream& s);
    bool ParseHeader(KWAudioStream& s, const KWAudioStreamRequest& r);
    void RestartAtFirstSection(KWAudioStream& s);
    void PlanRead(KWAudioStream& s, KWAudioStreamBuffer& b);
    void IssueRead(KWAudioStream& s, KWAudioStreamBuffer& b);
    void AdvanceReadBuffer(KWAudioStream& s, KWAudioStreamBuffer& b);
    void ReadLoop(KWAudioStream& s);
    void ScheduleTransfer(KWAudioStream& s);
    void TransferStep();
    bool PlayPositionStep(KWAudioStream& s);
    bool EventPassed(KWAudioStream& s, bool wrapped);
    void StartPlayback(KWAudioStream& s);
    void ServeKeyOff(KWAudioStream& s);
    bool StopReads(KWAudioStream& s);
    void CrossFadeStep(KWAudioStream& s);
    void ResumeRecord(KWAudioStream& s);
    void ResumeLookup(KWAudioStream& s);
    void ResumeUpdate(KWAudioStream& s);
    void Statistics();
    int32_t LimitIndex(KWAudioStream& s, int32_t index);
    bool FadersOpen() const;
    static int32_t FadeRate(int32_t tenths);

    KWAudioBase& m_Core;
    KWAudioStream m_Streams[kSlots];
    KWAudioStreamBuffer m_Records[kBufferRecords];
    KWAudioStreamRequest m_Requests[kRequests];
    KWAudioStreamTransfer m_Transfers[kSlots];
    KWAudioMusicResumeEntry m_Resume[kResumeEntries];
    uint32_t m_RequestRead = 0, m_RequestWrite = 0;
    int32_t m_Opener = kOpenerIdle;
    bool m_AllocatePending = false;  // set by the reset at SFX initialise
    uint8_t* m_Block = nullptr;
    uint32_t m_Sequence = 0;
    uint32_t m_ResumeAge = 0;
    uint32_t m_NextSection = 0, m_NextRestart = 0;
    KWAudioMusicRequest m_Music;
    int32_t m_LastMusic = -1;
    uint32_t m_LastSection = 0;
    uint32_t m_VolumePrints = 0;
    uint32_t m_StatTicks = 1, m_StatMusic = 1, m_StatEffects = 1;
};
