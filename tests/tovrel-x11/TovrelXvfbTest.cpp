// Runs under Xvfb (no window manager): the plug-in library itself against this program's SDL
// window, beside a window of "another process".
// Google Test first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace {

using Export = const char* (*)(const char*);
using DeleteExport = void (*)(const char*);

struct Library {
    // A failed load leaves handle null, and the test asserts on that before calling anything.
    void* handle = dlopen(TOVREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    std::string Call(const char* name, const char* argument)
    {
        // Looks up both the named export and "Delete". The answer is copied before it goes back to
        // Delete, so the library's own release function frees the string it allocated.
        auto function = reinterpret_cast<Export>(dlsym(handle, name));
        auto release = reinterpret_cast<DeleteExport>(dlsym(handle, "Delete"));
        if (function == nullptr || release == nullptr) {
            // A missing export shows up in the compared string instead of crashing the test.
            return "missing " + std::string(name);
        }
        const char* answer = function(argument);
        std::string text = answer != nullptr ? answer : "null";
        release(answer);
        return text;
    }
};

// Lets the X server's replies reach SDL's window size.
void Pump(SDL_Window* window, int width, int height)
{
    // Polls at most 100 times, 10 ms apart, which is about one second. It returns early once SDL
    // reports the wanted size; on timeout it just returns, and the size checks that follow fail.
    for (int i = 0; i < 100; ++i) {
        SDL_PumpEvents();
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w == width && h == height) {
            return;
        }
        SDL_Delay(10);
    }
}

TEST(TovrelXvfbTest, ExportsFindAndPlaceThisProcesssWindowOnly)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The checks below read the game window through X11, so any other SDL video driver would make
    // them meaningless.
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    SDL_Window* window = SDL_CreateWindow("game", 30, 40, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Mapped (viewable) once the server has shown it.
    bool exposed = false;
    // Waits at most 200 rounds of 5 ms for an expose event, so the library later finds a mapped
    // window.
    for (int i = 0; i < 200 && !exposed; ++i) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            exposed = exposed || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED);
        }
        SDL_Delay(5);
    }
    ASSERT_TRUE(exposed);

    // A mapped window on top that names another process.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The stranger sits at 0,0 with size 50x60; the final checks compare against these values.
    const Window stranger = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 60, 0, 0, 0);
    // The parent's pid is written as _NET_WM_PID, so this window claims a process other than the
    // test. Xlib's format 32 reads an array of long, hence unsigned long.
    const unsigned long otherPid = static_cast<unsigned long>(getppid());
    XChangeProperty(display, stranger, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&otherPid), 1);
    // Raised on top of the game window, so a search that simply took the topmost window would pick
    // the stranger.
    XMapRaised(display, stranger);
    // XSync makes the server apply the property and the mapping before the library looks at the
    // windows.
    XSync(display, False);

    Library tovrel;
    ASSERT_NE(tovrel.handle, nullptr) << dlerror();
    EXPECT_EQ(tovrel.Call("GetWindowPosition", ""), "30,40,320,240");
    // Expects the Xvfb screen size of 1024x768.
    EXPECT_EQ(tovrel.Call("GetDesktopSize", ""), "0,0,1024,768");
    EXPECT_EQ(tovrel.Call("GetExecName", ""), "tovrel_xvfb_test");
    EXPECT_EQ(tovrel.Call("GetConsolePosition", ""), "error");

    EXPECT_EQ(tovrel.Call("SetWindowPosition", "100,50,640,480"), "OK");
    // SetWindowPosition answers before SDL has seen the new size, so the test pumps events until
    // it arrives.
    Pump(window, 640, 480);
    EXPECT_EQ(tovrel.Call("GetWindowPosition", ""), "100,50,640,480");
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // The uppercase X separator is refused; the lowercase form below is accepted.
    EXPECT_EQ(tovrel.Call("SetWindowSize", "1280X720"), "error");
    EXPECT_EQ(tovrel.Call("SetWindowSize", "400x300"), "OK");
    Pump(window, 400, 300);
    // A resize keeps the position 100,50 that was set earlier.
    EXPECT_EQ(tovrel.Call("GetWindowPosition", ""), "100,50,400,300");

    // The stranger was never touched.
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, stranger, &attributes), 0);
    // The stranger's x and width are still as created, so neither setter moved or resized it.
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.width, 50);

    XDestroyWindow(display, stranger);
    XCloseDisplay(display);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
