/*
 * Encodes animation channels into key blocks and decodes them again by the simplest route, so both
 * halves must agree on one layout. A block starts with its pool's offset in 4-byte units, followed
 * by the channel blocks of 16-bit words and then the float coefficients in channel order. Each
 * channel's first two words give its float count and word count, and the decoder steps to the next
 * channel by adding these to its two pointers.
 */
#include "tests/support/AnimKeyStreamBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TestSupport {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    const auto w = uint16_t(v);
    std::memcpy(b.data() + at, &w, 2);
}

uint32_t Get16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

KeyChannel Spans(const float c[6], uint8_t mask, int32_t frames)
{
    KeyChannel ch;
    // Spans of a block cover f <= first + total: the first span takes frames - 1.
    int32_t left = std::max(frames - 1, 0);
    do {
        // A control word has ten bits for the length, so 2500 frames become spans of 1000, 1000
        // and 499. A single frame still gets one span, of length 0.
        const int32_t n = std::min(left, 1000);
        KeySpan s{uint16_t(n), mask, {}};
        std::memcpy(s.c, c, sizeof s.c);
        ch.push_back(s);
        left -= n;
    } while (left > 0);
    return ch;
}

}  // namespace

KeyChannel ConstantChannel(float value, int32_t frames)
{
    const float c[6] = {value, 0, 0, 0, 0, 0};
    return Spans(c, 0x01, frames);
}

KeyChannel PolynomialChannel(const float c[6], int32_t frames, uint8_t mask) { return Spans(c, mask, frames); }

std::vector<uint8_t> EncodeKeyBlock(const std::vector<KeyChannel>& channels, int32_t first, int32_t frames)
{
    const uint32_t n = uint32_t(std::max(frames - 1, 0)) / 128;
    std::vector<std::vector<uint16_t>> blocks;
    std::vector<std::vector<float>> pools;
    for (const KeyChannel& ch : channels) {
        std::vector<uint16_t> words(2 + 3 * n, 0);
        std::vector<float> pool;
        std::vector<int32_t> before;  // running total before each span
        std::vector<uint32_t> coefBefore;
        int32_t total = first;
        for (const KeySpan& s : ch) {
            before.push_back(total);
            coefBefore.push_back(uint32_t(pool.size()));
            words.push_back(uint16_t((uint32_t(s.length) << 6) | (s.mask & 63u)));
            for (int k = 0; k < 6; ++k)
                if (s.mask & (1u << k)) pool.push_back(s.c[k]);
            total += s.length;
        }
        for (uint32_t seg = 1; seg <= n; ++seg) {
            const int32_t start = first + int32_t(128 * seg);
            // Picks the first span whose end reaches the segment's start, the same test as f <=
            // total in PlainValue. With 2500 frames from 0 and full masks, segment 8 starts at
            // 1024: span 1 is chosen, with 6 floats and 1000 frames before it.
            size_t j = 0;
            while (j + 1 < ch.size() && start > before[j] + ch[j].length) ++j;
            words[2 + 3 * (seg - 1)] = uint16_t(coefBefore[j]);
            words[2 + 3 * (seg - 1) + 1] = uint16_t(before[j]);
            words[2 + 3 * (seg - 1) + 2] = uint16_t(2 + 3 * n + j);
        }
        words[0] = uint16_t(pool.size());
        words[1] = uint16_t(words.size());
        blocks.push_back(words);
        pools.push_back(pool);
    }
    size_t channelBytes = 2;
    for (auto& w : blocks) channelBytes += 2 * w.size();
    const size_t poolAt = (channelBytes + 3) / 4 * 4;
    size_t poolFloats = 0;
    for (auto& p : pools) poolFloats += p.size();
    std::vector<uint8_t> out(poolAt + 4 * poolFloats, 0);
    Put16(out, 0, uint32_t(poolAt / 4));
    size_t at = 2;
    for (auto& w : blocks) {
        for (uint16_t v : w) {
            Put16(out, at, v);
            at += 2;
        }
    }
    at = poolAt;
    for (auto& p : pools) {
        if (!p.empty()) std::memcpy(out.data() + at, p.data(), 4 * p.size());
        at += 4 * p.size();
    }
    return out;
}

KeyBlockStream EncodeKeyBlocks(const std::vector<std::vector<float>>& coefficients, int32_t frameCount,
                               const std::vector<uint16_t>& ends, uint32_t blockSize)
{
    KeyBlockStream out;
    out.table.assign(4 + 2 * ends.size(), 0);
    Put16(out.table, 0, blockSize & 0xFFFF);
    Put16(out.table, 2, blockSize >> 16);
    int32_t start = 0;
    for (size_t d = 0; d < ends.size(); ++d) {
        Put16(out.table, 4 + 2 * d, ends[d]);
        // With 200 frames and ends 99 and 199, the blocks hold frames 0 to 100 and 100 to 199.
        const int32_t frames = ends[d] + 1 - start + (ends[d] == frameCount - 1 ? 0 : 1);
        std::vector<KeyChannel> channels;
        for (const auto& c : coefficients) channels.push_back(PolynomialChannel(c.data(), frames));
        std::vector<uint8_t> block = EncodeKeyBlock(channels, start, frames);
        // Pads to the common size; blockSize must hold the largest encoded block, since resize
        // would also cut a longer one.
        block.resize(blockSize, 0);
        out.stream.insert(out.stream.end(), block.begin(), block.end());
        start = ends[d] + 1;
    }
    return out;
}

namespace {

// The plain span search from the channel's first control word, nested multiplication.
float PlainValue(const uint8_t* ch, const uint8_t* pool, uint32_t n, int32_t first, int32_t f, float t)
{
    // Skips the two header words and n segment entries of three words. The loop below has no end
    // check, so the spans must reach f.
    const uint8_t* w = ch + 4 + 6 * n;
    int32_t total = first;
    uint32_t ci = 0;
    for (;;) {
        const uint32_t cw = Get16(w);
        total += int32_t(cw >> 6);
        if (f <= total) {
            float c[6] = {};
            for (int k = 0; k < 6; ++k) {
                if (cw & (1u << k)) {
                    std::memcpy(&c[k], pool + 4 * ci, 4);
                    ++ci;
                }
            }
            // t is the position in the whole anim, not in the span, so spans split from one
            // polynomial join without a jump.
            return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
        }
        ci += uint32_t(__builtin_popcount(cw & 63u));
        w += 2;
    }
}

// Clamps to the anim, then to the block; frames and frameCount must be at least 1 to keep the
// bounds in order.
int32_t PlainFrame(int32_t frame, int32_t first, int32_t frames, int32_t frameCount)
{
    const int32_t f = std::clamp(frame, 0, frameCount - 1);
    return std::clamp(f, first, first + frames - 1);
}

}  // namespace

float PlainChannelValue(const uint8_t* block, uint32_t channel, int32_t frame, int32_t first, int32_t frames,
                        int32_t frameCount)
{
    const int32_t f = PlainFrame(frame, first, frames, frameCount);
    const uint8_t* ch = block + 2;
    const uint8_t* pool = block + 4 * Get16(block);
    for (uint32_t c = 0; c < channel; ++c) {
        pool += 4 * Get16(ch);
        ch += 2 * Get16(ch + 2);
    }
    return PlainValue(ch, pool, uint32_t(frames - 1) / 128, first, f, float(f) / float(frameCount));
}

void PlainDecodeBones(const uint8_t* block, int boneCount, const uint32_t translationSet[4], int32_t frame,
                      int32_t first, int32_t frames, int32_t frameCount, float* translations, float* rotations)
{
    const int32_t f = PlainFrame(frame, first, frames, frameCount);
    const float t = float(f) / float(frameCount);
    const uint32_t n = uint32_t(frames - 1) / 128;
    const uint8_t* ch = block + 2;
    const uint8_t* pool = block + 4 * Get16(block);
    // Each call reads one channel and moves both pointers on, so the calls must follow the stored
    // channel order.
    auto next = [&]() {
        const float v = PlainValue(ch, pool, n, first, f, t);
        pool += 4 * Get16(ch);
        ch += 2 * Get16(ch + 2);
        return v;
    };
    for (int b = 0; b < boneCount; ++b) {
        // Only translated bones write and advance translations, so that array is packed, while
        // rotations gets an entry for each bone.
        if ((translationSet[b >> 5] >> (b & 31)) & 1u) {
            for (int k = 0; k < 3; ++k) translations[k] = next();
            translations[3] = 1.0f;
            translations += 4;
        }
        const float x = next();
        const float y = next();
        const float v = next();
        // The third channel also carries the sign of w: z is stored plus 4 when w is negative. A v
        // of 3.5 gives z = -0.5, and with x = y = 0, s is 0.75 and w about -0.866.
        const bool negative = v >= 2.0f;
        const float z = negative ? v - 4.0f : v;
        const float s = 1.0f - (x * x + y * y + z * z);
        // A sum of squares above 1 makes s negative; w then takes s itself, with no square root.
        const float w = s > 0.0f ? (negative ? -std::sqrt(s) : std::sqrt(s)) : s;
        rotations[0] = x;
        rotations[1] = y;
        rotations[2] = z;
        rotations[3] = w;
        rotations += 4;
    }
}

}  // namespace TestSupport
