#pragma once

#include <memory>
#include <string>

namespace solvane::platform {

// An OpenGL 3.3 core context, current on the thread that made it. The GPU renderer draws through
// one: on a window made for OpenGL, or without any window or display (off-screen stages and the
// headless tests) on Mesa's surfaceless EGL platform.
class GlContext {
public:
    // Null, with the reason in error, when no context can be made.
    static std::unique_ptr<GlContext> CreateHeadless(std::string& error);

    virtual ~GlContext() = default;

    virtual bool MakeCurrent() = 0;
    // Shows the window's default framebuffer; nothing without a window.
    virtual void SwapBuffers() = 0;
    // The window's drawable size in pixels; 0 x 0 without a window.
    virtual void GetDrawableSize(int& width, int& height) const = 0;
    virtual bool HasWindow() const = 0;
};

}  // namespace solvane::platform
