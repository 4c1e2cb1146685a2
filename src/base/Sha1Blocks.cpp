/*
 * Implements the SHA-1 block compression in two ways and picks one at run time. Sha1BlocksScalar
 * is portable; Sha1BlocksSha, built only on x86, runs the same 80 rounds with the SHA, SSSE3 and
 * SSE4.1 instructions. HasShaExtensions asks CPUID whether the processor has these, and
 * Sha1BlocksAccelerated caches that answer. Sha1Blocks caches the chosen function pointer in a
 * function-local static, so the choice is made once. Neither path pads: count is a number of whole
 * 64-byte blocks.
 */
#include "base/Sha1Blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SOLVANE_SHA1_X86 1
#endif

namespace solvane {
namespace {

std::uint32_t RotateLeft(std::uint32_t value, int bits)
{
    // Called only with 1, 5 and 30, which keeps both shift counts between 1 and 31; a count of 0
    // would shift by 32.
    return (value << bits) | (value >> (32 - bits));
}

#ifdef SOLVANE_SHA1_X86
// Pack indexes of several megabytes are hashed on their first load; the SHA instructions do it
// several times faster than the scalar rounds.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksSha(std::uint32_t state[5], const std::uint8_t* blocks,
                                                               std::size_t count)
{
    // The same shuffle control is applied to every 16-byte load of a block, putting the message
    // words in the form the SHA instructions work on.
    const __m128i kByteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // The same lane shuffle is applied again at the final store, so the four words go back to
    // state[0] to state[3] in their own order.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E is held in the top lane of e0 and is read back from lane 3 at the end.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i msg0;
    __m128i msg1;
    __m128i msg2;
    __m128i msg3;
    for (const std::uint8_t* block = blocks; count > 0; --count, block += 64) {
        // The state from before the block is kept for the additions that end each block's
        // compression.
        const __m128i abcdBefore = abcd;
        const __m128i eBefore = e0;
        // Rounds 0 to 3
        msg0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 0)), kByteOrder);
        e0 = _mm_add_epi32(e0, msg0);
        e1 = abcd;
        // Each sha1rnds4 runs four rounds. Its last argument picks the round function and
        // constant: 0 for rounds 0-19, 1 for 20-39, 2 for 40-59, 3 for 60-79. e0 and e1 alternate,
        // one feeding the next four rounds while the other takes abcd to derive the following E.
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Rounds 4 to 7
        msg1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), kByteOrder);
        e1 = _mm_sha1nexte_epu32(e1, msg1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        // sha1msg1, the XOR and sha1msg2 build the message schedule four words at a time,
        // interleaved with the rounds that use earlier words; msg0 to msg3 rotate as a window over
        // the latest sixteen words.
        msg0 = _mm_sha1msg1_epu32(msg0, msg1);
        // Rounds 8 to 11
        msg2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), kByteOrder);
        e0 = _mm_sha1nexte_epu32(e0, msg2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        msg1 = _mm_sha1msg1_epu32(msg1, msg2);
        msg0 = _mm_xor_si128(msg0, msg2);
        // Rounds 12 to 15
        msg3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), kByteOrder);
        e1 = _mm_sha1nexte_epu32(e1, msg3);
        e0 = abcd;
        msg0 = _mm_sha1msg2_epu32(msg0, msg3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        msg2 = _mm_sha1msg1_epu32(msg2, msg3);
        msg1 = _mm_xor_si128(msg1, msg3);
        // Rounds 16 to 19
        e0 = _mm_sha1nexte_epu32(e0, msg0);
        e1 = abcd;
        msg1 = _mm_sha1msg2_epu32(msg1, msg0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        msg3 = _mm_sha1msg1_epu32(msg3, msg0);
        msg2 = _mm_xor_si128(msg2, msg0);
        // Rounds 20 to 23
        e1 = _mm_sha1nexte_epu32(e1, msg1);
        e0 = abcd;
        msg2 = _mm_sha1msg2_epu32(msg2, msg1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        msg0 = _mm_sha1msg1_epu32(msg0, msg1);
        msg3 = _mm_xor_si128(msg3, msg1);
        // Rounds 24 to 27
        e0 = _mm_sha1nexte_epu32(e0, msg2);
        e1 = abcd;
        msg3 = _mm_sha1msg2_epu32(msg3, msg2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
        msg1 = _mm_sha1msg1_epu32(msg1, msg2);
        msg0 = _mm_xor_si128(msg0, msg2);
        // Rounds 28 to 31
        e1 = _mm_sha1nexte_epu32(e1, msg3);
        e0 = abcd;
        msg0 = _mm_sha1msg2_epu32(msg0, msg3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        msg2 = _mm_sha1msg1_epu32(msg2, msg3);
        msg1 = _mm_xor_si128(msg1, msg3);
        // Rounds 32 to 35
        e0 = _mm_sha1nexte_epu32(e0, msg0);
        e1 = abcd;
        msg1 = _mm_sha1msg2_epu32(msg1, msg0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
        msg3 = _mm_sha1msg1_epu32(msg3, msg0);
        msg2 = _mm_xor_si128(msg2, msg0);
        // Rounds 36 to 39
        e1 = _mm_sha1nexte_epu32(e1, msg1);
        e0 = abcd;
        msg2 = _mm_sha1msg2_epu32(msg2, msg1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        msg0 = _mm_sha1msg1_epu32(msg0, msg1);
        msg3 = _mm_xor_si128(msg3, msg1);
        // Rounds 40 to 43
        e0 = _mm_sha1nexte_epu32(e0, msg2);
        e1 = abcd;
        msg3 = _mm_sha1msg2_epu32(msg3, msg2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        msg1 = _mm_sha1msg1_epu32(msg1, msg2);
        msg0 = _mm_xor_si128(msg0, msg2);
        // Rounds 44 to 47
        e1 = _mm_sha1nexte_epu32(e1, msg3);
        e0 = abcd;
        msg0 = _mm_sha1msg2_epu32(msg0, msg3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
        msg2 = _mm_sha1msg1_epu32(msg2, msg3);
        msg1 = _mm_xor_si128(msg1, msg3);
        // Rounds 48 to 51
        e0 = _mm_sha1nexte_epu32(e0, msg0);
        e1 = abcd;
        msg1 = _mm_sha1msg2_epu32(msg1, msg0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        msg3 = _mm_sha1msg1_epu32(msg3, msg0);
        msg2 = _mm_xor_si128(msg2, msg0);
        // Rounds 52 to 55
        e1 = _mm_sha1nexte_epu32(e1, msg1);
        e0 = abcd;
        msg2 = _mm_sha1msg2_epu32(msg2, msg1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
        msg0 = _mm_sha1msg1_epu32(msg0, msg1);
        msg3 = _mm_xor_si128(msg3, msg1);
        // Rounds 56 to 59
        e0 = _mm_sha1nexte_epu32(e0, msg2);
        e1 = abcd;
        msg3 = _mm_sha1msg2_epu32(msg3, msg2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        msg1 = _mm_sha1msg1_epu32(msg1, msg2);
        msg0 = _mm_xor_si128(msg0, msg2);
        // Rounds 60 to 63
        e1 = _mm_sha1nexte_epu32(e1, msg3);
        e0 = abcd;
        msg0 = _mm_sha1msg2_epu32(msg0, msg3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        msg2 = _mm_sha1msg1_epu32(msg2, msg3);
        msg1 = _mm_xor_si128(msg1, msg3);
        // Rounds 64 to 67
        e0 = _mm_sha1nexte_epu32(e0, msg0);
        e1 = abcd;
        msg1 = _mm_sha1msg2_epu32(msg1, msg0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        msg3 = _mm_sha1msg1_epu32(msg3, msg0);
        msg2 = _mm_xor_si128(msg2, msg0);
        // Rounds 68 to 71
        e1 = _mm_sha1nexte_epu32(e1, msg1);
        e0 = abcd;
        msg2 = _mm_sha1msg2_epu32(msg2, msg1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        // The schedule steps thin out here because no words past round 79 are needed.
        msg3 = _mm_xor_si128(msg3, msg1);
        // Rounds 72 to 75
        e0 = _mm_sha1nexte_epu32(e0, msg2);
        e1 = abcd;
        msg3 = _mm_sha1msg2_epu32(msg3, msg2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        // Rounds 76 to 79
        e1 = _mm_sha1nexte_epu32(e1, msg3);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        // sha1nexte adds the rotated final A into the saved E, which adds E's value from before
        // the block; abcd gets the same addition for the other four words.
        e0 = _mm_sha1nexte_epu32(e0, eBefore);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool HasShaExtensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // CPUID leaf 1 reports SSSE3 and SSE4.1 in ECX, and leaf 7 subleaf 0 reports SHA in EBX. All
    // three are needed because the target attribute lets the compiler use them.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) {
        return false;
    }
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}
#endif

}  // namespace

void Sha1BlocksScalar(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count)
{
    for (const std::uint8_t* block = blocks; count > 0; --count, block += 64) {
        // w is the 80-word schedule: the block's sixteen big-endian words, then each further word
        // as the XOR of four earlier ones rotated left by one.
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
        }
        for (int i = 16; i < 80; ++i) {
            w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // round shifts the five working words down one place: b rotated by 30 becomes c, and the
        // new value enters at a.
        auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
            const std::uint32_t next = RotateLeft(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = RotateLeft(b, 30);
            b = a;
            a = next;
        };
        // Rounds 0-19 choose bits of c or d by b, rounds 40-59 take the majority of b, c and d,
        // and rounds 20-39 and 60-79 use parity; each stage has its own constant.
        for (int i = 0; i < 20; ++i) {
            round((b & c) | (~b & d), 0x5A827999, w[i]);
        }
        for (int i = 20; i < 40; ++i) {
            round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
        }
        for (int i = 40; i < 60; ++i) {
            round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
        }
        for (int i = 60; i < 80; ++i) {
            round(b ^ c ^ d, 0xCA62C1D6, w[i]);
        }
        // The working words are added into the state after each block, so the blocks chain in
        // order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

Sha1BlockFunction Sha1BlocksAccelerated()
{
#ifdef SOLVANE_SHA1_X86
    // A function-local static is initialised once and thread-safely, so CPUID runs only on the
    // first call.
    static const bool available = HasShaExtensions();
    return available ? &Sha1BlocksSha : nullptr;
#else
    return nullptr;
#endif
}

Sha1BlockFunction Sha1Blocks()
{
    // Sha1BlocksAccelerated is called twice here, but its own static limits CPUID to one run;
    // without SHA support the scalar path is chosen.
    static const Sha1BlockFunction chosen = Sha1BlocksAccelerated() ? Sha1BlocksAccelerated() : &Sha1BlocksScalar;
    return chosen;
}

}  // namespace solvane
