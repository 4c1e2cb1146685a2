// The var tag in a script loop, headless. Goal: a loop of var assignments with expressions runs
// at one million iterations a second or more (engine update only).
#include "BenchGame.h"

#include "engine/CSolvaneVariables.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace solvane;
using bench::BenchGame;

constexpr int kIterations = 1000000;

// Each iteration tests the loop's condition and assigns the counter's next value.
void VarAssignmentsInALoop(benchmark::State& state)
{
    BenchGame game("var");
    game.Write("first.iet", "[wait time=100000000]\n[var name=i data=0]\n[loop estimate=$i<" +
                                std::to_string(kIterations) +
                                "]\n[var name=i data=$i+1]\n[/loop]\n"
                                "[wait time=100000000]\n");
    auto engine = BenchGame::MakeEngine();
    if (engine->Boot(false)) {
        state.SkipWithError("boot failed");
        return;
    }
    engine->Update(1000);
    for (auto _ : state) {
        // From the block after the first wait: the counter's reset, then the loop.
        engine->GetCaret() = CSolvane::CCaret("first.iet", 1);
        engine->Update(1000);
        if (engine->GetState() != 4 || engine->GetVariables().GetInt("i") != kIterations) {
            state.SkipWithError("the loop did not run to its end");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(VarAssignmentsInALoop)->Unit(benchmark::kMillisecond);

}  // namespace
