#pragma once

#include "app/Encoding.h"
#include "engine/CVariables.h"

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace solvane {

// The variable store with what the expression evaluator needs: quote characters, temporaries
// and the text encoding.
class CCompute : public CVariables
{
public:
    CCompute();

    // Makes the apostrophe a quote character of expressions.
    void AddQuoteChar();
    bool IsQuoteChar(char c) const { return m_QuoteChars[static_cast<unsigned char>(c)]; }
    std::set<char> GetQuoteChars() const;
    void SetQuoteChars(const std::set<char>& chars);

    Encoding GetEncoding() const { return m_Encoding; }
    void SetEncoding(Encoding encoding) { m_Encoding = encoding; }

protected:
    CVariant* NewTemporary();
    // Drops the values of the last evaluation; their storage is kept for the next one.
    void ReleaseTemporaries() { m_TemporariesInUse = 0; }

private:
    std::array<bool, 256> m_QuoteChars{};
    std::vector<std::unique_ptr<CVariant>> m_Temporaries;
    std::size_t m_TemporariesInUse = 0;
    Encoding m_Encoding;
};

}  // namespace solvane
