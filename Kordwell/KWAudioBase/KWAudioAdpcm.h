#pragma once
// IMA ADPCM as the library stores every sample: 32-byte blocks of 56 samples.
//
// Block layout (little-endian): s16 initial predictor, u8 initial step index (a
// value above 88 is taken as 0), one byte not read, then 28 bytes holding 56
// samples, two per byte, high nibble first. The header's predictor is not itself
// output. A stereo sample alternates a left and a right block, each pair covering
// 56 frames.
#include <cstdint>

constexpr uint32_t kAdpcmBlockBytes = 32;
constexpr uint32_t kAdpcmBlockFrames = 56;
constexpr uint32_t kAdpcmStepIndices = 89;

// Decoding tables indexed by step index x 16 + nibble: the predictor difference
// and the next step index. Built at compile time from the standard IMA tables.
struct KWAudioAdpcmTables {
    int32_t difference[kAdpcmStepIndices * 16];
    int32_t nextIndex[kAdpcmStepIndices * 16];
    // The step index after both nibbles of a byte (index x 256 + byte): the decoder's
    // chain of dependent look-ups then takes one step per two samples.
    uint8_t nextIndexAfterByte[kAdpcmStepIndices * 256];
};
extern const KWAudioAdpcmTables g_KWAudioAdpcmTables;


// Decodes frames / 56 whole blocks per channel from source into destination as
// floats, interleaved for 2 channels (left block's samples at even positions,
// right block's at odd ones). frames must be a multiple of 56; channels 1 or 2.
// The predictor is a 32-bit integer and is never clamped.
void DecodeImaAdpcmBlock(const uint8_t* source, float* destination, uint32_t frames, uint32_t channels);
