#pragma once

#include <string>
#include <string_view>

namespace solvane::platform {

// Character sets the engine converts between.
enum class Charset {
    Cp932,  // Shift_JIS as Windows code page 932
    EucJp,
    Iso2022Jp,
    Utf8,
    Utf16Le,  // UTF-16, little-endian bytes
};

// Converts text between two character sets. Bytes that `from` cannot decode and characters that
// `to` cannot hold each become one '?'; an undecodable double-byte sequence of CP932 or EUC-JP
// (a lead byte with a byte of the trail range) becomes one '?', so that its trail byte is never
// read as ASCII; an incomplete character at the end becomes '?'. The output grows with the input
// only. Returns true on failure (the converter could not be opened): output is then empty.
bool ConvertText(std::string_view input, Charset from, Charset to, std::string& output);

}  // namespace solvane::platform
