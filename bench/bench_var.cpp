// The var tag in a script loop, headless. Goal: a loop of var assignments with expressions runs
// at one million iterations a second or more (engine update only).
#include "app/CDynamicVariables.h"
#include "app/Encoding.h"
#include "display/TweenTable.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"
#include "media/CMixer.h"
#include "media/CSoundPlayerFactory.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "support/FakeInputDevices.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace solvane;

constexpr int kIterations = 1000000;

// A game folder made current, with the start-up values an engine boot reads.
class BenchGame {
public:
    BenchGame() : m_folder(std::filesystem::temp_directory_path() / ("solvane_bench_var_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder / "save");
        m_previousFolder = platform::CurrentFolder();
        platform::SetCurrentFolder(m_folder.string());
        platform::SetMillisecondsSource([] { return std::uint32_t{1000}; });
        SystemEncoding = Encoding::Utf8;
        CDynamicVariables& values = CDynamicVariables::Instance();
        values.SetString("ini.Boot", "first.iet");
        values.SetInt("ini.DebugMode", 0);
        values.SetInt("ini.DebugLevel", 0);
        values.SetString("GameDataPath", m_folder.string());
        values.SetString("SaveDataPath", (m_folder / "save").string());
    }
    ~BenchGame()
    {
        ClearTweenTable();
        platform::SetMillisecondsSource(nullptr);
        platform::SetCurrentFolder(m_previousFolder);
        CDynamicVariables::DestroyInstance();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_folder / name, std::ios::binary | std::ios::trunc) << text;
    }

private:
    std::filesystem::path m_folder;
    std::string m_previousFolder;
};

// Each iteration tests the loop's condition and assigns the counter's next value.
void VarAssignmentsInALoop(benchmark::State& state)
{
    BenchGame game;
    game.Write("first.iet", "[wait time=100000000]\n[var name=i data=0]\n[loop estimate=$i<" +
                                std::to_string(kIterations) + "]\n[var name=i data=$i+1]\n[/loop]\n"
                                                              "[wait time=100000000]\n");
    auto engine = std::make_shared<CSolvane>(nullptr, std::make_shared<test::FakeInputDevices>(),
                                             std::make_shared<CMixer>(CSoundPlayerFactory::DeviceRate));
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
