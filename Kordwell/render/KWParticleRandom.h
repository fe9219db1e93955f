#pragma once
// KWParticleRandom: the generator shared by the particle code and some game code, one
// 32-bit state stepped as state x 1664525 + 1013904223. The state starts at 1 and is
// never reseeded by the engine; the order of draws therefore depends on everything
// that ran before in the frame.
#include <cstdint>

class KWParticleRandom {
public:
    // One step; the new state.
    static uint32_t Step()
    {
        s_State = s_State * 1664525u + 1013904223u;
        return s_State;
    }
    // After a step: (state >> 1) x 2^-30 - 1, in [-1, 1). The top draws would round to
    // 1.0f; they give the largest float below 1.
    static float Signed()
    {
        const float f = float(double(Step() >> 1) * 0x1p-30 - 1.0);
        return f < 1.0f ? f : 0x1.fffffep-1f;
    }
    // After a step: (state >> 1) x 100 / 2^31, in [0, 100].
    static float Percent() { return float(double(Step() >> 1) * 100.0 * 0x1p-31); }
    // After a step: (state >> 1) x n / 2^31, an index below n.
    static uint32_t Index(uint32_t n) { return uint32_t((uint64_t(Step() >> 1) * n) >> 31); }

    static uint32_t GetState() { return s_State; }
    static void SetState(uint32_t state) { s_State = state; }

private:
    static uint32_t s_State;
};
