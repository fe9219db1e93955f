// HUD text: laying out a 2 KB string wrapped at 400 pixels in a bitmap font and
// drawing it (one sprite command per glyph into a view's command blocks), beside a
// greedy word wrap over a std::vector advance table writing the same sprites into a
// std::vector (glyphs/s; goal: within 2x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Code/Game/hud/XHudTextLayout.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/HudFontFile.h"

namespace {

using TestSupport::HudFontFile;

constexpr int32_t kWrapWidth = 400;

// About 2,048 characters of words of 2 to 9 letters.
std::u16string Text2K()
{
    std::u16string s;
    uint32_t seed = 12345;
    while (s.size() < 2048) {
        seed = seed * 1103515245u + 12345u;
        const int letters = 2 + int((seed >> 16) % 8);
        for (int i = 0; i < letters; ++i) s += char16_t(u'a' + (seed >> (i + 3)) % 26);
        s += u' ';
    }
    s.resize(2048);
    return s;
}

void BM_HudTextLayoutDraw(benchmark::State& state)
{
    HudFontFile fonts;
    if (!fonts.Linked()) {
        state.SkipWithError("font file did not link");
        return;
    }
    const std::u16string source = Text2K();
    const KWWideString text(source.c_str());
    XHudTextLayout layout;
    KWViewWnd view;
    view.SetRectValues(0, 0, 640, 100000);
    const int32_t rect[4] = {0, 0, kWrapWidth, 100000};
    for (auto _ : state) {
        view.RecycleCommandBlocks();
        layout.LayOutText(text, HudFontFile::kTextFont, HudFontFile::kFile, XHudTextLayout::kWrap, rect, 1.0f, false);
        benchmark::DoNotOptimize(layout.DrawLaidOutText(view, text, 0x80808080u, -1, 0, -1, nullptr));
    }
    state.counters["glyphs_per_s"] =
        benchmark::Counter(double(source.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: advances and glyph rectangles from flat tables, lines broken greedily
// at spaces, one sprite per character appended to a vector.
void BM_GreedyWrapReference(benchmark::State& state)
{
    const std::u16string source = Text2K();
    std::vector<float> advance(65536, 0.0f);
    std::vector<KWSpriteRect> glyph(65536, KWSpriteRect{});
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        advance[c] = 10.0f;
        glyph[c] = {0x80808080u, 0, 0, 10, 13, float(c % 16) / 16, float(c / 16) / 8, 0, 0};
    }
    struct Line {
        size_t first, last;
        float width;
    };
    std::vector<Line> lines;
    std::vector<KWSpriteRect> sprites;
    for (auto _ : state) {
        lines.clear();
        sprites.clear();
        Line line{0, 0, 0.0f};
        size_t i = 0;
        while (i < source.size()) {
            size_t j = i;
            float word = 0.0f;
            while (j < source.size() && source[j] != u' ') word += advance[source[j++]];
            if (line.width > 0.0f && line.width + word > kWrapWidth) {
                lines.push_back(line);
                line = {i, i, 0.0f};
            }
            line.width += word;
            if (j < source.size()) line.width += advance[source[j++]];
            line.last = j;
            i = j;
        }
        lines.push_back(line);
        float y = 0.0f;
        for (const Line& l : lines) {
            float x = 0.0f;
            for (size_t k = l.first; k < l.last; ++k) {
                KWSpriteRect s = glyph[source[k]];
                s.x = int16_t(x);
                s.y = int16_t(y);
                sprites.push_back(s);
                x += advance[source[k]];
            }
            y += 10.0f;
        }
        benchmark::DoNotOptimize(sprites.data());
    }
    state.counters["glyphs_per_s"] =
        benchmark::Counter(double(source.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HudTextLayoutDraw);
BENCHMARK(BM_GreedyWrapReference);

}  // namespace
