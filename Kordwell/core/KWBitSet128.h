#pragma once
// A set of 128 bits in four 32-bit words: bit n lives in word n / 32 at bit n % 32.
// The same rule serves longer word arrays through KWBitTest/KWBitSet/KWBitClear.
#include <cassert>
#include <cstdint>

inline bool KWBitTest(const uint32_t* words, int n) { return (words[n >> 5] >> (n & 31)) & 1u; }
inline void KWBitSet(uint32_t* words, int n) { words[n >> 5] |= 1u << (n & 31); }
inline void KWBitClear(uint32_t* words, int n) { words[n >> 5] &= ~(1u << (n & 31)); }

struct KWBitSet128 {
    uint32_t m_Words[4] = {};

    void Set(int n)
    {
        assert(n >= 0 && n < 128);
        KWBitSet(m_Words, n);
    }
    void Clear(int n)
    {
        assert(n >= 0 && n < 128);
        KWBitClear(m_Words, n);
    }
    bool Test(int n) const
    {
        assert(n >= 0 && n < 128);
        return KWBitTest(m_Words, n);
    }
    bool IsAnySet() const { return (m_Words[0] | m_Words[1] | m_Words[2] | m_Words[3]) != 0; }
    // Sets the bits from the lower of a and b up to, not including, the higher; the
    // single bit a when they are equal.
    void SetRange(int a, int b)
    {
        if (a == b) {
            Set(a);
            return;
        }
        const int lo = a < b ? a : b, hi = a < b ? b : a;
        for (int n = lo; n < hi; ++n) Set(n);
    }
};
