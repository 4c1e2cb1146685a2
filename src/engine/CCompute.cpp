/*
 * Keeps an evaluator's reading settings, namely its set of quote characters, and a growing pool of
 * scratch variants.
 */
#include "engine/CCompute.h"

#include <atomic>

namespace solvane {

CCompute::CCompute() : m_encoding(SystemEncoding)
{
}

std::uint64_t CCompute::NewReadingSettings()
{
    // Shared by every instance and starting at 1, so each change of quote characters gets a stamp
    // unlike earlier ones.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void CCompute::AddQuoteChar()
{
    m_quoteChars['\''] = true;
    m_readingSettings = NewReadingSettings();
}

std::set<char> CCompute::GetQuoteChars() const
{
    std::set<char> chars;
    for (int c = 0; c < 256; ++c)
        if (m_quoteChars[c])
            chars.insert(static_cast<char>(c));
    return chars;
}

void CCompute::SetQuoteChars(const std::set<char>& chars)
{
    m_quoteChars.fill(false);
    // Cast to unsigned char so chars above 127 index 128 to 255 instead of going negative.
    for (char c : chars)
        m_quoteChars[static_cast<unsigned char>(c)] = true;
    m_readingSettings = NewReadingSettings();
}

CVariant* CCompute::NewTemporary()
{
    // Pooled objects are reused, and unique_ptr keeps handed-out pointers valid when the vector
    // grows.
    if (m_temporariesInUse == m_temporaries.size())
        m_temporaries.push_back(std::make_unique<CVariant>());
    return m_temporaries[m_temporariesInUse++].get();
}

}  // namespace solvane
