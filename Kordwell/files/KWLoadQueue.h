#pragma once
// The load queue: the files waiting to be read, up to 16 reads at a time through the
// audio library's asynchronous reader (reached through the sound client), and the
// mounted packed indexes. It is pumped once a frame; code that needs a file at once
// waits for it by pumping the queue and ticking the sound client.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

class KWFile;
struct KWFileRequest;
struct KWAudioFileRecord;
class KWPackedFileIndex;
struct KWPackedFileEntry;
struct KWMountDescriptor;

// Settings of the read-activity indicator ("Load Activity").
struct KWLoadActivitySettings {
    uint8_t m_Display = 0;   // off
    int32_t m_Position = 2;  // 0..7: top left, clockwise round the screen
    int32_t m_Alpha = 80;    // 0..255
    int32_t m_Size = 2;      // 0..7
    uint8_t m_Levels[4] = {0, 0, 0, 0};  // 0..8 per kind of read
};

// Where the indicator draws: a window's size and filled squares in engine colours
// (bytes A, B, G, R from high to low, 0x80 full intensity).
class KWLoadActivityCanvas {
public:
    virtual ~KWLoadActivityCanvas() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) = 0;
};

class KWLoadQueue : public KWObject {
public:
    static constexpr int kSlots = 16;
    enum QueueState : int32_t { kIdle = 0, kReading = 1, kStopped = 2 };

    KWLoadQueue();
    virtual ~KWLoadQueue();
    KWLoadQueue(const KWLoadQueue&) = delete;
    KWLoadQueue& operator=(const KWLoadQueue&) = delete;

    // Registers the indicator settings under "-Engine-", section "Load Activity".
    virtual void RegisterWatchItems();
    // Pump, then the per-frame geometry file update.
    virtual void Update();

    // Queues a file that is NotLoaded and not pending (else returns it unchanged); with
    // wait, waits for it and then for the whole queue.
    KWFile* Request(KWFile* file, int32_t priority, bool wait);
    // Puts a file at the front of the pending list.
    void AddPendingFirst(KWFile* file);
    // Reads a file and waits for it (a Loading file is waited for; a file that is not
    // NotLoaded, or already loaded, is returned at once).
    KWFile* Load(KWFile* file);
    // One step of the queue.
    void Pump();
    // The per-frame geometry file update (filled in by the geometry files); with
    // relinkOnly after a heap compaction moved blocks.
    virtual void UpdateGeoFiles(bool relinkOnly);
    // Stops the file's read if one runs, frees its slot, and leaves the file NotLoaded
    // and released, in no list.
    void Cancel(KWFile* file);
    // Pumps and ticks the sound client until the file is Loaded or Failed, or the queue
    // stops (then, with recover, one heap recovery pass), or a quit from outside waits
    // (Platform::QuitWaiting). A read that finds no memory again on the pump after the
    // stop fails for good.
    void WaitForFile(KWFile* file, bool recover);
    bool IsBusy() const;

    // Builds the read record and asks the sound client for the read. False when the
    // request cannot be expressed (a path too long for the record, a name that leaves
    // the data root) or there is no sound client.
    bool StartRead(KWFileRequest* request, int32_t priority);

    // Packed indexes, searched in mount order.
    void MountFileList(const KWMountDescriptor& descriptor);
    KWPackedFileEntry* FindEntryByHash(HashCode code) const;
    KWPackedFileEntry* FindEntryByName(const char* name) const;
    KWPackedFileEntry* FindEntryByFile(const KWFile* file) const;
    void FillSections(KWFileRequest* request, const KWString& name) const;

    // Draws the indicator when its display is on.
    void DrawLoadActivity(KWLoadActivityCanvas& canvas);

    GrowableArray<KWPackedFileIndex*> m_Indexes{0, 4};
    KWList m_Pending;
    KWList m_Loaded;
    int32_t m_State = kIdle;
    KWFile* m_Slots[kSlots] = {};
    int32_t m_SlotsInUse = 0;
    uint32_t m_Serial = 0;  // 24 bits, wraps
    int32_t m_Rotation = 0;
    KWLoadActivitySettings m_Activity;

private:
    void FreeSlot(int slot);
    int FindSlot(const KWFile* file) const;
    void WaitForRead(int slot, uint32_t requestId);
};

extern KWLoadQueue* g_LoadQueue;
void SetLoadQueue(KWLoadQueue* queue);
// Releases every pending and loaded file, deletes every mounted index, deletes the
// queue and clears the global.
void DestroyLoadQueue();
// Repeats pump and sound tick while the queue is busy (with recover, a heap recovery
// pass whenever the queue stopped; a read that finds no memory again on the pump after
// the stop fails for good); ends at once when a quit from outside waits.
void WaitForLoadQueue(bool recover);
// The record path of a data name for the library's reader: "DATA/<name>" below the
// data root, relative to the working folder; "" for an empty name. False when the name
// leaves the data root, the root lies outside the working folder, or the path does not
// fit the record.
bool MakeReadPath(const char* source, char (&out)[94]);
// The path of a loose data file: "<data root>/DATA/<name>".
void MakeDataPath(KWString& out, const char* name);
