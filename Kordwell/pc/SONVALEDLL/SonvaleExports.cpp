// Placeholder exports of the audio library: it answers as a library with no sound.
#include <cstdint>

#define SONVALE_EXPORT extern "C" __attribute__((visibility("default")))

SONVALE_EXPORT void* InitSound(int32_t, void*) { return nullptr; }
SONVALE_EXPORT void SendBatchCommands(const void*, uint32_t) {}
SONVALE_EXPORT void SendCommand(const void*) {}
SONVALE_EXPORT void ExitSound() {}
SONVALE_EXPORT uint32_t GetVoiceFlags(uint32_t) { return 0; }
SONVALE_EXPORT void InitDebugText(void*) {}
SONVALE_EXPORT int32_t IsSoundBankLoaded(uint32_t) { return 0; }
SONVALE_EXPORT int32_t EnumerateSoundDevices(void*) { return 0; }
SONVALE_EXPORT int32_t SelectSoundDevice(const void*) { return 0; }
SONVALE_EXPORT void TEST_psiInitialiseReverb() {}
