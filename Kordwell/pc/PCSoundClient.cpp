#include "Kordwell/pc/PCSoundClient.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/render/KWDisplay.h"
#include "Platform/PlatformPath.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Set by tests and tools that load a library built elsewhere.
std::string s_LibraryPath;
constexpr int kModeStereo = 2;
}  // namespace

std::string PCSoundClient::LibraryPath()
{
    if (!s_LibraryPath.empty()) return s_LibraryPath;
    return Platform::JoinPath(Platform::ExecutableDir(), "libSonvale.so");
}

void PCSoundClient::SetLibraryPath(const std::string& path) { s_LibraryPath = path; }

PCSoundClient::~PCSoundClient()
{
    // The status block belongs to the library: forget it before the library goes.
    m_pStatus = nullptr;
    m_pInitSound = nullptr;
    m_pSendBatchCommands = nullptr;
    m_pListSoundDeviceNames = nullptr;
    // The library is shut down (threads joined, device and files closed) before it is
    // unloaded: its unload hook runs under the loader's lock, where waiting on a thread
    // (SDL's, which may be loading a library itself) could never end.
    if (m_pExitSound) m_pExitSound();
    m_pExitSound = nullptr;
    if (m_hLibrary) {
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

bool PCSoundClient::Init()
{
    if (!LoadLibrary()) return false;
    SendEnvironment(m_Environment, m_EnvParam1, m_EnvParam2);
    SetMusicVolume(m_MusicVolume);
    SetSfxVolume(m_SfxVolume);
    SetMode(m_Mode);
    return true;
}

void PCSoundClient::Fail(const char* text)
{
    if (PCApp* app = PCApp::Get()) {
        app->ExitWithError("SONVALE Error", text, -1);
        return;
    }
    std::fprintf(stderr, "SONVALE Error: %s\n", text);
    std::exit(-1);
}

bool PCSoundClient::LoadLibrary()
{
    if (m_hLibrary) return true;
    const std::string path = LibraryPath();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) KWLogError("PCSoundClient::LoadLibrary - %s", dlerror());
    InitSoundFn init = nullptr;
    SendBatchCommandsFn send = nullptr;
    if (lib) {
        init = reinterpret_cast<InitSoundFn>(dlsym(lib, "InitSound"));
        send = reinterpret_cast<SendBatchCommandsFn>(dlsym(lib, "SendBatchCommands"));
        if (!init || !send) {
            KWLogError("PCSoundClient::LoadLibrary - %s lacks %s", path.c_str(),
                       !init ? "InitSound" : "SendBatchCommands");
            dlclose(lib);
            lib = nullptr;
        }
    }
    if (!lib) {
        Fail("SONVALE.DLL Failed to Load!");
        return false;
    }
    m_hLibrary = lib;
    m_pInitSound = init;
    m_pSendBatchCommands = send;
    m_pListSoundDeviceNames = reinterpret_cast<ListSoundDeviceNamesFn>(dlsym(lib, "ListSoundDeviceNames"));
    m_pExitSound = reinterpret_cast<ExitSoundFn>(dlsym(lib, "ExitSound"));

    void* window = g_Display ? g_Display->GetMainWindow() : nullptr;
    void* block = m_pInitSound(kModeStereo, window);
    if (!block) {
        Fail("SONVALE.DLL Failed to Initialise!");
        return false;
    }
    m_pStatus = static_cast<uint32_t*>(block);
    ClearStatusBlock();

    BeginCommand(CMD_SFX_INITIALISE, 8);
    AppendCommand(m_Command);
    return true;
}

bool PCSoundClient::SendBatch(bool)
{
    if (m_Batch.m_Bytes == 0) return true;
    // Without the library a batch is kept, never reported as delivered.
    if (!m_pSendBatchCommands) return false;
    AppendEnd();
    if (m_pSendBatchCommands(m_Batch.m_pBuffers[m_Batch.m_Current], m_Batch.m_Bytes) != 0) return true;
    // Not taken: take the end record off again so that the batch can grow on.
    m_Batch.m_pWrite -= 8;
    m_Batch.m_Bytes -= 8;
    return false;
}

bool PCSoundClient::ListOutputDevices(GrowableArray<KWSoundOutputDevice>& devices)
{
    devices.ClearGrowableArray(false);
    if (!m_pListSoundDeviceNames) return false;
    KWAudioDeviceList list{};
    if (m_pListSoundDeviceNames(&list) == KWAudioDeviceList::kFailure) return false;
    const int count = std::clamp<int32_t>(list.count, 0, KWAudioDeviceList::kMaxDevices);
    for (int i = 0; i < count; ++i) {
        const KWAudioDeviceInfo& info = list.devices[i];
        KWSoundOutputDevice device{};
        std::memcpy(device.m_Id, info.guid, sizeof device.m_Id);
        // The name as far as its end or the room left before the terminator.
        std::memcpy(device.m_Name, info.description, strnlen(info.description, sizeof device.m_Name - 1));
        devices.Add(device);
    }
    return true;
}
