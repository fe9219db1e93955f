/*
 * Evaluates animation channels stored as polynomial spans and rebuilds bone poses and float
 * channels from them. A decode call first turns its frame into a FramePlace, then a ChannelWalker
 * steps through the channel blocks and the coefficient pool in parallel. The walker only moves
 * forward, so unwanted channels must still be passed. Its span search has no end test and depends
 * on CheckBlock having accepted the same block with the same first frame and frame count.
 */
#include "Kordwell/anim/KWAnimKeyDecoder.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

inline uint32_t Word(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline float FloatAt(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The powers 1, t, ..., t^5 of a frame's normalised time.
struct Powers {
    float p[6];
    explicit Powers(float t)
    {
        p[0] = 1.0f;
        for (int k = 1; k < 6; ++k) p[k] = p[k - 1] * t;
    }
};

// A frame inside the block that was checked, and its segment.
struct FramePlace {
    int32_t f;
    int32_t seg;
    Powers powers;
    // Member order matters: f is initialised before seg and powers, which use it. Time is divided
    // by the request's frame count, but the segment counts from the block's first frame: with
    // first frame 128 and 200 block frames, frame 300 lies in segment (300 - 128) / 128 = 1.
    FramePlace(int32_t frame, const KWKeyBlockRequest& r)
        : f(Clamp(frame, r)), seg((f - r.m_FirstFrame) / 128), powers(float(f) / float(r.m_FrameCount))
    {
    }
    // The block's limits are applied last so that they win over the anim's; this needs at least
    // one block frame.
    static int32_t Clamp(int32_t frame, const KWKeyBlockRequest& r)
    {
        int32_t f = frame < 0 ? 0 : frame;
        if (f > r.m_FrameCount - 1) f = r.m_FrameCount - 1;
        // Never outside the block the link check walked.
        if (f < r.m_FirstFrame) f = r.m_FirstFrame;
        if (f > r.m_FirstFrame + r.m_BlockFrames - 1) f = r.m_FirstFrame + r.m_BlockFrames - 1;
        return f;
    }
};

// Walks the channel blocks of a stream in order.
struct ChannelWalker {
    const uint8_t* ch;    // the current channel block
    const uint8_t* coef;  // the current channel's first coefficient
    int32_t segWords;     // 3 n: words of the segment table
    int32_t first;

    ChannelWalker(const uint8_t* stream, const KWKeyBlockRequest& r)
        : ch(stream + 2), coef(stream + 4 * Word(stream)), segWords(3 * ((r.m_BlockFrames - 1) / 128)),
          first(r.m_FirstFrame)
    {
    }

    void Next()
    {
        // Both steps read the current block's header, so ch must move last.
        coef += 4 * Word(ch);
        ch += 2 * Word(ch + 2);
    }
    void Skip(int channels)
    {
        for (int k = 0; k < channels; ++k) Next();
    }

    // The channel's value at the place (the channel is not advanced).
    float Value(const FramePlace& at) const
    {
        int32_t total;
        uint32_t ci;
        const uint8_t* w;
        if (at.seg == 0) {
            total = first;
            ci = 0;
            w = ch + 4 + 2 * segWords;
        } else {
            // Segment 0 has no table entry, so segment s uses entry s - 1, whose word offset
            // counts from the start of the channel block.
            const uint8_t* e = ch + 4 + 6 * (at.seg - 1);
            ci = Word(e);
            total = int32_t(Word(e + 2));
            w = ch + 2 * Word(e + 4);
        }
        uint32_t cw;
        for (;;) {
            cw = Word(w);
            total += int32_t(cw >> 6);
            // A span includes its end frame: from first frame 0 with lengths 10 and 20, frames 0
            // to 10 take the first span and 11 to 30 the second. Passing a span also passes the
            // coefficients it stores.
            if (at.f <= total) break;
            ci += uint32_t(__builtin_popcount(cw & 63u));
            w += 2;
        }
        const uint8_t* c = coef + 4 * ci;
        float v = 0.0f;
        // An absent power counts as zero and takes no float: bits 0 and 2 alone give c0 + c2 t^2
        // from two adjacent floats.
        for (int k = 0; k < 6; ++k) {
            if (cw & (1u << k)) {
                v += FloatAt(c) * at.powers.p[k];
                c += 4;
            }
        }
        return v;
    }
};

const KWVector kZeroTranslation = {0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

KWQuat KWAnimKeyDecoder::RebuildRotation(float x, float y, float zStored)
{
    // Stored (0, 0, 3.5) gives z = -0.5, s = 0.75 and w of about -0.866. The root is taken only
    // for a positive s, which avoids a NaN.
    const bool negative = zStored >= 2.0f;
    const float z = negative ? zStored - 4.0f : zStored;
    const float s = 1.0f - (x * x + y * y + z * z);
    float w = s;
    if (s > 0.0f) w = negative ? -std::sqrt(s) : std::sqrt(s);
    return {x, y, z, w};
}

void KWAnimKeyDecoder::DecodeBones(const uint8_t* stream, int boneCount, int frame, const KWBitSet128& requested,
                                   const KWBitSet128& translationSet, KWVector* translations, KWQuat* rotations,
                                   const KWKeyBlockRequest& request)
{
    const FramePlace at(frame, request);
    ChannelWalker walk(stream, request);
    for (int b = 0; b < boneCount; ++b) {
        const bool translated = translationSet.Test(b);
        if (!requested.Test(b)) {
            // An unrequested bone still owns its channels and its output places. The translations
            // pointer advances for translated bones only, so that array stays packed.
            walk.Skip(translated ? 6 : 3);
            if (translated) *translations++ = kZeroTranslation;
            *rotations++ = KWQuat::Identity();
            continue;
        }
        if (translated) {
            KWVector t;
            t.x = walk.Value(at);
            walk.Next();
            t.y = walk.Value(at);
            walk.Next();
            t.z = walk.Value(at);
            walk.Next();
            t.w = 1.0f;
            *translations++ = t;
        }
        const float x = walk.Value(at);
        walk.Next();
        const float y = walk.Value(at);
        walk.Next();
        const float z = walk.Value(at);
        walk.Next();
        *rotations++ = RebuildRotation(x, y, z);
    }
}

void KWAnimKeyDecoder::DecodeBonesInterpolated(const uint8_t* stream, int boneCount, float position,
                                               const KWBitSet128& requested, const KWBitSet128& translationSet,
                                               KWVector* translations, KWQuat* rotations,
                                               const KWKeyBlockRequest& request)
{
    // floor keeps the fraction from going negative below frame 0. Beyond either end both frames
    // clamp to the same one, so the end pose holds: with last frame 99, position 99.5 blends frame
    // 99 with itself.
    const float base = std::floor(position);
    const float fraction = position - base;
    const int32_t b0 = int32_t(base);
    const FramePlace at0(b0, request), at1(b0 + 1, request);
    ChannelWalker walk(stream, request);
    for (int b = 0; b < boneCount; ++b) {
        const bool translated = translationSet.Test(b);
        if (!requested.Test(b)) {
            walk.Skip(translated ? 6 : 3);
            if (translated) *translations++ = kZeroTranslation;
            *rotations++ = KWQuat::Identity();
            continue;
        }
        if (translated) {
            float v[3];
            for (float& c : v) {
                const float a = walk.Value(at0), e = walk.Value(at1);
                c = a + (e - a) * fraction;
                walk.Next();
            }
            *translations++ = {v[0], v[1], v[2], 1.0f};
        }
        float r0[3], r1[3];
        for (int k = 0; k < 3; ++k) {
            // The stored z also carries the sign of w, so each rotation is rebuilt before
            // blending: averaging stored values 0.5 and 3.5 would give 2.0, which decodes as z =
            // -2.
            r0[k] = walk.Value(at0);
            r1[k] = walk.Value(at1);
            walk.Next();
        }
        *rotations++ = KWQuat::Slerp(RebuildRotation(r0[0], r0[1], r0[2]), RebuildRotation(r1[0], r1[1], r1[2]), fraction);
    }
}

void KWAnimKeyDecoder::DecodeChannelKeys(const uint8_t* stream, int channelCount, int frame, const uint32_t* requested,
                                         float* out, const KWKeyBlockRequest& request)
{
    const FramePlace at(frame, request);
    ChannelWalker walk(stream, request);
    for (int c = 0; c < channelCount; ++c) {
        // Output is indexed by channel number, not packed.
        if (!requested || KWBitTest(requested, c)) out[c] = walk.Value(at);
        walk.Next();
    }
}

bool KWAnimKeyDecoder::CheckBlock(const uint8_t* block, uint32_t size, uint32_t channels, int32_t firstFrame,
                                  int32_t blockFrames, const char** why)
{
    const char* unused;
    if (!why) why = &unused;
    if (blockFrames < 1) {
        *why = "a key block without frames";
        return false;
    }
    if (size < 2) {
        *why = "a key block too short for its pool word";
        return false;
    }
    const uint64_t pool = 4u * uint64_t(Word(block));
    if (pool < 2 || pool > size) {
        *why = "the coefficient pool lies outside its key block";
        return false;
    }
    // For 200 frames n is 1 and the control words start at word 5 at the earliest. The test for
    // blockFrames below 1 has to come first, or the subtraction would wrap.
    const uint32_t n = uint32_t(blockFrames - 1) / 128;
    const uint32_t tableWords = 2 + 3 * n;
    uint64_t pos = 2;
    uint64_t coefTotal = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        if (pos + 4 > pool) {
            *why = "a channel block reaches the coefficient pool";
            return false;
        }
        const uint8_t* ch = block + pos;
        const uint32_t count = Word(ch), len = Word(ch + 2);
        if (len < tableWords + 1 || pos + 2u * len > pool) {
            *why = "a channel block reaches the coefficient pool";
            return false;
        }
        // The channels share one pool, so the floats of the earlier channels are added in,
        // matching how Next moves coef.
        if (pool + 4 * (coefTotal + count) > size) {
            *why = "a channel's coefficients reach past the pool";
            return false;
        }
        for (uint32_t s = 0; s <= n; ++s) {
            // Testing the last frame is enough: total never falls, so a search for an earlier
            // frame stops at the same word or before. With first frame 0 and 200 frames the last
            // frames are 127 and 199.
            const int32_t segLast = firstFrame + int32_t(std::min<uint32_t>(128 * (s + 1), uint32_t(blockFrames))) - 1;
            int32_t total;
            uint32_t ci, w;
            if (s == 0) {
                total = firstFrame;
                ci = 0;
                w = tableWords;
            } else {
                const uint8_t* e = ch + 4 + 6 * (s - 1);
                ci = Word(e);
                total = int32_t(Word(e + 2));
                w = Word(e + 4);
                // A smaller word offset would read the header or the segment table as control
                // words; the upper limit is tested in the loop below.
                if (w < tableWords || ci > count) {
                    *why = "a segment entry lies outside its channel block";
                    return false;
                }
            }
            for (;;) {
                if (w >= len) {
                    *why = "control words run past their channel block";
                    return false;
                }
                const uint32_t cw = Word(ch + 2 * w);
                // This comes before the break so that the coefficients of the span that ends the
                // search are covered too.
                if (ci + uint32_t(__builtin_popcount(cw & 63u)) > count) {
                    *why = "a span's coefficients reach past its channel's count";
                    return false;
                }
                total += int32_t(cw >> 6);
                if (segLast <= total) break;
                ci += uint32_t(__builtin_popcount(cw & 63u));
                ++w;
            }
        }
        coefTotal += count;
        pos += 2u * len;
    }
    return true;
}
