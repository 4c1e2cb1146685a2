#include "support/RunningProgram.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace solvane {
namespace {

namespace fs = std::filesystem;

// The program laid beside a game and run as a player runs it.
class Program : public test::RunningProgram {
public:
    explicit Program(const fs::path& folder, const fs::path& errors = {})
        : RunningProgram(SOLVANE_PROGRAM, folder, errors)
    {
    }
};

// A script that jumps to itself forever: the player's SIGTERM (or the window's close button)
// still ends the program the normal way, with its global and system saves written.
TEST(ProgramStopTest, ScriptThatNeverWaitsEndsOnSigtermWithItsSaves)
{
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=first.iet\nSAVEPATH=savedata\n"
                               "SAVEPATH_CSIDL=-1\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    // The failed jump writes an error line: the loop runs from then on.
    folder.Write("first.iet", "[jump label=nowhere]\n*again\n[jump label=again]\n");
    Program program(folder.Path());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForOutput("指定された場所は見つかりません。", std::chrono::seconds(120)))
        << program.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.Signal(SIGTERM);
    const int status = program.WaitForExit(std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(folder.Path() / "savedata" / "saveg.dat"));
    EXPECT_TRUE(fs::exists(folder.Path() / "savedata" / "system.dat"));
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With the software renderer a window that had to be shrunk to fit the desktop is refused with a
// box of its own, which says why; no second box claims that the boot script failed, for none was
// tried. The program ends as a failed start does.
TEST(ProgramStartTest, DesktopSizeRefusalIsTheOnlyReport)
{
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=4096\nHEIGHT=3072\nCHARSET=UTF-8\nFORCE_SOFTWARE_RENDER=1\n");
    folder.Write("main.iet", "[exit]\n");
    const fs::path errors = folder.Path() / "errors.txt";
    Program program(folder.Path(), errors);
    ASSERT_TRUE(program.Started());
    const int status = program.WaitForExit(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = ReadFile(errors);
    EXPECT_NE(text.find("デスクトップ解像度が不足しているため起動できません。\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("起動エラー"), std::string::npos) << text;
    EXPECT_EQ(text.find("起動スクリプトの読み込みに失敗しました。"), std::string::npos) << text;
}

// A player's global and system saves that cannot be read: a release build (debug mode 0) says so
// on standard error, keeps both beside the new saves it writes at the end, and ends normally.
TEST(ProgramSaveTest, UnreadableSavesAreKeptBesideTheNewOnesAndReported)
{
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=first.iet\nSAVEPATH=savedata\n"
                               "SAVEPATH_CSIDL=-1\nDEBUG_MODE=0\n");
    folder.Write("first.iet", "[exit]\n");
    folder.Write("savedata/saveg.dat", "BOWG\x01\x02 cut short");
    folder.Write("savedata/system.dat", "");
    const fs::path errors = folder.Path() / "errors.txt";
    Program program(folder.Path(), errors);
    ASSERT_TRUE(program.Started());
    const int status = program.WaitForExit(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const fs::path saves = folder.Path() / "savedata";
    EXPECT_EQ(ReadFile(saves / "saveg.dat.damaged"), "BOWG\x01\x02 cut short");
    EXPECT_TRUE(fs::exists(saves / "system.dat.damaged"));
    EXPECT_EQ(fs::file_size(saves / "system.dat.damaged"), 0u);
    EXPECT_EQ(ReadFile(saves / "saveg.dat").substr(0, 4), "BOWG");
    EXPECT_EQ(ReadFile(saves / "system.dat").substr(0, 4), "BOWX");
    const std::string text = ReadFile(errors);
    for (const char* line :
         {"セーブファイル saveg.dat は壊れているため読み込めませんでした。saveg.dat.damaged として残しました。",
          "セーブファイル system.dat は壊れているため読み込めませんでした。system.dat.damaged として残しました。"}) {
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

// The program looks for a sound device through ALSA, which on a machine without a card writes
// its failed search to standard error: the player's terminal stays clean.
TEST(ProgramSoundTest, LookingForASoundDeviceWritesNothingToTheTerminal)
{
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=first.iet\nSAVEPATH=savedata\n"
                               "SAVEPATH_CSIDL=-1\nDEBUG_MODE=0\n");
    // A few frames, so that the device is looked for once the first one is out.
    folder.Write("first.iet", "[wait time=300]\n[exit]\n");
    const fs::path errors = folder.Path() / "errors.txt";
    const char* inherited = std::getenv("SDL_AUDIODRIVER");
    const std::string previous = inherited != nullptr ? inherited : "";
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    Program program(folder.Path(), errors);
    if (inherited != nullptr) {
        ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    } else {
        ::unsetenv("SDL_AUDIODRIVER");
    }
    ASSERT_TRUE(program.Started());
    const int status = program.WaitForExit(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadFile(errors);
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

}  // namespace
}  // namespace solvane
