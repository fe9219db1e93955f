#pragma once
// The voice manager of this platform: it owns the sound output. Initialise starts
// the platform's audio and opens the default device at 44,100 Hz; when no device
// can be opened at all, a null real-time output runs in its place, so voices
// still advance and finish as on a silent machine.
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioNullOutput.h"

#include <functional>
#include <memory>

struct KWAudioDeviceId;
struct KWAudioDeviceList;

class KWAudioVoiceManagerPC final : public KWAudioVoiceManager {
public:
    using TimeSource = std::function<uint32_t()>;
    using MessageSink = void (*)(const char* text);

    // device: the output to open devices on; null: SDL2 audio.
    explicit KWAudioVoiceManagerPC(std::recursive_mutex& voiceLock, std::unique_ptr<KWAudioOutput> device = nullptr);
    ~KWAudioVoiceManagerPC() override;

    bool Initialise() override;
    void Release() override;
    uint32_t TimeMs() override;

    // Closes the open device and opens the given one (null or zero: the default) at
    // the rate. When it cannot be opened the null output runs in its place and the
    // result is false.
    bool OpenOutputDevice(uint32_t rate, const KWAudioDeviceId* device);
    void CloseOutputDevice();
    // The open output (the device, or the null output in its place); null when none.
    KWAudioOutput* Output() { return m_Current; }
    bool DeviceReady() const { return m_Current != nullptr; }
    bool UsingNullOutput() const { return m_Current == &m_Null; }
    // The open device's speaker configuration, asked again (0 when none is open).
    uint32_t SpeakerConfig();
    // Fills the device list (the device is closed; the default device is opened
    // again at 44,100 Hz afterwards). Returns the list's status.
    int32_t EnumerateDevices(KWAudioDeviceList& list);
    // Fills the list with the named output devices, their identifiers and driver only
    // (no capabilities, no default-device entry), leaving the open device and its
    // output running. Returns the list's status.
    int32_t ListDeviceNames(KWAudioDeviceList& list);

    KWAudioOutput& Device() { return *m_Device; }
    void SetTimeSource(TimeSource source) { m_Time = std::move(source); }
    void SetMessageSink(MessageSink sink) { m_Sink = sink; }
    void Message(const char* text) override
    {
        if (m_Sink) m_Sink(text);
    }

private:
    std::unique_ptr<KWAudioOutput> m_Device;
    KWAudioNullOutput m_Null;
    KWAudioOutput* m_Current = nullptr;
    bool m_Started = false;
    TimeSource m_Time = nullptr;
    MessageSink m_Sink = nullptr;
};
