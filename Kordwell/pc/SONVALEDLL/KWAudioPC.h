/*
 * Declares the adapter between the engine core's virtual calls and one KWAudioLibrary. Nearly all
 * state lives in the library; the object itself adds only a reference to it and the handle of the
 * bank read in progress. Bank loading is a sequence: psiLoadSoundBank, then psiLoadSoundBankDone
 * until it stops reporting pending, and psiBankMemoryDeAlloc when the block is no longer needed.
 */
#pragma once
// The platform calls of the engine core on this platform: files through the
// asynchronous reader, buffers from the C heap, time from the library's clock,
// diagnostics to the debug outputs, voices through the voice manager, bank memory
// from the library's bank pool.
#include "Kordwell/KWAudioBase/KWAudioBase.h"

class KWAudioLibrary;
class KWAudioVoiceManagerPC;

class KWAudioPC final : public KWAudioBase {
public:
    // Keeps a reference, so the library must outlive this object.
    explicit KWAudioPC(KWAudioLibrary& library) : m_Library(library) {}
    ~KWAudioPC() override;

    int psiBankMemoryInit(uint32_t bytes) override;
    int psiInitialise() override;
    KWAudioVoiceId psiRequestVoice(KWAudioSampleRecord* sampleRecord, int type) override;
    int psiSampleIsPlaying(KWAudioVoiceId voice) override;
    void psiSetSampleFrequency(KWAudioVoiceId voice, uint32_t hz) override;
    int psiSampleKeyOn(KWAudioVoiceId voice, int32_t reverbSend) override;
    int psiSampleKeyOff(KWAudioVoiceId voice) override;
    void psiSamplePause(KWAudioVoiceId voice) override;
    void psiSampleResume(KWAudioVoiceId voice) override;
    void psiSetSampleVolume(KWAudioVoiceId voice, int32_t volume) override;
    void psiVoicesInitialise() override;
    int32_t psiRegisterSample(KWAudioSampleRecord* sampleRecord, const uint8_t* data) override;
    void psiReleaseSample(KWAudioSampleRecord* sampleRecord) override;
    // Voice calls are forwarded as they arrive, so there is nothing to gather or flush around an
    // update.
    void psiUpdateBegin() override {}
    void psiUpdateEnd() override {}
    void psiSetListener(const float* position, const float* velocity, const float* o1, const float* o2,
                        const float* o3) override;
    void psiUnlockVoice(KWAudioVoiceId voice) override;
    void psiLockVoice(KWAudioVoiceId voice) override;
    void psiStartSFX(psiSFXData* data) override;
    void psiUpdateSFX(psiSFXData* data) override;
    void psiMessage(const char* text, const char* source) override;
    int32_t psiAsyncOpenFile(KWAudioFileRecord* record, uint32_t channel, int32_t request) override;
    void psiAsyncCloseFile(int32_t handle) override;
    void psiAsyncReadFile(int32_t handle, uint32_t offset, uint32_t size, void* destination,
                          uint32_t priority) override;
    void psiAsyncSetExclusive(uint32_t priority) override;
    void psiAsyncClearExclusive() override;
    void psiAsyncStopRead(int32_t handle) override;
    // Sleeps for 1 ms before reading the state, so avoid it where a delay matters.
    int psiAsyncReadDone(int32_t handle) override;
    void* psiAsyncCreateBuffer(uint32_t bytes, int flag) override;
    void psiAsyncDestroyBuffer(void* buffer) override;
    void* psiLoadSoundBank(KWAudioFileRecord* record, uint32_t bytes) override;
    int psiLoadSoundBankDone() override;
    void psiBankMemoryDeAlloc(void* block) override;
    uint32_t psiGetTime() override;
    void psiSetSpeakerMode(int32_t mode) override;
    void psiSetReverbLevel(int32_t level) override;
    void psiPreMovie() override {}
    void psiPostMovie() override {}
    float psiSqrt(float x) override;
    // The implicit this counts as argument 1, which makes the format string 2 and the first
    // variable argument 3.
    void psiDebugPrint(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    void SetFileSystemWord(uint32_t value) override;
    KWAudioVoiceManager* StreamVoiceManager() override;

private:
    // May be null, so callers test the result before using it.
    KWAudioVoiceManagerPC* Voices();

    KWAudioLibrary& m_Library;
    // -1 while no read is outstanding. Set by psiLoadSoundBank and reset by psiLoadSoundBankDone
    // once the read has ended.
    int32_t m_BankRead = -1;  // handle of the current bank sample read
};
