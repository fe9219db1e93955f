/*
 * Simulates playback by working out the play cursor from elapsed steady-clock time, with no thread
 * and no audio device. Starting or repositioning a buffer records a start time and a base frame.
 * PlayPosition and Stop then recompute the cursor from that pair, under one clock mutex. The
 * output hands out such buffers only while it is open.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioNullOutput.h"

#include <chrono>

namespace {

class NullBuffer final : public KWAudioOutputBuffer {
public:
    using KWAudioOutputBuffer::KWAudioOutputBuffer;

    uint32_t PlayPosition() override
    {
        std::lock_guard<std::mutex> lock(m_ClockMutex);
        Advance();
        return m_Cursor.load() * BytesPerFrame();
    }
    void Play() override
    {
        std::lock_guard<std::mutex> lock(m_ClockMutex);
        // A repeated Play keeps the old start and base. Rebasing a running buffer here would drop
        // the time since the cursor was last brought up to date.
        if (!m_Playing) m_Start = Clock::now(), m_Base = m_Cursor.load(), m_Playing = true;
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(m_ClockMutex);
        // Must come before the flag is cleared: Advance returns at once on a stopped buffer, and
        // the frames since the last poll would be lost.
        Advance();
        m_Playing = false;
    }
    void SetPosition(uint32_t bytes) override
    {
        std::lock_guard<std::mutex> lock(m_ClockMutex);
        KWAudioOutputBuffer::SetPosition(bytes);
        // Without a new start and base, the next Advance would compute from the old pair and
        // overwrite the position just set.
        m_Start = Clock::now();
        m_Base = m_Cursor.load();
    }

private:
    using Clock = std::chrono::steady_clock;

    // The caller holds m_ClockMutex. Counting from the base rather than from the last poll keeps
    // rounding from adding up. At 44,100 Hz, 100 ms from base 0 is 4410 frames, which in a
    // 4096-frame ring puts the cursor at 314.
    void Advance()
    {
        if (!m_Playing) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_Start).count();
        const uint64_t frames = static_cast<uint64_t>(ns) * m_Format.rate / 1000000000ull;
        m_Cursor = static_cast<uint32_t>((m_Base + frames) % m_Frames);
    }

    std::mutex m_ClockMutex;
    Clock::time_point m_Start = Clock::now();
    uint32_t m_Base = 0;
};

}  // namespace

KWAudioDeviceCaps KWAudioNullOutput::Probe(const std::string&)
{
    KWAudioDeviceCaps caps;
    caps.speakerConfig = kSpeakerConfigStereo;
    caps.minRate = 100;
    caps.maxRate = 200000;
    caps.continuousRate = caps.primaryStereo = caps.secondaryStereo = true;
    return caps;
}

std::unique_ptr<KWAudioOutputBuffer> KWAudioNullOutput::CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames)
{
    if (!m_Open) return nullptr;
    return std::make_unique<NullBuffer>(format, frames);
}
