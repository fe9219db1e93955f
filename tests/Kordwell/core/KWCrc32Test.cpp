/*
 * Checks the CRC-32 routine against its published check value, a slow bitwise version and, where
 * available, zlib. The value checks that follow cover floats, vectors and matrices, which count as
 * invalid when a component is infinite, a NaN or exactly the heap's fill pattern.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Kordwell/core/KWCrc32.h"
#include "Kordwell/math/KWValueCheck.h"

#ifdef TOVREL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// The bit-at-a-time definition of the checksum.
uint32_t BitwiseCrc32(const unsigned char* p, size_t n)
{
    // The register starts with all bits set and is inverted at the end, so zero bytes of input
    // give 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Bits leave at the low end, so the polynomial constant is in its reflected form and is
        // applied when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

float FromBits(uint32_t bits)
{
    float f;
    // Copying the bytes keeps the exact bit pattern, where a cast would convert the number.
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

TEST(KWCrc32Test, CheckValueAndEmpty)
{
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(KWCrc32Test, MatchesTheReferencesOnRandomBuffers)
{
    std::mt19937 rng(3);
    std::vector<unsigned char> buf(5000);
    for (auto& b : buf) b = static_cast<unsigned char>(rng());
    // Every length up to a few blocks, at every alignment, then longer runs.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t len = 0; len < 70; ++len) {
            const unsigned char* p = buf.data() + offset;
            ASSERT_EQ(Crc32(p, len), BitwiseCrc32(p, len)) << offset << " " << len;
        }
    }
    // The longest run ends at 3 + 4984 = 4987, still inside the 5000-byte buffer.
    for (size_t len : {size_t(1000), size_t(4093), size_t(4984)}) {
        EXPECT_EQ(Crc32(buf.data() + 3, len), BitwiseCrc32(buf.data() + 3, len));
#ifdef TOVREL_HAVE_ZLIB
        EXPECT_EQ(Crc32(buf.data() + 3, len), crc32(0L, buf.data() + 3, static_cast<uInt>(len)));
#endif
    }
}

TEST(KWValueCheckTest, Floats)
{
    struct Case {
        uint32_t bits;
        bool valid;
    } cases[] = {
        {0x51515151u, false},  // the heap fill: finite (about 5.6e10) but never written
        {0x51515150u, true},
        {0x7F800000u, false},  // +infinity
        {0xFF800000u, false},  // -infinity
        {0x7FC00000u, false},  // a NaN
        {0x7F800001u, false},  // a signalling NaN
        {0x7F7FFFFFu, true},   // the largest finite float
        {0x80000000u, true},   // negative zero
        {0x00000001u, true},   // a denormal
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidFloat(FromBits(c.bits)), c.valid) << std::hex << c.bits;
}

TEST(KWValueCheckTest, VectorsAndMatrices)
{
    KWVector v = {1, 2, 3, 1};
    EXPECT_TRUE(IsValidVector(v));
    v.w = FromBits(kHeapFillPattern);
    EXPECT_FALSE(IsValidVector(v));

    KWMatrix m = KWMatrix::Identity();
    EXPECT_TRUE(IsValidMatrix(m));
    for (int i = 0; i < 16; ++i) {
        // A fresh copy each time leaves exactly one bad element, so each of the 16 positions must
        // be caught by itself.
        KWMatrix bad = m;
        (&bad.m[0][0])[i] = FromBits(0x7FC00000u);
        EXPECT_FALSE(IsValidMatrix(bad)) << i;
        EXPECT_FALSE(IsValidFloat16(&bad.m[0][0]));
    }
}
