#pragma once
// The asynchronous file reader of the audio library.
//
// Callers open a KWAudioFileRecord on one of three channels, queue reads with a
// destination and a priority and poll for completion; the file thread runs
// Service(), which serves one read at a time, chosen by channel and priority, in
// chunks. A read whose file cannot be opened (after a few attempts) or read ends
// marked failed on every channel. Channel 1 (the library's data files, bank tables, streams) is served
// first and each read whole; channel 0 (bank sample data) and channel 2 (the
// game's reads) in chunks with the next pick between chunks.
//
// Handles are 32-bit: channel prefix in the top byte (0x1000000, 0x2000000,
// 0x3000000) and the entry index below; -1 is failure.
//
// Every entry field is read and written under the file lock (recursive): the core
// threads set entries up, the file thread serves them.
#include "Kordwell/KWAudioBase/KWAudioCommand.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

class KWAudioClock;
class KWAudioStatusBlock;

struct KWAudioFileEntry {
    enum State : uint32_t { Idle = 0, Queued = 1, Reading = 2, Free = 3 };

    uint32_t state = Free;
    uint32_t open = 0;
    KWAudioFileRecord record = {};
    std::FILE* file = nullptr;
    uint64_t filePosition = 0;    // where the open file stands (reads advance it)
    uint64_t position = 0;        // next byte in the volume: record base + offset
    uint32_t requestedSize = 0;
    uint32_t remaining = 0;
    uint8_t* cursor = nullptr;    // where the next chunk goes
    uint8_t* destination = nullptr;
    uint32_t priority = 15;       // top byte = class
    uint32_t closeRequested = 0;
    uint32_t completed = 0;       // the last read finished (cleared by the next read)
    uint32_t stopRequested = 0;
    uint32_t tag = 0;             // channel 2: upper bits of the request word
    uint32_t failed = 0;          // the last read failed (cleared by the next read, open or close)
    uint32_t openAttempts = 0;    // failed opens of the current read
    uint32_t readStatus = 1;      // result of the last Read: 1 done, 2 failed
};

// One class serves the three channels: KWAudioFileChannel0 (index 0, 64 entries,
// handle prefix 0x1000000), KWAudioFileChannel1 (index 1, 64 entries, 0x2000000) and
// KWAudioFileChannel2 (index 2, 17 entries, 0x3000000) are instances of it.
class KWAudioFileChannel {
public:
    KWAudioFileChannel(uint32_t index, uint32_t count, uint32_t prefix)
        : m_Index(index), m_Prefix(prefix), m_Entries(count) {}

    uint32_t Index() const { return m_Index; }
    uint32_t Prefix() const { return m_Prefix; }
    uint32_t Count() const { return static_cast<uint32_t>(m_Entries.size()); }
    KWAudioFileEntry& Entry(uint32_t i) { return m_Entries[i]; }
    uint32_t& RoundRobin() { return m_RoundRobin; }
    // Entries in the queued state (the pick skips a channel without any).
    uint32_t& QueuedCount() { return m_Queued; }

private:
    uint32_t m_Index;
    uint32_t m_Prefix;
    std::vector<KWAudioFileEntry> m_Entries;
    uint32_t m_RoundRobin = 0;
    uint32_t m_Queued = 0;
};

class KWAudioFileSystem {
public:
    static constexpr int kChannels = 3;
    static constexpr uint32_t kPrefixMask = 0xFF000000u;
    static constexpr uint32_t kUrgentBelow = 0x1000000u;
    // Failed opens of a read before it ends in the failure state (every channel).
    static constexpr uint32_t kChannel2OpenAttempts = 4;

    explicit KWAudioFileSystem(KWAudioClock& clock);
    virtual ~KWAudioFileSystem();
    KWAudioFileSystem(const KWAudioFileSystem&) = delete;
    KWAudioFileSystem& operator=(const KWAudioFileSystem&) = delete;

    // Channel 0 is double-buffered when mode0 is 1 and channel 2 when mode2 is 1
    // (double buffering and synchronous service are not built: the library
    // configures both off). Chunk sizes: channels 0 and 2 take chunkB without
    // double buffering; channel 1 reads whole. Clears all read state.
    void Configure(uint32_t mode0, uint32_t mode2, uint32_t chunkA, uint32_t chunkB,
                   uint32_t alignment, uint32_t synchronous);

    // The status block that housekeeping and the statistics publish to (null: none).
    void SetStatusBlock(KWAudioStatusBlock* block);

    // Channel operations, reached through the platform calls.
    int32_t OpenFile(KWAudioFileRecord* record, uint32_t channel, int32_t request);
    void CloseFile(int32_t handle);
    void ReadFile(int32_t handle, uint32_t offset, uint32_t size, void* destination,
                  uint32_t priority);
    void StopRead(int32_t handle);
    bool IsDone(int32_t handle);
    // 0 while a read is queued or running, 1 done, 2 when the last read failed.
    int ReadState(int32_t handle);
    void SetExclusive(uint32_t priority);
    void ClearExclusive();
    void SetWord(uint32_t value);
    uint32_t Word() const;

    // One step of the file thread; returns whether the reader is busy.
    bool Service();
    // Copies the reader counter and the three busy percentages into the block.
    void PublishCounters(KWAudioStatusBlock& block);

    uint64_t TotalBytes() const;
    uint32_t BusyPercent(uint32_t channel) const;
    uint32_t ChunkSize(uint32_t channel) const;
    // Status word of a channel-2 entry as housekeeping publishes it.
    uint32_t Channel2StatusWord(uint32_t entry);

    std::recursive_mutex& FileLock() { return m_FileLock; }

protected:
    virtual void CancelRead(KWAudioFileEntry& entry);
    virtual void Start();
    virtual bool Open(KWAudioFileEntry& entry) = 0;
    virtual void Read(KWAudioFileEntry& entry, uint8_t* destination, uint32_t size) = 0;
    virtual void Close(KWAudioFileEntry& entry) = 0;
    virtual uint32_t Size(KWAudioFileEntry& entry) = 0;
    virtual int ReadStatus(KWAudioFileEntry& entry) = 0;  // 1 done, 2 failed, else running
    virtual uint32_t Time();
    virtual void Message(const char* format, ...);

    KWAudioClock& m_Clock;

private:
    KWAudioFileEntry* Lookup(int32_t handle, KWAudioFileChannel** channel = nullptr);
    void Housekeeping();
    void PublishReadStatus();
    bool PickAndStart();
    void Finish();
    void EntryDone(KWAudioFileChannel& channel, KWAudioFileEntry& entry);
    // Ends a read that cannot be served: one "EE:" line, the entry leaves the queue
    // marked failed (a channel-2 entry is also closed).
    void FailRead(KWAudioFileChannel& channel, KWAudioFileEntry& entry, const char* why);
    void Statistics();
    KWAudioFileEntry* PickIn(KWAudioFileChannel& channel);
    static void SetState(KWAudioFileChannel& channel, KWAudioFileEntry& entry, uint32_t state);

    mutable std::recursive_mutex m_FileLock;
    KWAudioFileChannel m_Channels[kChannels];
    KWAudioStatusBlock* m_Status = nullptr;

    uint32_t m_ChunkSize[kChannels] = {0x20000, 0x20000, 0x20000};
    uint32_t m_Synchronous = 0;

    // The current read.
    KWAudioFileEntry* m_CurrentEntry = nullptr;
    KWAudioFileChannel* m_CurrentChannel = nullptr;
    uint32_t m_CurrentSize = 0;
    bool m_InFlight = false;
    bool m_Busy = false;
    bool m_WorkPending = false;
    bool m_Exclusive = false;
    bool m_CloseWork = false;  // a close or a channel-2 stop may be waiting for housekeeping
    uint32_t m_ExclusiveClass = 0;
    uint32_t m_Word = 0;
    uint64_t m_TotalBytes = 0;

    // Statistics.
    uint32_t m_WindowStart = 0;
    uint32_t m_ReadStart = 0;
    uint32_t m_BusyMs[kChannels] = {};
    uint32_t m_Percent[kChannels] = {};
    uint32_t m_Reads = 0;
    uint32_t m_ReadsPublished = 0;
    uint32_t m_LastReadPrefix = 0xFFFFFFFFu;  // -1 after a pass that read nothing
};
