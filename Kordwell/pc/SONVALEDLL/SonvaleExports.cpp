// The audio library's exported entry points (plain C names) and its load and
// unload hooks.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"

#include <cstdint>
#include <exception>
#include <new>

#define SONVALE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The reader and the library state live in static storage that is built when the
// library is loaded and torn down explicitly when it is unloaded, after the
// threads have been joined (an ordinary static destructor could run first).
alignas(KWAudioFileSystemStdio) unsigned char s_FileSystemStorage[sizeof(KWAudioFileSystemStdio)];
alignas(KWAudioLibrary) unsigned char s_LibraryStorage[sizeof(KWAudioLibrary)];
KWAudioFileSystemStdio* s_FileSystem = nullptr;
KWAudioLibrary* s_Library = nullptr;

__attribute__((constructor)) void SonvaleLoad()
{
    s_FileSystem = new (s_FileSystemStorage) KWAudioFileSystemStdio(KWAudioSystemClock());
    s_Library = new (s_LibraryStorage) KWAudioLibrary(*s_FileSystem);
}

__attribute__((destructor)) void SonvaleUnload()
{
    if (s_Library) {
        s_Library->Shutdown();
        s_Library->~KWAudioLibrary();
        s_Library = nullptr;
    }
    if (s_FileSystem) {
        s_FileSystem->~KWAudioFileSystemStdio();
        s_FileSystem = nullptr;
    }
}
}  // namespace

KWAudioLibrary& SonvaleLibrary() { return *s_Library; }

// Null when the library's objects cannot be created (the game treats null as failure).
SONVALE_EXPORT void* InitSound(uint32_t mixerMode, void* window)
{
    try {
        return SonvaleLibrary().InitSound(mixerMode, window);
    } catch (const std::exception& e) {
        KWAudioDebugPrint("EE: InitSound failed: %s\n", e.what());
        SonvaleLibrary().Shutdown();
        return nullptr;
    }
}

SONVALE_EXPORT int SendBatchCommands(const void* batch, uint32_t bytes)
{
    return SonvaleLibrary().SendBatchCommands(batch, bytes);
}

SONVALE_EXPORT int SendCommand(const void* record) { return SonvaleLibrary().SendCommand(record); }

SONVALE_EXPORT void ExitSound() { SonvaleLibrary().Shutdown(); }

SONVALE_EXPORT void GetVoiceFlags(uint32_t* flags) { SonvaleLibrary().GetVoiceFlags(flags); }

SONVALE_EXPORT void InitDebugText(char* buffer) { KWAudioConsole().Init(buffer); }

SONVALE_EXPORT void IsSoundBankLoaded(uint32_t hash, uint32_t* loaded)
{
    SonvaleLibrary().IsSoundBankLoaded(hash, loaded);
}

// The device list and selection belong to the output layer, which is not built
// yet: no device can be listed or selected.
SONVALE_EXPORT int EnumerateSoundDevices(void*) { return 0; }

SONVALE_EXPORT int SelectSoundDevice(const void*, int32_t, uint32_t) { return 0; }

SONVALE_EXPORT void TEST_psiInitialiseReverb(int32_t roomSize, int32_t width, int32_t damping,
                                             int32_t fourth, int32_t preDelay, int32_t)
{
    SonvaleLibrary().InitialiseReverb(roomSize, width, damping, fourth, preDelay);
}
