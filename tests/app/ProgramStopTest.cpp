#include "support/LoopbackHttpServer.h"
#include "support/SaveFixtures.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace solvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program laid beside a game (it takes the game from its own folder), run with its standard
// output in a pipe and, when a file is given, its standard error in that file.
class Program {
public:
    explicit Program(const fs::path& folder, const fs::path& errors = {})
    {
        const fs::path program = folder / "solvane";
        std::error_code error;
        fs::create_hard_link(SOLVANE_PROGRAM, program, error);
        if (error) {
            fs::copy_file(SOLVANE_PROGRAM, program, error);
        }
        if (error || ::pipe(m_out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, m_out[1], 1);
        posix_spawn_file_actions_addclose(&actions, m_out[0]);
        if (!errors.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // Leaks of system libraries at exit are not what these tests look at.
        std::vector<std::string> variables = {"ASAN_OPTIONS=detect_leaks=0"};
        for (char** v = environ; *v != nullptr; ++v) {
            if (std::strncmp(*v, "ASAN_OPTIONS=", 13) != 0) {
                variables.emplace_back(*v);
            }
        }
        std::vector<char*> environment;
        for (std::string& v : variables) {
            environment.push_back(v.data());
        }
        environment.push_back(nullptr);
        std::string path = program.string();
        char* arguments[] = {path.data(), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, arguments, environment.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(m_out[1]);
    }
    ~Program()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out[0]);
    }

    bool Started() const { return m_pid > 0; }

    // Reads standard output until it holds the text; false when the time runs out first.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (m_output.find(text) == std::string::npos) {
            if (Clock::now() > deadline) {
                return false;
            }
            pollfd out{m_out[0], POLLIN, 0};
            if (::poll(&out, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(m_out[0], buffer, sizeof buffer);
                if (got <= 0) {
                    return false;
                }
                m_output.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return true;
    }

    // The exit status; -1 when the program has not ended within the limit.
    int WaitForExit(std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void Signal(int number) const { ::kill(m_pid, number); }
    const std::string& Output() const { return m_output; }

private:
    int m_out[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_ended = false;
    std::string m_output;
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

}  // namespace
}  // namespace solvane
