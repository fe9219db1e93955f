/*
 * Implements the ring shared by the output devices: the owner writes at byte offsets, the device
 * side takes whole frames from the cursor, and one mutex keeps the two copies apart. It also maps
 * channel counts to speaker codes and derives device identifiers from names.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"

#include <algorithm>
#include <cstring>

// Counts without a code of their own, such as 2, 3 or 0, are reported as stereo.
uint32_t KWAudioSpeakerConfigForChannels(uint32_t channels)
{
    switch (channels) {
    case 1: return kSpeakerConfigMono;
    case 4: return kSpeakerConfigQuad;
    case 6: return kSpeakerConfig51;
    case 8: return kSpeakerConfig71;
    default: return kSpeakerConfigStereo;
    }
}

// At least one frame, since the cursor is taken modulo m_Frames. m_Ring is sized from m_Frames, so
// m_Frames must stay declared before it. 4096 stereo frames take 16,384 bytes.
KWAudioOutputBuffer::KWAudioOutputBuffer(const KWAudioOutputFormat& format, uint32_t frames)
    : m_Format(format), m_Frames(std::max<uint32_t>(frames, 1)), m_Ring(static_cast<size_t>(m_Frames) * format.channels * 2)
{
}

bool KWAudioOutputBuffer::Write(uint32_t offset, const void* data, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (offset >= m_Ring.size()) return false;
    // Clipped, not wrapped, and still reported as true: 1000 bytes at offset 16,000 of a
    // 16,384-byte ring copy only 384. The caller writes the rest at offset 0.
    bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(m_Ring.size()) - offset);
    std::memcpy(m_Ring.data() + offset, data, bytes);
    return true;
}

void KWAudioOutputBuffer::Consume(uint8_t* out, uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint32_t bpf = BytesPerFrame();
    // The cursor stays put while stopped, so a later Play goes on from the same frame.
    if (!m_Playing) {
        if (out) std::memset(out, 0, static_cast<size_t>(frames) * bpf);
        return;
    }
    uint32_t cursor = m_Cursor.load();
    while (frames) {
        // Splits the copy at the ring's end: with the cursor at 4000 of 4096, 200 frames are taken
        // as 96, then 104 from the start, leaving the cursor at 104.
        const uint32_t n = std::min(frames, m_Frames - cursor);
        if (out) {
            std::memcpy(out, m_Ring.data() + static_cast<size_t>(cursor) * bpf, static_cast<size_t>(n) * bpf);
            out += static_cast<size_t>(n) * bpf;
        }
        cursor = (cursor + n) % m_Frames;
        frames -= n;
    }
    m_Cursor = cursor;
}

std::vector<uint8_t> KWAudioOutputBuffer::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Ring;
}

KWAudioDeviceId KWAudioDeviceId::FromName(const std::string& name)
{
    KWAudioDeviceId id;
    if (name.empty()) return id;
    // Two 64-bit FNV-1a hashes of the name with different offsets.
    uint64_t h[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    for (uint64_t& v : h)
        for (unsigned char c : name) {
            v ^= c;
            v *= 0x100000001b3ull;
        }
    std::memcpy(id.bytes, h, sizeof id.bytes);
    // All zero is kept for the default device, so a named device must never produce it.
    if (id.IsZero()) id.bytes[0] = 1;
    return id;
}

bool KWAudioDeviceId::IsZero() const
{
    return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; });
}
