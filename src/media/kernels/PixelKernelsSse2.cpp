// The pixel kernels on SSE2, the x86-64 baseline: four pixels per step.
#include "media/kernels/PixelKernelRows.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

namespace solvane::pixel_rows {
namespace {

// SIMD_FN is defined only around the include of PixelKernelsSimd.inl below and is undefined right
// after it, so its meaning stays inside this file.
#define SIMD_FN inline

struct VSse2 {
    using I = __m128i;
    using F = __m128;
    static constexpr int kPixels = 4;

    // Unaligned load of 16 bytes, which is four pixels, so p needs no 16-byte alignment; Store
    // below writes the same way.
    static I Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static I Set(int v) { return _mm_set1_epi32(v); }
    static F SetF(float v) { return _mm_set1_ps(v); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    // Exact for lanes whose product stays below 65536 (upper halves zero).
    static I Mul(I a, I b) { return _mm_mullo_epi16(a, b); }
    // The whole 32-bit product of lanes below 65536: low and high halves of the 16-bit product.
    static I MulWide(I a, I b)
    {
        // Each lane's upper 16 bits are zero, so only the low 16-bit element matters. mullo gives
        // the low half of its product and mulhi_epu16 the high half, shifted up into the lane.
        // Example: 300 * 300 = 90000 = 0x15F90, so the low half is 0x5F90, the high half is 0x1,
        // and OR gives 0x00015F90.
        return _mm_or_si128(_mm_mullo_epi16(a, b), _mm_slli_epi32(_mm_mulhi_epu16(a, b), 16));
    }
    // For non-negative lanes below 32768.
    static I Min(I a, I b) { return _mm_min_epi16(a, b); }
    template <int n>
    static I Shr(I a)
    {
        // Logical shift fills with zeros. Sra below copies the sign bit instead: -8 gives -4 with
        // Sra, but a large positive value with Shr.
        return _mm_srli_epi32(a, n);
    }
    template <int n>
    static I Sra(I a)
    {
        return _mm_srai_epi32(a, n);
    }
    template <int n>
    static I Shl(I a)
    {
        return _mm_slli_epi32(a, n);
    }
    // Eq, Greater and LessF give all-ones lanes where true and zero elsewhere, which is the mask
    // form Select needs. Greater compares as signed.
    static I Eq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I Greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    // A bitwise blend: lanes are taken whole only when the mask lane is all ones or all zeros.
    static I Select(I mask, I a, I b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static F ToFloat(I a) { return _mm_cvtepi32_ps(a); }
    // Truncates toward zero: 2.9 becomes 2, and -2.9 becomes -2.
    static I Trunc(F a) { return _mm_cvttps_epi32(a); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static I LessF(F a, F b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    // Lane 0 gets 0, then one more step per lane; step 3 gives 0, 3, 6, 9.
    static I LaneSteps(std::int32_t step) { return _mm_setr_epi32(0, step, 2 * step, 3 * step); }
    // Byte offsets row * pitch + column * 4 (no 32-bit multiply in SSE2).
    static I RowOffsets(I rows, I columns, std::int32_t pitch)
    {
        // Lanes are spilled to aligned arrays and combined in scalar code. Example: row 2, column
        // 5, pitch 640 gives 1280 + 20 = 1300.
        alignas(16) std::int32_t r[4];
        alignas(16) std::int32_t c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(r), rows);
        _mm_store_si128(reinterpret_cast<__m128i*>(c), columns);
        return _mm_setr_epi32(r[0] * pitch + c[0] * 4, r[1] * pitch + c[1] * 4, r[2] * pitch + c[2] * 4,
                              r[3] * pitch + c[3] * 4);
    }
    // The four bytes at each byte offset.
    static I GatherBytes(const std::uint8_t* base, I offsets)
    {
        alignas(16) std::int32_t o[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o), offsets);
        std::uint32_t w[4];
        for (int k = 0; k < 4; ++k) {
            // memcpy reads four bytes at any byte offset, so offsets need no alignment.
            __builtin_memcpy(&w[k], base + o[k], 4);
        }
        return _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                              static_cast<int>(w[3]));
    }
    static I Gather(const std::uint8_t* row, I columns)
    {
        alignas(16) std::int32_t c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), columns);
        std::uint32_t w[4];
        for (int k = 0; k < 4; ++k) {
            // Columns count pixels, so each one is four bytes.
            __builtin_memcpy(&w[k], row + c[k] * 4, 4);
        }
        return _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                              static_cast<int>(w[3]));
    }
};

#include "media/kernels/PixelKernelsSimd.inl"

#undef SIMD_FN

}  // namespace

const RowTable* Sse2Rows()
{
    // A function-local static is built once on the first call, and C++ makes that initialisation
    // thread-safe. Every call returns the same table.
    static const RowTable table = MakeTable<VSse2>("sse2");
    return &table;
}

}  // namespace solvane::pixel_rows

#else

namespace solvane::pixel_rows {
const RowTable* Sse2Rows()
{
    // Builds for other targets have no SSE2 table and return nullptr.
    return nullptr;
}
}  // namespace solvane::pixel_rows

#endif
