#pragma once
// The engine's pseudo-random generator: state x 214013 + 2531011, stepped twice a draw.
#include <cstdint>

class KWRandom {
public:
    constexpr explicit KWRandom(uint32_t seed = 0) : m_State(seed) {}

    void Seed(uint32_t value) { m_State = value; }
    uint32_t GetState() const { return m_State; }
    // The high 16 bits of the first new state in bits 16-31, of the second in bits 0-15.
    uint32_t Next()
    {
        const uint32_t s1 = m_State * 214013u + 2531011u;
        const uint32_t s2 = s1 * 214013u + 2531011u;
        m_State = s2;
        return (s1 & 0xFFFF0000u) | (s2 >> 16);
    }
    // In [0, 1): (Next >> 1) x 2^-31.
    float NextFloat() { return ToUnitFloat(Next()); }
    // (draw >> 1) x 2^-31 as a float. Draws near the top would round to 1.0f; they give
    // the largest float below 1, so the result stays below 1 as callers rely on.
    static float ToUnitFloat(uint32_t draw)
    {
        const float f = static_cast<float>(draw >> 1) * 4.656613e-10f;
        return f < 1.0f ? f : 0x1.fffffep-1f;
    }

private:
    uint32_t m_State;
};

// The shared generator: starts at 2389 and is never reseeded by the engine, so its
// sequence is the same at every program start.
extern constinit KWRandom g_Random;
