#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace solvane {

// The multibyte encoding that engine text (scripts, paths, names, messages) is held in.
// The numeric values are stored and compared as plain ints elsewhere.
enum class Encoding : std::int32_t {
    ShiftJis = 0,  // Windows code page 932
    EucJp = 1,
    Utf8 = 2,
};

// The process-wide encoding: Shift_JIS until start-up reads the configuration.
// Objects that hold text copy it when they are made.
extern Encoding SystemEncoding;

// True when the byte starts a character of more than one byte.
bool IsLeadByte(unsigned char byte, Encoding encoding);

// Bytes occupied by the character that starts with this byte, by the lead-byte rule alone
// (2 for a Shift_JIS or EUC-JP lead byte, the count of leading one bits for a UTF-8 lead byte,
// else 1). The result may reach past the end of the text; see the functions below.
std::size_t CharacterLength(unsigned char lead, Encoding encoding);

// Bytes of the character at pos, cut to the bytes left in the text (0 at or past the end).
// A lead byte near the end forms a character with the bytes that remain.
std::size_t CharacterLengthAt(std::string_view text, std::size_t pos, Encoding encoding);

// True when the character at pos needs more bytes than the text has left.
bool IsCharacterCutOff(std::string_view text, std::size_t pos, Encoding encoding);

// The text up to (not including) its first NUL byte.
std::string_view TextBeforeNul(std::string_view text);

}  // namespace solvane
