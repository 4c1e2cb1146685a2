#pragma once

#include "base/CScriptBlock.h"
#include "base/Encoding.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace solvane {

// The tokenizer of scenario text: comments, bracketed tags, line commands, inline command
// characters and text runs, each reported through a hook that does nothing here. Every scan
// steps over whole characters of the encoding, so a trail byte is never taken for a delimiter.
// The text ends at its first NUL byte.
class CScriptParser {
public:
    CScriptParser();
    virtual ~CScriptParser() = default;
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    // Starts over the NUL-terminated text, which must outlive the parse.
    virtual void Begin(const char* text);
    virtual Encoding GetEncoding() const { return m_encoding; }
    virtual void SetEncoding(Encoding encoding) { m_encoding = encoding; }
    virtual void Parse();

    std::int32_t GetLine() const { return m_line; }

protected:
    virtual void OnInlineCommand(char c) {}
    // prefix 0 is a line tag without prefix.
    virtual void OnLineCommand(char prefix, const std::string& name, std::vector<std::string>& arguments) {}
    // The hook may take the attributes over.
    virtual void OnTag(char open, char close, const std::string& name, AttributeMap& attributes) {}
    virtual void OnLineHead() {}
    virtual void OnText(const std::string& text) {}
    // The last character of the line's text, whole.
    virtual void OnLineEnd(const std::string& lastCharacter) {}
    virtual void OnBlankLine() {}
    // The text ended inside a construct opened on that line (a tag's bracket, a quoted value,
    // a Lua block): it is dropped or cut as it stands, and the hook may report it.
    virtual void OnUnclosed(std::int32_t line, const std::string& opener, const std::string& closer) {}

    virtual void ParseLineCommand(char prefix);
    virtual void ParseTag(char open);
    virtual void ParseText();
    virtual bool SkipBlanksAndComments(bool blanks, bool lineFeeds);
    virtual void ReadUntil(const char* delimiters, std::string& out);
    virtual void ReadToken(const char* delimiters, std::string& out);

    // Steps over one byte, counting line feeds.
    void Advance();
    // Steps over the whole character at the position.
    void AdvanceCharacter();
    // Appends the whole character at the position to out and steps over it.
    void TakeCharacter(std::string& out);
    bool StartsWith(const std::string& text) const;

    // The line that hooks report: the line a line command stands on while its hook runs.
    std::int32_t CurrentLine() const { return m_commandLine > 0 ? m_commandLine : m_line; }

    void SetLineHeadCharacters(const std::string& chars);
    void AddLineHeadCharacter(char c) { m_lineHeadChars.set(static_cast<unsigned char>(c)); }
    void SetLineTagsEnabled(bool enabled) { m_lineTagsEnabled = enabled; }

    const char* m_textStart = nullptr;
    const char* m_position = nullptr;
    std::int32_t m_line = 1;
    std::int32_t LineFeedRun = 1;
    std::int32_t m_commandLine = 0;
    Encoding m_encoding;
    char m_escapeChar = '\\';

private:
    bool IsDelimiter(char c, const char* delimiters) const;
    // Copies the bytes up to the next one that needs a closer look, or a delimiter.
    void CopyPlainRun(const char* delimiters, std::string& out);
    bool IsClosingBracketFor(char open, char& close) const;
    void FinishTag(char open, AttributeMap& attributes);
    void EmitLineCommand(char prefix, const std::string& name, std::vector<std::string>& arguments, std::int32_t line);

    std::bitset<256> m_inlineCommandChars;
    std::bitset<256> m_lineHeadChars;
    char m_closingBracket[256] = {};
    std::vector<std::string> m_lineCommentOpeners;
    std::vector<std::pair<std::string, std::string>> m_blockComments;
    // First bytes of the comment openers, to test quickly that no comment begins.
    std::bitset<256> m_commentStarts;
    std::bitset<256> m_slowBytes;
    std::bitset<256> m_textStops;
    bool m_lineTagsEnabled = true;
};

}  // namespace solvane
