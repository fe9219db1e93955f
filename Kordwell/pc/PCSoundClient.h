#pragma once
// The PC sound client: loads the audio library from the program's folder, binds its
// two entry points by name once, starts it in stereo mode with the main window and
// hands it the command batches. The library's device-name listing is bound too when
// the library has it; without it the client lists no devices. So is its shutdown
// (ExitSound), which the client calls before it unloads the library: the library's
// threads and output device are ended outside the loader's lock.
#include "Kordwell/sound/KWSoundClient.h"

#include <string>

struct KWAudioDeviceList;

class PCSoundClient : public KWSoundClient {
public:
    using InitSoundFn = void* (*)(uint32_t mode, void* window);
    using SendBatchCommandsFn = int (*)(const void* batch, uint32_t bytes);
    using ListSoundDeviceNamesFn = int (*)(KWAudioDeviceList* list);
    using ExitSoundFn = void (*)();

    ~PCSoundClient() override;

    // Loads the library, then sends environment, volumes and speaker mode.
    bool Init() override;
    // Loads and starts the library once. A missing library or entry point, or a
    // library that does not start, is an error the program stops on.
    bool LoadLibrary() override;
    bool SendBatch(bool force) override;
    // The library's device names and identifiers; the open device plays on.
    bool ListOutputDevices(GrowableArray<KWSoundOutputDevice>& devices) override;

    // The library file: beside the executable unless a path was set.
    static std::string LibraryPath();
    // Sets the library file to load (empty: beside the executable).
    static void SetLibraryPath(const std::string& path);

    void* m_hLibrary = nullptr;
    InitSoundFn m_pInitSound = nullptr;
    SendBatchCommandsFn m_pSendBatchCommands = nullptr;
    ListSoundDeviceNamesFn m_pListSoundDeviceNames = nullptr;
    ExitSoundFn m_pExitSound = nullptr;

private:
    void Fail(const char* text);
};
