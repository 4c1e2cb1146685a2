/*
 * Checks SHA-1 digests against known hex vectors and checks HmacSha1, whose result is the Base64
 * text of the 20-byte MAC, against known digests. Each expected digest is turned from hex into raw
 * bytes with FromHex and then into Base64 with Base64Encode before comparing. Further tests show
 * that keys shorter than 20 bytes give an empty string. They also show that only keys longer than
 * one 64-byte block are replaced by their digest. The two helpers only convert between hex text
 * and raw bytes to build the expectations.
 */
#include "base/HmacSha1.h"

#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane {
namespace {

// Turns each pair of hex digits into one byte. The loop runs only while two digits remain, so an
// odd trailing digit is dropped. A pair with no leading hex digit makes std::stoi throw, so the
// inputs must be pure hex.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Prints each digest byte as two lowercase hex digits, high nibble first. For example, byte 0xA9
// becomes "a9", so the 20-byte digest gives 40 characters that compare directly with the vectors.
std::string Sha1Hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : Sha1(bytes)) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

TEST(HmacSha1Test, Sha1MatchesTheFipsVectors)
{
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes spans thousands of 64-byte blocks, so this covers the long multi-block path
    // rather than a single final block.
    EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Lengths around the padding boundary: 55 bytes fit one block, 56 need a second.
    EXPECT_EQ(Sha1Hex(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(Sha1Hex(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

// RFC 2202 test cases whose keys are 20 bytes or longer; digests as the RFC prints them.
TEST(HmacSha1Test, MatchesTheRfc2202Vectors)
{
    const struct {
        std::string key;
        std::string message;
        std::string digestHex;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        // The message is streamed after the check so a failure names the case it came from.
        EXPECT_EQ(HmacSha1(c.key, c.message), Base64Encode(FromHex(c.digestHex))) << c.message;
    }
    // b6 17 31 -> 101101 100001 011100 110001 -> "thcx"
    EXPECT_EQ(HmacSha1(std::string(20, '\x0b'), "Hi There"), "thcxhlUFcmTii8C2+zeMjvFGvgA=");
}

// Nineteen bytes is refused and twenty accepted, so the limit sits exactly at the digest size.
TEST(HmacSha1Test, KeysShorterThanTheDigestAreRefused)
{
    const std::string key19(19, 'k');
    EXPECT_EQ(HmacSha1(key19, "message"), "");
    EXPECT_EQ(HmacSha1("Jefe", "what do ya want for nothing?"), "");
    // The empty key is refused like any other short key, whatever the message is.
    EXPECT_EQ(HmacSha1("", ""), "");
    const std::string result = HmacSha1(key19 + "k", "message");
    // The 20-byte MAC encodes to seven Base64 groups of four, 28 characters in all. The last group
    // holds only two bytes, so it ends in one '='.
    EXPECT_EQ(result.size(), 28u);
    EXPECT_EQ(result.back(), '=');
}

TEST(HmacSha1Test, OnlyKeysLongerThanOneBlockAreHashedFirst)
{
    // A 64-byte key is padded with nothing; hashing it first would give another result.
    const std::string key(64, 'k');
    const auto hashed = Sha1(key);
    EXPECT_NE(HmacSha1(key, "m"), HmacSha1(std::string(hashed.begin(), hashed.end()), "m"));
    // A 65-byte key is replaced by its digest, which the 20-byte minimum then accepts.
    const std::string longKey(65, 'k');
    const auto longHashed = Sha1(longKey);
    EXPECT_EQ(HmacSha1(longKey, "m"), HmacSha1(std::string(longHashed.begin(), longHashed.end()), "m"));
}

}  // namespace
}  // namespace solvane
