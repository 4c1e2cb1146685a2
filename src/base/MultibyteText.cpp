/*
 * Character-aware string helpers for the multibyte encodings of Encoding. Counting, slicing, case
 * change, search, replace and split all step through the text with CharacterLength, so a byte
 * inside a character is not read as a character of its own. WalkCharacters is the shared loop: it
 * calls a visitor at each character start and returns where it stopped, and callers use that as a
 * byte offset. Most entry points first cut the text at its first NUL with TextBeforeNul;
 * ReplaceAll and EraseLastUtf8Character do not. The hex, URL and UTF-8 erase helpers work on plain
 * bytes without the walk.
 */
#include "base/MultibyteText.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace solvane {
namespace {

// Read as unsigned so that bytes at or above 0x80 reach CharacterLength as 128 to 255 rather than
// as negative values.
unsigned char ByteAt(std::string_view text, std::size_t pos)
{
    return static_cast<unsigned char>(text[pos]);
}

// Walks whole characters of the text before its first NUL; a character cut off by the end
// stops the walk. Calls visit(pos, length) for each one.
template <typename Visit>
std::size_t WalkCharacters(std::string_view text, Encoding encoding, Visit visit)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = CharacterLength(ByteAt(text, pos), encoding);
        // A character whose length reaches past the end stops the walk without a visit, so the
        // returned position is its first byte and callers that slice there drop the partial bytes.
        if (length > text.size() - pos) {
            break;
        }
        if (!visit(pos, length)) {
            break;
        }
        pos += length;
    }
    // The result is the end of the text, the start of a cut-off character, or the start of the
    // character for which visit answered false.
    return pos;
}

std::string ChangeCase(std::string_view text, Encoding encoding, bool upper)
{
    text = TextBeforeNul(text);
    // result starts as a copy of the whole cut text, so the bytes of a cut-off last character are
    // kept even though the walk never visits them.
    std::string result(text);
    WalkCharacters(text, encoding, [&](std::size_t pos, std::size_t length) {
        // Only one-byte characters change, because a trail byte of a double-byte character can lie
        // in the ASCII letter range and must keep its value.
        if (length == 1) {
            const char c = result[pos];
            if (upper && c >= 'a' && c <= 'z') {
                result[pos] = static_cast<char>(c - 'a' + 'A');
            } else if (!upper && c >= 'A' && c <= 'Z') {
                result[pos] = static_cast<char>(c - 'A' + 'a');
            }
        }
        return true;
    });
    return result;
}

}  // namespace

int CountCharacters(std::string_view text, Encoding encoding)
{
    // Counted in a long long and clamped, so a text of more than INT_MAX characters answers
    // INT_MAX instead of wrapping.
    long long count = 0;
    WalkCharacters(TextBeforeNul(text), encoding, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

std::string SubstringByCharacters(std::string_view text, int start, int count, Encoding encoding)
{
    text = TextBeforeNul(text);
    int skipped = 0;
    // The visitor answers true while fewer than start characters have been passed. With start 2
    // and "abc" it sees a (0<2), b (1<2), then c (2<2 is false, skipped becomes 3), so from is the
    // offset of c.
    const std::size_t from =
        start <= 0 ? 0 : WalkCharacters(text, encoding, [&](std::size_t, std::size_t) { return skipped++ < start; });
    // skipped exceeds start only when a character after the skipped ones was visited; with "ab"
    // and start 2 the walk ends with skipped at 2 and nothing is left to take.
    if (start > 0 && skipped <= start) {
        return {};  // the text ended before `start` characters
    }
    const std::string_view rest = text.substr(from);
    int taken = 0;
    const std::size_t to =
        count <= 0 ? 0 : WalkCharacters(rest, encoding, [&](std::size_t, std::size_t) { return taken++ < count; });
    return std::string(rest.substr(0, to));
}

std::string ToUpperMultibyte(std::string_view text, Encoding encoding)
{
    return ChangeCase(text, encoding, true);
}

std::string ToLowerMultibyte(std::string_view text, Encoding encoding)
{
    return ChangeCase(text, encoding, false);
}

std::size_t FindCharacter(std::string_view text, char ch, std::string* prefix, Encoding encoding)
{
    text = TextBeforeNul(text);
    // Stays text.size() when no character matches, and then prefix receives the whole cut text.
    std::size_t found = text.size();
    WalkCharacters(text, encoding, [&](std::size_t pos, std::size_t length) {
        const unsigned char b = ByteAt(text, pos);
        // In UTF-8 a one-byte character at or above 0x80 never matches, so only ASCII values are
        // found there.
        if (length == 1 && text[pos] == ch && !(encoding == Encoding::Utf8 && b >= 0x80)) {
            found = pos;
            return false;
        }
        return true;
    });
    if (prefix != nullptr) {
        prefix->assign(text.substr(0, found));
    }
    return found;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to, Encoding encoding)
{
    std::string result(text);
    // An empty pattern would match at every offset, so the text is returned unchanged.
    if (from.empty()) {
        return result;
    }
    // The walk only moves forward: bytes before a replaced match never change, so the walk
    // from the start of the edited text reaches the same boundaries.
    std::size_t walk = 0;
    std::size_t searchFrom = 0;
    for (;;) {
        const std::size_t match = result.find(from, searchFrom);
        if (match == std::string::npos) {
            break;
        }
        // walk steps by whole characters up to the match and passes it when the match begins
        // inside a character. Example: if from starts with the trail byte of a double-byte
        // character at 0 and 1, find answers 1, walk jumps from 0 to 2, and the search resumes at
        // 2.
        while (walk < match) {
            walk += CharacterLength(ByteAt(result, walk), encoding);
        }
        if (walk == match) {
            result.replace(match, from.size(), to);
            // The search resumes after the inserted text, so a replacement that contains from is
            // not replaced again.
            searchFrom = match + to.size();
        } else {
            searchFrom = match + 1;  // the match starts inside a multibyte character
        }
    }
    return result;
}

void SplitText(std::string_view text, std::vector<std::string>& out, std::string_view delimiter,
               std::string_view escapes, Encoding encoding)
{
    text = TextBeforeNul(text);
    // The first piece is added before any byte is read, so an empty text still yields one empty
    // piece.
    out.emplace_back();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // An escape is tested as one byte at a character start. A trailing escape is dropped, as
        // is one before a line feed, and the loop goes on from the next byte. Otherwise the whole
        // next character is appended even if it is a delimiter or an escape. With delimiter ","
        // and escape '\', a,b\,c gives "a" and "b,c".
        if (escapes.find(text[pos]) != std::string_view::npos) {
            ++pos;
            if (pos >= text.size() || text[pos] == '\n') {
                continue;
            }
            const std::size_t length = CharacterLengthAt(text, pos, encoding);
            out.back().append(text.substr(pos, length));
            pos += length;
            continue;
        }
        // The delimiter is compared only at character starts, because pos moves by whole
        // characters.
        if (!delimiter.empty() && text.substr(pos, delimiter.size()) == delimiter) {
            out.emplace_back();
            pos += delimiter.size();
            continue;
        }
        // A character cut off by the end keeps its bytes in the last piece.
        const std::size_t length = CharacterLengthAt(text, pos, encoding);
        out.back().append(text.substr(pos, length));
        pos += length;
    }
}

void SplitText(std::string_view text, std::vector<std::string>& out, std::string_view delimiter, Encoding encoding)
{
    SplitText(text, out, delimiter, std::string_view{}, encoding);
}

std::string ToHexString(std::int32_t value, bool withPrefix, bool upperCase)
{
    const char* format = withPrefix ? (upperCase ? "0x%X" : "0x%x") : (upperCase ? "%X" : "%x");
    char buffer[16];
    // Cast through uint32 so that a negative value prints its two's-complement bits: -1 becomes
    // ffffffff. At most "0x", 8 digits and the NUL, 11 bytes, fit the buffer.
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return buffer;
}

std::string UrlEncode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text = TextBeforeNul(text);
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (plain) {
            result += c;
        } else {
            result += '%';
            result += digits[b >> 4];
            result += digits[b & 0x0F];
        }
    }
    return result;
}

std::string UrlDecode(std::string_view text)
{
    text = TextBeforeNul(text);
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '+') {
            result += ' ';
            ++pos;
        } else if (c == '%' && text.size() - pos >= 3) {
            const char digits[3] = {text[pos + 1], text[pos + 2], '\0'};
            // strtol reads leading hex digits and stops at the first other character, so "%1G"
            // gives byte 1 and "%ZZ" gives byte 0. A sign is read too, so "%-1" gives -1, which
            // the mask turns into 0xFF.
            result += static_cast<char>(std::strtol(digits, nullptr, 16) & 0xFF);
            pos += 3;
        } else {
            result += c;  // also a '%' too close to the end, kept as written
            ++pos;
        }
    }
    return result;
}

void EraseLastUtf8Character(std::string& text)
{
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Bytes of the form 10xxxxxx are continuation bytes and are popped; the first other byte
        // is popped last. "a" followed by C3 A9 loses A9, then C3, leaving "a". A string of
        // continuation bytes only is emptied.
        if ((byte & 0xC0u) != 0x80u) {
            return;
        }
    }
}

}  // namespace solvane
