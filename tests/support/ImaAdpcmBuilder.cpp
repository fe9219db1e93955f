/*
 * Encodes 16-bit PCM into IMA ADPCM blocks and decodes such blocks again. Encoder and decoder
 * share DecodeNibble, so the encoder tracks exactly the predictor and step index that Decode will
 * arrive at. Each channel has its own running state, which Encode carries from block to block and
 * EncodeBlock writes into each header.
 */
#include "tests/support/ImaAdpcmBuilder.h"

#include <algorithm>
#include <cstdlib>

namespace ImaAdpcmBuilder {

namespace {

const int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the nibble without its sign bit: magnitudes 0 to 3 shrink the step slowly, 4 to 7
// enlarge it quickly.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Encodes one channel's 56 samples from a running state into a block.
void EncodeBlock(const int16_t* pcm, uint32_t stride, int32_t& predictor, int32_t& index, uint8_t* block)
{
    // DecodeNibble does not clamp, so the predictor may have left the 16-bit range during the
    // previous block; the header has only two bytes for it.
    predictor = std::clamp(predictor, -32768, 32767);
    block[0] = static_cast<uint8_t>(predictor & 0xFF);
    block[1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
    block[2] = static_cast<uint8_t>(index);
    block[3] = 0;
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        const int step = kSteps[index];
        int diff = pcm[i * stride] - predictor;
        uint8_t nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        // Takes the difference apart into step, step/2 and step/4. With step 7 and a difference of
        // 10, bit 4 leaves 3 and bit 2 leaves 0, so the nibble is 6; DecodeNibble then adds 0 + 7
        // + 3 = 10 and moves index 0 to 6.
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
        }
        if (diff >= step / 2) {
            nibble |= 2;
            diff -= step / 2;
        }
        if (diff >= step / 4) nibble |= 1;
        // Continuing from the decoded value rather than the input sample keeps rounding errors
        // from adding up, since the next difference includes them.
        predictor = DecodeNibble(predictor, index, nibble);
        uint8_t& byte = block[4 + i / 2];
        // The even sample assigns the whole byte and the odd one merges into it, so the samples
        // must be taken in order.
        byte = (i % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : static_cast<uint8_t>(byte | nibble);
    }
}

}  // namespace

int32_t DecodeNibble(int32_t predictor, int32_t& index, uint8_t nibble)
{
    const int step = kSteps[index];
    // This eighth of a step is added for each nibble, so even nibble 0 moves the predictor once
    // the step is 8 or more. The index must already be within 0 to 88 on entry.
    int diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    predictor += (nibble & 8) ? -diff : diff;
    index = std::clamp(index + kIndexAdjust[nibble & 7], 0, 88);
    return predictor;
}

std::vector<uint8_t> Block(int16_t predictor, uint8_t stepIndex, const uint8_t (&nibbles)[56])
{
    std::vector<uint8_t> block(kBlockBytes, 0);
    block[0] = static_cast<uint8_t>(predictor & 0xFF);
    block[1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
    block[2] = stepIndex;
    for (uint32_t i = 0; i < kBlockFrames; i += 2)
        block[4 + i / 2] = static_cast<uint8_t>(((nibbles[i] & 15) << 4) | (nibbles[i + 1] & 15));
    return block;
}

std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, uint32_t channels)
{
    const size_t frames = pcm.size() / channels;
    // Rounds up, so 57 frames take two blocks and no frames take none.
    const size_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    std::vector<int16_t> padded(blocks * kBlockFrames * channels, 0);
    // Copies whole frames only; a leftover sample without its partner channel is dropped.
    std::copy(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(frames * channels), padded.begin());
    std::vector<uint8_t> out(blocks * kBlockBytes * channels);
    // Starting at each channel's first sample makes the first difference zero, which suits the
    // smallest step at index 0. The state has two slots, so channels must be 1 or 2.
    int32_t predictor[2] = {padded.empty() ? 0 : padded[0], channels == 2 && !padded.empty() ? padded[1] : 0};
    int32_t index[2] = {0, 0};
    for (size_t b = 0; b < blocks; ++b)
        for (uint32_t c = 0; c < channels; ++c)
            EncodeBlock(padded.data() + b * kBlockFrames * channels + c, channels, predictor[c], index[c],
                        out.data() + (b * channels + c) * kBlockBytes);
    return out;
}

std::vector<float> Decode(const uint8_t* data, size_t bytes, uint32_t channels)
{
    const size_t blocks = bytes / (kBlockBytes * channels);
    std::vector<float> out(blocks * kBlockFrames * channels);
    for (size_t b = 0; b < blocks; ++b)
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* block = data + (b * channels + c) * kBlockBytes;
            // The cast to 16 bits restores the sign: bytes FF FF become -1, not 65535.
            int32_t predictor = static_cast<int16_t>(block[0] | (block[1] << 8));
            int32_t index = block[2] > 88 ? 0 : block[2];
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                const uint8_t byte = block[4 + i / 2];
                const uint8_t nibble = (i % 2 == 0) ? byte >> 4 : byte & 15;
                predictor = DecodeNibble(predictor, index, nibble);
                out[(b * kBlockFrames + i) * channels + c] = static_cast<float>(predictor);
            }
        }
    return out;
}

}  // namespace ImaAdpcmBuilder
