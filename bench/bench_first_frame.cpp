// The time from starting the program to its first frame on a real X display (an Xvfb server),
// and the program's peak memory, with the software renderer: an 800 x 600 window, a #2040a0
// background and "Hello" in white. Goal: at most half of what ONScripter needs for the same game
// in the same run (../shared/peers/first-frame.sh compares the two). Skipped without Xvfb.
#include <benchmark/benchmark.h>

#if __has_include(<X11/Xlib.h>) && defined(SOLVANE_PROGRAM)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The game folder and an Xvfb server of our own, for the whole run.
class XGame {
public:
    XGame()
    {
        m_folder = fs::temp_directory_path() / ("solvane-bench-first-frame-" + std::to_string(::getpid()));
        fs::create_directories(m_folder / "home");
        fs::create_directories(m_folder / "run");
        fs::permissions(m_folder / "run", fs::perms::owner_all);
        fs::copy_file(SOLVANE_PROGRAM, m_folder / "solvane");
        fs::permissions(m_folder / "solvane", fs::perms::owner_all);
        const fs::path fonts = fs::path(SOLVANE_SOURCE_DIR) / "data" / "fonts";
        if (fs::is_directory(fonts)) {
            fs::create_directories(m_folder / "data");
            fs::copy(fonts, m_folder / "data" / "fonts", fs::copy_options::recursive);
        }
        std::ofstream(m_folder / "system.ini") << "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=UTF-8\nBOOT=main.iet\n"
                                                  "SAVEPATH=savedata\nFORCE_SOFTWARE_RENDER=1\n";
        std::ofstream(m_folder / "main.iet")
            << "[lyc id=0bg width=800 height=600 color=2040a0]\n"
               "[font face=IPAGothic size=32 color=FFFFFF left=20 top=455 width=760 height=100 stack=0]\n"
               "[flip]\n\\Hello\n[exit]\n";
        m_display = ":" + std::to_string(200 + ::getpid() % 300);
        m_server = ::fork();
        if (m_server == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", m_display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && m_x == nullptr; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_x = XOpenDisplay(m_display.c_str());
        }
    }
    ~XGame()
    {
        if (m_x != nullptr) {
            XCloseDisplay(m_x);
        }
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    XGame(const XGame&) = delete;
    XGame& operator=(const XGame&) = delete;

    bool Ready() const { return m_x != nullptr; }

    // Starts the program and waits for the text; the time to it in seconds (negative when it
    // never showed) and the program's peak resident memory in KiB.
    double Run(long& peakKiB)
    {
        // The window is centred on the 1280 x 1024 screen; the text's cell lies here.
        constexpr int kTextX = 240 + 20;
        constexpr int kTextY = 212 + 455;
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("DISPLAY", m_display.c_str(), 1);
            ::setenv("HOME", (m_folder / "home").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (m_folder / "run").c_str(), 1);
            ::unsetenv("SDL_VIDEODRIVER");
            ::unsetenv("SDL_AUDIODRIVER");
            if (::chdir(m_folder.c_str()) != 0) {
                ::_exit(127);
            }
            ::execl((m_folder / "solvane").c_str(), "solvane", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        double seen = -1.0;
        const Window root = DefaultRootWindow(m_x);
        while (seen < 0.0 && Clock::now() - start < std::chrono::seconds(10)) {
            if (XImage* image = XGetImage(m_x, root, kTextX, kTextY, 200, 50, AllPlanes, ZPixmap)) {
                for (int y = 0; y < 50 && seen < 0.0; ++y) {
                    for (int x = 0; x < 200; ++x) {
                        const unsigned long p = XGetPixel(image, x, y);
                        if ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) >= 600) {
                            seen = std::chrono::duration<double>(Clock::now() - start).count();
                            break;
                        }
                    }
                }
                XDestroyImage(image);
            }
            if (seen < 0.0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, WNOHANG, &usage) == 0) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
        }
        peakKiB = usage.ru_maxrss;
        return seen;
    }

private:
    fs::path m_folder;
    std::string m_display;
    pid_t m_server = -1;
    Display* m_x = nullptr;
};

void BM_FirstFrameUnderXvfb(benchmark::State& state)
{
    XGame game;
    if (!game.Ready()) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    long warm = 0;
    game.Run(warm);  // the first start fills the caches of the fonts and the disk
    double peak = 0.0;
    for (auto _ : state) {
        long kib = 0;
        const double seconds = game.Run(kib);
        if (seconds < 0.0) {
            state.SkipWithError("the text never showed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, static_cast<double>(kib) / 1024.0);
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_FirstFrameUnderXvfb)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
