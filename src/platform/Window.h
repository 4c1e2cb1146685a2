#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GlContext.h"

namespace solvane::platform {

// One top-level window on SDL2. The engine's CWindow classes hold one of these; nothing outside
// src/platform/ sees SDL.
class Window {
public:
    static constexpr int kCentred = INT_MIN;

    struct Options {
        std::string title;
        int width = 640;  // client size in pixels
        int height = 480;
        bool resizable = false;
        bool frameless = false;
        bool hidden = false;
        bool openGl = false;  // made so that an OpenGL context can draw into it
        int x = kCentred;  // client top left on the desktop
        int y = kCentred;
    };

    // Creates the window; null when no window can be made.
    static std::unique_ptr<Window> Create(const Options& options);

    // The owner object stored with a window (CWindow keeps itself there), found by window id.
    static void* FindOwner(std::uint32_t windowId);

    virtual ~Window() = default;

    virtual std::uint32_t Id() const = 0;
    virtual void SetOwner(void* owner) = 0;

    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void Position(int& x, int& y) const = 0;
    virtual void SetPosition(int x, int y) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // Windows that show no title (off-screen stand-ins) answer empty.
    virtual std::string Title() const { return std::string(); }
    virtual void SetStyle(bool frameless, bool resizable) = 0;

    // Desktop full screen on the window's display, and back.
    virtual void SetFullScreen(bool on) = 0;
    virtual bool IsFullScreen() const = 0;
    virtual bool IsMinimized() const = 0;
    virtual bool IsMaximized() const = 0;
    virtual void Restore() = 0;
    virtual void Minimize() = 0;
    // The client size a renderer draws into; a minimised window has none and is restored once
    // for it. False when the window still has no client area.
    bool DrawableClientSize(int& width, int& height)
    {
        width = ClientWidth();
        height = ClientHeight();
        if ((width < 1 || height < 1) && IsMinimized()) {
            Restore();
            width = ClientWidth();
            height = ClientHeight();
        }
        return width >= 1 && height >= 1;
    }
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Raise() = 0;

    // Shows a frame of 32-bit pixels in the byte order B,G,R,A (alpha ignored) at the client
    // area's top left; pitch is the byte distance between rows. True on failure.
    virtual bool Present(const std::uint8_t* pixels, int width, int height, int pitch) = 0;

    // An OpenGL 3.3 core context on this window; null, with the reason in error, when the window
    // was not made for OpenGL (SDL's dummy driver makes none) or the driver offers no such context.
    // While the context lives, Present and ReadPresentedFrame must not be used: on X11 the
    // window's software surface and a GL context on it end the process.
    virtual std::unique_ptr<GlContext> CreateGlContext(std::string& error)
    {
        error = "this window has no OpenGL";
        return nullptr;
    }

    // Pixels (B,G,R,A rows of width*4 bytes) drawn over every presented frame with their top
    // left at the client point (x, y), until cleared: controls over the game screen. A window
    // with a software surface shows it at once; a renderer that draws the window through OpenGL
    // draws it over each of its frames (GetOverlay). Pixels too few for the size clear it.
    struct Overlay {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };
    virtual void SetOverlay(int x, int y, int width, int height, std::vector<std::uint8_t> pixels)
    {
        if (width <= 0 || height <= 0 ||
            pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) {
            ClearOverlay();
            return;
        }
        m_overlay = Overlay{x, y, width, height, std::move(pixels)};
        ++m_overlaySerial;
    }
    virtual void ClearOverlay()
    {
        m_overlay.reset();
        ++m_overlaySerial;
    }
    // The overlay now set, or null.
    const Overlay* GetOverlay() const { return m_overlay ? &*m_overlay : nullptr; }
    // Changes with every set and clear, so that a frame left undrawn to save power is drawn again.
    std::uint32_t GetOverlaySerial() const { return m_overlaySerial; }

    // The last presented frame as B,G,R,A rows of width*4 bytes; for tests and screenshots.
    virtual bool ReadPresentedFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) const = 0;

private:
    std::optional<Overlay> m_overlay;
    std::uint32_t m_overlaySerial = 0;
};

}  // namespace solvane::platform
