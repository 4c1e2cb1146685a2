// The software draw of an image layer: transition mask, resampling into the prepared surface,
// and the blend into the renderer's current target.
#include "display/CLayer.h"

#include "display/ClipBlitRects.h"
#include "display/RectMaking.h"
#include "media/kernels/PixelKernelRows.h"
#include "media/kernels/PixelKernels.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace solvane {
namespace {

// Truncation toward zero that stays defined for values beyond the int range and for NaN.
std::int32_t TruncToInt(double value)
{
    // NaN gives 0 and out-of-range values saturate: 3e9 gives INT32_MAX, and -2.7 truncates to -2.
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

// Converts to 16.16 fixed point: 1.5 gives 98304 and -0.25 gives -16384. The result stays in the
// int32 range, so magnitudes of 32768 or more saturate.
std::int64_t Fixed16(float value)
{
    const double scaled = static_cast<double>(value) * 65536.0;
    return TruncToInt(scaled);
}

// One byte of a mask pixel: the byte itself, or the alpha byte of a 4-byte mask.
std::int32_t MaskByte(const std::uint8_t* row, std::int32_t x, std::int32_t bytesPerPixel)
{
    // A 1-byte mask reads its byte directly; any other width reads byte 3 of a 4-byte pixel.
    return bytesPerPixel == 1 ? row[x] : row[x * 4 + 3];
}

// Rows of the source and its mask, fetched once per build: the samplers address pixels directly.
struct SourceView {
    const std::uint8_t* const* rows = nullptr;
    const std::uint8_t* const* maskRows = nullptr;  // null without a mask
    std::int32_t bytesPerPixel = 4;
    std::int32_t maskBytesPerPixel = 1;
    bool opaque = false;  // Xrgb32: the fourth byte means nothing and counts as 255
};

// Nearest sample of (v, w) into out (1 or 4 bytes, or 4 bytes with a straight alpha).
void SampleNearest(const SourceView& src, std::int32_t v, std::int32_t w, std::uint8_t* out,
                   std::int32_t outBytesPerPixel)
{
    // v is the source column and w the source row, both integer parts of 16.16 coordinates.
    // PrepareSurface calls this only for pixels inside the source window.
    const std::uint8_t* row = src.rows[w];
    if (src.bytesPerPixel == 1) {
        out[0] = row[v];
        return;
    }
    const std::uint8_t* p = row + v * 4;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    // Xrgb32 alpha counts as 255. A mask scales alpha by (m+1)/256, so m=255 keeps it and m=0
    // zeroes it; a=255 with m=127 gives 127.
    std::int32_t a = src.opaque ? 255 : p[3];
    if (src.maskRows) {
        a = (a * (MaskByte(src.maskRows[w], v, src.maskBytesPerPixel) + 1)) >> 8;
    }
    if (outBytesPerPixel == 4) {
        out[3] = static_cast<std::uint8_t>(a);
    }
}

void SampleBilinear(const SourceView& src, std::int64_t s, std::int64_t r, std::int32_t v, std::int32_t w,
                    std::uint8_t* out, std::int32_t outBytesPerPixel)
{
    // The weights are the top 8 bits of each 16.16 fraction: s=0x18000 (1.5) gives fx=128.
    const std::int32_t fx = static_cast<std::int32_t>((s >> 8) & 255);
    const std::int32_t fy = static_cast<std::int32_t>((r >> 8) & 255);
    // The resample rows' weights, so the mask path and the 1-byte path mix as the vector rows do.
    const pixel_rows::BilinearWeights weights = pixel_rows::MakeBilinearWeights(fx, fy);
    auto mix = [&](std::int32_t tl, std::int32_t tr, std::int32_t bl, std::int32_t br) {
        return pixel_rows::BilinearMix(weights, tl, tr, bl, br);
    };
    // Reads rows w and w+1 and columns v and v+1. The bilinear run ends one 16.16 unit before
    // maxSX and maxSY, so v+1 and w+1 stay inside the window.
    const std::uint8_t* top = src.rows[w];
    const std::uint8_t* bottom = src.rows[w + 1];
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
    if (src.maskRows) {
        const std::uint8_t* mTop = src.maskRows[w];
        const std::uint8_t* mBottom = src.maskRows[w + 1];
        const std::int32_t mb = src.maskBytesPerPixel;
        const std::int32_t m = mix(MaskByte(mTop, v, mb), MaskByte(mTop, v + 1, mb), MaskByte(mBottom, v, mb),
                                   MaskByte(mBottom, v + 1, mb));
        // The mixed mask scales alpha by (m+1)/256, the same rule as the nearest sampler.
        a = (a * (m + 1)) >> 8;
    }
    if (outBytesPerPixel == 4) {
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// Rounds toward negative infinity, unlike built-in division: -7/2 gives -4, not -3.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The pixels i of [0, count) whose lo <= start + i * step <= hi, as [first, last): a run, since
// the sample moves the same way along the whole row.
std::pair<std::int32_t, std::int32_t> IndexRun(std::int64_t start, std::int64_t step, std::int64_t lo, std::int64_t hi,
                                               std::int32_t count)
{
    // Solves lo <= start+i*step <= hi for i. With start=-65536, step=32768, lo=0, hi=720895 and
    // count 40, first=2 and last=24: i=23 lands on 688128 and i=24 on 720896, past hi.
    std::int64_t first = 0;
    std::int64_t last = count;
    if (lo > hi) {
        return {0, 0};
    }
    // A zero step puts every pixel on the same side, so the run is all of the row or none of it.
    if (step == 0) {
        return start >= lo && start <= hi ? std::pair<std::int32_t, std::int32_t>{0, count}
                                          : std::pair<std::int32_t, std::int32_t>{0, 0};
    }
    if (step > 0) {
        first = -FloorDiv(start - lo, step);
        last = FloorDiv(hi - start, step) + 1;
    } else {
        // A negative step mirrors the bounds, so the run still counts up from first.
        first = -FloorDiv(hi - start, -step);
        last = FloorDiv(start - lo, -step) + 1;
    }
    // The run is clamped to [0, count], and last is never below first, so an empty run reads as
    // [first, first).
    first = std::clamp<std::int64_t>(first, 0, count);
    last = std::clamp<std::int64_t>(last, first, count);
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

std::pair<std::int32_t, std::int32_t> Intersect(std::pair<std::int32_t, std::int32_t> a,
                                                std::pair<std::int32_t, std::int32_t> b)
{
    const std::int32_t first = std::max(a.first, b.first);
    // Disjoint runs give the empty run [first, first).
    return {first, std::max(first, std::min(a.second, b.second))};
}

// Start of every row, or empty when a row is missing.
std::vector<const std::uint8_t*> RowStarts(ISurface& surface)
{
    // A negative height gives no rows, and any null row empties the result; callers read an empty
    // result as no usable source.
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(std::max(0, surface.GetHeight())));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = surface.GetRow(static_cast<std::int32_t>(y));
        if (!rows[y]) {
            return {};
        }
    }
    return rows;
}

}  // namespace

void CLayer::BuildTransitionMask()
{
    // The default vague of -1 turns the transition off, and then the plain mask is sampled.
    if (!m_mask || m_maskVague < 0) {
        return;
    }
    if (!m_transitionMask) {
        // The scratch mask is made on first use; without a renderer nothing is built, and
        // PrepareSurface falls back to the mask.
        m_transitionMask = m_renderer ? m_renderer->CreateSurface() : nullptr;
        if (!m_transitionMask) {
            return;
        }
    }
    const std::int32_t width = m_mask->GetWidth();
    const std::int32_t height = m_mask->GetHeight();
    // The scratch mask follows the mask's size; a nonzero result from Create ends the build here.
    if (m_transitionMask->GetWidth() != width || m_transitionMask->GetHeight() != height) {
        if (m_transitionMask->Create(width, height, 0, 0) && m_transitionMask->Create(width, height, 0, 0)) {
            return;
        }
    }
    // Mask values at or below lo become 255, values at or above hi become 0, and values between
    // fall linearly. With step 100 and vague 20: lo=80, hi=120, k=6.4, m=100 gives 128 and m=119
    // gives 6. With vague 0, lo equals hi, so the infinite k is never used.
    const std::int64_t lo = static_cast<std::int64_t>(m_maskStep) - m_maskVague;
    const std::int64_t hi = static_cast<std::int64_t>(m_maskStep) + m_maskVague;
    const float k = 256.0f / (2.0f * static_cast<float>(m_maskVague));
    const std::int32_t format = m_transitionMask->GetFormat();
    // A format 1 scratch mask is left unbuilt; PrepareSurface also rejects a format 1 mask and
    // uses the plain mask.
    if (format == 1) {
        return;
    }
    m_mask->Lock();
    m_transitionMask->Lock();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = m_mask->GetRow(y);
        std::uint8_t* out = m_transitionMask->GetRow(y);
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
            // Format 0 takes one byte per pixel; other formats take the value in the alpha byte of
            // a 4-byte pixel.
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
    // Nothing is rebuilt for a missing surface, a non-positive scale, a hidden layer, or a frame
    // with neither a matrix change nor an appearance flag.
    if (!m_surface || GetXScale() <= 0.0f || GetYScale() <= 0.0f || !GetVisible() ||
        (!m_matrixChanged && !(changeFlags & ChangeAppearance))) {
        return;
    }
    const TRect<float>& clip = GetClip();
    // A clip counts only when both its width and height are nonzero; it narrows the sampled size
    // to the clip's size.
    const bool clipInForce = clip.GetWidth() != 0.0f && clip.GetHeight() != 0.0f;
    float w = static_cast<float>(m_surface->GetWidth());
    float h = static_cast<float>(m_surface->GetHeight());
    if (clipInForce) {
        w = std::min(w, clip.GetWidth());
        h = std::min(h, clip.GetHeight());
    }

    // Pixel centres of the four corners bound the destination: a 100-pixel-wide image translated
    // by 10 spans centres 10.5 to 109.5, so the rectangle runs from column 10 to column 109.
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
    m_destinationRect = rect;

    m_matrixChanged = false;
    // On a pure move the old prepared surface is kept; OnDraw trims the new rectangle to its size.
    if (!m_rebuildPending && !(changeFlags & ChangeAppearance) && m_preparedSurface) {
        return;  // only the destination moved
    }
    m_rebuildPending = false;

    // Only the linear part is tested, so a translated image with no clip or mask is drawn from the
    // image itself and no copy is made; clearing the spans makes OnDraw use the image's own
    // format.
    const bool identity = world.M00() == 1.0f && world.M01() == 0.0f && world.M10() == 0.0f && world.M11() == 1.0f;
    if (identity && !clipInForce && !m_mask) {
        m_preparedSurface = m_surface;
        m_preparedSpans.clear();
        return;
    }
    // Bilinear sampling is used only under scaling or rotation; an identity transform with a mask
    // or clip samples nearest pixels.
    const bool useBilinear = !identity && bilinear;

    ISurface* target = m_renderer ? m_renderer->GetRenderTarget() : nullptr;
    // Without a target nothing bounds the scratch surface; it is built when one is set.
    if (!target || m_destinationRect.GetRight() < 0 || m_destinationRect.GetBottom() < 0 ||
        m_destinationRect.GetLeft() > target->GetWidth() - 1 || m_destinationRect.GetTop() > target->GetHeight() - 1) {
        // A layer wholly off the target or with no target keeps the rebuild flag, so the next call
        // builds even on a pure move.
        m_rebuildPending = true;
        return;
    }
    const float x0 = std::max(0.0f, minX);
    const float y0 = std::max(0.0f, minY);
    // Cutting the rectangle at a target edge makes the copy cover only the visible part, starting
    // from x0 and y0, so a later move must rebuild it.
    if (m_destinationRect.GetLeft() < 0) {
        m_destinationRect.SetLeft(0);
        m_rebuildPending = true;
    }
    if (m_destinationRect.GetTop() < 0) {
        m_destinationRect.SetTop(0);
        m_rebuildPending = true;
    }
    if (m_destinationRect.GetRight() > target->GetWidth() - 1) {
        m_destinationRect.SetRight(target->GetWidth() - 1);
        m_rebuildPending = true;
    }
    if (m_destinationRect.GetBottom() > target->GetHeight() - 1) {
        m_destinationRect.SetBottom(target->GetHeight() - 1);
        m_rebuildPending = true;
    }
    const std::int32_t outWidth = m_destinationRect.GetWidth();
    const std::int32_t outHeight = m_destinationRect.GetHeight();

    const std::int32_t sourceFormat = m_surface->GetFormat();
    // Formats outside 0..2 leave no prepared surface, and OnDraw draws nothing.
    if (sourceFormat < 0 || sourceFormat > 2) {
        m_preparedSurface.reset();
        m_preparedSpans.clear();
        return;
    }
    // A build kept for the same image, transform, mask and cut needs no second pass: a partly
    // visible layer asks for one every frame.
    const PreparedInputs inputs{m_surface.get(),
                                m_mask.get(),
                                world,
                                {clip.GetLeft(), clip.GetTop(), clip.GetRight(), clip.GetBottom()},
                                {m_destinationRect.GetLeft(), m_destinationRect.GetTop(), m_destinationRect.GetRight(),
                                 m_destinationRect.GetBottom()},
                                bilinear};
    // A reused build needs no appearance change, no running transition (its mask can change while
    // the pointers do not), a separate scratch copy and equal inputs.
    if (!(changeFlags & ChangeAppearance) && m_maskVague < 0 && m_preparedSurface && m_preparedSurface != m_surface &&
        inputs == m_preparedInputs) {
        return;
    }
    m_preparedInputs = inputs;
    // An opaque image that is resampled or masked gains transparency around and through it, so
    // its scratch copy carries alpha; with only a clip it stays opaque.
    const bool opaqueSource = sourceFormat == 1;
    // A rotated Xrgb32 image gets format 2; the same image with only a clip keeps format 1.
    const std::int32_t outFormat = opaqueSource && (m_mask || !identity) ? 2 : sourceFormat;
    // The scratch surface of the last build is written over when nobody else holds it.
    std::shared_ptr<ISurface> prepared;
    // The scratch copy is reused only when this layer is its sole holder; a copy still held by a
    // GetPreparedSurface caller is replaced by a new surface rather than written over.
    if (m_preparedSurface && m_preparedSurface != m_surface && m_preparedSurface.use_count() == 1) {
        prepared = m_preparedSurface;
    } else {
        prepared = std::make_shared<CSurface>();
    }
    if ((prepared->GetWidth() != outWidth || prepared->GetHeight() != outHeight || prepared->GetFormat() != outFormat ||
         !prepared->GetRow(0)) &&
        prepared->Create(outWidth, outHeight, outFormat, 0)) {
        m_preparedSurface.reset();
        m_preparedSpans.clear();
        return;
    }
    m_preparedSurface = prepared;
    // Inside an opaque resampled image every pixel is whole; the draw keeps to these runs and
    // copies them with the opaque kernels.
    const bool keepSpans = opaqueSource && !m_mask && !identity;
    // Opaque spans get one entry per output row, each starting empty at [0, 0).
    m_preparedSpans.assign(keepSpans ? static_cast<std::size_t>(outHeight) : 0, {0, 0});

    // The source window is the whole image or the clip inside it: a clip left of 5.7 gives minSX
    // 5.
    std::int32_t minSX = 0;
    std::int32_t maxSX = m_surface->GetWidth() - 1;
    std::int32_t minSY = 0;
    std::int32_t maxSY = m_surface->GetHeight() - 1;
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

    const CMatrix2D& inv = m_inverseWorldMatrix;
    float sx0 = 0.0f;
    float sy0 = 0.0f;
    // The top-left of the visible destination is mapped back into the source, then shifted by the
    // window origin when a clip applies.
    inv.Transform(x0, y0, sx0, sy0);
    if (clipInForce) {
        sx0 += static_cast<float>(minSX);
        sy0 += static_cast<float>(minSY);
    }
    // 16.16 walkers: each output pixel moves the sample by (M00, M10) of the inverse and each
    // output row by (M01, M11). Under a scale of 2, M00 is 0.5 and stepSX is 32768, half a source
    // pixel.
    std::int64_t rowS = Fixed16(sx0);
    std::int64_t rowR = Fixed16(sy0);
    const std::int64_t stepSX = Fixed16(inv.M00());
    const std::int64_t stepRX = Fixed16(inv.M10());
    const std::int64_t stepSY = Fixed16(inv.M01());
    const std::int64_t stepRY = Fixed16(inv.M11());

    m_surface->Lock();
    prepared->Lock();
    const std::vector<const std::uint8_t*> rows = RowStarts(*m_surface);
    std::vector<const std::uint8_t*> maskRows;
    SourceView src;
    src.rows = rows.data();
    src.bytesPerPixel = m_surface->GetBytesPerPixel();
    src.opaque = opaqueSource;
    if (m_mask) {
        // The transition mask replaces the mask while vague is 0 or more and it matches the
        // image's size and is not format 1.
        ISurface* m = m_maskVague < 0 ? m_mask.get() : m_transitionMask.get();
        // A transition mask that could not be built in the image's size falls back to the mask.
        if (!m || m->GetWidth() != m_surface->GetWidth() || m->GetHeight() != m_surface->GetHeight() ||
            m->GetFormat() == 1) {
            m = m_mask.get();
        }
        m->Lock();
        maskRows = RowStarts(*m);
        src.maskRows = maskRows.data();
        src.maskBytesPerPixel = m->GetBytesPerPixel();
        if (maskRows.size() != rows.size()) {
            maskRows.clear();  // a mask of another size reads as none
            src.maskRows = nullptr;
        }
    }
    const std::int32_t outBpp = prepared->GetBytesPerPixel();
    // With no source rows or no usable mask, every output byte is zeroed.
    if (rows.empty() || (m_mask && !src.maskRows)) {
        for (std::int32_t j = 0; j < outHeight; ++j) {
            if (std::uint8_t* out = prepared->GetRow(j)) {
                std::fill(out, out + std::int64_t{outWidth} * outBpp, std::uint8_t{0});
            }
        }
        return;
    }
    // The vector rows take 4-byte pixels without a mask, at coordinates that fit 16.16 in 32 bits,
    // from rows evenly spaced in memory.
    const std::ptrdiff_t pitch = rows.size() > 1 ? rows[1] - rows[0] : 0;
    bool evenRows = pitch > 0 && pitch <= INT32_MAX / static_cast<std::ptrdiff_t>(rows.size());
    for (std::size_t y = 1; evenRows && y < rows.size(); ++y) {
        evenRows = rows[y] == rows[0] + static_cast<std::ptrdiff_t>(y) * pitch;
    }
    const bool vectorRows =
        evenRows && src.bytesPerPixel == 4 && outBpp == 4 && !src.maskRows && maxSX < 32767 && maxSY < 32767;
    const pixel_rows::ResampleRow resample = pixel_rows::ActiveRows().resample;
    constexpr std::int64_t kOne = 65536;
    for (std::int32_t j = 0; j < outHeight; ++j, rowS += stepSY, rowR += stepRY) {
        std::uint8_t* out = prepared->GetRow(j);
        if (!out) {
            continue;
        }
        // The row splits into runs: outside the window, nearest samples at the last column or row,
        // and bilinear samples between.
        const auto inside = Intersect(IndexRun(rowS, stepSX, minSX * kOne, maxSX * kOne + kOne - 1, outWidth),
                                      IndexRun(rowR, stepRX, minSY * kOne, maxSY * kOne + kOne - 1, outWidth));
        auto blended = std::pair<std::int32_t, std::int32_t>{inside.first, inside.first};
        if (useBilinear) {
            // The bilinear run ends at maxSX*kOne-1, so near the last column or row the nearest
            // sampler takes over. With maxSX=99, s stops at 6487999, keeping v at 98 or below.
            blended = Intersect(inside, Intersect(IndexRun(rowS, stepSX, minSX * kOne, maxSX * kOne - 1, outWidth),
                                                  IndexRun(rowR, stepRX, minSY * kOne, maxSY * kOne - 1, outWidth)));
            if (blended.first == blended.second) {
                // An empty bilinear run is pinned to inside.first, so the nearest pass covers the
                // whole inside run.
                blended = {inside.first, inside.first};
            }
        }
        if (keepSpans) {
            // OnDraw later draws only these columns of each row with the opaque kernels.
            m_preparedSpans[static_cast<std::size_t>(j)] = inside;
        }
        // Pixels outside the run are zeroed, which leaves them transparent in formats with alpha.
        std::fill(out, out + std::int64_t{inside.first} * outBpp, std::uint8_t{0});
        std::fill(out + std::int64_t{inside.second} * outBpp, out + std::int64_t{outWidth} * outBpp, std::uint8_t{0});
        const auto nearest = [&](std::int32_t from, std::int32_t to) {
            for (std::int32_t i = from; i < to; ++i) {
                const std::int64_t s = rowS + i * stepSX;
                const std::int64_t r = rowR + i * stepRX;
                SampleNearest(src, static_cast<std::int32_t>(s >> 16), static_cast<std::int32_t>(r >> 16),
                              out + std::int64_t{i} * outBpp, outBpp);
            }
        };
        // Nearest samples fill the two flanks of the bilinear run, or the whole inside run when it
        // is empty.
        nearest(inside.first, blended.first);
        nearest(blended.second, inside.second);
        if (blended.first == blended.second) {
            continue;
        }
        const std::int64_t s0 = rowS + blended.first * stepSX;
        const std::int64_t r0 = rowR + blended.first * stepRX;
        if (vectorRows) {
            // The vector row takes the first row and the pitch instead of row pointers; the 32-bit
            // casts hold under the checks made before the loop.
            resample(out + std::int64_t{blended.first} * 4, rows[0], static_cast<std::int32_t>(pitch),
                     blended.second - blended.first, static_cast<std::int32_t>(s0), static_cast<std::int32_t>(r0),
                     static_cast<std::int32_t>(stepSX), static_cast<std::int32_t>(stepRX), opaqueSource);
            continue;
        }
        // Otherwise the scalar sampler handles masks, 1-byte images and uneven rows.
        for (std::int32_t i = blended.first; i < blended.second; ++i) {
            const std::int64_t s = rowS + i * stepSX;
            const std::int64_t r = rowR + i * stepRX;
            SampleBilinear(src, s, r, static_cast<std::int32_t>(s >> 16), static_cast<std::int32_t>(r >> 16),
                           out + std::int64_t{i} * outBpp, outBpp);
        }
    }
}

}  // namespace solvane
