// The save fuzzers start from real saves of every kind, as the engine writes them. With
// SOLVANE_WRITE_FUZZ_SEEDS set in the environment this test writes them anew into fuzz/corpus;
// every run checks that the committed ones are still whole saves of their kind.
#include "support/SaveFixtures.h"

#include "engine/CSolvane.h"
#include "save/CSaveData.h"
#include "save/SaveFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace solvane {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = SOLVANE_FUZZ_CORPUS_DIR;

struct Seed {
    const char* save;  // the save it is made of, as RealSaves names it
    SaveFileKind kind;
    const char* savefile;  // the seed of fuzz_savefile: the file itself
    const char* savesync;  // the seed of fuzz_savesync: a download of the file's kind
    char download;  // its first byte
};

constexpr Seed kSeeds[] = {
    {"slot.dat", SaveFileKind::Slot, "real_slot_with_backlog", "download_slot", 1},
    {"autosave.dat", SaveFileKind::Slot, "real_autosave", "download_autosave", 1},
    {"saveg.dat", SaveFileKind::Global, "real_global", "download_global", 3},
    {"system.dat", SaveFileKind::System, "real_system", "download_system", 5},
};

// Slots whose inflated archives are seeds of their own.
const std::pair<const char*, const char*> kArchiveSeeds[] = {
    {"slot.dat", "real_slot_with_backlog_archive"},
    {"autosave.dat", "real_autosave_archive"},
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveFuzzSeedsTest, TheSeedsAreRealSavesOfEveryKind)
{
    if (std::getenv("SOLVANE_WRITE_FUZZ_SEEDS") != nullptr) {
        const auto saves = test::RealSaves();
        for (const Seed& seed : kSeeds) {
            const std::string& bytes = saves.at(seed.save);
            ASSERT_GT(bytes.size(), SaveFileHeader::kSize) << seed.save;
            std::ofstream(kCorpus / "savefile" / seed.savefile, std::ios::binary | std::ios::trunc) << bytes;
            std::ofstream(kCorpus / "savesync" / seed.savesync, std::ios::binary | std::ios::trunc)
                << seed.download << bytes;
        }
        // The slots' archives as they are: the fuzzer takes bytes without the magic as the archive of
        // an uncompressed slot file, so that mutations reach the state's reader past the checksum.
        for (const auto& [save, seed] : kArchiveSeeds) {
            const std::string& bytes = saves.at(save);
            DecodedSaveFile decoded;
            ASSERT_FALSE(DecodeSaveFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), decoded));
            std::ofstream(kCorpus / "savefile" / seed, std::ios::binary | std::ios::trunc)
                << std::string(reinterpret_cast<const char*>(decoded.archive->GetData()),
                               static_cast<std::size_t>(decoded.archive->GetSize()));
        }
        std::ofstream(kCorpus / "savesync" / "info_ok", std::ios::binary | std::ios::trunc) << '\0' << "OK,1700000000";
        std::ofstream(kCorpus / "savesync" / "info_ng", std::ios::binary | std::ios::trunc)
            << '\0' << "NG,no such user";
    }
    const auto engine = std::make_shared<CSolvane>();
    for (const Seed& seed : kSeeds) {
        SCOPED_TRACE(seed.savefile);
        const std::string file = ReadAll(kCorpus / "savefile" / seed.savefile);
        const std::string download = ReadAll(kCorpus / "savesync" / seed.savesync);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(download, seed.download + file);
        std::string reason;
        EXPECT_FALSE(engine->GetSaveData()->IsNotWholeSave(reinterpret_cast<const std::uint8_t*>(file.data()),
                                                           file.size(), seed.kind, reason))
            << reason;
    }
}

}  // namespace
}  // namespace solvane
