/*
 * Implements an audio output that plays into memory instead of a device. Open decides from the
 * configured devices and failure flags whether it succeeds, and while the output is open
 * CreateBuffer hands out buffers that register themselves as the live one. Step pulls frames from
 * that buffer and appends them to the captured samples, which readers get as a copy. One mutex
 * guards the live pointer, the samples and their channel count.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"

#include <algorithm>
#include <cstring>

class CaptureBuffer final : public KWAudioOutputBuffer {
public:
    CaptureBuffer(KWAudioCaptureOutput& owner, const KWAudioOutputFormat& format, uint32_t frames)
        : KWAudioOutputBuffer(format, frames), m_Owner(owner)
    {
        std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
        m_Owner.m_Live = this;
    }
    ~CaptureBuffer() override
    {
        std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
        // A replacement may register itself before the older buffer is destroyed; the test keeps
        // the older one from clearing the newer pointer.
        if (m_Owner.m_Live == this) m_Owner.m_Live = nullptr;
    }

private:
    KWAudioCaptureOutput& m_Owner;
};

bool KWAudioCaptureOutput::Enumerate(std::vector<std::string>& names)
{
    names.clear();
    if (m_EnumerateFails) return false;
    // Having no device still counts as a successful enumeration, with an empty list.
    if (!m_NoDevice) names = m_Devices;
    return true;
}

KWAudioDeviceCaps KWAudioCaptureOutput::Probe(const std::string& name)
{
    KWAudioDeviceCaps caps;
    if (m_NoDevice || m_FailingDevices.count(name)) {
        caps.failed = true;
        return caps;
    }
    caps.speakerConfig = m_Config;
    caps.minRate = 8000;
    caps.maxRate = 192000;
    caps.continuousRate = caps.primaryStereo = caps.secondaryStereo = true;
    return caps;
}

bool KWAudioCaptureOutput::Open(uint32_t rate, const std::string& name)
{
    // A failed open leaves the output closed even if it was open before, while m_OpenRate and
    // m_OpenName keep the last success.
    m_Open = false;
    if (m_NoDevice || m_FailingDevices.count(name)) return false;
    if (!name.empty() && std::find(m_Devices.begin(), m_Devices.end(), name) == m_Devices.end()) return false;
    m_OpenRate = rate;
    m_OpenName = name;
    ++m_Opens;
    m_Open = true;
    return true;
}

std::unique_ptr<KWAudioOutputBuffer> KWAudioCaptureOutput::CreateBuffer(const KWAudioOutputFormat& format,
                                                                        uint32_t frames)
{
    if (!m_Open) return nullptr;
    return std::make_unique<CaptureBuffer>(*this, format, frames);
}

uint32_t KWAudioCaptureOutput::Step(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Live || !m_Live->Playing()) return 0;
    const uint32_t channels = m_Live->Format().channels;
    // One channel count describes the whole vector, so a change of layout drops the earlier
    // samples.
    if (m_CapturedChannels != channels) {
        m_Captured.clear();
        m_CapturedChannels = channels;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * m_Live->BytesPerFrame());
    m_Live->Consume(bytes.data(), frames);
    const size_t old = m_Captured.size();
    // The vector counts samples, not bytes: 100 stereo frames of 16-bit audio add 200 entries,
    // filled from 400 bytes.
    m_Captured.resize(old + static_cast<size_t>(frames) * channels);
    std::memcpy(m_Captured.data() + old, bytes.data(), bytes.size());
    return frames;
}

std::vector<int16_t> KWAudioCaptureOutput::Captured() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Captured;
}

uint32_t KWAudioCaptureOutput::CapturedChannels() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_CapturedChannels;
}

void KWAudioCaptureOutput::ClearCaptured()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Captured.clear();
}

KWAudioOutputBuffer* KWAudioCaptureOutput::LiveBuffer()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Live;
}
