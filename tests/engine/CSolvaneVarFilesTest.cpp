/*
 * Tests of the file and system functions of [var system=...], driven through test::VarGame. The
 * fixture clears the process-wide pack cache around each test. WriteFiles lays out loose files, a
 * main pack, a folder pack named arc and a save file. Each test boots the game idle, calls Var
 * with an attribute map that names a result variable, and reads that variable back with Get. Other
 * tests set the process's time zone, add application arguments to CDynamicVariables, or list the
 * installed fonts.
 */
#include "VarTagTestSupport.h"

#include "support/PackWriter.h"

#include "base/CDynamicVariables.h"
#include "base/CPackFile.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::VarGame;
using Attributes = std::map<std::string, std::string>;

// The pack caches are process-wide and keyed by relative paths: each test starts and ends
// without them, so that no archive of another test's folder is found.
class CSolvaneVarFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ClearPackCache(); }
    void TearDown() override { ClearPackCache(); }

    // A game with a loose file, a main pack, a folder pack and a save file.
    static void WriteFiles(VarGame& game)
    {
        // "123456789" is the check string of the CRC test, and it is stored in all three places so
        // that each lookup path gives the same CRC.
        game.WriteFile("loose.txt", "123456789");
        game.WriteFile("empty.txt", "");
        // Three bytes more than 1 MiB, so hashing takes more than one read.
        game.WriteFile("big.bin", std::string(1024 * 1024 + 3, '\0'));
        game.WriteFile("root.pfs", test::BuildPack('2', {{"packed.txt", "123456789"}}));
        game.WriteFile("arc.pfs", test::BuildPack('4', {{"inner.txt", "123456789"}}));
        // The file is found only when save=1 points the lookup at the save folder.
        game.WriteFile("save/slot.dat", "x");
    }
};

TEST_F(CSolvaneVarFilesTest, FileExistsLooksInTheGameFolderPacksOrTheSaveFolder)
{
    VarGame game;
    WriteFiles(game);
    ASSERT_TRUE(game.BootIdle());
    struct Case {
        Attributes attributes;
        const char* result;
    };
    const std::vector<Case> cases = {
        {{{"file", "loose.txt"}}, "1"},
        {{{"file", "missing.txt"}}, "0"},
        {{{"file", "packed.txt"}}, "1"},
        {{{"file", "arc/inner.txt"}}, "1"},
        {{{"file", "arc\\inner.txt"}}, "1"},
        {{{"file", "slot.dat"}}, "0"},
        {{{"file", "slot.dat"}, {"save", "1"}}, "1"},
        {{{"file", "loose.txt"}, {"save", "1"}}, "0"},
        {{{"file", "loose.txt"}, {"save", "0"}}, "1"},
        // A name that leaves the save folder is not looked for.
        {{{"file", "../loose.txt"}, {"save", "1"}}, "0"},
        {{{"file", ""}}, "0"},
    };
    // Both spellings of the function are run against the same cases and must agree.
    for (const char* function : {"file_exists", "file_exist"}) {
        for (const Case& c : cases) {
            Attributes attributes = c.attributes;
            // Every case writes its result to r, so each case overwrites the one before.
            attributes["name"] = "r";
            attributes["system"] = function;
            game.Var(attributes);
            EXPECT_EQ(game.Get("r"), c.result)
                << function << " " << c.attributes.at("file") << " " << c.attributes.size();
        }
    }
    // Looking into the save folder never changes the current folder.
    EXPECT_EQ(std::filesystem::path(platform::CurrentFolder()), game.Folder());
}

TEST_F(CSolvaneVarFilesTest, FileCrcIsTheStandardCrc32InHexadecimal)
{
    VarGame game;
    WriteFiles(game);
    ASSERT_TRUE(game.BootIdle());
    struct Case {
        Attributes attributes;
        const char* result;
    };
    // CRC-32 of "123456789" is CBF43926 (the standard check value).
    const std::vector<Case> cases = {
        {{{"file", "loose.txt"}}, "cbf43926"},
        {{{"file", "loose.txt"}, {"zerox", "1"}}, "0xcbf43926"},
        {{{"file", "loose.txt"}, {"caps", "1"}}, "CBF43926"},
        {{{"file", "loose.txt"}, {"caps", "1"}, {"zerox", "1"}}, "0xCBF43926"},
        {{{"file", "loose.txt"}, {"caps", "0"}, {"zerox", "0"}}, "cbf43926"},
        {{{"file", "packed.txt"}}, "cbf43926"},
        {{{"file", "arc/inner.txt"}}, "cbf43926"},
        // No leading zeros: the CRC of nothing is 0.
        {{{"file", "empty.txt"}, {"zerox", "1"}}, "0x0"},
        // Longer than one read of 1 MiB: 1048579 zero bytes.
        {{{"file", "big.bin"}}, "66ee2059"},
        {{{"file", "missing.bin"}}, ""},
    };
    for (const Case& c : cases) {
        // r is preset so that the missing-file case proves the result is overwritten with an empty
        // string, not left as it was.
        game.Variables().SetString("r", "(before)");
        Attributes attributes = c.attributes;
        attributes["name"] = "r";
        attributes["system"] = "file_crc";
        game.Var(attributes);
        EXPECT_EQ(game.Get("r"), c.result) << c.attributes.at("file") << " " << c.attributes.size();
    }
}

TEST_F(CSolvaneVarFilesTest, FileUpdateTimeFormatsTheSaveFilesTime)
{
    const char* savedZone = std::getenv("TZ");
    const std::string saved = savedZone != nullptr ? savedZone : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    {
        VarGame game;
        WriteFiles(game);
        // 1700000000 s is 22:13:20 on 14 November 2023, UTC.
        const std::string path = (game.Folder() / "save" / "slot.dat").string();
        // Both the access time and the modification time are set to the same second.
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        // silent starts as "old", so the result shows that a missing file without noexist clears
        // the variable. A name that leaves the save folder is refused and gets its noexist value.
        ASSERT_TRUE(game.Run("[var name=plain system=file_update_time file=slot.dat]\n"
                             "[var name=short system=file_update_time file=slot.dat format=\"d.M.yy h:m\"]\n"
                             "[var name=missing system=file_update_time file=none.dat noexist=never]\n"
                             "[var name=silent system=file_update_time file=none.dat]\n"
                             "[var name=outside system=file_update_time file=../loose.txt noexist=refused]\n[exit]\n",
                             {{"silent", "old"}}));
        EXPECT_EQ(game.Get("plain"), "2023/11/14 22:13:20");
        // d, M and h print without leading zeros, yy prints two digits, and h gives 22, so the
        // hour is on a 24-hour clock.
        EXPECT_EQ(game.Get("short"), "14.11.23 22:13");
        EXPECT_EQ(game.Get("missing"), "never");
        EXPECT_EQ(game.Get("silent"), "");
        EXPECT_EQ(game.Get("outside"), "refused");
    }
    if (savedZone != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(CSolvaneVarFilesTest, ExeParametersBecomeVariablesByOptionName)
{
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    // No application arguments are set yet, so no array is created.
    game.Var({{"name", "p"}, {"system", "get_exe_parameter"}});
    EXPECT_FALSE(game.Exists("p.size"));

    // Each key of the argument map becomes p.<key>; an empty value still creates the variable, and
    // no size entry is ever written.
    CDynamicVariables::Instance().SetMap("ApplicationArguments", {{"0", "first"}, {"fsr", ""}, {"mode", "debug"}});
    game.Var({{"name", "p"}, {"system", "get_exe_parameter"}});
    EXPECT_EQ(game.Get("p.0"), "first");
    EXPECT_TRUE(game.Exists("p.fsr"));
    EXPECT_EQ(game.Get("p.fsr"), "");
    EXPECT_EQ(game.Get("p.mode"), "debug");
    EXPECT_FALSE(game.Exists("p.size"));
}

// Reads the array "name" into a list.
std::vector<std::string> ReadArray(VarGame& game, const std::string& name)
{
    // The count comes from name.size, and the items from name.0 up to name.(size - 1).
    std::vector<std::string> items;
    const int size = game.Variables().GetInt(name + ".size");
    for (int i = 0; i < size; ++i) {
        items.push_back(game.Get(name + "." + std::to_string(i)));
    }
    return items;
}

TEST_F(CSolvaneVarFilesTest, FontsListInstalledJapaneseFamiliesInOrder)
{
    // The IPA fonts are installed with the build: IPAGothic is fixed pitch, IPAPGothic is not.
    VarGame game;
    ASSERT_TRUE(game.BootIdle());
    game.Var({{"name", "all"}, {"system", "get_font"}});
    game.Var({{"name", "mono"}, {"system", "get_font"}, {"monospace", "1"}});
    game.Var({{"name", "vertical"}, {"system", "get_font"}, {"vertical", "1"}});
    const auto all = ReadArray(game, "all");
    const auto mono = ReadArray(game, "mono");
    const std::set<std::string> allSet(all.begin(), all.end());
    EXPECT_TRUE(allSet.count("IPAGothic"));
    EXPECT_TRUE(allSet.count("IPAPGothic"));
    // The full list is sorted and has no duplicates.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(allSet.size(), all.size());
    // The monospace filter keeps the fixed-pitch face and drops the proportional one, and it
    // returns only names that are also in the full list.
    EXPECT_EQ(std::count(mono.begin(), mono.end(), "IPAGothic"), 1);
    EXPECT_EQ(std::count(mono.begin(), mono.end(), "IPAPGothic"), 0);
    for (const std::string& name : mono) {
        EXPECT_TRUE(allSet.count(name)) << name;
    }
    // No face here is a vertical ("@") face.
    EXPECT_EQ(game.Get("vertical.size"), "0");
}

}  // namespace
}  // namespace solvane
