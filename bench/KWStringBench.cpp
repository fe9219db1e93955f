// KWString against std::string: copying a text and building one by appending.
#include <benchmark/benchmark.h>

#include <string>

#include "Kordwell/core/KWString.h"

namespace {

// Each KWString benchmark has a std::string twin doing the same steps, so their times compare
// directly. The append pair takes its pieces from this table, whose ten entries add up to 54
// characters.
const char* const kWords[] = {"DATA",   "\\LEVELS", "\\FRONTEND", "_Geometry", ".kwg",
                              "player", "hud",      "menu",       "item",      "zone"};

template <typename S>
void Copy(benchmark::State& state)
{
    // The lengths 12 and 200 differ in kind for std::string: libstdc++ keeps up to 15 characters
    // inside the object, so the longer text needs an allocation per copy.
    const S source(std::string(static_cast<size_t>(state.range(0)), 'n').c_str());
    for (auto _ : state) {
        S copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void BM_KWStringCopy(benchmark::State& state) { Copy<KWString>(state); }
void BM_StdStringCopy(benchmark::State& state) { Copy<std::string>(state); }

// Builds a path of 40 pieces (about 240 characters) by appending.
void BM_KWStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        KWString s;
        // Four passes over the ten words, 216 characters in the end.
        for (int i = 0; i < 40; ++i) s.AppendText(kWords[i % 10]);
        benchmark::DoNotOptimize(s);
    }
}

void BM_StdStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 40; ++i) s.append(kWords[i % 10]);
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_KWStringCopy)->Arg(12)->Arg(200);
BENCHMARK(BM_StdStringCopy)->Arg(12)->Arg(200);
BENCHMARK(BM_KWStringAppend);
BENCHMARK(BM_StdStringAppend);

}  // namespace
