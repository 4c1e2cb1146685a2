/*
 * Implements the text conversions by handing bytes to the platform converter and pairing its
 * UTF-16LE output into char16_t units by hand; WideToUtf8 does the reverse. Character code
 * detection reads the sample three ways (UTF-8, Shift_JIS and EUC-JP), counting invalid and
 * multibyte sequences in each, and picks a code from those counts. The named conversions cut their
 * input at the first NUL, while ConvertCharacterCode passes the whole text.
 */
#include "base/TextConversion.h"

#include "base/Encoding.h"
#include "platform/TextConversion.h"

namespace solvane {
namespace {

using platform::Charset;

std::string Convert(std::string_view text, Charset from, Charset to)
{
    std::string out;
    platform::ConvertText(text, from, to, out);  // a failure leaves out empty
    return out;
}

std::u16string FromUtf16Le(const std::string& bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Bytes are paired little-endian, e.g. 0x42 0x30 gives unit 0x3042. A trailing odd byte is
    // dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return wide;
}

Charset ToCharset(CharacterCode code)
{
    switch (code) {
    case CharacterCode::ShiftJis: return Charset::Cp932;
    case CharacterCode::EucJp: return Charset::EucJp;
    case CharacterCode::Jis: return Charset::Iso2022Jp;
    case CharacterCode::Utf8: return Charset::Utf8;
    }
    // Reached only for a value outside the enumerators; UTF-8 is the fallback.
    return Charset::Utf8;
}

bool InRange(unsigned char b, unsigned lo, unsigned hi)
{
    return b >= lo && b <= hi;
}

unsigned char At(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// Counts of one reading of a text; a sequence cut off by the end of the sample is no error.
struct Reading {
    // Bytes or sequences that this reading cannot accept as a character.
    std::size_t invalid = 0;
    // Multibyte characters accepted; detection uses this count to break a tie.
    std::size_t doubleByte = 0;
};

// Bytes of the UTF-8 sequence at i when well formed (or cut off by the end), else 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const unsigned char b = At(text, i);
    std::size_t length = 0;
    // The lead byte alone decides the length. After it, only the continuation range 0x80 to 0xBF
    // is checked.
    if (InRange(b, 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(b, 0xE0, 0xEF)) {
        length = 3;
    } else if (InRange(b, 0xF0, 0xF4)) {
        length = 4;
    } else {
        return 0;
    }
    // The i + k bound lets a sequence that is cut off by the end of the sample count as well
    // formed.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
        if (!InRange(At(text, i + k), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

Reading ReadUtf8(std::string_view text)
{
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        if (At(text, i) < 0x80) {
            ++i;
        } else if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
            // Counted as a multibyte character even when the sequence is three or four bytes long.
            ++r.doubleByte;
            i += length;
        } else {
            ++r.invalid;
            ++i;
        }
    }
    return r;
}

Reading ReadShiftJis(std::string_view text)
{
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = At(text, i);
        // A lead byte always consumes two bytes. A lead in the last position counts neither as
        // valid nor as invalid.
        if (IsLeadByte(b, Encoding::ShiftJis)) {
            if (i + 1 < text.size()) {
                const unsigned char t = At(text, i + 1);
                // Trail bytes 0x40 to 0x7E and 0x80 to 0xFC are accepted. 0x7F or anything outside
                // these ranges counts as invalid, and the pair is still skipped as two bytes.
                if (InRange(t, 0x40, 0x7E) || InRange(t, 0x80, 0xFC)) {
                    ++r.doubleByte;
                } else {
                    ++r.invalid;
                }
            }
            i += 2;
        } else {
            // A non-lead byte of 0x80, 0xA0 or 0xFD to 0xFF is invalid; any other non-lead byte
            // passes uncounted.
            if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
                ++r.invalid;
            }
            ++i;
        }
    }
    return r;
}

Reading ReadEucJp(std::string_view text)
{
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = At(text, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // A 0x8F lead starts a three-byte sequence; every other lead starts a two-byte one.
        const std::size_t length = b == 0x8F ? 3 : 2;
        const bool leads = b == 0x8E || b == 0x8F || InRange(b, 0xA1, 0xFE);
        bool valid = leads;
        for (std::size_t k = 1; valid && k < length && i + k < text.size(); ++k) {
            const unsigned char t = At(text, i + k);
            // After 0x8E the trail byte must be 0xA1 to 0xDF; after any other lead it must be 0xA1
            // to 0xFE.
            valid = b == 0x8E ? InRange(t, 0xA1, 0xDF) : InRange(t, 0xA1, 0xFE);
        }
        if (valid) {
            if (b != 0x8E) {
                ++r.doubleByte;  // half-width katakana says little about the code
            }
            i += length;
        } else {
            // A bad sequence skips only its first byte, so the following byte is read afresh as a
            // possible lead.
            ++r.invalid;
            ++i;
        }
    }
    return r;
}

bool HasJisEscape(std::string_view text)
{
    // Three bytes are needed from position i, so an ESC in one of the last two bytes is ignored.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '\x1B') {
            continue;
        }
        const std::string_view rest = text.substr(i + 1, 2);
        // These are the designations for the two-byte kanji sets and for ASCII, JIS Roman and
        // half-width katakana.
        if (rest == "$@" || rest == "$B" || rest == "(B" || rest == "(J" || rest == "(I") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ShiftJisToUtf8(std::string_view text)
{
    // Only the part before the first NUL is converted.
    return Convert(TextBeforeNul(text), Charset::Cp932, Charset::Utf8);
}

std::string Utf8ToShiftJis(std::string_view text)
{
    return Convert(TextBeforeNul(text), Charset::Utf8, Charset::Cp932);
}

std::u16string ShiftJisToWide(std::string_view text)
{
    // The text is converted to UTF-16LE bytes first, then paired into units.
    return FromUtf16Le(Convert(TextBeforeNul(text), Charset::Cp932, Charset::Utf16Le));
}

std::u16string Utf8ToWide(std::string_view text)
{
    return FromUtf16Le(Convert(TextBeforeNul(text), Charset::Utf8, Charset::Utf16Le));
}

std::string WideToUtf8(std::u16string_view text)
{
    // The wide input also ends at its first NUL unit.
    const std::size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) {
        text = text.substr(0, nul);
    }
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        // The low byte goes first, to match the UTF-16LE input the converter is told to expect.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return Convert(bytes, Charset::Utf16Le, Charset::Utf8);
}

CharacterCode DetectCharacterCode(std::string_view text)
{
    // Only the sample is read, so bytes after it never change the result.
    text = text.substr(0, kDetectionBytes);
    bool eightBit = false;
    for (const char c : text) {
        eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
    }
    // For seven-bit text, a JIS escape decides; otherwise the text is UTF-8, which covers plain
    // ASCII.
    if (!eightBit) {
        return HasJisEscape(text) ? CharacterCode::Jis : CharacterCode::Utf8;
    }
    // Fully valid UTF-8 wins before the Japanese readings are compared, even if Shift_JIS would
    // also read the text without errors.
    if (ReadUtf8(text).invalid == 0) {
        return CharacterCode::Utf8;
    }
    const Reading sjis = ReadShiftJis(text);
    const Reading euc = ReadEucJp(text);
    // The lower invalid count wins, e.g. Shift_JIS with 0 against EUC-JP with 3 gives ShiftJis.
    if (sjis.invalid != euc.invalid) {
        return sjis.invalid < euc.invalid ? CharacterCode::ShiftJis : CharacterCode::EucJp;
    }
    // On equal invalid counts, Shift_JIS wins unless EUC-JP found strictly more characters.
    return euc.doubleByte > sjis.doubleByte ? CharacterCode::EucJp : CharacterCode::ShiftJis;
}

std::string ConvertCharacterCode(std::string_view text, CharacterCode from, CharacterCode to)
{
    // No NUL cut is made here, so embedded NULs are converted too.
    return Convert(text, ToCharset(from), ToCharset(to));
}

bool ParseCharacterCode(const std::string& name, CharacterCode& code)
{
    // Names must match exactly, including case. On false, code is left untouched.
    if (name == "sjis") {
        code = CharacterCode::ShiftJis;
    } else if (name == "euc") {
        code = CharacterCode::EucJp;
    } else if (name == "jis") {
        code = CharacterCode::Jis;
    } else if (name == "utf8") {
        code = CharacterCode::Utf8;
    } else {
        return false;
    }
    return true;
}

}  // namespace solvane
