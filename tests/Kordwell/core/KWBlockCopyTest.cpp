// The block copies: both MMX routines and the copy chosen from each set of processor
// features, at every small length and alignment and on every large-block path.
#include "Kordwell/core/KWBlockCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using CopyFn = std::function<void*(void*, const void*, size_t)>;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

// Copies n bytes from src + so to dest + dO and checks the destination (including one
// guard byte on each side) against memcpy doing the same.
void CheckCopy(const CopyFn& fn, const std::vector<uint8_t>& src, size_t so, size_t dO, size_t n)
{
    std::vector<uint8_t> got(n + dO + 16, 0xA5), want(n + dO + 16, 0xA5);
    std::memcpy(want.data() + dO, src.data() + so, n);
    void* r = fn(got.data() + dO, src.data() + so, n);
    ASSERT_EQ(r, got.data() + dO);
    ASSERT_EQ(got, want) << "length " << n << " src+" << so << " dest+" << dO;
}

// KWBlockCopy with the features set just before each copy (MMX, SSE, SSE2).
CopyFn WithFeatures(bool mmx, bool sse, bool sse2)
{
    return [=](void* d, const void* s, size_t n) {
        SetBlockCopyFeatures(mmx, sse, sse2);
        return KWBlockCopy(d, s, n);
    };
}

struct Routine {
    const char* name;
    CopyFn fn;
};

std::vector<Routine> Routines()
{
    return {{"FastBlockCopy", FastBlockCopy},
            {"FastBlockCopyAlt", FastBlockCopyAlt},
            {"KWBlockCopy, no features", WithFeatures(false, false, false)},
            {"KWBlockCopy, MMX", WithFeatures(true, false, false)},
            {"KWBlockCopy, MMX and SSE", WithFeatures(true, true, false)},
            {"KWBlockCopy, SSE2", WithFeatures(true, true, true)}};
}

// Each test leaves the features the engine's start-up sets on an x86-64 processor.
struct KWBlockCopyTest : ::testing::Test {
    void TearDown() override { SetBlockCopyFeatures(true, true, true); }
};

}  // namespace

TEST_F(KWBlockCopyTest, SmallLengthsAtEveryMisalignment)
{
    const auto src = Pattern(300 + 16, 7);
    for (const Routine& r : Routines()) {
        SCOPED_TRACE(r.name);
        for (size_t n = 0; n <= 300; ++n)
            for (size_t so = 0; so < 8; ++so)
                for (size_t dO = 0; dO < 8; ++dO) CheckCopy(r.fn, src, so, dO, n);
    }
}

TEST_F(KWBlockCopyTest, LargeBlocksTakeEveryPath)
{
    const auto src = Pattern((1 << 20) + 200, 11);
    // 200 KB and 1 MB run the chunked path of the alternative routine; 40 000 bytes
    // its unaligned range (32-64 KB); 70 000 and 120 000 its streaming loop; 5 000
    // its cached loop.
    for (size_t n : {size_t(5000), size_t(40000), size_t(70000), size_t(120000), size_t(200 * 1024),
                     size_t(200 * 1024 + 37), size_t(1 << 20), size_t((1 << 20) + 63)}) {
        for (const Routine& r : Routines()) {
            SCOPED_TRACE(r.name);
            for (auto [so, dO] : {std::pair<size_t, size_t>{0, 0}, {3, 5}, {8, 1}, {1, 8}})
                CheckCopy(r.fn, src, so, dO, n);
        }
    }
}
