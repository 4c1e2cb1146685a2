#pragma once

#include <memory>

#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"

namespace solvane {

// The software renderer. It is itself the back buffer, a 32-bit B,G,R,X surface of the window's
// client size that the layers draw into with the pixel kernels; EndFrame presents it to the
// window. Without a window (tests, off-screen use) it still draws and captures.
class CGdiRenderer : public CSurface, public IGraphicsRenderer, public std::enable_shared_from_this<CGdiRenderer> {
public:
    CGdiRenderer();
    ~CGdiRenderer() override = default;

    bool Initialize(platform::Window* window) override;
    bool BeginFrame() override { return false; }
    void EndFrame() override { Present(); }
    void Clear() override;
    std::int32_t GetWidth() const override { return CSurface::GetWidth(); }
    std::int32_t GetHeight() const override { return CSurface::GetHeight(); }
    ISurface* GetRenderTarget() override;
    void SetRenderTarget(std::shared_ptr<ISurface> surface) override;
    void Capture(const std::shared_ptr<ISurface>& target) override;
    std::int32_t GetClearPending() const override { return m_clearPending; }
    void SetClearPending(std::int32_t pending) override { m_clearPending = pending; }
    std::shared_ptr<ILayer> CreateLayer() override;
    std::shared_ptr<ISurface> CreateSurface() override;
    std::string CompileEffect(const std::string& name, const std::string& text) override;

    // Shows the whole back buffer at the window's top left; nothing without a window.
    virtual void Present();

private:
    platform::Window* m_window = nullptr;
    std::shared_ptr<ISurface> m_renderTarget;  // empty: the renderer's own back buffer
    std::int32_t m_clearPending = 0;
};

}  // namespace solvane
