#pragma once
// The library's sound output: a device opened at a rate, reporting its speaker
// configuration, and one looping 16-bit ring buffer per mixer with a play cursor,
// written at an offset. Implementations: SDL2 audio, a null real-time device whose
// cursor follows the clock, and a capture device for tests.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Speaker configuration codes, as the speaker-mode selection reads them (low byte).
enum : uint32_t {
    kSpeakerConfigMono = 2,
    kSpeakerConfigQuad = 3,
    kSpeakerConfigStereo = 4,
    kSpeakerConfig51 = 6,
    kSpeakerConfig71 = 7,
};
uint32_t KWAudioSpeakerConfigForChannels(uint32_t channels);

struct KWAudioOutputFormat {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint32_t channelMask = 0x3;
};

// A device's capabilities as the device list reports them.
struct KWAudioDeviceCaps {
    bool failed = false;  // opening the device or reading its capabilities failed
    uint32_t speakerConfig = 0;
    uint32_t minRate = 0;
    uint32_t maxRate = 0;
    bool continuousRate = false;
    bool primaryStereo = false;
    bool primary8Bit = false;
    bool secondaryStereo = false;
    bool secondary8Bit = false;
};

// A looping ring of 16-bit frames. The cursor is the frame the device plays next;
// the owner writes behind it.
class KWAudioOutputBuffer {
public:
    KWAudioOutputBuffer(const KWAudioOutputFormat& format, uint32_t frames);
    virtual ~KWAudioOutputBuffer() = default;
    KWAudioOutputBuffer(const KWAudioOutputBuffer&) = delete;
    KWAudioOutputBuffer& operator=(const KWAudioOutputBuffer&) = delete;

    const KWAudioOutputFormat& Format() const { return m_Format; }
    uint32_t Frames() const { return m_Frames; }
    uint32_t BytesPerFrame() const { return m_Format.channels * 2; }
    uint32_t Bytes() const { return m_Frames * BytesPerFrame(); }

    // Play cursor in bytes.
    virtual uint32_t PlayPosition() { return m_Cursor.load() * BytesPerFrame(); }
    // Copies bytes to the ring at an offset, up to the ring's end (the first region
    // of a lock); false when the buffer cannot be written.
    virtual bool Write(uint32_t offset, const void* data, uint32_t bytes);
    virtual void Play() { m_Playing = true; }
    virtual void Stop() { m_Playing = false; }
    virtual void SetPosition(uint32_t bytes) { m_Cursor = (bytes / BytesPerFrame()) % m_Frames; }
    bool Playing() const { return m_Playing.load(); }
    // A lost buffer (its device went away) is restored before the next write.
    virtual bool IsLost() { return false; }
    virtual bool Restore() { return true; }

    // Copies frames from the cursor into out (silence while stopped) and advances
    // the cursor while playing. out may be null (the frames are dropped).
    void Consume(uint8_t* out, uint32_t frames);
    // The ring's bytes (for tests).
    std::vector<uint8_t> Snapshot();

protected:
    KWAudioOutputFormat m_Format;
    uint32_t m_Frames;
    std::vector<uint8_t> m_Ring;
    std::atomic<uint32_t> m_Cursor{0};
    std::atomic<bool> m_Playing{false};
    std::mutex m_Mutex;
};

class KWAudioOutput {
public:
    virtual ~KWAudioOutput() = default;

    // Starts the platform's audio; false when there is none at all.
    virtual bool Startup() { return true; }
    virtual void Shutdown() {}
    // Names of the output devices; false when the listing failed.
    virtual bool Enumerate(std::vector<std::string>& names) = 0;
    // Opens a device (empty name: the default) briefly to read its capabilities.
    virtual KWAudioDeviceCaps Probe(const std::string& name) = 0;
    // Opens a device (empty name: the default) at a rate.
    virtual bool Open(uint32_t rate, const std::string& name) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The open device's speaker configuration, asked again.
    virtual uint32_t SpeakerConfig() = 0;
    virtual const char* Name() const = 0;
    // A looping ring on the open device, stopped at position 0; null on failure.
    virtual std::unique_ptr<KWAudioOutputBuffer> CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames) = 0;
};

// The 16-byte identifier of a device in the exported device list: made from the
// device's name, all zero for the default device.
struct KWAudioDeviceId {
    uint8_t bytes[16] = {};
    static KWAudioDeviceId FromName(const std::string& name);
    bool IsZero() const;
    bool operator==(const KWAudioDeviceId&) const = default;
};
