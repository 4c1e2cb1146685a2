/*
 * Encodes bytes as padded Base64 text, turning each group of three input bytes into four alphabet
 * characters, then encoding a one- or two-byte tail and padding it with "=".
 */
#include "base/Base64.h"

#include <cstdint>

namespace solvane {

std::string Base64Encode(const void* bytes, std::size_t count)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::string out;
    // Four characters for every started group of three bytes, so 5 bytes reserve (5 + 2) / 3 * 4 =
    // 8.
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const std::size_t left = count - i;
    if (left > 0) {
        // The last group is filled with zero bits, then padded to four characters.
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (left == 2 ? std::uint32_t{in[i + 1]} << 8 : 0u);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        // With one byte left, only two characters carry bits and two "=" follow, so "M" gives
        // "TQ=="; with two bytes left, three characters and one "=".
        out += left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    return Base64Encode(bytes.data(), bytes.size());
}

}  // namespace solvane
