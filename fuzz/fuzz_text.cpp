// Feeds arbitrary bytes to the character-stepping, text and conversion functions and the
// Base64 and HMAC-SHA1 codecs. The first byte picks the encodings; the rest is the text.
#include "base/Base64.h"
#include "base/Encoding.h"
#include "base/HmacSha1.h"
#include "base/MultibyteText.h"
#include "base/TextConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    // Traps instead of returning, so the fuzzer records the input as a crash whenever an expected
    // property fails.
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Only the remainder by three picks the encoding, so selector 7 gives encoding 1 and the
    // higher bits stay free for the conversion choice below.
    const Encoding encoding = static_cast<Encoding>(selector % 3);
    const std::string_view visible = TextBeforeNul(text);

    // Each step must advance by at least one byte and land inside visible, which also ensures the
    // loop ends.
    for (std::size_t pos = 0; pos < visible.size();) {
        const std::size_t length = CharacterLengthAt(visible, pos, encoding);
        Check(length >= 1 && pos + length <= visible.size());
        pos += length;
    }

    const int count = CountCharacters(text, encoding);
    Check(count >= 0 && static_cast<std::size_t>(count) <= visible.size());
    // Taking count characters from the start must give back a prefix of visible, and starting at
    // count must give nothing.
    const std::string whole = SubstringByCharacters(text, 0, count, encoding);
    Check(visible.substr(0, whole.size()) == whole);
    Check(SubstringByCharacters(text, count, 1, encoding).empty());
    SubstringByCharacters(text, count / 2, count, encoding);

    Check(ToUpperMultibyte(text, encoding).size() == visible.size());
    Check(ToLowerMultibyte(text, encoding).size() == visible.size());

    std::string prefix;
    const std::size_t found = FindCharacter(text, '\\', &prefix, encoding);
    Check(found <= visible.size() && prefix == visible.substr(0, found));

    ReplaceAll(text, "\\", "/", encoding);
    // The pattern is the first zero to three bytes of the text itself, so selector % 4 == 0 tries
    // an empty pattern.
    ReplaceAll(text, text.substr(0, selector % 4), "ab", encoding);

    // Without escapes the pieces joined by the delimiter give back the text.
    for (const std::string_view delimiter :
         {std::string_view(","), std::string_view("\\"), text.substr(0, selector % 3)}) {
        std::vector<std::string> pieces;
        SplitText(text, pieces, delimiter, encoding);
        Check(!pieces.empty());
        std::string joined = pieces[0];
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            joined.append(delimiter).append(pieces[i]);
        }
        Check(joined == visible);
        pieces.clear();
        // With the escape sequence the pieces may not join back, so only a non-empty result is
        // checked.
        SplitText(text, pieces, delimiter, "\\|", encoding);
        Check(!pieces.empty());
    }

    Check(UrlDecode(UrlEncode(text)) == visible);
    UrlDecode(text);

    ShiftJisToUtf8(text);
    Utf8ToShiftJis(text);
    ShiftJisToWide(text);
    Utf8ToWide(text);
    std::u16string wide;
    // Byte pairs form little-endian units (0x41 0x00 gives u'A'); an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        wide.push_back(
            static_cast<char16_t>(static_cast<std::uint8_t>(text[i]) | (static_cast<std::uint8_t>(text[i + 1]) << 8)));
    }
    WideToUtf8(wide);
    // Bits 2–3 and 4–5 of the selector choose the source and target codes.
    const auto from = (selector >> 2) % 4;
    const auto to = (selector >> 4) % 4;
    ConvertCharacterCode(text, static_cast<CharacterCode>(from), static_cast<CharacterCode>(to));
    DetectCharacterCode(text);

    // Every three input bytes give four output bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    Check(Base64Encode(text).size() == (text.size() + 2) / 3 * 4);
    const std::string mac = HmacSha1(text.substr(0, text.size() / 2), text.substr(text.size() / 2));
    Check(mac.empty() || mac.size() == 28);
    return 0;
}
