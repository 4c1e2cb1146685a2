// The scenario engine, headless. Goals: a scenario of macro calls, conditions and jumps runs at
// 2 million blocks a second or more (engine update only); a game with a 1 MB script boots to its
// first frame in under 50 ms.
#include "BenchGame.h"

#include "engine/CSolvaneVariables.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace solvane;
using bench::BenchGame;

// Each unit dispatches four blocks: a false condition (its body skipped), a jump, a macro call
// with one attribute and the macro's return.
constexpr int kUnits = 25000;
constexpr int kBlocksPerUnit = 4;

std::string FlowScenario()
{
    std::string script;
    for (int i = 0; i < kUnits; ++i) {
        const std::string number = std::to_string(i);
        script.append("[if estimate=$n==1]\n[exit]\n[/if]\n[jump label=l").append(number);
        script.append("]\n*l").append(number).append("\n[greet who=").append(number).append("]\n");
    }
    // The end waits: nothing is saved, and the next pass starts from the top again.
    return script + "[wait time=100000]\n";
}

void MacroCallsConditionsAndJumps(benchmark::State& state)
{
    BenchGame game("engine");
    game.Write("first.iet", FlowScenario());
    game.Write("macro.iet", "*greet\n[return]\n");
    std::shared_ptr<CSolvane> engine = BenchGame::MakeEngine();
    if (engine->Boot(false)) {
        state.SkipWithError("boot failed");
        return;
    }
    engine->GetVariables().SetInt("n", 0);
    engine->Update(1000);
    for (auto _ : state) {
        engine->GetCaret() = CSolvane::CCaret("first.iet", 0);
        engine->Update(1000);
        if (engine->GetState() != 4) {
            state.SkipWithError("the scenario did not reach its end");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kUnits * kBlocksPerUnit);
}
BENCHMARK(MacroCallsConditionsAndJumps)->Unit(benchmark::kMillisecond);

// About 1 MB of scenario: labels, conditions, text and tags behind a first wait.
std::string LargeScenario()
{
    std::string script = "[wait time=100000]\n";
    for (int i = 0; script.size() < 1024 * 1024; ++i) {
        script.append("*scene").append(std::to_string(i)).append("\n[if estimate=$flag").append(std::to_string(i % 50));
        script.append("]\nThe lantern flickered as the door opened onto the quiet street.\n[@]\n[else]\n");
        script.append("[call file=sub.iet label=chapter")
            .append(std::to_string(i % 7))
            .append("]\n[/if]\n; a comment line\n");
    }
    return script;
}

void BootOneMegabyteScriptToFirstFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    BenchGame game("engine");
    game.Write("first.iet", LargeScenario());
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::shared_ptr<CSolvane> engine = BenchGame::MakeEngine();
        if (engine->Boot(false)) {
            state.SkipWithError("boot failed");
            return;
        }
        engine->Update(1000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        engine.reset();
        ClearTweenTable();
        state.ResumeTiming();
    }
}
BENCHMARK(BootOneMegabyteScriptToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
