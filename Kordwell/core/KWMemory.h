#pragma once
// The engine's one allocation interface: MemAlloc, MemRealloc and MemFree.
// Every engine allocation goes through these; a block is freed to the heap whose
// address range holds it (see KWHeap.h). The global operator new is not replaced:
// engine classes derive from KWObject, whose class-level operators allocate from the
// engine heaps.
#include <cstddef>
#include <cstdint>

// Flag word of an allocation.
enum KWAllocFlags : uint32_t {
    KW_ALLOC_DEFAULT = 0,
    KW_ALLOC_ALIGN_MASK = 0x07,  // alignment class 0-6
    KW_ALLOC_ALIGN32 = 1,
    KW_ALLOC_ALIGN64 = 2,
    KW_ALLOC_ALIGN128 = 3,
    KW_ALLOC_ALIGN1024 = 4,
    KW_ALLOC_ALIGN2048 = 5,
    KW_ALLOC_ALIGN8192 = 6,
    KW_ALLOC_TOP = 0x08,         // place from the top end of the heap
    KW_ALLOC_FIRST_FIT = 0x10,   // first fit in address order from the bottom
    KW_ALLOC_NO_RETRY = 0x40,    // fail at once, without reclaiming tagged blocks
};

// Called with (data, KW_MOVE_BEFORE) before a block moves and (new data, KW_MOVE_AFTER) after.
using KWMoveCallback = void (*)(void* data, int phase);
enum { KW_MOVE_BEFORE = 1, KW_MOVE_AFTER = 2 };

// Allocates from the current heap.
void* MemAlloc(uint32_t size, uint32_t flags = 0);
// Null data allocates from the current heap; otherwise the data must lie in a heap.
void* MemRealloc(void* data, uint32_t size);
// Null is ignored; an address in no heap stops the program.
void MemFree(void* data);

// Records the variable that holds the block (its address goes into the block header,
// so the variable must be a static or lie in an engine heap) and writes the data
// pointer into it. Freeing the block sets the holder to null; moving it rewrites it.
void MemSetOwner(void* data, void* holderAddress);
// The same with a 4-byte holder cell (inside a loaded image, where a native pointer
// does not fit): the cell receives the block's 32-bit address and, on free, 0. The
// block records which form its holder takes.
void MemSetOwner32(void* data, uint32_t* holderCell);
// Marks the block as movable by compaction (null data is ignored).
void MemSetRelocatable(void* data, bool relocatable);
// Sets the callback that hears about moves of the block.
void MemSetMoveCallback(void* data, KWMoveCallback callback);
// Per-frame housekeeping: passes times the update of every heap; then, when an
// allocation failed and recovery is enabled, the out-of-memory recovery.
void MemUpdate(int recoveryArg, int passes);

// Tags the block in group 2 of the heap that holds it: the heap's per-frame ageing frees
// it after countdown updates, or moves it on by its reload value (see KWHeap::Tag).
void MemFreeDeferred(void* data, uint16_t countdown, uint16_t reload);

// Set when an allocation fails; cleared by the out-of-memory recovery.
extern uint8_t g_MemOutOfMemory;
// Lets MemUpdate run the out-of-memory recovery.
extern uint8_t g_MemRecoveryEnabled;
// Called with the recovery argument: before the compaction, and after a compaction that
// moved something.
using KWRecoveryCallback = void (*)(int recoveryArg);
// The engine areas above the heaps free what they can through reclaim hooks that they
// register with the heaps: at the start of the recovery (the display drops its caches)
// and after a compaction that moved something (the load queue relinks its geometry
// files). The hooks of a stage run in the order they were added.
enum KWReclaimStage { KW_RECLAIM_FIRST = 0, KW_RECLAIM_AFTER_COMPACTION = 1, KW_RECLAIM_STAGES = 2 };
using KWReclaimHook = void (*)();
// Adds a hook to a stage; a hook already in that stage is not added again.
void AddReclaimHook(KWReclaimStage stage, KWReclaimHook hook);
// The out-of-memory recovery: the first-stage hooks run, every heap frees its tagged
// blocks, the before-compaction callback runs, the Large Data Heap is compacted; when
// that moved anything, the after-compaction hooks and then the after-compaction
// callback run. The out-of-memory byte is cleared.
void RecoverFromOutOfMemory(int recoveryArg);
void EnableOutOfMemoryRecovery(bool enable);
void SetOutOfMemoryFlag();
void SetOutOfMemoryCallbacks(KWRecoveryCallback beforeCompaction, KWRecoveryCallback afterCompaction);

// Base of engine classes allocated with new: their memory comes from the engine heaps.
struct KWObject {
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, uint32_t flags);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, uint32_t flags) noexcept;
    static void operator delete(void*, void*) noexcept {}
};
