// The preprocessor commands, the compiled control flow and raw "lua" text of CSolvaneParser.
#include "engine/CSolvaneParser.h"

#include "base/CIni.h"

namespace solvane {

namespace {

// The pointer refers into the map and stays valid while that entry lives; null means the key is
// absent.
const std::string* FindAttribute(const AttributeMap& attributes, const char* key)
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
}

}  // namespace

void CSolvaneParser::OnPreprocessor(const std::string& name, AttributeMap& attributes)
{
    if (name == "&linetag") {
        const std::string* allow = FindAttribute(attributes, "allow");
        const std::string* prefix = FindAttribute(attributes, "prefix");
        // A missing allow, or one reading as 0, turns line tags off with "*" as the line head. A
        // nonempty prefix adds its first character as a line head, also with line tags off.
        // Otherwise line tags are on.
        if (allow == nullptr || ReadIntLikeAtoi(*allow) == 0) {
            SetLineHeadCharacters("*");
            SetLineTagsEnabled(false);
        } else if (prefix != nullptr && !prefix->empty()) {
            AddLineHeadCharacter((*prefix)[0]);
            SetLineTagsEnabled(false);
        } else {
            SetLineHeadCharacters("*");
            SetLineTagsEnabled(true);
        }
    } else if (name == "&scpsupport") {
        // No attributes, or mode "init", empties the line-end table; "add" and "addsp" behave
        // alike.
        if (attributes.empty()) {
            m_lineEndSupport.clear();
            return;
        }
        const std::string* mode = FindAttribute(attributes, "mode");
        if (mode != nullptr && *mode == "init") {
            m_lineEndSupport.clear();
        } else if (mode != nullptr && (*mode == "add" || *mode == "addsp")) {
            const std::string* command = FindAttribute(attributes, "command");
            const std::string* character = FindAttribute(attributes, "char");
            std::string insertion = "@";
            // A command starting with "@" inserts a bare "@" whatever follows it, and any other is
            // wrapped as a tag. For example, command "l" with char "x" appends "[l]" to the entry
            // for "x". Entries accumulate, and a missing char goes to the default entry.
            if (command == nullptr || !command->starts_with('@'))
                insertion = "[" + (command ? *command : std::string()) + "]";
            m_lineEndSupport[character ? *character : std::string()] += insertion;
        } else {
            ReportError(Message("&scpsupport modeパラメータが不正です。"));
        }
    } else if (name == "&autoinsert") {
        const std::string* target = FindAttribute(attributes, "target");
        const std::string* command = FindAttribute(attributes, "command");
        const std::string text = command ? *command : std::string();
        // Without a target, or with an unknown one, nothing changes. A missing command empties the
        // chosen text, which turns that insertion off.
        if (target == nullptr)
            return;
        if (*target == "blankline")
            m_blankLineText = text;
        else if (*target == "linehead")
            m_lineHeadText = text;
        else if (*target == "lineend")
            m_lineEndText = text;
    } else {
        ReportError(Message("未知のプリプロセッサ ") + name + Message(" が見つかりました。無視されます。"));
    }
}

std::int32_t CSolvaneParser::AppendJump()
{
    Append(kHiddenGoto, {}, 0);
    return static_cast<std::int32_t>(m_blocks.size()) - 1;
}

void CSolvaneParser::SetTarget(std::int32_t block, std::int32_t target)
{
    m_blocks[static_cast<std::size_t>(block)]->attributes[kHiddenIndex] = std::to_string(target);
}

void CSolvaneParser::OnControlTag(const std::string& name, AttributeMap& attributes)
{
    // next is the index the next appended block will take. m_ifStack holds the last if or elseif
    // test of each open if whose target is still unset.
    const auto next = static_cast<std::int32_t>(m_blocks.size());
    if (name == "if") {
        m_ifStack.push_back(next);
        m_exitJumps.emplace_back();
        m_ifOpeners.push_back(next);
        Append(name, std::move(attributes), CurrentLine());
    } else if (name == "elseif" || name == "else") {
        const bool isElse = name == "else";
        if (m_ifStack.empty()) {
            ReportError(
                Message(isElse ? "else に対応する if が見つかりません。" : "elseif に対応する if が見つかりません。"));
            return;
        }
        if (m_ifStack.back() == -1) {
            ReportError(Message(isElse ? "else の次に else がきています。" : "else の次に elseif がきています。"));
            return;
        }
        // The previous branch ends with a jump that /if will aim past the structure, and the open
        // test is aimed just after that jump. For example, with if at 0 and a body at 1, the jump
        // goes to 2, the if's target becomes 3, and the elseif block lands at 3.
        m_exitJumps.back().push_back(AppendJump());
        SetTarget(m_ifStack.back(), next + 1);
        if (isElse) {
            // After else no test is open. -1 marks this and makes a further else or elseif an
            // error.
            m_ifStack.back() = -1;
            return;
        }
        m_ifStack.back() = next + 1;
        Append(name, std::move(attributes), CurrentLine());
    } else if (name == "/if") {
        if (m_ifStack.empty()) {
            ReportError(Message("/if に対応する if が見つかりません。"));
            return;
        }
        // The last open test fails to the block after the structure, and every branch-end jump
        // goes there too. Continuing the example, else at 5 and /if at next 7 aim jumps 2 and 5 at
        // 7.
        if (m_ifStack.back() != -1)
            SetTarget(m_ifStack.back(), next);
        for (std::int32_t jump : m_exitJumps.back())
            SetTarget(jump, next);
        m_ifStack.pop_back();
        m_exitJumps.pop_back();
        m_ifOpeners.pop_back();
    } else if (name == "loop") {
        m_loopStack.push_back(next);
        Append(name, std::move(attributes), CurrentLine());
    } else if (m_loopStack.empty()) {
        ReportError(Message("/loop に対応する loop が見つかりません。"));
    } else {
        // For example, loop at 4 and /loop at next 7 give jump 7 back to 4, and the loop block's
        // target becomes 8.
        SetTarget(AppendJump(), m_loopStack.back());
        SetTarget(m_loopStack.back(), next + 1);
        m_loopStack.pop_back();
    }
}

void CSolvaneParser::CloseOpenStructures()
{
    // A structure left open would jump to block 0 and restart the file: its blocks are made to
    // go on with the next block instead, and the opening line is reported.
    for (std::size_t i = 0; i < m_ifStack.size(); ++i) {
        const std::int32_t opener = m_ifOpeners[i];
        ReportErrorAt(m_blocks[static_cast<std::size_t>(opener)]->line,
                      Message("if に対応する /if が見つかりません。"));
        // An open test at 5 gets target 6, the same block it reaches without jumping.
        if (m_ifStack[i] != -1)
            SetTarget(m_ifStack[i], m_ifStack[i] + 1);
        for (std::int32_t jump : m_exitJumps[i])
            SetTarget(jump, jump + 1);
    }
    for (std::int32_t loop : m_loopStack) {
        ReportErrorAt(m_blocks[static_cast<std::size_t>(loop)]->line,
                      Message("loop に対応する /loop が見つかりません。"));
        SetTarget(loop, loop + 1);
    }
    m_ifStack.clear();
    m_exitJumps.clear();
    m_ifOpeners.clear();
    m_loopStack.clear();
}

void CSolvaneParser::ParseLua(AttributeMap& attributes)
{
    // The block stands on the line of its "[/lua]", not on the line of a line tag.
    m_commandLine = 0;
    static const std::string closer = "[/lua]";
    const char* start = m_position;
    const std::int32_t openLine = m_line;
    // Characters are scanned raw, with no tag parsing, up to "[/lua]" or the end of the text;
    // everything between becomes the script attribute.
    while (*m_position != '\0' && !(*m_position == '[' && StartsWith(closer)))
        AdvanceCharacter();
    // An unclosed lua is still appended, without a script attribute, on the last line reached,
    // while the error names the opening line.
    if (*m_position == '\0') {
        OnUnclosed(openLine, "lua", "/lua");
        attributes.erase("script");
        Append("lua", std::move(attributes), m_line);
        return;
    }
    attributes.insert_or_assign("script", std::string(start, m_position));
    const std::int32_t line = m_line;
    // This steps over the six characters of "[/lua]" so parsing resumes after the closer.
    for (std::size_t i = 0; i < closer.size(); ++i)
        Advance();
    Append("lua", std::move(attributes), line);
}

}  // namespace solvane
