/*
 * Checks the Shift_JIS, UTF-8, UTF-16, JIS and EUC-JP conversions and the character-code guess on
 * short samples built from the byte constants below. Each constant pair holds the same characters
 * in two encodings, so one string is checked in both directions.
 */
#include "base/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane {
namespace {

using namespace std::string_literals;

// Shift_JIS bytes and the UTF-8 of the same characters (code points worked from the JIS rows:
// hiragana 0x829F + k is U+3041 + k, katakana 0x8340 + k is U+30A1 + k below 0x837F).
const std::string kSjisA = "\x82\xA0";  // U+3042
const std::string kUtf8A = "\xE3\x81\x82";
// The trail byte equals an ASCII sign, so the round trip fails if a converter reads it as a
// character of its own and not as the second half of the pair.
const std::string kSjisSo = "\x83\x5C";  // U+30BD, trail '\'
const std::string kUtf8So = "\xE3\x82\xBD";
const std::string kSjisZe = "\x83\x5B";  // U+30BC, trail '['
const std::string kUtf8Ze = "\xE3\x82\xBC";
const std::string kSjisHyou = "\x95\x5C";  // U+8868, trail '\'
const std::string kUtf8Hyou = "\xE8\xA1\xA8";

TEST(TextConversionTest, ShiftJisAndUtf8RoundTrip)
{
    // The lone backslash and bracket between the pairs must stay single ASCII bytes in both
    // directions.
    const std::string sjis = "a" + kSjisA + kSjisSo + "\\" + kSjisZe + "[" + kSjisHyou + "\xB1";
    const std::string utf8 = "a" + kUtf8A + kUtf8So + "\\" + kUtf8Ze + "[" + kUtf8Hyou + "\xEF\xBD\xB1";
    EXPECT_EQ(ShiftJisToUtf8(sjis), utf8);
    EXPECT_EQ(Utf8ToShiftJis(utf8), sjis);
    // Conversion stops at an embedded NUL, so the character after it is dropped.
    EXPECT_EQ(ShiftJisToUtf8(kSjisA + '\0' + kSjisA), kUtf8A);
}

TEST(TextConversionTest, BrokenTextNeverLeaksATrailByteAsAscii)
{
    EXPECT_EQ(ShiftJisToUtf8("ab\x83"), "ab?");
    // The pair the converter cannot map becomes one question mark together with its trail byte, so
    // no backslash appears before the x.
    EXPECT_EQ(ShiftJisToUtf8("\x85\x5C"
                             "x"),
              "?x");
    EXPECT_EQ(Utf8ToShiftJis("x\xE3\x81"), "x?");
    // Shift_JIS has no form for a code point above U+FFFF, so all four bytes become one question
    // mark.
    EXPECT_EQ(Utf8ToShiftJis("\xF0\x9F\x98\x80"), "?");
}

TEST(TextConversionTest, WideConversions)
{
    EXPECT_EQ(ShiftJisToWide(kSjisA + "a" + kSjisSo), u"\u3042a\u30BD");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(WideToUtf8(u"\u3042a\U0001F600"), kUtf8A + "a\xF0\x9F\x98\x80");
    // A lone high surrogate has no UTF-8 form: it becomes a question mark, and the character after
    // it is kept.
    EXPECT_EQ(WideToUtf8(u"\xD800"
                         u"a"),
              "?a");
    EXPECT_EQ(WideToUtf8(u""), "");
}

TEST(TextConversionTest, CharacterCodesConvertBetweenEachOther)
{
    const std::string euc = "\xA4\xA2"
                            "a";
    const std::string jis = "\x1B$B\x24\x22\x1B(Ba";
    EXPECT_EQ(ConvertCharacterCode(kSjisA + "a", CharacterCode::ShiftJis, CharacterCode::EucJp), euc);
    EXPECT_EQ(ConvertCharacterCode(euc, CharacterCode::EucJp, CharacterCode::Jis), jis);
    EXPECT_EQ(ConvertCharacterCode(jis, CharacterCode::Jis, CharacterCode::Utf8), kUtf8A + "a");
    EXPECT_EQ(ConvertCharacterCode(kUtf8A + "a", CharacterCode::Utf8, CharacterCode::ShiftJis), kSjisA + "a");
}

TEST(TextConversionTest, DetectsTheCharacterCode)
{
    // Pure ASCII counts as UTF-8, as does a UTF-8 sequence cut off at the end. A character that
    // starts at offset kDetectionBytes lies outside the sample, so that text reads as ASCII and is
    // reported as UTF-8.
    struct Case {
        std::string text;
        CharacterCode code;
    } cases[] = {
        {"plain ascii", CharacterCode::Utf8},
        {"\x1B$B\x24\x22\x1B(B", CharacterCode::Jis},
        {kUtf8A + kUtf8So, CharacterCode::Utf8},
        {kSjisA + kSjisSo + kSjisHyou, CharacterCode::ShiftJis},
        {"\xA4\xA2\xA4\xA4", CharacterCode::EucJp},  // also readable as four half-width kana
        {"\xB4\xC1\xBB\xFA", CharacterCode::EucJp},  // two kanji
        {"\xE3\x81", CharacterCode::Utf8},  // cut off by the end of the sample
        {std::string(kDetectionBytes - 1, 'a') + kUtf8A, CharacterCode::Utf8},
        {std::string(kDetectionBytes, 'a') + kSjisA, CharacterCode::Utf8},  // beyond the sample
    };
    for (const Case& c : cases) {
        // Only the first 16 bytes are printed, so the long samples do not flood a failure message.
        EXPECT_EQ(DetectCharacterCode(c.text), c.code) << testing::PrintToString(c.text.substr(0, 16));
    }
}

}  // namespace
}  // namespace solvane
