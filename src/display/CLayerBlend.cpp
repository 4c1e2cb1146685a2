// The last step of the software draw: the prepared surface is copied or blended into the
// renderer's current target by destination format, layer mode, source kind and opacity.
#include "display/CLayer.h"

#include "display/ClipBlitRects.h"
#include "display/RectMaking.h"
#include "media/kernels/PixelKernels.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "media/render/LayerMode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace solvane {
namespace {

// Runs op (dest pixel, source pixel) over every pixel of the area.
template <typename Op>
void ForEachPixel(ISurface& dest, ISurface& src, const CBlitArea& area, Op op)
{
    // Lock is called on both surfaces before any row is read, and rows are fetched one at a time,
    // so each surface's own row layout applies.
    dest.Lock();
    src.Lock();
    for (std::int32_t i = 0; i < area.height; ++i) {
        std::uint8_t* d = dest.GetRow(area.destinationY + i);
        const std::uint8_t* s = src.GetRow(area.sourceY + i);
        // A missing row on either side ends the whole pass: rows already written keep their new
        // pixels and the rest stay as they were.
        if (!d || !s) {
            return;
        }
        // Offsets count 4-byte pixels; this helper is reached only from the two draw functions,
        // which OnDraw calls only when both surfaces use 4 bytes per pixel.
        d += area.destinationX * 4;
        s += area.sourceX * 4;
        for (std::int32_t x = 0; x < area.width; ++x, d += 4, s += 4) {
            op(d, s);
        }
    }
}

// Runs byteOp (d, s, sA) on B, G and R of every pixel; with skipTransparent, pixels whose source
// alpha is 0 are left alone. The destination alpha byte is not written.
template <typename ByteOp>
void ForEachColorByte(ISurface& dest, ISurface& src, const CBlitArea& area, bool skipTransparent, ByteOp byteOp)
{
    ForEachPixel(dest, src, area, [&](std::uint8_t* d, const std::uint8_t* s) {
        // Byte 3 of the source pixel is its alpha, handed to the byte op as sa.
        const std::int32_t sa = s[3];
        if (skipTransparent && sa == 0) {
            return;
        }
        for (int c = 0; c < 3; ++c) {
            // The cast keeps only the low byte, so ops that can pass 255 clamp with Min255
            // themselves; the lerps and products used here stay within 0..255.
            d[c] = static_cast<std::uint8_t>(byteOp(std::int32_t{d[c]}, std::int32_t{s[c]}, sa));
        }
    });
}

std::uint32_t Rgb(const std::uint8_t* p)
{
    // Packs bytes 0, 1 and 2 into the low 24 bits, byte 0 lowest: bytes {0x10, 0x20, 0x30} give
    // 0x302010. The key is compared with its top byte masked off.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

std::int32_t Min255(std::int32_t v)
{
    return std::min(255, v);
}

// Destination with alpha (Argb32).
void DrawOntoAlpha(ISurface& d, ISurface& s, const CBlitArea& area, std::int32_t mode, std::int32_t kind,
                   std::int32_t f, std::uint32_t colorKey)
{
    // Colour key mode: below full opacity a kernel does the work; at full opacity every pixel
    // whose colour differs from the key is copied and made opaque, and key-coloured pixels are
    // left alone.
    if (mode == LayerModeColorKey) {
        if (f < 255) {
            BlendColorKeyOpacity(d, s, area, colorKey, f);
            return;
        }
        ForEachPixel(d, s, area, [&](std::uint8_t* dp, const std::uint8_t* sp) {
            if (Rgb(sp) != (colorKey & 0xFFFFFFu)) {
                dp[0] = sp[0];
                dp[1] = sp[1];
                dp[2] = sp[2];
                dp[3] = 255;
            }
        });
        return;
    }
    const bool full = f == 255;
    // Kind 2 is a source with alpha, either masked or of an alpha format. Each mode picks its full
    // or opacity kernel; any other mode draws nothing.
    if (kind == 2) {
        switch (mode) {
        case LayerModeNormal:
            full ? BlendNormalAlphaSource(d, s, area) : BlendNormalAlphaSourceOpacity(d, s, area, f);
            break;
        case LayerModeAdd: full ? BlendAddAlphaSource(d, s, area) : BlendAddAlphaSourceOpacity(d, s, area, f); break;
        case LayerModeMultiply:
            full ? BlendMultiplyAlphaSource(d, s, area) : BlendMultiplyAlphaSourceOpacity(d, s, area, f);
            break;
        case LayerModeScreen:
            full ? BlendScreenAlphaSource(d, s, area) : BlendScreenAlphaSourceOpacity(d, s, area, f);
            break;
        default: break;
        }
        return;
    }
    // An opaque source below full opacity uses the opacity kernels.
    if (!full) {
        switch (mode) {
        case LayerModeNormal: BlendNormalOpaqueSourceOpacity(d, s, area, f); break;
        case LayerModeAdd: BlendAddOpaqueSourceOpacity(d, s, area, f); break;
        case LayerModeMultiply: BlendMultiplyOpaqueSourceOpacity(d, s, area, f); break;
        case LayerModeScreen: BlendScreenOpaqueSourceOpacity(d, s, area, f); break;
        default: break;
        }
        return;
    }
    // Opaque source at full opacity over a destination with alpha.
    switch (mode) {
    case LayerModeNormal: BlitOpaqueSource(d, s, area); break;
    case LayerModeAdd:
        // Add: the clamped sum is weighted by the destination alpha and the source alone fills the
        // rest. With d=100, s=200, da=128: 255*128>>8=127, 200*127>>8=99, giving 226 and alpha
        // 255.
        ForEachPixel(d, s, area, [](std::uint8_t* dp, const std::uint8_t* sp) {
            const std::int32_t da = dp[3];
            for (int c = 0; c < 3; ++c) {
                dp[c] = static_cast<std::uint8_t>(((Min255(dp[c] + sp[c]) * da) >> 8) + ((sp[c] * (255 - da)) >> 8));
            }
            dp[3] = 255;
        });
        break;
    case LayerModeMultiply:
        ForEachPixel(d, s, area, [](std::uint8_t* dp, const std::uint8_t* sp) {
            const std::int32_t da = dp[3];
            for (int c = 0; c < 3; ++c) {
                // Multiply: the destination, weighted by its alpha, is multiplied by the source,
                // and where the destination is transparent the source shows. With da=0 and s=200
                // the result is 200*255>>8=199.
                dp[c] = static_cast<std::uint8_t>(((((dp[c] * da) >> 8) * sp[c]) >> 8) + ((sp[c] * (255 - da)) >> 8));
            }
            dp[3] = 255;
        });
        break;
    case LayerModeScreen:
        ForEachPixel(d, s, area, [](std::uint8_t* dp, const std::uint8_t* sp) {
            const std::int32_t da = dp[3];
            for (int c = 0; c < 3; ++c) {
                // Screen over the alpha-weighted destination p. With dp=100, da=255, sp=200: p=99,
                // 200*156>>8=121, giving 220.
                const std::int32_t p = (dp[c] * da) >> 8;
                dp[c] = static_cast<std::uint8_t>(Min255(p + ((sp[c] * (255 - p)) >> 8)));
            }
            dp[3] = 255;
        });
        break;
    default: break;
    }
}

// Opaque destination (Xrgb32): its alpha byte is never written.
void DrawOntoOpaque(ISurface& d, ISurface& s, const CBlitArea& area, std::int32_t mode, std::int32_t kind,
                    std::int32_t f, std::uint32_t colorKey)
{
    // In colour key mode, non-key pixels are copied at full opacity and lerped otherwise: dp=50,
    // sp=250, f=128 gives 50+(200*128>>8)=150.
    const bool full = f == 255;
    if (mode == LayerModeColorKey) {
        ForEachPixel(d, s, area, [&](std::uint8_t* dp, const std::uint8_t* sp) {
            if (Rgb(sp) == (colorKey & 0xFFFFFFu)) {
                return;
            }
            for (int c = 0; c < 3; ++c) {
                dp[c] = full ? sp[c] : static_cast<std::uint8_t>(dp[c] + (((sp[c] - dp[c]) * f) >> 8));
            }
        });
        return;
    }
    // With an alpha source, the Add, Multiply and Screen passes skip pixels whose source alpha is
    // 0.
    const bool alpha = kind == 2;
    switch (mode) {
    case LayerModeNormal:
        if (full) {
            alpha ? BlitAlphaOntoOpaque(d, s, area) : BlitCopy(d, s, area);
        } else if (alpha) {
            BlendAlphaOntoOpaqueOpacity(d, s, area, f);
        } else {
            // An opaque source at partial opacity is a plain lerp by f; the alpha argument is
            // unused.
            ForEachColorByte(d, s, area, false, [f](std::int32_t dv, std::int32_t sv, std::int32_t) {
                return dv + (((sv - dv) * f) >> 8);
            });
        }
        break;
    case LayerModeAdd:
        ForEachColorByte(d, s, area, alpha, [f, full, alpha](std::int32_t dv, std::int32_t sv, std::int32_t sa) {
            if (!alpha) {
                // Opacity scales the source first, then source alpha does. With dv=180, sv=200,
                // f=128, sa=255: 100, then 99, and 180+99 clamps to 255.
                return Min255(dv + (full ? sv : (sv * f) >> 8));
            }
            return Min255(dv + (((full ? sv : (sv * f) >> 8) * sa) >> 8));
        });
        break;
    case LayerModeMultiply:
        ForEachColorByte(d, s, area, alpha, [f, full, alpha](std::int32_t dv, std::int32_t sv, std::int32_t sa) {
            if (!alpha) {
                // Cover is how far the source darkens the destination. With an opaque source at
                // full opacity, dv=200 and sv=128 give 100. With an alpha source, sv=0 and sa=128
                // give cover 127 and dv=200 becomes 100.
                return full ? (dv * sv) >> 8 : (dv * (255 - (((255 - sv) * f) >> 8))) >> 8;
            }
            const std::int32_t cover = full ? ((255 - sv) * sa) >> 8 : (((((255 - sv) * f) >> 8) * sa) >> 8);
            return (dv * (255 - cover)) >> 8;
        });
        break;
    case LayerModeScreen:
        // An alpha source below full opacity has its own kernel, so the lambda sees alpha only at
        // full opacity.
        if (alpha && !full) {
            BlendScreenOntoOpaque(d, s, area, f);
            break;
        }
        ForEachColorByte(d, s, area, alpha, [f, full, alpha](std::int32_t dv, std::int32_t sv, std::int32_t sa) {
            if (!alpha && full) {
                // Opaque source at full opacity: dv+sv-dv*sv/256. With dv=100 and sv=200:
                // 300-78=222.
                return Min255(dv + sv - ((dv * sv) >> 8));
            }
            // Alpha reaches this point only at full opacity, so t is scaled by source alpha alone;
            // an opaque source at partial opacity is scaled by f instead.
            const std::int32_t t = alpha ? (sv * sa) >> 8 : (sv * f) >> 8;
            return Min255(dv + t - ((t * dv) >> 8));
        });
        break;
    default: break;
    }
}

}  // namespace

// Builds the transition mask, prepares the resampled surface, clips the destination rectangle to
// the target, then either copies into a fresh target or blends by format, kind and mode.
void CLayer::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags)
{
    if (!m_surface) {
        return;
    }
    // The transition mask must exist before PrepareSurface, which samples it in place of the mask
    // whenever the mask vague is 0 or more.
    BuildTransitionMask();
    PrepareSurface(world, changeFlags, true);

    // No renderer, no target or no prepared surface (a failed or postponed build) means nothing is
    // drawn this frame.
    ISurface* dest = m_renderer ? m_renderer->GetRenderTarget() : nullptr;
    ISurface* prepared = m_preparedSurface.get();
    if (!dest || !prepared) {
        return;
    }
    // A prepared surface kept over a pure move may be a pixel smaller than the new rectangle.
    TRect<std::int32_t> placed = m_destinationRect;
    placed.SetWidth(std::min(placed.GetWidth(), prepared->GetWidth()));
    placed.SetHeight(std::min(placed.GetHeight(), prepared->GetHeight()));
    const std::int32_t dw = dest->GetWidth();
    const std::int32_t dh = dest->GetHeight();
    // The clip is made against the target's full bounds; an empty overlap draws nothing.
    const CBlitArea area = ClipBlitRects(placed, MakeRect<std::int32_t>(0, 0, dw, dh), nullptr, nullptr);
    if (!area.nonEmpty) {
        return;
    }
    const bool fourBytes = prepared->GetBytesPerPixel() == 4 && dest->GetBytesPerPixel() == 4;

    // The first layer into a fresh target ignores opacity and layer mode and copies its pixels.
    // Clear is called first only when the layer does not reach every edge of the target. A target
    // without 4-byte pixels only has its pending flag reset.
    if (m_renderer->GetClearPending() == 1) {
        // The first layer drawn into a fresh target replaces its pixels, alpha included.
        if (m_destinationRect.GetLeft() > 0 || m_destinationRect.GetTop() > 0 ||
            m_destinationRect.GetRight() < dw - 1 || m_destinationRect.GetBottom() < dh - 1) {
            dest->Lock();
            dest->Clear();
        }
        if (dest->GetBytesPerPixel() == 4) {
            BlitCopy(*dest, *prepared, area);  // an Alpha8 image copies as opaque gray
        }
        m_renderer->SetClearPending(0);
        return;
    }

    // Opacity is rounded to 0..255: alpha 0.5 gives 128, 1.2 gives 255, and negative or NaN alpha
    // gives 0.
    const float scaled = std::floor(alpha * 255.0f + 0.5f);
    const std::int32_t f = scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<std::int32_t>(scaled) : 0);
    // An opaque image's resampled copy is opaque inside its runs and drawn only there, with the
    // opaque kernels: its colours stay exact and nothing around it is touched.
    const bool spans = !m_mask && prepared != m_surface.get() &&
                       m_preparedSpans.size() == static_cast<std::size_t>(prepared->GetHeight());
    // Kind 2 for a masked layer, 1 when opaque spans exist even though the scratch copy carries
    // alpha, otherwise the prepared surface's own format.
    const std::int32_t kind = m_mask ? 2 : (spans ? 1 : prepared->GetFormat());
    const std::int32_t mode = GetLayerMode();
    // Without 4-byte pixels on both sides, a kind of 1 or 2 and a mode of 0..4, nothing is drawn;
    // a 1-byte image appears only through the first-layer copy.
    if (!fourBytes || (kind != 1 && kind != 2) || mode < 0 || mode > 4) {
        return;
    }
    const auto draw = [&](const CBlitArea& part) {
        // Destination format 2 carries alpha and format 1 is opaque; any other format draws
        // nothing.
        switch (dest->GetFormat()) {
        case 2: DrawOntoAlpha(*dest, *prepared, part, mode, kind, f, m_colorKey); break;
        case 1: DrawOntoOpaque(*dest, *prepared, part, mode, kind, f, m_colorKey); break;
        default: break;
        }
    };
    if (!spans) {
        draw(area);
        return;
    }
    // Each clipped row is cut to its span. With run [3, 10), sourceX 5 and width 4, the part
    // covers source columns 5..8 at the area's destination column.
    for (std::int32_t y = 0; y < area.height; ++y) {
        const auto& run = m_preparedSpans[static_cast<std::size_t>(area.sourceY + y)];
        const std::int32_t first = std::max(run.first, area.sourceX);
        const std::int32_t last = std::min(run.second, area.sourceX + area.width);
        if (first >= last) {
            continue;
        }
        CBlitArea part = area;
        part.sourceX = first;
        part.sourceY = area.sourceY + y;
        part.destinationX = area.destinationX + (first - area.sourceX);
        part.destinationY = area.destinationY + y;
        part.width = last - first;
        part.height = 1;
        draw(part);
    }
}

}  // namespace solvane
