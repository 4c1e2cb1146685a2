/*
 * Implements SHA-1 with a streaming hasher and builds HMAC-SHA1 on it, returning the tag as
 * Base64. The hasher buffers partial input and hands whole 64-byte blocks to the block function
 * from Sha1Blocks. Finish pads the input and appends its length, and each hasher here is finished
 * once and then dropped. HmacSha1 runs one hasher over the key XOR 0x36 followed by the message. A
 * second hasher then runs over the key XOR 0x5C followed by that inner digest.
 */
#include "base/HmacSha1.h"

#include "base/Base64.h"
#include "base/Sha1Blocks.h"

#include <algorithm>
#include <cstring>

namespace solvane {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kDigestSize = 20;

// SHA-1 (FIPS 180-4), fed whole blocks at a time.
class Sha1Hasher {
public:
    // First completes any partly filled buffer and hashes it once full, then hashes as many whole
    // blocks as possible straight from the input, then keeps the remainder. Example: with 10 bytes
    // buffered and 150 passed in, 54 complete the buffer, the next 64 form one whole block, and 32
    // stay buffered.
    void Update(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_length += size;
        if (m_buffered > 0) {
            const std::size_t take = std::min(size, kBlockSize - m_buffered);
            std::memcpy(m_buffer + m_buffered, bytes, take);
            m_buffered += take;
            bytes += take;
            size -= take;
            if (m_buffered < kBlockSize) {
                return;
            }
            m_blocks(m_state, m_buffer, 1);
            m_buffered = 0;
        }
        const std::size_t whole = size / kBlockSize;
        if (whole > 0) {
            m_blocks(m_state, bytes, whole);
            bytes += whole * kBlockSize;
            size -= whole * kBlockSize;
        }
        std::memcpy(m_buffer, bytes, size);
        m_buffered = size;
    }

    std::array<std::uint8_t, kDigestSize> Finish()
    {
        // The bit count is taken before the padding Updates below add to m_length. Padding brings
        // the buffered bytes to 56 mod 64, so that the 8-byte big-endian length ends a block.
        // Example: 20 buffered bytes get 36 bytes of padding, while 60 get 60 and spill into a
        // second block.
        const std::uint64_t bits = static_cast<std::uint64_t>(m_length) * 8;
        std::uint8_t padding[kBlockSize + 8] = {0x80};
        const std::size_t padLength = (m_buffered < 56 ? 56 : 120) - m_buffered;
        std::uint8_t lengthBytes[8];
        for (int i = 0; i < 8; ++i) {
            lengthBytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        }
        Update(padding, padLength);
        Update(lengthBytes, 8);
        std::array<std::uint8_t, kDigestSize> digest{};
        for (std::size_t i = 0; i < kDigestSize; ++i) {
            // Each state word is written out most significant byte first.
            digest[i] = static_cast<std::uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
        }
        return digest;
    }

private:
    Sha1BlockFunction m_blocks = Sha1Blocks();
    std::uint32_t m_state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint8_t m_buffer[kBlockSize] = {};
    std::size_t m_buffered = 0;
    std::size_t m_length = 0;
};

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes)
{
    Sha1Hasher hasher;
    hasher.Update(bytes.data(), bytes.size());
    return hasher.Finish();
}

std::string HmacSha1(std::string_view key, std::string_view message)
{
    if (key.size() < kDigestSize) {
        return {};
    }
    std::array<std::uint8_t, kBlockSize> block{};
    // Keys longer than the block are hashed down to 20 bytes. Shorter keys are padded to 64 bytes
    // with the zeros of the value-initialised block.
    if (key.size() > kBlockSize) {
        const auto digest = Sha1(key);
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kBlockSize> pad{};
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        pad[i] = block[i] ^ 0x36;
    }
    Sha1Hasher inner;
    inner.Update(pad.data(), pad.size());
    inner.Update(message.data(), message.size());
    const auto innerDigest = inner.Finish();

    for (std::size_t i = 0; i < kBlockSize; ++i) {
        pad[i] = block[i] ^ 0x5C;
    }
    Sha1Hasher outer;
    outer.Update(pad.data(), pad.size());
    outer.Update(innerDigest.data(), innerDigest.size());
    const auto digest = outer.Finish();
    return Base64Encode(digest.data(), digest.size());
}

}  // namespace solvane
