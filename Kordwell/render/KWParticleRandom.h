#pragma once
// Stand-in for the particle code's shared random state (the particles work builds it):
// one 32-bit state, 1 at start, stepped as state x 1664525 + 1013904223, shared with
// game code.
#include <cstdint>

class KWParticleRandom {
public:
    static uint32_t GetState() { return s_State; }
    static void SetState(uint32_t state) { s_State = state; }
    // One step; returns the new state.
    static uint32_t Step() { return s_State = s_State * 1664525u + 1013904223u; }

private:
    static inline uint32_t s_State = 1;
};
