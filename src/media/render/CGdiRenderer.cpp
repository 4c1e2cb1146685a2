/*
 * Software renderer over its own CSurface back buffer. Initialize sizes the buffer to the window's
 * drawable client area, Capture copies it into another surface, and Present hands its rows to the
 * window; functions returning bool give true on failure.
 */
#include "media/render/CGdiRenderer.h"

#include "media/kernels/PixelKernels.h"
#include "platform/Window.h"

namespace solvane {

CGdiRenderer::CGdiRenderer()
{
    // Starts as an empty surface, so drawing before Initialize has no pixels to touch.
    CSurface::Create(0, 0, Xrgb32, 0);
}

bool CGdiRenderer::Initialize(platform::Window* window)
{
    // Emptied and detached first, so every failure below leaves a zero-size buffer and no window
    // to present to.
    CSurface::Create(0, 0, Xrgb32, 0);
    m_window = nullptr;
    if (!window) {
        return true;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!window->DrawableClientSize(width, height)) {
        return true;
    }
    // When the sized buffer cannot be made it is emptied again rather than left half-made.
    if (CSurface::Create(width, height, Xrgb32, 0)) {
        CSurface::Create(0, 0, Xrgb32, 0);
        return true;
    }
    m_window = window;
    return false;
}

void CGdiRenderer::Clear()
{
    // Always the back buffer, whatever the render target.
    CSurface::Clear();
}

ISurface* CGdiRenderer::GetRenderTarget()
{
    return m_renderTarget ? m_renderTarget.get() : static_cast<ISurface*>(this);
}

void CGdiRenderer::SetRenderTarget(std::shared_ptr<ISurface> surface)
{
    m_renderTarget = std::move(surface);
}

void CGdiRenderer::Capture(const std::shared_ptr<ISurface>& target)
{
    if (!target) {
        return;
    }
    const std::int32_t width = GetWidth();
    const std::int32_t height = GetHeight();
    // The target is remade at the back buffer's size, and the whole buffer is copied from (0, 0)
    // to (0, 0).
    target->Create(width, height, Xrgb32, 0);
    CBlitArea area;
    area.width = width;
    area.height = height;
    area.nonEmpty = width > 0 && height > 0;
    BlitCopy(*target, *this, area);
}

std::shared_ptr<ISurface> CGdiRenderer::CreateSurface()
{
    return std::make_shared<CSurface>();
}

std::string CGdiRenderer::CompileEffect(const std::string&, const std::string&)
{
    return {};
}

void CGdiRenderer::Present()
{
    const std::uint8_t* pixels = GetRow(0);
    // Returns when there is no window or no pixel row, as with an empty buffer.
    if (!m_window || !pixels) {
        return;
    }
    // A failed presentation is not reported; the next frame tries again.
    m_window->Present(pixels, GetWidth(), GetHeight(), GetPitch());
}

}  // namespace solvane
