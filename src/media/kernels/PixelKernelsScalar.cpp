// Reference rows of the pixel kernels, written straight from their formulas. Per colour byte
// (B, G and R alike), with S, D the source and destination bytes, Sa, Da their alpha bytes, a the
// opacity and >> 8 the floor of a division by 256, every intermediate a 32-bit integer and every
// stored result its low 8 bits. The vector paths must give exactly these bytes.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/kernels/PixelKernelRows.h"

namespace solvane::pixel_rows {
namespace {

using u8 = std::uint8_t;

std::uint32_t Word(const u8* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

u8 Low8(int v)
{
    return static_cast<u8>(v & 0xFF);
}

// D + floor((S - D) * Sa / 256) with the signed product; the alpha byte is not written.
void AlphaOntoOpaque(u8* d, const u8* s, int n, int, std::uint32_t)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        const int sa = s[3];
        if (sa == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            d[c] = Low8(d[c] + (((s[c] - d[c]) * sa) >> 8));
        }
    }
}

void OpaqueSource(u8* d, const u8* s, int n, int, std::uint32_t)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

// The composite family: the kernel gives the effective source alpha As and the integer N of each
// colour byte; Ra = As + floor(Da (255 - As) / 256), the byte becomes trunc(N / (Ra / 255)) in
// single precision and the alpha byte Ra; a pixel with Ra = 0 is left alone.
template <class Kernel>
void Composite(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        if (Kernel::kColorKey && (Word(s) & 0xFFFFFF) == key) {
            continue;
        }
        const int sa = s[3];
        const int da = d[3];
        const int as = Kernel::SourceAlpha(a, sa);
        const int ra = as + ((da * (255 - as)) >> 8);
        if (ra == 0) {
            continue;
        }
        const float x = static_cast<float>(ra) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const int S = s[c];
            const int D = d[c];
            const int dp = (D * da) >> 8;  // premultiplied destination
            const int N = Kernel::Colour(S, D, da, dp, sa, as, a);
            d[c] = Low8(static_cast<int>(static_cast<float>(N) / x));
        }
        d[3] = Low8(ra);
    }
}

struct NormalOpaqueOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int) { return a; }
    static int Colour(int S, int, int, int dp, int, int, int a) { return ((dp * (255 - a)) >> 8) + ((a * S) >> 8); }
};

struct ColorKeyOpacity : NormalOpaqueOpacity {
    static constexpr bool kColorKey = true;
};

struct NormalAlphaOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int sa) { return (a * sa) >> 8; }
    static int Colour(int S, int, int, int dp, int, int as, int) { return ((dp * (255 - as)) >> 8) + ((as * S) >> 8); }
};

struct AddOpaqueOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int) { return a; }
    static int Colour(int S, int D, int da, int dp, int, int, int a)
    {
        const int sp = (a * S) >> 8;
        return ((((std::min(S + D, 255) * da) >> 8) * a) >> 8) + ((dp * (255 - a)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

struct AddAlpha {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int, int sa) { return sa; }
    static int Colour(int S, int D, int da, int dp, int sa, int, int)
    {
        const int sp = (S * sa) >> 8;
        return ((((std::min(S + D, 255) * da) >> 8) * sa) >> 8) + ((dp * (255 - sa)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

struct AddAlphaOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int sa) { return (a * sa) >> 8; }
    static int Colour(int S, int D, int da, int dp, int, int as, int)
    {
        const int sp = (as * S) >> 8;
        return ((((std::min(S + D, 255) * da) >> 8) * as) >> 8) + ((dp * (255 - as)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

struct ScreenOpaqueOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int) { return a; }
    static int Colour(int S, int, int, int dp, int, int, int a)
    {
        const int sp = (a * S) >> 8;
        return dp + ((sp * (255 - dp)) >> 8);
    }
};

struct ScreenAlpha {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int, int sa) { return sa; }
    static int Colour(int S, int, int, int dp, int sa, int, int)
    {
        const int sp = (S * sa) >> 8;
        return dp + ((sp * (255 - dp)) >> 8);
    }
};

struct ScreenAlphaOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int sa) { return (a * sa) >> 8; }
    static int Colour(int S, int, int, int dp, int, int as, int)
    {
        const int sp = (as * S) >> 8;
        return dp + ((sp * (255 - dp)) >> 8);
    }
};

struct MultiplyOpaqueOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int) { return a; }
    static int Colour(int S, int, int da, int dp, int, int, int a)
    {
        const int sp = (a * S) >> 8;
        return ((dp * sp) >> 8) + ((dp * (255 - a)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

struct MultiplyAlpha {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int, int sa) { return sa; }
    static int Colour(int S, int, int da, int dp, int sa, int, int)
    {
        const int sp = (S * sa) >> 8;
        return ((dp * sp) >> 8) + ((dp * (255 - sa)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

struct MultiplyAlphaOpacity {
    static constexpr bool kColorKey = false;
    static int SourceAlpha(int a, int sa) { return (a * sa) >> 8; }
    static int Colour(int S, int, int da, int dp, int, int as, int)
    {
        const int sp = (as * S) >> 8;
        return ((dp * sp) >> 8) + ((dp * (255 - as)) >> 8) + ((sp * (255 - da)) >> 8);
    }
};

// Normal blend of an alpha source at full opacity, entirely in single precision.
void NormalAlpha(u8* d, const u8* s, int n, int, std::uint32_t)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        const int sa = s[3];
        const int da = d[3];
        const float k = static_cast<float>(255 - sa) / 255.0f;
        const float ra = static_cast<float>(da) * k + static_cast<float>(sa);
        if (ra < 0.5f) {
            continue;
        }
        const float ws = static_cast<float>(sa) / 255.0f;
        const float wd = (static_cast<float>(da) / 255.0f) * k;
        const float t = ra / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const float v = (static_cast<float>(s[c]) * ws + static_cast<float>(d[c]) * wd) / t;
            d[c] = Low8(static_cast<int>(v));
        }
        d[3] = Low8(static_cast<int>(ra));
    }
}

// Screen onto an opaque destination: w = floor(floor(a S / 256) Sa / 256), D + w - floor(w D / 256)
// clamped at 255; the alpha byte is not written.
void ScreenOntoOpaque(u8* d, const u8* s, int n, int a, std::uint32_t)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        const int sa = s[3];
        if (sa == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const int w = (((a * s[c]) >> 8) * sa) >> 8;
            const int v = d[c] + w - ((w * d[c]) >> 8);
            d[c] = Low8(std::min(v, 255));
        }
    }
}

// Each byte by itself: T = P(col0) + floor((P(col1) - P(col0)) fx / 256) on both rows, then
// T + floor((U - T) fy / 256) with signed products.
void Scale(u8* d, const u8* row0, const u8* row1, int n, std::int32_t x0, std::int32_t stepX, int fy, int lastColumn)
{
    for (int i = 0; i < n; ++i, d += 4) {
        const std::int32_t x = x0 + i * stepX;
        const int col0 = std::clamp(x >> 16, 0, lastColumn);
        const int col1 = std::min(col0 + 1, lastColumn);
        const int fx = (x >> 8) & 255;
        for (int c = 0; c < 4; ++c) {
            const int p0 = row0[col0 * 4 + c];
            const int p1 = row0[col1 * 4 + c];
            const int q0 = row1[col0 * 4 + c];
            const int q1 = row1[col1 * 4 + c];
            const int t = p0 + (((p1 - p0) * fx) >> 8);
            const int u = q0 + (((q1 - q0) * fx) >> 8);
            d[c] = Low8(t + (((u - t) * fy) >> 8));
        }
    }
}

// Where Sa is not 0: D + floor(floor((S - D) a / 256) Sa / 256), signed products; the alpha byte
// is not written.
void AlphaOntoOpaqueOpacity(u8* d, const u8* s, int n, int a, std::uint32_t)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        const int sa = s[3];
        if (sa == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            d[c] = Low8(d[c] + (((((s[c] - d[c]) * a) >> 8) * sa) >> 8));
        }
    }
}

// Per pixel: V = S >> 16, W = R >> 16, fx = (S >> 8) & 255, fy = (R >> 8) & 255, the weights
// wTL = (256 - fx)(256 - fy), wTR = fx (256 - fy), wBL = (256 - fx) fy, wBR = fx fy of the pixels
// (V, W), (V + 1, W), (V, W + 1), (V + 1, W + 1), and every byte
// (TL wTL + TR wTR + BL wBL + BR wBR + 32768) >> 16. The weights sum to 65536, so the result is
// at most 255 and a flat colour comes back as itself.
void Resample(u8* d, const u8* pixels, std::int32_t pitch, int n, std::int32_t s0, std::int32_t r0, std::int32_t stepS,
              std::int32_t stepR, bool opaque)
{
    for (int i = 0; i < n; ++i, d += 4) {
        const auto s = static_cast<std::int32_t>(std::int64_t{s0} + std::int64_t{i} * stepS);
        const auto r = static_cast<std::int32_t>(std::int64_t{r0} + std::int64_t{i} * stepR);
        const int v = s >> 16;
        const int w = r >> 16;
        const int fx = (s >> 8) & 255;
        const int fy = (r >> 8) & 255;
        const BilinearWeights weights = MakeBilinearWeights(fx, fy);
        const u8* tl = pixels + static_cast<std::ptrdiff_t>(w) * pitch + v * 4;
        const u8* bl = tl + pitch;
        for (int c = 0; c < 4; ++c) {
            d[c] = Low8(BilinearMix(weights, tl[c], tl[c + 4], bl[c], bl[c + 4]));
        }
        if (opaque) {
            d[3] = 255;
        }
    }
}

}  // namespace

const char* KernelName(Kernel kernel)
{
    static const char* const names[kKernelCount] = {
        "BlitAlphaOntoOpaque",
        "BlitOpaqueSource",
        "BlendNormalOpaqueSourceOpacity",
        "BlendNormalAlphaSource",
        "BlendNormalAlphaSourceOpacity",
        "BlendAddOpaqueSourceOpacity",
        "BlendAddAlphaSource",
        "BlendAddAlphaSourceOpacity",
        "BlendScreenOntoOpaque",
        "BlendScreenOpaqueSourceOpacity",
        "BlendScreenAlphaSource",
        "BlendScreenAlphaSourceOpacity",
        "BlendMultiplyOpaqueSourceOpacity",
        "BlendMultiplyAlphaSource",
        "BlendMultiplyAlphaSourceOpacity",
        "BlendColorKeyOpacity",
        "BlendAlphaOntoOpaqueOpacity",
    };
    return kernel >= 0 && kernel < kKernelCount ? names[kernel] : "";
}

const RowTable& ScalarRows()
{
    static const RowTable table = {
        "scalar",
        {
            AlphaOntoOpaque,
            OpaqueSource,
            Composite<NormalOpaqueOpacity>,
            NormalAlpha,
            Composite<NormalAlphaOpacity>,
            Composite<AddOpaqueOpacity>,
            Composite<AddAlpha>,
            Composite<AddAlphaOpacity>,
            ScreenOntoOpaque,
            Composite<ScreenOpaqueOpacity>,
            Composite<ScreenAlpha>,
            Composite<ScreenAlphaOpacity>,
            Composite<MultiplyOpaqueOpacity>,
            Composite<MultiplyAlpha>,
            Composite<MultiplyAlphaOpacity>,
            Composite<ColorKeyOpacity>,
            AlphaOntoOpaqueOpacity,
        },
        Scale,
        Resample,
    };
    return table;
}

}  // namespace solvane::pixel_rows
