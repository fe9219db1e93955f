#pragma once
// Vector forms of the mixer's inner loops (resampling, mix-down, conversion to
// 16-bit samples). SSE2 is the base of every x86-64 processor; AVX2 with FMA is
// used where the processor has it, chosen at run time. The scalar loops in the
// sample sources and the mixer stay: level kScalar runs them, and tests compare
// the vector forms against them.
//
// The vector forms do the same sums in the same order; only the fused
// multiply-adds of the AVX2 level round once where the scalar code rounds twice,
// so the 16-bit output may differ from the scalar path's by one step.
#include <cstdint>

namespace KWAudioSimd {

enum Level : int { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The best level the processor offers.
Level Detected();
// The level the mixer and the sample sources use: the detected one unless set.
Level Active();
// Sets the level in use (at most the detected one); returns the level now in use.
Level SetActive(Level level);

// out[i] += in[i] x gain, i < n.
void AddScaled(Level level, float* out, const float* in, float gain, uint32_t n);
// Frame-major accumulators of 2 channels: acc[2i + c] += in[i] x gains[c].
void AddScaled2(Level level, float* acc, const float* in, const float gains[2], uint32_t n);
// Frame-major accumulators of 8 channels: acc[8i + c] += in[i] x gains[c].
void AddScaled8(Level level, float* acc, const float* in, const float gains[8], uint32_t n);

// Linear interpolation with a 10-bit fraction, as the sample sources do it:
// position q (10.10 fixed point) advances by step per output frame. Returns the
// position after the last frame. The vector forms may read up to eight floats
// past the last input sample interpolated (never used); the decode buffer has
// room for them.
uint32_t ResampleMono(Level level, const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step);
uint32_t ResampleStereo(Level level, const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step);

// out[i] = in[i] clamped to 16 bits and rounded to the nearest integer (ties to
// even), i < n.
void ToSamples(Level level, const float* in, int16_t* out, uint32_t n);
// Frames of 8 floats to frames of 6 samples (the first six channels of each).
void ToSamples8To6(Level level, const float* in, int16_t* out, uint32_t frames);

}  // namespace KWAudioSimd
