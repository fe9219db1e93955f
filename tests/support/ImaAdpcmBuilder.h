#pragma once
// Builds the audio library's IMA ADPCM data (32-byte blocks of 56 samples: s16
// predictor, u8 step index, one spare byte, 28 bytes of nibbles, high nibble
// first; stereo alternates left and right blocks), and decodes it with a plain
// per-nibble reference decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ImaAdpcmBuilder {

constexpr uint32_t kBlockBytes = 32;
constexpr uint32_t kBlockFrames = 56;

// One block from its header and 56 nibbles (values 0..15).
std::vector<uint8_t> Block(int16_t predictor, uint8_t stepIndex, const uint8_t (&nibbles)[56]);

// Encodes PCM (interleaved for 2 channels) into blocks; the last block is padded
// with silence. Each block's header carries the encoder's running state, so the
// decoded signal follows the input closely.
std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, uint32_t channels);

// The reference decoder, written from the per-nibble formula: every whole block of
// bytes gives 56 samples per channel (interleaved for 2 channels). The predictor
// is not clamped; a step index above 88 in a header is taken as 0.
std::vector<float> Decode(const uint8_t* data, size_t bytes, uint32_t channels);

// The reference decoder's one step: returns the new predictor and updates index.
int32_t DecodeNibble(int32_t predictor, int32_t& index, uint8_t nibble);

}  // namespace ImaAdpcmBuilder
