#pragma once
// Key stream decoding. The keys of an anim are piecewise polynomials of degree five at
// most in the anim's normalised time t = frame / frame count; each channel (a
// translation or rotation component of a bone or locator, or a float channel) is a
// sequence of spans holding up to six coefficients.
//
// Key stream or key block (u16 words, little-endian):
//   0        P: the coefficient pool starts at byte 4 P
//   2        one channel block per channel, in channel order:
//              {coefficient count, block length in words (header included),
//               n segment entries {coefficient offset, start frame, word offset},
//               n = (frames in the block - 1) / 128, then control words}
//   4 P      the coefficient pool (floats), channel after channel
// Control word: bits 0-5 the coefficients c0..c5 the span stores (each takes the next
// float of the channel's coefficients), bits 6-15 the span length in frames.
//
// Bones (or locators) come in index order; a bone of the translation set has six
// channels (translation x, y, z, rotation x, y, z), any other three (rotation).
// A rotation is stored as x, y and z; a z value of 2 or more stands for z - 4 with a
// negative w, and w = +-sqrt(1 - x^2 - y^2 - z^2) (the plain difference when that is
// not positive).
//
// The decoders trust their stream: CheckBlock walks a block once, when its bytes are
// present, and a block that passed it decodes without reading outside it.
#include <cstdint>

#include "Kordwell/anim/KWKeyBlockRequest.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

class KWAnimKeyDecoder {
public:
    // Rotations (one per bone) and translations (w 1, one per translated bone) of the
    // bones below boneCount at an integer frame. Bones outside `requested` get the
    // identity (zero translation with w 1, rotation (0, 0, 0, 1)).
    static void DecodeBones(const uint8_t* stream, int boneCount, int frame, const KWBitSet128& requested,
                            const KWBitSet128& translationSet, KWVector* translations, KWQuat* rotations,
                            const KWKeyBlockRequest& request);
    // The same at a fractional frame: frames b and b + 1 (each clamped) decoded with
    // their own times, translations joined linearly, rotations by KWQuat::Slerp.
    static void DecodeBonesInterpolated(const uint8_t* stream, int boneCount, float position,
                                        const KWBitSet128& requested, const KWBitSet128& translationSet,
                                        KWVector* translations, KWQuat* rotations, const KWKeyBlockRequest& request);
    // The float channels whose bit is set in `requested` (words of 32 bits; null: all)
    // at an integer frame; the others keep what `out` held.
    static void DecodeChannelKeys(const uint8_t* stream, int channelCount, int frame, const uint32_t* requested,
                                  float* out, const KWKeyBlockRequest& request);

    // The walk check of one block of `size` bytes holding `channels` channels for the
    // frames [firstFrame, firstFrame + blockFrames): P lies inside the block, channel
    // blocks end before the pool, each has (blockFrames - 1) / 128 segment entries with
    // offsets inside it, the control words of every segment reach the segment's last
    // frame inside the channel block, and the coefficients they take stay inside the
    // channel's count and the block. On failure `why` names the fault.
    static bool CheckBlock(const uint8_t* block, uint32_t size, uint32_t channels, int32_t firstFrame,
                           int32_t blockFrames, const char** why);

    // The w rule of a stored rotation (x, y, z as stored).
    static KWQuat RebuildRotation(float x, float y, float zStored);
};
