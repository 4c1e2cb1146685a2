/*
 * Tests the byte-level text helpers that walk a string one character at a time in Shift_JIS,
 * EUC-JP or UTF-8. Because of this walk, a count, substring, case change, search, replacement or
 * split lands only on character boundaries. The kSo, kHyou, kZe and kPo constants are two-byte
 * Shift_JIS characters whose second byte equals an ASCII delimiter, so a plain byte scan would
 * match inside them. The first NUL ends the text for counting, case change, search and split, but
 * ReplaceAll carries on past it. ToHexString and the URL encoder and decoder are checked at the
 * end.
 */
#include "base/MultibyteText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using namespace std::string_literals;

constexpr Encoding kSjis = Encoding::ShiftJis;
constexpr Encoding kEuc = Encoding::EucJp;
constexpr Encoding kUtf8 = Encoding::Utf8;

// Shift_JIS characters whose trail byte equals an ASCII delimiter.
const std::string kSo = "\x83\x5C";  // katakana so, trail '\'
const std::string kHyou = "\x95\x5C";  // kanji hyou, trail '\'
const std::string kZe = "\x83\x5B";  // katakana ze, trail '['
const std::string kPo = "\x83\x7C";  // katakana po, trail '|'

// Under EUC-JP, 0x8E joins the following byte into one character, while 0x8F is counted alone
// before the A1 A1 pair. Under UTF-8, a sequence cut short by the end adds nothing, and each stray
// high byte counts as one.
TEST(MultibyteTextTest, CountCharacters)
{
    struct Case {
        std::string text;
        Encoding encoding;
        int count;
    } cases[] = {
        {"", kSjis, 0},
        {"\x82\xA0" + kSo + "a", kSjis, 3},
        {"\x82\xA0" + kSo + "a", kUtf8, 5},  // four lone bytes with the top bit or ASCII
        {"\x82\xA0" + kSo + "a", kEuc, 5},
        {"\xB1\xB2", kSjis, 2},  // half-width katakana
        {"ab\x82", kSjis, 2},  // a lead byte cut off by the end
        {"\x82\xA0"s + '\0' + "\x82\xA0", kSjis, 1},  // the first NUL ends the text
        {"\xA4\xA2\x8E\xB1x", kEuc, 3},
        {"\x8F\xA1\xA1", kEuc, 2},  // 0x8F stands alone
        {"\xE3\x81\x82", kUtf8, 1},
        {"\xE3\x81", kUtf8, 0},
        {"\xF0\x9F\x98\x80"
         "a",
         kUtf8, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountCharacters(c.text, c.encoding), c.count) << testing::PrintToString(c.text);
    }
}

TEST(MultibyteTextTest, SubstringByCharacters)
{
    // The text holds four characters in six bytes: 'a', a two-byte hiragana, kSo and 'b'. Start
    // and length are counted in characters.
    const std::string text = "a\x82\xA0" + kSo + "b";
    EXPECT_EQ(SubstringByCharacters(text, 1, 2, kSjis), "\x82\xA0" + kSo);
    EXPECT_EQ(SubstringByCharacters(text, 3, 1, kSjis), "b");
    EXPECT_EQ(SubstringByCharacters(text, 0, 100, kSjis), text);
    EXPECT_EQ(SubstringByCharacters(text, 4, 1, kSjis), "");
    // A start at or past the character count gives an empty result rather than failing.
    EXPECT_EQ(SubstringByCharacters(text, 10, 1, kSjis), "");
    // A negative start is treated as 0, so the first character comes back.
    EXPECT_EQ(SubstringByCharacters(text, -1, 1, kSjis), "a");
    EXPECT_EQ(SubstringByCharacters(text, 1, 0, kSjis), "");
    EXPECT_EQ(SubstringByCharacters("a\xE3\x81\x82"
                                    "b",
                                    1, 1, kUtf8),
              "\xE3\x81\x82");
    // The cut-off lead byte is not a whole character, so asking for three characters yields only
    // the two ASCII bytes.
    EXPECT_EQ(SubstringByCharacters("ab\x82", 0, 3, kSjis), "ab");
}

TEST(MultibyteTextTest, CaseChangesOnlyOneByteCharacters)
{
    // The trail byte 0x61 reads as 'a' in ASCII but belongs to the two-byte character, so only the
    // free-standing ASCII letters change.
    EXPECT_EQ(ToUpperMultibyte("ab\x82\x61z", kSjis), "AB\x82\x61Z");
    EXPECT_EQ(ToLowerMultibyte("AB\x83\x5AZ", kSjis), "ab\x83\x5Az");
    EXPECT_EQ(ToUpperMultibyte("\xC3\xA9"
                               "a\x80"
                               "b",
                               kUtf8),
              "\xC3\xA9"
              "A\x80"
              "B");
    EXPECT_EQ(ToUpperMultibyte("\xB1"
                               "a",
                               kSjis),
              "\xB1"
              "A");
    // Unlike counting and substrings, the case change copies a cut-off lead byte through
    // unchanged.
    EXPECT_EQ(ToUpperMultibyte("a\x82", kSjis), "A\x82");  // a cut-off lead byte is kept
    // Output stops at the first NUL, so the 'b' after it is lost.
    EXPECT_EQ(ToUpperMultibyte("a\0b"s, kSjis), "A");
}

TEST(MultibyteTextTest, FindCharacterSkipsMultibyteCharacters)
{
    struct Case {
        std::string text;
        char ch;
        Encoding encoding;
        std::size_t position;
    } cases[] = {
        {kSo + "\\x", '\\', kSjis, 2},
        {kPo + "|", '|', kSjis, 2},
        {kZe + "[", '[', kSjis, 2},
        {"a.b", '.', kSjis, 1},
        {"abc", '|', kSjis, 3},
        {"\xE3\x81|"
         "|",
         '|', kUtf8, 3},  // the '|' inside the three-byte character is skipped
        {"\x80", '\x80', kUtf8, 1},  // only ASCII is found in UTF-8
        {"\xB1", '\xB1', kSjis, 0},  // a half-width katakana is a one-byte character
        {"ab\0|"s, '|', kSjis, 2},
        {"a\x82|", '|', kSjis, 3},  // the '|' is the trail byte of 0x82 0x7C
    };
    // A miss returns the byte offset where the scan stopped, either the text length or the offset
    // of the first NUL, rather than npos. For example, "ab\0|" gives 2.
    for (const Case& c : cases) {
        // The prefix is seeded with stale text to show that it is overwritten, not appended to.
        std::string prefix = "old";
        EXPECT_EQ(FindCharacter(c.text, c.ch, &prefix, c.encoding), c.position) << testing::PrintToString(c.text);
        EXPECT_EQ(prefix, c.text.substr(0, c.position));
    }
    // A null prefix pointer is accepted, and only the position is returned.
    EXPECT_EQ(FindCharacter("a|b", '|', nullptr, kSjis), 1u);
}

TEST(MultibyteTextTest, ReplaceAllOnlyAtCharacterBoundaries)
{
    EXPECT_EQ(ReplaceAll("C:\\" + kHyou + "\\x", "\\", "/", kSjis), "C:/" + kHyou + "/x");
    // Under UTF-8 the 0x95 byte stands alone, so the 0x5C after it counts as a backslash and is
    // replaced as well.
    EXPECT_EQ(ReplaceAll("C:\\" + kHyou + "\\x", "\\", "/", kUtf8), "C:/\x95//x");
    // An empty pattern matches nothing and leaves the text as it was.
    EXPECT_EQ(ReplaceAll("abc", "", "x", kSjis), "abc");
    // Scanning resumes after the inserted text, so a replacement containing the pattern does not
    // loop: three matches give six bytes.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa", kSjis), "aaaaaa");
    EXPECT_EQ(ReplaceAll("abab", "ab", "", kSjis), "");
    // ReplaceAll keeps the embedded NUL and replaces on both sides of it.
    EXPECT_EQ(ReplaceAll("a\0a"s, "a", "b", kSjis), "b\0b"s);
    // EUC-JP: the match at byte 1 lies inside the first character, the one at byte 2 does not.
    EXPECT_EQ(ReplaceAll("\xA4\xA2\xA2\xA2", "\xA2\xA2", "x", kEuc), "\xA4\xA2x");
}

TEST(MultibyteTextTest, SplitText)
{
    // In the escape cases, an escape character makes the next character literal, including a whole
    // two-byte character. A doubled escape yields one escape character and a trailing escape is
    // dropped. An escaped newline still splits when the newline is the delimiter. A trailing
    // delimiter yields a final empty piece, and empty text yields one empty piece.
    struct Case {
        std::string text;
        std::string delimiter;
        std::string escapes;
        Encoding encoding;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c,", ",", "", kSjis, {"a", "b", "", "c", ""}},
        {"", ",", "", kSjis, {""}},
        {"a,b", "", "", kSjis, {"a,b"}},
        {"a::b:c", "::", "", kSjis, {"a", "b:c"}},
        {"a\\,b,c", ",", "\\", kSjis, {"a,b", "c"}},
        {"a\\\\b", ",", "\\", kSjis, {"a\\b"}},
        {"a\\", ",", "\\", kSjis, {"a"}},
        {"a\\\nb", "\n", "\\", kSjis, {"a", "b"}},
        {"\\" + kHyou + ",x", ",", "\\", kSjis, {kHyou, "x"}},
        {"C:\\" + kHyou + "\\f", "\\", "", kSjis, {"C:", kHyou, "f"}},
        {"C:\\" + kHyou + "\\f", "\\", "", kUtf8, {"C:", "\x95", "", "f"}},
        {kSo + "|" + kPo, "|", "", kSjis, {kSo, kPo}},
        {"a,\x82", ",", "", kSjis, {"a", "\x82"}},
        {"a,b\0,c"s, ",", "", kSjis, {"a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        SplitText(c.text, pieces, c.delimiter, c.escapes, c.encoding);
        EXPECT_EQ(pieces, c.pieces) << testing::PrintToString(c.text);
    }
    // SplitText appends to the vector instead of clearing it, so the earlier "z" stays in front.
    std::vector<std::string> list{"z"};
    SplitText("a", list, ",", kSjis);
    EXPECT_EQ(list, (std::vector<std::string>{"z", "a"}));
}

TEST(MultibyteTextTest, ToHexString)
{
    EXPECT_EQ(ToHexString(255, true, false), "0xff");
    EXPECT_EQ(ToHexString(255, false, true), "FF");
    EXPECT_EQ(ToHexString(0x1A2B, true, true), "0x1A2B");
    EXPECT_EQ(ToHexString(0, true, true), "0x0");
    // A negative value prints as its 32-bit two's-complement pattern.
    EXPECT_EQ(ToHexString(-1, false, false), "ffffffff");
}

TEST(MultibyteTextTest, UrlEncodeAndDecode)
{
    EXPECT_EQ(UrlEncode(" "), "%20");
    EXPECT_EQ(UrlEncode("aZ09-._~"), "aZ09-._~");
    // Every byte outside the unreserved set is escaped as %XX with uppercase hex, including high
    // bytes of multibyte text.
    EXPECT_EQ(UrlEncode("\x82\xA0/+"), "%82%A0%2F%2B");
    EXPECT_EQ(UrlDecode("%20"), " ");
    EXPECT_EQ(UrlDecode("+"), " ");
    EXPECT_EQ(UrlDecode("%41%4a%82%A0"), "AJ\x82\xA0");
    EXPECT_EQ(UrlDecode("a%zzb"), "a\0b"s);  // no hex digit reads as 0
    EXPECT_EQ(UrlDecode("%4z"), "\x04");  // reading stops at the first non-digit
    EXPECT_EQ(UrlDecode("%-1"), "\xFF");  // the C conversion accepts a sign
    // A '%' with fewer than two characters after it is copied as is instead of being decoded.
    EXPECT_EQ(UrlDecode("%"), "%");
    EXPECT_EQ(UrlDecode("a%4"), "a%4");
}

}  // namespace
}  // namespace solvane
