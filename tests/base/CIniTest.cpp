/*
 * Tests the INI parser and its getters. Parsed builds a CIni for one encoding and parses text into
 * sections, which the tests either compare whole or read through GetString, GetInt, GetBool and
 * the FONT helpers. Many cases turn on the encoding, because the bytes of a multibyte character
 * are kept together and can then hide '\', ']', '=' or a newline from the parser. Number reading
 * is also tested alone through ReadIntLikeAtoi, whose results are clamped to the 32-bit range.
 */
#include "base/CIni.h"

#include <gtest/gtest.h>

#include <climits>

namespace solvane {
namespace {

using Sections = CIni::Sections;

// Shift_JIS is the default because most cases use it.
CIni Parsed(std::string_view text, Encoding encoding = Encoding::ShiftJis)
{
    CIni ini(encoding);
    ini.Parse(text);
    return ini;
}

TEST(CIniTest, ParsesTheFormatsQuirks)
{
    // The expected sections always start with the unnamed '' section, even when it is empty, and a
    // repeated section replaces the earlier one instead of merging with it.
    const struct {
        const char* name;
        std::string_view text;
        Encoding encoding;
        Sections expected;
    } cases[] = {
        {"an empty text is one empty section", "", Encoding::ShiftJis, {{"", {}}}},
        {"a repeated section replaces the earlier one whole",
         "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
         Encoding::ShiftJis,
         {{"", {}}, {"A", {{"z", "3"}}}, {"B", {{"y", "2"}}}}},
        {"a repeated key takes the later value", "x=1\nx=2", Encoding::ShiftJis, {{"", {{"x", "2"}}}}},
        {"keys and values are trimmed", " k = v \r\n\tw=\r\n", Encoding::ShiftJis, {{"", {{"k", "v"}, {"w", ""}}}}},
        {"no comments after a value", "WIDTH=800 ; wide\n", Encoding::ShiftJis, {{"", {{"WIDTH", "800 ; wide"}}}}},
        {"comment lines, also indented", "; a=1\n  ;b=2\nc=3", Encoding::ShiftJis, {{"", {{"c", "3"}}}}},
        {"a line without '=' joins the next line's key", "abc\nk=v\n", Encoding::ShiftJis, {{"", {{"abc\nk", "v"}}}}},
        {"a key at the end without '=' has an empty value",
         "x=1\nlast",
         Encoding::ShiftJis,
         {{"", {{"x", "1"}, {"last", ""}}}}},
        {"escapes in keys", "a\\=b=c\n", Encoding::ShiftJis, {{"", {{"a=b", "c"}}}}},
        {"escapes in section names", "[W\\]X]\n", Encoding::ShiftJis, {{"", {}}, {"W]X", {}}}},
        {"no escapes in values", "p=a\\b\n", Encoding::ShiftJis, {{"", {{"p", "a\\b"}}}}},
        {"section names are not trimmed",
         "[ WINDOWS ]\nA=1",
         Encoding::ShiftJis,
         {{"", {}}, {" WINDOWS ", {{"A", "1"}}}}},
        {"the rest of a header line reads as a new line",
         "[S]x=1\n",
         Encoding::ShiftJis,
         {{"", {}}, {"S", {{"x", "1"}}}}},
        {"an unclosed header at the end names a section",
         "a=1\n[ab",
         Encoding::ShiftJis,
         {{"", {{"a", "1"}}}, {"ab", {}}}},
        {"a backslash at the very end is dropped", "a\\", Encoding::ShiftJis, {{"", {{"a", ""}}}}},
        {"the text ends at its first NUL", std::string_view("a=1\0b=2", 7), Encoding::ShiftJis, {{"", {{"a", "1"}}}}},
        // ソ is 0x83 0x5C: its trail byte is the byte of '\'.
        {"Shift_JIS keeps a trail byte 0x5C inside its character",
         "\x83\x5C=v\n",
         Encoding::ShiftJis,
         {{"", {{"\x83\x5C", "v"}}}}},
        {"UTF-8 rules read the same 0x5C as an escape", "\x83\x5C=v\n", Encoding::Utf8, {{"", {{"\x83=v", ""}}}}},
        {"Shift_JIS trail byte ']' stays in the section name",
         "[\x81\x5D]\n",
         Encoding::ShiftJis,
         {{"", {}}, {"\x81\x5D", {}}}},
        {"the same byte closes the header under UTF-8 rules",
         "[\x81\x5D]\n",
         Encoding::Utf8,
         {{"", {}}, {"\x81", {{"]", ""}}}}},
        {"EUC-JP characters are kept whole",
         "\xA4\x3D=\xA4\x0A\n",
         Encoding::EucJp,
         {{"", {{"\xA4\x3D", "\xA4\x0A"}}}}},
        {"a UTF-8 lead byte takes its length whatever follows",
         "\xE3=x=1\n",
         Encoding::Utf8,
         {{"", {{"\xE3=x", "1"}}}}},
        {"a character cut off by the end is kept", "k=\xE3\x81", Encoding::Utf8, {{"", {{"k", "\xE3\x81"}}}}},
        {"a lead byte at the end is kept", "k=v\x83", Encoding::ShiftJis, {{"", {{"k", "v\x83"}}}}},
    };
    // GetSections is compared whole, so an extra or missing section fails the case.
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text, c.encoding).GetSections(), c.expected) << c.name;
    }
}

TEST(CIniTest, ParseReplacesEarlierSections)
{
    // A second Parse discards the sections of the first rather than adding to them.
    CIni ini(Encoding::Utf8);
    ini.Parse("[A]\nx=1\n");
    ini.Parse("[B]\ny=2\n");
    EXPECT_EQ(ini.GetString("A", "x", "none"), "none");
    EXPECT_EQ(ini.GetString("B", "y"), "2");
}

TEST(CIniTest, GettersAndTheirDefaults)
{
    // The values cover leading blanks with trailing text, words, signs, zero and numbers beyond
    // the 32-bit range.
    const CIni ini = Parsed("[W]\nempty=\nnum= 42abc\nword=abc\nneg=-7\nyes=yes\ntwo=2\nzero=0\n"
                            "big=99999999999\nsmall=-99999999999\n"
                            "[FONT]\nSIZE=24\nCOLOR_32=1\n");
    EXPECT_EQ(ini.GetString("W", "word"), "abc");
    EXPECT_EQ(ini.GetString("W", "missing"), "");
    EXPECT_EQ(ini.GetString("X", "word"), "");
    EXPECT_EQ(ini.GetString("W", "empty", "def"), "");  // present though empty
    EXPECT_EQ(ini.GetString("W", "missing", "def"), "def");
    EXPECT_EQ(ini.GetString("w", "word", "def"), "def");  // case-sensitive

    // An empty value takes the default for both getters, just like a missing one. GetBool is true
    // for any nonzero number and false for words such as 'yes', so it follows the number rather
    // than the text.
    const struct {
        const char* key;
        std::int32_t intValue;  // GetInt with default 99
        bool boolValue;  // GetBool with default true
    } cases[] = {
        {"empty", 99, true},    {"missing", 99, true},    {"num", 42, true}, {"word", 0, false},
        {"neg", -7, true},      {"yes", 0, false},        {"two", 2, true},  {"zero", 0, false},
        {"big", INT_MAX, true}, {"small", INT_MIN, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.GetInt("W", c.key, 99), c.intValue) << c.key;
        EXPECT_EQ(ini.GetBool("W", c.key, true), c.boolValue) << c.key;
    }

    // FONT values come from the FONT section, and a missing one is 0. COLOR_32 counts only as a
    // number, so an empty value or 'true' reads as false.
    EXPECT_EQ(ini.GetFontInt("SIZE"), 24);
    EXPECT_EQ(ini.GetFontInt("NONE"), 0);
    EXPECT_TRUE(ini.IsFontColor32());
    EXPECT_FALSE(Parsed("[FONT]\nCOLOR_32=\n").IsFontColor32());
    EXPECT_FALSE(Parsed("[FONT]\nCOLOR_32=true\n").IsFontColor32());
}

TEST(CIniTest, ReadsNumbersAsAtoiDoes)
{
    // All six whitespace characters are skipped and a sign must touch the digits. Hex is not read,
    // and overflow clamps to INT_MAX or INT_MIN instead of wrapping.
    const struct {
        std::string_view text;
        std::int32_t expected;
    } cases[] = {
        {" 42abc", 42},
        {"abc", 0},
        {"", 0},
        {"\t\n\v\f\r 12", 12},
        {"+3", 3},
        {"-0", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"123456789012345678901234567890", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIntLikeAtoi(c.text), c.expected) << c.text;
    }
}

TEST(CIniTest, TrimKeepsMultibyteCharactersWhole)
{
    // Blanks are trimmed only at character boundaries. Under UTF-8, 0xC3 claims the next byte, so
    // only the tab is trimmed after it. In ' x\xE3' the leading blank goes but the lead byte at
    // the end stays.
    const struct {
        std::string_view text;
        Encoding encoding;
        std::string expected;
    } cases[] = {
        {" \t\r\nab c \n", Encoding::ShiftJis, "ab c"},
        {"   ", Encoding::ShiftJis, ""},
        {"\x81 ", Encoding::ShiftJis, "\x81 "},  // the blank is the lead byte's second byte
        {"\x81 ", Encoding::Utf8, "\x81"},  // a lone continuation byte is its own character
        {"\xC3 \t", Encoding::Utf8, "\xC3 "},
        {" x\xE3", Encoding::Utf8, "x\xE3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIni(c.encoding).Trim(c.text), c.expected) << c.text;
    }
}

TEST(CIniTest, CreateIniTakesTheProcessEncoding)
{
    // SystemEncoding is global, so its value is saved and put back to leave other tests
    // unaffected.
    const Encoding saved = SystemEncoding;
    SystemEncoding = Encoding::Utf8;
    EXPECT_EQ(CreateIni()->GetEncoding(), Encoding::Utf8);
    SystemEncoding = Encoding::ShiftJis;
    EXPECT_EQ(CreateIni()->GetEncoding(), Encoding::ShiftJis);
    SystemEncoding = saved;
}

}  // namespace
}  // namespace solvane
