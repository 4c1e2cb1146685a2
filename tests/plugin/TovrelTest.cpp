/*
 * Tests the plug-in's exports against FakeHost, a HostSystem that serves windows from its fields
 * and records each placing, showing, raising or lowering call as a string. Each test installs a
 * fresh host with UseHost in SetUp and removes it in TearDown, keeping a raw pointer to inspect
 * it. Every export takes a C string and returns one the caller frees with Delete, and the tests
 * check both the answer and the exact host calls.
 */
#include "plugin/Tovrel.h"
#include "plugin/HostSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrel {
namespace {

// Windows of this process, topmost first, each with an outer and a client rectangle; it records
// what the plug-in did to them.
class FakeHost : public HostSystem {
public:
    struct FakeWindow {
        Geometry outer;
        Geometry client;
        std::string className = "SDL_app";
    };
    // Handles returned by OwnWindows, in this order; the tests treat the first as the game window.
    std::vector<WindowHandle> order;
    std::map<WindowHandle, FakeWindow> windows;
    // Desktop fills in 1920 x 1080 either way but reports this flag as its result.
    bool display = true;
    std::string executable = "/home/player/Games/Novel/game";
    std::vector<std::string> calls;

    std::vector<WindowHandle> OwnWindows() override { return order; }
    bool Desktop(Geometry& out) override
    {
        out = Geometry{0, 0, 1920, 1080};
        return display;
    }
    bool Outer(WindowHandle window, Geometry& out) override
    {
        // at throws for a handle missing from windows, so the plug-in asking about an unlisted
        // window fails the test.
        out = windows.at(window).outer;
        return true;
    }
    bool Client(WindowHandle window, Geometry& out) override
    {
        out = windows.at(window).client;
        return true;
    }
    std::string ClassName(WindowHandle window) override { return windows.at(window).className; }
    void Place(WindowHandle window, int left, int top, int outerWidth, int outerHeight) override
    {
        calls.push_back("place " + std::to_string(window) + " " + std::to_string(left) + "," + std::to_string(top) +
                        " " + std::to_string(outerWidth) + "x" + std::to_string(outerHeight));
    }
    void Show(WindowHandle window) override { calls.push_back("show " + std::to_string(window)); }
    void Raise(WindowHandle window, bool activate) override
    {
        calls.push_back((activate ? "activate " : "raise ") + std::to_string(window));
    }
    void Lower(WindowHandle window) override { calls.push_back("lower " + std::to_string(window)); }
    std::string ExecutablePath() override { return executable; }
};

// The game window 7: client 800 x 600 at (108, 230) inside a frame at (100, 200) that adds 8 to
// the width and 38 to the height.
struct TovrelTest : ::testing::Test {
    FakeHost* host = nullptr;

    void SetUp() override
    {
        auto fake = std::make_unique<FakeHost>();
        // The raw pointer stays valid while the host installed by UseHost owns the object, until
        // TearDown replaces it.
        host = fake.get();
        host->order = {7};
        host->windows[7] = FakeHost::FakeWindow{{100, 200, 808, 638}, {108, 230, 800, 600}};
        UseHost(std::move(fake));
    }
    void TearDown() override { UseHost(nullptr); }

    static std::string Call(const char* (*function)(const char*), const char* argument)
    {
        const char* answer = function(argument);
        EXPECT_NE(answer, nullptr);
        std::string text = answer != nullptr ? answer : "";
        Delete(answer);
        return text;
    }
};

TEST_F(TovrelTest, QueriesAnswerTheGameWindowTheDesktopTheExecutableAndTheVersion)
{
    // The position is the frame's corner, 100,200, with the client size, 800,600.
    EXPECT_EQ(Call(GetWindowPosition, ""), "100,200,800,600");
    EXPECT_EQ(Call(GetDesktopSize, nullptr), "0,0,1920,1080");
    EXPECT_EQ(Call(GetDllVersion, ""), "Ver.21.5.2903");
    EXPECT_EQ(Call(GetExecFullpath, ""), "/home/player/Games/Novel/game");
    EXPECT_EQ(Call(GetExecName, ""), "game");
    // Every answer is storage of its own.
    const char* first = GetDllVersion("");
    const char* second = GetDllVersion("");
    // Two calls return distinct storage, each freed on its own; Delete also accepts null.
    EXPECT_NE(first, second);
    Delete(first);
    Delete(second);
    Delete(nullptr);
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(TovrelTest, SetWindowPositionAsksForTheClientSizeAndKeepsZeroCoordinates)
{
    struct Case {
        const char* argument;
        const char* answer;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        // 0 keeps the frame's place; the outer size adds the frame to the wanted client size.
        {"0,0,800,600", "OK", {"place 7 100,200 808x638", "activate 7", "show 7"}},
        {"100,50,640,480", "OK", {"place 7 100,50 648x518", "activate 7", "show 7"}},
        {" 12abc,x,640,480,99", "OK", {"place 7 12,200 648x518", "activate 7", "show 7"}},
        {"", "error", {}},
        {nullptr, "error", {}},
        {"100", "error", {}},
        // Fewer than four pieces are not read past their end.
        {"100,50", "error", {}},
        {"100,50,640", "error", {}},
    };
    // Outer size is the client size plus the frame: 640 + 8 = 648 and 480 + 38 = 518. In "
    // 12abc,x,640,480,99" the leading digits give 12, "x" counts as 0 and keeps the top at 200,
    // and the fifth piece is ignored.
    for (const Case& c : cases) {
        host->calls.clear();
        EXPECT_EQ(Call(SetWindowPosition, c.argument), c.answer) << (c.argument ? c.argument : "null");
        EXPECT_EQ(host->calls, c.calls) << (c.argument ? c.argument : "null");
    }
}

TEST_F(TovrelTest, SetWindowSizeNeedsALowerCaseX)
{
    // Only a lower-case x separates the sizes; a refused argument makes no host call.
    EXPECT_EQ(Call(SetWindowSize, "1280X720"), "error");
    EXPECT_EQ(Call(SetWindowSize, ""), "error");
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(Call(SetWindowSize, "1280x720"), "OK");
    // 1280 x 720 becomes the outer 1288 x 758 at the frame's unchanged corner.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"place 7 100,200 1288x758", "activate 7", "show 7"}));
}

TEST_F(TovrelTest, ConsoleExportsAnswerAsWithoutAConsole)
{
    // The game window found is no console: error, and it is remembered.
    EXPECT_EQ(Call(SetConsolePosition, "10,10,400,300"), "error");
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(Call(SetWindowPosition, "0,0,800,600"), "OK");
    // After the failed console call, placing the game window ends with an extra raise without
    // activation and a second show.
    EXPECT_EQ(host->calls,
              (std::vector<std::string>{"place 7 100,200 808x638", "activate 7", "show 7", "raise 7", "show 7"}));
    // Asking for the console leaves the game window where and as it is.
    host->calls.clear();
    EXPECT_EQ(Call(GetConsolePosition, ""), "error");
    EXPECT_TRUE(host->calls.empty());
    // A second window of the process is the console.
    host->order = {7, 9};
    host->windows[9] = FakeHost::FakeWindow{{5, 6, 300, 200}, {9, 30, 292, 172}, "ConsoleWindowClass"};
    // The answer is the outer rectangle of window 9, found by its class name.
    EXPECT_EQ(Call(GetConsolePosition, ""), "5,6,300,200");
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(TovrelTest, ConsoleClassWindowIsPlacedAtTheBottom)
{
    host->windows[7].className = "consolewindowclass";
    // The class match ignores case; the rectangle is placed as given, with no frame added, and the
    // window is then lowered.
    EXPECT_EQ(Call(SetConsolePosition, "10,20,400,300"), "OK");
    EXPECT_EQ(host->calls, (std::vector<std::string>{"place 7 10,20 400x300", "lower 7"}));
    host->calls.clear();
    EXPECT_EQ(Call(SetConsolePosition, ""), "OK");
    // An empty argument only lowers the window.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"lower 7"}));
    host->calls.clear();
    EXPECT_EQ(Call(SetConsolePosition, "10,20"), "error");
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(TovrelTest, WithoutAWindowOrADisplayTheWindowExportsAnswerError)
{
    host->order.clear();
    host->display = false;
    // With no window and no display every window and desktop export answers error without touching
    // the host.
    for (auto* function : {GetWindowPosition, GetConsolePosition, GetDesktopSize, SetConsolePosition}) {
        EXPECT_EQ(Call(function, "1,2,3,4"), "error");
    }
    EXPECT_EQ(Call(SetWindowPosition, "1,2,3,4"), "error");
    EXPECT_EQ(Call(SetWindowSize, "3x4"), "error");
    EXPECT_TRUE(host->calls.empty());
    // Queries that need no window still answer.
    EXPECT_EQ(Call(GetDllVersion, ""), "Ver.21.5.2903");
    host->executable.clear();
    // An empty executable path makes both executable queries answer error.
    EXPECT_EQ(Call(GetExecFullpath, ""), "error");
    EXPECT_EQ(Call(GetExecName, ""), "error");
}

}  // namespace
}  // namespace tovrel
