#pragma once

#include "base/Encoding.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace solvane {

// Reads INI text: "[section]" headers, "key=value" entries and ';' comment lines. Works on bytes in
// the reader's encoding, so a trail byte of a double-byte character never acts as a delimiter.
// Values come back as the bytes of the file. Used by "system.ini", "tag.ini" and font headers.
class CIni {
public:
    using Keys = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Keys>;

    explicit CIni(Encoding encoding);
    virtual ~CIni() = default;

    Encoding GetEncoding() const { return m_encoding; }
    void SetEncoding(Encoding encoding) { m_encoding = encoding; }

    // Replaces all sections by those of the text, which ends at its first NUL byte (or at the end
    // of the view). Never fails: any bytes give some set of sections.
    void Parse(std::string_view text);
    void Parse(const char* text);

    // The value; "" when the section or key is missing.
    std::string GetString(const std::string& section, const std::string& key) const;
    // The value, also an empty one; the default when the section or key is missing.
    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // The default when the value is empty or missing; else the value read as atoi reads it.
    std::int32_t GetInt(const std::string& section, const std::string& key, std::int32_t defaultValue) const;
    // The default when the value is empty or missing; else whether it reads as a non-zero number.
    bool GetBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Readers of the pre-rendered font header (section "FONT").
    std::int32_t GetFontInt(const std::string& key) const;
    bool IsFontColor32() const;

    // The text without blanks, tabs, CRs and LFs at either end; multibyte characters are kept whole.
    std::string Trim(std::string_view text) const;

    const Sections& GetSections() const { return m_sections; }

private:
    Encoding m_encoding;
    Sections m_sections;
};

// A new, empty reader in the process-wide encoding.
std::shared_ptr<CIni> CreateIni();

// A decimal number read as the C library's atoi reads it: leading white space, an optional sign,
// the digits up to the first other character, 0 without digits. Beyond the int32 range the result
// saturates instead of being undefined.
std::int32_t ReadIntLikeAtoi(std::string_view text);

}  // namespace solvane
