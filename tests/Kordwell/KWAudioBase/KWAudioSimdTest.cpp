#include "Kordwell/KWAudioBase/KWAudioSimd.h"

#include <gtest/gtest.h>

#include <vector>

// Every level the processor offers gives the same results on inputs whose sums are
// exact in single precision. The lengths leave a tail after the vector loops (blocks
// of 8 for AVX2, 4 or 8 for SSE2), and a sentinel after the last element must stay.

namespace {

using KWAudioSimd::Level;

std::vector<Level> Levels()
{
    std::vector<Level> levels{KWAudioSimd::kScalar, KWAudioSimd::kSse2};
    if (KWAudioSimd::Detected() == KWAudioSimd::kAvx2) levels.push_back(KWAudioSimd::kAvx2);
    return levels;
}

constexpr float kSentinel = -777.0f;

}  // namespace

// SetActive clamps to what the processor offers and Active reports it.
TEST(KWAudioSimd, SetActiveClampsToTheDetectedLevel)
{
    const Level before = KWAudioSimd::Active();
    const Level detected = KWAudioSimd::Detected();
    EXPECT_GE(detected, KWAudioSimd::kSse2);  // every x86-64 processor has SSE2
    for (auto [asked, used] : {std::pair{KWAudioSimd::kScalar, KWAudioSimd::kScalar},
                               {KWAudioSimd::kSse2, KWAudioSimd::kSse2},
                               {KWAudioSimd::kAvx2, detected},
                               {static_cast<Level>(-1), KWAudioSimd::kScalar},
                               {static_cast<Level>(7), detected}}) {
        EXPECT_EQ(KWAudioSimd::SetActive(asked), used) << "asked " << int(asked);
        EXPECT_EQ(KWAudioSimd::Active(), used) << "asked " << int(asked);
    }
    KWAudioSimd::SetActive(before);
}

// Linear interpolation with a 10-bit fraction over a ramp whose sample k is 1024 x k:
// every output frame is its position q itself, whatever the step (below, at and
// above one source frame per output frame); the position returned is the one after
// the last frame. Stereo: left 1024 x k, right 7 - 2048 x k, so right = 7 - 2q.
TEST(KWAudioSimd, ResampleInterpolatesBetweenNeighbouringFrames)
{
    struct Row {
        uint32_t q, step, frames;
    };
    const Row rows[] = {{300, 700, 21}, {0, 1024, 19}, {513, 1024, 9}, {1000, 1500, 19}, {5, 3000, 17},
                        {1023, 1, 19},  {0, 512, 8},   {77, 2047, 1},  {0, 1000, 0}};
    std::vector<float> mono(200), stereo(400);
    for (size_t k = 0; k < mono.size(); ++k) {
        mono[k] = 1024.0f * float(k);
        stereo[2 * k] = 1024.0f * float(k);
        stereo[2 * k + 1] = 7.0f - 2048.0f * float(k);
    }
    for (Level level : Levels())
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", q " << row.q << ", step " << row.step
                                            << ", frames " << row.frames);
            std::vector<float> out(2 * row.frames + 1, kSentinel);
            EXPECT_EQ(KWAudioSimd::ResampleMono(level, mono.data(), out.data(), row.frames, row.q, row.step),
                      row.q + row.frames * row.step);
            for (uint32_t i = 0; i < row.frames; ++i) ASSERT_EQ(out[i], float(row.q + i * row.step)) << "frame " << i;
            EXPECT_EQ(out[row.frames], kSentinel);

            std::fill(out.begin(), out.end(), kSentinel);
            EXPECT_EQ(KWAudioSimd::ResampleStereo(level, stereo.data(), out.data(), row.frames, row.q, row.step),
                      row.q + row.frames * row.step);
            for (uint32_t i = 0; i < row.frames; ++i) {
                const float q = float(row.q + i * row.step);
                ASSERT_EQ(out[2 * i], q) << "frame " << i;
                ASSERT_EQ(out[2 * i + 1], 7.0f - 2.0f * q) << "frame " << i;
            }
            EXPECT_EQ(out[2 * row.frames], kSentinel);
        }
}

// Mix-down accumulation: one channel, frame-major pairs and frame-major eights, each
// accumulator plus the input times its own channel's gain.
TEST(KWAudioSimd, AddScaledAccumulatesEachChannelAtItsGain)
{
    for (Level level : Levels())
        for (uint32_t n : {0u, 3u, 8u, 11u, 19u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", n " << n);
            std::vector<float> in(n + 1);
            for (uint32_t i = 0; i <= n; ++i) in[i] = float(i) - 8.0f;

            std::vector<float> out(n + 1);
            for (uint32_t i = 0; i < n; ++i) out[i] = 100.0f + float(i);
            out[n] = kSentinel;
            KWAudioSimd::AddScaled(level, out.data(), in.data(), 0.5f, n);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], 100.0f + float(i) + (float(i) - 8.0f) * 0.5f) << i;
            EXPECT_EQ(out[n], kSentinel);

            const float gains2[2] = {0.25f, -2.0f};
            std::vector<float> acc2(2 * n + 1);
            for (uint32_t i = 0; i < 2 * n; ++i) acc2[i] = 10.0f * float(i);
            acc2[2 * n] = kSentinel;
            KWAudioSimd::AddScaled2(level, acc2.data(), in.data(), gains2, n);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(acc2[2 * i], 20.0f * float(i) + (float(i) - 8.0f) * 0.25f) << i;
                ASSERT_EQ(acc2[2 * i + 1], 20.0f * float(i) + 10.0f - (float(i) - 8.0f) * 2.0f) << i;
            }
            EXPECT_EQ(acc2[2 * n], kSentinel);

            const float gains8[8] = {1.0f, -1.0f, 0.5f, 2.0f, 0.0f, 4.0f, -0.25f, 3.0f};
            std::vector<float> acc8(8 * n + 1);
            for (uint32_t i = 0; i < 8 * n; ++i) acc8[i] = float(i);
            acc8[8 * n] = kSentinel;
            KWAudioSimd::AddScaled8(level, acc8.data(), in.data(), gains8, n);
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < 8; ++c)
                    ASSERT_EQ(acc8[8 * i + c], float(8 * i + c) + (float(i) - 8.0f) * gains8[c])
                        << "frame " << i << ", channel " << c;
            EXPECT_EQ(acc8[8 * n], kSentinel);
        }
}

// Conversion to 16-bit samples: clamped to -32768..32767, rounded to the nearest
// integer with ties to even. The table is rotated so that every value meets every
// lane of the vector blocks and the scalar tail.
TEST(KWAudioSimd, ToSamplesClampsAndRoundsToNearestEven)
{
    const std::pair<float, int16_t> table[] = {
        {0.5f, 0},           {1.5f, 2},           {2.5f, 2},         {-0.5f, 0},          {-1.5f, -2},
        {-2.5f, -2},         {0.49f, 0},          {0.51f, 1},        {-0.51f, -1},        {100.25f, 100},
        {-100.75f, -101},    {32766.5f, 32766},   {32767.4f, 32767}, {32767.6f, 32767},   {40000.0f, 32767},
        {1e9f, 32767},       {-32768.6f, -32768}, {-40000.0f, -32768}, {-1e9f, -32768}};
    const uint32_t n = std::size(table);
    for (Level level : Levels())
        for (uint32_t rotate = 0; rotate < n; ++rotate) {
            std::vector<float> in(n);
            std::vector<int16_t> out(n + 1, 12345);
            for (uint32_t i = 0; i < n; ++i) in[i] = table[(i + rotate) % n].first;
            KWAudioSimd::ToSamples(level, in.data(), out.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], table[(i + rotate) % n].second)
                    << "level " << level << ", input " << in[i] << " at " << i;
            EXPECT_EQ(out[n], 12345) << "level " << level;
        }
}

// Frames of eight floats become frames of six samples: the last two channels of each
// frame are dropped and nothing is written past the last frame's six.
TEST(KWAudioSimd, ToSamples8To6KeepsTheFirstSixChannels)
{
    for (Level level : Levels())
        for (uint32_t frames : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", frames " << frames);
            std::vector<float> in(8 * frames);
            for (uint32_t i = 0; i < frames; ++i) {
                const float frame[8] = {float(i) + 0.4f, -2.5f,   1.5f * float(i), 50000.0f,
                                        -50000.0f,       -0.6f - float(i), 9999.0f, -9999.0f};
                std::copy(std::begin(frame), std::end(frame), in.begin() + 8 * i);
            }
            std::vector<int16_t> out(6 * frames + 2, 12345);
            KWAudioSimd::ToSamples8To6(level, in.data(), out.data(), frames);
            const int16_t third[5] = {0, 2, 3, 4, 6};  // 1.5 x frame, ties to even
            for (uint32_t i = 0; i < frames; ++i) {
                const std::vector<int16_t> expected = {int16_t(i), -2,     third[i],
                                                       32767,      -32768, int16_t(-1 - int(i))};
                EXPECT_EQ(std::vector<int16_t>(out.begin() + 6 * i, out.begin() + 6 * i + 6), expected)
                    << "frame " << i;
            }
            EXPECT_EQ(out[6 * frames], 12345);
            EXPECT_EQ(out[6 * frames + 1], 12345);
        }
}

// The scalar and SSE2 levels round the product and then the sum; the AVX2 level fuses
// them into one rounding. With x = gain = 1 + 2^-12 and an accumulator of -1 the exact
// result is 2^-11 + 2^-24: the product alone rounds to 1 + 2^-11 (a tie, to even), so
// two roundings give 2^-11. One whole vector block of each form.
TEST(KWAudioSimd, OnlyTheAvx2LevelFusesTheMultiplyAdd)
{
    const float x = 1.0f + 0x1p-12f;
    const float gains[8] = {x, x, x, x, x, x, x, x};
    const std::vector<float> in(8, x);
    for (Level level : Levels()) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const float expected = level == KWAudioSimd::kAvx2 ? 0x1p-11f + 0x1p-24f : 0x1p-11f;
        std::vector<float> acc(8, -1.0f);
        KWAudioSimd::AddScaled(level, acc.data(), in.data(), x, 8);
        EXPECT_EQ(acc, std::vector<float>(8, expected)) << "one channel";
        std::fill(acc.begin(), acc.end(), -1.0f);
        KWAudioSimd::AddScaled2(level, acc.data(), in.data(), gains, 4);
        EXPECT_EQ(acc, std::vector<float>(8, expected)) << "pairs";
        std::fill(acc.begin(), acc.end(), -1.0f);
        KWAudioSimd::AddScaled8(level, acc.data(), in.data(), gains, 1);
        EXPECT_EQ(acc, std::vector<float>(8, expected)) << "eights";
    }
}
