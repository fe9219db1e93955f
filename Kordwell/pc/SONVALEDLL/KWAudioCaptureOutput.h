#pragma once
// An output for tests: its devices and their failures are set by the test, its
// play cursor moves only when the test steps it, and it keeps every frame it
// consumes in memory.
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"

#include <set>

class KWAudioCaptureOutput final : public KWAudioOutput {
public:
    // --- Set up by the test ---
    std::vector<std::string> m_Devices = {"Capture"};
    std::set<std::string> m_FailingDevices;  // open and probe fail
    bool m_NoDevice = false;                 // nothing opens, nothing is listed
    bool m_EnumerateFails = false;
    uint32_t m_Config = kSpeakerConfig71;

    bool Enumerate(std::vector<std::string>& names) override;
    KWAudioDeviceCaps Probe(const std::string& name) override;
    bool Open(uint32_t rate, const std::string& name) override;
    void Close() override { m_Open = false; }
    bool IsOpen() const override { return m_Open; }
    uint32_t SpeakerConfig() override { return m_Config; }
    const char* Name() const override { return "capture"; }
    std::unique_ptr<KWAudioOutputBuffer> CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames) override;

    // --- Driven by the test ---
    // Plays frames of the live buffer (nothing while it is stopped or missing),
    // appending them to the captured samples. Returns the frames played.
    uint32_t Step(uint32_t frames);
    std::vector<int16_t> Captured() const;
    uint32_t CapturedChannels() const;
    void ClearCaptured();
    // The buffer of the current mixer, null when none.
    KWAudioOutputBuffer* LiveBuffer();

    uint32_t m_OpenRate = 0;
    std::string m_OpenName;
    int m_Opens = 0;

private:
    friend class CaptureBuffer;
    bool m_Open = false;
    mutable std::mutex m_Mutex;
    KWAudioOutputBuffer* m_Live = nullptr;
    std::vector<int16_t> m_Captured;
    uint32_t m_CapturedChannels = 0;
};
