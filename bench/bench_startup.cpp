// Start of the program to its first presented frame, on the headless video driver, without
// any game assets. Goal: under 100 ms.
#include "app/Application.h"
#include "engine/CSolvane.h"
#include "window/CWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// The real engine, booted without a script (there are no game assets) and ended after its first
// presented frame.
class FirstFrameEngine : public solvane::CSolvane {
public:
    FirstFrameEngine(solvane::CWindow& window, Clock::time_point start, double& seconds)
        : CSolvane(window), m_start(start), m_seconds(seconds)
    {
    }
    bool Boot() override { return false; }
    void Render() override
    {
        CSolvane::Render();
        if (!m_done) {
            m_seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
            m_done = true;
        }
    }
    int GetState() const override { return m_done ? 14 : 0; }

private:
    Clock::time_point m_start;
    double& m_seconds;
    bool m_done = false;
};

void StartToFirstFrame(benchmark::State& state)
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    char name[] = "solvane";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        double seconds = 0.0;
        const Clock::time_point start = Clock::now();
        solvane::RunApplication(1, argv, [&](solvane::CMainWindow& window) {
            return std::make_shared<FirstFrameEngine>(static_cast<solvane::CWindow&>(window), start, seconds);
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
