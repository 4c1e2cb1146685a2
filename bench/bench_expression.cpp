/*
 * Times CSolvaneVariables::Evaluate on two fixed expressions: a condition mixing arithmetic,
 * comparisons, && and a dotted string variable, and the expression list(i)+'.png'. Each benchmark
 * sets its variables once before timing, and DoNotOptimize keeps the unused result alive.
 */
#include "engine/CSolvaneVariables.h"

#include <benchmark/benchmark.h>

namespace {

void BM_EvaluateCondition(benchmark::State& state)
{
    solvane::CSolvaneVariables vars;
    vars.AddQuoteChar();
    vars.SetInt("a", 7);
    vars.SetInt("b", 3);
    vars.SetString("s.flag", "1");
    const std::string condition = "a+1 > b*2 && s.flag == 1";
    for (auto _ : state)
        benchmark::DoNotOptimize(vars.Evaluate(condition));
}
BENCHMARK(BM_EvaluateCondition);

void BM_EvaluateSplicedName(benchmark::State& state)
{
    solvane::CSolvaneVariables vars;
    vars.AddQuoteChar();
    vars.SetInt("i", 3);
    vars.SetString("list3", "name");
    const std::string expression = "list(i)+'.png'";
    for (auto _ : state)
        benchmark::DoNotOptimize(vars.Evaluate(expression));
}
BENCHMARK(BM_EvaluateSplicedName);

}  // namespace
