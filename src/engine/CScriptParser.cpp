/*
 * Turns NUL-terminated scenario text into hook calls in one forward pass. Begin sets the cursor
 * and the line state, then Parse decides at each position between an inline command, a bracketed
 * tag, a blank line, a line command and a text run, and the Parse methods consume that construct
 * and report it. Every step goes through Advance, AdvanceCharacter or TakeCharacter, which keep
 * m_line and LineFeedRun current. Byte tables built in the constructor let runs of ordinary ASCII
 * be copied whole. LineFeedRun above zero means nothing but line feeds, tabs, carriage returns or
 * comments has been read on the line.
 */
#include "engine/CScriptParser.h"

#include <cstring>

namespace solvane {

CScriptParser::CScriptParser() : m_encoding(SystemEncoding)
{
    m_inlineCommandChars.set('@');
    m_lineHeadChars.set('*');
    m_closingBracket[static_cast<unsigned char>('[')] = ']';
    m_lineCommentOpeners = {"//", ";"};
    m_blockComments = {{"/*", "*/"}};
    for (const auto& opener : m_lineCommentOpeners)
        m_commentStarts.set(static_cast<unsigned char>(opener[0]));
    for (const auto& [opener, closer] : m_blockComments)
        m_commentStarts.set(static_cast<unsigned char>(opener[0]));
    // Bytes that the scanning loops must look at one by one; runs of other bytes are copied whole.
    m_slowBytes = m_commentStarts;
    for (char b : {'\0', '\n', '\t', '\r', m_escapeChar})
        m_slowBytes.set(static_cast<unsigned char>(b));
    // Every byte of a multibyte character is slow, so a fast run never splits one; it stops where
    // AdvanceCharacter can step over the whole character.
    for (int b = 0x80; b < 0x100; ++b)
        m_slowBytes.set(static_cast<std::size_t>(b));
    m_textStops = m_slowBytes | m_inlineCommandChars;
    for (int b = 0; b < 0x100; ++b)
        if (m_closingBracket[b] != '\0')
            m_textStops.set(static_cast<std::size_t>(b));
}

void CScriptParser::Begin(const char* text)
{
    m_textStart = text;
    m_position = text;
    m_line = 1;
    // The start of the text counts as a line start, so a line command or line tag on the first
    // line is recognized.
    LineFeedRun = 1;
    m_commandLine = 0;
}

void CScriptParser::SetLineHeadCharacters(const std::string& chars)
{
    m_lineHeadChars.reset();
    for (char c : chars)
        AddLineHeadCharacter(c);
}

// A NUL is never passed, so calls at the end stay there. LineFeedRun counts line feeds in a row:
// two line feeds give 2, and any other byte resets it to 0.
void CScriptParser::Advance()
{
    const char c = *m_position;
    if (c == '\0')
        return;
    if (c == '\n') {
        ++m_line;
        ++LineFeedRun;
    } else {
        LineFeedRun = 0;
    }
    ++m_position;
}

// For a lead byte, Advance counts it and clears LineFeedRun, then the trail bytes that
// CharacterLength gives are stepped raw, so a trail byte equal to a line feed or a delimiter is
// never read as one. A character cut short by the NUL stops at the NUL.
void CScriptParser::AdvanceCharacter()
{
    if (static_cast<unsigned char>(*m_position) < 0x80) {
        Advance();
        return;
    }
    const std::size_t length = CharacterLength(static_cast<unsigned char>(*m_position), m_encoding);
    Advance();
    for (std::size_t i = 1; i < length && *m_position != '\0'; ++i)
        ++m_position;
}

void CScriptParser::TakeCharacter(std::string& out)
{
    const char* start = m_position;
    AdvanceCharacter();
    out.append(start, m_position);
}

bool CScriptParser::StartsWith(const std::string& text) const
{
    // The text ends at a NUL byte, so comparing byte by byte never reads past it.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (m_position[i] != text[i])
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
    for (;;) {
        const char c = *m_position;
        if (c == '\0')
            return skipped;
        // Tabs and carriage returns bypass Advance and leave LineFeedRun as it is: a line of tabs
        // still counts as blank, and a carriage return before a line feed acts like nothing.
        if (c == '\t' || c == '\r') {
            ++m_position;
            skipped = true;
            continue;
        }
        if ((blanks && c == ' ') || (lineFeeds && c == '\n')) {
            Advance();
            continue;
        }
        if (!m_commentStarts[static_cast<unsigned char>(c)])
            return skipped;
        // A comment is as transparent as a tab: a line holding only a comment is a blank line.
        const std::int32_t lineFeedRun = LineFeedRun;
        bool comment = false;
        for (const auto& opener : m_lineCommentOpeners) {
            if (StartsWith(opener)) {
                while (*m_position != '\0' && *m_position != '\n')
                    AdvanceCharacter();
                comment = true;
                break;
            }
        }
        if (!comment) {
            for (const auto& [opener, closer] : m_blockComments) {
                if (StartsWith(opener)) {
                    m_position += opener.size();
                    // Line feeds inside the comment still pass through Advance, so m_line stays
                    // right; an unclosed block comment runs silently to the end of the text.
                    while (*m_position != '\0' && !StartsWith(closer))
                        AdvanceCharacter();
                    for (std::size_t i = 0; i < closer.size() && *m_position != '\0'; ++i)
                        ++m_position;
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

// NUL is a slow byte, so the loop always stops at the end. LineFeedRun is cleared only when
// something was copied.
void CScriptParser::CopyPlainRun(const char* delimiters, std::string& out)
{
    const char* run = m_position;
    while (!m_slowBytes[static_cast<unsigned char>(*m_position)] && !IsDelimiter(*m_position, delimiters))
        ++m_position;
    if (m_position != run) {
        out.append(run, m_position);
        LineFeedRun = 0;
    }
}

// Stops before, not on, the first delimiter or the NUL. Comment openers, tabs and line feeds that
// are not delimiters stay in the text. The escape character is dropped and the next character kept
// whole, even a delimiter or another escape: with the delimiter being a double quote, a\"b reads
// as a"b.
void CScriptParser::ReadUntil(const char* delimiters, std::string& out)
{
    for (;;) {
        CopyPlainRun(delimiters, out);
        const char c = *m_position;
        if (c == '\0' || IsDelimiter(c, delimiters))
            return;
        if (c == m_escapeChar) {
            Advance();
            if (*m_position == '\0')
                return;
        }
        TakeCharacter(out);
    }
}

// Unlike ReadUntil, a tab, carriage return or comment also ends the token and is consumed:
// name;note reads name and leaves the position at the line feed after the note.
void CScriptParser::ReadToken(const char* delimiters, std::string& out)
{
    for (;;) {
        CopyPlainRun(delimiters, out);
        if (SkipBlanksAndComments(false, false))
            return;
        const char c = *m_position;
        if (c == '\0' || IsDelimiter(c, delimiters))
            return;
        if (c == m_escapeChar) {
            Advance();
            if (*m_position == '\0')
                return;
        }
        TakeCharacter(out);
    }
}

void CScriptParser::Parse()
{
    while (*m_position != '\0') {
        const char* before = m_position;
        SkipBlanksAndComments(false, false);
        const char c = *m_position;
        const auto byte = static_cast<unsigned char>(c);
        // The order of tests gives a byte its meaning: inline commands and tag brackets work
        // anywhere, even at a line head; an escape or a mid-line position always means text, so a
        // leading escape prints a line command prefix; prefixes and line tags apply only at a line
        // head.
        if (c != '\0' && m_inlineCommandChars[byte]) {
            OnInlineCommand(c);
            Advance();
        } else if (m_closingBracket[byte] != '\0') {
            Advance();
            ParseTag(c);
        } else if (c == '\n') {
            if (LineFeedRun > 0)
                OnBlankLine();
            Advance();
        } else if (c == m_escapeChar || LineFeedRun == 0) {
            ParseText();
        } else if (c != '\0' && m_lineHeadChars[byte]) {
            Advance();
            ParseLineCommand(c);
        } else if (m_lineTagsEnabled && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '&')) {
            ParseLineCommand(0);
        } else {
            ParseText();
        }
        // Every construct consumes something; this keeps a hook that does not from looping.
        if (m_position == before && *m_position != '\0')
            AdvanceCharacter();
    }
}

// A word without '=' is stored under its place among such words, counting from "0"; a repeated key
// replaces the earlier value; an empty name reads the tag but reports nothing. Example: [img a x=1
// b] gives img with 0=a, x=1 and 1=b.
void CScriptParser::ParseTag(char open)
{
    const char close = m_closingBracket[static_cast<unsigned char>(open)];
    const std::int32_t openLine = m_line;
    const char nameDelimiters[] = {' ', '\n', close, '\0'};
    const char keyDelimiters[] = {' ', '\n', '=', close, '\0'};

    SkipBlanksAndComments(true, false);
    std::string name;
    ReadToken(nameDelimiters, name);
    AttributeMap attributes;
    if (*m_position == close) {
        Advance();
        if (!name.empty())
            OnTag(open, close, name, attributes);
        return;
    }
    SkipBlanksAndComments(true, true);
    int bareWords = 0;
    while (*m_position != '\0') {
        const char* before = m_position;
        std::string key;
        ReadToken(keyDelimiters, key);
        if (*m_position == close) {
            if (!key.empty())
                attributes.insert_or_assign(std::to_string(bareWords), std::move(key));
            Advance();
            if (!name.empty())
                OnTag(open, close, name, attributes);
            return;
        }
        bool assigned = *m_position == '=';
        if (!assigned) {
            SkipBlanksAndComments(true, true);
            assigned = *m_position == '=';
        }
        if (assigned) {
            Advance();
            SkipBlanksAndComments(true, true);
            std::string value;
            // A quoted value may hold blanks, line feeds, brackets and comment openers; if it is
            // unclosed, the whole tag is dropped and reported from the quote's line.
            if (*m_position == '"') {
                const std::int32_t quoteLine = m_line;
                Advance();
                ReadUntil("\"", value);
                if (*m_position == '\0') {
                    OnUnclosed(quoteLine, "\"", "\"");
                    return;
                }
                Advance();
            } else {
                // An unquoted value ends at a blank, a line feed or the bracket, and may itself
                // contain '='.
                ReadToken(nameDelimiters, value);
                if (*m_position == close) {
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
        } else if (!key.empty()) {
            attributes.insert_or_assign(std::to_string(bareWords++), std::move(key));
        }
        if (m_position == before && *m_position != '\0')
            AdvanceCharacter();
    }
    // The text ended before the closing bracket: the tag is dropped.
    OnUnclosed(openLine, std::string(1, open), std::string(1, close));
}

// A command with an empty name is read but never reported. m_commandLine drops back to 0 after the
// hook, so later hooks see m_line again.
void CScriptParser::EmitLineCommand(char prefix, const std::string& name, std::vector<std::string>& arguments,
                                    std::int32_t line)
{
    if (name.empty())
        return;
    m_commandLine = line;
    OnLineCommand(prefix, name, arguments);
    m_commandLine = 0;
}

// The name ends at a blank or line feed, and the rest of the line splits at commas, with blanks
// after a comma kept. Example: *bg a, b gives bg with the arguments a and " b"; a trailing comma
// adds an empty argument, and an escaped comma stays inside one.
void CScriptParser::ParseLineCommand(char prefix)
{
    SkipBlanksAndComments(true, false);
    const std::int32_t line = m_line;
    std::string name;
    ReadToken(" \n", name);
    std::vector<std::string> arguments;
    if (*m_position == '\n' || *m_position == '\0') {
        Advance();
        EmitLineCommand(prefix, name, arguments, line);
        return;
    }
    SkipBlanksAndComments(true, false);
    for (;;) {
        std::string argument;
        ReadUntil(",\r\n", argument);
        arguments.push_back(std::move(argument));
        const char c = *m_position;
        if (c == ',') {
            Advance();
            continue;
        }
        // The line end is consumed before the hook runs; the hook still reports the command's line.
        Advance();
        EmitLineCommand(prefix, name, arguments, line);
        return;
    }
}

// Plain bytes are copied in bulk, tabs, carriage returns and comments are dropped, and other bytes
// are taken whole. The run ends before an inline command or a tag bracket, which Parse handles
// next, or on a line feed.
void CScriptParser::ParseText()
{
    if (LineFeedRun > 0)
        OnLineHead();
    std::string run;
    std::size_t lastCharacter = std::string::npos;
    for (;;) {
        const char* plain = m_position;
        while (!m_textStops[static_cast<unsigned char>(*m_position)])
            ++m_position;
        if (m_position != plain) {
            run.append(plain, m_position);
            lastCharacter = run.size() - 1;
            LineFeedRun = 0;
        }
        SkipBlanksAndComments(false, false);
        const char c = *m_position;
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\0' || m_inlineCommandChars[byte] || m_closingBracket[byte] != '\0') {
            OnText(run);
            return;
        }
        if (c == '\n') {
            OnText(run);
            // lastCharacter marks the first byte of the last character, so a two-byte last
            // character reaches the hook whole. With no character in the run the hook gets an
            // empty string.
            OnLineEnd(lastCharacter == std::string::npos ? std::string() : run.substr(lastCharacter));
            Advance();
            return;
        }
        if (c == m_escapeChar) {
            Advance();
            if (*m_position == '\0') {
                OnText(run);
                return;
            }
        }
        lastCharacter = run.size();
        TakeCharacter(run);
    }
}

}  // namespace solvane
