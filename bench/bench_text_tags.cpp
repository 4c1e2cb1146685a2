// Text through the tags while skipping: pages of 200 characters printed, waited on and broken into
// the backlog, engine update only (layout and backlog paging, no drawing). Goal: 1,000 pages a
// second or more.
#include "BenchGame.h"

#include "display/CBackLog.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace solvane;

constexpr int kPages = 10000;
constexpr int kControl = 17;

// 200 characters: Japanese and English, as a novel's page mixes them.
std::string PageText()
{
    const std::string japanese = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";  // 33
    const std::string english = "The lantern flickered as the door opened. ";  // 42
    std::string text;
    while (text.size() < 2000) {
        text += japanese + english;
    }
    // Cut to 200 characters by counting the lead bytes of UTF-8.
    std::string page;
    int characters = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 200) {
            break;
        }
        page += c;
    }
    return page;
}

// A game whose script prints a page, waits, breaks the page and jumps back, one page per frame
// while the skip key is held.
class TextGame {
public:
    TextGame() : m_game("text", [this] { return m_now; })
    {
        m_game.Write("first.iet", "*page\n" + PageText() + "\n[@]\n[rp]\n[jump label=page]\n");
    }

    bool Boot()
    {
        auto devices = std::make_shared<test::FakeInputDevices>();
        devices->keys[kControl] = true;
        m_engine = bench::BenchGame::MakeEngine(devices);
        return m_engine->Boot(false);
    }

    void Frame()
    {
        m_now += 16;
        m_engine->Update(m_now);
    }

    CSolvane& Engine() { return *m_engine; }

private:
    std::uint32_t m_now = 1000;
    bench::BenchGame m_game;
    std::shared_ptr<CSolvane> m_engine;
};

void SkipThroughPagesOfText(benchmark::State& state)
{
    TextGame game;
    if (game.Boot()) {
        state.SkipWithError("boot failed");
        return;
    }
    // The first frames fill the glyph atlas and the backlog up to its limit.
    for (int i = 0; i < 200; ++i) {
        game.Frame();
    }
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            game.Frame();
        }
    }
    if (game.Engine().GetBackLog()->pages.size() <= CBackLog::kPageLimit) {
        state.SkipWithError("the pages did not reach the backlog");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(SkipThroughPagesOfText)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
