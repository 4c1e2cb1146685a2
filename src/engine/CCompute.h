#pragma once

#include "base/Encoding.h"
#include "engine/CVariables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace solvane {

// The variable store with what the expression evaluator needs: quote characters, temporaries
// and the text encoding.
class CCompute : public CVariables {
public:
    CCompute();

    // Makes the apostrophe a quote character of expressions.
    void AddQuoteChar();
    bool IsQuoteChar(char c) const { return m_quoteChars[static_cast<unsigned char>(c)]; }
    const std::array<bool, 256>& GetQuoteTable() const { return m_quoteChars; }
    // Changes whenever the quote characters or the encoding change (never the same for two
    // different settings), so text read under the old ones is known to need reading again.
    std::uint64_t GetReadingSettings() const { return m_readingSettings; }
    std::set<char> GetQuoteChars() const;
    void SetQuoteChars(const std::set<char>& chars);

    Encoding GetEncoding() const { return m_encoding; }
    void SetEncoding(Encoding encoding)
    {
        m_encoding = encoding;
        m_readingSettings = NewReadingSettings();
    }

protected:
    CVariant* NewTemporary();
    // Drops the values of the last evaluation; their storage is kept for the next one.
    void ReleaseTemporaries() { m_temporariesInUse = 0; }

private:
    static std::uint64_t NewReadingSettings();

    std::array<bool, 256> m_quoteChars{};
    std::uint64_t m_readingSettings = NewReadingSettings();
    std::vector<std::unique_ptr<CVariant>> m_temporaries;
    std::size_t m_temporariesInUse = 0;
    Encoding m_encoding;
};

}  // namespace solvane
