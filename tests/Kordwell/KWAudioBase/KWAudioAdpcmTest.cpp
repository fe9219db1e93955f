#include "Kordwell/KWAudioBase/KWAudioAdpcm.h"
#include "tests/support/ImaAdpcmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::vector<float> TableDecode(const std::vector<uint8_t>& data, uint32_t channels)
{
    const uint32_t frames = static_cast<uint32_t>(data.size() / (32 * channels)) * 56;
    std::vector<float> out(static_cast<size_t>(frames) * channels, -1.0f);
    DecodeImaAdpcmBlock(data.data(), out.data(), frames, channels);
    return out;
}

}  // namespace

// Every table entry against the per-nibble formula: a block whose first nibble is
// the one under test, from every step index, with the rest of the block following.
TEST(KWAudioAdpcm, TableDecoderMatchesReferenceForEveryIndexAndNibble)
{
    for (uint8_t index = 0; index <= 88; ++index)
        for (uint8_t nibble = 0; nibble < 16; ++nibble) {
            uint8_t nibbles[56];
            for (int i = 0; i < 56; ++i) nibbles[i] = static_cast<uint8_t>((nibble + 5 * i) & 15);
            const auto block = ImaAdpcmBuilder::Block(-1234, index, nibbles);
            ASSERT_EQ(TableDecode(block, 1), ImaAdpcmBuilder::Decode(block.data(), block.size(), 1))
                << "index " << int(index) << " nibble " << int(nibble);
        }
}

TEST(KWAudioAdpcm, RandomBlocksMatchReferenceMonoAndStereo)
{
    std::mt19937 rng(1234);
    for (uint32_t channels : {1u, 2u}) {
        std::vector<uint8_t> data(32 * channels * 40);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(TableDecode(data, channels), ImaAdpcmBuilder::Decode(data.data(), data.size(), channels));
    }
}

// A header index of 89..255 decodes as index 0; the predictor is never clamped.
TEST(KWAudioAdpcm, OutOfRangeIndexIsZeroAndPredictorIsNotClamped)
{
    uint8_t nibbles[56];
    for (auto& n : nibbles) n = 7;  // the largest positive step every time
    const auto reference = TableDecode(ImaAdpcmBuilder::Block(100, 0, nibbles), 1);
    for (int index : {89, 90, 200, 255})
        EXPECT_EQ(TableDecode(ImaAdpcmBuilder::Block(100, static_cast<uint8_t>(index), nibbles), 1), reference);
    const auto high = TableDecode(ImaAdpcmBuilder::Block(32000, 88, nibbles), 1);
    EXPECT_GT(high.back(), 32767.0f * 10);
}

// Stereo: the left block's samples land at even positions, the right block's at odd.
TEST(KWAudioAdpcm, StereoInterleavesLeftAndRightBlocks)
{
    uint8_t up[56], down[56];
    for (int i = 0; i < 56; ++i) up[i] = 3, down[i] = 11;
    auto data = ImaAdpcmBuilder::Block(0, 20, up);
    const auto right = ImaAdpcmBuilder::Block(0, 20, down);
    data.insert(data.end(), right.begin(), right.end());
    const auto out = TableDecode(data, 2);
    const auto l = TableDecode(ImaAdpcmBuilder::Block(0, 20, up), 1);
    const auto r = TableDecode(right, 1);
    for (int i = 0; i < 56; ++i) {
        EXPECT_EQ(out[2 * i], l[i]);
        EXPECT_EQ(out[2 * i + 1], r[i]);
    }
}

// The test encoder's output decodes close to its input.
TEST(KWAudioAdpcm, EncoderRoundTripsASine)
{
    std::vector<int16_t> pcm(560);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    const auto data = ImaAdpcmBuilder::Encode(pcm, 1);
    ASSERT_EQ(data.size(), 320u);
    const auto out = TableDecode(data, 1);
    for (size_t i = 20; i < pcm.size(); ++i) EXPECT_NEAR(out[i], pcm[i], 400.0f) << i;
}
