// Pack archives: the first load of a large index, and opening and reading its entries. Every open
// first probes for a loose file, so a miss on disk must stay cheap.
#include "base/CPackFile.h"
#include "base/CSerializer.h"
#include "base/CSolvanePackFile.h"
#include "base/HmacSha1.h"
#include "base/PackIndexKey.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kEntryCount = 100000;
constexpr int kLargeEntryCount = 200000;
constexpr int kOpenedCount = 10000;

// The main archive holds the usual count; the larger one shows how loading grows.
std::string ArchiveName(int entryCount)
{
    return entryCount == kEntryCount ? "root.pfs" : "large" + std::to_string(entryCount) + ".pfs";
}

std::string EntryName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "data\\f%06d.dat", i);
    return name;
}

// A version-9 archive (index key and data key) of small entries, written with the tagged archive.
std::string MakeArchive(int entryCount)
{
    auto indexBlock = [entryCount](const std::vector<std::int32_t>& offsets) {
        solvane::CSerializer archive;
        archive.Write32(static_cast<std::uint32_t>(entryCount));
        for (int i = 0; i < entryCount; ++i) {
            archive.WriteString(EntryName(i));
            archive.WriteObject(solvane::CPackFile::CFileInfo("root.pfs", offsets[i], 16 + i % 48));
        }
        const auto memory = archive.Finalize();
        return std::string(reinterpret_cast<const char*>(memory->GetData()),
                           static_cast<std::size_t>(memory->GetSize()));
    };
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(entryCount), 0);
    std::int32_t at = 3 + 4 + static_cast<std::int32_t>(indexBlock(offsets).size());
    for (int i = 0; i < entryCount; ++i) {
        offsets[i] = at;
        at += 16 + i % 48;
    }
    std::string block = indexBlock(offsets);
    const auto dataKey = solvane::Sha1(block);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(block[i] ^ solvane::PackIndexKey()[i % 20]);
    }
    std::string file = "pf9";
    const auto size = static_cast<std::uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) {
        file += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    file += block;
    for (int i = 0; i < entryCount; ++i) {
        for (int p = 0; p < 16 + i % 48; ++p) {
            file += static_cast<char>((i + p) ^ dataKey[static_cast<std::size_t>(p % 20)]);
        }
    }
    return file;
}

// A game folder holding the archive and a few loose files, made once and made current.
class GameFolder {
public:
    GameFolder()
    {
        m_path = fs::temp_directory_path() / ("solvane-bench-pack-" + std::to_string(::getpid()));
        fs::create_directories(m_path / "data");
        for (int i = 0; i < 50; ++i) {
            std::ofstream(m_path / "data" / ("loose" + std::to_string(i) + ".txt")) << i;
        }
        for (const int count : {kEntryCount, kLargeEntryCount}) {
            const std::string archive = MakeArchive(count);
            std::ofstream(m_path / ArchiveName(count), std::ios::binary)
                .write(archive.data(), static_cast<std::streamsize>(archive.size()));
        }
        m_start = solvane::platform::CurrentFolder();
        solvane::platform::SetCurrentFolder(m_path.string());
        solvane::SystemEncoding = solvane::Encoding::Utf8;
        solvane::PackPath = "root.pfs";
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

GameFolder& Folder()
{
    static GameFolder folder;
    return folder;
}

// The first open of the archive: its index and the probe for its 1000 patch names.
void BM_FirstLoadWithPatchProbe(benchmark::State& state)
{
    Folder();
    solvane::CPackFile file;
    for (auto _ : state) {
        state.PauseTiming();
        solvane::ClearPackCache();
        state.ResumeTiming();
        if (!file.LoadArchive("root.pfs")) {
            state.SkipWithError("no archive");
            break;
        }
    }
}

// The index alone, as a patch is read, of as many entries as the argument says.
void BM_IndexLoad(benchmark::State& state)
{
    Folder();
    const std::string name = ArchiveName(static_cast<int>(state.range(0)));
    solvane::CPackFile file;
    for (auto _ : state) {
        state.PauseTiming();  // not the freeing of the last round's index
        solvane::ClearPackCache();
        state.ResumeTiming();
        if (!file.LoadArchive(name, true)) {
            state.SkipWithError("no archive");
            break;
        }
    }
}

// 10,000 different entries, each opened (after the loose-file probe) and read whole.
void OpenEntries(benchmark::State& state, bool read)
{
    Folder();
    solvane::ClearPackCache();
    std::vector<std::string> names;
    for (int i = 0; i < kOpenedCount; ++i) {
        names.push_back(EntryName((i * 7919) % kEntryCount));
    }
    solvane::CSolvanePackFile file;
    char buffer[64];
    file.Open(names[0]);  // the index is loaded before timing starts
    std::size_t next = 0;
    for (auto _ : state) {
        if (file.Open(names[next])) {
            state.SkipWithError("entry did not open");
            break;
        }
        if (read) {
            benchmark::DoNotOptimize(file.Read(buffer, sizeof buffer));
        }
        file.Close();
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}

void BM_OpenEntry(benchmark::State& state)
{
    OpenEntries(state, false);
}
void BM_OpenAndReadEntry(benchmark::State& state)
{
    OpenEntries(state, true);
}

void OpenMissing(benchmark::State& state, const std::string& name)
{
    Folder();
    solvane::CSolvanePackFile file;
    for (auto _ : state) {
        if (!file.Open(name)) {
            state.SkipWithError("unexpected open");
            break;
        }
    }
}

// Remembered as missing after the first search: one disk probe and a few look-ups.
void BM_OpenMissingWithFolder(benchmark::State& state)
{
    OpenMissing(state, "data\\missing.png");
}
// Searched again every time: the disk probe and the main index.
void BM_OpenMissingBareName(benchmark::State& state)
{
    OpenMissing(state, "missing.png");
}

void BM_OpenLooseFile(benchmark::State& state)
{
    Folder();
    solvane::CSolvanePackFile file;
    for (auto _ : state) {
        if (file.Open("data\\loose7.txt")) {
            state.SkipWithError("loose file did not open");
            break;
        }
        file.Close();
    }
}

BENCHMARK(BM_FirstLoadWithPatchProbe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexLoad)->Arg(kEntryCount)->Arg(kLargeEntryCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndReadEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenMissingWithFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenMissingBareName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenLooseFile)->Unit(benchmark::kMicrosecond);

}  // namespace
