#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace solvane {

// The 20-byte SHA-1 digest (FIPS 180) of the bytes, in the digest's standard byte order.
// Also what pack archives derive their data keys with.
std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

// HMAC-SHA1 (RFC 2104, 64-byte block) of the message under the key, as Base64 (28 characters).
// Keys shorter than the 20-byte digest are refused with the empty result.
std::string HmacSha1(std::string_view key, std::string_view message);

}  // namespace solvane
