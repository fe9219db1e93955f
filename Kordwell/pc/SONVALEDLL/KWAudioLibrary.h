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
#include <memory>
#include <mutex>
#include <thread>

class KWAudioClock;
class KWAudioCommandQueue;
class KWAudioFileSystem;
class KWAudioMixer;
class KWAudioPC;
class KWAudioStatusBlock;
class KWAudioVoiceManagerPC;

struct KWAudioLibraryOptions {
    bool threads = true;
    KWAudioClock* clock = nullptr;  // null: the system clock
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
    std::atomic<int> m_MixGuard{0};
    void* m_Window = nullptr;

    std::thread m_FileThread;
    std::thread m_CommandThread;
    std::thread m_UpdateThread;
    KWAudioTimer m_MixTimer;
};

// The process-wide library the exports drive.
KWAudioLibrary& SonvaleLibrary();
