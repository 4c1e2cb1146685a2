/*
 * Maps Shift_JIS and EUC-JP character codes to UTF-16 through a 65536-entry table per encoding,
 * built once on first use. Codes are grouped by lead byte and each group is converted in one call.
 * A group whose result has a different unit count is left unmarked, and Lookup then converts codes
 * from that group one at a time on every request.
 */
#include "media/font/FontCharacterCodes.h"

#include "base/TextConversion.h"

#include <string>
#include <vector>

namespace solvane {
namespace {

using Converter = std::u16string (*)(const std::string&);

// Converts groups of codes (one text per group, each character one UTF-16 unit out); a group
// whose unit count does not match its characters is left to one-by-one conversion.
struct CodeTable {
    // Both vectors are indexed directly by the 16-bit code; known marks which entries of units a
    // group filled.
    std::vector<char16_t> units = std::vector<char16_t>(65536, 0);
    std::vector<bool> known = std::vector<bool>(65536, false);

    void AddGroup(const std::vector<std::uint32_t>& codes, Converter convert)
    {
        std::string text;
        for (const std::uint32_t code : codes) {
            // Codes above 0xFF become two bytes, lead first: 0x82A0 becomes the bytes 0x82, 0xA0.
            if (code > 0xFF) {
                text.push_back(static_cast<char>(code >> 8));
            }
            text.push_back(static_cast<char>(code & 0xFF));
        }
        const std::u16string wide = convert(text);
        // If any code fails to give exactly one unit, the output can no longer be paired with the
        // codes by position, so the whole group is dropped rather than mismatched.
        if (wide.size() != codes.size()) {
            return;
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            units[codes[i]] = wide[i];
            known[codes[i]] = true;
        }
    }

    std::uint32_t Lookup(std::uint32_t code, Converter convert) const
    {
        // Only the low 16 bits are used, which keeps the index inside the 65536 entries.
        code &= 0xFFFF;
        // ASCII maps to itself without any conversion.
        if (code < 0x80) {
            return code;
        }
        if (known[code]) {
            return units[code];
        }
        std::string text;
        if (code > 0xFF) {
            text.push_back(static_cast<char>(code >> 8));
        }
        text.push_back(static_cast<char>(code & 0xFF));
        const std::u16string wide = convert(text);
        // An empty conversion gives 0.
        return wide.empty() ? 0 : wide[0];
    }
};

std::u16string FromShiftJis(const std::string& text)
{
    return ShiftJisToWide(text);
}

std::u16string FromEucJp(const std::string& text)
{
    return Utf8ToWide(ConvertCharacterCode(text, CharacterCode::EucJp, CharacterCode::Utf8));
}

const CodeTable& ShiftJisTable()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static const CodeTable table = [] {
        CodeTable t;
        std::vector<std::uint32_t> singles;
        for (std::uint32_t b = 0x80; b <= 0xFF; ++b) {
            // Single bytes are those from 0x80 to 0xFF that are not lead bytes: 0x80, 0xA0 to 0xDF
            // and 0xFD to 0xFF, 68 in all.
            if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
                singles.push_back(b);
            }
        }
        t.AddGroup(singles, FromShiftJis);
        for (std::uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead > 0x9F && lead < 0xE0) {
                continue;
            }
            std::vector<std::uint32_t> codes;
            // Trail bytes run from 0x40 to 0xFC without 0x7F, 188 per lead, with one group for
            // each of the 60 leads.
            for (std::uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail != 0x7F) {
                    codes.push_back(lead * 256 + trail);
                }
            }
            t.AddGroup(codes, FromShiftJis);
        }
        return t;
    }();
    return table;
}

const CodeTable& EucJpTable()
{
    static const CodeTable table = [] {
        CodeTable t;
        std::vector<std::uint32_t> kana;
        // Half-width kana are 0x8E followed by 0xA1 to 0xDF, 63 codes.
        for (std::uint32_t trail = 0xA1; trail <= 0xDF; ++trail) {
            kana.push_back(0x8E00 + trail);
        }
        t.AddGroup(kana, FromEucJp);
        // Two-byte codes are 94 leads by 94 trails, both running from 0xA1 to 0xFE.
        for (std::uint32_t lead = 0xA1; lead <= 0xFE; ++lead) {
            std::vector<std::uint32_t> codes;
            for (std::uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
                codes.push_back(lead * 256 + trail);
            }
            t.AddGroup(codes, FromEucJp);
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint32_t ShiftJisCodeToUnicode(std::uint32_t code)
{
    return ShiftJisTable().Lookup(code, FromShiftJis);
}

std::uint32_t EucJpCodeToUnicode(std::uint32_t code)
{
    return EucJpTable().Lookup(code, FromEucJp);
}

}  // namespace solvane
