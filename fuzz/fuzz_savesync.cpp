// The save server's answers to the exchange: the first byte picks an info reply or a download
// (and for a download the kind of save its name holds); the rest is the answer's body. A download
// must replace the local file only when it is a whole save of that kind, and leave it alone
// otherwise.
#include "base/CDynamicVariables.h"
#include "engine/CSolvane.h"
#include "save/CSaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    // Kept to the end of the process, when the folder is removed.
    static const fs::path* const folderAtExit = [] {
        const auto* path =
            new fs::path(fs::temp_directory_path() / ("fuzz_savesync." + std::to_string(std::random_device()())));
        fs::create_directories(*path);
        CDynamicVariables::Instance().SetString("SaveDataPath", path->string());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*folderAtExit, ignored);
        });
        return path;
    }();
    const fs::path& folder = *folderAtExit;
    static const auto engine = std::make_shared<CSolvane>();
    if (size == 0) {
        return 0;
    }
    CSaveData& saves = *engine->GetSaveData();
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        std::int64_t serverTime = -1;
        saves.ReadInfoReply(data[0] & 2 ? std::optional<std::string>() : std::optional<std::string>(body), serverTime);
        return 0;
    }
    static const char* const kNames[] = {"slot.dat", CSaveData::kGlobalFileName, CSaveData::kSystemFileName};
    const std::string name = kNames[(data[0] >> 1) % 3];
    const fs::path local = folder / name;
    const std::string before = "local save";
    std::ofstream(local, std::ios::binary | std::ios::trunc) << before;
    const std::string error = saves.TakeDownload(name, local.string(), body);
    const std::string after = ReadAll(local);
    if (error.empty() ? after != body : after != before) {
        __builtin_trap();
    }
    // Nothing of the download is left beside the saves.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string left = entry.path().filename().string();
        if (left != kNames[0] && left != kNames[1] && left != kNames[2]) {
            __builtin_trap();
        }
    }
    return 0;
}
