// Blending a 1280 x 720 image with per-pixel alpha, against pixman's OVER of the same size, and
// the bilinear resample rows of each processor path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/kernels/PixelKernelRows.h"
#include "media/kernels/PixelKernels.h"
#include "media/render/CSurface.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
// Set only when pixman.h is found; it enables the pixman comparison below.
#define SOLVANE_HAVE_PIXMAN 1
#endif

namespace {

using namespace solvane;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Colours and alphas vary from pixel to pixel, so no path finds runs of clear or opaque pixels.
std::uint32_t SourceWord(int x, int y)
{
    // Each channel is masked to 8 bits and packed with alpha highest: x = 1, y = 2 gives alpha 13,
    // red 5, green 9, blue 3, the word 0x0D050903.
    const std::uint32_t alpha = static_cast<std::uint32_t>(x * 3 + y * 5) & 255;
    const std::uint32_t red = static_cast<std::uint32_t>(x + 2 * y) & 255;
    const std::uint32_t green = static_cast<std::uint32_t>(x * 7 + y) & 255;
    const std::uint32_t blue = static_cast<std::uint32_t>(x ^ y) & 255;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

std::uint32_t DestinationWord(int x, int y, bool opaque)
{
    // Opaque forces alpha to 255. % binds tighter than <<, so each remainder below 251, 253 or 255
    // is shifted into its byte; for x = 1, y = 2, not opaque: alpha 7, red 7, green 18, blue 1,
    // the word 0x07071201.
    const std::uint32_t alpha = opaque ? 255 : static_cast<std::uint32_t>(x + y * 3) & 255;
    return alpha << 24 | static_cast<std::uint32_t>(x * 5 + y) % 251 << 16 |
           static_cast<std::uint32_t>(y * 9) % 253 << 8 | static_cast<std::uint32_t>(x) % 255;
}

void FillSurface(CSurface& surface, std::int32_t format, std::uint32_t (*word)(int, int, bool), bool opaque)
{
    // Writes each word in native byte order, 4 bytes per pixel, through GetRow for each row, so
    // any bytes between rows beyond 1280 × 4 are never written.
    surface.Create(kWidth, kHeight, format, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t w = word(x, y, opaque);
            std::memcpy(surface.GetRow(y) + x * 4, &w, 4);
        }
    }
}

// Adapts SourceWord to the signature FillSurface takes; the opaque flag is ignored.
std::uint32_t SourceWordAny(int x, int y, bool)
{
    return SourceWord(x, y);
}

CBlitArea WholeImage()
{
    return CBlitArea{0, 0, 0, 0, kWidth, kHeight, true};
}

void SetCounters(benchmark::State& state)
{
    // Items are pixels and bytes count 8 per pixel, a source and a target word: 921,600 pixels and
    // 7,372,800 bytes per iteration.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 8);
}

void BM_AlphaOntoOpaqueTarget(benchmark::State& state)
{
    CSurface source, target;
    FillSurface(source, Argb32, SourceWordAny, false);
    // Alpha is 255 throughout, to match Xrgb32; the target is never refilled, so each pass blends
    // onto the previous pass's result.
    FillSurface(target, Xrgb32, DestinationWord, true);
    for (auto _ : state) {
        BlitAlphaOntoOpaque(target, source, WholeImage());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_AlphaOntoOpaqueTarget)->Unit(benchmark::kMicrosecond);

void BM_AlphaOntoArgbTarget(benchmark::State& state)
{
    CSurface source, target;
    FillSurface(source, Argb32, SourceWordAny, false);
    FillSurface(target, Argb32, DestinationWord, false);
    for (auto _ : state) {
        BlendNormalAlphaSource(target, source, WholeImage());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_AlphaOntoArgbTarget)->Unit(benchmark::kMicrosecond);

// Each processor path by itself, row by row, for the same two blends.
void BM_Path(benchmark::State& state, const pixel_rows::RowTable* table, pixel_rows::Kernel kernel, bool opaque)
{
    if (!table) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    CSurface source, target;
    FillSurface(source, Argb32, SourceWordAny, false);
    FillSurface(target, opaque ? Xrgb32 : Argb32, DestinationWord, opaque);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            // One call per row over the full width, so the counters match the whole-image blends
            // above.
            table->rows[kernel](target.GetRow(y), source.GetRow(y), kWidth, 255, 0);
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
// ScalarRows is taken by address, so that table is never null; the SSE2 and AVX2 tables pass
// through the null check in BM_Path.
BENCHMARK_CAPTURE(BM_Path, opaque_scalar, &pixel_rows::ScalarRows(), pixel_rows::kBlitAlphaOntoOpaque, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Path, opaque_sse2, pixel_rows::Sse2Rows(), pixel_rows::kBlitAlphaOntoOpaque, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Path, opaque_avx2, pixel_rows::Avx2Rows(), pixel_rows::kBlitAlphaOntoOpaque, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Path, argb_scalar, &pixel_rows::ScalarRows(), pixel_rows::kBlendNormalAlphaSource, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Path, argb_sse2, pixel_rows::Sse2Rows(), pixel_rows::kBlendNormalAlphaSource, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Path, argb_avx2, pixel_rows::Avx2Rows(), pixel_rows::kBlendNormalAlphaSource, false)
    ->Unit(benchmark::kMicrosecond);

// The resample rows of each path through a 1280 x 720 image scaled by 0.9 and turned 10 degrees,
// into 1024 x 576 pixels: every sample and its right and lower neighbour lie inside the image.
void BM_ResamplePath(benchmark::State& state, const pixel_rows::RowTable* table)
{
    if (!table) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    constexpr int kOutWidth = 1024;
    constexpr int kOutHeight = 576;
    CSurface source, target;
    FillSurface(source, Argb32, SourceWordAny, false);
    target.Create(kOutWidth, kOutHeight, Argb32, 0);
    // Bytes from one row to the next; the resample rows get only row 0 and this pitch.
    const std::int32_t pitch = static_cast<std::int32_t>(source.GetRow(1) - source.GetRow(0));
    // 0.9 (cos 10, sin 10) in 16.16.
    constexpr std::int32_t kCos = 58086;
    constexpr std::int32_t kSin = 10242;
    for (auto _ : state) {
        for (int y = 0; y < kOutHeight; ++y) {
            // The two start values step by −kSin and +kCos per output row in 16.16: row 0 passes
            // (100, 8) and row 575 about (10.1, 517.6).
            table->resample(target.GetRow(y), source.GetRow(0), pitch, kOutWidth, (100 << 16) - y * kSin,
                            (8 << 16) + y * kCos, kCos, kSin, false);
        }
        benchmark::ClobberMemory();
    }
    // Output pixels only, 1024 × 576 = 589,824 per iteration; no byte count is set here.
    state.SetItemsProcessed(state.iterations() * kOutWidth * kOutHeight);
}
BENCHMARK_CAPTURE(BM_ResamplePath, scalar, &pixel_rows::ScalarRows())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ResamplePath, sse2, pixel_rows::Sse2Rows())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ResamplePath, avx2, pixel_rows::Avx2Rows())->Unit(benchmark::kMicrosecond);

#ifdef SOLVANE_HAVE_PIXMAN
// pixman composites premultiplied pixels; the source is premultiplied once beforehand.
void BM_PixmanOver(benchmark::State& state, pixman_format_code_t targetFormat)
{
    // pixman_image_create_bits draws on these vectors' memory with a stride of 1280 × 4 bytes, so
    // the vectors must outlive src and dst, which are unreferenced below.
    std::vector<std::uint32_t> source(kWidth * kHeight), target(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t w = SourceWord(x, y);
            const std::uint32_t a = w >> 24;
            // Rounded premultiply: c = 200 with a = 128 gives (25,600 + 127) / 255 = 100.
            const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            source[y * kWidth + x] =
                a << 24 | premultiply(w >> 16 & 255) << 16 | premultiply(w >> 8 & 255) << 8 | premultiply(w & 255);
            // Opaque only for the x8r8g8b8 capture, matching the Xrgb32 engine case.
            target[y * kWidth + x] = DestinationWord(x, y, targetFormat == PIXMAN_x8r8g8b8);
        }
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source.data(), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(targetFormat, kWidth, kHeight, target.data(), kWidth * 4);
    for (auto _ : state) {
        // OVER without a mask over the whole image; the target is never reset between passes.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetCounters(state);
}
BENCHMARK_CAPTURE(BM_PixmanOver, onto_opaque, PIXMAN_x8r8g8b8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanOver, onto_argb, PIXMAN_a8r8g8b8)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
