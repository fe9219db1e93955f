#pragma once
// A real-time output with no sound: its play cursor follows the clock at the
// buffer's rate, so voices advance and finish as on a silent machine. It runs
// whenever no real device can be opened.
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"

class KWAudioNullOutput final : public KWAudioOutput {
public:
    bool Enumerate(std::vector<std::string>& names) override
    {
        names.clear();
        return true;
    }
    KWAudioDeviceCaps Probe(const std::string&) override;
    bool Open(uint32_t rate, const std::string&) override
    {
        m_Rate = rate;
        m_Open = true;
        return true;
    }
    void Close() override { m_Open = false; }
    bool IsOpen() const override { return m_Open; }
    uint32_t SpeakerConfig() override { return kSpeakerConfigStereo; }
    const char* Name() const override { return "null"; }
    std::unique_ptr<KWAudioOutputBuffer> CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames) override;

private:
    uint32_t m_Rate = 44100;
    bool m_Open = false;
};
