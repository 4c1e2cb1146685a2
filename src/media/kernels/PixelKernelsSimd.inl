// Vector rows of the pixel kernels, written once over a small vector interface V and compiled for
// each instruction set by the file that includes this one. Pixels are split into one 32-bit lane
// per pixel and channel; products of bytes stay below 65536, so a 16-bit multiply of the lanes
// gives them exactly, and MulWide gives larger products of lanes below 65536 in full. Floats follow
// the scalar order of operations, so every byte matches the reference rows. Leftover pixels at
// the end of a row go through the reference rows.
//
// The including file defines SIMD_FN (the function attributes) and the vector interface V, and
// includes this inside an unnamed namespace.

using u8 = std::uint8_t;

template <class V>
struct Pixels {
    typename V::I b, g, r, a;
};

template <class V>
SIMD_FN Pixels<V> Split(typename V::I p)
{
    const auto mask = V::Set(255);
    return {V::And(p, mask), V::And(V::template Shr<8>(p), mask), V::And(V::template Shr<16>(p), mask),
            V::template Shr<24>(p)};
}

template <class V>
SIMD_FN typename V::I JoinColour(typename V::I b, typename V::I g, typename V::I r)
{
    return V::Or(b, V::Or(V::template Shl<8>(g), V::template Shl<16>(r)));
}

template <class V>
SIMD_FN typename V::I Floor256(typename V::I x)
{
    return V::template Shr<8>(x);
}

// D + floor((S - D) Sa / 256) = floor((D (256 - Sa) + S Sa) / 256): the sum is never negative.
template <class V>
SIMD_FN void AlphaOntoOpaque(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto c256 = V::Set(256);
    const auto alphaByte = V::Set(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const auto sp = V::Load(s + 4 * i);
        const auto dp = V::Load(d + 4 * i);
        const Pixels<V> S = Split<V>(sp);
        const Pixels<V> D = Split<V>(dp);
        const auto inv = V::Sub(c256, S.a);
        const auto b = Floor256<V>(V::Add(V::Mul(D.b, inv), V::Mul(S.b, S.a)));
        const auto g = Floor256<V>(V::Add(V::Mul(D.g, inv), V::Mul(S.g, S.a)));
        const auto r = Floor256<V>(V::Add(V::Mul(D.r, inv), V::Mul(S.r, S.a)));
        V::Store(d + 4 * i, V::Or(V::And(dp, alphaByte), JoinColour<V>(b, g, r)));
    }
    ScalarRows().rows[kBlitAlphaOntoOpaque](d + 4 * i, s + 4 * i, n - i, a, key);
}

// With U = floor((D (256 - a) + S a) / 256), which is D + floor((S - D) a / 256), the reference
// D + floor(floor((S - D) a / 256) Sa / 256) is floor((D (256 - Sa) + U Sa) / 256): every sum is
// non-negative and every product below 65536. Sa = 0 leaves D as it is.
template <class V>
SIMD_FN void AlphaOntoOpaqueOpacity(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto c256 = V::Set(256);
    const auto av = V::Set(a);
    const auto inva = V::Set(256 - a);
    const auto alphaByte = V::Set(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const auto sp = V::Load(s + 4 * i);
        const auto dp = V::Load(d + 4 * i);
        const Pixels<V> S = Split<V>(sp);
        const Pixels<V> D = Split<V>(dp);
        const auto inv = V::Sub(c256, S.a);
        const auto ub = Floor256<V>(V::Add(V::Mul(D.b, inva), V::Mul(S.b, av)));
        const auto ug = Floor256<V>(V::Add(V::Mul(D.g, inva), V::Mul(S.g, av)));
        const auto ur = Floor256<V>(V::Add(V::Mul(D.r, inva), V::Mul(S.r, av)));
        const auto b = Floor256<V>(V::Add(V::Mul(D.b, inv), V::Mul(ub, S.a)));
        const auto g = Floor256<V>(V::Add(V::Mul(D.g, inv), V::Mul(ug, S.a)));
        const auto r = Floor256<V>(V::Add(V::Mul(D.r, inv), V::Mul(ur, S.a)));
        V::Store(d + 4 * i, V::Or(V::And(dp, alphaByte), JoinColour<V>(b, g, r)));
    }
    ScalarRows().rows[kBlendAlphaOntoOpaqueOpacity](d + 4 * i, s + 4 * i, n - i, a, key);
}

template <class V>
SIMD_FN void OpaqueSource(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto alphaByte = V::Set(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        V::Store(d + 4 * i, V::Or(V::Load(s + 4 * i), alphaByte));
    }
    ScalarRows().rows[kBlitOpaqueSource](d + 4 * i, s + 4 * i, n - i, a, key);
}

// trunc(N / x) in single precision, low 8 bits.
template <class V>
SIMD_FN typename V::I Quotient(typename V::I n, typename V::F x)
{
    return V::And(V::Trunc(V::Div(V::ToFloat(n), x)), V::Set(255));
}

// The composite family; K gives As and N exactly as the reference rows do.
template <class V, class K>
SIMD_FN void Composite(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto av = V::Set(a);
    const auto c255 = V::Set(255);
    const auto zero = V::Set(0);
    const auto keyv = V::Set(static_cast<int>(key));
    const auto low24 = V::Set(0xFFFFFF);
    const auto f255 = V::SetF(255.0f);
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const auto sp = V::Load(s + 4 * i);
        const auto dp = V::Load(d + 4 * i);
        const Pixels<V> S = Split<V>(sp);
        const Pixels<V> D = Split<V>(dp);
        const auto as = K::template SourceAlpha<V>(av, S.a);
        const auto ra = V::Add(as, Floor256<V>(V::Mul(D.a, V::Sub(c255, as))));
        const auto x = V::Div(V::ToFloat(ra), f255);
        const auto b = Quotient<V>(K::template Colour<V>(S.b, D.b, D.a, Floor256<V>(V::Mul(D.b, D.a)), S.a, as, av), x);
        const auto g = Quotient<V>(K::template Colour<V>(S.g, D.g, D.a, Floor256<V>(V::Mul(D.g, D.a)), S.a, as, av), x);
        const auto r = Quotient<V>(K::template Colour<V>(S.r, D.r, D.a, Floor256<V>(V::Mul(D.r, D.a)), S.a, as, av), x);
        auto keep = V::Eq(ra, zero);
        if constexpr (K::kColorKey) {
            keep = V::Or(keep, V::Eq(V::And(sp, low24), keyv));
        }
        const auto out = V::Or(JoinColour<V>(b, g, r), V::template Shl<24>(ra));
        V::Store(d + 4 * i, V::Select(keep, dp, out));
    }
    ScalarRows().rows[K::kId](d + 4 * i, s + 4 * i, n - i, a, key);
}

// Effective source alphas.
struct OpacityAlpha {
    template <class V>
    SIMD_FN static typename V::I SourceAlpha(typename V::I a, typename V::I)
    {
        return a;
    }
};
struct SourceAlphaOnly {
    template <class V>
    SIMD_FN static typename V::I SourceAlpha(typename V::I, typename V::I sa)
    {
        return sa;
    }
};
struct ScaledAlpha {
    template <class V>
    SIMD_FN static typename V::I SourceAlpha(typename V::I a, typename V::I sa)
    {
        return Floor256<V>(V::Mul(a, sa));
    }
};

// Each N takes (S, D, Da, d', Sa, As, a); the opaque-source rows have As = a.
template <class V>
SIMD_FN typename V::I NormalN(typename V::I S, typename V::I dp, typename V::I as)
{
    return V::Add(Floor256<V>(V::Mul(dp, V::Sub(V::Set(255), as))), Floor256<V>(V::Mul(as, S)));
}

template <class V>
SIMD_FN typename V::I AddN(typename V::I S, typename V::I D, typename V::I da, typename V::I dp, typename V::I sp,
                           typename V::I w)
{
    const auto c255 = V::Set(255);
    const auto sum = Floor256<V>(V::Mul(Floor256<V>(V::Mul(V::Min(V::Add(S, D), c255), da)), w));
    return V::Add(sum, V::Add(Floor256<V>(V::Mul(dp, V::Sub(c255, w))), Floor256<V>(V::Mul(sp, V::Sub(c255, da)))));
}

template <class V>
SIMD_FN typename V::I ScreenN(typename V::I dp, typename V::I sp)
{
    return V::Add(dp, Floor256<V>(V::Mul(sp, V::Sub(V::Set(255), dp))));
}

template <class V>
SIMD_FN typename V::I MultiplyN(typename V::I da, typename V::I dp, typename V::I sp, typename V::I w)
{
    const auto c255 = V::Set(255);
    return V::Add(Floor256<V>(V::Mul(dp, sp)),
                  V::Add(Floor256<V>(V::Mul(dp, V::Sub(c255, w))), Floor256<V>(V::Mul(sp, V::Sub(c255, da)))));
}

#define SOLVANE_COLOUR(...)                                                                                            \
    template <class V>                                                                                                 \
    SIMD_FN static typename V::I Colour(typename V::I S, typename V::I D, typename V::I da, typename V::I dp,          \
                                        typename V::I sa, typename V::I as, typename V::I a)                           \
    {                                                                                                                  \
        (void)S, (void)D, (void)da, (void)dp, (void)sa, (void)as, (void)a;                                             \
        return __VA_ARGS__;                                                                                            \
    }

struct NormalOpaqueOpacity : OpacityAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendNormalOpaqueSourceOpacity;
    SOLVANE_COLOUR(NormalN<V>(S, dp, a))
};
struct ColorKeyOpacity : NormalOpaqueOpacity {
    static constexpr bool kColorKey = true;
    static constexpr Kernel kId = kBlendColorKeyOpacity;
};
struct NormalAlphaOpacity : ScaledAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendNormalAlphaSourceOpacity;
    SOLVANE_COLOUR(NormalN<V>(S, dp, as))
};
struct AddOpaqueOpacity : OpacityAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendAddOpaqueSourceOpacity;
    SOLVANE_COLOUR(AddN<V>(S, D, da, dp, Floor256<V>(V::Mul(a, S)), a))
};
struct AddAlpha : SourceAlphaOnly {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendAddAlphaSource;
    SOLVANE_COLOUR(AddN<V>(S, D, da, dp, Floor256<V>(V::Mul(S, sa)), sa))
};
struct AddAlphaOpacity : ScaledAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendAddAlphaSourceOpacity;
    SOLVANE_COLOUR(AddN<V>(S, D, da, dp, Floor256<V>(V::Mul(as, S)), as))
};
struct ScreenOpaqueOpacity : OpacityAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendScreenOpaqueSourceOpacity;
    SOLVANE_COLOUR(ScreenN<V>(dp, Floor256<V>(V::Mul(a, S))))
};
struct ScreenAlpha : SourceAlphaOnly {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendScreenAlphaSource;
    SOLVANE_COLOUR(ScreenN<V>(dp, Floor256<V>(V::Mul(S, sa))))
};
struct ScreenAlphaOpacity : ScaledAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendScreenAlphaSourceOpacity;
    SOLVANE_COLOUR(ScreenN<V>(dp, Floor256<V>(V::Mul(as, S))))
};
struct MultiplyOpaqueOpacity : OpacityAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendMultiplyOpaqueSourceOpacity;
    SOLVANE_COLOUR(MultiplyN<V>(da, dp, Floor256<V>(V::Mul(a, S)), a))
};
struct MultiplyAlpha : SourceAlphaOnly {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendMultiplyAlphaSource;
    SOLVANE_COLOUR(MultiplyN<V>(da, dp, Floor256<V>(V::Mul(S, sa)), sa))
};
struct MultiplyAlphaOpacity : ScaledAlpha {
    static constexpr bool kColorKey = false;
    static constexpr Kernel kId = kBlendMultiplyAlphaSourceOpacity;
    SOLVANE_COLOUR(MultiplyN<V>(da, dp, Floor256<V>(V::Mul(as, S)), as))
};

#undef SOLVANE_COLOUR

// Normal blend of an alpha source, in single precision with the reference order of operations.
template <class V>
SIMD_FN void NormalAlpha(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto c255 = V::Set(255);
    const auto f255 = V::SetF(255.0f);
    const auto half = V::SetF(0.5f);
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const auto sp = V::Load(s + 4 * i);
        const auto dp = V::Load(d + 4 * i);
        const Pixels<V> S = Split<V>(sp);
        const Pixels<V> D = Split<V>(dp);
        const auto saf = V::ToFloat(S.a);
        const auto daf = V::ToFloat(D.a);
        const auto k = V::Div(V::ToFloat(V::Sub(c255, S.a)), f255);
        const auto ra = V::AddF(V::MulF(daf, k), saf);
        const auto ws = V::Div(saf, f255);
        const auto wd = V::MulF(V::Div(daf, f255), k);
        const auto t = V::Div(ra, f255);
        const auto b = V::Trunc(V::Div(V::AddF(V::MulF(V::ToFloat(S.b), ws), V::MulF(V::ToFloat(D.b), wd)), t));
        const auto g = V::Trunc(V::Div(V::AddF(V::MulF(V::ToFloat(S.g), ws), V::MulF(V::ToFloat(D.g), wd)), t));
        const auto r = V::Trunc(V::Div(V::AddF(V::MulF(V::ToFloat(S.r), ws), V::MulF(V::ToFloat(D.r), wd)), t));
        const auto alpha = V::And(V::Trunc(ra), c255);
        const auto out =
            V::Or(JoinColour<V>(V::And(b, c255), V::And(g, c255), V::And(r, c255)), V::template Shl<24>(alpha));
        V::Store(d + 4 * i, V::Select(V::LessF(ra, half), dp, out));
    }
    ScalarRows().rows[kBlendNormalAlphaSource](d + 4 * i, s + 4 * i, n - i, a, key);
}

template <class V>
SIMD_FN typename V::I ScreenByte(typename V::I a, typename V::I sa, typename V::I S, typename V::I D)
{
    const auto w = Floor256<V>(V::Mul(Floor256<V>(V::Mul(a, S)), sa));
    return V::Min(V::Sub(V::Add(D, w), Floor256<V>(V::Mul(w, D))), V::Set(255));
}

// Screen onto an opaque destination; pixels with Sa = 0 and the destination alpha byte are kept.
template <class V>
SIMD_FN void ScreenOntoOpaque(u8* d, const u8* s, int n, int a, std::uint32_t key)
{
    const auto av = V::Set(a);
    const auto zero = V::Set(0);
    const auto alphaByte = V::Set(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const auto sp = V::Load(s + 4 * i);
        const auto dp = V::Load(d + 4 * i);
        const Pixels<V> S = Split<V>(sp);
        const Pixels<V> D = Split<V>(dp);
        const auto out = V::Or(V::And(dp, alphaByte),
                               JoinColour<V>(ScreenByte<V>(av, S.a, S.b, D.b), ScreenByte<V>(av, S.a, S.g, D.g),
                                             ScreenByte<V>(av, S.a, S.r, D.r)));
        V::Store(d + 4 * i, V::Select(V::Eq(S.a, zero), dp, out));
    }
    ScalarRows().rows[kBlendScreenOntoOpaque](d + 4 * i, s + 4 * i, n - i, a, key);
}

template <class V>
SIMD_FN typename V::I Lerp(typename V::I p0, typename V::I p1, typename V::I q0, typename V::I q1, typename V::I fx,
                           typename V::I ifx, typename V::I fy, typename V::I ify)
{
    const auto t = Floor256<V>(V::Add(V::Mul(p0, ifx), V::Mul(p1, fx)));
    const auto u = Floor256<V>(V::Add(V::Mul(q0, ifx), V::Mul(q1, fx)));
    return Floor256<V>(V::Add(V::Mul(t, ify), V::Mul(u, fy)));
}

// One bilinear row: per pixel and byte, T = (P0 (256 - fx) + P1 fx) >> 8 on both rows, then
// (T (256 - fy) + U fy) >> 8, which equals the reference's signed-floor form.
template <class V>
SIMD_FN void Scale(u8* d, const u8* row0, const u8* row1, int n, std::int32_t x0, std::int32_t stepX, int fy,
                   int lastColumn)
{
    const auto c256 = V::Set(256);
    const auto byte = V::Set(255);
    const auto last = V::Set(lastColumn);
    const auto zero = V::Set(0);
    const auto one = V::Set(1);
    const auto fyv = V::Set(fy);
    const auto ify = V::Set(256 - fy);
    auto x = V::Add(V::Set(x0), V::LaneSteps(stepX));
    const auto advance = V::Set(stepX * V::kPixels);
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels, x = V::Add(x, advance)) {
        auto col0 = V::template Sra<16>(x);
        col0 = V::Select(V::Greater(zero, col0), zero, col0);
        col0 = V::Select(V::Greater(col0, last), last, col0);
        auto col1 = V::Add(col0, one);
        col1 = V::Select(V::Greater(col1, last), last, col1);
        const auto fx = V::And(V::template Sra<8>(x), byte);
        const auto ifx = V::Sub(c256, fx);
        const Pixels<V> p0 = Split<V>(V::Gather(row0, col0));
        const Pixels<V> p1 = Split<V>(V::Gather(row0, col1));
        const Pixels<V> q0 = Split<V>(V::Gather(row1, col0));
        const Pixels<V> q1 = Split<V>(V::Gather(row1, col1));
        const auto b = Lerp<V>(p0.b, p1.b, q0.b, q1.b, fx, ifx, fyv, ify);
        const auto g = Lerp<V>(p0.g, p1.g, q0.g, q1.g, fx, ifx, fyv, ify);
        const auto r = Lerp<V>(p0.r, p1.r, q0.r, q1.r, fx, ifx, fyv, ify);
        const auto alpha = Lerp<V>(p0.a, p1.a, q0.a, q1.a, fx, ifx, fyv, ify);
        V::Store(d + 4 * i, V::Or(JoinColour<V>(b, g, r), V::template Shl<24>(alpha)));
    }
    ScalarRows().scale(d + 4 * i, row0, row1, n - i, x0 + i * stepX, stepX, fy, lastColumn);
}

// TL wTL + TR wTR + BL wBL + BR wBR with the weights of MakeBilinearWeights, rounded once, taken
// as ((TL (256 - fx) + TR fx) (256 - fy) + (BL (256 - fx) + BR fx) fy + 32768) >> 16: the same
// integer sum, whose inner products stay below 65536 and whose row sums below 65536, so only the
// two outer products need the wide multiply.
template <class V>
SIMD_FN typename V::I Mix4(typename V::I tl, typename V::I tr, typename V::I bl, typename V::I br, typename V::I fx,
                           typename V::I ifx, typename V::I fy, typename V::I ify, typename V::I half)
{
    const auto t = V::Add(V::Mul(tl, ifx), V::Mul(tr, fx));
    const auto u = V::Add(V::Mul(bl, ifx), V::Mul(br, fx));
    return V::template Shr<16>(V::Add(V::Add(V::MulWide(t, ify), V::MulWide(u, fy)), half));
}

// The bilinear resample of the reference, lane by lane: the four neighbours are fetched per pixel,
// the weights and the sums of products are computed for every pixel of the step at once.
template <class V>
SIMD_FN void Resample(u8* d, const u8* pixels, std::int32_t pitch, int n, std::int32_t s0, std::int32_t r0,
                      std::int32_t stepS, std::int32_t stepR, bool opaque)
{
    constexpr int kLanes = V::kPixels;
    if (n < kLanes) {
        // Lane steps of a span this short may lie outside the int range.
        ScalarRows().resample(d, pixels, pitch, n, s0, r0, stepS, stepR, opaque);
        return;
    }
    const auto byte = V::Set(255);
    const auto c256 = V::Set(256);
    const auto half = V::Set(32768);
    const auto four = V::Set(4);
    const auto below = V::Set(pitch);
    const auto alphaByte = V::Set(static_cast<int>(0xFF000000u));
    auto s = V::Add(V::Set(s0), V::LaneSteps(stepS));
    auto r = V::Add(V::Set(r0), V::LaneSteps(stepR));
    // Wrapping adds: the step past the last whole group may leave the range and is never used.
    const auto advanceS = V::Set(static_cast<std::int32_t>(static_cast<std::uint32_t>(stepS) * kLanes));
    const auto advanceR = V::Set(static_cast<std::int32_t>(static_cast<std::uint32_t>(stepR) * kLanes));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes, s = V::Add(s, advanceS), r = V::Add(r, advanceR)) {
        const auto top = V::RowOffsets(V::template Shr<16>(r), V::template Shr<16>(s), pitch);
        const auto bottom = V::Add(top, below);
        const auto fx = V::And(V::template Shr<8>(s), byte);
        const auto fy = V::And(V::template Shr<8>(r), byte);
        const auto ifx = V::Sub(c256, fx);
        const auto ify = V::Sub(c256, fy);
        const Pixels<V> TL = Split<V>(V::GatherBytes(pixels, top));
        const Pixels<V> TR = Split<V>(V::GatherBytes(pixels, V::Add(top, four)));
        const Pixels<V> BL = Split<V>(V::GatherBytes(pixels, bottom));
        const Pixels<V> BR = Split<V>(V::GatherBytes(pixels, V::Add(bottom, four)));
        const auto colour = JoinColour<V>(Mix4<V>(TL.b, TR.b, BL.b, BR.b, fx, ifx, fy, ify, half),
                                          Mix4<V>(TL.g, TR.g, BL.g, BR.g, fx, ifx, fy, ify, half),
                                          Mix4<V>(TL.r, TR.r, BL.r, BR.r, fx, ifx, fy, ify, half));
        const auto alpha =
            opaque ? alphaByte : V::template Shl<24>(Mix4<V>(TL.a, TR.a, BL.a, BR.a, fx, ifx, fy, ify, half));
        V::Store(d + 4 * i, V::Or(colour, alpha));
    }
    ScalarRows().resample(d + 4 * i, pixels, pitch, n - i, static_cast<std::int32_t>(s0 + std::int64_t{i} * stepS),
                          static_cast<std::int32_t>(r0 + std::int64_t{i} * stepR), stepS, stepR, opaque);
}

template <class V>
RowTable MakeTable(const char* name)
{
    return RowTable{
        name,
        {
            AlphaOntoOpaque<V>,
            OpaqueSource<V>,
            Composite<V, NormalOpaqueOpacity>,
            NormalAlpha<V>,
            Composite<V, NormalAlphaOpacity>,
            Composite<V, AddOpaqueOpacity>,
            Composite<V, AddAlpha>,
            Composite<V, AddAlphaOpacity>,
            ScreenOntoOpaque<V>,
            Composite<V, ScreenOpaqueOpacity>,
            Composite<V, ScreenAlpha>,
            Composite<V, ScreenAlphaOpacity>,
            Composite<V, MultiplyOpaqueOpacity>,
            Composite<V, MultiplyAlpha>,
            Composite<V, MultiplyAlphaOpacity>,
            Composite<V, ColorKeyOpacity>,
            AlphaOntoOpaqueOpacity<V>,
        },
        Scale<V>,
        Resample<V>,
    };
}
