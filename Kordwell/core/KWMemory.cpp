// Temporary allocation through the C runtime until the engine heaps exist.
#include "Kordwell/core/KWMemory.h"

#include <cstdlib>
#include <new>

void* MemAlloc(uint32_t size, uint32_t flags)
{
    static const uint32_t kAlign[8] = {16, 32, 64, 128, 1024, 2048, 8192, 16};
    uint32_t a = kAlign[flags & KW_ALLOC_ALIGN_MASK];
    size_t n = (size + a - 1) / a * a;
    return std::aligned_alloc(a, n ? n : a);
}

void* MemRealloc(void* data, uint32_t size) { return std::realloc(data, size); }

void MemFree(void* data) { std::free(data); }

void* KWObject::operator new(std::size_t size)
{
    void* p = MemAlloc(static_cast<uint32_t>(size), 0);
    if (!p) throw std::bad_alloc();
    return p;
}

void* KWObject::operator new(std::size_t size, uint32_t flags)
{
    void* p = MemAlloc(static_cast<uint32_t>(size), flags);
    if (!p) throw std::bad_alloc();
    return p;
}

void KWObject::operator delete(void* p) noexcept { MemFree(p); }
void KWObject::operator delete(void* p, uint32_t) noexcept { MemFree(p); }
