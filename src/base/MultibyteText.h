#pragma once

#include "base/Encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvane {

// Character-wise text functions. All but ReplaceAll take the first NUL byte as the end of the
// text, and a multibyte character cut off by the end of the text ends the walk: it is no
// character (not counted, never matched), though functions that copy text keep its bytes.

// Number of whole characters.
int CountCharacters(std::string_view text, Encoding encoding);

// Skips `start` characters, then takes `count` characters; both stop at the end of the text.
// Negative values count as 0.
std::string SubstringByCharacters(std::string_view text, int start, int count, Encoding encoding);

// Changes ASCII letters that are one-byte characters; every other byte is copied unchanged.
std::string ToUpperMultibyte(std::string_view text, Encoding encoding);
std::string ToLowerMultibyte(std::string_view text, Encoding encoding);

// Position of the first one-byte character equal to ch, or the end of the text (the position of
// its terminating NUL) when there is none. In UTF-8 only ASCII bytes match. With a prefix, the
// text before that position is stored in it.
std::size_t FindCharacter(std::string_view text, char ch, std::string* prefix, Encoding encoding);

// Replaces every occurrence of `from` that begins at a character boundary; text produced by a
// replacement is not searched again. Searches the whole string, NUL bytes included.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to, Encoding encoding);

// Appends the pieces of text split at delimiter to out (always at least one piece). A byte of
// `escapes` makes the next character literal and is dropped; an escape before a line feed is
// dropped and the line feed read as usual. An empty delimiter never matches.
void SplitText(std::string_view text, std::vector<std::string>& out, std::string_view delimiter,
               std::string_view escapes, Encoding encoding);
void SplitText(std::string_view text, std::vector<std::string>& out, std::string_view delimiter, Encoding encoding);

// Drops the last whole UTF-8 character: a lead byte with its continuation bytes.
void EraseLastUtf8Character(std::string& text);

// "0x%X", "0x%x", "%X" or "%x" of the value.
std::string ToHexString(std::int32_t value, bool withPrefix, bool upperCase);

// Every byte but A-Z, a-z, 0-9, '-', '.', '_', '~' becomes '%' and two upper-case hex digits.
std::string UrlEncode(std::string_view text);

// '+' becomes a blank; '%' and the two characters after it become one byte (read as strtol
// reads base 16, low byte taken). A '%' with fewer than two characters after it is kept as is.
std::string UrlDecode(std::string_view text);

}  // namespace solvane
