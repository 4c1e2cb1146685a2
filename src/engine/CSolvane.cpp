#include "engine/CSolvane.h"

#include "app/TextConversion.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "save/CSaveData.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace solvane {

namespace {

constexpr std::size_t kLogFormatBufferSize = 10240;

}  // namespace

CSolvane::CSolvane() : m_encoding(SystemEncoding)
{
    m_variables = std::make_shared<CSolvaneVariables>();
    m_saveData = std::make_shared<CSaveData>(this);
    m_lua = std::make_shared<CLua>(this);
}

CSolvane::~CSolvane() = default;

void CSolvane::Log(std::int32_t level, const char* format, ...)
{
    if (m_debugMode == 0 || level > m_debugLevel) {
        return;
    }
    std::string line(GetCallDepth() * 2, ' ');
    const std::string localFormat = m_encoding == Encoding::Utf8 ? std::string(format) : Utf8ToShiftJis(format);
    std::vector<char> buffer(kLogFormatBufferSize);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer.data(), buffer.size(), localFormat.c_str(), arguments);
    va_end(arguments);
    line += buffer.data();

    std::int32_t result = 0;
    if (m_lua && m_lua->CallLogFilter(line, result)) {
        // The host has dropped the failing filter, so this line meets none.
        Log(1, "[Lua] LogFilter: %s", m_lua->GetLastText().c_str());
    } else if (result != 0) {
        return;
    }
    WriteLog(line + "\n");
}

void CSolvane::WriteLog(const std::string& line)
{
    switch (m_debugMode) {
    case 1: {
        std::string text;
        switch (m_encoding) {
        case Encoding::Utf8: text = line; break;
        case Encoding::EucJp: text = ConvertCharacterCode(line, CharacterCode::EucJp, CharacterCode::Utf8); break;
        default: text = ShiftJisToUtf8(line); break;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        break;
    }
    case 2: m_debuggerLogText += line; break;
    default: break;
    }
}

}  // namespace solvane
