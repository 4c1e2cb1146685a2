#include "support/LoopbackHttpServer.h"
#include "support/RunningProgram.h"
#include "support/SaveFixtures.h"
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
using Clock = std::chrono::steady_clock;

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

// Doubling a text without end used to abort the program when the allocation failed, with no line
// named and no saves written. The doubling that would pass the value limit fails as a script error
// of its line, the text keeps its value and the game goes on to its normal end.
TEST(ProgramStopTest, ADoublingTextStopsAtTheValueLimitAndTheGameGoesOn)
{
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=first.iet\nSAVEPATH=savedata\n"
                               "SAVEPATH_CSIDL=-1\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    folder.Write("first.iet", "[var name=s data=x][var name=n data=0][var name=g.seen data=1]\n"
                              "*again\n"
                              "[var name=s data=$s+s][var name=n data=$n+1]\n"
                              "[if estimate=$n<30]\n[jump label=again]\n[/if]\n"
                              "[var name=length system=length source=$s]\n"
                              "[debugprint level=1 data=$length]\n"
                              "[exit]\n");
    Program program(folder.Path());
    ASSERT_TRUE(program.Started());
    const int status = program.WaitForExit(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    program.WaitForOutput("\n67108864", std::chrono::seconds(5));
    const std::string& output = program.Output();
    EXPECT_NE(output.find("first.iet(3): "), std::string::npos) << output;
    EXPECT_NE(output.find("値が長すぎます。(上限 64 MiB)"), std::string::npos) << output;
    EXPECT_NE(output.find("67108864"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(folder.Path() / "savedata" / "saveg.dat"));
    EXPECT_TRUE(fs::exists(folder.Path() / "savedata" / "system.dat"));
}

// A save server that answers a byte every half second would hold the exchange for minutes: the
// player's SIGTERM during the download ends the program at once the normal way, with its exit
// saves, the local slot as it was, and nothing of the download left in the save folder.
TEST(ProgramStopTest, SigtermEndsASaveServerExchangeAtOnce)
{
    const std::string slot = test::RealSaves().at("slot.dat");
    ASSERT_GT(slot.size(), 12u);
    test::LoopbackHttpServer server([&slot](const test::HttpExchange& e) {
        if (e.path.find("mode=info") != std::string::npos) {
            return test::HttpReply::Text(200, "OK,4000000000");
        }
        return test::Dribble(test::HttpReply::Text(200, slot), 500);
    });
    test::TempFolder folder;
    folder.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=first.iet\nSAVEPATH=savedata\n"
                               "SAVEPATH_CSIDL=-1\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    folder.Write("first.iet", "[debugprint level=1 data=exchange]\n[unison server=\"" + server.Url("/sync.cgi") +
                                  "\" appname=a id=me pass=p file=slot.dat]\n[debugprint level=1 data=after]\n"
                                  "[wait time=600000]\n");
    folder.Write("savedata/slot.dat", "local save");
    Program program(folder.Path());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForOutput("exchange", std::chrono::seconds(120))) << program.Output();
    const auto waitStart = Clock::now();
    while (server.Requests().size() < 2 && Clock::now() - waitStart < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.Requests().size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto signalled = Clock::now();
    program.Signal(SIGTERM);
    const int status = program.WaitForExit(std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "the program did not end";
    // The exchange's own deadline is 30 s; the answer would take several minutes.
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const fs::path saves = folder.Path() / "savedata";
    EXPECT_EQ(ReadFile(saves / "slot.dat"), "local save");
    EXPECT_TRUE(fs::exists(saves / "saveg.dat"));
    EXPECT_TRUE(fs::exists(saves / "system.dat"));
    for (const auto& entry : fs::directory_iterator(saves)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "slot.dat" || name == "saveg.dat" || name == "system.dat" || name == "autosave.dat")
            << name;
    }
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
