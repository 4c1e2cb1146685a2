/*
 * Turns the build setting SOLVANE_PACK_INDEX_KEY_HEX into a 20-byte array at compile time and
 * hands it out by reference.
 */
#include "base/PackIndexKey.h"

#include <string_view>

namespace solvane {
namespace {

constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr bool IsValidKeyText(std::string_view hex)
{
    if (hex.size() != 40) {
        return false;
    }
    for (char c : hex) {
        if (HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::uint8_t, 20> ParseKey(std::string_view hex)
{
    std::array<std::uint8_t, 20> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Each byte comes from two digits, high digit first: "1f" gives 1*16 + 15 = 31.
        key[i] = static_cast<std::uint8_t>(HexDigitValue(hex[2 * i]) * 16 + HexDigitValue(hex[2 * i + 1]));
    }
    return key;
}

constexpr std::string_view kKeyText = SOLVANE_PACK_INDEX_KEY_HEX;
// A setting that is not exactly 40 hex digits stops the build here, so ParseKey never meets a bad
// digit.
static_assert(IsValidKeyText(kKeyText), "SOLVANE_PACK_INDEX_KEY must be 40 hexadecimal digits (20 bytes)");

constexpr std::array<std::uint8_t, 20> kKey = ParseKey(kKeyText);

}  // namespace

const std::array<std::uint8_t, 20>& PackIndexKey()
{
    return kKey;
}

}  // namespace solvane
