#pragma once
// KWDataExtent: the bytes of a loaded image, [begin, end). Everything that reads loaded
// data (hash-code tables, offset tables, geometry objects) checks what it reads against
// the extent first, so a malformed file can never make it read outside.
#include <cstddef>
#include <cstdint>

struct KWDataExtent {
    const void* begin = nullptr;
    const void* end = nullptr;

    // True when [p, p + size) lies inside the extent.
    bool Contains(const void* p, size_t size) const
    {
        const auto b = reinterpret_cast<uintptr_t>(begin), e = reinterpret_cast<uintptr_t>(end);
        const auto a = reinterpret_cast<uintptr_t>(p);
        return a >= b && a <= e && size <= e - a;
    }

    // The address `offset` bytes from `from` (a self-relative offset of loaded data) when
    // [from + offset, + size) lies inside the extent, else null. The sum is formed and
    // compared as a number, so no pointer exists until it is known to lie inside: an
    // offset from a malformed file never overflows a pointer.
    template <typename T = uint8_t>
    const T* At(const void* from, int64_t offset, size_t size = sizeof(T)) const
    {
        const auto b = int64_t(reinterpret_cast<uintptr_t>(begin)), e = int64_t(reinterpret_cast<uintptr_t>(end));
        int64_t a;
        if (__builtin_add_overflow(int64_t(reinterpret_cast<uintptr_t>(from)), offset, &a)) return nullptr;
        if (a < b || a > e || size > uint64_t(e - a)) return nullptr;
        return reinterpret_cast<const T*>(uintptr_t(a));
    }
};
