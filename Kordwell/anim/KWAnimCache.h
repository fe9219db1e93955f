#pragma once
// KWAnimCache: the "Main Anim Cache", which holds the compressed key streams of every
// loaded KWGeoAnim in one data area of a heap of its own (so that geometry files need
// not keep them and the streams can be compacted), and a subcache holding the key
// blocks being decoded: the decoders read only from the subcache, into which a key
// block is copied on demand and from which blocks unused for a few frames are dropped.
// The subcache is also the bounce buffer when the data area is compacted.
//
// Entries live in an open-addressed slot table (an engine-heap block, so that an
// anim object can hold its entry's 32-bit address). Single-threaded: every copy
// completes before its function returns, so the busy flags are always clear between
// calls.
#include <cstdint>

#include "Kordwell/core/KWHeap.h"

struct KWKeyBlockRequest;

// The cache words of an animation object: its words at bytes 4 and 8.
struct KWAnimCacheRef {
    uint32_t m_Entry;  // 32-bit address of the cache entry (0: none)
    uint32_t m_Size;   // key stream size in bytes
};

struct KWAnimCacheEntry {
    uint32_t m_Key1;         // 0 = free slot
    uint32_t m_Key2;
    uint32_t m_Size;         // bytes in the data area (the stream size rounded up to 32)
    uint32_t m_SubSize;      // bytes in the subcache
    uint32_t m_LastUse;      // engine frame of last use
    int32_t m_SubPosition;   // byte offset of the loaded block in the stream, -1 = whole / none
    uint8_t* m_pSubBlock;    // the block in the subcache, null = not loaded
    uint32_t m_Offset;       // offset in the data area
    uint16_t m_Busy;         // bit 0 copying into the data area, bit 1 copying out
    uint16_t m_RefCount;
    uint32_t m_StreamSize;   // the stream's exact size
    uint16_t m_State;        // kBad: the streamed bytes failed their check; kTooBigReported;
                             // kAwaitingData: registered, its bytes not copied in yet
    uint16_t m_Pad;

    static constexpr uint16_t kBusyIn = 1, kBusyOut = 2;
    static constexpr uint16_t kBad = 1, kTooBigReported = 2, kAwaitingData = 4;
};

class KWAnimCache {
public:
    KWAnimCache() = default;
    ~KWAnimCache() { Shutdown(); }
    KWAnimCache(const KWAnimCache&) = delete;
    KWAnimCache& operator=(const KWAnimCache&) = delete;

    // The slot table (N slots, N a power of two up to 2048) and the data area of
    // dataSize bytes in the heap "Main Anim Cache" (index 2). Stops the program when
    // the cache exists already, for a bad N and when memory fails.
    bool Init(uint32_t slotCount, uint32_t dataSize);
    // The subcache (at least 64 KB, current heap, 32-byte aligned) and the number of
    // frames after which an unused subcache block may be dropped. Stops the program when
    // one exists, for a smaller size and when memory fails.
    bool CreateSubcache(uint32_t size, uint32_t frameThreshold);
    bool IsInitialised() const { return m_pSlots != nullptr; }

    // The entry of the two keys: shared (reference count + 1) when registered already,
    // else a new place of size rounded up to 32 at the end of the data area (Compact
    // runs when it does not fit). Without a free slot or without room after Compact the
    // cell gets 0, one message is written and false returned. The cell receives the
    // entry's 32-bit address. A new entry of a nonempty stream awaits its bytes: until
    // they are copied in, its place holds whatever the data area held, and no key block
    // is served from it. Stops the program without a slot table.
    bool Register(const void* stream, uint32_t size, uint32_t key1, uint32_t key2, uint32_t* entryCell);
    // The entry of the two keys or null.
    KWAnimCacheEntry* Find(uint32_t key1, uint32_t key2) const;
    // Copies the anim's stream (its exact size, the rest of the rounded place zeroed)
    // into its entry's place, then checks the anim's key blocks there; a stream that
    // fails marks its entry bad (one message). An anim without an entry is skipped.
    // The ref is the cache words of a linked KWGeoAnim.
    void UploadEntry(const KWAnimCacheRef* ref, const void* source);
    // The copy of UploadEntry without the check.
    void CopyIntoEntry(KWAnimCacheEntry* entry, const void* source, uint32_t size);
    // Drops one reference; the last frees the slot (the data area is not compacted).
    void Release(KWAnimCacheEntry* entry);
    // The key block holding the request's frame, loaded into the subcache, with the
    // request's block fields filled; null for a bad entry, one whose bytes have not
    // arrived, or when the block does not fit the subcache.
    const uint8_t* GetKeyBlock(KWAnimCacheEntry* entry, KWKeyBlockRequest* request);
    // Loads bytes [position, position + size) of the entry's stream (a negative position:
    // the whole stream) into the subcache unless they are there. False without a slot
    // table or when the block is larger than the whole subcache (one message).
    bool LoadIntoSubcache(KWAnimCacheEntry* entry, int32_t position, uint32_t size);
    // Drops the subcache blocks unused for more than the threshold and packs the rest.
    void DropOldEntries();
    void DropAll();
    // Moves every entry down to pack the data area (a move of under 4 KB in pieces of at
    // most 64 KB through the subcache, a longer one straight, in pieces of its distance);
    // then DropAll.
    void Compact();
    // Frees the subcache, the slot table and the data area (and its heap).
    void Shutdown();

    // Sets the busy bit, copies with the block copy routine, clears the bit.
    static void CopyData(void* destination, const void* source, uint32_t size, uint16_t* busy, uint16_t bit);

    // Inspection.
    int32_t EntryCount() const { return m_EntryCount; }
    uint32_t DataUsed() const { return m_DataUsed; }
    uint32_t DataSize() const { return m_DataSize; }
    uint8_t* DataArea() const { return m_pData; }
    uint32_t SubcacheUsed() const { return m_SubUsed; }
    uint32_t SubcacheSize() const { return m_SubSize; }
    uint8_t* Subcache() const { return m_pSubcache; }
    uint32_t SlotCount() const { return uint32_t(m_SlotCount); }
    KWAnimCacheEntry* Slot(uint32_t i) const { return m_pSlots + i; }

private:
    int32_t FindSlot(uint32_t key1, uint32_t key2) const;
    int32_t FindFreeSlot(uint32_t key1, uint32_t key2) const;
    uint32_t Home(uint32_t key1, uint32_t key2) const { return ((key1 & 0xFF) | (key2 << 8)) & uint32_t(m_SlotMask); }

    KWAnimCacheEntry* m_pSlots = nullptr;
    int32_t m_EntryCount = 0;
    int32_t m_SlotCount = 0;
    int32_t m_SlotMask = 0;
    uint8_t* m_pData = nullptr;
    uint32_t m_DataSize = 0;
    uint32_t m_DataUsed = 0;
    uint8_t* m_pSubcache = nullptr;
    uint32_t m_SubSize = 0;
    uint32_t m_SubUsed = 0;
    uint32_t m_Threshold = 0;
};

// The program's one cache. Engine shutdown runs its Shutdown; its destructor runs it
// again at exit.
extern KWAnimCache g_AnimCache;
