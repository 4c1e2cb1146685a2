// Glyph rendering into the atlas and cached glyph look-ups.
#include "base/TextConversion.h"
#include "media/font/CFontRenderer.h"
#include "media/font/CFreeTypeFont.h"
#include "media/render/CGdiRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace solvane;

const char* const kFontFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// 2,000 common Japanese characters as Shift_JIS codes: the hiragana and katakana, then the
// kanji of JIS level 1 (the commonly used set) in code order.
std::vector<std::uint32_t> CommonCharacters()
{
    std::vector<std::uint32_t> codes;
    // The hiragana loop yields 83 codes and the katakana loop 86, its range of 87 less 0x837F, so
    // 169 codes come before the kanji.
    for (std::uint32_t c = 0x829F; c <= 0x82F1; ++c) {
        codes.push_back(c);
    }
    for (std::uint32_t c = 0x8340; c <= 0x8396; ++c) {
        if (c != 0x837F) {
            codes.push_back(c);
        }
    }
    // The size check sits in both loop conditions, so the outer loop also stops at 2,000; trail
    // 0x7F is skipped, as are trails below 0x9F under lead 0x88.
    for (std::uint32_t lead = 0x88; lead <= 0x98 && codes.size() < 2000; ++lead) {
        for (std::uint32_t trail = 0x40; trail <= 0xFC && codes.size() < 2000; ++trail) {
            if (trail == 0x7F || (lead == 0x88 && trail < 0x9F)) {
                continue;
            }
            codes.push_back(lead * 256 + trail);
        }
    }
    return codes;
}

// Members are initialised in declaration order, so font and factory exist before the constructor
// body builds the renderer from them.
struct Setup {
    std::shared_ptr<CFreeTypeFont> font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
    std::shared_ptr<CGdiRenderer> factory = std::make_shared<CGdiRenderer>();
    std::unique_ptr<CFontRenderer> renderer;
    std::vector<std::uint32_t> codes = CommonCharacters();

    Setup()
    {
        renderer = std::make_unique<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, factory);
        renderer->SetFont(kFontFile, 24, false, false);
        renderer->SetOutline(2);
    }
};

// Every iteration starts from an empty glyph table and no atlas pages; the face is parsed.
void BM_Render2000GlyphsWithOutline(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        // GlyphTable and AtlasTable are shared tables; emptying them untimed makes each timed pass
        // render all 2,000 glyphs anew rather than find them cached.
        GlyphTable.clear();
        AtlasTable.clear();
        state.ResumeTiming();
        for (const std::uint32_t code : setup.codes) {
            benchmark::DoNotOptimize(setup.renderer->GetGlyph(code, 0xFFFFFF, 0x000000, 0x202020));
        }
    }
    state.counters["glyphs"] = static_cast<double>(setup.codes.size());
    // Emptied again so no glyphs from this benchmark stay cached for the next one.
    GlyphTable.clear();
    AtlasTable.clear();
}
BENCHMARK(BM_Render2000GlyphsWithOutline)->Unit(benchmark::kMillisecond);

void BM_CachedGlyphLookup(benchmark::State& state)
{
    Setup setup;
    // Untimed warm-up: each code is rendered once, so the timed loop only looks glyphs up.
    for (const std::uint32_t code : setup.codes) {
        setup.renderer->GetGlyph(code, 0xFFFFFF, 0x000000, 0x202020);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.renderer->GetGlyph(setup.codes[i], 0xFFFFFF, 0x000000, 0x202020));
        // Cycles through the codes in order, wrapping from index 1,999 back to 0.
        i = i + 1 == setup.codes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CachedGlyphLookup);

}  // namespace
