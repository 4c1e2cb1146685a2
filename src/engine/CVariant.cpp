/*
 * Holds a script value as text or integer and converts lazily between the two, caching the other
 * form until a setter clears it. Text reads as an integer through ReadUnsigned32, in hexadecimal
 * only when the text begins with "0x".
 */
#include "engine/CVariant.h"

#include <charconv>

namespace solvane {

namespace {

// Letters count as digits 10 to 35 and anything else as 99, so a "< base" test stops reading at
// the first character outside the base.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::uint32_t ReadUnsigned32(const char* p, int base)
{
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
        p += 2;
    // The accumulator is clamped to 32 bits after each digit, so one more digit can never overflow
    // 64 bits.
    std::uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    // Negation wraps: "-1" gives all bits set, which ToInt reads as -1.
    return negative ? 0u - result : result;
}

CVariant::CVariant(std::string text) : m_text(std::move(text))
{
}

CVariant::CVariant(std::int32_t number) : m_isString(false), m_number(number)
{
}

const std::string& CVariant::ToString() const
{
    if (!m_isString && !m_converted) {
        // Sixteen bytes hold the longest int32, "-2147483648".
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, m_number).ptr;
        m_text.assign(buffer, end);
        m_converted = true;
    }
    return m_text;
}

std::int32_t CVariant::ToInt() const
{
    if (m_isString && !m_converted) {
        const char* text = m_text.c_str();
        // Only the first two characters are checked, so " 0x10" or "-0x10" is read in decimal and
        // gives 0.
        const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        m_number = static_cast<std::int32_t>(ReadUnsigned32(text, hex ? 16 : 10));
        m_converted = true;
    }
    return m_number;
}

void CVariant::SetString(std::string text)
{
    m_text = std::move(text);
    m_isString = true;
    m_converted = false;
}

void CVariant::SetInt(std::int32_t number)
{
    m_number = number;
    m_isString = false;
    m_converted = false;
}

bool CVariant::IsString() const
{
    return m_isString;
}

bool CVariant::IsNumeric() const
{
    if (!m_isString)
        return true;
    const std::string& t = m_text;
    if (t.empty())
        return false;
    std::size_t i = 0;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        for (i = 2; i < t.size(); ++i)
            if (DigitValue(t[i]) >= 16)
                return false;
        return true;
    }
    // "-" alone and "0x" alone pass as numeric; ToInt gives 0 for both.
    if (t[0] == '-')
        i = 1;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

bool CVariant::EqualsInt(std::int32_t number) const
{
    // A non-numeric text never equals any number, not even the 0 that ToInt would give it.
    return IsNumeric() && ToInt() == number;
}

}  // namespace solvane
