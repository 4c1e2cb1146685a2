#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane::platform {
namespace {

using namespace std::string_literals;

struct Case {
    std::string input;
    Charset from;
    Charset to;
    std::string output;
};

TEST(TextConversionTest, BadInputBecomesQuestionMarks)
{
    const Case cases[] = {
        {"\x82\xA0"
         "a",
         Charset::Cp932, Charset::Utf8,
         "\xE3\x81\x82"
         "a"},
        {"a\x82", Charset::Cp932, Charset::Utf8, "a?"},  // lead byte as the last byte
        {"\x85\x5C"
         "a",
         Charset::Cp932, Charset::Utf8, "?a"},  // unassigned pair, trail '\'
        {"\x85\x5B"
         "a",
         Charset::Cp932, Charset::Utf8, "?a"},  // unassigned pair, trail '['
        {"\x85\x0A"
         "a",
         Charset::Cp932, Charset::Utf8, "?\na"},  // no trail byte: the LF stays
        {"\xA4\xA2\xA4", Charset::EucJp, Charset::Utf8, "\xE3\x81\x82?"},
        {"\xE3\x81", Charset::Utf8, Charset::Cp932, "?"},
        {"\xFF"
         "a\xC0\xAF",
         Charset::Utf8, Charset::Cp932, "?a??"},  // overlong '/' is no '/'
        {"a\xF0\x9F\x98\x80"
         "b",
         Charset::Utf8, Charset::Cp932, "a?b"},  // no such character in 932
        {"a\0\x00\xD8"
         "b\0"s,
         Charset::Utf16Le, Charset::Utf8, "a?b"},  // lone surrogate
        {"a\0b"s, Charset::Utf16Le, Charset::Utf8, "a?"},  // odd byte at the end
        {"a\0b"s, Charset::Utf8, Charset::Cp932, "a\0b"s},  // NUL is a character here
        {"", Charset::Utf8, Charset::Cp932, ""},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        EXPECT_FALSE(ConvertText(c.input, c.from, c.to, out));
        EXPECT_EQ(out, c.output) << testing::PrintToString(c.input);
    }
}

TEST(TextConversionTest, ShiftStateIsClosedAtTheEnd)
{
    std::string out;
    EXPECT_FALSE(ConvertText("\x82\xA0", Charset::Cp932, Charset::Iso2022Jp, out));
    EXPECT_EQ(out, "\x1B$B\x24\x22\x1B(B");
    // An unmappable character in the middle of double-byte text.
    EXPECT_FALSE(ConvertText("\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81\x82", Charset::Utf8, Charset::Iso2022Jp, out));
    EXPECT_EQ(out, "\x1B$B\x24\x22\x1B(B?\x1B$B\x24\x22\x1B(B");
}

TEST(TextConversionTest, LargeHostileInputGrowsOutputLinearly)
{
    const std::string input(200000, '\xFF');
    std::string out;
    EXPECT_FALSE(ConvertText(input, Charset::Utf8, Charset::Utf16Le, out));
    ASSERT_EQ(out.size(), 400000u);
    EXPECT_EQ(out.substr(0, 4), "?\0?\0"s);
}

}  // namespace
}  // namespace solvane::platform
