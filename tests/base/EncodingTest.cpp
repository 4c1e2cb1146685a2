/*
 * Tests encoding helpers: how many bytes a lead byte starts in three encodings, how a character at
 * the end of a buffer is clipped to the bytes left, and how text is cut at its first NUL.
 */
#include "base/Encoding.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

constexpr Encoding kSjis = Encoding::ShiftJis;
constexpr Encoding kEuc = Encoding::EucJp;
constexpr Encoding kUtf8 = Encoding::Utf8;

TEST(EncodingTest, LeadByteRuleGivesCharacterLengths)
{
    struct Case {
        unsigned char byte;
        Encoding encoding;
        std::size_t length;
    } cases[] = {
        {0x80, kSjis, 1}, {0x81, kSjis, 2}, {0x9F, kSjis, 2}, {0xA0, kSjis, 1}, {0xDF, kSjis, 1}, {0xE0, kSjis, 2},
        {0xFC, kSjis, 2}, {0xFD, kSjis, 1}, {0x5C, kSjis, 1}, {0x8E, kEuc, 2},  {0x8F, kEuc, 1},  {0xA0, kEuc, 1},
        {0xA1, kEuc, 2},  {0xF4, kEuc, 2},  {0xF5, kEuc, 1},  {0x7F, kUtf8, 1}, {0x80, kUtf8, 1}, {0xBF, kUtf8, 1},
        {0xC3, kUtf8, 2}, {0xE3, kUtf8, 3}, {0xF0, kUtf8, 4}, {0xFE, kUtf8, 7}, {0xFF, kUtf8, 8},
    };
    for (const Case& c : cases) {
        // On failure, the byte and the encoding's numeric value are printed.
        EXPECT_EQ(CharacterLength(c.byte, c.encoding), c.length)
            << "byte " << int(c.byte) << " encoding " << int(c.encoding);
    }
}

TEST(EncodingTest, CharacterAtTheEndIsCutToTheBytesLeft)
{
    // The lead byte at position 1 asks for two bytes but only one is left, so the length is
    // clipped to 1 and the character counts as cut off.
    EXPECT_EQ(CharacterLengthAt("a\x82", 1, kSjis), 1u);
    EXPECT_TRUE(IsCharacterCutOff("a\x82", 1, kSjis));
    EXPECT_EQ(CharacterLengthAt("\xE3\x81", 0, kUtf8), 2u);
    EXPECT_EQ(CharacterLengthAt("\x83\x5C", 0, kSjis), 2u);
    // A complete two-byte character is not cut off, even though its trail byte equals '\\'.
    EXPECT_FALSE(IsCharacterCutOff("\x83\x5C", 0, kSjis));
    // A position at the end gives length 0; a position past the end is not reported as cut off.
    EXPECT_EQ(CharacterLengthAt("ab", 2, kSjis), 0u);
    EXPECT_FALSE(IsCharacterCutOff("ab", 5, kSjis));
}

TEST(EncodingTest, TextEndsAtTheFirstNul)
{
    EXPECT_EQ(TextBeforeNul(std::string_view("ab\0c", 4)), "ab");
    EXPECT_EQ(TextBeforeNul("abc"), "abc");
}

}  // namespace
}  // namespace solvane
