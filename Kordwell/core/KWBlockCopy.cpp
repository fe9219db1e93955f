#include "Kordwell/core/KWBlockCopy.h"

#include <cstdint>
#include <cstring>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace {

bool s_HasMmx = false;
bool s_HasSse = false;
bool s_HasSse2 = false;

inline __m64 Load8(const uint8_t* p)
{
    __m64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}

inline void Store8(uint8_t* p, __m64 v) { __builtin_memcpy(p, &v, 8); }

inline void Stream8(uint8_t* p, __m64 v) { _mm_stream_pi(reinterpret_cast<__m64*>(p), v); }

// A read of one byte that the compiler keeps: it brings the line into the cache.
inline void Touch(const uint8_t* p) { (void)*static_cast<const volatile uint8_t*>(p); }

inline void CopyBlockCached(uint8_t* d, const uint8_t* s)
{
    const __m64 a = Load8(s), b = Load8(s + 8), c = Load8(s + 16), e = Load8(s + 24);
    const __m64 f = Load8(s + 32), g = Load8(s + 40), h = Load8(s + 48), i = Load8(s + 56);
    Store8(d, a), Store8(d + 8, b), Store8(d + 16, c), Store8(d + 24, e);
    Store8(d + 32, f), Store8(d + 40, g), Store8(d + 48, h), Store8(d + 56, i);
}

inline void CopyBlockStreamed(uint8_t* d, const uint8_t* s)
{
    const __m64 a = Load8(s), b = Load8(s + 8), c = Load8(s + 16), e = Load8(s + 24);
    const __m64 f = Load8(s + 32), g = Load8(s + 40), h = Load8(s + 48), i = Load8(s + 56);
    Stream8(d, a), Stream8(d + 8, b), Stream8(d + 16, c), Stream8(d + 24, e);
    Stream8(d + 32, f), Stream8(d + 40, g), Stream8(d + 48, h), Stream8(d + 56, i);
}

// n/4 four-byte words, then n mod 4 bytes.
inline void CopyWordsThenBytes(uint8_t* d, const uint8_t* s, size_t n)
{
    for (size_t w = n / 4; w; --w, d += 4, s += 4) std::memcpy(d, s, 4);
    for (size_t r = n % 4; r; --r) *d++ = *s++;
}

}  // namespace

void* FastBlockCopy(void* dest, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    size_t blocks = n / 64;
    if (blocks) {
        while (blocks) {
            const size_t group = blocks < 64 ? blocks : 64;
            // Read the group into the cache first.
            for (size_t i = 0; i < group; ++i) {
                const uint8_t* p = s + i * 64;
                _mm_prefetch(reinterpret_cast<const char*>(p + 64), _MM_HINT_NTA);
                _mm_prefetch(reinterpret_cast<const char*>(p + 96), _MM_HINT_NTA);
                Touch(p);
            }
            for (size_t i = 0; i < group; ++i, d += 64, s += 64) CopyBlockStreamed(d, s);
            blocks -= group;
        }
        _mm_empty();
        // Non-temporal stores are weakly ordered: make them visible before returning.
        _mm_sfence();
    }
    for (size_t r = n % 64; r; --r) *d++ = *s++;
    return dest;
}

void* FastBlockCopyAlt(void* dest, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    if (n < 64) {
        CopyWordsThenBytes(d, s, n);
        return dest;
    }
    if (!(n > 32768 && n <= 65536)) {
        const size_t lead = (8 - (reinterpret_cast<uintptr_t>(d) & 7)) & 7;
        for (size_t i = 0; i < lead; ++i) *d++ = *s++;
        n -= lead;
    }
    size_t blocks = n / 64;
    constexpr size_t kPrefetch = 568;
    if (blocks < 1024) {
        for (; blocks; --blocks, d += 64, s += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_NTA);
            CopyBlockCached(d, s);
        }
    } else {
        if (blocks >= 3152) {
            // 8 KB chunks: read the chunk backwards, one byte every 64, then stream it out.
            constexpr size_t kChunk = 128;
            for (; blocks >= kChunk; blocks -= kChunk) {
                for (size_t i = kChunk; i-- > 0;) Touch(s + i * 64);
                for (size_t i = 0; i < kChunk; ++i, d += 64, s += 64) CopyBlockStreamed(d, s);
            }
        }
        for (; blocks; --blocks, d += 64, s += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_NTA);
            CopyBlockStreamed(d, s);
        }
    }
    CopyWordsThenBytes(d, s, n % 64);
    _mm_empty();
    _mm_sfence();
    return dest;
}

// Measured with bench/BlockCopyBench.cpp: the C library's copy, which uses the widest
// vector moves and string instructions the processor offers, beats both 8-byte MMX
// routines at every length from 64 bytes to 64 MB (the MMX routines reach 0.15-0.3 of
// its speed up to 256 KB and 0.4-0.85 above). Every processor with SSE2 (every x86-64
// processor) therefore copies through the C library; the MMX routines remain the
// choice of the older feature sets.
void SetBlockCopyFeatures(bool mmx, bool sse, bool sse2)
{
    s_HasMmx = mmx;
    s_HasSse = sse;
    s_HasSse2 = sse2;
}

void* KWBlockCopy(void* dest, const void* src, size_t n)
{
    if (s_HasSse2) return std::memcpy(dest, src, n);
    if (s_HasSse) return FastBlockCopy(dest, src, n);
    if (s_HasMmx) return FastBlockCopyAlt(dest, src, n);
    return std::memcpy(dest, src, n);
}
