/*
 * Converts rows of full-range YCbCr samples to packed 0xAARRGGBB pixels in 16.16 fixed point. A
 * table-driven reference form and a table-free form give the same result; ConvertYuvRow picks a
 * per-pixel or per-pair loop by chroma shift and by whether an alpha row exists, and finishes an
 * odd last pixel with the reference form.
 */
#include "media/movie/YuvConversion.h"

namespace solvane {
namespace {

YuvTables BuildTables()
{
    YuvTables tables{};
    for (int i = 0; i < 256; ++i) {
        const int c = i - 128;
        // Example: Cr 255 gives c 127 and (91881 * 127 + 32768) >> 16 = 178, so a luma of 100
        // gives red 278, which the clamp table turns into 255.
        tables.crToRed[i] = (91881 * c + 32768) >> 16;
        tables.cbToBlue[i] = (116130 * c + 32768) >> 16;
        // The two green terms stay unshifted: their sum is shifted once at use, so only one
        // rounding happens; the rounding half sits in cbToGreen.
        tables.crToGreen[i] = -46802 * c;
        tables.cbToGreen[i] = -22553 * c + 32768;
    }
    // Range -512..767 covers every luma plus chroma term: luma 0..255 with a term within about
    // ±227.
    for (int v = -512; v < 768; ++v) {
        tables.clamp[v + 512] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return tables;
}

inline std::int32_t Clamp(std::int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

inline std::uint32_t Pack(std::int32_t y, std::int32_t red, std::int32_t green, std::int32_t blue, std::uint32_t a)
{
    return (a << 24) | (static_cast<std::uint32_t>(Clamp(y + red)) << 16) |
           (static_cast<std::uint32_t>(Clamp(y + green)) << 8) | static_cast<std::uint32_t>(Clamp(y + blue));
}

// Chroma shared by two neighbouring pixels: the work of the common 4:2:0 and 4:2:2 rows.
template <bool HasAlpha>
void ConvertPairs(const std::uint8_t* __restrict luma, const std::uint8_t* __restrict cb,
                  const std::uint8_t* __restrict cr, const std::uint8_t* __restrict alpha,
                  std::uint32_t* __restrict out, std::int32_t pairs)
{
    // One Cb and Cr per pair: pixels 2i and 2i+1 share the colour terms and differ only in luma
    // and alpha.
    for (std::int32_t i = 0; i < pairs; ++i) {
        const std::int32_t u = cb[i] - 128;
        const std::int32_t v = cr[i] - 128;
        const std::int32_t red = (91881 * v + 32768) >> 16;
        const std::int32_t blue = (116130 * u + 32768) >> 16;
        // Same arithmetic as the tables: the two green products are summed before the single
        // shift, matching crToGreen + cbToGreen in the reference form.
        const std::int32_t green = (-46802 * v + (-22553 * u + 32768)) >> 16;
        const std::uint32_t a0 = HasAlpha ? alpha[2 * i] : 255u;
        const std::uint32_t a1 = HasAlpha ? alpha[2 * i + 1] : 255u;
        out[2 * i] = Pack(luma[2 * i], red, green, blue, a0);
        out[2 * i + 1] = Pack(luma[2 * i + 1], red, green, blue, a1);
    }
}

template <bool HasAlpha>
void ConvertSingles(const std::uint8_t* __restrict luma, const std::uint8_t* __restrict cb,
                    const std::uint8_t* __restrict cr, const std::uint8_t* __restrict alpha,
                    std::uint32_t* __restrict out, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t u = cb[x] - 128;
        const std::int32_t v = cr[x] - 128;
        const std::int32_t red = (91881 * v + 32768) >> 16;
        const std::int32_t blue = (116130 * u + 32768) >> 16;
        const std::int32_t green = (-46802 * v + (-22553 * u + 32768)) >> 16;
        out[x] = Pack(luma[x], red, green, blue, HasAlpha ? alpha[x] : 255u);
    }
}

}  // namespace

const YuvTables& YuvTables::Get()
{
    static const YuvTables tables = BuildTables();
    return tables;
}

void ConvertYuvRowReference(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                            const std::uint8_t* alpha, std::uint32_t* out, std::int32_t width, int chromaShift)
{
    const YuvTables& t = YuvTables::Get();
    // Offset by 512, so a negative sum indexes before this pointer and still lands inside the
    // table.
    const std::uint8_t* clamp = t.clamp + 512;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t y = luma[x];
        const std::uint8_t u = cb[x >> chromaShift];
        const std::uint8_t v = cr[x >> chromaShift];
        const std::uint32_t b = clamp[y + t.cbToBlue[u]];
        const std::uint32_t g = clamp[y + ((t.crToGreen[v] + t.cbToGreen[u]) >> 16)];
        const std::uint32_t r = clamp[y + t.crToRed[v]];
        const std::uint32_t a = alpha ? alpha[x] : 255u;
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

void ConvertYuvRow(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, const std::uint8_t* alpha,
                   std::uint32_t* out, std::int32_t width, int chromaShift)
{
    // Shift 0 means one chroma sample per pixel.
    if (chromaShift == 0) {
        if (alpha) {
            ConvertSingles<true>(luma, cb, cr, alpha, out, width);
        } else {
            ConvertSingles<false>(luma, cb, cr, alpha, out, width);
        }
        return;
    }
    // Width 5 gives 2 pairs covering pixels 0..3; pixel 4 is left for the tail below.
    const std::int32_t pairs = width / 2;
    if (alpha) {
        ConvertPairs<true>(luma, cb, cr, alpha, out, pairs);
    } else {
        ConvertPairs<false>(luma, cb, cr, alpha, out, pairs);
    }
    if (width % 2 != 0) {
        const std::int32_t x = width - 1;
        // Shift 0 with the chroma pointers advanced by pairs reads chroma index (width - 1) >> 1,
        // the sample the last pixel would have used with shift 1.
        ConvertYuvRowReference(luma + x, cb + pairs, cr + pairs, alpha ? alpha + x : nullptr, out + x, 1, 0);
    }
}

}  // namespace solvane
