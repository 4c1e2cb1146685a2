#pragma once

#include "base/CBinaryStream.h"
#include "base/CMemory.h"

#include <memory>
#include <string>
#include <vector>

namespace solvane {

// One part of a multipart/form-data body: its header lines (without the blank line after them)
// and its body, given as text or as bytes.
class CMimeMultiPart {
public:
    CMimeMultiPart(std::string headers, std::string text);
    CMimeMultiPart(std::string headers, std::shared_ptr<CMemory> memory);
    virtual ~CMimeMultiPart() = default;

    const std::string& GetHeaders() const { return m_headers; }
    const std::string& GetText() const { return m_text; }
    const std::shared_ptr<CMemory>& GetMemory() const { return m_memory; }

private:
    std::string m_headers;
    std::string m_text;
    std::shared_ptr<CMemory> m_memory;
};

// Writes the parts as a multipart body framed by a boundary made of the current time in seconds;
// answers the boundary (without its dashes) for the Content-Type header.
std::string WriteMultipartBody(CBinaryStream& stream, const std::vector<std::shared_ptr<CMimeMultiPart>>& parts);

}  // namespace solvane
