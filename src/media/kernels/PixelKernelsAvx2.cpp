// The pixel kernels on AVX2: eight pixels per step. Every function here carries the AVX2 target
// attribute and has internal linkage, so nothing from this file runs on a processor without it.
#include "media/kernels/PixelKernelRows.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

namespace solvane::pixel_rows {
namespace {

// Each helper carries the AVX2 target and is inline, so the shared template code expanded below
// compiles to these instructions inside the AVX2-only functions.
#define SIMD_FN __attribute__((target("avx2"))) inline

// Adapter the shared template code is written against: 32-bit integer and float lanes over 4-byte
// pixels.
struct VAvx2 {
    using I = __m256i;
    using F = __m256;
    static constexpr int kPixels = 8;

    SIMD_FN static I Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    SIMD_FN static void Store(std::uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    SIMD_FN static I Set(int v) { return _mm256_set1_epi32(v); }
    SIMD_FN static F SetF(float v) { return _mm256_set1_ps(v); }
    SIMD_FN static I And(I a, I b) { return _mm256_and_si256(a, b); }
    SIMD_FN static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    SIMD_FN static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    SIMD_FN static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    // Exact for lanes whose product stays below 65536 (upper halves zero).
    SIMD_FN static I Mul(I a, I b) { return _mm256_mullo_epi16(a, b); }
    // The whole 32-bit product of lanes below 65536.
    SIMD_FN static I MulWide(I a, I b) { return _mm256_mullo_epi32(a, b); }
    SIMD_FN static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
    template <int n>
    SIMD_FN static I Shr(I a)
    {
        return _mm256_srli_epi32(a, n);
    }
    template <int n>
    SIMD_FN static I Sra(I a)
    {
        return _mm256_srai_epi32(a, n);
    }
    template <int n>
    SIMD_FN static I Shl(I a)
    {
        return _mm256_slli_epi32(a, n);
    }
    SIMD_FN static I Eq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    SIMD_FN static I Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    // Takes a where the mask is set and b elsewhere. blendv tests only each byte's top bit, so
    // masks must be whole-lane all-ones or zero, as Eq, Greater and LessF give.
    SIMD_FN static I Select(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
    SIMD_FN static F ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
    // Truncates toward zero, like the scalar static_cast to int.
    SIMD_FN static I Trunc(F a) { return _mm256_cvttps_epi32(a); }
    SIMD_FN static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    SIMD_FN static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    SIMD_FN static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    // Ordered compare, so a NaN lane compares false.
    SIMD_FN static I LessF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    // Lane k gets k * step (step 3 gives 0, 3, ..., 21), with the low 32 bits of each product
    // kept.
    SIMD_FN static I LaneSteps(std::int32_t step)
    {
        return _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    // Byte offset of each lane's pixel, row * pitch + column * 4, computed in 32 bits; hence the
    // resample rule that the source stays below 2 GiB.
    SIMD_FN static I RowOffsets(I rows, I columns, std::int32_t pitch)
    {
        return _mm256_add_epi32(_mm256_mullo_epi32(rows, _mm256_set1_epi32(pitch)), _mm256_slli_epi32(columns, 2));
    }
    // Scale 1: offsets are in bytes, and each lane loads the 4 bytes starting there.
    SIMD_FN static I GatherBytes(const std::uint8_t* base, I offsets)
    {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offsets, 1);
    }
    // Scale 4: columns count whole pixels within one row.
    SIMD_FN static I Gather(const std::uint8_t* row, I columns)
    {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), columns, 4);
    }
};

#include "media/kernels/PixelKernelsSimd.inl"

#undef SIMD_FN

}  // namespace

const RowTable* Avx2Rows()
{
    // Checked at run time, so a processor without AVX2 gets null and ActiveRows falls back to the
    // next table.
    if (!__builtin_cpu_supports("avx2")) {
        return nullptr;
    }
    // Built on first use, and only once the check has passed.
    static const RowTable table = MakeTable<VAvx2>("avx2");
    return &table;
}

}  // namespace solvane::pixel_rows

#else

namespace solvane::pixel_rows {
// Builds that are not x86-64 have no AVX2 table.
const RowTable* Avx2Rows()
{
    return nullptr;
}
}  // namespace solvane::pixel_rows

#endif
