#pragma once

#include "window/CWindow.h"

namespace solvane {

// A game screen: full-screen toggle, a fixed client aspect ratio while the user sizes the
// window, and a second, smaller attempt when the requested window does not fit the desktop.
class CGameWindow : public CWindow {
public:
    bool Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const std::string& className,
                const std::string& title, std::uint32_t style, std::int32_t showCommand, CWindow* parent) override;
    std::int32_t GetX() const override { return m_fullScreen ? 0 : CWindow::GetX(); }
    std::int32_t GetY() const override { return m_fullScreen ? 0 : CWindow::GetY(); }
    bool OnMessage(const platform::Event& message) override;

    virtual void ToggleFullScreen();
    virtual bool IsFullScreen() const { return m_fullScreen; }
    virtual bool IsFixedAspectRatio() const { return m_fixedAspectRatio; }
    virtual void SetFixedAspectRatio(bool on) { m_fixedAspectRatio = on; }

    // The client size the user proposed, corrected to the aspect ratio: a change of width
    // drives the height and a change of height the width; when both change, the side that drove
    // the previous sizing drives again.
    static void CorrectToAspect(std::int32_t& width, std::int32_t& height, std::int32_t previousWidth,
                                std::int32_t previousHeight, float aspectRatio, bool& lastHeightDriven);

protected:
    // The fixed-aspect correction after the platform resized the window.
    void KeepAspectOnResize(const platform::Event& message);

private:
    bool m_fullScreen = false;
    bool m_fixedAspectRatio = false;
    bool m_lastHeightDriven = false;
    bool m_correcting = false;
    std::int32_t m_lastClientWidth = 0;
    std::int32_t m_lastClientHeight = 0;
};

}  // namespace solvane
