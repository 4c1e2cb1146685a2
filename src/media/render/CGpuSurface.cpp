/*
 * Backs a surface of the GPU renderer with an OpenGL texture, keeping a plain surface's pixels in
 * memory and a render target's only on the GPU. Create records size, format and flags and marks
 * the texture stale without calling OpenGL, so it may run on any thread. GetTexture, on the
 * drawing thread, then makes the texture (plus a framebuffer for render targets) or uploads again
 * the pixels that GetRow or Fill marked as changed. Old objects go to the renderer through
 * ReleaseTextures. SnapshotRenderTarget copies part of a render target into a second texture,
 * which GetTexture hands out until DropSnapshot.
 */
#include "media/render/CGpuSurface.h"

// Makes glcorearb.h declare the OpenGL functions as prototypes, not only as function pointer
// types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <limits>

#include "media/render/CGpuRenderer.h"

namespace solvane {
namespace {

bool IsKnownFormat(std::int32_t format)
{
    return format == Alpha8 || format == Xrgb32 || format == Argb32;
}

// One-byte images sample as alpha over black; opaque images sample an alpha of 1.
void SetSwizzle(std::int32_t format)
{
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    if (format == Alpha8) {
        swizzle[0] = GL_ZERO;
        swizzle[1] = GL_ZERO;
        swizzle[2] = GL_ZERO;
        swizzle[3] = GL_RED;
    } else if (format == Xrgb32) {
        swizzle[3] = GL_ONE;
    }
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

void AllocateTexture(std::int32_t format, std::int32_t width, std::int32_t height, const void* pixels)
{
    if (format == Alpha8) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    } else {
        // GL_BGRA with unsigned bytes reads each pixel as B, G, R, A in memory, the byte order of
        // a 0xAARRGGBB word on a little-endian machine.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    // With a single level the texture is complete without mipmaps, whatever filter samples it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    SetSwizzle(format);
}

}  // namespace

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuRenderer> renderer) : m_renderer(std::move(renderer))
{
}

CGpuSurface::~CGpuSurface()
{
    ReleaseTextures();
}

void CGpuSurface::ReleaseTextures()
{
    if (m_renderer) {
        m_renderer->ReleaseObjects(m_texture, m_framebuffer, m_snapshotTexture);
    }
    // Zeroing the names means a later call, such as the destructor after a remake, never hands the
    // same names over twice.
    m_texture = 0;
    m_framebuffer = 0;
    m_snapshotTexture = 0;
    m_snapshotInUse = false;
}

bool CGpuSurface::Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    m_created = false;
    m_pixelsChanged = false;
    // The old objects go on the drawing thread; new ones are made there when first drawn.
    m_textureStale = true;
    // Emptied first, so a failed Create keeps no storage of the previous size.
    m_pixels.Create(0, 0, Xrgb32, 0);
    // The product is taken in 64 bits: 40000 by 20000 at 4 bytes is 3.2e9, above the int32
    // maximum, so Create answers true.
    if (!IsKnownFormat(format) || width < 0 || height < 0 ||
        std::int64_t{width} * height * GetBytesPerPixel() > std::numeric_limits<std::int32_t>::max()) {
        return true;
    }
    if (!IsRenderTarget()) {
        if (m_pixels.Create(width, height, format, 0)) {
            return true;
        }
        m_pixels.Clear();
    }
    m_created = true;
    return false;
}

std::int32_t CGpuSurface::GetPitch() const
{
    return IsRenderTarget() ? 0 : m_pixels.GetPitch();
}

std::int32_t CGpuSurface::GetByteSize() const
{
    // Capped at the int32 maximum rather than wrapped.
    const std::int64_t bytes = std::int64_t{GetBytesPerPixel()} * m_height * m_width;
    return bytes > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(bytes);
}

std::uint8_t* CGpuSurface::GetRow(std::int32_t y)
{
    if (IsRenderTarget()) {
        return nullptr;
    }
    std::uint8_t* row = m_pixels.GetRow(y);
    if (row != nullptr) {
        // Handing out a writable row counts as a change even if the caller only reads, so the next
        // GetTexture uploads the whole image.
        m_pixelsChanged = true;
    }
    return row;
}

std::optional<std::uint32_t> CGpuSurface::GetPixel(const TPoint<std::int32_t>& point)
{
    // Reading leaves the texture as it is.
    return IsRenderTarget() ? std::nullopt : m_pixels.GetPixel(point);
}

void CGpuSurface::Fill(std::int32_t value)
{
    if (!m_created) {
        return;
    }
    if (IsRenderTarget()) {
        if (m_renderer) {
            m_renderer->ClearSurface(*this, static_cast<std::uint32_t>(value));
        }
        return;
    }
    m_pixels.Fill(value);
    m_pixelsChanged = true;
}

std::uint32_t CGpuSurface::GetTexture()
{
    // Read before taking the lock; while a snapshot is in use, drawing that samples this target
    // reads the copy, not the texture being drawn into.
    if (m_snapshotInUse) {
        return m_snapshotTexture;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_created || m_width < 1 || m_height < 1 || !m_renderer || m_renderer->MakeContextCurrent()) {
        return 0;
    }
    const std::uint64_t bytes = std::uint64_t(GetBytesPerPixel()) * std::uint64_t(m_width) * std::uint64_t(m_height);
    // The early return below keeps a fresh upload from being repeated by the update branch.
    if (m_textureStale) {
        ReleaseTextures();
        m_textureStale = false;
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        if (IsRenderTarget()) {
            AllocateTexture(m_format, m_width, m_height, nullptr);
            glGenFramebuffers(1, &m_framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
            const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            if (complete) {
                // A new target starts transparent.
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (!complete) {
                ReleaseTextures();
                m_created = false;
                return 0;
            }
        } else {
            AllocateTexture(m_format, m_width, m_height, m_pixels.GetRow(0));
            m_renderer->CountUpload(bytes);
            m_pixelsChanged = false;
        }
        return m_texture;
    }
    if (m_pixelsChanged && !IsRenderTarget()) {
        // Cleared before copying, so a write from another thread during the upload sets it again
        // and is taken up next time.
        m_pixelsChanged = false;
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, m_format == Alpha8 ? GL_RED : GL_BGRA,
                        GL_UNSIGNED_BYTE, m_pixels.GetRow(0));
        m_renderer->CountUpload(bytes);
    }
    return m_texture;
}

std::uint32_t CGpuSurface::GetFramebuffer()
{
    if (!IsRenderTarget()) {
        return 0;
    }
    // A remake after Create also replaces the framebuffer, so a stale name is never handed out.
    if (m_framebuffer == 0 || m_textureStale) {
        GetTexture();
        // Making the target may have changed the binding; the renderer binds what it needs next.
    }
    return m_framebuffer;
}

bool CGpuSurface::SnapshotRenderTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const GLuint framebuffer = GetFramebuffer();
    if (framebuffer == 0 || m_snapshotInUse) {
        return true;
    }
    // Made once at the target's full size and reused; Create's release zeroes it, so a new size
    // gets a new snapshot.
    if (m_snapshotTexture == 0) {
        glGenTextures(1, &m_snapshotTexture);
        glBindTexture(GL_TEXTURE_2D, m_snapshotTexture);
        AllocateTexture(m_format, m_width, m_height, nullptr);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindTexture(GL_TEXTURE_2D, m_snapshotTexture);
    // The same offset on both sides keeps the snapshot aligned with the target pixel for pixel;
    // outside the rectangle it keeps older content.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, width, height);
    m_snapshotInUse = true;
    return false;
}

}  // namespace solvane
