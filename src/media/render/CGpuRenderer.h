#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/render/IGraphicsRenderer.h"

namespace solvane {

class CGpuSurface;

namespace platform {
class GlContext;
}

// The renderer on OpenGL 3.3 core. Every frame is drawn into an off-screen back buffer (a
// framebuffer object of the window's client size, or of a size of the caller's choosing without a
// window), which EndFrame copies into the window. Layers draw one textured quad each through the
// built-in effect, whose passes are compiled on first use, or through a custom effect compiled
// from GLSL. The context belongs to the thread that initialised the renderer; texture objects that
// lose their surface on another thread are deleted there at the next frame.
class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    // One corner of a layer's quad: position in target pixels, then the coordinates in the back
    // texture (the target's snapshot) and in the layer's image and mask (0..1).
    struct Vertex {
        float x = 0.0f;
        float y = 0.0f;
        float backU = 0.0f;
        float backV = 0.0f;
        float foreU = 0.0f;
        float foreV = 0.0f;
    };

    // What a layer hands over to draw itself with the current effect.
    struct LayerDraw {
        CGpuSurface* fore = nullptr;
        CGpuSurface* mask = nullptr;
        std::int32_t pass = 0;  // the built-in effect's pass; custom effects draw their one pass
        bool backTexture = false;  // compose with a snapshot of the target instead of blending
        std::int32_t layerMode = 0;  // picks the blend factors when blending
        float alpha = 1.0f;
        float maskTransitionVague = 0.0f;
        float maskTransitionStep = 0.0f;
        float colorMultiply[3] = {1.0f, 1.0f, 1.0f};
        bool colorKeyEnabled = false;
        std::uint32_t colorKey = 0;  // 0xRRGGBB
        Vertex vertices[4];
    };

    // Work done since the renderer was made, for benchmarks and tests.
    struct Statistics {
        std::uint64_t uploadedBytes = 0;
        std::uint64_t shaderCompiles = 0;
        std::uint64_t drawCalls = 0;
        std::uint64_t snapshotCopies = 0;
    };

    // The number of passes of the built-in effect.
    static constexpr std::int32_t kPassCount = 168;

    CGpuRenderer();
    CGpuRenderer(const CGpuRenderer&) = delete;
    CGpuRenderer& operator=(const CGpuRenderer&) = delete;
    ~CGpuRenderer() override;

    // Makes a context on the window and a back buffer of its client size; true on failure (no
    // window, an empty client area, no OpenGL 3.3 context, or a built-in effect that does not
    // compile), in which case no context is left behind.
    bool Initialize(platform::Window* window) override;
    // The same without a window, on a context of its own, with a back buffer of the given size.
    bool InitializeOffscreen(std::int32_t width, std::int32_t height);
    // The window's client size changed: the back buffer takes the new size. Textures, render
    // targets and effects survive. True when the new area is empty or the buffer cannot be made.
    bool ResetForWindow(platform::Window* window);

    bool BeginFrame() override;
    void EndFrame() override;
    void Clear() override;
    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    ISurface* GetRenderTarget() override { return m_renderTargetPointer; }
    void SetRenderTarget(std::shared_ptr<ISurface> surface) override;
    void Capture(const std::shared_ptr<ISurface>& target) override;
    std::int32_t GetClearPending() const override { return m_clearPending; }
    void SetClearPending(std::int32_t pending) override { m_clearPending = pending; }
    std::shared_ptr<ILayer> CreateLayer() override;
    std::shared_ptr<ISurface> CreateSurface() override;
    // Compiles GLSL fragment text with the layers' vertex stage; the compiler's log on failure.
    std::string CompileEffect(const std::string& name, const std::string& text) override;

    // Effects, for the layers: the name of the effect in use this frame (empty: built in).
    const std::string& GetCurrentEffectName() const { return m_currentEffectName; }
    bool HasEffect(const std::string& name) const { return m_effects.count(name) != 0; }
    // Makes the named effect current (empty: the built-in one); nothing for an unknown name.
    void UseEffect(const std::string& name);
    // Sets a float array of the current custom effect by name; values are spread over the
    // uniform's components (a vec3 array takes three floats per element).
    void SetEffectConstant(const std::string& name, const std::vector<float>& values);
    void DrawLayer(const LayerDraw& draw);

    // For the surfaces.
    bool MakeContextCurrent();
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_ownerThread; }
    // Deletes the objects now on the drawing thread, or at the next frame from any other.
    void ReleaseObjects(std::uint32_t texture, std::uint32_t framebuffer, std::uint32_t snapshot);
    void ClearSurface(CGpuSurface& surface, std::uint32_t argb);
    void CountUpload(std::uint64_t bytes) { m_statistics.uploadedBytes += bytes; }

    const Statistics& GetStatistics() const { return m_statistics; }
    // Waits until the GPU has carried out every command given so far (benchmarks).
    void Finish();
    // The built-in effect's pass, compiled on first use; 0 when it does not compile.
    std::uint32_t GetPassProgram(std::int32_t pass);

private:
    struct Program;
    bool Start(std::unique_ptr<platform::GlContext> context, std::int32_t width, std::int32_t height);
    bool MakeBackBuffer(std::int32_t width, std::int32_t height);
    void ReleaseAll();
    void DeletePendingObjects();
    void BindTarget();
    void DrawWindowOverlay(int drawableWidth, int drawableHeight, bool sameSize);
    Program* CurrentProgram();
    std::uint32_t CompileProgram(const std::string& fragmentText, std::string& log);

    std::unique_ptr<platform::GlContext> m_context;
    std::thread::id m_ownerThread;
    platform::Window* m_window = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint32_t m_backTexture = 0;
    std::uint32_t m_backFramebuffer = 0;
    std::uint32_t m_overlayTexture = 0;
    std::uint32_t m_overlayFramebuffer = 0;
    // The window overlay's serial when its pixels went into the texture: uploaded again only after
    // a change (the texture goes with ReleaseAll, and with it what it held).
    std::optional<std::uint32_t> m_overlayUploaded;
    std::uint32_t m_vertexArray = 0;
    std::uint32_t m_vertexBuffer = 0;
    std::uint32_t m_linearSampler = 0;
    std::uint32_t m_pointSampler = 0;
    std::shared_ptr<ISurface> m_renderTarget;
    ISurface* m_renderTargetPointer = nullptr;
    std::int32_t m_clearPending = 0;
    std::vector<std::unique_ptr<Program>> m_passes;
    std::map<std::string, std::unique_ptr<Program>> m_effects;
    std::string m_currentEffectName;
    std::mutex m_releaseMutex;
    std::vector<std::uint32_t> m_texturesToDelete;
    std::vector<std::uint32_t> m_framebuffersToDelete;
    Statistics m_statistics;
};

}  // namespace solvane
