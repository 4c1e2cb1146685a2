#pragma once

#include "app/IMainWindowEngine.h"

#include <cstdint>
#include <vector>

namespace solvane {

class CGameWindow;

// A minimal engine for start-up measurements: boots when the boot script can be opened,
// then shows a black screen until the window closes, presented as the software renderer does.
class CBootstrapEngine : public IMainWindowEngine {
public:
    explicit CBootstrapEngine(CGameWindow& window);

    bool Boot() override;
    bool IsSoftwareRenderer() const override { return true; }
    void Update(std::uint32_t now) override { m_frameTime = now; }
    void Render() override;
    void UpdateModalFrame(std::uint32_t now) override { m_frameTime = now; }
    int GetState() const override { return 0; }
    bool IsSkipping() const override { return false; }
    bool OnWindowButton(int) override { return false; }
    void OnResize() override {}
    void OnMaximize(bool maximize) override;
    void SaveOnClose(const std::string&) override {}
    int GetAutoSaveMode() const override { return 0; }
    int GetPowerSavingMode() const override { return 0; }
    void SetPowerSavingMode(int) override {}
    std::uint32_t GetCursorHideDelay() const override { return 0; }
    bool IsCursorHiddenByTag() const override { return false; }
    std::uint32_t GetLastMouseMoveTime() const override { return 0; }
    void SetLastMouseMoveTime(std::uint32_t) override {}
    std::uint32_t GetFrameTime() const override { return m_frameTime; }
    CInputBase* GetInput() override { return nullptr; }
    CWindow* GetDialogWindow() override { return nullptr; }

private:
    CGameWindow& m_window;
    std::vector<std::uint8_t> m_backBuffer;
    std::uint32_t m_frameTime = 0;
};

}  // namespace solvane
