#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"

#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioCommandQueue.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <chrono>
#include <cstring>

namespace {
// Mixer mode of each speaker mode.
constexpr int kSpeakerMixerMode[KWAudioBase::kSpeakerModes] = {3, 2, 1, 1, 1, 4};
}  // namespace

KWAudioLibrary::KWAudioLibrary(KWAudioFileSystem& fileSystem, KWAudioLibraryOptions options)
    : m_FileSystem(fileSystem),
      m_Options(options),
      m_Clock(options.clock ? options.clock : &KWAudioSystemClock())
{
}

KWAudioLibrary::~KWAudioLibrary() { Shutdown(); }

KWAudioStatusBlock* KWAudioLibrary::InitSound(uint32_t mixerMode, void* window)
{
    m_Window = window;
    m_Exiting = false;
    if (m_Core) {
        m_Initialised = true;
        return &m_Core->Status();
    }

    m_StopUpdate = m_StopFile = m_StopCommand = false;
    m_DeviceReady = false;
    m_PendingSpeakerMode = -1;

    m_Core = std::make_unique<KWAudioPC>(*this);
    m_Queue = std::make_unique<KWAudioCommandQueue>();
    m_Queue->Initialise();

    m_FileSystem.Configure(0, 0, 0, 0x20000, 0, 0);
    m_FileSystem.SetStatusBlock(&m_Core->Status());

    m_Voices = std::make_unique<KWAudioVoiceManagerPC>();
    m_DeviceReady = m_Voices->Initialise();

    SetMixerMode(static_cast<int>(mixerMode), 0);

    if (m_Options.threads) {
        m_FileThread = std::thread(&KWAudioLibrary::FileThreadProc, this);
        m_CommandThread = std::thread(&KWAudioLibrary::CommandThreadProc, this);
        m_UpdateThread = std::thread(&KWAudioLibrary::UpdateThreadProc, this);
    }
    m_Initialised = true;
    return &m_Core->Status();
}

void KWAudioLibrary::SetMixerMode(int mode, uint32_t rate)
{
    StopMixTimer();
    if (m_Mixer) {
        if (rate == 0) rate = m_Mixer->m_SampleRate;
        if (m_DeviceReady) m_Mixer->ReleaseOutput();
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Mixer.reset();
    }
    if (mode < 0 || mode >= KWAudioMixer::kModes) {
        KWAudioDebugText("Error: Unknown MixerMode\n");
        return;
    }
    auto mixer = std::make_unique<KWAudioMixer>(mode);
    if (rate != 0) {
        mixer->m_SampleRate = rate;
        const uint32_t divisor = 44100 / rate;
        mixer->m_RingFrames = divisor ? 4096 / divisor : 4096;
        mixer->m_RingBytes = 4 * mixer->m_RingFrames;
    }
    const bool ok = mixer->Initialise();
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Mixer = std::move(mixer);
    }
    if (ok && m_DeviceReady) m_MixTimer.Start(kMixPeriodMs, [this] { MixTimerProc(); });
}

void KWAudioLibrary::StopMixTimer()
{
    m_MixTimer.Stop();
    int expected = 0;
    while (!m_MixGuard.compare_exchange_weak(expected, 1)) expected = 0;
    m_MixGuard = 0;
}

void KWAudioLibrary::MixTimerProc()
{
    if (m_MixGuard.exchange(1) == 1) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        KWAudioMixer* mixer = m_Mixer.get();
        if (mixer && mixer->HasOutputBuffer()) {
            const uint32_t n = mixer->m_RingFrames;
            if (mixer->m_WritePosition < 0)
                mixer->m_WritePosition = static_cast<int32_t>(mixer->PlayPosition() / mixer->BytesPerFrame());
            const uint32_t p = mixer->PlayPosition() / mixer->BytesPerFrame();
            const uint32_t w = static_cast<uint32_t>(mixer->m_WritePosition);
            uint32_t advance = p >= w ? p - w : n - w + p;
            if (advance > n / 2) advance = n / 2;
            if (advance) {
                if (w + advance > n) {
                    mixer->Mix(n - w);
                    advance -= n - w;
                }
                mixer->Mix(advance);
            }
        }
    }
    m_MixGuard = 0;
}

int KWAudioLibrary::SendBatchCommands(const void* batch, uint32_t bytes)
{
    if (!m_Queue || (bytes && !batch)) return 0;
    if (!m_Queue->AddBatch(batch, bytes)) return 0;
    return m_CommandEvent.Set();
}

int KWAudioLibrary::SendCommand(const void* record)
{
    if (!m_Core || !record) return 0;
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t size;
    std::memcpy(&size, r + 4, sizeof size);
    if (size < 8 || size % 4 != 0) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_EngineLock);
    return RunAudioCommand(*m_Core, nullptr, r, size);
}

void KWAudioLibrary::Shutdown()
{
    if (m_Exiting.exchange(true)) return;
    if (!m_Initialised) return;

    StopMixTimer();
    if (m_DeviceReady && m_Mixer) m_Mixer->ReleaseOutput();

    m_StopUpdate = true;
    m_StopFile = true;
    m_FileEvent.Set();
    m_StopCommand = true;
    m_CommandEvent.Set();
    for (std::thread* t : {&m_FileThread, &m_CommandThread, &m_UpdateThread})
        if (t->joinable()) t->join();

    m_FileSystem.SetStatusBlock(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Voices.reset();
    }
    m_Core.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Mixer.reset();
    }
    m_Queue.reset();
    m_DeviceReady = false;
    m_Initialised = false;
}

void KWAudioLibrary::GetVoiceFlags(uint32_t* out)
{
    if (!out) return;
    std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
    for (int k = 0; k < KWAudioVoiceManagerPC::kVoices; ++k) out[k] = m_Voices ? m_Voices->Flags(k) : 0;
}

void KWAudioLibrary::IsSoundBankLoaded(uint32_t hash, uint32_t* out)
{
    if (!out) return;
    *out = 0;
    if (!m_Core) return;
    for (uint32_t i = 0; i < KWAudioStatusBlock::kLoadedBankCount; ++i)
        if (m_Core->Status().Load(KWAudioStatusBlock::kLoadedBanks + i) == hash) *out = 1;
}

void KWAudioLibrary::InitialiseReverb(int32_t roomSize, int32_t width, int32_t damping, int32_t fourth,
                                      int32_t preDelay)
{
    std::lock_guard<std::recursive_mutex> engine(m_EngineLock);
    std::lock_guard<std::recursive_mutex> voice(m_VoiceLock);
    KWAudioMixer* mixer = m_Mixer.get();
    if (!mixer) return;
    mixer->m_RoomSize = static_cast<float>(roomSize) * 0.001f * 0.28f + 0.7f;
    mixer->m_Width = static_cast<float>(width) * 0.001f;
    mixer->m_Damping = static_cast<float>(damping) * 0.001f * 0.4f;
    mixer->m_Reverb4 = static_cast<float>(fourth) * 0.001f;
    int32_t samples = static_cast<int32_t>(static_cast<float>(preDelay) * 0.001f * 4096.0f);
    mixer->m_PreDelay = samples == 4096 ? 4095 : samples;
    // The reverb's derived gains are recomputed with the mixer's reverb.
}

bool KWAudioLibrary::FileStep()
{
    const bool busy = m_FileSystem.Service();
    if (m_Core) m_FileSystem.PublishCounters(m_Core->Status());
    return busy;
}

void KWAudioLibrary::CommandStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_EngineLock);
    if (m_Queue && m_Core) m_Queue->RunBatches(*m_Core);
}

void KWAudioLibrary::UpdateStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_EngineLock);
    if (!m_Core) return;
    m_Core->Tick();
    {
        std::lock_guard<std::recursive_mutex> voice(m_VoiceLock);
        if (m_Voices && m_Voices->IsReady()) m_Voices->Reap();
    }
    const int32_t mode = m_PendingSpeakerMode.load();
    if (mode != -1) {
        if (m_DeviceReady) {
            StopMixTimer();
            if (mode >= 0 && mode < KWAudioBase::kSpeakerModes) SetMixerMode(kSpeakerMixerMode[mode], 0);
        }
        m_PendingSpeakerMode = -1;
    }
}

void KWAudioLibrary::FileThreadProc()
{
    while (!m_StopFile)
        if (!FileStep()) m_FileEvent.Wait(kFileIdleWaitMs);
}

void KWAudioLibrary::CommandThreadProc()
{
    while (!m_StopCommand) {
        if (!m_Queue->HasPending()) m_CommandEvent.Wait();
        CommandStep();
    }
}

void KWAudioLibrary::UpdateThreadProc()
{
    while (!m_StopUpdate) {
        UpdateStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(kUpdatePeriodMs));
    }
}
