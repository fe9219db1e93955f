#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"

#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <thread>

// Voices and bank memory: stand-ins until the voice manager and the bank pool exist.
int KWAudioPC::psiBankMemoryInit(uint32_t) { return 0; }
int KWAudioPC::psiInitialise() { return 1; }
KWAudioVoiceId KWAudioPC::psiRequestVoice(void*, int) { return -1; }
int KWAudioPC::psiSampleIsPlaying(KWAudioVoiceId) { return 0; }
void KWAudioPC::psiSetSampleFrequency(KWAudioVoiceId, uint32_t) {}
int KWAudioPC::psiSampleKeyOn(KWAudioVoiceId, int32_t) { return 0; }
int KWAudioPC::psiSampleKeyOff(KWAudioVoiceId) { return 0; }
void KWAudioPC::psiSamplePause(KWAudioVoiceId) {}
void KWAudioPC::psiSampleResume(KWAudioVoiceId) {}
void KWAudioPC::psiSetSampleVolume(KWAudioVoiceId, int32_t) {}
void KWAudioPC::psiVoicesInitialise() {}
int32_t KWAudioPC::psiRegisterSample(void*) { return -1; }
void KWAudioPC::psiReleaseSample(void*) {}
void KWAudioPC::psiSetListener(const float*, const float*, const float*, const float*, const float*) {}
void KWAudioPC::psiUnlockVoice(KWAudioVoiceId) {}
void KWAudioPC::psiLockVoice(KWAudioVoiceId) {}
void KWAudioPC::psiStartSFX(psiSFXData* data) { psiUpdateSFX(data); }
void KWAudioPC::psiUpdateSFX(psiSFXData*) {}
void* KWAudioPC::psiLoadSoundBank(KWAudioFileRecord*, uint32_t) { return nullptr; }
int KWAudioPC::psiLoadSoundBankDone() { return 1; }
void KWAudioPC::psiBankMemoryDeAlloc(void*) {}

void KWAudioPC::psiMessage(const char* text, const char* source)
{
    KWAudioDebugText("KWAudio : (%s)  %s\n", source, text);
}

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
    m_Library.WakeFileThread();
}

void KWAudioPC::psiAsyncSetExclusive(uint32_t priority) { m_Library.FileSystem().SetExclusive(priority); }
void KWAudioPC::psiAsyncClearExclusive() { m_Library.FileSystem().ClearExclusive(); }
void KWAudioPC::psiAsyncStopRead(int32_t handle) { m_Library.FileSystem().StopRead(handle); }

int KWAudioPC::psiAsyncReadDone(int32_t handle)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_Library.FileSystem().IsDone(handle) ? 1 : 0;
}

void* KWAudioPC::psiAsyncCreateBuffer(uint32_t bytes, int) { return std::malloc(bytes); }
void KWAudioPC::psiAsyncDestroyBuffer(void* buffer) { std::free(buffer); }

uint32_t KWAudioPC::psiGetTime() { return m_Library.Clock().NowMs(); }

void KWAudioPC::psiSetSpeakerMode(int32_t mode)
{
    if (mode != 0) {
        const uint32_t config = m_Library.Voices() ? m_Library.Voices()->SpeakerConfig() & 0xFF : 0;
        if (config == 2) mode = 0;
        if (config == 4) mode = 1;
    }
    m_SpeakerMode = mode;
    m_Library.SetPendingSpeakerMode(mode);
}

void KWAudioPC::psiSetReverbLevel(int32_t level)
{
    if (KWAudioMixer* mixer = m_Library.Mixer()) mixer->m_ReverbLevel = static_cast<float>(level) * 0.01f;
}

float KWAudioPC::psiSqrt(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }

void KWAudioPC::psiDebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KWAudioDebugPrintV(format, args);
    va_end(args);
}

void KWAudioPC::SetFileSystemWord(uint32_t value) { m_Library.FileSystem().SetWord(value); }
