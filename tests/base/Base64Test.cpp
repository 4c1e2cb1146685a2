/*
 * Checks Base64Encode against the RFC 4648 vectors, with padding after one or two leftover bytes,
 * the '+' and '/' letters, zero bytes inside the input, the pointer-and-length form called with
 * null and 0, and long output that stays one unbroken line.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane {
namespace {

using namespace std::string_literals;

TEST(Base64Test, EncodesTheRfc4648Vectors)
{
    // The "s" suffix keeps all three zero bytes in "\0\0\0"s; a plain literal would end at the
    // first one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"\xFB\xFF", "+/8="},  // 111110 111111 1111+00: the last two letters of the alphabet
        {"\0\0\0"s, "AAAA"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text) << testing::PrintToString(bytes);
    }
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
}

TEST(Base64Test, LongInputHasNoLineBreaks)
{
    // 114 bytes form 38 groups of 3, giving 152 letters with no padding and no line break; zero
    // bytes encode as 'A'.
    EXPECT_EQ(Base64Encode(std::string(114, '\0')), std::string(152, 'A'));
}

}  // namespace
}  // namespace solvane
