/*
 * Checks the Shift JIS and EUC-JP converters against a few known code points, including a two-byte
 * code whose trail byte is out of range.
 */
#include "media/font/FontCharacterCodes.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(FontCharacterCodesTest, CodesBecomeTheirUnicodeUnits)
{
    struct Case {
        std::uint32_t code, unicode;
    };
    for (const Case c : {Case{0x41, 0x41}, Case{0xB1, 0xFF71}, Case{0x8140, 0x3000}, Case{0x82A0, 0x3042},
                         Case{0x8ABF, 0x6F22}, Case{0x815F, 0xFF3C}, Case{0x8740, 0x2460}, Case{0xED40, 0x7E8A}}) {
        EXPECT_EQ(ShiftJisCodeToUnicode(c.code), c.unicode) << std::hex << c.code;
    }
    // EUC-JP reaches half-width katakana through the 0x8E prefix, so 0x8EB1 must give the same
    // unit that Shift JIS 0xB1 gives.
    for (const Case c :
         {Case{0x41, 0x41}, Case{0x8EB1, 0xFF71}, Case{0xA1A1, 0x3000}, Case{0xA4A2, 0x3042}, Case{0xB4C1, 0x6F22}}) {
        EXPECT_EQ(EucJpCodeToUnicode(c.code), c.unicode) << std::hex << c.code;
    }
    // A lead byte without a valid trail byte is no character.
    EXPECT_EQ(ShiftJisCodeToUnicode(0x8120), static_cast<std::uint32_t>('?'));
}

}  // namespace
}  // namespace solvane
