/*
 * Frames each part as a boundary line, its headers, a blank line, its body and a CRLF, and ends
 * the body with the boundary line plus "--".
 */
#include "base/CMimeMultiPart.h"

#include "platform/Clock.h"

#include <utility>

namespace solvane {
namespace {

// Empty text writes nothing, so Write never gets a zero count.
void WriteText(CBinaryStream& stream, const std::string& text)
{
    if (!text.empty()) {
        stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
    }
}

}  // namespace

CMimeMultiPart::CMimeMultiPart(std::string headers, std::string text)
    : m_headers(std::move(headers)), m_text(std::move(text))
{
}

CMimeMultiPart::CMimeMultiPart(std::string headers, std::shared_ptr<CMemory> memory)
    : m_headers(std::move(headers)), m_memory(std::move(memory))
{
}

std::string WriteMultipartBody(CBinaryStream& stream, const std::vector<std::shared_ptr<CMimeMultiPart>>& parts)
{
    const std::string boundary = std::to_string(platform::WallClockSeconds());
    const std::string line = "--" + boundary;
    for (const std::shared_ptr<CMimeMultiPart>& part : parts) {
        WriteText(stream, line + "\r\n" + part->GetHeaders() + "\r\n\r\n");
        // Bytes win over text whenever a part has memory, even empty memory, which writes nothing;
        // the text is used only when memory is null.
        if (part->GetMemory()) {
            if (part->GetMemory()->GetSize() > 0) {
                stream.Write(part->GetMemory()->GetData(), part->GetMemory()->GetSize());
            }
        } else {
            WriteText(stream, part->GetText());
        }
        WriteText(stream, "\r\n");
    }
    // With boundary B the lines are "--B" before each part and "--B--" at the end.
    WriteText(stream, line + "--\r\n");
    return boundary;
}

}  // namespace solvane
