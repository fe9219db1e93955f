#pragma once
// Memory the engine heaps reserve from the system.
#include <cstddef>

namespace Platform {

// Reserves size bytes of zeroed read-write memory below 2 GiB, so that every address in
// it fits a 32-bit word; null when the system has none to give.
void* ReserveLowMemory(size_t size);
// Returns memory that ReserveLowMemory gave, with the size it was asked for.
void ReleaseLowMemory(void* memory, size_t size);

}  // namespace Platform
