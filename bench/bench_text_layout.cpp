// Laying out and drawing one page of a message layer: 200 Japanese characters, 25 ruby words
// among them, with every glyph already in the atlas.
#include "base/CFileFactory.h"
#include "display/CLinkableTextLayer.h"
#include "media/font/CFontRenderer.h"
#include "media/font/CFreeTypeFont.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace solvane;

// The path is checked before use, and the benchmark is skipped if the font is not there.
const char* const kFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// The page as units: single characters, and every seventh unit a two-character word with ruby.
struct Unit {
    std::string base;
    std::string ruby;
};

std::vector<Unit> MakePage()
{
    const std::string kana =
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん。、";
    const std::vector<std::pair<std::string, std::string>> words = {
        {"漢字", "かんじ"}, {"振仮", "ふりが"}, {"物語", "ものがたり"}, {"夕暮", "ゆうぐれ"}, {"時計", "とけい"}};
    std::vector<Unit> units;
    std::size_t characters = 0;
    std::size_t k = 0;
    while (characters < 200) {
        if (units.size() % 7 == 6) {
            // The word is chosen by unit index modulo 5, e.g. unit 6 takes words[1] and unit 13
            // takes words[3].
            const auto& w = words[units.size() % words.size()];
            units.push_back({w.first, w.second});
            characters += 2;
        } else {
            // Each kana is 3 bytes in UTF-8, so kana.size() / 3 is the kana count and k wraps
            // around it.
            units.push_back({kana.substr((k % (kana.size() / 3)) * 3, 3), {}});
            ++k;
            ++characters;
        }
    }
    return units;
}

void LayoutAndDrawPage(benchmark::State& state)
{
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("fonts-ipafont-gothic is not installed");
        return;
    }
    auto renderer = std::make_shared<CGdiRenderer>();
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>())},
        renderer);
    CLinkableTextLayer layer(fonts, renderer);
    layer.SetEncoding(Encoding::Utf8);
    auto& v = layer.GetValues();
    v.face = v.rubyface = kFont;
    v.size = 24;
    v.rubysize = 12;
    auto target = std::make_shared<CSurface>();
    target->Create(800, 600, 1, 0);
    renderer->SetRenderTarget(target);
    const std::vector<Unit> page = MakePage();

    const auto once = [&] {
        // Clearing and re-adding every unit makes each run lay out the whole page again.
        layer.Clear();
        for (const Unit& u : page) {
            layer.AddWord(u.base, u.ruby);
        }
        layer.Update(CMatrix2D(), 1.0f);
        layer.Draw(CMatrix2D(), 1.0f);
        layer.ClearHandledChanges();
    };
    // This run is outside the timing, so the timed runs find every glyph already in the atlas.
    once();  // fills the atlas
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(target->GetRow(0));
    }
    // The count is read after the last run, from the page as laid out then.
    state.counters["characters"] = static_cast<double>(layer.GetCharCount());
}
BENCHMARK(LayoutAndDrawPage)->Unit(benchmark::kMicrosecond);

}  // namespace
