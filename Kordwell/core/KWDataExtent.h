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
};
