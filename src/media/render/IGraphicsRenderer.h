#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace solvane {

// Display's layer: only a handle here. Each renderer's CreateLayer is defined in display, beside
// the layer type it makes.
class ILayer;
class ISurface;

namespace platform {
class Window;
}

// What the stage and the layers draw through: the window's back buffer, frames, the render
// target, captures, and the factory of surfaces and layers of this renderer's kind.
class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;

    // Binds the renderer to the window's client area; true on failure.
    virtual bool Initialize(platform::Window* window) = 0;
    // Prepares a frame; true would ask the stage to refit its viewport.
    virtual bool BeginFrame() = 0;
    // Finishes the frame and shows it in the window.
    virtual void EndFrame() = 0;
    virtual void Clear() = 0;
    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    // The surface drawn into now. Not owning: the renderer keeps a set target alive itself.
    virtual ISurface* GetRenderTarget() = 0;
    // Draws into the surface from now on; null returns to the back buffer.
    virtual void SetRenderTarget(std::shared_ptr<ISurface> surface) = 0;
    // Re-creates the surface as Xrgb32 of the back-buffer size and copies the back buffer into it.
    virtual void Capture(const std::shared_ptr<ISurface>& target) = 0;
    // 1 after the stage selected a fresh off-screen target; the first layer drawn there clears
    // the target and sets it back to 0.
    virtual std::int32_t GetClearPending() const = 0;
    virtual void SetClearPending(std::int32_t pending) = 0;
    virtual std::shared_ptr<ILayer> CreateLayer() = 0;
    virtual std::shared_ptr<ISurface> CreateSurface() = 0;
    // Compiles a named custom effect; the error text, empty on success.
    virtual std::string CompileEffect(const std::string& name, const std::string& text) = 0;
};

}  // namespace solvane
