#pragma once

#include <cstdint>
#include <string>

namespace solvane {

// A script value: a text or a 32-bit integer. The other form is computed on demand and cached.
class CVariant {
public:
    CVariant() = default;
    explicit CVariant(std::string text);
    explicit CVariant(std::int32_t number);
    virtual ~CVariant() = default;

    CVariant(const CVariant&) = default;
    CVariant& operator=(const CVariant&) = default;

    // The text; an integer gives its decimal form.
    virtual const std::string& ToString() const;
    // The number; a text reads like strtoul ("0x" prefix for hexadecimal), taken as signed 32 bits.
    virtual std::int32_t ToInt() const;
    virtual void SetString(std::string text);
    virtual void SetInt(std::int32_t number);
    virtual bool IsString() const;
    // An integer, or a text of decimal digits after an optional "-", or "0x" and hexadecimal digits.
    virtual bool IsNumeric() const;
    virtual bool EqualsInt(std::int32_t number) const;

private:
    // The other form is a cache, filled by the const readers.
    bool m_isString = true;
    mutable bool m_converted = false;
    mutable std::string m_text;
    mutable std::int32_t m_number = 0;
};

// strtoul over 32 bits as the scripts expect it: leading white space and one sign are skipped,
// reading stops at the first non-digit, no digits give 0, overflow gives all bits set.
std::uint32_t ReadUnsigned32(const char* text, int base);

}  // namespace solvane
