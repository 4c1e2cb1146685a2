/*
 * Computes SHA-1 digests with Boost and builds a Base64-encoded HMAC-SHA1 from them. Finish turns
 * Boost's digest into 20 bytes whatever the width of its elements, so both functions work with
 * either digest layout.
 */
#include "app/HmacSha1.h"

#include "app/Base64.h"

#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <type_traits>

namespace solvane {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kDigestSize = 20;

// Both digest layouts give the same 20 bytes. In the word layout, byte 5 is bits 23..16 of word 1.
std::array<std::uint8_t, kDigestSize> Finish(boost::uuids::detail::sha1& hasher)
{
    boost::uuids::detail::sha1::digest_type digest;
    hasher.get_digest(digest);
    std::array<std::uint8_t, kDigestSize> bytes{};
    using Element = std::remove_all_extents_t<boost::uuids::detail::sha1::digest_type>;
    if constexpr (sizeof(Element) == 4) {
        // Older Boost hands out five 32-bit words; the digest is their big-endian bytes.
        for (std::size_t i = 0; i < kDigestSize; ++i) {
            bytes[i] = static_cast<std::uint8_t>(digest[i / 4] >> (24 - 8 * (i % 4)));
        }
    } else {
        for (std::size_t i = 0; i < kDigestSize; ++i) {
            bytes[i] = static_cast<std::uint8_t>(digest[i]);
        }
    }
    return bytes;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes)
{
    boost::uuids::detail::sha1 hasher;
    hasher.process_bytes(bytes.data(), bytes.size());
    return Finish(hasher);
}

std::string HmacSha1(std::string_view key, std::string_view message)
{
    // A key shorter than 20 bytes gives an empty string instead of a code.
    if (key.size() < kDigestSize) {
        return {};
    }
    std::array<std::uint8_t, kBlockSize> block{};
    // A key longer than the 64-byte block is hashed down to 20 bytes first. Every key is then
    // zero-padded to 64 bytes.
    if (key.size() > kBlockSize) {
        const auto digest = Sha1(key);
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kBlockSize> pad{};
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        // The inner pad is the key block XOR 0x36 and is hashed ahead of the message. The outer
        // pad, XOR 0x5C, then hashes the inner digest.
        pad[i] = block[i] ^ 0x36;
    }
    boost::uuids::detail::sha1 inner;
    inner.process_bytes(pad.data(), pad.size());
    inner.process_bytes(message.data(), message.size());
    const auto innerDigest = Finish(inner);

    for (std::size_t i = 0; i < kBlockSize; ++i) {
        pad[i] = block[i] ^ 0x5C;
    }
    boost::uuids::detail::sha1 outer;
    outer.process_bytes(pad.data(), pad.size());
    outer.process_bytes(innerDigest.data(), innerDigest.size());
    const auto digest = Finish(outer);
    return Base64Encode(digest.data(), digest.size());
}

}  // namespace solvane
