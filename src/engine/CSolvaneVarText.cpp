// The var tag's text functions: lengths, searches, cuts, arrays and character codes.
#include "engine/CSolvane.h"

#include "base/Base64.h"
#include "base/CIni.h"
#include "base/HmacSha1.h"
#include "base/MultibyteText.h"
#include "base/TextConversion.h"
#include "engine/CSolvaneVariables.h"

#include <string_view>
#include <vector>

namespace solvane {

namespace {

// The value of the attribute, or the fallback when the block does not carry it (a value given
// as empty text stays empty).
std::string ValueOr(const CScriptBlock& block, const char* key, const char* fallback)
{
    const auto value = block.attributes.find(key);
    return value != block.attributes.end() ? value->second : std::string(fallback);
}

// The digit's value in the base, -1 when it is no digit of that base.
int DigitValue(char c, int base)
{
    // Letters count only in base 16, so 'a' in base 10 gives -1.
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// Replaces each "&#" decimal or "&#x" hex reference with its UTF-8 text and copies every other
// byte; "A&#66;C" becomes "ABC".
std::string ReplaceCharacterReferences(std::string_view source)
{
    std::string result;
    result.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        // An "&" not followed by "#", or at the very end, is copied as it is.
        if (source[i] != '&' || i + 1 >= source.size() || source[i + 1] != '#') {
            result += source[i++];
            continue;
        }
        i += 2;
        int base = 10;
        if (i < source.size() && (source[i] == 'x' || source[i] == 'X')) {
            base = 16;
            ++i;
        }
        // The number is kept modulo 65536 as it is read, so any run of digits is safe.
        std::uint32_t unit = 0;
        // The scan stops at the first byte that is not a digit of the base, so "&#;" gives code
        // unit 0.
        for (int digit = 0; i < source.size() && (digit = DigitValue(source[i], base)) >= 0; ++i) {
            unit = (unit * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit)) & 0xFFFFu;
        }
        // Each reference yields one UTF-16 unit; &#65601; keeps only the low 16 bits, 65601 -
        // 65536 = 65, and becomes "A".
        result += WideToUtf8(std::u16string(1, static_cast<char16_t>(unit)));
        if (i >= source.size()) {
            break;
        }
        ++i;  // the reference's closing ';'
    }
    return result;
}

// Compares bytes, not characters, with the variable limit.
bool IsTooLong(const std::string& text)
{
    return text.size() > CSolvaneVariables::kMaxValueBytes;
}

}  // namespace

// Used by converters whose output can outgrow their input: a result over the limit is reported and
// nothing is stored.
void CSolvane::SetGrownText(const CScriptBlock& block, const std::string& name, std::string text)
{
    if (IsTooLong(text)) {
        ReportLongValue(block);
        return;
    }
    m_variables->SetString(name, text);
}

void CSolvane::VarLength(const CScriptBlock& block, const std::string& name)
{
    const std::string& mode = block.Get("mode");
    const std::string& source = block.Get("source");
    // Mode empty or 0 counts bytes and 1 counts characters in the engine encoding; any other mode
    // leaves the variable unchanged.
    if (mode.empty() || mode == "0") {
        m_variables->SetInt(name, static_cast<std::int32_t>(source.size()));
    } else if (mode == "1") {
        m_variables->SetInt(name, CountCharacters(source, m_encoding));
    }
}

void CSolvane::VarFind(const CScriptBlock& block, const std::string& name)
{
    // A byte offset, or -1 when the string is not found.
    const std::size_t position = block.Get("source").find(block.Get("string"));
    m_variables->SetInt(name, position == std::string::npos ? -1 : static_cast<std::int32_t>(position));
}

void CSolvane::VarSubstring(const CScriptBlock& block, const std::string& name)
{
    const std::string& source = block.Get("source");
    const std::int32_t position = ReadIntLikeAtoi(block.Get("position"));
    const std::int32_t length = ReadIntLikeAtoi(block.Get("length"));
    // Negative values are refused in either mode.
    if (position < 0 || length < 0) {
        ScriptError(LogLevel::Error, block, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        return;
    }
    // Summed in 64 bits: two large values must not wrap round into a small one.
    if (static_cast<std::int64_t>(source.size()) < std::int64_t{position} + length) {
        ScriptError(LogLevel::Error, block,
                    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        return;
    }
    const std::string& mode = block.Get("mode");
    // Mode 0 cuts bytes; mode 1 counts position and length in characters, though the check above
    // compares them with the byte length.
    if (mode.empty() || mode == "0") {
        m_variables->SetString(name,
                               source.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length)));
    } else if (mode == "1") {
        m_variables->SetString(name, SubstringByCharacters(source, position, length, m_encoding));
    }
}

void CSolvane::VarImplode(const CScriptBlock& block, const std::string& name)
{
    // Without a source attribute nothing is written.
    if (!block.Has("source")) {
        return;
    }
    const std::string& source = block.Get("source");
    // The delimiter falls back to a comma only when the attribute is absent, so an empty delimiter
    // joins with nothing.
    const std::string delimiter = ValueOr(block, "delimiter", ",");
    // source names an array: with a.size 2, a.0 "x" and a.1 "y", source "a" joins to "x,y".
    const std::int32_t count = m_variables->GetInt(source + ".size");
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string piece = m_variables->GetString(source + "." + std::to_string(i));
        // Checked before it grows: an array of long values would join into any size.
        if (text.size() + (i > 0 ? delimiter.size() : 0) + piece.size() > CSolvaneVariables::kMaxValueBytes) {
            ReportLongValue(block);
            return;
        }
        if (i > 0) {
            text += delimiter;
        }
        text += piece;
    }
    m_variables->SetString(name, text);
}

void CSolvane::VarExplode(const CScriptBlock& block, const std::string& name)
{
    if (!block.Has("source")) {
        return;
    }
    // Writes name.size then name.0 onward; the escape falls back to a backslash only when the
    // attribute is absent.
    std::vector<std::string> pieces;
    SplitText(block.Get("source"), pieces, ValueOr(block, "delimiter", ","), ValueOr(block, "escape", "\\"),
              m_encoding);
    m_variables->SetInt(name + ".size", static_cast<std::int32_t>(pieces.size()));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        m_variables->SetString(name + "." + std::to_string(i), pieces[i]);
    }
}

void CSolvane::VarConvertEncoding(const CScriptBlock& block, const std::string& name)
{
    if (!block.Has("to")) {
        ScriptError(LogLevel::Error, block, "変換先文字コード(to)の指定がありません。");
        return;
    }
    if (!block.Has("source")) {
        ScriptError(LogLevel::Error, block, "変換元(source)の指定がありません。");
        return;
    }
    const std::string& source = block.Get("source");
    CharacterCode from = CharacterCode::Utf8;
    // A from that does not parse falls back to detecting the source's encoding; a to that does not
    // parse is an error.
    if (!ParseCharacterCode(block.Get("from"), from)) {
        from = DetectCharacterCode(source);
    }
    CharacterCode to = CharacterCode::Utf8;
    if (!ParseCharacterCode(block.Get("to"), to)) {
        ScriptError(LogLevel::Error, block, "変換先文字コード(to)の指定が不正です。");
        return;
    }
    SetGrownText(block, name, ConvertCharacterCode(source, from, to));
}

void CSolvane::VarToUtf8(const CScriptBlock& block, const std::string& name)
{
    SetGrownText(block, name, ShiftJisToUtf8(block.Get("source")));
}

void CSolvane::VarToShiftJis(const CScriptBlock& block, const std::string& name)
{
    SetGrownText(block, name, Utf8ToShiftJis(block.Get("source")));
}

void CSolvane::VarCharacterReferenceToUtf8(const CScriptBlock& block, const std::string& name)
{
    SetGrownText(block, name, ReplaceCharacterReferences(block.Get("source")));
}

void CSolvane::VarUrlEncode(const CScriptBlock& block, const std::string& name)
{
    SetGrownText(block, name, UrlEncode(block.Get("source")));
}

void CSolvane::VarUrlDecode(const CScriptBlock& block, const std::string& name)
{
    m_variables->SetString(name, UrlDecode(block.Get("source")));
}

void CSolvane::VarBase64Encode(const CScriptBlock& block, const std::string& name)
{
    // Four characters for every three bytes begun: a text too long is refused before it is made.
    const std::string& source = block.Get("source");
    // Four bytes need (4 + 2) / 3 * 4 = 8 characters.
    if ((source.size() + 2) / 3 * 4 > CSolvaneVariables::kMaxValueBytes) {
        ReportLongValue(block);
        return;
    }
    m_variables->SetString(name, Base64Encode(source));
}

void CSolvane::VarHmacSha1Base64(const CScriptBlock& block, const std::string& name)
{
    // Keys shorter than the digest come back as the empty text.
    m_variables->SetString(name, HmacSha1(block.Get("key"), block.Get("message")));
}

}  // namespace solvane
