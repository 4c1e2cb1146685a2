/*
 * Draws a GPU layer as one textured quad. OnDraw clears the target when a clear is pending and
 * selects either the built-in pass through ChoosePass or a named custom effect with its constants.
 * It then fills a LayerDraw with textures, blend settings, a normalised mask transition and colour
 * multiply, and computes four vertices whose positions and texture coordinates match the software
 * renderer's sampling. SetMask uses its own format check instead of CLayer's and stores through
 * StoreMask.
 */
#include "display/CGpuLayer.h"

#include "media/render/CGpuRenderer.h"
#include "media/render/CGpuSurface.h"
#include "media/render/LayerMode.h"

#include <algorithm>
#include <cmath>

namespace solvane {

// Base classes are initialised before members, so CLayer gets its copy of renderer before the move
// into m_gpu empties it.
CGpuLayer::CGpuLayer(std::shared_ptr<CGpuRenderer> renderer) : CLayer(renderer), m_gpu(std::move(renderer))
{
}

std::shared_ptr<IDisplayObject> CGpuLayer::Clone(bool copyState) const
{
    // With copyState, the copy constructor carries this layer's state over; without it, the new
    // layer starts fresh on the same renderer.
    return copyState ? std::make_shared<CGpuLayer>(*this) : std::make_shared<CGpuLayer>(m_gpu);
}

void CGpuLayer::SetMask(std::shared_ptr<ISurface> mask)
{
    if (!mask) {
        CLayer::SetMask(nullptr);
        return;
    }
    // Without an image there is nothing to size the mask against, so the mask is refused and the
    // current one stays.
    const std::shared_ptr<ISurface> surface = GetSurface();
    if (!surface) {
        return;
    }
    const std::int32_t format = surface->GetFormat();
    const std::int32_t maskFormat = mask->GetFormat();
    if ((format != Xrgb32 && format != Argb32) || (maskFormat != Argb32 && maskFormat != Alpha8) ||
        mask->GetWidth() != surface->GetWidth() || mask->GetHeight() != surface->GetHeight()) {
        return;
    }
    StoreMask(std::move(mask));
}

std::int32_t CGpuLayer::ChoosePass(bool backTexture) const
{
    const std::int32_t mode = GetLayerMode();
    std::int32_t slot = 0;
    if (backTexture) {
        // Slots 0–2 draw straight onto the target and slots 3–6 compose with a copy of it; add has
        // no direct slot and uses 0 like normal.
        slot = mode == LayerModeAdd ? 4 : mode == LayerModeMultiply ? 6 : mode == LayerModeScreen ? 5 : 3;
    } else {
        slot = mode == LayerModeMultiply ? 2 : mode == LayerModeScreen ? 1 : 0;
    }
    std::int32_t vague = 0;
    std::int32_t step = 0;
    GetMaskTransition(vague, step);
    const std::int32_t mask = !GetMask() ? 0 : vague < 0 ? 1 : 2;
    const std::int32_t multiply = (GetColorMultiply() & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
    // Each slot spans 24 passes, and the other terms fit in 0–23. Multiply mode drawn directly,
    // with a mask whose vague is 10, gray on and colour 0x808080, gives 24·2 + 16 + 0 + 2 + 1 =
    // 67.
    return 24 * slot + 8 * mask + 4 * (GetNegative() ? 1 : 0) + 2 * (GetGrayscale() ? 1 : 0) + multiply;
}

void CGpuLayer::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    const std::shared_ptr<ISurface> surface = GetSurface();
    auto* fore = dynamic_cast<CGpuSurface*>(surface.get());
    if (fore == nullptr || !m_gpu) {
        return;
    }
    auto* target = dynamic_cast<CGpuSurface*>(m_gpu->GetRenderTarget());
    if (target != nullptr && m_gpu->GetClearPending() == 1) {
        // The first layer drawn into a fresh target.
        m_gpu->Clear();
        // The flag is reset so later layers in the same frame compose over the first instead of
        // clearing it.
        m_gpu->SetClearPending(0);
    }

    const std::string effect = GetShader();
    // Only a target with an alpha channel is sampled as a back texture; with no target, it never
    // is.
    const bool backTexture = target != nullptr && target->GetFormat() != Xrgb32;
    CGpuRenderer::LayerDraw draw;
    if (effect.empty()) {
        if (!m_gpu->GetCurrentEffectName().empty()) {
            // An empty name returns to the built-in effect, switching only when a custom one is
            // current.
            m_gpu->UseEffect(std::string());
        }
        draw.pass = ChoosePass(backTexture);
    } else {
        if (effect != m_gpu->GetCurrentEffectName() && m_gpu->HasEffect(effect)) {
            m_gpu->UseEffect(effect);
        }
        // An effect never compiled leaves the current one drawing.
        draw.pass = 0;
        // Constants go to whichever effect is current, even when the named one was not switched
        // to.
        for (const ShaderConstant& constant : GetShaderConstants()) {
            m_gpu->SetEffectConstant(constant.name, constant.values);
        }
    }

    std::int32_t vague = 0;
    std::int32_t step = 0;
    GetMaskTransition(vague, step);
    const std::uint32_t multiply = GetColorMultiply();
    draw.fore = fore;
    draw.mask = dynamic_cast<CGpuSurface*>(GetMask().get());
    draw.backTexture = backTexture;
    draw.layerMode = GetLayerMode();
    draw.alpha = alpha;
    draw.maskTransitionVague = static_cast<float>(vague) / 255.0f;
    // Transition values are 0–255 in the layer and fractions on the GPU, so 64 becomes about
    // 0.251.
    draw.maskTransitionStep = static_cast<float>(step) / 255.0f;
    // For example, 0xFF8000 gives 1, about 0.502 and 0.
    draw.colorMultiply[0] = static_cast<float>((multiply >> 16) & 0xFF) / 255.0f;
    draw.colorMultiply[1] = static_cast<float>((multiply >> 8) & 0xFF) / 255.0f;
    draw.colorMultiply[2] = static_cast<float>(multiply & 0xFF) / 255.0f;
    draw.colorKeyEnabled = GetLayerMode() == LayerModeColorKey;
    draw.colorKey = GetColorKey() & 0xFFFFFFu;
    if (draw.colorKeyEnabled) {
        AddHandledFlags(ChangeColorKey);
    }

    // The source rectangle: the clip when it has a size, else the whole image.
    const TRect<float>& clip = GetClip();
    float left = 0.0f;
    float top = 0.0f;
    float width = static_cast<float>(fore->GetWidth());
    float height = static_cast<float>(fore->GetHeight());
    if (clip.GetWidth() > 0.0f && clip.GetHeight() > 0.0f) {
        left = clip.GetLeft();
        top = clip.GetTop();
        // The clip's size is capped at the image's, but its origin is not: a clip 300 wide on a
        // 200-wide image samples 200 texels starting at the clip's left.
        width = std::min(width, clip.GetWidth());
        height = std::min(height, clip.GetHeight());
    }
    const float textureWidth = static_cast<float>(fore->GetAllocatedWidth());
    const float textureHeight = static_cast<float>(fore->GetAllocatedHeight());
    const float targetWidth = static_cast<float>(target != nullptr ? target->GetAllocatedWidth() : m_gpu->GetWidth());
    const float targetHeight =
        static_cast<float>(target != nullptr ? target->GetAllocatedHeight() : m_gpu->GetHeight());
    // An empty texture or target would divide the coordinates by zero, so nothing is drawn.
    if (textureWidth <= 0.0f || textureHeight <= 0.0f || targetWidth <= 0.0f || targetHeight <= 0.0f) {
        return;
    }
    // A resampled image is placed as the software renderer places it: there, the pixel X of the
    // screen samples the image at inverse(X + f), texel centres at whole coordinates, where f is the
    // fraction of the left (top) edge of the transformed, half-pixel-inset corners. OpenGL samples at
    // inverse(X + 0.5 - shift) with texel centres at halves; shifting the quad by 0.5 - f and the
    // image by half a texel gives the same samples. An image only moved is sampled at texel centres.
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    float texelShift = 0.0f;
    // Only the linear part is tested; a layer with any translation still counts as only moved.
    const bool identity = world.M00() == 1.0f && world.M01() == 0.0f && world.M10() == 0.0f && world.M11() == 1.0f;
    if (!identity) {
        const float inset[4][2] = {
            {0.5f, 0.5f}, {width - 0.5f, 0.5f}, {0.5f, height - 0.5f}, {width - 0.5f, height - 0.5f}};
        float minX = 0.0f;
        float minY = 0.0f;
        for (int i = 0; i < 4; ++i) {
            float x = 0.0f;
            float y = 0.0f;
            world.Transform(inset[i][0], inset[i][1], x, y);
            minX = i == 0 ? x : std::min(minX, x);
            minY = i == 0 ? y : std::min(minY, y);
        }
        // This is the fraction of the top-left extent, zero when the extent is off-screen: minX
        // 10.3 gives a shift of 0.2, and minX -2.7 gives 0.5.
        shiftX = 0.5f - (std::max(0.0f, minX) - std::max(0.0f, std::trunc(minX)));
        shiftY = 0.5f - (std::max(0.0f, minY) - std::max(0.0f, std::trunc(minY)));
        texelShift = 0.5f;
    }
    const float corners[4][2] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
    for (int i = 0; i < 4; ++i) {
        CGpuRenderer::Vertex& v = draw.vertices[i];
        world.Transform(corners[i][0], corners[i][1], v.x, v.y);
        v.x += shiftX;
        v.y += shiftY;
        // Dividing by the allocated size, which may exceed the image, keeps the coordinates within
        // the used part of the texture.
        v.foreU = (left + corners[i][0] + texelShift) / textureWidth;
        v.foreV = (top + corners[i][1] + texelShift) / textureHeight;
        // The back texture is a copy of the target, so the vertex's own target position gives its
        // coordinate there.
        v.backU = v.x / targetWidth;
        v.backV = v.y / targetHeight;
    }
    m_gpu->DrawLayer(draw);
}

}  // namespace solvane
