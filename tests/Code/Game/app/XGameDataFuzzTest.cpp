// The game-data fuzz entry point over a corpus: the seeds the fuzz target starts from,
// every truncation of them and random changes of their bytes. Nothing may crash or
// overrun (the sanitizers watch); each seed is accepted.
#include "Code/Game/app/XGameDataFuzz.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/engine/AnimCacheScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace TestSupport;

TEST(GameDataFuzz, EntryPointSurvivesTheCorpus)
{
    AnimCacheScope cache;
    KWRandom random(50);
    for (const FuzzSeed& seed : FuzzSeeds::GameData()) {
        SCOPED_TRACE(seed.name);
        const std::vector<uint8_t>& bytes = seed.bytes;
        EXPECT_TRUE(FuzzGameDataRecords(bytes.data(), bytes.size()));
        // Truncations: every word of the small inputs, a few hundred cuts of the large.
        const size_t step = std::max<size_t>(4, bytes.size() / 256 & ~size_t(3));
        for (size_t n = 0; n < bytes.size(); n += step) FuzzGameDataRecords(bytes.data(), n);
        for (int round = 0; round < 600; ++round) {
            std::vector<uint8_t> m = bytes;
            // Changes land in the first 4 KiB, where every record of the seeds lies.
            const size_t span = std::min<size_t>(m.size(), 4096);
            for (int k = 1 + int(random.Next() % 4); k > 0; --k) {
                const size_t at = random.Next() % span;
                const uint32_t kind = random.Next() % 3;
                if (kind == 0) m[at] = uint8_t(random.Next());
                else if (kind == 1) m[at] ^= uint8_t(1u << (random.Next() % 8));
                else if ((at & ~size_t(3)) + 4 <= m.size()) {
                    // A small or a huge count, offset or length.
                    const uint32_t w = random.Next() % 2 ? random.Next() & 0x3FF : 0xFFFFFFF0u | (random.Next() & 0xF);
                    std::memcpy(&m[at & ~size_t(3)], &w, 4);
                }
            }
            FuzzGameDataRecords(m.data(), m.size());
        }
    }
}
