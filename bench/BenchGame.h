#pragma once

// A game folder for benchmarks of the whole engine: made current, with the start-up values an
// engine boot reads, and removed again afterwards.
#include "base/CDynamicVariables.h"
#include "base/Encoding.h"
#include "base/TweenTable.h"
#include "engine/CSolvane.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundPlayerFactory.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "support/FakeInputDevices.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace solvane::bench {

class BenchGame {
public:
    // The clock stands still at 1000 unless a source is given.
    explicit BenchGame(const std::string& name, std::function<std::uint32_t()> clock = nullptr)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("solvane_bench_" + name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder / "save");
        m_previousFolder = platform::CurrentFolder();
        platform::SetCurrentFolder(m_folder.string());
        platform::SetMillisecondsSource(clock ? std::move(clock) : [] { return std::uint32_t{1000}; });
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

    // An engine without a window: no real input devices, sounds mixed into nothing.
    static std::shared_ptr<CSolvane>
    MakeEngine(std::shared_ptr<test::FakeInputDevices> devices = std::make_shared<test::FakeInputDevices>())
    {
        return std::make_shared<CSolvane>(nullptr, std::move(devices),
                                          std::make_shared<CMixer>(CSoundPlayerFactory::DeviceRate));
    }

private:
    std::filesystem::path m_folder;
    std::string m_previousFolder;
};

}  // namespace solvane::bench
