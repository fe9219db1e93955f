#pragma once
// Output through SDL2 audio. The library starts and stops only SDL's audio
// subsystem: it shares the process's SDL with the program's window.
//
// A device is opened at a rate to check that it works and read its channel count
// (the speaker configuration); each ring buffer then opens the device with the
// ring's own format (SDL converts when the device differs), and SDL's callback
// consumes the ring and advances its play cursor.
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"

class KWAudioSdlOutput final : public KWAudioOutput {
public:
    ~KWAudioSdlOutput() override { Shutdown(); }

    bool Startup() override;
    void Shutdown() override;
    bool Enumerate(std::vector<std::string>& names) override;
    KWAudioDeviceCaps Probe(const std::string& name) override;
    bool Open(uint32_t rate, const std::string& name) override;
    void Close() override { m_Open = false; }
    bool IsOpen() const override { return m_Open; }
    uint32_t SpeakerConfig() override { return m_Config; }
    const char* Name() const override;
    std::unique_ptr<KWAudioOutputBuffer> CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames) override;

private:
    // Opens and closes a device; the channel count SDL offers, 0 when it fails.
    uint32_t TrialOpen(uint32_t rate, const std::string& name);

    bool m_Started = false;
    bool m_Open = false;
    uint32_t m_Rate = 44100;
    uint32_t m_Config = 0;
    std::string m_DeviceName;
};
