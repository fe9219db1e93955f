// The audio library's exported entry points (plain C names) and its unload hook.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>

#define SONVALE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The reader and the library state live in static storage. They are built on the first
// call of an export, never by a load hook: code that runs while the library is being
// loaded holds the loader's lock, and a thread or device started there could wait on a
// thread that waits for that lock. They are torn down only once the library is stopped
// (see SonvaleUnload).
alignas(KWAudioFileSystemStdio) unsigned char s_FileSystemStorage[sizeof(KWAudioFileSystemStdio)];
alignas(KWAudioLibrary) unsigned char s_LibraryStorage[sizeof(KWAudioLibrary)];
KWAudioFileSystemStdio* s_FileSystem = nullptr;
KWAudioLibrary* s_Library = nullptr;
std::once_flag s_Built;

// While the library runs it holds a reference to itself, so that a caller that unloads
// it without ExitSound cannot unmap code that its threads (and SDL's audio thread, which
// calls its mix callback) are running: they then end with the process. ExitSound drops
// the reference once the threads are joined.
std::mutex s_SelfLock;
void* s_Self = nullptr;

void HoldSelf()
{
    std::lock_guard<std::mutex> lock(s_SelfLock);
    if (s_Self) return;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HoldSelf), &info) && info.dli_fname)
        s_Self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void ReleaseSelf()
{
    void* self;
    {
        std::lock_guard<std::mutex> lock(s_SelfLock);
        self = s_Self;
        s_Self = nullptr;
    }
    // The caller still holds its own reference (it called ExitSound through it), so the
    // library stays mapped until the caller unloads it.
    if (self) dlclose(self);
}

// Runs inside dlclose, holding the loader's lock, or at process exit. It never joins a
// thread or closes a device: a library still running (started and not ended with
// ExitSound) is left as it is, its threads ending with the process; a stopped library
// only has its memory freed.
__attribute__((destructor)) void SonvaleUnload()
{
    if (!s_Library || s_Library->Core()) return;
    s_Library->~KWAudioLibrary();
    s_Library = nullptr;
    s_FileSystem->~KWAudioFileSystemStdio();
    s_FileSystem = nullptr;
}
}  // namespace

KWAudioLibrary& SonvaleLibrary()
{
    std::call_once(s_Built, [] {
        s_FileSystem = new (s_FileSystemStorage) KWAudioFileSystemStdio(KWAudioSystemClock());
        s_Library = new (s_LibraryStorage) KWAudioLibrary(*s_FileSystem);
    });
    return *s_Library;
}

// Null when the library's objects cannot be created (the game treats null as failure).
SONVALE_EXPORT void* InitSound(uint32_t mixerMode, void* window)
{
    try {
        void* block = SonvaleLibrary().InitSound(mixerMode, window);
        HoldSelf();
        return block;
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

// Ends the library's threads, closes its output device and its files; run before the
// library is unloaded (the unload hook never waits on a thread).
SONVALE_EXPORT void ExitSound()
{
    SonvaleLibrary().Shutdown();
    ReleaseSelf();
}

SONVALE_EXPORT void GetVoiceFlags(uint32_t* flags) { SonvaleLibrary().GetVoiceFlags(flags); }

SONVALE_EXPORT void InitDebugText(char* buffer) { KWAudioConsole().Init(buffer); }

SONVALE_EXPORT void IsSoundBankLoaded(uint32_t hash, uint32_t* loaded)
{
    SonvaleLibrary().IsSoundBankLoaded(hash, loaded);
}

SONVALE_EXPORT int EnumerateSoundDevices(KWAudioDeviceList* list)
{
    return SonvaleLibrary().EnumerateSoundDevices(list);
}

// The output devices by name and identifier, for a host that only shows or stores
// them: the open device is left playing.
SONVALE_EXPORT int ListSoundDeviceNames(KWAudioDeviceList* list)
{
    return SonvaleLibrary().ListSoundDeviceNames(list);
}

// device: the 16-byte identifier of a listed device, null for the default device.
SONVALE_EXPORT int SelectSoundDevice(const uint8_t* device, int32_t fullRate, uint32_t word)
{
    return SonvaleLibrary().SelectSoundDevice(device, fullRate, word);
}

SONVALE_EXPORT void TEST_psiInitialiseReverb(int32_t roomSize, int32_t width, int32_t damping,
                                             int32_t fourth, int32_t preDelay, int32_t)
{
    SonvaleLibrary().InitialiseReverb(roomSize, width, damping, fourth, preDelay);
}

// --- Test hooks (used by the library's own end-to-end tests through dlopen) ---
namespace {
KWAudioCaptureOutput* s_Capture = nullptr;
}

// The next start-up opens its devices on a capture output that the test steps.
SONVALE_EXPORT void TEST_SonvaleUseCaptureOutput()
{
    SonvaleLibrary().SetOutputFactory([] {
        auto output = std::make_unique<KWAudioCaptureOutput>();
        s_Capture = output.get();
        return std::unique_ptr<KWAudioOutput>(std::move(output));
    });
}

// The next start-up opens its devices on the usual output again.
SONVALE_EXPORT void TEST_SonvaleUseDefaultOutput()
{
    SonvaleLibrary().SetOutputFactory(nullptr);
    s_Capture = nullptr;
}

// Plays frames of the capture output's ring; returns the frames played.
SONVALE_EXPORT uint32_t TEST_SonvaleCaptureStep(uint32_t frames) { return s_Capture ? s_Capture->Step(frames) : 0; }

// Copies up to max captured samples (interleaved) to out; returns how many there are.
SONVALE_EXPORT uint32_t TEST_SonvaleCaptured(int16_t* out, uint32_t max)
{
    if (!s_Capture) return 0;
    const std::vector<int16_t> captured = s_Capture->Captured();
    if (out) std::copy_n(captured.begin(), std::min<size_t>(max, captured.size()), out);
    return static_cast<uint32_t>(captured.size());
}

// The channels of each captured frame (0 before the first step).
SONVALE_EXPORT uint32_t TEST_SonvaleCapturedChannels() { return s_Capture ? s_Capture->CapturedChannels() : 0; }

// The engine core, whose platform calls a test drives directly.
SONVALE_EXPORT KWAudioBase* TEST_SonvaleCore() { return SonvaleLibrary().Core(); }
