// FindHashCodeIndex over a sorted table of 10,000 codes beside std::lower_bound over
// the same codes (ns per lookup).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Kordwell/core/HashCode.h"

namespace {

// Times lookups of the same queries in the same memory by two searches. Table lays out a header
// and 20-byte entries in one word array, and T() builds it once, outside the timed loops.
// FindHashCodeIndex gets the header and the extent, while std::lower_bound sees the entries
// through a struct of equal size.
constexpr int kCodes = 10000;
constexpr uint32_t kStride = 20;

struct Table {
    std::vector<uint32_t> words;  // table header, then 20-byte entries
    std::vector<uint32_t> codes;
    std::vector<uint32_t> queries;

    Table()
    {
        std::mt19937 rng(4);
        while (codes.size() < kCodes) {
            codes.push_back(0x02000000u | (rng() & 0x00FFFFFFu));
            if (codes.size() == kCodes) {
                // Duplicates are dropped only when the count is reached, which may reopen the
                // loop: 3 duplicates leave 9,997 codes, so 3 more are drawn and all are sorted
                // again. It ends with exactly 10,000 distinct codes in ascending order.
                std::sort(codes.begin(), codes.end());
                codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
            }
        }
        const size_t n = codes.size();
        words.assign(2 + n * kStride / 4, 0);
        const auto count = static_cast<uint16_t>(n);
        // 10,000 is 0x2710, so this word becomes 0x27102710; the count has to fit in 16 bits.
        words[0] = count | (uint32_t(count) << 16);  // mode = count: codes in the entries
        words[1] = 4;                                 // the entries follow the offset field
        for (size_t i = 0; i < n; ++i) words[2 + i * kStride / 4] = codes[i];
        // Every query is a code from the table, so only hits are timed. The 4,096 queries match
        // the & 4095 wrap in both loops.
        for (int i = 0; i < 4096; ++i) queries.push_back(codes[rng() % n]);
    }
    const KWHashCodeTable* Header() const { return reinterpret_cast<const KWHashCodeTable*>(words.data()); }
    KWDataExtent Extent() const { return {words.data(), words.data() + words.size()}; }
};

const Table& T()
{
    static const Table table;
    return table;
}

void BM_FindHashCodeIndex(benchmark::State& state)
{
    const Table& t = T();
    const KWDataExtent extent = t.Extent();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindHashCodeIndex(t.queries[i], t.Header(), kStride, extent));
        i = (i + 1) & 4095;
    }
}

// The same search with the standard library over the entries' first words.
void BM_LowerBound(benchmark::State& state)
{
    const Table& t = T();
    struct Entry {
        uint32_t words[kStride / 4];
    };
    const auto* first = reinterpret_cast<const Entry*>(t.words.data() + 2);
    const auto* last = first + t.codes.size();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t code = t.queries[i];
        const Entry* e = std::lower_bound(first, last, code, [](const Entry& a, uint32_t c) { return a.words[0] < c; });
        // lower_bound gives the first entry not below the code, so the equality test is what tells
        // a hit from a miss.
        benchmark::DoNotOptimize(e != last && e->words[0] == code ? int32_t(e - first) : -1);
        i = (i + 1) & 4095;
    }
}

}  // namespace

BENCHMARK(BM_FindHashCodeIndex);
BENCHMARK(BM_LowerBound);
