/*
 * Stands in for the engine in the main-window tests. Public fields set by a test choose its
 * answers: boot failure, renderer, run state, skipping, whether window buttons are taken, and the
 * autosave, power-saving and cursor values. Every call from the window is recorded in counters and
 * vectors that the test reads afterwards. Update is what ends a run: it sets state to 14 on the
 * chosen update and can throw bad_alloc. modalFrames is atomic because the modal loop's thread
 * increments it while the test polls it.
 */
#pragma once

#include "window/IMainWindowEngine.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace solvane::test {

// An engine that records what the main window asks of it.
class FakeEngine : public IMainWindowEngine {
public:
    bool bootFails = false;
    bool software = false;
    int state = 0;
    // Update numbers start at 1, so -1 never matches and the run never ends on its own.
    int exitAfterUpdates = -1;
    bool skipping = false;
    bool consumeButtons = false;
    int autoSave = 0;
    int powerSaving = 0;
    std::uint32_t cursorHideDelay = 0;
    std::uint32_t lastMouseMove = 0;
    std::vector<std::string> saves;
    // One entry per OnWindowButton call, whether or not the button was consumed.
    std::vector<int> buttons;
    std::vector<bool> maximizes;
    int resizes = 0;
    int updates = 0;
    int outOfMemoryReports = 0;
    // Update throws std::bad_alloc on this update (1 = the first), as a failed allocation would.
    int failAllocationOnUpdate = -1;
    std::atomic<int> renders{0};
    std::atomic<int> modalFrames{0};
    CInputBase* input = nullptr;
    CWindow* dialog = nullptr;

    bool Boot() override { return bootFails; }
    bool IsSoftwareRenderer() const override { return software; }
    void Update(std::uint32_t) override
    {
        // The state is set before the throw check, so if both fields name the same update, state
        // 14 is already in place when bad_alloc is thrown.
        if (++updates == exitAfterUpdates) {
            state = 14;
        }
        if (updates == failAllocationOnUpdate) {
            throw std::bad_alloc();
        }
    }
    void Render() override { ++renders; }
    void UpdateModalFrame(std::uint32_t) override { ++modalFrames; }
    int GetState() const override { return state; }
    bool IsSkipping() const override { return skipping; }
    bool OnWindowButton(int button) override
    {
        buttons.push_back(button);
        return consumeButtons;
    }
    void OnResize() override { ++resizes; }
    void OnMaximize(bool maximize) override { maximizes.push_back(maximize); }
    void SaveOnClose(const std::string& slot) override { saves.push_back(slot); }
    void ReportOutOfMemory() override { ++outOfMemoryReports; }
    int GetAutoSaveMode() const override { return autoSave; }
    int GetPowerSavingMode() const override { return powerSaving; }
    void SetPowerSavingMode(int mode) override { powerSaving = mode; }
    std::uint32_t GetCursorHideDelay() const override { return cursorHideDelay; }
    bool IsCursorHiddenByTag() const override { return false; }
    std::uint32_t GetLastMouseMoveTime() const override { return lastMouseMove; }
    void SetLastMouseMoveTime(std::uint32_t time) override { lastMouseMove = time; }
    // A fixed value lets a test check that a mouse move stored the frame time.
    std::uint32_t GetFrameTime() const override { return 777; }
    CInputBase* GetInput() override { return input; }
    CWindow* GetDialogWindow() override { return dialog; }
};

}  // namespace solvane::test
