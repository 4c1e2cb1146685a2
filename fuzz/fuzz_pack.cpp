#include "base/CPackFile.h"
#include "platform/Process.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A folder of its own, made current, that holds the archive under test and nothing else.
void EnterScratchFolder()
{
    static const bool entered = [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("solvane-fuzz-pack-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        solvane::platform::SetCurrentFolder(folder.string());
        static const std::filesystem::path made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        solvane::SystemEncoding = solvane::Encoding::Utf8;
        return true;
    }();
    (void)entered;
}

// Names that would reach files outside the scratch folder as loose files.
bool LeavesTheFolder(const std::string& name)
{
    return name.empty() || name[0] == '/' || name[0] == '\\' || name.find("..") != std::string::npos;
}

}  // namespace

// The input is an archive file (bare, or appended to an 'MZ' or ELF file). Every entry its index
// yields is opened and read whole, with a few seeks, and must stay within the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    EnterScratchFolder();
    std::ofstream(std::string("fuzz.pfs"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        std::lock_guard<std::recursive_mutex> lock(PackMutex);
        PackCache.erase("fuzz.pfs");  // keeps the folder listings: nothing else changes here
    }
    PackPath = "fuzz.pfs";

    CPackFile loader;
    const auto index = loader.LoadArchive("fuzz.pfs", true);
    if (!index) {
        return 0;
    }
    char buffer[512];
    for (const auto& [name, info] : index->entries) {
        if (info.offset < 0 || info.size < 0 || static_cast<std::size_t>(info.offset) + info.size > size) {
            __builtin_trap();  // an entry outside the file was let through
        }
        if (LeavesTheFolder(name)) {
            continue;
        }
        CPackFile file;
        if (file.Open(name)) {
            continue;
        }
        std::size_t total = 0;
        for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
            total += static_cast<std::size_t>(got);
        }
        if (file.GetArchivePath() == "fuzz.pfs" && total != static_cast<std::size_t>(info.size)) {
            __builtin_trap();  // an entry that lies in the file reads whole
        }
        file.Seek(info.size / 2, 0);
        file.Seek(-1, 1);
        file.Seek(1, 2);
        file.SetRawRead(true);
        file.Read(buffer, sizeof buffer);
    }
    return 0;
}
