#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace solvane {

// Conversions between Shift_JIS (code page 932), UTF-8 and UTF-16. The input ends at its first
// NUL byte. Bytes that cannot be decoded and characters the target cannot hold become '?'.
std::string ShiftJisToUtf8(std::string_view text);
std::string Utf8ToShiftJis(std::string_view text);
std::u16string ShiftJisToWide(std::string_view text);
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// Character codes that script text may be converted between.
enum class CharacterCode {
    ShiftJis,
    EucJp,
    Jis,  // ISO-2022-JP
    Utf8,
};

// How much of a text detection looks at.
constexpr std::size_t kDetectionBytes = 8192;

// Guesses the character code of a text from its first kDetectionBytes bytes: escape sequences
// of ISO-2022-JP without 8-bit bytes mean JIS; pure ASCII and valid UTF-8 mean UTF-8; otherwise
// the reading with fewer invalid sequences wins, and on a tie the one with more double-byte
// characters, Shift_JIS when still even.
CharacterCode DetectCharacterCode(std::string_view text);

// The scripts' names of the character codes: "sjis", "euc", "jis" and "utf8"; false for any
// other name.
bool ParseCharacterCode(const std::string& name, CharacterCode& code);

// Converts the whole text (NUL bytes included) between two character codes.
std::string ConvertCharacterCode(std::string_view text, CharacterCode from, CharacterCode to);

}  // namespace solvane
