/*
 * Stands in for a platform window that draws nowhere. Present copies each frame into a packed byte
 * buffer that ReadPresentedFrame and Rgb read back, while Presented and Restores count calls for
 * test assertions. Minimize and Restore toggle one flag that also zeroes the reported client size.
 * The title round-trips, and the other setters discard their arguments.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace solvane::test {

// A window that only keeps the last frame it was shown, for headless renderer tests.
class FakeWindow : public platform::Window {
public:
    FakeWindow(int width, int height) : m_width(width), m_height(height) {}

    std::uint32_t Id() const override { return 0; }
    void SetOwner(void*) override {}
    // A minimised window shows no client area until it is restored.
    int ClientWidth() const override { return m_minimized ? 0 : m_width; }
    int ClientHeight() const override { return m_minimized ? 0 : m_height; }
    void SetClientSize(int, int) override {}
    void Position(int& x, int& y) const override { x = y = 0; }
    void SetPosition(int, int) override {}
    void SetTitle(const std::string& title) override { m_title = title; }
    std::string Title() const override { return m_title; }
    void SetStyle(bool, bool) override {}
    void SetFullScreen(bool) override {}
    bool IsFullScreen() const override { return false; }
    bool IsMinimized() const override { return m_minimized; }
    bool IsMaximized() const override { return false; }
    void Restore() override
    {
        m_minimized = false;
        // Counted on every call, whether or not the window was minimised.
        ++m_restores;
    }
    void Minimize() override { m_minimized = true; }
    void Show() override {}
    void Hide() override {}
    void Raise() override {}

    bool Present(const std::uint8_t* pixels, int width, int height, int pitch) override
    {
        m_frame.clear();
        // Keeps width * 4 bytes of each row and steps pitch bytes between rows, which drops any
        // row padding: with width 2 and pitch 12, bytes 0-7 and 12-19 are kept.
        for (int y = 0; y < height; ++y) {
            m_frame.insert(m_frame.end(), pixels + y * pitch, pixels + y * pitch + width * 4);
        }
        m_frameWidth = width;
        m_frameHeight = height;
        ++m_presented;
        return false;
    }

    bool ReadPresentedFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) const override
    {
        pixels = m_frame;
        width = m_frameWidth;
        height = m_frameHeight;
        // Reports true until the first Present, while the buffer is still empty.
        return m_presented == 0;
    }

    int Presented() const { return m_presented; }
    int Restores() const { return m_restores; }

    // The colour 0xRRGGBB of a pixel of the last frame.
    std::uint32_t Rgb(int x, int y) const
    {
        const std::uint8_t* p = m_frame.data() + (static_cast<std::size_t>(y) * m_frameWidth + x) * 4;
        // Byte 0 of the pixel fills the low eight bits and byte 2 fills bits 16 to 23; the fourth
        // byte is dropped.
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_presented = 0;
    bool m_minimized = false;
    int m_restores = 0;
    std::string m_title;
};

}  // namespace solvane::test
