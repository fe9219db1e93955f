/*
 * Owns the running audio engine: the core, command queue, voice manager and mixer, built by
 * InitSound and torn down by Shutdown. Batches pass through the queue to the command thread, while
 * an update thread ticks the core and applies speaker-mode changes, a file thread services file
 * work, and a timer has the mixer produce sound. The engine lock serialises commands, updates and
 * device changes; the voice lock protects the mixer and voices from the timer. Where both are
 * needed, the engine lock is taken first.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"

#include "Kordwell/KWAudioBase/KWAudioBankPool.h"

#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioCommandQueue.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {
// Mixer mode of each speaker mode.
constexpr int kSpeakerMixerMode[KWAudioBase::kSpeakerModes] = {3, 2, 1, 1, 1, 4};

// Voice lines ("Voice::Play\n") and mixer lines go to the debug text console.
void VoiceMessage(const char* text) { KWAudioDebugText("%s", text); }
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
    // While a core exists, a repeated call rebuilds nothing and ignores mixerMode; it stores the
    // window and returns the same status block.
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

    m_Voices = std::make_unique<KWAudioVoiceManagerPC>(m_VoiceLock,
                                                       m_Options.makeOutput ? m_Options.makeOutput() : nullptr);
    m_Voices->SetTimeSource([this] { return m_Clock->NowMs(); });
    m_Voices->SetMessageSink(&VoiceMessage);
    m_Voices->Initialise();
    // Must come before SetMixerMode, which starts the mix timer only when m_DeviceReady is set.
    SyncDeviceReady();

    SetMixerMode(static_cast<int>(mixerMode), 0);

    // Threads start last because their loops use the objects built above; CommandThreadProc reads
    // m_Queue without a null check.
    if (m_Options.threads) {
        m_FileThread = std::thread(&KWAudioLibrary::FileThreadProc, this);
        m_CommandThread = std::thread(&KWAudioLibrary::CommandThreadProc, this);
        m_UpdateThread = std::thread(&KWAudioLibrary::UpdateThreadProc, this);
    }
    m_Initialised = true;
    return &m_Core->Status();
}

// Replaces the mixer, with the timer stopped so that no tick meets a half-built one. A rate of 0
// keeps the old mixer's rate, or gives 44100 when there was none. The caller must not hold
// m_VoiceLock, because StopMixTimer may wait for a tick that needs it.
void KWAudioLibrary::SetMixerMode(int mode, uint32_t rate)
{
    StopMixTimer();
    if (m_Mixer) {
        if (rate == 0) rate = m_Mixer->m_SampleRate;
        if (m_DeviceReady) m_Mixer->ReleaseOutput();
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Mixer.reset();
    }
    // The old mixer is already gone here, so an unknown mode leaves m_Mixer null and the timer
    // stopped.
    if (mode < 0 || mode >= KWAudioMixer::kModes || !m_Voices) {
        KWAudioDebugText("Error: Unknown MixerMode\n");
        return;
    }
    auto mixer = KWAudioMixer::Create(mode, *m_Voices);
    // Ring frames = 4096 x rate / 44100 (4096 at 44,100 Hz, 2048 at 22,050 Hz).
    mixer->SetRate(rate ? rate : 44100);
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Voices->SetMixerRate(mixer->m_SampleRate);
        // The new mixer is kept even when this fails; only its timer stays off.
        ok = mixer->Initialise();
        m_Mixer = std::move(mixer);
    }
    if (ok && m_DeviceReady) m_MixTimer.Start(kMixPeriodMs, [this] { MixTimerProc(); });
}

// m_DeviceReady is a cached copy, so it has to be refreshed after calls that may open or close the
// device.
void KWAudioLibrary::SyncDeviceReady() { m_DeviceReady = m_Voices && m_Voices->DeviceReady(); }

void KWAudioLibrary::CloseOutput()
{
    // The timer stops before the voice lock is taken, and the mixer lets go of its output before
    // the device closes.
    StopMixTimer();
    std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
    if (m_Mixer) m_Mixer->ReleaseOutput();
    if (m_Voices) m_Voices->CloseOutputDevice();
    m_DeviceReady = false;
}

int KWAudioLibrary::EnumerateSoundDevices(KWAudioDeviceList* list)
{
    if (!list) return 0;
    std::lock_guard<std::recursive_mutex> engine(m_EngineLock);
    if (!m_Voices) {
        list->count = 0;
        list->status = 0;
        return 0;
    }
    // Closing the output also stops the mix timer, which starts again only through SetMixerMode,
    // for example from SelectSoundDevice.
    CloseOutput();
    int status;
    {
        std::lock_guard<std::recursive_mutex> voice(m_VoiceLock);
        status = m_Voices->EnumerateDevices(*list);
    }
    SyncDeviceReady();
    return status;
}

int KWAudioLibrary::ListSoundDeviceNames(KWAudioDeviceList* list)
{
    if (!list) return 0;
    std::lock_guard<std::recursive_mutex> engine(m_EngineLock);
    if (!m_Voices) {
        list->count = 0;
        list->status = KWAudioDeviceList::kFailure;
        return list->status;
    }
    // Unlike EnumerateSoundDevices, this leaves the output open and the mix timer running.
    return m_Voices->ListDeviceNames(*list);
}

int KWAudioLibrary::SelectSoundDevice(const uint8_t* device, int32_t fullRate, uint32_t word)
{
    std::lock_guard<std::recursive_mutex> engine(m_EngineLock);
    if (!m_Voices) return 0;
    CloseOutput();
    KWAudioDeviceId id;
    if (device) std::memcpy(id.bytes, device, sizeof id.bytes);
    m_SelectWord = word;
    const uint32_t rate = fullRate ? 44100 : 22050;
    bool opened;
    {
        // This scope must end before SetMixerMode below, which waits for a running tick that may
        // itself be waiting for the voice lock.
        std::lock_guard<std::recursive_mutex> voice(m_VoiceLock);
        if (m_Mixer) {
            m_Mixer->m_HasDevice = device != nullptr;
            std::memcpy(m_Mixer->m_DeviceId, id.bytes, sizeof id.bytes);
        }
        opened = m_Voices->OpenOutputDevice(rate, device ? &id : nullptr);
    }
    SyncDeviceReady();
    // A device that does not open leaves the null output running in its place, so
    // voices still advance; the mixer is rebuilt at the rate either way.
    if (m_Mixer) SetMixerMode(m_Mixer->m_Mode, rate);
    return opened ? 1 : 0;
}

// Returns only once no tick is running. Never call it with m_VoiceLock held: a tick holds
// m_MixGuard while it waits for that lock, so both sides would wait forever.
void KWAudioLibrary::StopMixTimer()
{
    m_MixTimer.Stop();
    // Taking the guard from 0 to 1 proves that the last tick has finished. A failed exchange
    // overwrites expected with the current value, hence the reset on each turn.
    int expected = 0;
    while (!m_MixGuard.compare_exchange_weak(expected, 1)) expected = 0;
    m_MixGuard = 0;
}

void KWAudioLibrary::MixTimerProc()
{
    // If the guard was already 1, another tick or StopMixTimer owns it; this tick is dropped and
    // leaves the guard for its owner to clear.
    if (m_MixGuard.exchange(1) == 1) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        if (KWAudioMixer* mixer = m_Mixer.get()) mixer->Service();
    }
    m_MixGuard = 0;
}

int KWAudioLibrary::SendBatchCommands(const void* batch, uint32_t bytes)
{
    if (!m_Queue || (bytes && !batch)) return 0;
    if (!m_Queue->AddBatch(batch, bytes)) return 0;
    return m_CommandEvent.Set();
}

// Runs one record at once on the calling thread, bypassing the queue; the engine lock keeps it
// apart from CommandStep.
int KWAudioLibrary::SendCommand(const void* record)
{
    if (!m_Core || !record) return 0;
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t size;
    std::memcpy(&size, r + 4, sizeof size);
    // The size covers the whole record, including the 8 bytes up to the end of the size field
    // itself: 12 passes, while 4 and 10 are refused.
    if (size < 8 || size % 4 != 0) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_EngineLock);
    return RunAudioCommand(*m_Core, nullptr, r, size);
}

void KWAudioLibrary::Shutdown()
{
    // The exchange lets one caller through, so the destructor's call after an explicit Shutdown
    // returns here; InitSound clears the flag again.
    if (m_Exiting.exchange(true)) return;
    if (!m_Initialised) return;

    // The update thread may be replacing the mixer (a speaker-mode change): look at the
    // mixer only under the engine lock.
    {
        std::lock_guard<std::recursive_mutex> lock(m_EngineLock);
        StopMixTimer();
        if (m_DeviceReady && m_Mixer) m_Mixer->ReleaseOutput();
    }

    // Each stop flag is set before its event, so a woken thread already sees it.
    m_StopUpdate = true;
    m_StopFile = true;
    m_FileEvent.Set();
    m_StopCommand = true;
    m_CommandEvent.Set();
    // The join happens without the engine lock, since the command and update steps need that lock
    // to finish. With the threads option off, none is joinable.
    for (std::thread* t : {&m_FileThread, &m_CommandThread, &m_UpdateThread})
        if (t->joinable()) t->join();
    // A mode change that ran before the threads stopped may have started a new mixer.
    StopMixTimer();
    if (m_DeviceReady && m_Mixer) m_Mixer->ReleaseOutput();

    // The status block lives in the core, so the file system must drop its pointer before the core
    // is destroyed.
    m_FileSystem.SetStatusBlock(nullptr);
    // The mixer refers to the voice manager and its output: it goes first.
    {
        std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
        m_Mixer.reset();
        m_Voices.reset();
    }
    m_Core.reset();
    m_Queue.reset();
    // The pool works inside m_BankMemory and therefore goes before it.
    m_BankPool.reset();
    m_BankMemory.reset();
    m_DeviceReady = false;
    m_Initialised = false;
}

KWAudioBankPool* KWAudioLibrary::CreateBankPool(uint32_t bytes)
{
    // The first pool stays until Shutdown; later calls get it back whatever size they ask for.
    if (m_BankPool) return m_BankPool.get();
    m_BankMemory.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    if (!m_BankMemory) return nullptr;
    m_BankPool = std::make_unique<KWAudioBankPool>(m_BankMemory.get(), bytes);
    return m_BankPool.get();
}

void KWAudioLibrary::GetVoiceFlags(uint32_t* out)
{
    if (!out) return;
    std::lock_guard<std::recursive_mutex> lock(m_VoiceLock);
    // The caller's array needs room for kVoices entries, which are all 0 when there is no voice
    // manager.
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
    KWAudioReverb& reverb = mixer->Reverb();
    // The arguments are in thousandths: 500 becomes 0.5. Update follows once all five values are
    // set.
    reverb.SetRoomSize(static_cast<float>(roomSize) * 0.001f);
    reverb.SetWidth(static_cast<float>(width) * 0.001f);
    reverb.SetDamping(static_cast<float>(damping) * 0.001f);
    reverb.SetSpare(static_cast<float>(fourth) * 0.001f);
    reverb.SetPreDelay(static_cast<float>(preDelay) * 0.001f);
    reverb.Update();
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
            // The table turns a speaker mode into a mixer mode, so 0 gives 3 and 5 gives 4; the
            // rate of 0 keeps the current one.
            if (mode >= 0 && mode < KWAudioBase::kSpeakerModes) SetMixerMode(kSpeakerMixerMode[mode], 0);
        }
        m_PendingSpeakerMode = -1;
    }
}

void KWAudioLibrary::FileThreadProc()
{
    // Busy steps follow each other without a pause; an idle one waits at most kFileIdleWaitMs, or
    // less when Shutdown sets the event.
    while (!m_StopFile)
        if (!FileStep()) m_FileEvent.Wait(kFileIdleWaitMs);
}

void KWAudioLibrary::CommandThreadProc()
{
    while (!m_StopCommand) {
        if (!m_Queue->HasPending()) m_CommandEvent.Wait();
        // Also runs after the wake-up from Shutdown, so batches still pending then get one last
        // pass.
        CommandStep();
    }
}

void KWAudioLibrary::UpdateThreadProc()
{
    while (!m_StopUpdate) {
        UpdateStep();
        // No event interrupts this sleep, so Shutdown's join can take up to about one update
        // period.
        std::this_thread::sleep_for(std::chrono::milliseconds(kUpdatePeriodMs));
    }
}
