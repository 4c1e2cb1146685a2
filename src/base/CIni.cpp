/*
 * Turns INI text into sections, each a map of trimmed keys to trimmed values, and answers typed
 * lookups from them. Parse is a byte-level state machine that steps over whole characters of the
 * reader's encoding, so a multibyte character never ends a name, key or value. Entries gather in a
 * local key map that is moved into the sections at each "[" and once more at the end, so entries
 * before any header land in the section named "".
 */
#include "base/CIni.h"

#include <algorithm>
#include <limits>

namespace solvane {
namespace {

bool IsBlank(char c)
{
    // Only space, tab, CR and LF count; unlike ReadIntLikeAtoi, vertical tab and form feed are
    // kept.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// LineStart skips blanks and picks the line's kind; SectionName and Key gather bytes with
// backslash escapes; Value runs to the line's end; Comment skips to it.
enum class ParseState { LineStart, SectionName, Key, Value, Comment };

}  // namespace

CIni::CIni(Encoding encoding) : m_encoding(encoding)
{
}

std::shared_ptr<CIni> CreateIni()
{
    return std::make_shared<CIni>(SystemEncoding);
}

void CIni::Parse(const char* text)
{
    // A null pointer parses as empty text, leaving just the empty section "".
    Parse(text != nullptr ? std::string_view(text) : std::string_view());
}

void CIni::Parse(std::string_view text)
{
    text = TextBeforeNul(text);
    m_sections.clear();
    std::string sectionName;
    Keys keys;
    std::string key;
    std::string value;
    ParseState state = ParseState::LineStart;

    auto storeEntry = [&] {
        // Both sides are trimmed, and a key seen again in the same section replaces the earlier
        // value.
        keys[Trim(key)] = Trim(value);
        key.clear();
        value.clear();
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = CharacterLengthAt(text, pos, m_encoding);
        if (length > 1 || IsCharacterCutOff(text, pos, m_encoding)) {
            // A multibyte character is never a delimiter; one cut off by the end ends the text.
            const std::string_view character = text.substr(pos, length);
            switch (state) {
            case ParseState::LineStart:
                key.append(character);
                state = ParseState::Key;
                break;
            case ParseState::SectionName: sectionName.append(character); break;
            case ParseState::Key: key.append(character); break;
            case ParseState::Value: value.append(character); break;
            case ParseState::Comment: break;
            }
            pos += length;
            continue;
        }

        const char c = text[pos++];
        switch (state) {
        case ParseState::LineStart:
            if (IsBlank(c)) {
                break;
            }
            if (c == ';') {
                state = ParseState::Comment;
            } else if (c == '[') {
                // The keys gathered so far go under the current name and replace what an earlier
                // header of that name gave: "a=1\n[s]\nb=2\n[s]\nc=3" ends with "" holding a=1 and
                // s holding only c=3.
                m_sections[sectionName] = std::move(keys);
                keys.clear();
                sectionName.clear();
                state = ParseState::SectionName;
            } else {
                key += c;
                state = ParseState::Key;
            }
            break;
        case ParseState::SectionName:
        case ParseState::Key: {
            std::string& buffer = state == ParseState::Key ? key : sectionName;
            // CR is dropped but LF is kept, so a line with no '=' runs on: "abc\nx=1" gives the
            // key "abc\nx".
            if (c == '\r') {
                break;
            }
            if (c == '\\') {
                // Escapes the next byte, whatever it is; a backslash at the very end is dropped.
                if (pos < text.size()) {
                    buffer += text[pos++];
                }
                break;
            }
            if (state == ParseState::SectionName && c == ']') {
                // The rest of the line is read from LineStart, so "[s] k=v" puts k in s.
                state = ParseState::LineStart;
            } else if (state == ParseState::Key && c == '=') {
                state = ParseState::Value;
            } else {
                buffer += c;
            }
            break;
        }
        case ParseState::Value:
            // A value ends only at LF; ';' and '\' are ordinary bytes in it, and CRs are dropped
            // wherever they stand.
            if (c == '\n') {
                storeEntry();
                state = ParseState::LineStart;
            } else if (c != '\r') {
                value += c;
            }
            break;
        case ParseState::Comment:
            if (c == '\n') {
                state = ParseState::LineStart;
            }
            break;
        }
    }

    // Text ending without LF still stores its last entry; a key that never met '=' is stored with
    // the value "".
    if (!key.empty()) {
        storeEntry();
    }
    // Also runs for empty text, so the section "" exists after every parse.
    m_sections[sectionName] = std::move(keys);
}

std::string CIni::GetString(const std::string& section, const std::string& key) const
{
    return GetString(section, key, std::string());
}

std::string CIni::GetString(const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    const auto foundSection = m_sections.find(section);
    if (foundSection == m_sections.end()) {
        return defaultValue;
    }
    const auto foundKey = foundSection->second.find(key);
    return foundKey != foundSection->second.end() ? foundKey->second : defaultValue;
}

std::int32_t CIni::GetInt(const std::string& section, const std::string& key, std::int32_t defaultValue) const
{
    // Missing and empty both give the default; a value with no leading digits, such as "abc",
    // gives 0 instead.
    const std::string value = GetString(section, key);
    return value.empty() ? defaultValue : ReadIntLikeAtoi(value);
}

bool CIni::GetBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    const std::string value = GetString(section, key);
    return value.empty() ? defaultValue : ReadIntLikeAtoi(value) != 0;
}

std::int32_t CIni::GetFontInt(const std::string& key) const
{
    return GetInt("FONT", key, 0);
}

bool CIni::IsFontColor32() const
{
    return GetBool("FONT", "COLOR_32", false);
}

std::string CIni::Trim(std::string_view text) const
{
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
    }
    std::size_t end = start;
    std::size_t pos = start;
    // end marks the byte after the last non-blank character, stepping over whole characters (a
    // length of 0 counts as 1): "  ab \r" gives start 2, end 4 and "ab"; all-blank text gives "".
    while (pos < text.size()) {
        const std::size_t length = CharacterLengthAt(text, pos, m_encoding);
        const bool blank = length == 1 && IsBlank(text[pos]);
        pos += length == 0 ? 1 : length;
        if (!blank) {
            end = pos;
        }
    }
    return std::string(text.substr(start, end - start));
}

std::int32_t ReadIntLikeAtoi(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The magnitude is capped at 2147483648 while digits are read, so long digit runs cannot
    // overflow; negating the cap gives exactly INT32_MIN, and positive results are cut to
    // INT32_MAX: "-99999999999" gives -2147483648, "3000000000" gives 2147483647, "  +42x" gives
    // 42.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min(magnitude * 10 + (text[pos] - '0'), limit);
    }
    const std::int64_t result = negative ? -magnitude : std::min(magnitude, limit - 1);
    return static_cast<std::int32_t>(result);
}

}  // namespace solvane
