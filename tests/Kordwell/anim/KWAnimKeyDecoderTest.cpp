/*
 * Checks KWAnimKeyDecoder on blocks built in memory: channels of polynomial spans go through
 * EncodeKeyBlock, and the decoded bones are compared with values worked out by hand, with
 * PlainDecodeBones, or with the decoder's own whole frames. A bone takes three rotation channels,
 * preceded by three translation channels if its bit is in the translation set, so that set and the
 * channel list must agree. Rotations store x, y and z only; w is derived. The last test damages a
 * valid block one way at a time and expects CheckBlock to refuse it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Kordwell/anim/KWAnimKeyDecoder.h"
#include "tests/support/AnimKeyStreamBuilder.h"

using namespace TestSupport;

namespace {

// Coefficients of a polynomial channel that stays at 0.
const float kZero[6] = {};

// Requests every bone. Bits beyond the bones in a block are set as well, so the bone count passed
// to the decoder sets the limit.
KWBitSet128 All()
{
    KWBitSet128 s;
    for (auto& w : s.m_Words) w = 0xFFFFFFFFu;
    return s;
}

// One bone without translation: channels rx, ry, rz.
std::vector<KeyChannel> Rotation(const KeyChannel& x, const KeyChannel& y, const KeyChannel& z) { return {x, y, z}; }

// Each case decodes one bone without translation and compares the whole quaternion, including the
// w that the decoder derives from the other three.
TEST(AnimKeyDecoder, DecodesTheDocumentedEdgeCases)
{
    struct Case {
        const char* name;
        std::vector<KeyChannel> channels;
        int frame;
        int frameCount;
        KWQuat expected;
    };
    const float x = 0.2f, y = 0.3f;
    // The 0.25 is z squared, with z = 0.5: 1 - 0.04 - 0.09 - 0.25 = 0.62, so w is about -0.787.
    const float wNeg = -std::sqrt(1.0f - x * x - y * y - 0.25f);
    // A span of 1 frame with only c0 (control word 0x0041).
    const KeyChannel c0Only = {{1, 0x01, {0.25f}}, {1000, 0x01, {0.0f}}};
    const float linear[6] = {0.0f, 1.0f, 0, 0, 0, 0};  // the value is t
    // Frame 1 still belongs to the one-frame span of c0Only, hence 0.25 and not the 0 of the span
    // behind it. A stored z of 4.5 carries 4 as the mark for a negative w. For 0.8 and 0.8 the
    // squares add up to 1.28, and w becomes -0.28 instead of the root of a negative number. Frames
    // outside the anim are clamped: -3 to 0, and 10 of 10 to 9, where t is 9/10.
    const std::vector<Case> cases = {
        {"a 0x0041 span is the constant c0", Rotation(c0Only, ConstantChannel(0, 10), ConstantChannel(0, 10)), 1, 10,
         {0.25f, 0, 0, std::sqrt(1.0f - 0.0625f)}},
        {"z 4.5 is 0.5 with a negative w", Rotation(ConstantChannel(x, 10), ConstantChannel(y, 10), ConstantChannel(4.5f, 10)),
         3, 10, {x, y, 0.5f, wNeg}},
        {"z 1 gives w 0", Rotation(ConstantChannel(0, 10), ConstantChannel(0, 10), ConstantChannel(1.0f, 10)), 0, 10,
         {0, 0, 1, 0}},
        {"squares past 1 give w = 1 - sum", Rotation(ConstantChannel(0.8f, 10), ConstantChannel(0.8f, 10), ConstantChannel(0, 10)),
         0, 10, {0.8f, 0.8f, 0, 1.0f - 1.28f}},
        {"frame -3 is t 0", Rotation(PolynomialChannel(linear, 10), ConstantChannel(0, 10), ConstantChannel(0, 10)), -3, 10,
         {0, 0, 0, 1}},
        {"a one-frame anim", Rotation(ConstantChannel(0.6f, 1), ConstantChannel(0, 1), ConstantChannel(0, 1)), 0, 1,
         {0.6f, 0, 0, 0.8f}},
        {"frame 10 of 10 is t 0.9", Rotation(PolynomialChannel(linear, 10), ConstantChannel(0, 10), ConstantChannel(0, 10)), 10,
         10, {0.9f, 0, 0, std::sqrt(1.0f - 0.81f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = EncodeKeyBlock(c.channels, 0, c.frameCount);
        // Three channels, because the empty translation set passed below leaves the bone with
        // rotation only.
        ASSERT_TRUE(KWAnimKeyDecoder::CheckBlock(block.data(), uint32_t(block.size()), 3, 0, c.frameCount, nullptr));
        KWQuat q;
        KWVector t;
        KWAnimKeyDecoder::DecodeBones(block.data(), 1, c.frame, All(), KWBitSet128(), &t, &q,
                                      KWKeyBlockRequest::Whole(c.frameCount));
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}

TEST(AnimKeyDecoder, AnUnrequestedFloatChannelKeepsItsValue)
{
    const std::vector<KeyChannel> channels = {ConstantChannel(1.5f, 4), ConstantChannel(2.5f, 4)};
    const std::vector<uint8_t> block = EncodeKeyBlock(channels, 0, 4);
    // -7 is the value of neither channel, so any write to the unrequested slot shows.
    float out[2] = {-7.0f, -7.0f};
    // Bit 1 alone: channel 1 is requested and channel 0 is not.
    const uint32_t requested[1] = {0x2};
    KWAnimKeyDecoder::DecodeChannelKeys(block.data(), 2, 1, requested, out, KWKeyBlockRequest::Whole(4));
    EXPECT_EQ(out[0], -7.0f);
    EXPECT_EQ(out[1], 2.5f);
}

TEST(AnimKeyDecoder, UnrequestedBonesComeOutAsIdentity)
{
    // The value is 0.1 + 0.2t, which at frame 3 of a 6-frame span (t = 0.5) is 0.2.
    const float c[6] = {0.1f, 0.2f, 0, 0, 0, 0};
    // Two translated bones; bone 0's channels hold other values, so reading them for
    // bone 1 shows.
    std::vector<KeyChannel> channels;
    // Three translation and three rotation channels for bone 0. A decoder that did not step over
    // all six would give bone 1 a 0.7 where 0.2 is expected.
    for (int k = 0; k < 6; ++k) channels.push_back(ConstantChannel(0.7f, 6));
    for (int k = 0; k < 6; ++k) channels.push_back(PolynomialChannel(c, 6));
    const std::vector<uint8_t> block = EncodeKeyBlock(channels, 0, 6);
    KWBitSet128 trans, requested;
    trans.Set(0);
    trans.Set(1);
    requested.Set(1);
    // The interpolating decoder treats them the same; at a whole frame it lands on that frame.
    for (bool interpolated : {false, true}) {
        KWVector t[2];
        KWQuat q[2];
        if (interpolated)
            KWAnimKeyDecoder::DecodeBonesInterpolated(block.data(), 2, 3.0f, requested, trans, t, q,
                                                      KWKeyBlockRequest::Whole(6));
        else
            KWAnimKeyDecoder::DecodeBones(block.data(), 2, 3, requested, trans, t, q, KWKeyBlockRequest::Whole(6));
        // Identity here means a zero translation with w 1 and the quaternion 0, 0, 0, 1; the
        // output is written even for a bone nobody asked for.
        EXPECT_EQ(t[0].x, 0.0f) << interpolated;
        EXPECT_EQ(t[0].w, 1.0f) << interpolated;
        EXPECT_EQ(q[0].w, 1.0f) << interpolated;
        EXPECT_EQ(q[0].x, 0.0f) << interpolated;
        EXPECT_NEAR(t[1].x, 0.1f + 0.2f * 0.5f, 1e-6f) << interpolated;
        EXPECT_EQ(t[1].w, 1.0f) << interpolated;
        EXPECT_NEAR(q[1].x, 0.1f + 0.2f * 0.5f, 1e-6f) << interpolated;
    }
}

// Random spans over a 300-frame block (two segment entries per channel): the decoder
// agrees with the plain decoder, which walks from the first control word, at every frame.
TEST(AnimKeyDecoder, RandomSpansAcrossSegmentsMatchThePlainDecoder)
{
    // The fixed seed repeats the same spans on each run, so a failing frame can be looked at
    // again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coef(-0.3f, 0.3f);
    // Lengths include 0, so spans that cover no frame occur too. The mask has six bits, one for
    // each coefficient a span may store.
    std::uniform_int_distribution<int> len(0, 40), mask(0, 63);
    // The block covers frames 40 to 339 of a 400-frame anim, so frame numbers in the anim and in
    // the block differ by 40.
    const int32_t first = 40, frames = 300, frameCount = 400;
    std::vector<KeyChannel> channels;
    for (int c = 0; c < 9; ++c) {  // bone 0 translated (6) and bone 1 (3)
        KeyChannel ch;
        int32_t total = first;
        // Adds spans until they reach the last frame, 339. The final span may run past it, and a
        // span of length 0 only adds another round.
        while (total < first + frames - 1) {
            KeySpan s{uint16_t(len(rng)), uint8_t(mask(rng)), {}};
            for (float& v : s.c) v = coef(rng);
            ch.push_back(s);
            total += s.length;
        }
        channels.push_back(ch);
    }
    const std::vector<uint8_t> block = EncodeKeyBlock(channels, first, frames);
    ASSERT_TRUE(KWAnimKeyDecoder::CheckBlock(block.data(), uint32_t(block.size()), 9, first, frames, nullptr));
    // Describes a partial block; the decoder still takes frames counted from the start of the
    // anim.
    KWKeyBlockRequest r;
    r.m_FrameCount = frameCount;
    r.m_FirstFrame = first;
    r.m_BlockFrames = frames;
    KWBitSet128 trans;
    trans.Set(0);
    // The same translation set as trans, bone 0 alone, as the plain words PlainDecodeBones takes.
    const uint32_t set[4] = {1, 0, 0, 0};
    for (int32_t f = first; f < first + frames; ++f) {
        KWVector t[1];
        KWQuat q[2];
        float pt[4], pq[8];
        KWAnimKeyDecoder::DecodeBones(block.data(), 2, f, All(), trans, t, q, r);
        PlainDecodeBones(block.data(), 2, set, f, first, frames, frameCount, pt, pq);
        ASSERT_NEAR(t[0].x, pt[0], 1e-5f) << f;
        ASSERT_NEAR(t[0].z, pt[2], 1e-5f) << f;
        for (int b = 0; b < 2; ++b) {
            ASSERT_NEAR(q[b].x, pq[4 * b], 1e-5f) << f;
            ASSERT_NEAR(q[b].z, pq[4 * b + 2], 1e-5f) << f;
            // The tolerance is wider for w because it comes from a square root, which magnifies
            // small errors when w is near 0.
            ASSERT_NEAR(q[b].w, pq[4 * b + 3], 1e-4f) << f;
        }
    }
}

TEST(AnimKeyDecoder, TheInterpolatingDecoderIsLerpAndSlerpOfWholeFrames)
{
    const float tx[6] = {0.0f, 2.0f, -1.0f, 0, 0, 0}, rx[6] = {0.1f, 0.5f, 0, 0, 0, 0}, rz[6] = {0.0f, -0.4f, 0, 0, 0, 0};
    std::vector<KeyChannel> channels = {PolynomialChannel(tx, 20), PolynomialChannel(kZero, 20), PolynomialChannel(tx, 20),
                                        PolynomialChannel(rx, 20), PolynomialChannel(kZero, 20), PolynomialChannel(rz, 20)};
    const std::vector<uint8_t> block = EncodeKeyBlock(channels, 0, 20);
    KWBitSet128 trans;
    trans.Set(0);
    const KWKeyBlockRequest r = KWKeyBlockRequest::Whole(20);
    // 19.5 lies past the last frame, 19. Its upper neighbour, 20, is clamped to 19, so both ends
    // are equal and the result is frame 19 itself.
    for (float x : {3.25f, 7.5f, 18.75f, 19.5f}) {
        KWVector t, t0, t1;
        KWQuat q, q0, q1;
        KWAnimKeyDecoder::DecodeBonesInterpolated(block.data(), 1, x, All(), trans, &t, &q, r);
        const int b = int(std::floor(x));
        KWAnimKeyDecoder::DecodeBones(block.data(), 1, b, All(), trans, &t0, &q0, r);
        KWAnimKeyDecoder::DecodeBones(block.data(), 1, b + 1, All(), trans, &t1, &q1, r);
        // For 3.25 the lower frame is 3 and the weight of frame 4 is 0.25.
        const float u = x - float(b);
        EXPECT_NEAR(t.x, t0.x + (t1.x - t0.x) * u, 1e-6f) << x;
        EXPECT_NEAR(t.z, t0.z + (t1.z - t0.z) * u, 1e-6f) << x;
        // The expected rotation is interpolated from complete quaternions, w included, and not
        // from the stored x, y and z.
        const KWQuat s = KWQuat::Slerp(q0, q1, u);
        EXPECT_NEAR(q.x, s.x, 1e-6f) << x;
        EXPECT_NEAR(q.w, s.w, 1e-6f) << x;
    }
}

TEST(AnimKeyDecoder, TheWalkCheckRejectsMalformedBlocks)
{
    const std::vector<KeyChannel> channels = {ConstantChannel(0.1f, 200), ConstantChannel(0.2f, 200), ConstantChannel(0.3f, 200)};
    const std::vector<uint8_t> good = EncodeKeyBlock(channels, 0, 200);
    // The unchanged block has to pass first; otherwise the rejections below would prove nothing
    // about the single change each case makes.
    ASSERT_TRUE(KWAnimKeyDecoder::CheckBlock(good.data(), uint32_t(good.size()), 3, 0, 200, nullptr));
    struct Case {
        const char* name;
        // Byte offset of the 16-bit word to overwrite. In channel 0 that is 2 for the count, 4 for
        // the length, 6, 8 and 10 for the segment entry and 12 for the control word.
        size_t at;
        uint16_t value;
        // With a size given, the bytes stay intact and only the size told to CheckBlock shrinks,
        // so at and value are ignored.
        uint32_t size;  // 0: the block's
        size_t at2 = 0;  // a second word to change (0: none)
        uint16_t value2 = 0;
    };
    // Channel 0's block starts at byte 2: {count, length, segment entry (3 words), control word};
    // channel 2's at byte 26.
    const std::vector<Case> cases = {
        {"P past the block", 0, 0x7FFF, 0},
        {"a channel block reaching the pool", 4, 0x7FFF, 0},
        {"the last channel block reaching the pool", 28, 0x7FFF, 0},
        {"a segment entry past its channel block", 10, 40, 0},
        {"a segment entry pointing into the segment table", 10, 1, 0},
        // Its start frame word then reads as a control word that reaches the last frame.
        {"a segment entry whose control words start in the table", 10, 3, 0, 8, uint16_t(200u << 6)},
        {"a segment entry past its channel's coefficients", 6, 0x7FFF, 0},
        {"control words that never reach the last frame", 12, uint16_t((10u << 6) | 1u), 0},
        {"control words that stop inside the second segment", 12, uint16_t((150u << 6) | 1u), 0},
        {"coefficients past the channel's count", 12, uint16_t((199u << 6) | 3u), 0},
        {"coefficients past the pool", 0, 0, uint32_t(good.size() - 4)},
        {"a block too short for its pool word", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        if (c.size == 0) std::memcpy(bad.data() + c.at, &c.value, 2);
        if (c.at2) std::memcpy(bad.data() + c.at2, &c.value2, 2);
        // Starts as null, so the check below proves that a rejection also supplies a reason.
        const char* why = nullptr;
        EXPECT_FALSE(KWAnimKeyDecoder::CheckBlock(bad.data(), c.size ? c.size : uint32_t(bad.size()), 3, 0, 200, &why));
        EXPECT_NE(why, nullptr);
    }
}

}  // namespace
