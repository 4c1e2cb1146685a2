#include "base/CIni.h"
#include "engine/CSolvaneParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 10 MB of scenario: text lines with inline waits, tags with quoted values, line tags,
// labels, comments, if/elseif/else and loops.
std::string MakeScenario(std::size_t size)
{
    std::string text;
    text.reserve(size + 4096);
    for (int n = 0; text.size() < size; ++n) {
        const std::string i = std::to_string(n);
        text += "*label" + i + "\n";
        text += "[bg storage=\"bg" + i + ".png\" time=500 left = 10 top=20]\n";
        text += "\\Scene " + i + " begins here, and the narrator speaks at some length.@\n";
        text += "bg chara" + i + ".png,300\n";
        text += "; a comment line\n";
        text += "[if exp=\"f.count" + i + " > 3 && s.flag == 1\"]\n";
        text += "  \\Branch one of the story goes on.[r]And more text follows it.@\n";
        text += "[elseif exp=\"f.count < 2\"]\n";
        text += "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x80\x82@\n";
        text += "[else]\n[jump target=*label0]\n[/if]\n";
        text += "[loop exp=\"t.i < 10\"]\n[eval exp=\"t.i = t.i + 1\"] // counting\n[/loop]\n\n";
    }
    return text;
}

void BM_ParseScenario(benchmark::State& state)
{
    using namespace solvane;
    const std::string text = MakeScenario(10 * 1024 * 1024);
    auto tags = std::make_shared<CIni>(Encoding::Utf8);
    tags->Parse("[bg]\n0=storage\n1=time\n");
    std::size_t blocks = 0;
    for (auto _ : state) {
        BlockList kept;
        {
            CSolvaneParser parser(tags);
            parser.SetEncoding(Encoding::Utf8);
            parser.Begin(text.c_str());
            parser.Parse();
            kept = std::move(parser.GetBlocks());
        }
        blocks = kept.size();
        // The engine keeps the blocks for its whole life: freeing them is not part of parsing.
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["blocks"] = static_cast<double>(blocks);
}
// Several passes, so the first one's page faults do not dominate the reading.
BENCHMARK(BM_ParseScenario)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
