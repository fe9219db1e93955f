/*
 * Plays the rings through SDL. Startup must succeed first, because listing and opening devices are
 * refused without it. Open only tries the device and remembers its name and speaker code;
 * CreateBuffer then opens that device anew for the ring, and SDL's callback pulls frames from it
 * on SDL's own thread.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioSdlOutput.h"

#include <SDL.h>

namespace {

// Serves the trial device, which has no ring to read; zero is silence in signed 16-bit samples.
void SilenceCallback(void*, Uint8* stream, int len) { SDL_memset(stream, 0, static_cast<size_t>(len)); }

class SdlBuffer final : public KWAudioOutputBuffer {
public:
    SdlBuffer(const KWAudioOutputFormat& format, uint32_t frames, std::string name)
        : KWAudioOutputBuffer(format, frames), m_Name(std::move(name))
    {
        // The base class has built the ring by now, so it exists before SDL is given a pointer to
        // this object.
        OpenDevice();
    }
    ~SdlBuffer() override
    {
        // Ends the callbacks before the base class frees the ring they read.
        if (m_Device) SDL_CloseAudioDevice(m_Device);
    }

    bool Opened() const { return m_Device != 0; }
    void Play() override
    {
        // The flag goes first: a callback that ran before it was set would get silence from
        // Consume.
        KWAudioOutputBuffer::Play();
        if (m_Device) SDL_PauseAudioDevice(m_Device, 0);
    }
    void Stop() override
    {
        if (m_Device) SDL_PauseAudioDevice(m_Device, 1);
        KWAudioOutputBuffer::Stop();
    }
    // A paused device has its own SDL status and does not count as lost; only a stopped or missing
    // one does.
    bool IsLost() override { return !m_Device || SDL_GetAudioDeviceStatus(m_Device) == SDL_AUDIO_STOPPED; }
    bool Restore() override
    {
        if (m_Device) SDL_CloseAudioDevice(m_Device);
        OpenDevice();
        // SDL opens devices paused, so a ring that was playing has to be resumed. Ring and cursor
        // are untouched, and playback goes on from the same frame.
        if (m_Device && Playing()) SDL_PauseAudioDevice(m_Device, 0);
        return m_Device != 0;
    }

private:
    static void Callback(void* self, Uint8* stream, int len)
    {
        auto* buffer = static_cast<SdlBuffer*>(self);
        // SDL counts in bytes: 4096 bytes of stereo are 1024 frames.
        buffer->Consume(stream, static_cast<uint32_t>(len) / buffer->BytesPerFrame());
    }

    void OpenDevice()
    {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(m_Format.rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(m_Format.channels);
        // The cursor moves in steps of about this many frames, some 23 ms at 44,100 Hz.
        want.samples = 1024;
        want.callback = &SdlBuffer::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The final 0 allows no format changes, so SDL converts and the callback gets the ring's
        // own layout whatever the device uses.
        m_Device = SDL_OpenAudioDevice(m_Name.empty() ? nullptr : m_Name.c_str(), 0, &want, &have, 0);
    }

    std::string m_Name;
    SDL_AudioDeviceID m_Device = 0;
};

}  // namespace

bool KWAudioSdlOutput::Startup()
{
    // SDL counts subsystem starts, so repeated calls must not add one: Shutdown quits only once.
    // After a failure the next call tries again.
    if (!m_Started) m_Started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return m_Started;
}

void KWAudioSdlOutput::Shutdown()
{
    // Makes a second call harmless, such as the destructor's after an explicit Shutdown.
    if (!m_Started) return;
    m_Open = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_Started = false;
}

const char* KWAudioSdlOutput::Name() const
{
    const char* driver = m_Started ? SDL_GetCurrentAudioDriver() : nullptr;
    return driver ? driver : "sdl";
}

bool KWAudioSdlOutput::Enumerate(std::vector<std::string>& names)
{
    names.clear();
    if (!m_Started) return false;
    const int count = SDL_GetNumAudioDevices(0);
    // Devices without a name are skipped, so the list can be shorter than the count.
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return true;
}

uint32_t KWAudioSdlOutput::TrialOpen(uint32_t rate, const std::string& name)
{
    if (!m_Started) return 0;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 8;
    want.samples = 1024;
    want.callback = SilenceCallback;
    SDL_AudioSpec have{};
    // Asks for 8 channels but lets SDL change the number, so have.channels shows what the device
    // offers.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                                                         SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!device) return 0;
    SDL_CloseAudioDevice(device);
    // 0 means failure to the callers, so an opened device that reports no channels counts as
    // stereo.
    return have.channels ? have.channels : 2;
}

KWAudioDeviceCaps KWAudioSdlOutput::Probe(const std::string& name)
{
    KWAudioDeviceCaps caps;
    const uint32_t channels = TrialOpen(44100, name);
    if (!channels) {
        caps.failed = true;
        return caps;
    }
    // SDL converts any rate and sample format to the device's.
    caps.speakerConfig = KWAudioSpeakerConfigForChannels(channels);
    caps.minRate = 8000;
    caps.maxRate = 192000;
    caps.continuousRate = true;
    caps.primaryStereo = caps.secondaryStereo = channels >= 2;
    caps.primary8Bit = caps.secondary8Bit = true;
    return caps;
}

// Marked closed first, so a failed attempt leaves the output closed even if it was open before. A
// device offering 6 channels is recorded as kSpeakerConfig51.
bool KWAudioSdlOutput::Open(uint32_t rate, const std::string& name)
{
    m_Open = false;
    const uint32_t channels = TrialOpen(rate, name);
    if (!channels) return false;
    m_Rate = rate;
    m_Config = KWAudioSpeakerConfigForChannels(channels);
    m_DeviceName = name;
    m_Open = true;
    return true;
}

std::unique_ptr<KWAudioOutputBuffer> KWAudioSdlOutput::CreateBuffer(const KWAudioOutputFormat& format, uint32_t frames)
{
    if (!m_Open) return nullptr;
    auto buffer = std::make_unique<SdlBuffer>(format, frames, m_DeviceName);
    // The constructor cannot report a failed device, so it is checked here, and the unusable
    // buffer is destroyed on return.
    if (!buffer->Opened()) return nullptr;
    return buffer;
}
