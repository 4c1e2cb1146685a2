#pragma once

#include "engine/CSolvane.h"
#include "window/CInputBase.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {
class CMixer;
class CStage;
class CWindow;
class ISurface;
}  // namespace solvane

namespace solvane::test {

class FakeInputDevices;
class TempFolder;

// Runs a game folder in-process: no window, a clock that moves only when a frame is stepped, a
// fixed random seed, keys and clicks injected at chosen frames, and the log captured.
class GameRunner {
public:
    struct Options {
        std::string bootScript = "first.iet";
        std::int32_t debugMode = 1;
        std::int32_t debugLevel = 3;
        std::uint32_t startTime = 1000;
        std::uint32_t frameMilliseconds = 16;
        std::int64_t seed = 12345;
        // The engine's text encoding (the scripts are written in it).
        Encoding encoding = Encoding::Utf8;
        // The logical screen, drawn off screen by the stage's software renderer.
        std::int32_t screenWidth = 32;
        std::int32_t screenHeight = 24;
        // Draws every frame as the window would (screenshots taken by scripts read the last one).
        bool drawEveryFrame = false;
        // Draws with the GPU renderer on a window-less OpenGL context instead of the software one.
        bool gpu = false;
        // With a window: the engine polls the system's own keyboard and mouse (a real display
        // driven from outside) instead of the runner's injected keys and cursor.
        bool systemInput = false;
        // Logs errors only: what a script prints at level 1 shows what ran.
        static Options ErrorsOnly()
        {
            Options options;
            options.debugLevel = 1;
            return options;
        }
        // A window the engine plays in (titles, dialogs, the cursor); none by default. The stage
        // still draws with the software renderer.
        CWindow* window = nullptr;
        // Plays through the sound device as the program does (the silent output when none opens)
        // instead of a mixer that only the test renders; Mixer() is then null.
        bool soundDevice = false;
        // Runs on the new engine before its boot (variables a script expects, for example).
        std::function<void(CSolvane&)> beforeBoot;
    };

    // The folder holds the game's files; saves go to its "save" folder.
    explicit GameRunner(std::filesystem::path folder);
    GameRunner(std::filesystem::path folder, Options options);
    // A game in a fresh temporary folder of its own, removed with the runner.
    GameRunner();
    explicit GameRunner(Options options);
    // The same, with files written into it (name relative to the folder, then bytes).
    explicit GameRunner(const std::map<std::string, std::string>& files);
    GameRunner(const std::map<std::string, std::string>& files, Options options);
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Writes one file of the game (relative to the folder).
    void WriteFile(const std::string& name, const std::string& text) const;
    void WriteFiles(const std::map<std::string, std::string>& files) const;
    const std::filesystem::path& Folder() const { return m_folder; }

    // Builds and boots the engine; true on failure, as the engine's boot.
    bool Boot();
    // Runs frames (stops early once the engine has reached the exit state).
    void Step(int frames = 1);
    // Steps until the exit state or the frame limit; true when the engine exited.
    bool RunToExit(int frameLimit = 1000);

    // Presses and releases a key code (an InputKey or a virtual key) so that it is decided in that frame.
    void PressKeyAt(int frame, int code);
    void ClickAt(int frame) { PressKeyAt(frame, InputKey::LeftButton); }
    // Holds a key code (0 to 255) down from the next frame on, until released the same way.
    void HoldKey(int code, bool down);
    // Puts the mouse pointer at a point of the screen from the next frame on.
    void MoveCursor(int x, int y);

    // Draws the stage as the window would and returns a copy of the frame (0xXXRRGGBB pixels).
    std::shared_ptr<ISurface> CaptureFrame();

    int Frame() const { return m_frame; }
    std::uint32_t Now() const { return m_now; }
    const std::string& Log() const { return m_log; }
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& text) const { return m_log.find(text) != std::string::npos; }
    // The log lines without the place and block in front of a block's message.
    std::vector<std::string> LogMessages() const;
    std::string Variable(const std::string& name);
    // Every variable of the main table as text.
    std::map<std::string, std::string> Variables();
    CSolvane& Engine() { return *m_engine; }
    CStage& Stage() { return *m_engine->GetStage(); }
    const std::shared_ptr<CMixer>& Mixer() const { return m_mixer; }
    // The keyboard, mouse and cursor the engine polls (not with systemInput).
    FakeInputDevices& Devices() { return *m_devices; }

private:
    GameRunner(std::unique_ptr<TempFolder> folder, Options options);
    void ApplyPendingInput();

    // Declared first, so that the folder goes after everything that may use it.
    std::unique_ptr<TempFolder> m_ownFolder;
    std::filesystem::path m_folder;
    Options m_options;
    std::string m_previousFolder;
    Encoding m_previousEncoding;
    std::shared_ptr<FakeInputDevices> m_devices;
    std::shared_ptr<CMixer> m_mixer;
    std::shared_ptr<CSolvane> m_engine;
    std::multimap<int, int> m_keysAt;
    std::string m_log;
    std::uint32_t m_now = 0;
    int m_frame = 0;
};

}  // namespace solvane::test
