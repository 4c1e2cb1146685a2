#include "engine/CCompute.h"

#include <atomic>

namespace solvane {

CCompute::CCompute() : m_Encoding(SystemEncoding) {}

std::uint64_t CCompute::NewReadingSettings()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void CCompute::AddQuoteChar()
{
    m_QuoteChars['\''] = true;
    m_ReadingSettings = NewReadingSettings();
}

std::set<char> CCompute::GetQuoteChars() const
{
    std::set<char> chars;
    for (int c = 0; c < 256; ++c)
        if (m_QuoteChars[c])
            chars.insert(static_cast<char>(c));
    return chars;
}

void CCompute::SetQuoteChars(const std::set<char>& chars)
{
    m_QuoteChars.fill(false);
    for (char c : chars)
        m_QuoteChars[static_cast<unsigned char>(c)] = true;
    m_ReadingSettings = NewReadingSettings();
}

CVariant* CCompute::NewTemporary()
{
    if (m_TemporariesInUse == m_Temporaries.size())
        m_Temporaries.push_back(std::make_unique<CVariant>());
    return m_Temporaries[m_TemporariesInUse++].get();
}

}  // namespace solvane
