#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/render/CSurface.h"
#include "media/render/ISurface.h"

namespace solvane {

class CGpuRenderer;

// A surface of the GPU renderer: an OpenGL texture, or with flag bit 0 a render target (a texture
// behind a framebuffer object). Plain surfaces keep their pixels in memory as well, where writers
// put them through GetRow from any thread (the surface manager's loader fills them off the main
// thread); the texture is made and brought up to date on the thread that draws, when the renderer
// asks for it. Render targets have no pixels in memory: GetRow answers null for them.
class CGpuSurface : public ISurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuRenderer> renderer);
    CGpuSurface(const CGpuSurface&) = delete;
    CGpuSurface& operator=(const CGpuSurface&) = delete;
    // The texture objects are handed to the renderer, which deletes them on its own thread.
    ~CGpuSurface() override;

    bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) override;

    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    std::int32_t GetFormat() const override { return m_format; }
    std::int32_t GetFlags() const override { return m_flags; }
    // Textures need no power-of-two sizes here: the texture has the shown size.
    std::int32_t GetAllocatedWidth() const override { return m_width; }
    std::int32_t GetAllocatedHeight() const override { return m_height; }
    std::int32_t GetBytesPerPixel() const override { return m_format == Alpha8 ? 1 : 4; }
    std::int32_t GetPitch() const override;
    std::int32_t GetByteSize() const override;

    void Lock() override {}
    // A row of the pixels in memory; the texture takes them up before it is drawn next.
    std::uint8_t* GetRow(std::int32_t y) override;
    std::optional<std::uint32_t> GetPixel(const TPoint<std::int32_t>& point) override;
    // A render target is cleared by the GPU to the colour 0xAARRGGBB.
    void Fill(std::int32_t value) override;
    void Clear() override { Fill(0); }
    // Sampling clamps to the texture's edge; there is no spare storage to pad.
    void PadEdges() override {}

    bool IsRenderTarget() const { return (m_flags & 1) != 0; }

    // The drawing thread only (the renderer's context is current there).
    // The texture to sample: the snapshot while one is in use, else the texture, made and
    // brought up to date first; 0 without pixels.
    std::uint32_t GetTexture();
    // The framebuffer object of a render target; 0 for other surfaces or without a texture.
    std::uint32_t GetFramebuffer();
    // Copies the rectangle (x, y, width, height) of a render target into its snapshot texture,
    // which GetTexture hands out until DropSnapshot; true when there is no render target.
    bool SnapshotRenderTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void DropSnapshot() { m_snapshotInUse = false; }

private:
    void ReleaseTextures();

    std::shared_ptr<CGpuRenderer> m_renderer;
    // Guards the pixels' storage and the pending upload against the loader thread.
    std::mutex m_mutex;
    CSurface m_pixels;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_format = Argb32;
    std::int32_t m_flags = 0;
    bool m_created = false;
    bool m_textureStale = false;  // the texture must be (re)made at the current size and format
    std::atomic<bool> m_pixelsChanged = false;  // set by writers on any thread
    std::uint32_t m_texture = 0;
    std::uint32_t m_framebuffer = 0;
    std::uint32_t m_snapshotTexture = 0;
    bool m_snapshotInUse = false;
};

}  // namespace solvane
