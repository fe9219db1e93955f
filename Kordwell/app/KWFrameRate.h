#pragma once
// Process-wide frame-rate values, recomputed on every rate change. Every per-frame
// step of the engine and the game multiplies by the frame factor (60 / rate).
#include <cstdint>

struct KWFrameRate {
    float baseA = 60.0f;      // base rate A, constant of the formulas
    float baseB = 60.0f;      // base rate B
    uint32_t minRate = 30;    // lower bound of the adaptive pacer
    uint32_t maxRate = 60;    // upper bound of the adaptive pacer
    uint32_t rate = 60;       // N, the current rate
    float rateF = 60.0f;      // N as float
    float invRate = 1.0f / 60.0f;  // 1/N (0 when N is 0)
    float rateOverA = 1.0f;   // N/A
    float frameFactor = 1.0f; // A/N
    float rateOverB = 1.0f;   // N/B
    float bOverRate = 1.0f;   // B/N
    float timeScale = 1.0f;   // s; nothing in the system changes it
    float scaledRateOverA = 1.0f;  // N/(A*s)
    float scaledAOverRate = 1.0f;  // A*s/N
    float scaledRateOverB = 1.0f;  // N/(B*s)
    float scaledBOverRate = 1.0f;  // B*s/N
};

extern KWFrameRate g_FrameRate;

// Sets the current rate N and recomputes every derived value, then ApplyTimeScale.
void SetFrameRate(uint32_t rate);
// Recomputes the time-scaled values from N, the bases and the time scale.
void ApplyTimeScale();
