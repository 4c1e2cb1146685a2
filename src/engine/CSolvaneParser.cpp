/*
 * Turns one scenario file into a flat block list and a label table by answering the base parser's
 * callbacks. Text becomes "print" blocks, and tags become named blocks or go to the preprocessor,
 * control-flow and Lua handlers. Line tags are first mapped to attributes through the tag
 * configuration. Texts set by preprocessor commands are parsed in place at line heads, line ends
 * and blank lines through ParseInserted. That method swaps the read position for the inserted text
 * and then puts it back. Errors gather as strings that carry their line.
 */
#include "engine/CSolvaneParser.h"

#include "base/CIni.h"
#include "base/TextConversion.h"

namespace solvane {

CSolvaneParser::CSolvaneParser(std::shared_ptr<CIni> tagConfiguration) : m_tagConfiguration(std::move(tagConfiguration))
{
}

void CSolvaneParser::Parse()
{
    CScriptParser::Parse();
    // Open if and loop structures are closed only when no insertion is in progress.
    if (!m_inserting)
        CloseOpenStructures();
}

std::string CSolvaneParser::Message(const char* utf8) const
{
    // Only Shift_JIS needs converting; any other encoding gets the UTF-8 text unchanged.
    return m_encoding == Encoding::ShiftJis ? Utf8ToShiftJis(utf8) : std::string(utf8);
}

void CSolvaneParser::ReportError(const std::string& message)
{
    ReportErrorAt(CurrentLine(), message);
}

void CSolvaneParser::ReportErrorAt(std::int32_t line, const std::string& message)
{
    std::string entry = "(";
    entry += std::to_string(line);
    entry += "): ";
    entry += message;
    m_errors.push_back(std::move(entry));
}

CScriptBlock& CSolvaneParser::Append(std::string name, AttributeMap attributes, std::int32_t line)
{
    auto block = std::make_unique<CScriptBlock>(std::move(name), line);
    block->attributes = std::move(attributes);
    m_blocks.push_back(std::move(block));
    return *m_blocks.back();
}

void CSolvaneParser::OnInlineCommand(char)
{
    // Every inline command becomes an "@" block with no attributes, whatever its character.
    Append("@", {}, CurrentLine());
}

void CSolvaneParser::OnLineCommand(char prefix, const std::string& name, std::vector<std::string>& arguments)
{
    if (prefix == '*') {
        // A label maps to the index the next block will take, so a jump lands on the first block
        // after it. A repeated label keeps the later index.
        m_labels[name] = static_cast<std::int32_t>(m_blocks.size());
        return;
    }
    AttributeMap attributes;
    // Without a tag configuration, a line tag with arguments is dropped with an error, while one
    // without arguments still becomes a tag.
    if (!arguments.empty() && !m_tagConfiguration) {
        ReportError(
            Message("スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"));
        return;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Argument i takes the attribute name stored under key i in the tag's section. For
        // example, two arguments of tag foo use keys "0" and "1" of section foo, and a missing
        // name drops the whole tag.
        const std::string key = m_tagConfiguration->GetString(name, std::to_string(i));
        if (key.empty()) {
            ReportError(Message("スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が"
                                "見つからないか、不足しているため、無視されます。"));
            return;
        }
        attributes.insert_or_assign(key, std::move(arguments[i]));
    }
    OnTag('[', ']', name, attributes);
}

void CSolvaneParser::OnTag(char, char, const std::string& name, AttributeMap& attributes)
{
    // "&" names go to the preprocessor, the six control names to OnControlTag, and "lua" to the
    // raw reader. Every other tag becomes a block.
    if (name[0] == '&')
        OnPreprocessor(name, attributes);
    else if (name == "if" || name == "elseif" || name == "else" || name == "/if" || name == "loop" || name == "/loop")
        OnControlTag(name, attributes);
    else if (name == "lua")
        ParseLua(attributes);
    else
        Append(name, std::move(attributes), CurrentLine());
}

void CSolvaneParser::ParseText()
{
    // The raw start of the run lets OnText look at the characters before its leading blanks.
    m_textRunStart = m_position;
    CScriptParser::ParseText();
}

void CSolvaneParser::OnText(const std::string& text)
{
    std::size_t blanks = 0;
    while (blanks < text.size() && text[blanks] == ' ')
        ++blanks;
    if (blanks > 0 && m_textRunStart != nullptr) {
        // An escaped blank keeps itself and what follows it in the text.
        std::size_t before = 0;
        const char* p = m_textRunStart;
        for (; *p == ' ' || *p == '\t' || *p == '\r'; ++p)
            before += *p == ' ' ? 1 : 0;
        // For example, a raw run of two spaces, the escape character and a space counts two blanks
        // before the escape, so only those two are cut.
        if (*p == m_escapeChar && p[1] == ' ')
            blanks = before;
    }
    // Text made only of spaces makes no block, while empty text still makes a "print" with empty
    // data.
    if (blanks == 0 || blanks < text.size())
        Append("print", {}, CurrentLine()).attributes.emplace("data", text.substr(blanks));
}

void CSolvaneParser::OnLineHead()
{
    if (!m_lineHeadText.empty())
        ParseInserted(m_lineHeadText);
}

void CSolvaneParser::OnLineEnd(const std::string& lastCharacter)
{
    // The entry for the line's last character wins; otherwise the entry under the empty key serves
    // every character. The general line-end text follows either way.
    auto entry = m_lineEndSupport.find(lastCharacter);
    if (entry == m_lineEndSupport.end())
        entry = m_lineEndSupport.find(std::string());
    if (entry != m_lineEndSupport.end())
        ParseInserted(entry->second);
    if (!m_lineEndText.empty())
        ParseInserted(m_lineEndText);
}

void CSolvaneParser::OnBlankLine()
{
    if (!m_blankLineText.empty())
        ParseInserted(m_blankLineText);
}

void CSolvaneParser::OnUnclosed(std::int32_t line, const std::string& opener, const std::string& closer)
{
    ReportErrorAt(line, opener + Message(" に対応する ") + closer + Message(" が見つかりません。"));
}

void CSolvaneParser::ParseInserted(const std::string& text)
{
    // Insertions do not nest: text inserted while another insertion is parsed is ignored.
    if (m_inserting)
        return;
    // A copy: commands inside the inserted text may replace the insertion texts meanwhile.
    const std::string inserted = text;
    const char* savedStart = m_textStart;
    const char* savedPosition = m_position;
    const char* savedRunStart = m_textRunStart;
    const std::int32_t savedLineFeedRun = LineFeedRun;
    m_textStart = inserted.c_str();
    m_position = inserted.c_str();
    // The pointers and LineFeedRun are saved, set for the inserted text and restored, so the outer
    // parse resumes exactly where it stopped.
    LineFeedRun = 1;
    m_inserting = true;
    CScriptParser::Parse();
    m_textStart = savedStart;
    m_position = savedPosition;
    m_textRunStart = savedRunStart;
    LineFeedRun = savedLineFeedRun;
    m_inserting = false;
}

}  // namespace solvane
