// Text conversions: the engine converts every script line, message and file name between the
// game's encoding and UTF-8, so one conversion of a short line must cost microseconds at most.
#include "base/TextConversion.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

const std::string kLineUtf8 = "「今日はいい天気ですね。公園まで歩きましょうか」とあおいは言った。";

void BM_Utf8ToShiftJisLine(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(solvane::Utf8ToShiftJis(kLineUtf8));
    }
}
BENCHMARK(BM_Utf8ToShiftJisLine);

void BM_ShiftJisToUtf8Line(benchmark::State& state)
{
    const std::string line = solvane::Utf8ToShiftJis(kLineUtf8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(solvane::ShiftJisToUtf8(line));
    }
}
BENCHMARK(BM_ShiftJisToUtf8Line);

// A script of 4,000 lines converted at once: the per-call cost disappears behind the bytes.
void BM_ShiftJisToUtf8Script(benchmark::State& state)
{
    std::string script;
    for (int i = 0; i < 4000; ++i) {
        script += solvane::Utf8ToShiftJis(kLineUtf8) + "\r\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(solvane::ShiftJisToUtf8(script));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(BM_ShiftJisToUtf8Script);

// A conversion on a thread of its own: the loader threads convert file names too.
void BM_ShiftJisToUtf8OnANewThread(benchmark::State& state)
{
    const std::string line = solvane::Utf8ToShiftJis(kLineUtf8);
    for (auto _ : state) {
        std::thread worker([&] { benchmark::DoNotOptimize(solvane::ShiftJisToUtf8(line)); });
        worker.join();
    }
}
BENCHMARK(BM_ShiftJisToUtf8OnANewThread);

}  // namespace
