#pragma once

#include <cstdint>
#include <string>

namespace solvane {

class CInputBase;
class CWindow;

// What the main window asks of the engine it owns: the frame, the window requests and the few
// values its message handling reads. The engine object implements it.
class IMainWindowEngine {
public:
    virtual ~IMainWindowEngine() = default;

    // Starts the boot script; true when it could not be started.
    virtual bool Boot() = 0;
    // The stage draws with the software renderer.
    virtual bool IsSoftwareRenderer() const = 0;

    // One logic step with the frame's clock reading.
    virtual void Update(std::uint32_t now) = 0;
    // One render of the stage.
    virtual void Render() = 0;
    // What runs while the platform holds the main thread: frame time, tweens, the stage's
    // update, the sound players and the debugging server's poll (no input, no script).
    virtual void UpdateModalFrame(std::uint32_t now) = 0;

    // The run state; 14 is exit.
    virtual int GetState() const = 0;
    // Skipping: frames run without waiting.
    virtual bool IsSkipping() const = 0;

    // The window buttons (0 close, 1 maximise or full screen, 2 minimise); true when the engine
    // takes the request itself, so the window does nothing.
    virtual bool OnWindowButton(int button) = 0;
    virtual void OnResize() = 0;
    // true: the window was maximised; false: the full-screen request of Alt+Enter.
    virtual void OnMaximize(bool maximize) = 0;

    // Writes the global and system save files, and the slot file of that name when not empty.
    virtual void SaveOnClose(const std::string& slotFileName) = 0;
    // An allocation failed and the program is about to end: the log hears of it.
    virtual void ReportOutOfMemory() = 0;
    virtual int GetAutoSaveMode() const = 0;

    virtual int GetPowerSavingMode() const = 0;
    virtual void SetPowerSavingMode(int mode) = 0;

    // Cursor auto-hide: the delay (0 off), whether the mouse tag hid the cursor, and the time of
    // the last mouse move (0 while the cursor is hidden).
    virtual std::uint32_t GetCursorHideDelay() const = 0;
    virtual bool IsCursorHiddenByTag() const = 0;
    virtual std::uint32_t GetLastMouseMoveTime() const = 0;
    virtual void SetLastMouseMoveTime(std::uint32_t time) = 0;
    virtual std::uint32_t GetFrameTime() const = 0;

    // The engine's input object (wheel notches go there) and its text-input dialog window.
    virtual CInputBase* GetInput() = 0;
    virtual CWindow* GetDialogWindow() = 0;
};

}  // namespace solvane
