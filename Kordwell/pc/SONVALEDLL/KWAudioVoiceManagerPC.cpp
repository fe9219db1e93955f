/*
 * Keeps m_Current on one output: the platform device, or a null output when the device cannot be
 * opened. Initialise starts the platform audio and opens the default device, the listing methods
 * ask the same device object for names and capabilities, and Release undoes the start. Outputs are
 * opened through OpenOutputDevice, which closes the previous one first; while m_Started is false
 * it can only open the null output.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioSdlOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

void CopyText(char* out, size_t size, const std::string& text)
{
    // One byte is kept for the terminator, so size must be at least 1: with size 4, "Front" is
    // stored as "Fro" and a zero.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

// A cleared entry with the device's identifier, name ("Default" for the default
// device) and driver.
KWAudioDeviceInfo& AddEntry(KWAudioDeviceList& list, const std::string& name, const char* driver)
{
    // Callers compare count with kMaxDevices before this, so the slot exists.
    KWAudioDeviceInfo& info = list.devices[list.count++];
    std::memset(&info, 0, sizeof info);
    const KWAudioDeviceId id = KWAudioDeviceId::FromName(name);
    std::memcpy(info.guid, id.bytes, sizeof info.guid);
    CopyText(info.description, sizeof info.description, name.empty() ? "Default" : name);
    CopyText(info.module, sizeof info.module, driver);
    return info;
}

}  // namespace

KWAudioVoiceManagerPC::KWAudioVoiceManagerPC(std::recursive_mutex& voiceLock, std::unique_ptr<KWAudioOutput> device)
    : KWAudioVoiceManager(voiceLock), m_Device(device ? std::move(device) : std::make_unique<KWAudioSdlOutput>())
{
}

KWAudioVoiceManagerPC::~KWAudioVoiceManagerPC() { Release(); }

bool KWAudioVoiceManagerPC::Initialise()
{
    std::lock_guard<std::recursive_mutex> lock(VoiceLock());
    if (m_Initialised) return true;
    ClearAll();
    m_Started = m_Device->Startup();
    OpenOutputDevice(44100, nullptr);
    // OpenOutputDevice leaves the null output current when the device fails, so this is true on a
    // machine without sound too.
    m_Initialised = DeviceReady();
    return m_Initialised;
}

void KWAudioVoiceManagerPC::Release()
{
    std::lock_guard<std::recursive_mutex> lock(VoiceLock());
    ClearAll();
    // The output closes while the platform audio still runs. Clearing m_Started afterwards keeps
    // the destructor's second Release from shutting the audio down twice.
    CloseOutputDevice();
    if (m_Started) m_Device->Shutdown();
    m_Started = false;
    m_Initialised = false;
}

uint32_t KWAudioVoiceManagerPC::TimeMs()
{
    if (m_Time) return m_Time();
    using namespace std::chrono;
    // The count wraps after 2^32 ms, about 49.7 days, so elapsed times need unsigned subtraction:
    // 5 - 0xFFFFFFFB gives 10.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void KWAudioVoiceManagerPC::CloseOutputDevice()
{
    if (m_Current) m_Current->Close();
    m_Current = nullptr;
}

bool KWAudioVoiceManagerPC::OpenOutputDevice(uint32_t rate, const KWAudioDeviceId* device)
{
    CloseOutputDevice();
    if (m_Started) {
        std::string name;
        bool known = true;
        if (device && !device->IsZero()) {
            // The identifier is made from the name: find the device it names.
            known = false;
            std::vector<std::string> names;
            if (m_Device->Enumerate(names))
                for (const std::string& n : names)
                    if (KWAudioDeviceId::FromName(n) == *device) {
                        name = n;
                        known = true;
                        break;
                    }
        }
        // An identifier that matches no listed name goes to the null output, not to the default
        // device.
        if (known && m_Device->Open(rate, name)) {
            m_Current = m_Device.get();
            return true;
        }
    }
    m_Null.Open(rate, std::string());
    m_Current = &m_Null;
    return false;
}

uint32_t KWAudioVoiceManagerPC::SpeakerConfig() { return m_Current ? m_Current->SpeakerConfig() : 0; }

int32_t KWAudioVoiceManagerPC::EnumerateDevices(KWAudioDeviceList& list)
{
    list.count = 0;
    // Each return path below reopens the default device at 44,100 Hz, so a device chosen earlier
    // does not come back by itself.
    CloseOutputDevice();
    std::vector<std::string> names;
    if (!m_Started || !m_Device->Enumerate(names)) {
        OpenOutputDevice(44100, nullptr);
        list.status = KWAudioDeviceList::kFailure;
        return list.status;
    }
    // The default device comes first, with a zero identifier, when it opens.
    std::vector<std::string> entries;
    if (!m_Device->Probe(std::string()).failed) entries.emplace_back();
    entries.insert(entries.end(), names.begin(), names.end());
    if (entries.empty()) {
        OpenOutputDevice(44100, nullptr);
        list.status = KWAudioDeviceList::kNoDevice;
        return list.status;
    }
    for (const std::string& name : entries) {
        // The default entry uses up a slot too, but as it comes first, the cap drops only named
        // devices at the end.
        if (list.count >= KWAudioDeviceList::kMaxDevices) break;
        KWAudioDeviceInfo& info = AddEntry(list, name, m_Device->Name());
        const KWAudioDeviceCaps caps = m_Device->Probe(name);
        info.failed = caps.failed ? 1 : 0;
        // A device that fails its probe stays listed, with the capability fields left zero by
        // AddEntry.
        if (caps.failed) continue;
        info.speakerConfig = caps.speakerConfig;
        info.minRate = caps.minRate;
        info.maxRate = caps.maxRate;
        info.continuousRate = caps.continuousRate;
        info.primaryStereo = caps.primaryStereo;
        info.primary8Bit = caps.primary8Bit;
        info.secondaryStereo = caps.secondaryStereo;
        info.secondary8Bit = caps.secondary8Bit;
    }
    OpenOutputDevice(44100, nullptr);
    list.status = KWAudioDeviceList::kSuccess;
    return list.status;
}

int32_t KWAudioVoiceManagerPC::ListDeviceNames(KWAudioDeviceList& list)
{
    list.count = 0;
    std::vector<std::string> names;
    // The platform lists its devices by name without opening any of them.
    if (!m_Started || !m_Device->Enumerate(names)) {
        list.status = KWAudioDeviceList::kFailure;
        return list.status;
    }
    for (const std::string& name : names) {
        if (list.count >= KWAudioDeviceList::kMaxDevices) break;
        if (!name.empty()) AddEntry(list, name, m_Device->Name());
    }
    // The status follows the entries stored, so a list of nothing but empty names counts as no
    // device.
    list.status = list.count ? KWAudioDeviceList::kSuccess : KWAudioDeviceList::kNoDevice;
    return list.status;
}
