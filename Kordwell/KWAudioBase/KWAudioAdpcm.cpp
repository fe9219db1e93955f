/*
 * Turns 32-byte ADPCM blocks into float samples through look-up tables computed at compile time.
 * BuildTables folds the step and index rules into tables per nibble and per byte, so DecodeBlock
 * only has to look up and add. Each block carries its own predictor and step index, so no state
 * passes from one block to the next. DecodeImaAdpcmBlock walks the source and interleaves stereo
 * by giving DecodeBlock a stride of 2.
 */
#include "Kordwell/KWAudioBase/KWAudioAdpcm.h"

namespace {

constexpr int16_t kStepTable[kAdpcmStepIndices] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 of a nibble is the sign, so both halves match: magnitudes 0 to 3 lower the step index by
// 1, and 4 to 7 raise it by 2 to 8.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr KWAudioAdpcmTables BuildTables()
{
    KWAudioAdpcmTables t{};
    for (uint32_t index = 0; index < kAdpcmStepIndices; ++index) {
        const int32_t step = kStepTable[index];
        for (uint32_t nibble = 0; nibble < 16; ++nibble) {
            // Each term is shifted and truncated on its own: step 7 with nibble 7 gives 0 + 7 + 3
            // + 1 = 11, and nibble 15 gives -11.
            int32_t diff = step >> 3;
            if (nibble & 4) diff += step;
            if (nibble & 2) diff += step >> 1;
            if (nibble & 1) diff += step >> 2;
            if (nibble & 8) diff = -diff;
            int32_t next = static_cast<int32_t>(index) + kIndexTable[nibble];
            if (next < 0) next = 0;
            if (next > 88) next = 88;
            t.difference[index * 16 + nibble] = diff;
            t.nextIndex[index * 16 + nibble] = next;
        }
    }
    // Needs a second pass, because the middle index can point to a later row of nextIndex than the
    // current one.
    for (uint32_t index = 0; index < kAdpcmStepIndices; ++index)
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const int32_t mid = t.nextIndex[index * 16 + (byte >> 4)];
            t.nextIndexAfterByte[index * 256 + byte] = static_cast<uint8_t>(t.nextIndex[mid * 16 + (byte & 15)]);
        }
    return t;
}

// Decodes one block's 56 samples to destination[0], destination[stride], ...
inline void DecodeBlock(const uint8_t* block, float* destination, uint32_t stride)
{
    const int32_t* difference = g_KWAudioAdpcmTables.difference;
    const int32_t* nextIndex = g_KWAudioAdpcmTables.nextIndex;
    // The cast through int16_t restores the sign: bytes FF FF give -1, not 65535.
    int32_t predictor = static_cast<int16_t>(static_cast<uint16_t>(block[0] | (block[1] << 8)));
    uint32_t index = block[2];
    // Keeps the look-ups in bounds: index 88 with byte 255 reads the last element of
    // nextIndexAfterByte.
    if (index > 88) index = 0;
    const uint8_t* data = block + 4;
    const uint8_t* afterByte = g_KWAudioAdpcmTables.nextIndexAfterByte;
    for (uint32_t i = 0; i < (kAdpcmBlockBytes - 4); ++i) {
        const uint32_t byte = data[i];
        // The next byte's index comes from one look-up; the middle index only
        // feeds this byte's second difference.
        const uint32_t k = index * 16 + (byte >> 4);
        const uint32_t mid = static_cast<uint32_t>(nextIndex[k]);
        predictor += difference[k];
        destination[0] = static_cast<float>(predictor);
        predictor += difference[mid * 16 + (byte & 15)];
        destination[stride] = static_cast<float>(predictor);
        index = afterByte[index * 256 + byte];
        destination += 2 * stride;
    }
}

}  // namespace

// Constant initialisation makes the tables ready before any dynamic initialiser runs.
constinit const KWAudioAdpcmTables g_KWAudioAdpcmTables = BuildTables();

void DecodeImaAdpcmBlock(const uint8_t* source, float* destination, uint32_t frames, uint32_t channels)
{
    const uint32_t blocks = frames / kAdpcmBlockFrames;
    if (channels == 2) {
        for (uint32_t b = 0; b < blocks; ++b) {
            DecodeBlock(source, destination, 2);
            DecodeBlock(source + kAdpcmBlockBytes, destination + 1, 2);
            // A stereo pair takes 64 source bytes and fills 112 floats.
            source += 2 * kAdpcmBlockBytes;
            destination += 2 * kAdpcmBlockFrames;
        }
        return;
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        DecodeBlock(source, destination, 1);
        source += kAdpcmBlockBytes;
        destination += kAdpcmBlockFrames;
    }
}
