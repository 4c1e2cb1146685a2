// Opening loose files: the pack layer tries a loose file before every archive look-up, so a name
// that is not on disk (or not in that letter case) must cost little once its folders are known.
#include "base/CFile.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A game folder of a few hundred files, made once and made current.
class GameFolder {
public:
    GameFolder()
    {
        m_path = fs::temp_directory_path() / ("solvane-bench-files-" + std::to_string(::getpid()));
        for (const char* folder : {"Data/BG", "Data/Chara", "Sound", "Scenario"}) {
            fs::create_directories(m_path / folder);
            for (int i = 0; i < 100; ++i) {
                std::ofstream(m_path / folder / ("File" + std::to_string(i) + ".dat")) << i;
            }
        }
        m_start = solvane::platform::CurrentFolder();
        solvane::platform::SetCurrentFolder(m_path.string());
    }
    ~GameFolder()
    {
        solvane::platform::SetCurrentFolder(m_start);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

private:
    fs::path m_path;
    std::string m_start;
};

void OpenName(benchmark::State& state, const std::string& name, bool expectOpen)
{
    static GameFolder folder;
    solvane::CFile file;
    file.SetEncoding(solvane::Encoding::Utf8);
    for (auto _ : state) {
        const bool failed = file.Open(name);
        if (failed == expectOpen) {
            state.SkipWithError("unexpected result");
            break;
        }
        file.Close();
    }
}

void BM_OpenExactName(benchmark::State& state)
{
    OpenName(state, "Data\\BG\\File42.dat", true);
}
void BM_OpenOtherCase(benchmark::State& state)
{
    OpenName(state, "data\\bg\\file42.DAT", true);
}
void BM_MissInKnownFolder(benchmark::State& state)
{
    OpenName(state, "Data\\BG\\missing.png", false);
}
void BM_MissInMissingFolder(benchmark::State& state)
{
    OpenName(state, "image\\bg\\sky.png", false);
}

BENCHMARK(BM_OpenExactName);
BENCHMARK(BM_OpenOtherCase);
BENCHMARK(BM_MissInKnownFolder);
BENCHMARK(BM_MissInMissingFolder);

}  // namespace
