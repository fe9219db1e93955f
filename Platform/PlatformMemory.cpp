/*
 * Maps zeroed anonymous pages at addresses that fit 32 bits and unmaps them by size, with null
 * standing for failure.
 */
#include "Platform/PlatformMemory.h"

#include <sys/mman.h>

namespace Platform {

void* ReserveLowMemory(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleaseLowMemory(void* memory, size_t size)
{
    if (memory) munmap(memory, size);
}

}  // namespace Platform
