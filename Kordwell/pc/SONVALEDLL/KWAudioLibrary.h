#pragma once
// The audio library's process state: the engine core, the command queue, the
// voice manager and mixer, the file reader, the two events, the three locks, the
// worker threads (file, command, update) and the 35 ms mix timer.
//
// The exports drive one process-wide instance (SonvaleLibrary()). Tests make their
// own with threads off and a steppable clock, and run the thread bodies by hand
// (FileStep, CommandStep, UpdateStep).
//
// Lock order: the engine lock before the voice lock. The mix callback takes only
// the voice lock; the file lock belongs to the file reader.
#include "Kordwell/KWAudioBase/KWAudioEvent.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class KWAudioBankPool;
class KWAudioClock;
class KWAudioCommandQueue;
class KWAudioFileSystem;
class KWAudioMixer;
class KWAudioOutput;
class KWAudioPC;
class KWAudioStatusBlock;
class KWAudioVoiceManagerPC;
struct KWAudioDeviceList;

struct KWAudioLibraryOptions {
    bool threads = true;
    KWAudioClock* clock = nullptr;  // null: the system clock
    // Makes the sound output the voice manager opens devices on; null: SDL2 audio.
    std::function<std::unique_ptr<KWAudioOutput>()> makeOutput;
};

class KWAudioLibrary {
public:
    static constexpr uint32_t kMixPeriodMs = 35;
    static constexpr uint32_t kUpdatePeriodMs = 16;
    static constexpr uint32_t kFileIdleWaitMs = 16;

    // fileSystem: the reader the library configures and serves (it outlives the library).
    explicit KWAudioLibrary(KWAudioFileSystem& fileSystem, KWAudioLibraryOptions options = {});
    ~KWAudioLibrary();
    KWAudioLibrary(const KWAudioLibrary&) = delete;
    KWAudioLibrary& operator=(const KWAudioLibrary&) = delete;

    // --- Exports ---
    // First call (or first after a shutdown): start-up; later calls re-arm the flags.
    // Returns the status block.
    KWAudioStatusBlock* InitSound(uint32_t mixerMode, void* window);
    // Copies the batch (the caller may reuse its buffer on return) and wakes the
    // command thread; returns the result of setting the event (0 when not started
    // or refused).
    int SendBatchCommands(const void* batch, uint32_t bytes);
    // Runs one record at once on the caller's thread, under the engine lock.
    int SendCommand(const void* record);
    void Shutdown();
    void GetVoiceFlags(uint32_t* out);
    void IsSoundBankLoaded(uint32_t hash, uint32_t* out);
    void InitialiseReverb(int32_t roomSize, int32_t width, int32_t damping, int32_t fourth,
                          int32_t preDelay);
    // Lists the output devices (the mix timer stops and the mixer loses its ring until
    // the next device selection or mixer change); returns the list's status.
    int EnumerateSoundDevices(KWAudioDeviceList* list);
    // Lists the output devices by name with their identifiers, without closing or
    // reopening the open device (the mix goes on); returns the list's status.
    int ListSoundDeviceNames(KWAudioDeviceList* list);
    // Opens a device (null or zero identifier: the default) at 44,100 Hz (fullRate)
    // or 22,050 Hz and rebuilds the current mixer at that rate; 1 on success.
    int SelectSoundDevice(const uint8_t* device, int32_t fullRate, uint32_t word);
    // The output the next start-up opens devices on (for tests; before InitSound).
    void SetOutputFactory(std::function<std::unique_ptr<KWAudioOutput>()> make)
    {
        m_Options.makeOutput = std::move(make);
    }

    // --- Thread bodies ---
    bool FileStep();     // one service pass and the reader counters; returns busy
    void CommandStep();  // runs the pending batches under the engine lock
    void UpdateStep();   // engine tick, voice reaping and a pending speaker-mode change

    // --- Services for the platform calls ---
    KWAudioClock& Clock() { return *m_Clock; }
    KWAudioFileSystem& FileSystem() { return m_FileSystem; }
    void WakeFileThread() { m_FileEvent.Set(); }
    void SetPendingSpeakerMode(int32_t mode) { m_PendingSpeakerMode.store(mode); }
    int32_t PendingSpeakerMode() const { return m_PendingSpeakerMode.load(); }
    KWAudioMixer* Mixer() { return m_Mixer.get(); }
    KWAudioVoiceManagerPC* Voices() { return m_Voices.get(); }
    bool DeviceReady() const { return m_DeviceReady.load(); }

    // Bank memory: the pool over a block of the given size (replacing none); null
    // when the memory cannot be had.
    KWAudioBankPool* CreateBankPool(uint32_t bytes);
    KWAudioBankPool* BankPool() { return m_BankPool.get(); }

    KWAudioPC* Core() { return m_Core.get(); }
    KWAudioCommandQueue* Queue() { return m_Queue.get(); }
    std::recursive_mutex& EngineLock() { return m_EngineLock; }
    std::recursive_mutex& VoiceLock() { return m_VoiceLock; }
    bool Initialised() const { return m_Initialised.load(); }
    bool MixTimerRunning() const { return m_MixTimer.Running(); }
    void* Window() const { return m_Window; }

    void SetMixerMode(int mode, uint32_t rate);
    void StopMixTimer();

private:
    void MixTimerProc();
    // The device-ready flag follows the voice manager's output.
    void SyncDeviceReady();
    // Stops the mix timer and releases the mixer's ring (before a device closes).
    void CloseOutput();
    void FileThreadProc();
    void CommandThreadProc();
    void UpdateThreadProc();

    KWAudioFileSystem& m_FileSystem;
    KWAudioLibraryOptions m_Options;
    KWAudioClock* m_Clock;

    std::unique_ptr<KWAudioPC> m_Core;
    std::unique_ptr<KWAudioCommandQueue> m_Queue;
    std::unique_ptr<KWAudioVoiceManagerPC> m_Voices;
    std::unique_ptr<KWAudioMixer> m_Mixer;
    std::unique_ptr<uint8_t[]> m_BankMemory;
    std::unique_ptr<KWAudioBankPool> m_BankPool;

    KWAudioEvent m_CommandEvent;
    KWAudioEvent m_FileEvent;
    std::recursive_mutex m_EngineLock;
    std::recursive_mutex m_VoiceLock;

    std::atomic<bool> m_Initialised{false};
    std::atomic<bool> m_Exiting{false};
    std::atomic<bool> m_StopUpdate{false};
    std::atomic<bool> m_StopFile{false};
    std::atomic<bool> m_StopCommand{false};
    std::atomic<bool> m_DeviceReady{false};
    std::atomic<int32_t> m_PendingSpeakerMode{-1};
    uint32_t m_SelectWord = 0;  // third word of SelectSoundDevice: stored, no further effect
    std::atomic<int> m_MixGuard{0};
    void* m_Window = nullptr;

    std::thread m_FileThread;
    std::thread m_CommandThread;
    std::thread m_UpdateThread;
    KWAudioTimer m_MixTimer;
};

// The process-wide library the exports drive.
KWAudioLibrary& SonvaleLibrary();
