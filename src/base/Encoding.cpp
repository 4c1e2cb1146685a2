/*
 * Byte-level rules for walking multibyte text: which bytes begin a longer character in each
 * encoding, how long that character is, and how to clamp the length to the text that remains. The
 * process-wide SystemEncoding default also lives here.
 */
#include "base/Encoding.h"

#include <bit>

namespace solvane {

Encoding SystemEncoding = Encoding::ShiftJis;

bool IsLeadByte(unsigned char byte, Encoding encoding)
{
    switch (encoding) {
    // Worked: 0x81 maps to 0, 0x9F to 30, 0xE0 to 31 and 0xFC to 59. Bytes such as 0x80 or 0xA0
    // wrap to large values and fail.
    case Encoding::ShiftJis:
        // 0x81-0x9F and 0xE0-0xFC in one unsigned comparison.
        return static_cast<unsigned char>((byte ^ 0x20u) - 0xA1u) < 60u;
    case Encoding::EucJp:
        // The three-byte 0x8F form is not recognised.
        return (byte >= 0xA1 && byte <= 0xF4) || byte == 0x8E;
    case Encoding::Utf8:
        // A continuation byte 10xxxxxx stands alone.
        return byte >= 0xC0;
    }
    return false;
}

std::size_t CharacterLength(unsigned char lead, Encoding encoding)
{
    if (!IsLeadByte(lead, encoding)) {
        return 1;
    }
    if (encoding == Encoding::Utf8) {
        // countl_one counts the leading one bits, so 0xE3 gives 3; bytes from 0xF8 up give 5 to 8.
        return static_cast<std::size_t>(std::countl_one(lead));
    }
    return 2;
}

std::size_t CharacterLengthAt(std::string_view text, std::size_t pos, Encoding encoding)
{
    if (pos >= text.size()) {
        return 0;
    }
    const std::size_t length = CharacterLength(static_cast<unsigned char>(text[pos]), encoding);
    const std::size_t left = text.size() - pos;
    return length < left ? length : left;
}

bool IsCharacterCutOff(std::string_view text, std::size_t pos, Encoding encoding)
{
    if (pos >= text.size()) {
        return false;
    }
    return CharacterLength(static_cast<unsigned char>(text[pos]), encoding) > text.size() - pos;
}

std::string_view TextBeforeNul(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace solvane
