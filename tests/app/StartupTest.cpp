/*
 * Tests the application's startup steps: finding the main pack beside the executable, finding an
 * archive appended to an executable through its 4-byte trailer, choosing the screen-saver start
 * from parsed options, choosing the save folder, turning configuration flags into a window style,
 * building the boot failure report, and running RunApplication end to end with a fake engine.
 * StartupFixture gives each test a temporary folder and UTF-8 as SystemEncoding. Its destructor
 * restores the encoding, resets PackPath to "root.pfs" and destroys the CDynamicVariables store,
 * so values set by one test never reach the next. The RunApplication tests save and restore the
 * current folder themselves, because RunApplication moves it.
 */
#include "app/Application.h"
#include "app/MainPack.h"
#include "base/CDynamicVariables.h"
#include "base/CFile.h"
#include "base/CPackFile.h"
#include "base/Encoding.h"
#include "base/FileFunctions.h"
#include "platform/Process.h"

#include "FakeEngine.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace solvane {
namespace {

struct StartupFixture : ::testing::Test {
    test::TempFolder folder;
    // Member initializers run before the constructor body, so this holds the encoding from before
    // the test switches it to UTF-8.
    Encoding savedEncoding = SystemEncoding;

    StartupFixture() { SystemEncoding = Encoding::Utf8; }
    ~StartupFixture() override
    {
        SystemEncoding = savedEncoding;
        PackPath = "root.pfs";
        // The next Instance() call then starts from an empty store.
        CDynamicVariables::DestroyInstance();
    }

    std::string EnginePath(const std::string& relative) const
    {
        // Appending an empty relative path to a filesystem path adds a trailing separator, so
        // EnginePath("") ends in one; the report test relies on this when it expects base + "/".
        return FromOsPath((folder.Path() / relative).string());
    }
};

// An executable of some bytes with an archive appended: its start in the last 4 bytes.
std::string WithAppendedPack(std::string executable, std::uint32_t extraOffset = 0)
{
    // The offset the trailer records. For "\x7f" "ELFbody" (8 bytes) it is 8, the "valid" case
    // below; extraOffset points it past the real start so the lookup must fail.
    const auto start = static_cast<std::uint32_t>(executable.size()) + extraOffset;
    executable += "pf8 index and data";
    // The offset is stored little-endian, lowest byte first, as the last 4 bytes of the file.
    for (int i = 0; i < 4; ++i) {
        executable += static_cast<char>((start >> (8 * i)) & 0xFF);
    }
    return executable;
}

// The executable is "game.demo.bin", so its stem cut at the first dot is "game". The probe tries
// game.pfs, then root.pfs, then the executable itself if it carries an appended archive; with none
// of these it still returns the root.pfs path. game.demo.pfs is never chosen.
TEST_F(StartupFixture, MainPackProbeOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;  // besides the executable "game.demo.bin"
        bool appended;
        const char* expected;
    };
    const Case cases[] = {
        {"stem cut at the first dot", {"game.pfs", "root.pfs", "game.demo.pfs"}, false, "game.pfs"},
        {"root.pfs next", {"root.pfs", "game.demo.pfs"}, true, "root.pfs"},
        {"appended archive", {}, true, "game.demo.bin"},
        {"nothing: root.pfs reported missing", {}, false, "root.pfs"},
    };
    for (const Case& c : cases) {
        test::TempFolder game;
        for (const std::string& file : c.files) {
            game.Write(file, "pf0");
        }
        // The literal is split after "\x7f" because a hex escape would otherwise swallow the
        // following 'E' as another hex digit.
        game.Write("game.demo.bin", c.appended ? WithAppendedPack("\x7f"
                                                                  "ELF....")
                                               : std::string("\x7f"
                                                             "ELF...."));
        const std::string executable = FromOsPath((game.Path() / "game.demo.bin").string());
        // In the last case the expected root.pfs does not exist: the probe names it anyway so it
        // can be reported missing.
        EXPECT_EQ(ProbeMainPack(executable), FromOsPath((game.Path() / c.expected).string())) << c.name;
    }
}

TEST_F(StartupFixture, AppendedArchiveNeedsItsHeaderAtTheTrailerOffset)
{
    struct Case {
        const char* name;
        std::string bytes;
        // The archive's start offset, or -1 when no valid appended archive is found.
        std::int32_t start;
    };
    const Case cases[] = {
        {"valid",
         WithAppendedPack("\x7f"
                          "ELFbody"),
         8},
        {"offset past the end",
         WithAppendedPack("\x7f"
                          "ELFbody",
                          1000),
         -1},
        {"no header there",
         std::string("\x7f"
                     "ELF-body-and-more") +
             std::string("\x02\x00\x00\x00", 4),
         -1},
        {"too short", "abc", -1},
        {"zero offset", std::string("pf0-body") + std::string(4, '\0'), -1},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same file "exe".
        const auto path = folder.Write("exe", c.bytes);
        const std::shared_ptr<CFile> file = CreateDiskFile();
        // Open returns false on success, as the CFile tests also show.
        ASSERT_FALSE(file->Open(FromOsPath(path.string())));
        // Cases: an offset of 1008 lies past the end; an offset of 2 points at bytes without the
        // pack header; "abc" is shorter than the 4-byte trailer; an offset of 0 is rejected even
        // though "pf0" stands there.
        EXPECT_EQ(FindAppendedPackStart(*file), c.start) << c.name;
    }
}

// Option keys arrive already stripped of '/' or '-', as RunApplicationTest shows, and compare
// without case. "p" with any value, even alongside "s", gives QuietExit; "s" alone gives Run; any
// other key, or no options at all, gives ShowTitleAndExit.
TEST(ScreenSaverTest, CommandLineDecidesTheStart)
{
    struct Case {
        std::map<std::string, std::string> options;
        ScreenSaverStart expected;
    };
    const Case cases[] = {
        {{{"p", "12345"}}, ScreenSaverStart::QuietExit},
        {{{"P", ""}}, ScreenSaverStart::QuietExit},
        {{{"p", ""}, {"s", ""}}, ScreenSaverStart::QuietExit},
        {{{"s", ""}}, ScreenSaverStart::Run},
        {{{"S", ""}}, ScreenSaverStart::Run},
        {{{"c:1234", ""}}, ScreenSaverStart::ShowTitleAndExit},
        {{}, ScreenSaverStart::ShowTitleAndExit},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideScreenSaverStart(c.options), c.expected);
    }
}

TEST_F(StartupFixture, SaveFolderChoices)
{
    const char* home = std::getenv("HOME");
    // HOME is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_DATA_HOME", "/data", 1);
    struct Case {
        const char* savePath;
        std::int32_t csidl;
        const char* expected;
    };
    const Case cases[] = {
        {"", 28, "\\game"},
        {"save", -1, "\\game\\save"},
        {"save", 28, "\\data\\save"},
        {"save", 5, "\\home\\player\\Documents\\save"},
        {"save", 9999, "\\game\\save"},  // unknown number: never the root folder
    };
    for (const Case& c : cases) {
        // Expected results: an empty save path gives the game folder whatever the number is; -1
        // joins the save path to the game folder; 28 places it under XDG_DATA_HOME's value and 5
        // under HOME's Documents. Each result comes back with backslashes, although the
        // environment values use '/'.
        EXPECT_EQ(DecideSaveFolder("\\game", c.savePath, c.csidl), c.expected) << c.savePath << " " << c.csidl;
    }
    ::unsetenv("XDG_DATA_HOME");
    // Only whether HOME existed is tested here; the saved copy, not the old pointer, supplies the
    // value.
    if (home != nullptr) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST_F(StartupFixture, WindowStyleFollowsTheConfiguration)
{
    CDynamicVariables& values = CDynamicVariables::Instance();
    // The fixture destroyed the store, so no flag is set and the default style is returned.
    EXPECT_EQ(WindowStyleFromConfig(), 0x00CA0000u);
    values.SetBool("ini.Resizable", true);
    // Resizable adds 0x00050000 to the default style.
    EXPECT_EQ(WindowStyleFromConfig(), 0x00CF0000u);
    values.SetBool("ini.Frameless", true);
    // Frameless replaces the whole value, even while Resizable is still true.
    EXPECT_EQ(WindowStyleFromConfig(), 0x80000000u);
}

TEST_F(StartupFixture, BootFailureReportListsPackPatchesAndFolders)
{
    // A bare archive holding no entries.
    folder.Write("root.pfs", std::string("pf0\0\0\0\0", 7));
    folder.Write("root.pfs.000", "");
    folder.Write("root.pfs.001", "");
    folder.Write("root.pfs.005", "");
    folder.Write("root.pfs.1000", "");  // not a patch number
    PackPath = EnginePath("root.pfs");
    CDynamicVariables& values = CDynamicVariables::Instance();
    values.SetString("GameDataPath", EnginePath(""));
    values.SetString("SaveDataPath", EnginePath("save"));
    values.SetString("ini.Boot", "main.iet");
    const std::string base = folder.Path().string();
    // The report lists the pack path marked <OK>, then the patch numbers found beside it (0 1 5,
    // each followed by a space), then the game data folder, the save folder and the boot script
    // name.
    EXPECT_EQ(BuildBootFailureReport(), "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + base +
                                            "/root.pfs <OK>\nパッチファイル状況: 0 1 5 \nホームディレクトリ: " + base +
                                            "/\nセーブディレクトリ: " + base + "/save\n起動スクリプトパス: main.iet\n");

    PackPath = EnginePath("none.pfs");
    const std::string missing = BuildBootFailureReport();
    // A missing pack is marked <NG>, and its patch list is empty because no none.pfs.* files
    // exist.
    EXPECT_NE(missing.find("/none.pfs <NG>\nパッチファイル状況: \n"), std::string::npos);

    // Packs that open but whose index cannot be read: no head, a count of records the file
    // cannot hold, an index block larger than the file.
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"nohead.pfs", "not a pack"},
        {"count.pfs", std::string("pf0\x05\0\0\0", 7)},
        {"block.pfs", std::string("pf2\xFF\xFF\0\0", 7)},
    };
    for (const auto& [name, bytes] : unreadable) {
        folder.Write(name, bytes);
        PackPath = EnginePath(name);
        // Each unreadable pack in turn becomes PackPath and must be reported <NG>.
        EXPECT_NE(BuildBootFailureReport().find("/" + name + " <NG>\n"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace solvane

namespace solvane {
namespace {

// "/fsr" becomes the key "fsr" with an empty value, "-w" takes the following argument "my game" as
// its value, and the bare "extra" is stored under the positional key "0". The callback receives
// the window and records the stored state before the engine it returns runs.
TEST(RunApplicationTest, StartsInTheExecutablesFolderWithTheOptionsStored)
{
    const std::string start = platform::CurrentFolder();
    struct Seen {
        std::map<std::string, std::string> options;
        std::string gameFolder;
        std::string saveFolder;
        std::string currentFolder;
        std::int32_t width = 0;
    } seen;
    struct ExitAtOnce : test::FakeEngine {
        // The fake engine is built with exitAfterUpdates at 1; the test expects RunApplication to
        // return 0.
        ExitAtOnce() { exitAfterUpdates = 1; }
    };
    const char* argv[] = {"solvane", "/fsr", "-w", "my game", "extra"};
    const int code = RunApplication(5, const_cast<char**>(argv), [&seen](CMainWindow& window) {
        CDynamicVariables& values = CDynamicVariables::Instance();
        values.TryGetMap("ApplicationArguments", seen.options);
        seen.gameFolder = values.GetString("GameDataPath");
        seen.saveFolder = values.GetString("SaveDataPath");
        seen.currentFolder = platform::CurrentFolder();
        seen.width = window.GetWidth();
        return std::make_shared<ExitAtOnce>();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.options, (std::map<std::string, std::string>{{"fsr", ""}, {"w", "my game"}, {"0", "extra"}}));
    // The executable's folder: ExecutablePath up to its last '/'.
    const std::string folder = platform::ExecutablePath().substr(0, platform::ExecutablePath().rfind('/'));
    EXPECT_EQ(seen.currentFolder, folder);
    EXPECT_EQ(seen.gameFolder, FromOsPath(folder));
    // With no save path configured, the save folder equals the game folder.
    EXPECT_EQ(seen.saveFolder, seen.gameFolder);
    EXPECT_EQ(seen.width, 800);  // no system.ini: the default size
    // RunApplication changed the current folder, so the folder from before the test is put back.
    platform::SetCurrentFolder(start);
}

TEST(RunApplicationTest, FailedBootEndsWithTheReportAndExitCodeOne)
{
    const std::string start = platform::CurrentFolder();
    struct NoBoot : test::FakeEngine {
        NoBoot() { bootFails = true; }
    };
    const char* argv[] = {"solvane"};
    ::testing::internal::CaptureStderr();
    const int code =
        RunApplication(1, const_cast<char**>(argv), [](CMainWindow&) { return std::make_shared<NoBoot>(); });
    // The failure report goes to standard error, so it is captured instead of shown.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // rfind(prefix, 0) returns 0 only when the output starts with the prefix: a title line, then
    // the boot failure report.
    EXPECT_EQ(printed.rfind("起動エラー\n起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: ", 0), 0u);
    platform::SetCurrentFolder(start);
}

}  // namespace
}  // namespace solvane
