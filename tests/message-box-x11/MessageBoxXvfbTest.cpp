// Runs under Xvfb (no window manager): the program as a player starts it, with a start that fails
// and says why in a message box.
// Google Test first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "platform/TextRenderer.h"
#include "support/RunningProgram.h"
#include "support/TestPaths.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's windows that the server shows, bottom to top.
std::vector<Window> ShownWindowsOf(Display* display, pid_t pid)
{
    std::vector<Window> shown;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return shown;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
                shown.push_back(children[i]);
            }
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return shown;
}

// The window's pixels as B,G,R,A rows.
bool Capture(Display* display, Window window, std::vector<std::uint8_t>& pixels, int& width, int& height)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0xFF);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(pixel & image->blue_mask);
            p[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            p[2] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
        }
    }
    XDestroyImage(image);
    return true;
}

// Pixels of the lines' rows that differ from the same lines drawn by the engine's own text
// renderer where the box puts its text (10 pixels in, 20 pixels a line, on the face colour); -1
// when no glyph is dark, so that an empty face never passes. A line's rows are compared only when
// the line above is given too (or it is the first), since that line's descenders reach into them.
int DifferingPixels(const std::vector<std::uint8_t>& frame, int width, int height,
                    const std::map<int, std::string>& lines)
{
    const auto font = solvane::platform::TextRenderer::Create("Tahoma", 20);
    if (font == nullptr) {
        return -1;
    }
    std::vector<std::uint8_t> expected(frame.size(), 0xF0);
    for (const auto& [index, text] : lines) {
        font->Draw(text, expected.data(), width, height, width * 4, 10, 10 + 20 * index, 0x000000);
    }
    int differing = 0;
    int dark = 0;
    for (const auto& [index, text] : lines) {
        if (index != 0 && lines.count(index - 1) == 0) {
            continue;
        }
        const int top = 10 + 20 * index;
        for (int y = top; y < top + 20 && y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>((y * width + x) * 4);
                differing +=
                    frame[at] != expected[at] || frame[at + 1] != expected[at + 1] || frame[at + 2] != expected[at + 2]
                        ? 1
                        : 0;
                dark += frame[at] < 0x80 ? 1 : 0;
            }
        }
    }
    return dark == 0 ? -1 : differing;
}

// Processes whose parent is the program: a box drawn in a child process would leave one.
int ChildrenOf(pid_t pid)
{
    int children = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // After the name in parentheses: the state, then the parent's id.
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
            ++children;
        }
    }
    return children;
}

// A failed start shows its box over everything else: readable text drawn with the engine's own
// fonts, the same text on standard error, no child process; a signal ends the program at once
// with the status of a failed start.
TEST(MessageBoxXvfbTest, FailedStartShowsItsBoxAndEndsOnASignal)
{
    struct Case {
        const char* name;
        std::string ini;
        int signal;
        std::map<int, std::string> lines;  // line number -> text; "{folder}" stands for the game's folder
        std::string errors;
        bool bootReport;
    };
    const std::string software = "[WINDOWS]\nCHARSET=UTF-8\nFORCE_SOFTWARE_RENDER=1\n";
    const Case cases[] = {
        {"boot script missing, SIGTERM",
         software + "WIDTH=320\nHEIGHT=240\nBOOT=missing.iet\n",
         SIGTERM,
         {{0, "起動スクリプトの読み込みに失敗しました。"},
          {5, "セーブディレクトリ: {folder}"},
          {6, "起動スクリプトパス: missing.iet"}},
         "起動エラー\n起動スクリプトの読み込みに失敗しました。\n",
         true},
        {"desktop too small, over the shrunk window, SIGINT",
         software + "WIDTH=2048\nHEIGHT=1536\n",
         SIGINT,
         {{0, "デスクトップ解像度が不足しているため起動できません。"}},
         "デスクトップ解像度が不足しているため起動できません。\n",
         false},
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const Case& c : cases) {
        solvane::test::TempFolder folder;
        folder.Write("system.ini", c.ini);
        folder.Write("main.iet", "[exit]\n");
        const fs::path errors = folder.Path() / "errors.txt";
        std::map<int, std::string> lines = c.lines;
        for (auto& [index, text] : lines) {
            const std::size_t at = text.find("{folder}");
            if (at != std::string::npos) {
                text.replace(at, 8, folder.Path().string());
            }
        }
        solvane::test::RunningProgram program(SOLVANE_PROGRAM, folder.Path(), errors);
        ASSERT_TRUE(program.Started()) << c.name;

        // The box is the last window shown; it is drawn once the server has mapped it.
        int differing = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (differing != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<Window> shown = ShownWindowsOf(display, program.Pid());
            std::vector<std::uint8_t> frame;
            int width = 0;
            int height = 0;
            if (ReadFile(errors).find(c.errors) != std::string::npos && !shown.empty() &&
                Capture(display, shown.back(), frame, width, height)) {
                differing = DifferingPixels(frame, width, height, lines);
            }
        }
        EXPECT_EQ(differing, 0) << c.name << ": the box does not show the text's glyphs\n" << ReadFile(errors);
        EXPECT_EQ(ChildrenOf(program.Pid()), 0) << c.name;

        program.Signal(c.signal);
        const int status = program.WaitForExit(std::chrono::seconds(5));
        ASSERT_NE(status, -1) << c.name << ": the program did not end on the signal";
        EXPECT_TRUE(WIFEXITED(status)) << c.name << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
        const std::string text = ReadFile(errors);
        EXPECT_NE(text.find(c.errors), std::string::npos) << c.name << "\n" << text;
        EXPECT_EQ(text.find("起動スクリプトの読み込みに失敗しました。") != std::string::npos, c.bootReport)
            << c.name << "\n"
            << text;
    }
    XCloseDisplay(display);
}

}  // namespace
