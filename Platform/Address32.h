#pragma once
// The one place where addresses become 32-bit words and back.
//
// Engine records keep addresses in 32-bit fields (heap block headers, tag records,
// tables inside loaded files, audio command words). The program keeps everything
// such a field can point at below 4 GiB: its code and statics (linked without
// position independence) and the engine heaps (reserved below 2 GiB). Every store
// goes through ToAddr32, which stops the program with a clear message when an
// address does not fit; every load goes through FromAddr32.
#include <cstdint>

namespace Platform {

[[noreturn]] void Addr32Overflow(const void* p);

inline uint32_t ToAddr32(const void* p)
{
    const auto v = reinterpret_cast<uintptr_t>(p);
    if (v > 0xFFFFFFFFu) Addr32Overflow(p);
    return static_cast<uint32_t>(v);
}

template <typename T = void>
inline T* FromAddr32(uint32_t w)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(w));
}

}  // namespace Platform
