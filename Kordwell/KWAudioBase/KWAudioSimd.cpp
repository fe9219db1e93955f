/*
 * Holds the mixer's inner loops, which add scaled input to an accumulator, resample by linear
 * interpolation and convert floats to 16-bit samples, in scalar, SSE2 and partly AVX2 forms. The
 * public functions at the end pick a form from the level the caller passes; they don't consult the
 * active level themselves. That level is one process-wide atomic, which starts at what the
 * processor supports and can be lowered through SetActive. Most vector loops hand their leftover
 * elements to the scalar form, so counts need not be multiples of the vector width.
 */
#include "Kordwell/KWAudioBase/KWAudioSimd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace KWAudioSimd {

namespace {

// Turns the 10-bit fraction into 0 up to just under 1. A power of two, so the scaling itself adds
// no rounding error.
constexpr float kScale = 1.0f / 1024.0f;

// The AVX2 forms are compiled for FMA as well, so both features have to be present. SSE2 is the
// floor because every x86-64 processor has it.
Level Detect()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kAvx2;
    return kSse2;
}

// A function-local static is set up on first use, thread-safely, so callers running during static
// initialisation already get a valid level.
std::atomic<int>& ActiveLevel()
{
    static std::atomic<int> level{Detected()};
    return level;
}

// Clamping comes first because the narrowing cast would otherwise wrap: 40000 becomes 32767. lrint
// follows the current rounding mode, by default to nearest even, so 2.5 gives 2.
inline int16_t ToSample(float v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f))); }

// ----- Scalar forms (level kScalar, and the tails of the vector loops) -----

void AddScaledScalar(float* __restrict out, const float* __restrict in, float gain, uint32_t n)
{
    // __restrict promises the compiler that input and output don't overlap, so callers must keep
    // the two apart.
    for (uint32_t i = 0; i < n; ++i) out[i] += in[i] * gain;
}

// Spreads one mono input over interleaved pairs, so acc holds 2 * n floats.
void AddScaled2Scalar(float* __restrict acc, const float* __restrict in, const float* gains, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        acc[2 * i] += in[i] * gains[0];
        acc[2 * i + 1] += in[i] * gains[1];
    }
}

void AddScaled8Scalar(float* __restrict acc, const float* __restrict in, const float* gains, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < 8; ++c) acc[8 * i + c] += in[i] * gains[c];
}

// Returns the position after the last frame with its whole part still in it; the caller masks it.
// From q = 0 with step 512, four frames read positions 0, 0.5, 1 and 1.5, and 2048 comes back. The
// input has to reach one frame beyond the last k, even when the fraction there is 0.
uint32_t ResampleMonoScalar(const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t k = q >> 10;
        out[i] = in[k] + (in[k + 1] - in[k]) * static_cast<float>(q & 1023) * kScale;
        q += step;
    }
    return q;
}

uint32_t ResampleStereoScalar(const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t k = (q >> 10) * 2;
        const float t = static_cast<float>(q & 1023) * kScale;
        out[2 * i] = in[k] + (in[k + 2] - in[k]) * t;
        out[2 * i + 1] = in[k + 1] + (in[k + 3] - in[k + 1]) * t;
        q += step;
    }
    return q;
}

// ----- SSE2 -----

void AddScaledSse2(float* out, const float* in, float gain, uint32_t n)
{
    const __m128 g = _mm_set1_ps(gain);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(_mm_loadu_ps(in + i), g)));
        _mm_storeu_ps(out + i + 4, _mm_add_ps(_mm_loadu_ps(out + i + 4), _mm_mul_ps(_mm_loadu_ps(in + i + 4), g)));
    }
    // Takes the last 0 to 7 elements: for n = 19 the loop covers 16 and this covers 3.
    AddScaledScalar(out + i, in + i, gain, n - i);
}

void AddScaled2Sse2(float* acc, const float* in, const float* gains, uint32_t n)
{
    const __m128 g = _mm_setr_ps(gains[0], gains[1], gains[0], gains[1]);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        float* a = acc + 2 * i;
        // Unpacking x with itself gives x0 x0 x1 x1, which lines up with the gains g0 g1 g0 g1, so
        // each product lands in its interleaved place.
        _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(_mm_unpacklo_ps(x, x), g)));
        _mm_storeu_ps(a + 4, _mm_add_ps(_mm_loadu_ps(a + 4), _mm_mul_ps(_mm_unpackhi_ps(x, x), g)));
    }
    AddScaled2Scalar(acc + 2 * i, in + i, gains, n - i);
}

void AddScaled8Sse2(float* acc, const float* in, const float* gains, uint32_t n)
{
    // One input sample fills exactly two vectors of the eight-channel frame, so there is no tail
    // to handle.
    const __m128 lo = _mm_loadu_ps(gains), hi = _mm_loadu_ps(gains + 4);
    for (uint32_t i = 0; i < n; ++i) {
        const __m128 x = _mm_set1_ps(in[i]);
        float* a = acc + 8 * size_t(i);
        _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(x, lo)));
        _mm_storeu_ps(a + 4, _mm_add_ps(_mm_loadu_ps(a + 4), _mm_mul_ps(x, hi)));
    }
}

uint32_t ResampleMonoSse2(const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    const __m128 scale = _mm_set1_ps(kScale);
    const __m128i mask = _mm_set1_epi32(1023);
    const __m128i advance = _mm_set1_epi32(static_cast<int>(4 * step));
    // Each lane holds its own position, one step apart, and all move on by four steps per round.
    // With q = 100 and step 1500 the lanes are 100, 1600, 3100 and 4600, giving k = 0, 1, 3, 4 and
    // fractions 100, 576, 28, 504.
    __m128i qv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(q)),
                               _mm_setr_epi32(0, static_cast<int>(step), static_cast<int>(2 * step),
                                              static_cast<int>(3 * step)));
    uint32_t i = 0;
    alignas(16) uint32_t k[4];
    for (; i + 4 <= frames; i += 4) {
        // SSE2 has no gather instruction, so the indices go through memory and the samples are
        // fetched one at a time.
        _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_srli_epi32(qv, 10));
        const __m128 a = _mm_setr_ps(in[k[0]], in[k[1]], in[k[2]], in[k[3]]);
        const __m128 b = _mm_setr_ps(in[k[0] + 1], in[k[1] + 1], in[k[2] + 1], in[k[3] + 1]);
        const __m128 f = _mm_cvtepi32_ps(_mm_and_si128(qv, mask));
        _mm_storeu_ps(out + i, _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), scale)));
        qv = _mm_add_epi32(qv, advance);
    }
    // The scalar tail resumes at the position of output frame i, and its return value therefore
    // covers the whole run.
    return ResampleMonoScalar(in, out + i, frames - i, q + i * step, step);
}

uint32_t ResampleStereoSse2(const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    const __m128 scale = _mm_set1_ps(kScale);
    uint32_t i = 0;
    for (; i + 2 <= frames; i += 2) {
        const uint32_t q1 = q + step;
        const float* p0 = in + (q >> 10) * 2;
        const float* p1 = in + (q1 >> 10) * 2;
        // Each half-load fetches one left and right pair, so a holds the frames at p0 and p1 and b
        // the frames right after them. The fraction is doubled up in t to match that layout.
        const __m128 a = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p0))),
                                      reinterpret_cast<const __m64*>(p1));
        const __m128 b = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p0 + 2))),
                                      reinterpret_cast<const __m64*>(p1 + 2));
        const __m128 t = _mm_mul_ps(_mm_setr_ps(static_cast<float>(q & 1023), static_cast<float>(q & 1023),
                                                static_cast<float>(q1 & 1023), static_cast<float>(q1 & 1023)),
                                    scale);
        _mm_storeu_ps(out + 2 * i, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)));
        q = q1 + step;
    }
    return ResampleStereoScalar(in, out + 2 * i, frames - i, q, step);
}

// The clamp has to precede the conversion: a float beyond the 32-bit range converts to the most
// negative integer, which would pack to -32768 even for a loud positive value. Rounding follows
// the current mode, as lrint does in ToSample.
inline __m128i Convert8(const float* in)
{
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in), lo), hi));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + 4), lo), hi));
    return _mm_packs_epi32(a, b);
}

void ToSamplesSse2(const float* in, int16_t* out, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Convert8(in + i));
    for (; i < n; ++i) out[i] = ToSample(in[i]);
}

void ToSamples8To6Sse2(const float* in, int16_t* out, uint32_t frames)
{
    // Each frame stores eight samples, the last two overwritten by the next frame;
    // the last frame stores its six alone.
    uint32_t i = 0;
    // Writing the test as i + 1 < frames keeps zero frames from wrapping round. With two frames,
    // the first store fills samples 0 to 7 and the second frame rewrites 6 and 7; a full store for
    // that last frame would run past the 12 samples of output.
    for (; i + 1 < frames; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6 * size_t(i)), Convert8(in + 8 * size_t(i)));
    for (; i < frames; ++i)
        for (int c = 0; c < 6; ++c) out[6 * size_t(i) + c] = ToSample(in[8 * size_t(i) + c]);
}

// ----- AVX2 and FMA -----

__attribute__((target("avx2,fma"))) void AddScaledAvx2(float* out, const float* in, float gain, uint32_t n)
{
    const __m256 g = _mm256_set1_ps(gain);
    uint32_t i = 0;
    // The fused form rounds once where a separate multiply and add round twice, so results can
    // differ from the SSE2 form in the last bit.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(_mm256_loadu_ps(in + i), g, _mm256_loadu_ps(out + i)));
    AddScaledScalar(out + i, in + i, gain, n - i);
}

__attribute__((target("avx2,fma"))) void AddScaled2Avx2(float* acc, const float* in, const float* gains,
                                                         uint32_t n)
{
    const __m256 g = _mm256_setr_ps(gains[0], gains[1], gains[0], gains[1], gains[0], gains[1], gains[0], gains[1]);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        // The high half is the first argument, so the lanes run x0 x0 x1 x1 x2 x2 x3 x3, four
        // stereo frames in order.
        const __m256 xx = _mm256_set_m128(_mm_unpackhi_ps(x, x), _mm_unpacklo_ps(x, x));
        float* a = acc + 2 * i;
        _mm256_storeu_ps(a, _mm256_fmadd_ps(xx, g, _mm256_loadu_ps(a)));
    }
    AddScaled2Scalar(acc + 2 * i, in + i, gains, n - i);
}

__attribute__((target("avx2,fma"))) void AddScaled8Avx2(float* acc, const float* in, const float* gains,
                                                         uint32_t n)
{
    // The eight gains fill one vector, so each input sample takes a single multiply-add.
    const __m256 g = _mm256_loadu_ps(gains);
    for (uint32_t i = 0; i < n; ++i) {
        float* a = acc + 8 * size_t(i);
        _mm256_storeu_ps(a, _mm256_fmadd_ps(_mm256_set1_ps(in[i]), g, _mm256_loadu_ps(a)));
    }
}

__attribute__((target("avx2,fma"))) uint32_t ResampleMonoAvx2(const float* in, float* out, uint32_t frames,
                                                               uint32_t q, uint32_t step)
{
    const __m256 scale = _mm256_set1_ps(kScale);
    const __m256i mask = _mm256_set1_epi32(1023);
    const __m256i advance = _mm256_set1_epi32(static_cast<int>(8 * step));
    __m256i qv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(q)),
                                  _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    uint32_t i = 0;
    if (step <= 1024) {
        // Not faster than the input: eight frames read from nine neighbouring input
        // samples, picked by permutes in place of gathers.
        for (; i + 8 <= frames; i += 8) {
            // Lane indices relative to k0 never exceed 7, since at most (1023 + 7 * 1024) >> 10 is
            // added. With q = 1000 and step 512 they are 0, 1, 1, 2, 2, 3, 3, 4. The two loads
            // touch in[k0] to in[k0 + 8] even when a slow step uses fewer, so that memory has to
            // be readable.
            const uint32_t k0 = (q + i * step) >> 10;
            const __m256i k = _mm256_sub_epi32(_mm256_srli_epi32(qv, 10), _mm256_set1_epi32(static_cast<int>(k0)));
            const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(in + k0), k);
            const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(in + k0 + 1), k);
            const __m256 f = _mm256_cvtepi32_ps(_mm256_and_si256(qv, mask));
            _mm256_storeu_ps(out + i, _mm256_fmadd_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), f), scale, a));
            qv = _mm256_add_epi32(qv, advance);
        }
    }
    // For faster steps the eight frames may lie further apart than one vector load spans, hence
    // the gathers; their scale of 4 is the size of a float. After the slow path fewer than eight
    // frames remain, so this loop is then skipped.
    for (; i + 8 <= frames; i += 8) {
        const __m256i k = _mm256_srli_epi32(qv, 10);
        const __m256 a = _mm256_i32gather_ps(in, k, 4);
        const __m256 b = _mm256_i32gather_ps(in + 1, k, 4);
        const __m256 f = _mm256_cvtepi32_ps(_mm256_and_si256(qv, mask));
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), f), scale, a));
        qv = _mm256_add_epi32(qv, advance);
    }
    return ResampleMonoScalar(in, out + i, frames - i, q + i * step, step);
}

}  // namespace

Level Detected()
{
    // The processor is queried once and the answer kept for later calls.
    static const Level level = Detect();
    return level;
}

// Relaxed order is enough, as the level stands alone and no other data is published through it.
Level Active() { return static_cast<Level>(ActiveLevel().load(std::memory_order_relaxed)); }

Level SetActive(Level level)
{
    // The clamp relies on the levels ascending from kScalar. Asking for kAvx2 where only SSE2 was
    // detected sets and returns kSse2, so callers should go by the result.
    const Level use = std::clamp(level, kScalar, Detected());
    ActiveLevel().store(use, std::memory_order_relaxed);
    return use;
}

// The level is taken as given here and in the functions below, so it must not exceed Detected():
// running AVX2 code on a processor without it raises an illegal instruction.
void AddScaled(Level level, float* out, const float* in, float gain, uint32_t n)
{
    if (level == kAvx2) return AddScaledAvx2(out, in, gain, n);
    if (level == kSse2) return AddScaledSse2(out, in, gain, n);
    AddScaledScalar(out, in, gain, n);
}

void AddScaled2(Level level, float* acc, const float* in, const float gains[2], uint32_t n)
{
    if (level == kAvx2) return AddScaled2Avx2(acc, in, gains, n);
    if (level == kSse2) return AddScaled2Sse2(acc, in, gains, n);
    AddScaled2Scalar(acc, in, gains, n);
}

void AddScaled8(Level level, float* acc, const float* in, const float gains[8], uint32_t n)
{
    if (level == kAvx2) return AddScaled8Avx2(acc, in, gains, n);
    if (level == kSse2) return AddScaled8Sse2(acc, in, gains, n);
    AddScaled8Scalar(acc, in, gains, n);
}

uint32_t ResampleMono(Level level, const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    if (level == kAvx2) return ResampleMonoAvx2(in, out, frames, q, step);
    if (level == kSse2) return ResampleMonoSse2(in, out, frames, q, step);
    return ResampleMonoScalar(in, out, frames, q, step);
}

uint32_t ResampleStereo(Level level, const float* in, float* out, uint32_t frames, uint32_t q, uint32_t step)
{
    // Stereo resampling has no AVX2 form, so both vector levels share the SSE2 one.
    if (level != kScalar) return ResampleStereoSse2(in, out, frames, q, step);
    return ResampleStereoScalar(in, out, frames, q, step);
}

void ToSamples(Level level, const float* in, int16_t* out, uint32_t n)
{
    if (level != kScalar) return ToSamplesSse2(in, out, n);
    for (uint32_t i = 0; i < n; ++i) out[i] = ToSample(in[i]);
}

void ToSamples8To6(Level level, const float* in, int16_t* out, uint32_t frames)
{
    // Drops the last two channels of each eight-channel frame. Both vector levels use the SSE2
    // form, whose overlapping stores need the output written in ascending frame order.
    if (level != kScalar) return ToSamples8To6Sse2(in, out, frames);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c) out[6 * size_t(i) + c] = ToSample(in[8 * size_t(i) + c]);
}

}  // namespace KWAudioSimd
