#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovrel {

using WindowHandle = std::uint64_t;

struct Geometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// What the plug-in asks of the system it runs on: its own process's windows and executable. The
// real one speaks X11; tests hand in a fake.
class HostSystem {
public:
    virtual ~HostSystem() = default;

    // The visible top-level windows without an owner that belong to this process, topmost first.
    virtual std::vector<WindowHandle> OwnWindows() = 0;
    // The desktop's rectangle; false when there is no display.
    virtual bool Desktop(Geometry& out) = 0;
    // The outer rectangle (with the window manager's frame) in screen pixels; false when gone.
    virtual bool Outer(WindowHandle window, Geometry& out) = 0;
    // The client area in screen pixels; false when gone.
    virtual bool Client(WindowHandle window, Geometry& out) = 0;
    virtual std::string ClassName(WindowHandle window) = 0;
    // Moves and sizes the window by its outer rectangle.
    virtual void Place(WindowHandle window, int left, int top, int outerWidth, int outerHeight) = 0;
    virtual void Show(WindowHandle window) = 0;
    // To the top of the z-order; activate gives it the focus too.
    virtual void Raise(WindowHandle window, bool activate) = 0;
    // To the bottom of the z-order, without activating it.
    virtual void Lower(WindowHandle window) = 0;
    // The running executable's full path; empty when it cannot be read.
    virtual std::string ExecutablePath() = 0;
};

// The host the exports act on: the X11 one unless a test replaced it.
HostSystem& CurrentHost();
// Replaces the host (null restores the system's) and forgets the remembered console window.
void UseHost(std::unique_ptr<HostSystem> host);
// The system's host: X11 windows carrying this process's id.
std::unique_ptr<HostSystem> MakeX11Host();

}  // namespace tovrel
