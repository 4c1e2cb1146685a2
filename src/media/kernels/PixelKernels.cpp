/*
 * Implements the software renderer's blits, blends, tiling and bilinear scaling over ISurface
 * objects. Each public blend only names a kernel and passes it to RunKernel. RunKernel looks up
 * the row function in the table from ActiveRows, clamps opacity and masks the key. ForEachRow then
 * checks pixel sizes and bounds, locks destination then source, and calls the row function once
 * per row, or once per 256-pixel piece for a gray source. ScaleSurface turns its float rectangle
 * into 16.16 steps, may first scale into a half-size CSurface, and passes each visible destination
 * row to the table's scale function.
 */
#include "media/kernels/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/kernels/PixelKernelRows.h"
#include "media/render/CSurface.h"

namespace solvane {
namespace {

using pixel_rows::Kernel;

// Scaler coordinates are 16.16 fixed point in 32 bits.
constexpr std::int32_t kMaxScaleSize = 32767;

// Summed in 64 bits so start + count cannot wrap: start 2147483000 with count 1000 is compared
// exactly and fails. A zero count passes whenever 0 <= start <= size.
bool Inside(std::int32_t start, std::int32_t count, std::int32_t size)
{
    return start >= 0 && count >= 0 && std::int64_t{start} + count <= size;
}

// The same width and height must fit at both origins. An area that sticks out on any side, or has
// a negative origin or size, is rejected whole rather than clipped.
bool AreaFits(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    return Inside(area.destinationX, area.width, destination.GetWidth()) &&
           Inside(area.destinationY, area.height, destination.GetHeight()) &&
           Inside(area.sourceX, area.width, source.GetWidth()) && Inside(area.sourceY, area.height, source.GetHeight());
}

// Gray expansion of one-byte pixels: v reads as (v, v, v, 255).
void ExpandGray(std::uint8_t* out, const std::uint8_t* in, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i * 4] = in[i];
        out[i * 4 + 1] = in[i];
        out[i * 4 + 2] = in[i];
        out[i * 4 + 3] = 255;
    }
}

// Runs a row function over the area; a one-byte source is expanded in small pieces when allowed.
template <class RowFunction>
void ForEachRow(ISurface& destination, ISurface& source, const CBlitArea& area, bool grayAllowed, RowFunction row)
{
    // Returns before either surface is locked, so a rejected area leaves both surfaces untouched.
    if (destination.GetBytesPerPixel() != 4 || !AreaFits(destination, source, area)) {
        return;
    }
    // A one-byte source is taken only when the caller allows gray. Any source that is neither 1
    // nor 4 bytes per pixel draws nothing.
    const bool gray = source.GetBytesPerPixel() == 1;
    if (gray ? !grayAllowed : source.GetBytesPerPixel() != 4) {
        return;
    }
    // Destination before source, the lock order every kernel in this file keeps.
    destination.Lock();
    source.Lock();
    constexpr int kPiece = 256;
    // 256 expanded pixels (1024 bytes) on the stack, so a gray row of any width is converted piece
    // by piece without a heap allocation.
    std::uint8_t expanded[kPiece * 4];
    for (std::int32_t i = 0; i < area.height; ++i) {
        std::uint8_t* d = destination.GetRow(area.destinationY + i);
        const std::uint8_t* s = source.GetRow(area.sourceY + i);
        // A row the surface does not return is skipped, and the other rows still draw.
        if (!d || !s) {
            continue;
        }
        d += static_cast<std::size_t>(area.destinationX) * 4;
        if (!gray) {
            row(d, s + static_cast<std::size_t>(area.sourceX) * 4, area.width);
            continue;
        }
        // Gray pixels are one byte, so the column offset is not multiplied by 4 as it is on the
        // destination side.
        s += area.sourceX;
        for (std::int32_t x = 0; x < area.width; x += kPiece) {
            // A width of 600 gives pieces of 256, 256 and 88 pixels, each written at x * 4 bytes
            // into the destination row.
            const int count = std::min<std::int32_t>(kPiece, area.width - x);
            ExpandGray(expanded, s + x, count);
            row(d + static_cast<std::size_t>(x) * 4, expanded, count);
        }
    }
}

void RunKernel(Kernel kernel, ISurface& destination, ISurface& source, const CBlitArea& area,
               std::int32_t opacity = 255, std::uint32_t key = 0, bool grayAllowed = false)
{
    // ActiveRows returns the same table after its first call, so this lookup is only an index into
    // it.
    const pixel_rows::Row function = pixel_rows::ActiveRows().rows[kernel];
    // Opacity outside 0..255 is clamped: 300 becomes 255 and -5 becomes 0.
    const int a = std::clamp(opacity, 0, 255);
    // Only the low 24 bits are kept, so a key like 0xFF112233 compares as 0x112233 against the
    // source's first three bytes.
    const std::uint32_t k = key & 0xFFFFFF;
    ForEachRow(destination, source, area, grayAllowed,
               [&](std::uint8_t* d, const std::uint8_t* s, int count) { function(d, s, count, a, k); });
}

}  // namespace

// Copies whole 4-byte pixels, alpha included. A gray source arrives already expanded with alpha
// 255.
void BlitCopy(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    // memmove: a surface may be copied onto itself.
    ForEachRow(destination, source, area, true, [](std::uint8_t* d, const std::uint8_t* s, int count) {
        std::memmove(d, s, static_cast<std::size_t>(count) * 4);
    });
}

// This and the wrappers below only pick the kernel index and forward. Those without an opacity
// parameter run at 255.
void BlitAlphaOntoOpaque(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlitAlphaOntoOpaque, destination, source, area);
}

void BlendAlphaOntoOpaqueOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendAlphaOntoOpaqueOpacity, destination, source, area, opacity);
}

void BlitOpaqueSource(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlitOpaqueSource, destination, source, area);
}

void BlendNormalOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                    std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendNormalOpaqueSourceOpacity, destination, source, area, opacity);
}

void BlendNormalAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlendNormalAlphaSource, destination, source, area);
}

void BlendNormalAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendNormalAlphaSourceOpacity, destination, source, area, opacity);
}

void BlendAddOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendAddOpaqueSourceOpacity, destination, source, area, opacity);
}

void BlendAddAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlendAddAlphaSource, destination, source, area);
}

void BlendAddAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendAddAlphaSourceOpacity, destination, source, area, opacity);
}

void BlendScreenOntoOpaque(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendScreenOntoOpaque, destination, source, area, opacity);
}

void BlendScreenOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                    std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendScreenOpaqueSourceOpacity, destination, source, area, opacity);
}

void BlendScreenAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlendScreenAlphaSource, destination, source, area);
}

void BlendScreenAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendScreenAlphaSourceOpacity, destination, source, area, opacity);
}

void BlendMultiplyOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                      std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendMultiplyOpaqueSourceOpacity, destination, source, area, opacity);
}

void BlendMultiplyAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area)
{
    RunKernel(pixel_rows::kBlendMultiplyAlphaSource, destination, source, area);
}

void BlendMultiplyAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                     std::int32_t opacity)
{
    RunKernel(pixel_rows::kBlendMultiplyAlphaSourceOpacity, destination, source, area, opacity);
}

void BlendColorKeyOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::uint32_t key,
                          std::int32_t opacity)
{
    // Only this blend and BlitCopy accept a gray source. Its expanded (v, v, v) colour is what
    // gets compared with the key.
    RunKernel(pixel_rows::kBlendColorKeyOpacity, destination, source, area, opacity, key, true);
}

// Copies raw bytes with no area or pixel-size check. The source row is repeated across each
// destination row, however the byte widths of the two surfaces relate.
void TileSurface(ISurface& destination, ISurface& source)
{
    destination.Lock();
    source.Lock();
    // Byte widths are computed in 64 bits, so bytes per pixel times width cannot overflow.
    const std::int64_t rowBytes = std::int64_t{destination.GetBytesPerPixel()} * destination.GetWidth();
    const std::int64_t sourceRowBytes = std::int64_t{source.GetBytesPerPixel()} * source.GetWidth();
    const std::int32_t sourceHeight = source.GetHeight();
    // An empty destination or source ends the call here, after both surfaces are locked.
    if (rowBytes <= 0 || sourceRowBytes <= 0 || sourceHeight <= 0) {
        return;
    }
    std::int32_t r = 0;
    for (std::int32_t y = 0; y < destination.GetHeight(); ++y) {
        std::uint8_t* d = destination.GetRow(y);
        const std::uint8_t* s = source.GetRow(r);
        // The source row index advances even when a row is skipped below, so a 3-row source feeds
        // destination rows 0, 1, 2, 0, 1, 2 in step with y.
        r = r + 1 < sourceHeight ? r + 1 : 0;
        if (!d || !s) {
            continue;
        }
        // A 10-byte destination row with a 4-byte source row gets copies of 4, 4 and then 2 bytes;
        // the last copy is cut to what is left.
        for (std::int64_t x = 0; x < rowBytes; x += sourceRowBytes) {
            std::memcpy(d + x, s, static_cast<std::size_t>(std::min(sourceRowBytes, rowBytes - x)));
        }
    }
}

namespace {

// Truncation toward zero of a float that must land in int32; false when it cannot.
bool Truncate(float value, std::int32_t& out)
{
    // The negated test also rejects NaN. 2147483648.0f is exactly 2^31, so every float that passes
    // truncates to a value that fits in int32.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool StaysInRange(std::int32_t start, std::int32_t step, std::int32_t count)
{
    // The position after count steps must fit in int32: start 0, step 65535 and count 32768 reach
    // 2147450880 and pass. Every earlier position j * step then fits as well.
    const std::int64_t end = std::int64_t{start} + std::int64_t{step} * count;
    return end >= std::numeric_limits<std::int32_t>::min() && end <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void ScaleSurface(ISurface& destination, ISurface& source, std::int32_t dw, std::int32_t dh, float sx, float sy,
                  float sw, float sh, float ox, float oy)
{
    // Written as a negation so that NaN sizes are rejected too.
    if (!(sw > 0 && sh > 0 && dw > 0 && dh > 0)) {
        return;
    }
    // Capping sizes at 32767 keeps 16.16 positions within 32 bits. A source with no column or row
    // has no edge pixel to clamp samples to.
    if (destination.GetBytesPerPixel() != 4 || source.GetBytesPerPixel() != 4 || sw > kMaxScaleSize ||
        sh > kMaxScaleSize || dw > kMaxScaleSize || dh > kMaxScaleSize || source.GetWidth() > kMaxScaleSize ||
        source.GetHeight() > kMaxScaleSize || source.GetWidth() < 1 || source.GetHeight() < 1) {
        return;
    }
    if (static_cast<float>(dw) / sw < 0.5f || static_cast<float>(dh) / sh < 0.5f) {
        // Shrinking by more than half: halve first so that bilinear sampling skips no pixel.
        CSurface half;
        // For sw 100 and dw 30 (ratio 0.3) this builds a 50-wide half surface, then scales 50 to
        // 30 (ratio 0.6). A larger shrink halves again in the second call.
        const auto hw = static_cast<std::int32_t>(std::ceil(sw * 0.5f));
        const auto hh = static_cast<std::int32_t>(std::ceil(sh * 0.5f));
        // A true result from Create ends the scale with nothing drawn.
        if (half.Create(hw, hh, source.GetFormat(), 0)) {
            return;
        }
        // This pass never halves again, because ceil(sw / 2) / sw is at least 0.5. It draws at the
        // half surface's origin, and only the second pass uses (ox, oy).
        ScaleSurface(half, source, hw, hh, sx, sy, sw, sh, 0.0f, 0.0f);
        ScaleSurface(destination, half, dw, dh, 0.0f, 0.0f, static_cast<float>(hw), static_cast<float>(hh), ox, oy);
        return;
    }
    std::int32_t stepX = 0, stepY = 0, x0 = 0, y0 = 0, left = 0, top = 0;
    // Steps are scaled by 65535: sw 100 into dw 200 gives 100 * 65535 / 200 = 32767.5, truncated
    // to 32767. The range checks make the y0 + j * stepY below fit in int32.
    if (!Truncate(sw * 65535.0f / static_cast<float>(dw), stepX) ||
        !Truncate(sh * 65535.0f / static_cast<float>(dh), stepY) ||
        !Truncate(static_cast<float>(stepX) * ox + sx * 65535.0f, x0) ||
        !Truncate(static_cast<float>(stepY) * oy + sy * 65535.0f, y0) || !Truncate(ox, left) || !Truncate(oy, top) ||
        !StaysInRange(x0, stepX, dw) || !StaysInRange(y0, stepY, dh)) {
        return;
    }
    destination.Lock();
    source.Lock();
    // Samples are clamped to these, so a rectangle reaching past the source repeats its edge
    // pixels.
    const int lastColumn = source.GetWidth() - 1;
    const int lastRow = source.GetHeight() - 1;
    // Only the columns that land inside the destination are sampled.
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{left});
    // For dw 100, left -20 and destination width 50: first is 20 and end is min(100, 70) = 70, so
    // samples 20..69 land in destination columns 0..49.
    const std::int64_t end = std::min<std::int64_t>(dw, std::int64_t{destination.GetWidth()} - left);
    if (first >= end) {
        return;
    }
    const pixel_rows::ScaleRow scale = pixel_rows::ActiveRows().scale;
    for (std::int32_t j = 0; j < dh; ++j) {
        // Rows outside the destination are skipped one at a time, while columns were clipped once
        // for all rows.
        const std::int64_t destinationRow = std::int64_t{top} + j;
        if (destinationRow < 0 || destinationRow >= destination.GetHeight()) {
            continue;
        }
        const std::int32_t y = y0 + j * stepY;
        // The integer part picks the upper row, clamped to the source, and bits 8..15 give the
        // vertical fraction. y = 0x18040 gives row 1 and fy 128.
        const int row0 = std::clamp(y >> 16, 0, lastRow);
        // On the last source row both rows are the same, so the vertical blend returns that row.
        const int row1 = std::min(row0 + 1, lastRow);
        const int fy = (y >> 8) & 255;
        std::uint8_t* d = destination.GetRow(static_cast<std::int32_t>(destinationRow));
        const std::uint8_t* r0 = source.GetRow(row0);
        const std::uint8_t* r1 = source.GetRow(row1);
        if (!d || !r0 || !r1) {
            continue;
        }
        // Writing starts at the first visible column, with the sample position moved on by first
        // steps to match.
        scale(d + (left + first) * 4, r0, r1, static_cast<int>(end - first),
              x0 + static_cast<std::int32_t>(first) * stepX, stepX, fy, lastColumn);
    }
}

}  // namespace solvane
