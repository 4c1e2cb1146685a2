/*
 * Tests CSaveData's writing and reading of the global (saveg.dat), system (system.dat) and slot
 * files of an engine whose save folder is a temporary one. Each file starts with a four-byte magic
 * ("BOWG" global, "BOWX" system) and a little-endian version. Version 1001 puts the CSerializer
 * archive itself after these 8 bytes. Versions 1003 and 1099 add the archive size and a zlib
 * stream of it. The tests cover when saves are written, the header and capacity hint, reported
 * write failures, refused or set-aside damaged files, path escapes and the Lua load/save handlers.
 * Load, Save-related encoding and LoadBytes return false on success.
 */
#include "save/CSaveData.h"
#include "save/SaveFile.h"

#include "base/CDynamicVariables.h"
#include "base/CSerializer.h"
#include "base/TextConversion.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "platform/Process.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace solvane {
namespace {

namespace fs = std::filesystem;

// Encodes a value as four little-endian bytes, the form of the header's version and size fields:
// U32(1003) gives 0xEB, 0x03, 0, 0.
std::string U32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

// Copies a CMemory's bytes into a string so a finalized archive can be joined to a hand-made
// header.
std::string Bytes(const CMemory& memory)
{
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<std::size_t>(memory.GetSize()));
}

class CSaveDataTest : public ::testing::Test {
protected:
    // Makes fresh game and save folders under the temporary folder for each test. It points the
    // dynamic variables at them and makes the game folder current, so a save written beside the
    // game rather than into the save folder would show. ini.NoSave is cleared because the dynamic
    // variables are one shared instance that some tests change.
    void SetUp() override
    {
        m_original = platform::CurrentFolder();
        game = temp.Path() / "game";
        save = temp.Path() / "save";
        fs::create_directories(game);
        fs::create_directories(save);
        platform::SetCurrentFolder(game.string());
        auto& values = CDynamicVariables::Instance();
        values.SetString("GameDataPath", game.string());
        values.SetString("SaveDataPath", save.string());
        values.SetBool("ini.NoSave", false);
    }

    // Restores the working folder and clears NoSave so neither leaks into the next test.
    void TearDown() override
    {
        platform::SetCurrentFolder(m_original);
        CDynamicVariables::Instance().SetBool("ini.NoSave", false);
    }

    // Each engine has its own variables and save data, so a new engine after a save stands for a
    // restart of the game.
    static std::shared_ptr<CSolvane> NewEngine()
    {
        auto engine = std::make_shared<CSolvane>();
        engine->SetDebugMode(2);
        engine->SetDebugLevel(3);
        return engine;
    }

    // Reads a save file whole, or gives an empty string when it cannot be opened.
    std::string ReadSave(const std::string& name) const
    {
        std::ifstream in(save / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Replaces a save file with exact bytes, for damaged or hand-built files.
    void WriteSave(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(save / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static bool Load(CSolvane& engine, const std::string& name)
    {
        return engine.GetSaveData()->Load(LoadRequest{name, false});
    }

    // Asks for the global and system saves outright, with no slot name. A default SaveRequest
    // writes them only when a global changed.
    static void SaveGlobal(CSolvane& engine) { engine.GetSaveData()->Save(SaveRequest{false, true, {}}); }

    test::TempFolder temp;
    fs::path game;
    fs::path save;

private:
    std::string m_original;
};

TEST_F(CSaveDataTest, GlobalAndSystemSavesSurviveARestart)
{
    {
        auto engine = NewEngine();
        CSolvaneVariables& variables = engine->GetVariables();
        variables.SetString("g.cleared", "1");
        variables.SetString("g.name", "text with \"quotes\"");
        variables.SetString("s.bgmvol", "700");
        variables.SetString("slot", "kept in slots only");
        variables.SetString("t.scratch", "never saved");
        // The empty line list for empty.iet checks that an empty entry survives the round trip
        // too.
        engine->GetAlreadyReadRecord() = {{"main.iet", {0, 3, 7}}, {"empty.iet", {}}};
        SaveGlobal(*engine);
        // A written global save clears the change mark.
        EXPECT_FALSE(variables.GetGlobalsChanged());
        EXPECT_EQ(engine->GetDebuggerLogText(), "");
    }
    // The write goes through a .tmp file beside the save, which is gone afterwards. Nothing lands
    // in the current (game) folder.
    EXPECT_FALSE(fs::exists(save / "saveg.dat.tmp"));
    EXPECT_FALSE(fs::exists(game / "saveg.dat"));

    auto engine = NewEngine();
    EXPECT_FALSE(Load(*engine, "saveg.dat"));
    EXPECT_FALSE(Load(*engine, "system.dat"));
    CSolvaneVariables& variables = engine->GetVariables();
    EXPECT_EQ(variables.GetString("g.cleared"), "1");
    EXPECT_EQ(variables.GetString("g.name"), "text with \"quotes\"");
    EXPECT_EQ(variables.GetString("s.bgmvol"), "700");
    // Only g. variables reach the global file and s. variables the system file: a plain or t.
    // variable comes back as nothing.
    EXPECT_EQ(variables.Find("slot"), nullptr);
    EXPECT_EQ(variables.Find("t.scratch"), nullptr);
    EXPECT_FALSE(variables.GetGlobalsChanged()) << "loading marks no change";
    const AlreadyReadRecord expected{{"main.iet", {0, 3, 7}}, {"empty.iet", {}}};
    EXPECT_EQ(engine->GetAlreadyReadRecord(), expected);
    // 1003 is the version the writer stamps.
    EXPECT_EQ(engine->GetSaveData()->GetLastLoadedVersion(), 1003);
}

// "g.big" of 3000 bytes: tag 1's empty record (4) + the map (4 + 4 + 5 + 4 + 3000) + the index
// (record count 4, start 4, entry count 4, two tag pairs 16) + the index offset (4) = 3053.
TEST_F(CSaveDataTest, HeaderStatesTheArchiveSizeAndTheHintGrowsToHoldIt)
{
    auto engine = NewEngine();
    engine->GetVariables().SetString("g.big", std::string(3000, 'x'));
    // Before any save the global hint is 2048, too small for the 3053-byte archive.
    EXPECT_EQ(engine->GetSaveData()->GetCapacityHint(SaveFileKind::Global), 2048);
    SaveGlobal(*engine);
    // After the save the global hint has grown to 4096, enough for 3053. The system hint is 10240
    // throughout.
    EXPECT_EQ(engine->GetSaveData()->GetCapacityHint(SaveFileKind::Global), 4096);
    EXPECT_EQ(engine->GetSaveData()->GetCapacityHint(SaveFileKind::System), 10240);

    const std::string file = ReadSave("saveg.dat");
    ASSERT_GT(file.size(), 12u);
    // The 12-byte header: magic, version 1003, then the archive size 3053. The zlib stream follows
    // from offset 12.
    EXPECT_EQ(file.substr(0, 12), "BOWG" + U32(1003) + U32(3053));
    // The buffer has 16 spare bytes, so a stream holding more than the header states would show as
    // a length above 3053.
    std::string archive(3053 + 16, '\0');
    uLongf length = archive.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(archive.data()), &length,
                         reinterpret_cast<const Bytef*>(file.data() + 12), file.size() - 12),
              Z_OK);
    EXPECT_EQ(length, 3053u);
    // The system file is written in the same save, under its own magic.
    EXPECT_EQ(ReadSave("system.dat").substr(0, 4), "BOWX");
}

TEST_F(CSaveDataTest, OnlyAChangedGlobalOrARequestWritesTheSaves)
{
    auto engine = NewEngine();
    engine->GetVariables().SetString("s.only", "1");
    // Only an s. variable changed, and the global change mark is what a default request goes by,
    // so no file is written.
    engine->GetSaveData()->Save(SaveRequest{});
    EXPECT_FALSE(fs::exists(save / "saveg.dat"));
    EXPECT_FALSE(fs::exists(save / "system.dat"));

    engine->GetVariables().SetString("g.flag", "1");
    ASSERT_TRUE(engine->GetVariables().GetGlobalsChanged());
    // Once a g. variable changed, the same default request writes both files and clears the mark.
    engine->GetSaveData()->Save(SaveRequest{});
    EXPECT_TRUE(fs::exists(save / "saveg.dat"));
    EXPECT_TRUE(fs::exists(save / "system.dat"));
    EXPECT_FALSE(engine->GetVariables().GetGlobalsChanged());
}

TEST_F(CSaveDataTest, NoSaveWritesNothingButStillReads)
{
    {
        auto writer = NewEngine();
        writer->GetVariables().SetString("g.before", "yes");
        SaveGlobal(*writer);
    }
    // NoSave is switched on only after the writer's files exist, so there is something to compare
    // and to read.
    CDynamicVariables::Instance().SetBool("ini.NoSave", true);
    auto engine = NewEngine();
    const std::string before = ReadSave("saveg.dat");
    const std::string systemBefore = ReadSave("system.dat");
    engine->GetVariables().SetString("g.big", std::string(5000, 'y'));
    engine->GetVariables().SetString("s.big", std::string(5000, 'y'));
    SaveGlobal(*engine);
    EXPECT_EQ(ReadSave("saveg.dat"), before);
    EXPECT_EQ(ReadSave("system.dat"), systemBefore);
    // The hint stays at 2048 despite the 5000-byte values, since nothing was written.
    EXPECT_EQ(engine->GetSaveData()->GetCapacityHint(SaveFileKind::Global), 2048);
    // Skipping the write under NoSave is not an error, so nothing is logged.
    EXPECT_EQ(engine->GetDebuggerLogText(), "");

    // Loading is not affected by NoSave.
    EXPECT_FALSE(Load(*engine, "saveg.dat"));
    EXPECT_EQ(engine->GetVariables().GetString("g.before"), "yes");
}

// Random bytes do not compress: their stream is longer than the archive itself.
TEST_F(CSaveDataTest, AnArchiveThatDoesNotCompressIsWrittenWhole)
{
    // 200000 pseudo-random bytes from a fixed seed, so every run saves the same content.
    std::string noise(200000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        // A linear congruential step. The top byte of each state becomes the next character.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    {
        auto engine = NewEngine();
        engine->GetVariables().SetString("g.noise", noise);
        SaveGlobal(*engine);
    }
    auto engine = NewEngine();
    ASSERT_FALSE(Load(*engine, "saveg.dat"));
    // Every byte of the noise comes back after the restart.
    EXPECT_EQ(engine->GetVariables().GetString("g.noise"), noise);
}

TEST_F(CSaveDataTest, AFailedWriteIsReportedAndKeepsTheOldFileAndTheChangeMark)
{
    auto engine = NewEngine();
    engine->GetVariables().SetString("g.value", "old");
    SaveGlobal(*engine);
    const std::string before = ReadSave("saveg.dat");

    // The file beside the save cannot be created, so the new save cannot be written.
    fs::create_directories(save / "saveg.dat.tmp");
    // The change sets the mark, so the default request below tries to write.
    engine->GetVariables().SetString("g.value", "new");
    ::testing::internal::CaptureStderr();
    engine->GetSaveData()->Save(SaveRequest{});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The old file is untouched, and the mark stays set so a later save tries again.
    EXPECT_EQ(ReadSave("saveg.dat"), before);
    EXPECT_TRUE(engine->GetVariables().GetGlobalsChanged());
    // The .tmp path is a directory, so the reason is the system's text for EISDIR. The log is
    // Shift_JIS and is converted to UTF-8 before the search; the same message goes to standard
    // error.
    const std::string reason = std::strerror(EISDIR);
    const std::string expected = "セーブファイルを書き込めませんでした。(saveg.dat: " + reason + ")";
    const std::string log = ShiftJisToUtf8(engine->GetDebuggerLogText());
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;

    // With the directory gone, the kept mark alone makes the default request write, and a
    // restarted engine reads "new".
    fs::remove(save / "saveg.dat.tmp");
    engine->GetSaveData()->Save(SaveRequest{});
    auto restarted = NewEngine();
    ASSERT_FALSE(Load(*restarted, "saveg.dat"));
    EXPECT_EQ(restarted->GetVariables().GetString("g.value"), "new");
}

// A state larger than any load would take back is not written: the old file stays and the
// player hears of it, instead of finding a save that cannot be loaded later.
TEST_F(CSaveDataTest, AnArchiveLargerThanAnyLoadTakesIsNotWrittenAndIsReported)
{
    auto engine = NewEngine();
    engine->GetVariables().SetString("g.value", "old");
    SaveGlobal(*engine);
    const std::string before = ReadSave("saveg.dat");

    // Two values of half the size limit each, plus the map's own bytes, take the archive past
    // kMaxArchiveSize.
    const std::string half(SaveFileHeader::kMaxArchiveSize / 2, 'x');
    engine->GetVariables().SetString("g.a", half);
    engine->GetVariables().SetString("g.b", half);
    ::testing::internal::CaptureStderr();
    SaveGlobal(*engine);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadSave("saveg.dat"), before);
    EXPECT_TRUE(engine->GetVariables().GetGlobalsChanged());
    // The report names the file and states the limit as 80 MiB.
    EXPECT_NE(errors.find("(saveg.dat: 80 MiB を超えています)"), std::string::npos) << errors;
}

// The player hears of a save that was not written whatever the debug mode, a release's 0 included.
TEST_F(CSaveDataTest, AFailedWriteReachesStandardErrorInEveryDebugMode)
{
    // The directory in the .tmp place makes every write of slot.dat fail.
    fs::create_directories(save / "slot.dat.tmp");
    for (const std::int32_t mode : {0, 1, 2}) {
        // A bare engine with only the mode set, so each mode is checked without the fixture's
        // debug settings.
        auto engine = std::make_shared<CSolvane>();
        engine->SetDebugMode(mode);
        ::testing::internal::CaptureStderr();
        engine->GetSaveData()->Save(SaveRequest{false, false, "slot.dat"});
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("(slot.dat: " + std::string(std::strerror(EISDIR)) + ")"), std::string::npos)
            << mode << ": " << errors;
        // A failed slot write leaves no file behind in any mode.
        EXPECT_FALSE(fs::exists(save / "slot.dat")) << mode;
    }
}

// At start a global or system save that is there but cannot be read is moved aside before the
// game's next save replaces it; each later one gets a name of its own. A missing file is no damage.
TEST_F(CSaveDataTest, AnUnreadableGlobalOrSystemSaveIsSetAsideAndReported)
{
    struct Case {
        const char* file;
        std::string bytes;
        const char* aside;  // null: nothing is set aside
    };
    // The saveg.dat cases run in order, and each finds the earlier aside names taken: .damaged,
    // then .damaged.2, then .damaged.3. An empty file counts as unreadable. The last system.dat
    // case writes nothing, so that file is missing.
    const Case cases[] = {
        {"saveg.dat", "BOWG damaged", "saveg.dat.damaged"},
        {"saveg.dat", "", "saveg.dat.damaged.2"},
        {"saveg.dat", "BOWG again", "saveg.dat.damaged.3"},
        {"system.dat", "BOWX" + std::string(40, '\x7f'), "system.dat.damaged"},
        {"system.dat", "", nullptr},  // missing
    };
    for (const Case& c : cases) {
        // Only cases that expect an aside write a file. The missing case relies on the earlier
        // system case having removed system.dat.
        if (c.aside != nullptr) {
            WriteSave(c.file, c.bytes);
        }
        auto engine = NewEngine();
        engine->GetVariables().SetString("g.kept", "running");
        ::testing::internal::CaptureStderr();
        // LoadKeepingDamaged returns true for a missing or unreadable file, and false for one that
        // reads.
        EXPECT_TRUE(engine->GetSaveData()->LoadKeepingDamaged(c.file)) << c.file;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // A failed load leaves the running game's variables as they were.
        EXPECT_EQ(engine->GetVariables().GetString("g.kept"), "running");
        // In each case the original name is free afterwards: the file was moved aside, or never
        // there.
        EXPECT_FALSE(fs::exists(save / c.file)) << c.file;
        if (c.aside == nullptr) {
            EXPECT_EQ(errors, "");
            EXPECT_EQ(engine->GetDebuggerLogText(), "");
            continue;
        }
        // The aside copy keeps the damaged bytes exactly.
        EXPECT_EQ(ReadSave(c.aside), c.bytes) << c.aside;
        const std::string expected = std::string("セーブファイル ") + c.file +
                                     " は壊れているため読み込めませんでした。" + c.aside + " として残しました。";
        EXPECT_NE(errors.find(expected), std::string::npos) << errors;
        const std::string log = ShiftJisToUtf8(engine->GetDebuggerLogText());
        EXPECT_NE(log.find(expected), std::string::npos) << log;

        // The next save takes the file's place and leaves the evidence alone.
        SaveGlobal(*engine);
        // The save wrote a fresh file under the original name and left the aside copy as it was.
        // The file is removed again so the next case starts without it.
        EXPECT_EQ(ReadSave(c.aside), c.bytes) << c.aside;
        EXPECT_FALSE(Load(*engine, c.file)) << c.file;
        fs::remove(save / c.file);
    }

    // A file that reads is no damage.
    {
        auto writer = NewEngine();
        writer->GetVariables().SetString("g.value", "good");
        SaveGlobal(*writer);
    }
    auto engine = NewEngine();
    EXPECT_FALSE(engine->GetSaveData()->LoadKeepingDamaged("saveg.dat"));
    EXPECT_EQ(engine->GetVariables().GetString("g.value"), "good");
    // A good file uses no further aside name.
    EXPECT_FALSE(fs::exists(save / "saveg.dat.damaged.4"));
}

// With saving off nothing would replace the file, so it is reported and left where it is.
TEST_F(CSaveDataTest, AnUnreadableSaveStaysInPlaceWhenSavingIsOff)
{
    WriteSave("saveg.dat", "BOWG damaged");
    CDynamicVariables::Instance().SetBool("ini.NoSave", true);
    auto engine = NewEngine();
    ::testing::internal::CaptureStderr();
    // Damage is still reported as a failed load with saving off.
    EXPECT_TRUE(engine->GetSaveData()->LoadKeepingDamaged("saveg.dat"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The report names the original file as where the damage was left.
    EXPECT_NE(errors.find("saveg.dat として残しました。"), std::string::npos) << errors;
    EXPECT_EQ(ReadSave("saveg.dat"), "BOWG damaged");
    EXPECT_FALSE(fs::exists(save / "saveg.dat.damaged"));
}

TEST_F(CSaveDataTest, DamagedFilesAreRefusedAndTheRunningGameKeepsItsState)
{
    {
        auto writer = NewEngine();
        writer->GetVariables().SetString("g.value", "from file");
        writer->GetAlreadyReadRecord() = {{"file.iet", {5}}};
        SaveGlobal(*writer);
    }
    const std::string good = ReadSave("saveg.dat");
    // The length of the zlib stream, the file less its 12-byte header.
    const std::size_t stream = good.size() - 12;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // Flipping one bit in the middle of the stream corrupts it while the header stays valid.
    flipped[12 + stream / 2] = static_cast<char>(flipped[12 + stream / 2] ^ 0x40);
    // 999 lies below and 1100 above the versions the loader takes (1001 and 1099 read in the next
    // test). The sizes are four times the file, 10, and the largest 32-bit value. The last case is
    // a 1001 file, read uncompressed, whose bytes are no archive.
    const Case cases[] = {
        {"empty", ""},
        {"shorter than the head", good.substr(0, 7)},
        {"head only", good.substr(0, 12)},
        {"stream cut", good.substr(0, good.size() - 5)},
        {"stream damaged", flipped},
        {"unmarked", "BOX" + good.substr(3)},
        {"version 999", good.substr(0, 4) + U32(999) + good.substr(8)},
        {"version 1100", good.substr(0, 4) + U32(1100) + good.substr(8)},
        {"size too large", good.substr(0, 8) + U32(static_cast<std::uint32_t>(good.size()) * 4) + good.substr(12)},
        {"size too small", good.substr(0, 8) + U32(10) + good.substr(12)},
        {"size absurd", good.substr(0, 8) + U32(0xFFFFFFFFu) + good.substr(12)},
        {"uncompressed garbage", good.substr(0, 4) + U32(1001) + std::string(40, '\x7f')},
    };
    auto engine = NewEngine();
    engine->GetVariables().SetString("g.value", "running");
    engine->GetAlreadyReadRecord() = {{"running.iet", {1, 2}}};
    // A copy of the running record, to show no case changes it.
    const AlreadyReadRecord record = engine->GetAlreadyReadRecord();
    for (const Case& c : cases) {
        WriteSave("saveg.dat", c.bytes);
        // Each case is refused as a whole: neither the variables nor the record change.
        EXPECT_TRUE(Load(*engine, "saveg.dat")) << c.what;
        EXPECT_EQ(engine->GetVariables().GetString("g.value"), "running") << c.what;
        EXPECT_EQ(engine->GetAlreadyReadRecord(), record) << c.what;
    }
    // A file that does not exist is refused as well.
    EXPECT_TRUE(Load(*engine, "missing.dat"));

    // The version is kept as soon as the magic matched, even when it is refused.
    WriteSave("saveg.dat", good.substr(0, 4) + U32(1100) + good.substr(8));
    EXPECT_TRUE(Load(*engine, "saveg.dat"));
    EXPECT_EQ(engine->GetSaveData()->GetLastLoadedVersion(), 1100);
}

TEST_F(CSaveDataTest, OlderAndNewerVersionsInRangeAreRead)
{
    // Version 1001: the archive as it is, from offset 8.
    CSerializer archive;
    // Tag 2 holds the variables map, the layout the loader expects.
    archive.WriteStringMap({{"g.version", "1001"}}, 2);
    const std::string plain = Bytes(*archive.Finalize());
    auto engine = NewEngine();
    // A 1001 file is the 8-byte head followed by the archive uncompressed.
    WriteSave("old.dat", "BOWG" + U32(1001) + plain);
    ASSERT_FALSE(Load(*engine, "old.dat"));
    EXPECT_EQ(engine->GetVariables().GetString("g.version"), "1001");

    // A map that says it holds more entries than the archive has is damaged.
    CSerializer cut;
    // A map under tag 2 whose count claims 5 entries but holds one pair.
    cut.PutTag(2);
    cut.Write32(std::uint32_t{5});
    cut.WriteString("g.version");
    cut.WriteString("cut");
    WriteSave("cut.dat", "BOWG" + U32(1001) + Bytes(*cut.Finalize()));
    EXPECT_TRUE(Load(*engine, "cut.dat"));
    // The cut map was refused, so the value from old.dat stays instead of "cut".
    EXPECT_EQ(engine->GetVariables().GetString("g.version"), "1001");

    // Version 1099 is compressed like 1003.
    std::string packed(compressBound(plain.size()), '\0');
    uLongf length = packed.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                        plain.size(), 9),
              Z_OK);
    packed.resize(length);
    // 1099 uses 1003's layout of size and stream. The BOWX magic on a g. map still loads.
    WriteSave("new.dat", "BOWX" + U32(1099) + U32(static_cast<std::uint32_t>(plain.size())) + packed);
    EXPECT_FALSE(Load(*engine, "new.dat"));
    // The header's version is kept for GetLastLoadedVersion.
    EXPECT_EQ(engine->GetSaveData()->GetLastLoadedVersion(), 1099);
}

TEST_F(CSaveDataTest, GlobalSaveWithoutTheRecordKeepsTheRecord)
{
    CSerializer archive;
    archive.WriteStringMap({{"g.only", "map"}}, 2);
    std::vector<std::uint8_t> file;
    // EncodeSaveFile builds the whole file bytes in memory, header included.
    ASSERT_FALSE(EncodeSaveFile(SaveFileKind::Global, *archive.Finalize(), file));
    auto engine = NewEngine();
    engine->GetAlreadyReadRecord() = {{"kept.iet", {9}}};
    const AlreadyReadRecord record = engine->GetAlreadyReadRecord();
    // LoadBytes loads from memory under the given name. The archive has only the map, so the
    // engine's record is left as it was.
    ASSERT_FALSE(engine->GetSaveData()->LoadBytes("saveg.dat", file.data(), file.size()));
    EXPECT_EQ(engine->GetAlreadyReadRecord(), record);
    EXPECT_EQ(engine->GetVariables().GetString("g.only"), "map");
}

TEST_F(CSaveDataTest, OnLoadHandlerRunsAfterEveryLoadAndIsSwitchedOffWhenItFails)
{
    CSerializer archive;
    std::vector<std::uint8_t> unknownKind;
    // An archive with no tags, encoded under a kind 'Z'.
    ASSERT_FALSE(EncodeSaveFile(static_cast<SaveFileKind>('Z'), *archive.Finalize(), unknownKind));
    WriteSave("odd.dat", std::string(unknownKind.begin(), unknownKind.end()));

    auto engine = NewEngine();
    ASSERT_FALSE(engine->GetLua()->DoString("loaded = ''\n"
                                            "function onLoad(engine, args) loaded = loaded .. args.file .. ';' end\n"
                                            "function broken(engine, args) error('no luck') end"));
    // The handler is chosen by name; onLoad appends each loaded file's name to loaded.
    engine->LuaHandlerName(LuaHandler::Load) = "onLoad";
    // A kind that is none of the three loads, changes nothing and still calls the handler.
    EXPECT_FALSE(Load(*engine, "odd.dat"));
    // The handler ran once, with the file's name.
    ASSERT_FALSE(engine->GetLua()->DoString("assert(loaded == 'odd.dat;')"));

    engine->LuaHandlerName(LuaHandler::Load) = "broken";
    EXPECT_FALSE(Load(*engine, "odd.dat"));
    // A handler that raises an error is switched off by clearing its name. The log has the "[Lua]
    // onLoad broken: " line and the Lua error text.
    EXPECT_EQ(engine->LuaHandlerName(LuaHandler::Load), "");
    EXPECT_NE(engine->GetDebuggerLogText().find("[Lua] onLoad broken: "), std::string::npos);
    EXPECT_NE(engine->GetDebuggerLogText().find("no luck"), std::string::npos);
}

TEST_F(CSaveDataTest, NamesThatLeaveTheSaveFolderAreRefused)
{
    struct Case {
        const char* name;
        bool inside;
    };
    // A name is inside only when no whole ".." component climbs out and it is neither absolute nor
    // drive-rooted: "a..b" stays inside, and an empty name is refused. After the Shift_JIS pair,
    // the later backslashes still count as separators.
    const Case cases[] = {
        {"slot01.dat", true},
        {"sub/slot.dat", true},
        {"sub\\deeper\\slot.dat", true},
        {"a..b.dat", true},
        {"\x95\x5c.dat", true},  // Shift_JIS: the trail byte 0x5C is no separator
        {"", false},
        {"../outside.dat", false},
        {"..\\outside.dat", false},
        {"sub/../../outside.dat", false},
        {"\x95\x5c\\..\\..\\outside.dat", false},
        {"/tmp/outside.dat", false},
        {"\\outside.dat", false},
        {"C:\\outside.dat", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSaveFileNameInside(c.name, Encoding::ShiftJis), c.inside) << c.name;
    }

    // A file placed just outside the save folder is never read.
    std::vector<std::uint8_t> file;
    CSerializer archive;
    archive.WriteStringMap({{"g.escaped", "yes"}}, 2);
    ASSERT_FALSE(EncodeSaveFile(SaveFileKind::Global, *archive.Finalize(), file));
    // The file is placed in the temporary folder itself, one level above the save folder.
    std::ofstream(temp.Path() / "outside.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    auto engine = NewEngine();
    // The escaping name is refused, and nothing from the file is read.
    EXPECT_TRUE(Load(*engine, "../outside.dat"));
    EXPECT_EQ(engine->GetVariables().Find("g.escaped"), nullptr);
    // A name that re-enters the save folder and then climbs out twice is refused too.
    EXPECT_TRUE(Load(*engine, "../save/../../outside.dat"));
}

TEST_F(CSaveDataTest, OnSaveHandlerRunsBeforeEverySlotSaveAndIsSwitchedOffWhenItFails)
{
    auto engine = NewEngine();
    ASSERT_FALSE(engine->GetLua()->DoString("saved = ''\n"
                                            "function onSave(engine, args) saved = saved .. args.file .. ';' end\n"
                                            "function broken(engine, args) error('no luck') end"));
    engine->LuaHandlerName(LuaHandler::Save) = "onSave";
    // Only a slot save calls it.
    engine->GetSaveData()->Save(SaveRequest{false, true, {}});
    engine->GetSaveData()->Save(SaveRequest{true, false, "slot01.dat"});
    // The handler ran once, for the slot, with its file name.
    ASSERT_FALSE(engine->GetLua()->DoString("assert(saved == 'slot01.dat;')"));
    EXPECT_TRUE(fs::exists(save / "slot01.dat"));
    // The state a slot holds names the handler, and so does the engine after loading it.
    EXPECT_FALSE(Load(*engine, "slot01.dat"));
    EXPECT_EQ(engine->LuaHandlerName(LuaHandler::Save), "onSave");

    engine->LuaHandlerName(LuaHandler::Save) = "broken";
    engine->GetSaveData()->Save(SaveRequest{true, false, "slot02.dat"});
    // The failing handler is switched off and logged, and the slot is still written.
    EXPECT_EQ(engine->LuaHandlerName(LuaHandler::Save), "");
    EXPECT_NE(engine->GetDebuggerLogText().find("[Lua] onSave broken: "), std::string::npos);
    EXPECT_TRUE(fs::exists(save / "slot02.dat"));
}

// The fuzzer's seeds are files built by hand from the format, apart from the writer.
TEST_F(CSaveDataTest, HandBuiltFilesLoad)
{
    // The seeds are read from the source tree, found through SOLVANE_SOURCE_DIR.
    const fs::path seeds = fs::path(SOLVANE_SOURCE_DIR) / "fuzz" / "corpus" / "savefile";
    for (const char* name : {"global_1003", "system_1003", "global_1001"}) {
        // They are copied into the save folder, since Load takes names relative to it.
        fs::copy_file(seeds / name, save / name);
    }
    auto engine = NewEngine();
    ASSERT_FALSE(Load(*engine, "global_1003"));
    const AlreadyReadRecord expected{{"main.iet", {0, 3}}};
    EXPECT_EQ(engine->GetAlreadyReadRecord(), expected);
    EXPECT_EQ(engine->GetVariables().GetString("g.flag"), "1");
    EXPECT_EQ(engine->GetVariables().GetString("g.name"), "player");
    ASSERT_FALSE(Load(*engine, "system_1003"));
    EXPECT_EQ(engine->GetVariables().GetString("s.bgmvol"), "700");

    // A fresh engine, so the version checked is that of the 1001 file alone.
    auto older = NewEngine();
    ASSERT_FALSE(Load(*older, "global_1001"));
    EXPECT_EQ(older->GetVariables().GetString("g.name"), "player");
    EXPECT_EQ(older->GetSaveData()->GetLastLoadedVersion(), 1001);
}

}  // namespace
}  // namespace solvane
