#include "engine/CScriptParser.h"

#include <cstring>

namespace solvane {

CScriptParser::CScriptParser() : m_Encoding(SystemEncoding)
{
    m_InlineCommandChars.set('@');
    m_LineHeadChars.set('*');
    m_ClosingBracket[static_cast<unsigned char>('[')] = ']';
    m_LineCommentOpeners = {"//", ";"};
    m_BlockComments = {{"/*", "*/"}};
    for (const auto& opener : m_LineCommentOpeners)
        m_CommentStarts.set(static_cast<unsigned char>(opener[0]));
    for (const auto& [opener, closer] : m_BlockComments)
        m_CommentStarts.set(static_cast<unsigned char>(opener[0]));
    // Bytes that the scanning loops must look at one by one; runs of other bytes are copied whole.
    m_SlowBytes = m_CommentStarts;
    for (char b : {'\0', '\n', '\t', '\r', m_EscapeChar})
        m_SlowBytes.set(static_cast<unsigned char>(b));
    for (int b = 0x80; b < 0x100; ++b)
        m_SlowBytes.set(static_cast<std::size_t>(b));
    m_TextStops = m_SlowBytes | m_InlineCommandChars;
    for (int b = 0; b < 0x100; ++b)
        if (m_ClosingBracket[b] != '\0')
            m_TextStops.set(static_cast<std::size_t>(b));
}

void CScriptParser::Begin(const char* text)
{
    m_TextStart = text;
    m_Position = text;
    m_Line = 1;
    LineFeedRun = 1;
    m_CommandLine = 0;
}

void CScriptParser::SetLineHeadCharacters(const std::string& chars)
{
    m_LineHeadChars.reset();
    for (char c : chars)
        AddLineHeadCharacter(c);
}

void CScriptParser::Advance()
{
    const char c = *m_Position;
    if (c == '\0')
        return;
    if (c == '\n')
    {
        ++m_Line;
        ++LineFeedRun;
    }
    else
    {
        LineFeedRun = 0;
    }
    ++m_Position;
}

void CScriptParser::AdvanceCharacter()
{
    if (static_cast<unsigned char>(*m_Position) < 0x80)
    {
        Advance();
        return;
    }
    const std::size_t length = CharacterLength(static_cast<unsigned char>(*m_Position), m_Encoding);
    Advance();
    for (std::size_t i = 1; i < length && *m_Position != '\0'; ++i)
        ++m_Position;
}

void CScriptParser::TakeCharacter(std::string& out)
{
    const char* start = m_Position;
    AdvanceCharacter();
    out.append(start, m_Position);
}

bool CScriptParser::StartsWith(const std::string& text) const
{
    // The text ends at a NUL byte, so comparing byte by byte never reads past it.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (m_Position[i] != text[i])
            return false;
    return true;
}

bool CScriptParser::IsDelimiter(char c, const char* delimiters) const
{
    for (; *delimiters != '\0'; ++delimiters)
        if (*delimiters == c)
            return true;
    return false;
}

bool CScriptParser::SkipBlanksAndComments(bool blanks, bool lineFeeds)
{
    bool skipped = false;
    for (;;)
    {
        const char c = *m_Position;
        if (c == '\0')
            return skipped;
        if (c == '\t' || c == '\r')
        {
            ++m_Position;
            skipped = true;
            continue;
        }
        if ((blanks && c == ' ') || (lineFeeds && c == '\n'))
        {
            Advance();
            continue;
        }
        if (!m_CommentStarts[static_cast<unsigned char>(c)])
            return skipped;
        // A comment is as transparent as a tab: a line holding only a comment is a blank line.
        const std::int32_t lineFeedRun = LineFeedRun;
        bool comment = false;
        for (const auto& opener : m_LineCommentOpeners)
        {
            if (StartsWith(opener))
            {
                while (*m_Position != '\0' && *m_Position != '\n')
                    AdvanceCharacter();
                comment = true;
                break;
            }
        }
        if (!comment)
        {
            for (const auto& [opener, closer] : m_BlockComments)
            {
                if (StartsWith(opener))
                {
                    m_Position += opener.size();
                    while (*m_Position != '\0' && !StartsWith(closer))
                        AdvanceCharacter();
                    for (std::size_t i = 0; i < closer.size() && *m_Position != '\0'; ++i)
                        ++m_Position;
                    comment = true;
                    break;
                }
            }
        }
        if (!comment)
            return skipped;
        LineFeedRun = lineFeedRun;
        skipped = true;
    }
}

void CScriptParser::CopyPlainRun(const char* delimiters, std::string& out)
{
    const char* run = m_Position;
    while (!m_SlowBytes[static_cast<unsigned char>(*m_Position)] && !IsDelimiter(*m_Position, delimiters))
        ++m_Position;
    if (m_Position != run)
    {
        out.append(run, m_Position);
        LineFeedRun = 0;
    }
}

void CScriptParser::ReadUntil(const char* delimiters, std::string& out)
{
    for (;;)
    {
        CopyPlainRun(delimiters, out);
        const char c = *m_Position;
        if (c == '\0' || IsDelimiter(c, delimiters))
            return;
        if (c == m_EscapeChar)
        {
            Advance();
            if (*m_Position == '\0')
                return;
        }
        TakeCharacter(out);
    }
}

void CScriptParser::ReadToken(const char* delimiters, std::string& out)
{
    for (;;)
    {
        CopyPlainRun(delimiters, out);
        if (SkipBlanksAndComments(false, false))
            return;
        const char c = *m_Position;
        if (c == '\0' || IsDelimiter(c, delimiters))
            return;
        if (c == m_EscapeChar)
        {
            Advance();
            if (*m_Position == '\0')
                return;
        }
        TakeCharacter(out);
    }
}

void CScriptParser::Parse()
{
    while (*m_Position != '\0')
    {
        const char* before = m_Position;
        SkipBlanksAndComments(false, false);
        const char c = *m_Position;
        const auto byte = static_cast<unsigned char>(c);
        if (c != '\0' && m_InlineCommandChars[byte])
        {
            OnInlineCommand(c);
            Advance();
        }
        else if (m_ClosingBracket[byte] != '\0')
        {
            Advance();
            ParseTag(c);
        }
        else if (c == '\n')
        {
            if (LineFeedRun > 0)
                OnBlankLine();
            Advance();
        }
        else if (c == m_EscapeChar || LineFeedRun == 0)
        {
            ParseText();
        }
        else if (c != '\0' && m_LineHeadChars[byte])
        {
            Advance();
            ParseLineCommand(c);
        }
        else if (m_LineTagsEnabled && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '&'))
        {
            ParseLineCommand(0);
        }
        else
        {
            ParseText();
        }
        // Every construct consumes something; this keeps a hook that does not from looping.
        if (m_Position == before && *m_Position != '\0')
            AdvanceCharacter();
    }
}

void CScriptParser::ParseTag(char open)
{
    const char close = m_ClosingBracket[static_cast<unsigned char>(open)];
    const std::int32_t openLine = m_Line;
    const char nameDelimiters[] = {' ', '\n', close, '\0'};
    const char keyDelimiters[] = {' ', '\n', '=', close, '\0'};

    SkipBlanksAndComments(true, false);
    std::string name;
    ReadToken(nameDelimiters, name);
    AttributeMap attributes;
    if (*m_Position == close)
    {
        Advance();
        if (!name.empty())
            OnTag(open, close, name, attributes);
        return;
    }
    SkipBlanksAndComments(true, true);
    int bareWords = 0;
    while (*m_Position != '\0')
    {
        const char* before = m_Position;
        std::string key;
        ReadToken(keyDelimiters, key);
        if (*m_Position == close)
        {
            if (!key.empty())
                attributes.insert_or_assign(std::to_string(bareWords), std::move(key));
            Advance();
            if (!name.empty())
                OnTag(open, close, name, attributes);
            return;
        }
        bool assigned = *m_Position == '=';
        if (!assigned)
        {
            SkipBlanksAndComments(true, true);
            assigned = *m_Position == '=';
        }
        if (assigned)
        {
            Advance();
            SkipBlanksAndComments(true, true);
            std::string value;
            if (*m_Position == '"')
            {
                const std::int32_t quoteLine = m_Line;
                Advance();
                ReadUntil("\"", value);
                if (*m_Position == '\0')
                {
                    OnUnclosed(quoteLine, "\"", "\"");
                    return;
                }
                Advance();
            }
            else
            {
                ReadToken(nameDelimiters, value);
                if (*m_Position == close)
                {
                    if (!key.empty())
                        attributes.insert_or_assign(std::move(key), std::move(value));
                    Advance();
                    if (!name.empty())
                        OnTag(open, close, name, attributes);
                    return;
                }
            }
            if (!key.empty())
                attributes.insert_or_assign(std::move(key), std::move(value));
            SkipBlanksAndComments(true, true);
        }
        else if (!key.empty())
        {
            attributes.insert_or_assign(std::to_string(bareWords++), std::move(key));
        }
        if (m_Position == before && *m_Position != '\0')
            AdvanceCharacter();
    }
    // The text ended before the closing bracket: the tag is dropped.
    OnUnclosed(openLine, std::string(1, open), std::string(1, close));
}

void CScriptParser::EmitLineCommand(
    char prefix, const std::string& name, std::vector<std::string>& arguments, std::int32_t line)
{
    if (name.empty())
        return;
    m_CommandLine = line;
    OnLineCommand(prefix, name, arguments);
    m_CommandLine = 0;
}

void CScriptParser::ParseLineCommand(char prefix)
{
    SkipBlanksAndComments(true, false);
    const std::int32_t line = m_Line;
    std::string name;
    ReadToken(" \n", name);
    std::vector<std::string> arguments;
    if (*m_Position == '\n' || *m_Position == '\0')
    {
        Advance();
        EmitLineCommand(prefix, name, arguments, line);
        return;
    }
    SkipBlanksAndComments(true, false);
    for (;;)
    {
        std::string argument;
        ReadUntil(",\r\n", argument);
        arguments.push_back(std::move(argument));
        const char c = *m_Position;
        if (c == ',')
        {
            Advance();
            continue;
        }
        // The line end is consumed before the hook runs; the hook still reports the command's line.
        Advance();
        EmitLineCommand(prefix, name, arguments, line);
        return;
    }
}

void CScriptParser::ParseText()
{
    if (LineFeedRun > 0)
        OnLineHead();
    std::string run;
    std::size_t lastCharacter = std::string::npos;
    for (;;)
    {
        const char* plain = m_Position;
        while (!m_TextStops[static_cast<unsigned char>(*m_Position)])
            ++m_Position;
        if (m_Position != plain)
        {
            run.append(plain, m_Position);
            lastCharacter = run.size() - 1;
            LineFeedRun = 0;
        }
        SkipBlanksAndComments(false, false);
        const char c = *m_Position;
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\0' || m_InlineCommandChars[byte] || m_ClosingBracket[byte] != '\0')
        {
            OnText(run);
            return;
        }
        if (c == '\n')
        {
            OnText(run);
            OnLineEnd(lastCharacter == std::string::npos ? std::string() : run.substr(lastCharacter));
            Advance();
            return;
        }
        if (c == m_EscapeChar)
        {
            Advance();
            if (*m_Position == '\0')
            {
                OnText(run);
                return;
            }
        }
        lastCharacter = run.size();
        TakeCharacter(run);
    }
}

}  // namespace solvane
