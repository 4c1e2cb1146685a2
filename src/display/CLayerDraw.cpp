// The software draw of an image layer: transition mask, resampling into the prepared surface,
// and the blend into the renderer's current target.
#include "display/CLayer.h"

#include "display/ClipBlitRects.h"
#include "display/RectMaking.h"
#include "media/CSurface.h"
#include "media/IGraphicsRenderer.h"
#include "media/ISurface.h"
#include "media/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace solvane {
namespace {

// Truncation toward zero that stays defined for values beyond the int range and for NaN.
std::int32_t TruncToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t Fixed16(float value)
{
    const double scaled = static_cast<double>(value) * 65536.0;
    return TruncToInt(scaled);
}

// One byte of a mask pixel: the byte itself, or the alpha byte of a 4-byte mask.
std::int32_t MaskByte(const std::uint8_t* row, std::int32_t x, std::int32_t bytesPerPixel)
{
    return bytesPerPixel == 1 ? row[x] : row[x * 4 + 3];
}

struct SourceView {
    ISurface* surface = nullptr;
    ISurface* mask = nullptr;
    std::int32_t bytesPerPixel = 4;
    std::int32_t maskBytesPerPixel = 1;
    bool opaque = false;  // Xrgb32: the fourth byte means nothing and counts as 255
};

// Nearest sample of (v, w) into out (1 or 4 bytes, or 4 bytes with a straight alpha).
void SampleNearest(const SourceView& src, std::int32_t v, std::int32_t w, std::uint8_t* out,
                   std::int32_t outBytesPerPixel)
{
    const std::uint8_t* row = src.surface->GetRow(w);
    if (src.bytesPerPixel == 1) {
        out[0] = row[v];
        return;
    }
    const std::uint8_t* p = row + v * 4;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    std::int32_t a = src.opaque ? 255 : p[3];
    if (src.mask) {
        a = (a * (MaskByte(src.mask->GetRow(w), v, src.maskBytesPerPixel) + 1)) >> 8;
    }
    if (outBytesPerPixel == 4) {
        out[3] = static_cast<std::uint8_t>(a);
    }
}

void SampleBilinear(const SourceView& src, std::int64_t s, std::int64_t r, std::int32_t v, std::int32_t w,
                    std::uint8_t* out, std::int32_t outBytesPerPixel)
{
    const std::int32_t fx = static_cast<std::int32_t>((s >> 8) & 255);
    const std::int32_t fy = static_cast<std::int32_t>((r >> 8) & 255);
    const std::int32_t wTL = (((256 - fy) * (255 - fx)) >> 8) + 1;
    const std::int32_t wTR = (((256 - fy) * fx) >> 8) + 1;
    const std::int32_t wBL = (((fy + 1) * (255 - fx)) >> 8) + 1;
    const std::int32_t wBR = (((fy + 1) * fx) >> 8) + 1;
    auto mix = [&](std::int32_t tl, std::int32_t tr, std::int32_t bl, std::int32_t br) {
        return ((tl * wTL) >> 8) + ((tr * wTR) >> 8) + ((bl * wBL) >> 8) + ((br * wBR) >> 8);
    };
    const std::uint8_t* top = src.surface->GetRow(w);
    const std::uint8_t* bottom = src.surface->GetRow(w + 1);
    const std::int32_t bpp = src.bytesPerPixel;
    const std::uint8_t* tl = top + v * bpp;
    const std::uint8_t* tr = top + (v + 1) * bpp;
    const std::uint8_t* bl = bottom + v * bpp;
    const std::uint8_t* br = bottom + (v + 1) * bpp;
    if (bpp == 1) {
        out[0] = static_cast<std::uint8_t>(mix(tl[0], tr[0], bl[0], br[0]));
        return;
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(mix(tl[c], tr[c], bl[c], br[c]));
    }
    std::int32_t a = src.opaque ? 255 : mix(tl[3], tr[3], bl[3], br[3]);
    if (src.mask) {
        const std::uint8_t* mTop = src.mask->GetRow(w);
        const std::uint8_t* mBottom = src.mask->GetRow(w + 1);
        const std::int32_t mb = src.maskBytesPerPixel;
        const std::int32_t m = mix(MaskByte(mTop, v, mb), MaskByte(mTop, v + 1, mb), MaskByte(mBottom, v, mb),
                                   MaskByte(mBottom, v + 1, mb));
        a = (a * (m + 1)) >> 8;
    }
    if (outBytesPerPixel == 4) {
        out[3] = static_cast<std::uint8_t>(a);
    }
}

}  // namespace

void CLayer::BuildTransitionMask()
{
    if (!mask_ || maskVague_ < 0) {
        return;
    }
    if (!transitionMask_) {
        transitionMask_ = renderer_ ? renderer_->CreateSurface() : nullptr;
        if (!transitionMask_) {
            return;
        }
    }
    const std::int32_t width = mask_->GetWidth();
    const std::int32_t height = mask_->GetHeight();
    if (transitionMask_->GetWidth() != width || transitionMask_->GetHeight() != height) {
        if (transitionMask_->Create(width, height, 0, 0) && transitionMask_->Create(width, height, 0, 0)) {
            return;
        }
    }
    const std::int64_t lo = static_cast<std::int64_t>(maskStep_) - maskVague_;
    const std::int64_t hi = static_cast<std::int64_t>(maskStep_) + maskVague_;
    const float k = 256.0f / (2.0f * static_cast<float>(maskVague_));
    const std::int32_t format = transitionMask_->GetFormat();
    if (format == 1) {
        return;
    }
    mask_->Lock();
    transitionMask_->Lock();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = mask_->GetRow(y);
        std::uint8_t* out = transitionMask_->GetRow(y);
        if (!in || !out) {
            return;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int64_t m = in[x];
            std::uint8_t value = 0;
            if (m <= lo) {
                value = 255;
            } else if (m < hi) {
                value = static_cast<std::uint8_t>(std::floor(static_cast<float>(hi - m) * k));
            }
            if (format == 0) {
                out[x] = value;
            } else {
                out[x * 4 + 3] = value;
            }
        }
    }
}

void CLayer::PrepareSurface(const CMatrix2D& world, std::uint32_t changeFlags, bool bilinear)
{
    if (!surface_ || GetXScale() <= 0.0f || GetYScale() <= 0.0f || !GetVisible() ||
        (!matrixChanged_ && !(changeFlags & ChangeAppearance))) {
        return;
    }
    const TRect<float>& clip = GetClip();
    const bool clipInForce = clip.GetWidth() != 0.0f && clip.GetHeight() != 0.0f;
    float w = static_cast<float>(surface_->GetWidth());
    float h = static_cast<float>(surface_->GetHeight());
    if (clipInForce) {
        w = std::min(w, clip.GetWidth());
        h = std::min(h, clip.GetHeight());
    }

    const float corners[4][2] = {{0.5f, 0.5f}, {w - 0.5f, 0.5f}, {0.5f, h - 0.5f}, {w - 0.5f, h - 0.5f}};
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        world.Transform(corners[i][0], corners[i][1], x, y);
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    TRect<std::int32_t> rect;
    rect.SetLeftKeep(TruncToInt(minX), true);
    rect.SetTopKeep(TruncToInt(minY), true);
    rect.SetRight(TruncToInt(maxX));
    rect.SetBottom(TruncToInt(maxY));
    destinationRect_ = rect;

    matrixChanged_ = false;
    if (!rebuildPending_ && !(changeFlags & ChangeAppearance) && preparedSurface_) {
        return;  // only the destination moved
    }
    rebuildPending_ = false;

    const bool identity =
        world.M00() == 1.0f && world.M01() == 0.0f && world.M10() == 0.0f && world.M11() == 1.0f;
    if (identity && !clipInForce && !mask_) {
        preparedSurface_ = surface_;
        return;
    }
    const bool useBilinear = !identity && bilinear;

    ISurface* target = renderer_ ? renderer_->GetRenderTarget() : nullptr;
    // Without a target nothing bounds the scratch surface; it is built when one is set.
    if (!target || destinationRect_.GetRight() < 0 || destinationRect_.GetBottom() < 0 ||
        destinationRect_.GetLeft() > target->GetWidth() - 1 || destinationRect_.GetTop() > target->GetHeight() - 1) {
        rebuildPending_ = true;
        return;
    }
    const float x0 = std::max(0.0f, minX);
    const float y0 = std::max(0.0f, minY);
    if (destinationRect_.GetLeft() < 0) {
        destinationRect_.SetLeft(0);
        rebuildPending_ = true;
    }
    if (destinationRect_.GetTop() < 0) {
        destinationRect_.SetTop(0);
        rebuildPending_ = true;
    }
    if (destinationRect_.GetRight() > target->GetWidth() - 1) {
        destinationRect_.SetRight(target->GetWidth() - 1);
        rebuildPending_ = true;
    }
    if (destinationRect_.GetBottom() > target->GetHeight() - 1) {
        destinationRect_.SetBottom(target->GetHeight() - 1);
        rebuildPending_ = true;
    }
    const std::int32_t outWidth = destinationRect_.GetWidth();
    const std::int32_t outHeight = destinationRect_.GetHeight();

    const std::int32_t sourceFormat = surface_->GetFormat();
    if (sourceFormat < 0 || sourceFormat > 2) {
        preparedSurface_.reset();
        return;
    }
    // An opaque image that is resampled or masked gains transparency around and through it, so
    // its scratch copy carries alpha; with only a clip it stays opaque.
    const bool opaqueSource = sourceFormat == 1;
    const std::int32_t outFormat = opaqueSource && (mask_ || !identity) ? 2 : sourceFormat;
    auto prepared = std::make_shared<CSurface>();
    if (prepared->Create(outWidth, outHeight, outFormat, 0)) {
        preparedSurface_.reset();
        return;
    }
    preparedSurface_ = prepared;

    std::int32_t minSX = 0;
    std::int32_t maxSX = surface_->GetWidth() - 1;
    std::int32_t minSY = 0;
    std::int32_t maxSY = surface_->GetHeight() - 1;
    if (clipInForce) {
        if (clip.GetLeft() > 0.0f) {
            minSX = TruncToInt(clip.GetLeft());
        }
        if (clip.GetTop() > 0.0f) {
            minSY = TruncToInt(clip.GetTop());
        }
        if (clip.GetRight() < static_cast<float>(maxSX)) {
            maxSX = TruncToInt(clip.GetRight());
        }
        if (clip.GetBottom() < static_cast<float>(maxSY)) {
            maxSY = TruncToInt(clip.GetBottom());
        }
    }

    const CMatrix2D& inv = inverseWorldMatrix_;
    float sx0 = 0.0f;
    float sy0 = 0.0f;
    inv.Transform(x0, y0, sx0, sy0);
    if (clipInForce) {
        sx0 += static_cast<float>(minSX);
        sy0 += static_cast<float>(minSY);
    }
    std::int64_t rowS = Fixed16(sx0);
    std::int64_t rowR = Fixed16(sy0);
    const std::int64_t stepSX = Fixed16(inv.M00());
    const std::int64_t stepRX = Fixed16(inv.M10());
    const std::int64_t stepSY = Fixed16(inv.M01());
    const std::int64_t stepRY = Fixed16(inv.M11());

    SourceView src;
    src.surface = surface_.get();
    src.bytesPerPixel = surface_->GetBytesPerPixel();
    src.opaque = opaqueSource;
    if (mask_) {
        ISurface* m = maskVague_ < 0 ? mask_.get() : transitionMask_.get();
        // A transition mask that could not be built in the image's size falls back to the mask.
        if (!m || m->GetWidth() != surface_->GetWidth() || m->GetHeight() != surface_->GetHeight() ||
            m->GetFormat() == 1) {
            m = mask_.get();
        }
        src.mask = m;
        src.maskBytesPerPixel = m->GetBytesPerPixel();
        m->Lock();
    }
    surface_->Lock();
    prepared->Lock();
    const std::int32_t outBpp = prepared->GetBytesPerPixel();
    const std::int64_t lastSX = maxSX;
    const std::int64_t lastSY = maxSY;
    if (identity && !mask_) {
        // A pure move of a clipped image (glyph cells of the atlas): the same nearest samples,
        // one source row per output row.
        const std::int32_t bpp = src.bytesPerPixel;
        for (std::int32_t j = 0; j < outHeight; ++j, rowR += stepRY) {
            std::uint8_t* out = prepared->GetRow(j);
            const std::int64_t wRow = rowR >> 16;
            const std::uint8_t* row = wRow < minSY || wRow > lastSY ? nullptr : surface_->GetRow(static_cast<std::int32_t>(wRow));
            std::int64_t v = rowS >> 16;
            for (std::int32_t i = 0; i < outWidth; ++i, out += outBpp, ++v) {
                if (!row || v < minSX || v > lastSX) {
                    std::fill(out, out + outBpp, std::uint8_t{0});
                } else if (bpp == 1) {
                    out[0] = row[v];
                } else {
                    const std::uint8_t* p = row + v * 4;
                    out[0] = p[0];
                    out[1] = p[1];
                    out[2] = p[2];
                    if (outBpp == 4) {
                        out[3] = opaqueSource ? std::uint8_t{255} : p[3];
                    }
                }
            }
        }
        return;
    }
    for (std::int32_t j = 0; j < outHeight; ++j) {
        std::uint8_t* out = prepared->GetRow(j);
        std::int64_t s = rowS;
        std::int64_t r = rowR;
        for (std::int32_t i = 0; i < outWidth; ++i, out += outBpp, s += stepSX, r += stepRX) {
            const std::int64_t v = s >> 16;
            const std::int64_t wRow = r >> 16;
            if (v < minSX || v > lastSX || wRow < minSY || wRow > lastSY) {
                std::fill(out, out + outBpp, std::uint8_t{0});
                continue;
            }
            const auto vi = static_cast<std::int32_t>(v);
            const auto wi = static_cast<std::int32_t>(wRow);
            if (!useBilinear || v == lastSX || wRow == lastSY) {
                SampleNearest(src, vi, wi, out, outBpp);
            } else {
                SampleBilinear(src, s, r, vi, wi, out, outBpp);
            }
        }
        rowS += stepSY;
        rowR += stepRY;
    }
}

}  // namespace solvane
