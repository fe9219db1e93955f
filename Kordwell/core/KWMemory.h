#pragma once
// The engine's one allocation interface: MemAlloc, MemRealloc and MemFree.
// Every engine allocation goes through these; a block is freed to the heap whose
// address range holds it. The global operator new is not replaced: engine classes
// derive from KWObject, whose class-level operators allocate from the engine heaps.
#include <cstddef>
#include <cstdint>

// Flag word of an allocation.
enum KWAllocFlags : uint32_t {
    KW_ALLOC_DEFAULT = 0,
    KW_ALLOC_ALIGN_MASK = 0x07,  // alignment class 0-6
    KW_ALLOC_TOP = 0x08,         // place from the top end of the heap
    KW_ALLOC_FIRST_FIT = 0x10,   // first fit in address order from the bottom
    KW_ALLOC_NO_RETRY = 0x40,    // fail at once, without reclaiming tagged blocks
};

void* MemAlloc(uint32_t size, uint32_t flags = 0);
void* MemRealloc(void* data, uint32_t size);
void MemFree(void* data);

// Base of engine classes allocated with new: their memory comes from the engine heaps.
struct KWObject {
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, uint32_t flags);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, uint32_t flags) noexcept;
    static void operator delete(void*, void*) noexcept {}
};
