/*
 * Keeps one shared set of ratios in step with the frame rate: SetFrameRate refreshes the plain
 * ones, then ApplyTimeScale the scaled ones.
 */
#include "Kordwell/app/KWFrameRate.h"

// Constant-initialised: valid before any static constructor runs.
constinit KWFrameRate g_FrameRate{};

void SetFrameRate(uint32_t rate)
{
    KWFrameRate& f = g_FrameRate;
    f.rate = rate;
    f.rateF = static_cast<float>(rate);
    f.invRate = rate ? 1.0f / f.rateF : 0.0f;
    f.rateOverA = f.rateF / f.baseA;
    // At rate 30 this is 60 / 30 = 2: each frame covers twice the step.
    f.frameFactor = f.baseA / f.rateF;
    f.rateOverB = f.rateF / f.baseB;
    f.bOverRate = f.baseB / f.rateF;
    ApplyTimeScale();
}

void ApplyTimeScale()
{
    KWFrameRate& f = g_FrameRate;
    f.scaledRateOverA = f.rateF / (f.baseA * f.timeScale);
    f.scaledAOverRate = f.baseA * f.timeScale / f.rateF;
    f.scaledRateOverB = f.rateF / (f.baseB * f.timeScale);
    f.scaledBOverRate = f.baseB * f.timeScale / f.rateF;
}
