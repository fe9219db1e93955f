/*
 * Forwards the engine core's calls to the objects owned by the library. The voice manager is
 * fetched on each call and may be null, in which case voice calls do nothing or return a fallback.
 * A bank load runs over several calls: a pool block is taken, a read is queued on the file system,
 * and the caller polls until it ends and the handle is closed. Queuing a read or closing a file
 * also wakes the file thread.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"

#include "Kordwell/KWAudioBase/KWAudioBankPool.h"
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <thread>

// Virtual calls made from here still reach this class's overrides; from the base destructor they
// would not.
KWAudioPC::~KWAudioPC() { ReleaseBuffers(); }

int KWAudioPC::psiBankMemoryInit(uint32_t bytes)
{
    // A size of 0 selects the default of 0x800000 bytes (8 MiB).
    m_BankPool = m_Library.CreateBankPool(bytes ? bytes : 0x800000);
    return m_BankPool ? 1 : 0;
}

int KWAudioPC::psiInitialise() { return 1; }

KWAudioVoiceManagerPC* KWAudioPC::Voices() { return m_Library.Voices(); }

KWAudioVoiceManager* KWAudioPC::StreamVoiceManager() { return m_Library.Voices(); }

// The sample must have been registered first: sampleId is the handle stored by psiRegisterSample.
// Returns -1 without a voice manager or record.
KWAudioVoiceId KWAudioPC::psiRequestVoice(KWAudioSampleRecord* sampleRecord, int type)
{
    KWAudioVoiceManagerPC* voices = Voices();
    if (!voices || !sampleRecord) return -1;
    return voices->RequestVoice(static_cast<int32_t>(sampleRecord->sampleId), static_cast<uint32_t>(type));
}

int KWAudioPC::psiSampleIsPlaying(KWAudioVoiceId voice) { return Voices() ? Voices()->IsPlaying(voice) : 0; }

void KWAudioPC::psiSetSampleFrequency(KWAudioVoiceId voice, uint32_t hz)
{
    if (Voices()) Voices()->SetFrequency(voice, hz);
}

// The result is 0 whether or not there was a voice manager to take the call.
int KWAudioPC::psiSampleKeyOn(KWAudioVoiceId voice, int32_t reverbSend)
{
    if (Voices()) Voices()->KeyOn(voice, reverbSend);
    return 0;
}

int KWAudioPC::psiSampleKeyOff(KWAudioVoiceId voice)
{
    if (Voices()) Voices()->KeyOff(voice);
    return 0;
}

void KWAudioPC::psiSamplePause(KWAudioVoiceId voice)
{
    if (Voices()) Voices()->Pause(voice);
}

void KWAudioPC::psiSampleResume(KWAudioVoiceId voice)
{
    if (Voices()) Voices()->Resume(voice);
}

void KWAudioPC::psiSetSampleVolume(KWAudioVoiceId voice, int32_t volume)
{
    if (Voices()) Voices()->SetVolume(voice, static_cast<float>(volume));
}

void KWAudioPC::psiVoicesInitialise()
{
    if (Voices()) Voices()->Initialise();
}

int32_t KWAudioPC::psiRegisterSample(KWAudioSampleRecord* sampleRecord, const uint8_t* data)
{
    if (!Voices() || !sampleRecord) return -1;
    const int32_t handle = Voices()->RegisterSample(data, sampleRecord->length, sampleRecord->rate, 1,
                                                    sampleRecord->loopStart, sampleRecord->flags & 1, false);
    // Kept in the record for psiRequestVoice and psiReleaseSample, which cast it back to signed,
    // so a handle of -1 survives the round trip.
    sampleRecord->sampleId = static_cast<uint32_t>(handle);
    return handle;
}

void KWAudioPC::psiReleaseSample(KWAudioSampleRecord* sampleRecord)
{
    if (Voices() && sampleRecord) Voices()->ReleaseSample(static_cast<int32_t>(sampleRecord->sampleId));
}

// Only the position and the vectors o1 and o3 are passed on; the other two are ignored.
void KWAudioPC::psiSetListener(const float* position, const float*, const float* o1, const float*, const float* o3)
{
    if (Voices()) Voices()->SetListener(position, o1, o3);
}

void KWAudioPC::psiUnlockVoice(KWAudioVoiceId voice)
{
    if (Voices()) Voices()->Unlock(voice);
}

void KWAudioPC::psiLockVoice(KWAudioVoiceId voice)
{
    if (Voices()) Voices()->Lock(voice);
}

// Starting and updating take the same path, so the voice manager gets no separate start call.
void KWAudioPC::psiStartSFX(psiSFXData* data) { psiUpdateSFX(data); }

void KWAudioPC::psiUpdateSFX(psiSFXData* data)
{
    if (Voices() && data) Voices()->UpdateSFX(*data);
}

// Returns the block before its data has arrived: poll psiLoadSoundBankDone before using it.
// m_BankRead holds a single handle, so finish one load before starting the next. The caller gives
// the block back with psiBankMemoryDeAlloc.
void* KWAudioPC::psiLoadSoundBank(KWAudioFileRecord* record, uint32_t bytes)
{
    KWAudioBankPool* pool = m_Library.BankPool();
    if (!record || !pool) return nullptr;
    // 0 means the file's own size. A larger size is allowed: 1200 for a 1000-byte file allocates
    // 1200 and reads 1000. A smaller one is refused, as the read would run past the block.
    const uint32_t size = bytes ? bytes : record->size;
    if (size < record->size) {
        psiDebugPrint("psiLoadSoundBank : Memory Size < File Size!!\n");
        return nullptr;
    }
    uint8_t* block = pool->Alloc(size);
    if (!block) return nullptr;
    m_BankRead = psiAsyncOpenFile(record, 0, -1);
    if (m_BankRead == -1) {
        // Nothing else holds the block yet, so it must go back to the pool here.
        pool->Free(block);
        return nullptr;
    }
    psiAsyncReadFile(m_BankRead, record->readOffset[0], record->size, block, kBankPriority);
    return block;
}

// With no read outstanding the answer is kReadDone. Any result other than kReadPending closes the
// handle and is returned only once, so the caller must act on it then; the next poll says
// kReadDone again.
int KWAudioPC::psiLoadSoundBankDone()
{
    if (m_BankRead == -1) return kReadDone;
    const int done = psiAsyncReadDone(m_BankRead);
    if (done == kReadPending) return kReadPending;
    psiAsyncCloseFile(m_BankRead);
    m_BankRead = -1;
    return done;
}

void KWAudioPC::psiBankMemoryDeAlloc(void* block)
{
    if (KWAudioBankPool* pool = m_Library.BankPool()) pool->Free(block);
}

void KWAudioPC::psiMessage(const char* text, const char* source)
{
    KWAudioDebugText("KWAudio : (%s)  %s\n", source, text);
}

// Channels 0 to 2 are accepted; a higher one gives -1, the value psiLoadSoundBank treats as
// failure.
int32_t KWAudioPC::psiAsyncOpenFile(KWAudioFileRecord* record, uint32_t channel, int32_t request)
{
    if (channel > 2) {
        m_Library.WakeFileThread();
        return -1;
    }
    return m_Library.FileSystem().OpenFile(record, channel, request);
}

void KWAudioPC::psiAsyncCloseFile(int32_t handle)
{
    m_Library.FileSystem().CloseFile(handle);
    m_Library.WakeFileThread();
}

void KWAudioPC::psiAsyncReadFile(int32_t handle, uint32_t offset, uint32_t size, void* destination,
                                 uint32_t priority)
{
    m_Library.FileSystem().ReadFile(handle, offset, size, destination, priority);
    // Woken only after the request is queued, so the thread finds it.
    m_Library.WakeFileThread();
}

void KWAudioPC::psiAsyncSetExclusive(uint32_t priority) { m_Library.FileSystem().SetExclusive(priority); }
void KWAudioPC::psiAsyncClearExclusive() { m_Library.FileSystem().ClearExclusive(); }
void KWAudioPC::psiAsyncStopRead(int32_t handle) { m_Library.FileSystem().StopRead(handle); }

int KWAudioPC::psiAsyncReadDone(int32_t handle)
{
    // Callers poll this in a loop; the pause keeps them from spinning, at a cost of at least 1 ms
    // per call.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_Library.FileSystem().ReadState(handle);
}

// Comes from malloc, so it must be released through psiAsyncDestroyBuffer; the second argument is
// unused.
void* KWAudioPC::psiAsyncCreateBuffer(uint32_t bytes, int) { return std::malloc(bytes); }
void KWAudioPC::psiAsyncDestroyBuffer(void* buffer) { std::free(buffer); }

uint32_t KWAudioPC::psiGetTime() { return m_Library.Clock().NowMs(); }

// A nonzero mode is limited by the device's speaker code: 2 (mono) forces mode 0 and 4 (stereo)
// forces mode 1, so mode 3 on a stereo device becomes 1. Other codes, or no voice manager, leave
// the request as it is. The outcome is kept here and given to both the voice manager and the
// library.
void KWAudioPC::psiSetSpeakerMode(int32_t mode)
{
    if (mode != 0) {
        const uint32_t config = Voices() ? Voices()->SpeakerConfig() & 0xFF : 0;
        if (config == 2) mode = 0;
        if (config == 4) mode = 1;
    }
    m_SpeakerMode = mode;
    if (Voices()) Voices()->SetSpeakerMode(mode);
    m_Library.SetPendingSpeakerMode(mode);
}

void KWAudioPC::psiSetReverbLevel(int32_t level)
{
    // The mix runs under this same lock, so the level cannot change in the middle of one. The
    // level is a percentage: 50 becomes 0.5.
    std::lock_guard<std::recursive_mutex> lock(m_Library.VoiceLock());
    if (KWAudioMixer* mixer = m_Library.Mixer()) mixer->m_ReverbLevel = static_cast<float>(level) * 0.01f;
}

// Negative input gives 0 instead of NaN.
float KWAudioPC::psiSqrt(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }

void KWAudioPC::psiDebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KWAudioDebugPrintV(format, args);
    va_end(args);
}

void KWAudioPC::SetFileSystemWord(uint32_t value) { m_Library.FileSystem().SetWord(value); }
