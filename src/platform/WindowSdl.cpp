/*
 * Implements the platform Window and GlContext interfaces on SDL2. Window::Create wraps an
 * SDL_Window in an SdlWindow. It asks for OpenGL first when the options want it and falls back to
 * a plain window otherwise. A window then either hands out an SdlGlContext bound to that same
 * SDL_Window, or takes CPU frames through Present, which converts BGRA32 pixels into the window
 * surface and draws the base class's overlay over them. Methods returning bool answer true on
 * failure. SetOwner stores a pointer in SDL's per-window data, and the static FindOwner reads it
 * back from a window id.
 */
#include "platform/Window.h"

#include "platform/GlContext.h"
#include "platform/Video.h"

#include <SDL.h>

#include <algorithm>

namespace solvane::platform {
namespace {

// Key under which SetOwner stores, and FindOwner reads, the owner pointer in SDL's per-window
// data.
constexpr const char* kOwnerKey = "core";

// Owns one SDL GL context drawn into the given window; the window must outlive it, since every
// call hands m_window to SDL.
class SdlGlContext final : public GlContext {
public:
    SdlGlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~SdlGlContext() override
    {
        // The context is unbound first when it is current on this thread, so nothing stays current
        // on a deleted context.
        if (SDL_GL_GetCurrentContext() == m_context) {
            SDL_GL_MakeCurrent(m_window, nullptr);
        }
        SDL_GL_DeleteContext(m_context);
    }

    // SDL answers 0 on success, so this returns true when binding failed, the true-on-failure
    // convention CreateGlContext checks.
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) != 0; }
    void SwapBuffers() override { SDL_GL_SwapWindow(m_window); }
    // Drawable size in pixels, which can differ from the window size on high-density displays.
    void GetDrawableSize(int& width, int& height) const override { SDL_GL_GetDrawableSize(m_window, &width, &height); }
    bool HasWindow() const override { return true; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

// Owns the SDL_Window and destroys it with itself; an SdlGlContext made from it must be destroyed
// first, as it keeps using the raw pointer.
class SdlWindow final : public Window {
public:
    explicit SdlWindow(SDL_Window* window) : m_window(window) {}
    ~SdlWindow() override { SDL_DestroyWindow(m_window); }

    std::uint32_t Id() const override { return SDL_GetWindowID(m_window); }
    void SetOwner(void* owner) override { SDL_SetWindowData(m_window, kOwnerKey, owner); }

    int ClientWidth() const override
    {
        // Each size getter queries SDL afresh and throws the other dimension away.
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        return w;
    }
    int ClientHeight() const override
    {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        return h;
    }
    void SetClientSize(int width, int height) override { SDL_SetWindowSize(m_window, width, height); }
    void Position(int& x, int& y) const override { SDL_GetWindowPosition(m_window, &x, &y); }
    void SetPosition(int x, int y) override { SDL_SetWindowPosition(m_window, x, y); }
    void SetTitle(const std::string& title) override { SDL_SetWindowTitle(m_window, title.c_str()); }
    std::string Title() const override { return SDL_GetWindowTitle(m_window); }
    void SetStyle(bool frameless, bool resizable) override
    {
        // SDL's setting is "bordered", so frameless is inverted: frameless true gives SDL_FALSE.
        SDL_SetWindowBordered(m_window, frameless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
    }
    void SetFullScreen(bool on) override
    {
        // Returning early when already in the asked state means the saved windowed size is only
        // overwritten when actually leaving windowed mode.
        if (on == IsFullScreen()) {
            return;
        }
        if (on) {
            // The windowed size is saved before desktop fullscreen takes the display's size;
            // leaving fullscreen sets it back below.
            SDL_GetWindowSize(m_window, &m_windowedWidth, &m_windowedHeight);
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_SetWindowFullscreen(m_window, 0);
        // Not every driver gives the windowed size back by itself.
        SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
    }
    // SDL's desktop fullscreen mask contains the plain fullscreen bit too, so either fullscreen
    // mode reads as full screen here.
    bool IsFullScreen() const override { return (Flags() & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
    bool IsMinimized() const override { return (Flags() & SDL_WINDOW_MINIMIZED) != 0; }
    bool IsMaximized() const override { return (Flags() & SDL_WINDOW_MAXIMIZED) != 0; }
    void Restore() override { SDL_RestoreWindow(m_window); }
    void Minimize() override { SDL_MinimizeWindow(m_window); }
    void Show() override { SDL_ShowWindow(m_window); }
    void Hide() override { SDL_HideWindow(m_window); }
    void Raise() override { SDL_RaiseWindow(m_window); }

    // Copies a BGRA32 frame (4 bytes per pixel, rows pitch bytes apart) into the window surface.
    // Bad arguments or a missing surface report failure without drawing.
    bool Present(const std::uint8_t* pixels, int width, int height, int pitch) override
    {
        // A pitch below width*4 would make rows overlap; a 640-pixel-wide frame needs a pitch of
        // at least 2560.
        if (pixels == nullptr || width <= 0 || height <= 0 || pitch < width * 4) {
            return true;
        }
        SDL_Surface* surface = SDL_GetWindowSurface(m_window);
        if (surface == nullptr) {
            return true;
        }
        // Only the overlap is copied: an 800x600 frame on a 640x480 surface copies its top-left
        // 640x480, still stepping rows by the frame's own pitch.
        const int w = std::min(width, surface->w);
        const int h = std::min(height, surface->h);
        // The surface is locked only where SDL says it must be, and is unlocked before
        // DrawOverlay, which locks it again by itself.
        if (SDL_MUSTLOCK(surface)) {
            SDL_LockSurface(surface);
        }
        const int failed = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_BGRA32, pixels, pitch, surface->format->format,
                                             surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        // The overlay is drawn over each fresh frame before the surface is shown, so it stays on
        // top.
        DrawOverlay(surface);
        // The || short-circuits: when the conversion failed, failure is reported without updating
        // the window.
        return failed != 0 || SDL_UpdateWindowSurface(m_window) != 0;
    }

    // Fails with a message in error when the window lacks SDL_WINDOW_OPENGL, which Create only has
    // when the GL attempt succeeded.
    std::unique_ptr<GlContext> CreateGlContext(std::string& error) override
    {
        if ((Flags() & SDL_WINDOW_OPENGL) == 0) {
            error = "the window was made without OpenGL";
            return nullptr;
        }
        // SDL_GL_CreateContext reads these attributes, so they must be set before it: a 3.3 core
        // profile, double-buffered, with no depth buffer.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GLContext context = SDL_GL_CreateContext(m_window);
        if (context == nullptr) {
            error = SDL_GetError();
            return nullptr;
        }
        // When binding fails, returning null drops result, whose destructor deletes the new
        // context.
        auto result = std::make_unique<SdlGlContext>(m_window, context);
        if (result->MakeCurrent()) {
            error = SDL_GetError();
            return nullptr;
        }
        // Wait for the vertical retrace; a driver that cannot keeps drawing unpaced.
        SDL_GL_SetSwapInterval(1);
        return result;
    }

    void SetOverlay(int x, int y, int width, int height, std::vector<std::uint8_t> pixels) override
    {
        // The overlay is stored through the base class. On a surface-drawn window it is then shown
        // at once, without waiting for the next Present.
        Window::SetOverlay(x, y, width, height, std::move(pixels));
        // A window drawn through OpenGL has no surface to draw into: its renderer draws it.
        if (GetOverlay() != nullptr && (Flags() & SDL_WINDOW_OPENGL) == 0) {
            if (SDL_Surface* surface = SDL_GetWindowSurface(m_window)) {
                DrawOverlay(surface);
                SDL_UpdateWindowSurface(m_window);
            }
        }
    }

    // Reads the surface back as tightly packed BGRA32 (pitch width*4) and sets width and height to
    // the surface's. Returns true on failure; pixels is already sized and zeroed by then.
    bool ReadPresentedFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) const override
    {
        SDL_Surface* surface = SDL_GetWindowSurface(m_window);
        if (surface == nullptr) {
            return true;
        }
        width = surface->w;
        height = surface->h;
        // The byte count is computed in size_t, so a large surface's width*height*4 does not wrap
        // an int.
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0);
        if (SDL_MUSTLOCK(surface)) {
            SDL_LockSurface(surface);
        }
        const int failed = SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                                             SDL_PIXELFORMAT_BGRA32, pixels.data(), width * 4);
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        return failed != 0;
    }

private:
    Uint32 Flags() const { return SDL_GetWindowFlags(m_window); }

    // Clips the overlay to the surface and converts only that part. An overlay at (-10,5) sized
    // 100x50 on an 80x40 surface gives left 0, top 5, right 80 and bottom 40. Its source starts
    // (0*100+10)*4 = 40 bytes into the overlay's first row, and 80x35 pixels are copied.
    void DrawOverlay(SDL_Surface* surface) const
    {
        const Overlay* overlay = GetOverlay();
        if (overlay == nullptr) {
            return;
        }
        const Overlay& o = *overlay;
        const int left = std::max(o.x, 0);
        const int top = std::max(o.y, 0);
        const int right = std::min(o.x + o.width, surface->w);
        const int bottom = std::min(o.y + o.height, surface->h);
        // Nothing is drawn when the overlay lies wholly outside the surface or has no area.
        if (left >= right || top >= bottom) {
            return;
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_LockSurface(surface);
        }
        const int bytes = surface->format->BytesPerPixel;
        const std::uint8_t* source =
            o.pixels.data() + (static_cast<std::size_t>(top - o.y) * o.width + (left - o.x)) * 4u;
        // The target starts at the clipped corner, stepping rows by the surface's pitch and
        // columns by its own bytes per pixel.
        auto* target = static_cast<std::uint8_t*>(surface->pixels) + top * surface->pitch + left * bytes;
        SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_BGRA32, source, o.width * 4,
                          surface->format->format, target, surface->pitch);
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
    }

    SDL_Window* m_window;
    // Windowed size saved on entering fullscreen; zero until then.
    int m_windowedWidth = 0;
    int m_windowedHeight = 0;
};

}  // namespace

std::unique_ptr<Window> Window::Create(const Options& options)
{
    // InitVideo answers true on failure, and then no window is made.
    if (InitVideo()) {
        return nullptr;
    }
    Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (options.frameless) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    // kCentred maps to SDL's centred position for each axis separately.
    const int x = options.x == kCentred ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.x;
    const int y = options.y == kCentred ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.y;
    // Made for OpenGL only when asked and the driver can: such a window loads the GL driver at
    // once, which the software renderer never needs. SDL's dummy driver makes no GL window.
    SDL_Window* window = nullptr;
    if (options.openGl) {
        window =
            SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags | SDL_WINDOW_OPENGL);
    }
    // Also reached when the OpenGL attempt failed, so the caller still gets a window, and
    // CreateGlContext on it will fail.
    if (window == nullptr) {
        window = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
    }
    if (window == nullptr) {
        return nullptr;
    }
    return std::make_unique<SdlWindow>(window);
}

// Answers null for an unknown id or a window whose owner was never set.
void* Window::FindOwner(std::uint32_t windowId)
{
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    return window != nullptr ? SDL_GetWindowData(window, kOwnerKey) : nullptr;
}

}  // namespace solvane::platform
