/*
 * Paints one glyph cell of an atlas page. It draws the glyph bitmap offset by the outline width,
 * the underline and strikeout rows, and an outline made by a square dilation of the glyph's
 * coverage. A drop shadow is composited last, under the finished pixels. DrawGlyphCell drives
 * everything, while the helpers convert colours, clamp bytes, mark band rows and compute the
 * dilation. Pixels are written as B, G, R, A bytes.
 */
#include "media/font/GlyphDrawing.h"

#include <algorithm>
#include <vector>

namespace solvane {
namespace {

struct Bgra {
    std::uint8_t b, g, r, a;
};

// Colours are 0xRRGGBB, so the low byte is blue: 0x112233 gives b 0x33, g 0x22, r 0x11.
Bgra FromColor(std::uint32_t color, std::uint8_t alpha)
{
    return {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
            static_cast<std::uint8_t>((color >> 16) & 0xFF), alpha};
}

std::uint8_t ToByte(float value)
{
    // Clamps before the cast, which truncates: 254.9 becomes 254, and negative or oversized
    // results cannot wrap.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Rows of the cell that a band covers.
void MarkBand(std::vector<std::uint8_t>& rows, bool on, std::int32_t position, std::int32_t size)
{
    // A band that is switched off, or whose last row is above the cell, marks nothing. Otherwise
    // it is clipped to the rows present, so position -1 with size 3 marks rows 0 and 1.
    if (!on || position + size <= 0) {
        return;
    }
    const std::int32_t height = static_cast<std::int32_t>(rows.size());
    for (std::int32_t r = std::max(0, position); r < std::min(height, position + size); ++r) {
        rows[static_cast<std::size_t>(r)] = 1;
    }
}

// The largest value of the (2n + 1) x (2n + 1) square around each pixel, as a row pass then
// a column pass; values outside the cell count 0.
std::vector<float> SquareMaximum(const std::vector<float>& values, std::int32_t width, std::int32_t height,
                                 std::int32_t n)
{
    // A square maximum splits into a horizontal then a vertical maximum, costing 2n + 1 reads per
    // pixel per pass instead of (2n + 1) squared.
    std::vector<float> rows(values.size(), 0.0f);
    for (std::int32_t r = 0; r < height; ++r) {
        const float* in = values.data() + static_cast<std::ptrdiff_t>(r) * width;
        float* out = rows.data() + static_cast<std::ptrdiff_t>(r) * width;
        for (std::int32_t c = 0; c < width; ++c) {
            // Starting from 0 is enough because every value fed in is a coverage between 0 and 1.
            float m = 0.0f;
            for (std::int32_t k = std::max(0, c - n); k <= std::min(width - 1, c + n); ++k) {
                m = std::max(m, in[k]);
            }
            out[c] = m;
        }
    }
    std::vector<float> result(values.size(), 0.0f);
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            float m = 0.0f;
            for (std::int32_t k = std::max(0, r - n); k <= std::min(height - 1, r + n); ++k) {
                m = std::max(m, rows[static_cast<std::size_t>(k) * width + c]);
            }
            result[static_cast<std::size_t>(r) * width + c] = m;
        }
    }
    return result;
}

void PutPixel(std::uint8_t* at, const Bgra& p)
{
    at[0] = p.b;
    at[1] = p.g;
    at[2] = p.r;
    at[3] = p.a;
}

}  // namespace

void DrawGlyphCell(ISurface& page, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                   const GlyphBitmap& glyph, const GlyphEffects& effects)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    // The glyph is shifted right and down by the outline width so its outline has room on the left
    // and top inside the cell.
    const std::int32_t n = std::max(0, effects.outline);
    const std::int32_t shadow = std::max(0, effects.shadow);
    const bool fourBytes = glyph.bytesPerPixel == 4;
    // Any other pixel size is drawn as an empty glyph, leaving only bands, their outline and the
    // shadow.
    const bool hasBitmap = glyph.pixels != nullptr && (glyph.bytesPerPixel == 1 || fourBytes);
    const std::int32_t gx = glyph.left + n;
    const std::int32_t gy = glyph.top + n;

    std::vector<std::uint8_t> band(static_cast<std::size_t>(height), 0);
    // Bands cover whole rows of the cell and are painted in the text colour over the glyph.
    MarkBand(band, effects.underline, effects.underscorePosition, effects.underscoreSize);
    MarkBand(band, effects.strikeout, effects.strikeoutPosition, effects.strikeoutSize);

    // The glyph's pixel under a cell pixel, or null outside the bitmap.
    auto source = [&](std::int32_t r, std::int32_t c) -> const std::uint8_t* {
        const std::int32_t y = r - gy;
        const std::int32_t x = c - gx;
        if (!hasBitmap || y < 0 || x < 0 || y >= glyph.height || x >= glyph.width) {
            return nullptr;
        }
        return glyph.pixels + static_cast<std::ptrdiff_t>(y) * glyph.pitch +
               static_cast<std::ptrdiff_t>(x) * glyph.bytesPerPixel;
    };
    // For a four-byte glyph the alpha byte serves as its coverage.
    auto coverageByte = [&](const std::uint8_t* p) -> std::uint8_t {
        return p == nullptr ? 0 : (fourBytes ? p[3] : p[0]);
    };

    std::vector<float> maximum;
    if (n > 0) {
        std::vector<float> values(static_cast<std::size_t>(width) * height, 0.0f);
        for (std::int32_t r = 0; r < height; ++r) {
            for (std::int32_t c = 0; c < width; ++c) {
                // Band rows count as full coverage so the outline also surrounds underline and
                // strikeout.
                values[static_cast<std::size_t>(r) * width + c] =
                    band[static_cast<std::size_t>(r)] ? 1.0f : static_cast<float>(coverageByte(source(r, c))) / 255.0f;
            }
        }
        maximum = SquareMaximum(values, width, height, n);
    }

    const Bgra text = FromColor(effects.textColor, 255);
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = page.GetRow(top + r);
        if (row == nullptr) {
            continue;
        }
        for (std::int32_t c = 0; c < width; ++c) {
            std::uint8_t* at = row + 4 * static_cast<std::ptrdiff_t>(left + c);
            if (band[static_cast<std::size_t>(r)]) {
                PutPixel(at, text);
                continue;
            }
            const std::uint8_t* p = source(r, c);
            const std::uint8_t coverage = coverageByte(p);
            // Without an outline, a colour glyph is copied as is. A coverage glyph becomes the
            // text colour with coverage as alpha, so pixels outside the glyph become fully
            // transparent.
            if (n == 0) {
                if (fourBytes && p != nullptr) {
                    PutPixel(at, {p[0], p[1], p[2], p[3]});
                } else {
                    PutPixel(at, FromColor(effects.textColor, coverage));
                }
                continue;
            }
            // Inside the glyph the pixel is opaque. Full coverage takes the inner colour, and
            // partial coverage blends it with the outline colour by coverage: with e = 0.2, inner
            // 200 and outline 100 give about 120 on a channel.
            if (coverage > 0) {
                const Bgra inner = fourBytes ? Bgra{p[0], p[1], p[2], 255} : text;
                if (coverage == 255) {
                    PutPixel(at, inner);
                } else {
                    const float e = static_cast<float>(coverage) / 255.0f;
                    const Bgra outer = FromColor(effects.outlineColor, 255);
                    auto mix = [&](std::uint8_t in, std::uint8_t out) {
                        return fourBytes ? ToByte(out * (1.0f - e) + in * e) : ToByte(in * e + out * (1.0f - e));
                    };
                    PutPixel(at, {mix(inner.b, outer.b), mix(inner.g, outer.g), mix(inner.r, outer.r), 255});
                }
                continue;
            }
            // Outside the glyph, the outline colour takes as alpha the largest coverage within n
            // pixels, so a pixel n away from a fully covered one is opaque outline.
            const float m = maximum[static_cast<std::size_t>(r) * width + c];
            PutPixel(at, FromColor(effects.outlineColor, ToByte(m * 255.0f)));
        }
    }

    if (shadow <= 0) {
        return;
    }
    // The shadow is the cell's own alpha moved shadow pixels right and down and composited beneath
    // what is already there. Parts moved past the cell's right or bottom edge are dropped.
    const Bgra shade = FromColor(effects.shadowColor, 255);
    // Bottom-up, so every source row is read before a write reaches it.
    for (std::int32_t r = height - shadow - 1; r >= 0; --r) {
        // Because of the bottom-up order, a source row still holds only glyph, outline and bands,
        // so shadow pixels never cast shadow themselves.
        const std::uint8_t* sourceRow = page.GetRow(top + r);
        std::uint8_t* destRow = page.GetRow(top + r + shadow);
        if (sourceRow == nullptr || destRow == nullptr) {
            continue;
        }
        for (std::int32_t c = 0; c + shadow < width; ++c) {
            const std::uint8_t sourceAlpha = sourceRow[4 * static_cast<std::ptrdiff_t>(left + c) + 3];
            std::uint8_t* d = destRow + 4 * static_cast<std::ptrdiff_t>(left + c + shadow);
            // Transparent sources add nothing, and opaque destinations hide the shadow completely.
            if (sourceAlpha == 0 || d[3] == 255) {
                continue;
            }
            const float as = static_cast<float>(sourceAlpha) / 255.0f;
            const float ad = static_cast<float>(d[3]) / 255.0f;
            // Composites the existing pixel over the shadow: t is the combined alpha and colours
            // are divided by it. An opaque shadow under a pixel of half alpha gives t = 1 and
            // channels half shadow colour, half existing colour.
            const float t = (1.0f - ad) * as + ad;
            auto blend = [&](std::uint8_t shadowChannel, std::uint8_t dest) {
                return ToByte((shadowChannel * as * (1.0f - ad) + dest * ad) / t);
            };
            d[0] = blend(shade.b, d[0]);
            d[1] = blend(shade.g, d[1]);
            d[2] = blend(shade.r, d[2]);
            d[3] = ToByte(t * 255.0f);
        }
    }
}

}  // namespace solvane
