#pragma once
// Fixture builder for animation key streams and key blocks: channels of spans (span
// length, coefficient mask, up to six polynomial coefficients in the anim's normalised
// time), segment tables past 128 frames, streams split into key blocks of one size with
// their key block table. Also the plain reference decoder (one channel at a time, a span
// search from the channel's first control word, nested multiplication) that tests and
// benchmarks hold the engine's decoders against.
#include <cstdint>
#include <vector>

namespace TestSupport {

struct KeySpan {
    uint16_t length;  // frames (control word bits 6-15)
    uint8_t mask;     // coefficients stored (bit k: c[k])
    float c[6];
};
using KeyChannel = std::vector<KeySpan>;

// A channel with one span of c0 only covering the frames (spans of up to 1000 frames).
KeyChannel ConstantChannel(float value, int32_t frames);
// A channel with one polynomial (all six coefficients stored) over the frames.
KeyChannel PolynomialChannel(const float c[6], int32_t frames, uint8_t mask = 0x3F);

// One key block for the frames [first, first + frames): P, the channel blocks (with
// (frames - 1) / 128 segment entries each), the pool. Each channel's spans must reach
// the block's last frame.
std::vector<uint8_t> EncodeKeyBlock(const std::vector<KeyChannel>& channels, int32_t first, int32_t frames);

// A stream of key blocks of blockSize bytes each (padded with zeros) and its key block
// table {u16 low, u16 high size halves, end frame per block}: block d covers the frames
// after end d-1 up to end d, plus one frame of overlap unless it ends the anim. Each
// channel is one polynomial over the whole anim.
struct KeyBlockStream {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> table;
};
KeyBlockStream EncodeKeyBlocks(const std::vector<std::vector<float>>& channelCoefficients, int32_t frameCount,
                               const std::vector<uint16_t>& ends, uint32_t blockSize);

// Plain reference decoders over a block for the frames [first, first + frames) of an
// anim of frameCount frames.
float PlainChannelValue(const uint8_t* block, uint32_t channel, int32_t frame, int32_t first, int32_t frames,
                        int32_t frameCount);
// Bones in order (six channels for a translated bone, else three), all requested.
void PlainDecodeBones(const uint8_t* block, int boneCount, const uint32_t translationSet[4], int32_t frame,
                      int32_t first, int32_t frames, int32_t frameCount, float* translations /* 4 a bone */,
                      float* rotations /* 4 a bone */);

}  // namespace TestSupport
