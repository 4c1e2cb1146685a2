/*
 * Implements the plug-in's exported text functions on top of a replaceable HostSystem. Each export
 * reads its one text argument and acts on the process's windows through CurrentHost(). It answers
 * with a malloc'd text from Answer that the caller gives back to Delete. The game window is the
 * topmost own window that OwnWindows lists. SetConsolePosition records the window it took in
 * RememberedConsole, and each later placement of the game window raises that window above the game
 * again; UseHost swaps the host and forgets that record.
 */
#include "plugin/Tovrel.h"

#include "plugin/HostSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tovrel {
namespace {

constexpr const char* kVersion = "Ver.21.5.2903";
constexpr const char* kOk = "OK";
constexpr const char* kError = "error";
constexpr const char* kConsoleClass = "ConsoleWindowClass";

std::unique_ptr<HostSystem>& HostSlot()
{
    // A function-local static, built on first use and empty until CurrentHost or UseHost fills it.
    static std::unique_ptr<HostSystem> host;
    return host;
}

// The window SetConsolePosition last took; raised again after the game window is placed.
std::optional<WindowHandle>& RememberedConsole()
{
    static std::optional<WindowHandle> console;
    return console;
}

const char* Answer(const std::string& text)
{
    // The text is copied with its terminator into malloc'd memory that Delete frees; the answer is
    // null when allocation fails.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

std::string FormatGeometry(const Geometry& g)
{
    char text[64];
    // {10, 20, 800, 600} gives "10,20,800,600"; 64 bytes hold four ints with their separators.
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", g.left, g.top, g.width, g.height);
    return text;
}

// Every piece between delimiters, empty ones included; the last is the text after the last one.
std::vector<std::string> Split(const std::string& text, char delimiter)
{
    // "a,,b" gives "a", "" and "b"; text without the delimiter, even empty text, gives one piece.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(delimiter, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int Number(const std::string& piece)
{
    // atoi gives 0 for text that is not a number, and PlaceGameWindow reads a 0 coordinate as
    // "keep where it is".
    return std::atoi(piece.c_str());
}

std::string Text(const char* argument)
{
    // A null argument is treated as empty text.
    return argument != nullptr ? std::string(argument) : std::string();
}

// The game window: the topmost visible unowned window of this very process.
std::optional<WindowHandle> FindGameWindow(HostSystem& host)
{
    const std::vector<WindowHandle> windows = host.OwnWindows();
    if (windows.empty()) {
        return std::nullopt;
    }
    return windows.front();
}

void RaiseRememberedConsole(HostSystem& host)
{
    if (const auto console = RememberedConsole()) {
        host.Raise(*console, false);
        host.Show(*console);
    }
}

// Places the game window with the wanted client size, at its current place where x or y is 0.
const char* PlaceGameWindow(int x, int y, int width, int height, bool keepPlace)
{
    HostSystem& host = CurrentHost();
    const auto window = FindGameWindow(host);
    Geometry outer;
    Geometry client;
    if (!window || !host.Outer(*window, outer) || !host.Client(*window, client)) {
        return Answer(kError);
    }
    // With keepPlace, or a coordinate of 0, the frame's current left or top is kept, so 0 itself
    // cannot be asked for.
    const int left = keepPlace || x == 0 ? outer.left : x;
    const int top = keepPlace || y == 0 ? outer.top : y;
    // The frame is added to the asked client size. With an 820x640 outer and an 800x600 client,
    // asking 1024x768 places the window at 1044x808, which X11Host::Place turns back into a
    // 1024x768 client.
    host.Place(*window, left, top, width + (outer.width - client.width), height + (outer.height - client.height));
    // The game is raised and activated first, then the remembered console is raised above it
    // without taking the focus.
    host.Raise(*window, true);
    host.Show(*window);
    RaiseRememberedConsole(host);
    return Answer(kOk);
}

}  // namespace

HostSystem& CurrentHost()
{
    // The X11 host is created lazily on first use, and again after UseHost(null).
    auto& host = HostSlot();
    if (!host) {
        host = MakeX11Host();
    }
    return *host;
}

void UseHost(std::unique_ptr<HostSystem> host)
{
    HostSlot() = std::move(host);
    RememberedConsole().reset();
}

}  // namespace tovrel

using namespace tovrel;

void Delete(const char* text)
{
    // Frees any export's answer; it must come from Answer, since it is released with free.
    std::free(const_cast<char*>(text));
}

const char* GetDllVersion(const char*)
{
    return Answer(kVersion);
}

const char* GetExecFullpath(const char*)
{
    const std::string path = CurrentHost().ExecutablePath();
    return Answer(path.empty() ? kError : path);
}

const char* GetExecName(const char*)
{
    const std::string path = CurrentHost().ExecutablePath();
    if (path.empty()) {
        return Answer(kError);
    }
    // The name is the text after the last '/', or the whole path when there is none.
    const std::size_t slash = path.rfind('/');
    return Answer(slash == std::string::npos ? path : path.substr(slash + 1));
}

const char* GetDesktopSize(const char*)
{
    Geometry desktop;
    return Answer(CurrentHost().Desktop(desktop) ? FormatGeometry(desktop) : kError);
}

const char* GetWindowPosition(const char*)
{
    HostSystem& host = CurrentHost();
    const auto window = FindGameWindow(host);
    Geometry outer;
    Geometry client;
    if (!window || !host.Outer(*window, outer) || !host.Client(*window, client)) {
        return Answer(kError);
    }
    // Outer left and top with client width and height: the same four numbers SetWindowPosition
    // takes.
    return Answer(FormatGeometry(Geometry{outer.left, outer.top, client.width, client.height}));
}

const char* GetConsolePosition(const char*)
{
    // The game window stays where and as it is: the console is the process's next window.
    HostSystem& host = CurrentHost();
    const std::vector<WindowHandle> windows = host.OwnWindows();
    Geometry outer;
    // Needs at least two visible own windows; index 1 is the one just below the topmost.
    if (windows.size() < 2 || !host.Outer(windows[1], outer)) {
        return Answer(kError);
    }
    return Answer(FormatGeometry(outer));
}

const char* SetConsolePosition(const char* argument)
{
    HostSystem& host = CurrentHost();
    const auto window = FindGameWindow(host);
    RememberedConsole() = window;
    // Acts only when the topmost own window's class matches kConsoleClass, ignoring case.
    if (!window || !EqualIgnoringCase(host.ClassName(*window), kConsoleClass)) {
        return Answer(kError);
    }
    const std::string text = Text(argument);
    // Without a comma the console is only lowered. With commas it needs at least four numbers, for
    // outer left, top, width and height, such as "0,0,640,480"; extra pieces are ignored.
    if (text.find(',') != std::string::npos) {
        const std::vector<std::string> pieces = Split(text, ',');
        if (pieces.size() < 4) {
            return Answer(kError);
        }
        host.Place(*window, Number(pieces[0]), Number(pieces[1]), Number(pieces[2]), Number(pieces[3]));
    }
    // Lowered to the bottom without activation; later game placements raise it again through
    // RememberedConsole.
    host.Lower(*window);
    return Answer(kOk);
}

const char* SetWindowPosition(const char* argument)
{
    const std::string text = Text(argument);
    // Takes "x,y,w,h" with a client width and height; an x or y of 0 keeps that coordinate.
    if (text.find(',') == std::string::npos) {
        return Answer(kError);
    }
    const std::vector<std::string> pieces = Split(text, ',');
    if (pieces.size() < 4) {
        return Answer(kError);
    }
    return PlaceGameWindow(Number(pieces[0]), Number(pieces[1]), Number(pieces[2]), Number(pieces[3]), false);
}

const char* SetWindowSize(const char* argument)
{
    const std::string text = Text(argument);
    // Takes "WxH", such as "1280x720". A found 'x' guarantees at least two pieces, so pieces[1]
    // exists, and the position is kept.
    if (text.find('x') == std::string::npos) {
        return Answer(kError);
    }
    const std::vector<std::string> pieces = Split(text, 'x');
    return PlaceGameWindow(0, 0, Number(pieces[0]), Number(pieces[1]), true);
}
