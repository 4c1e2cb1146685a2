#pragma once

#include "engine/CScriptParser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace solvane {

class CIni;

using LabelTable = std::unordered_map<std::string, std::int32_t>;
using BlockList = std::vector<std::unique_ptr<CScriptBlock>>;

// The engine's scenario parser: builds the file's blocks and labels, resolves line tags through
// the tag configuration ("tag.ini"), runs the "&" preprocessor commands, compiles if/elseif/else
// and loop into conditional and hidden jump blocks, and takes the raw text of "lua" tags.
// One parser serves one file.
class CSolvaneParser : public CScriptParser {
public:
    // tagConfiguration is null when "tag.ini" did not open.
    explicit CSolvaneParser(std::shared_ptr<CIni> tagConfiguration);
    ~CSolvaneParser() override = default;

    void Parse() override;

    BlockList& GetBlocks() { return m_blocks; }
    LabelTable& GetLabels() { return m_labels; }
    // Each "(" line "): " message.
    const std::vector<std::string>& GetErrors() const { return m_errors; }

    // Parses a script text into the same block list at the current place.
    void ParseInserted(const std::string& text);
    void ReportError(const std::string& message);

protected:
    void OnInlineCommand(char c) override;
    void OnLineCommand(char prefix, const std::string& name, std::vector<std::string>& arguments) override;
    void OnTag(char open, char close, const std::string& name, AttributeMap& attributes) override;
    void OnLineHead() override;
    void OnText(const std::string& text) override;
    void OnLineEnd(const std::string& lastCharacter) override;
    void OnBlankLine() override;
    void OnUnclosed(std::int32_t line, const std::string& opener, const std::string& closer) override;
    void ParseText() override;

    void OnPreprocessor(const std::string& name, AttributeMap& attributes);

private:
    // Messages are written here in UTF-8 and given in the parser's encoding.
    std::string Message(const char* utf8) const;
    void ReportErrorAt(std::int32_t line, const std::string& message);
    CScriptBlock& Append(std::string name, AttributeMap attributes, std::int32_t line);
    std::int32_t AppendJump();
    void SetTarget(std::int32_t block, std::int32_t target);
    void OnControlTag(const std::string& name, AttributeMap& attributes);
    void ParseLua(AttributeMap& attributes);
    void CloseOpenStructures();

    BlockList m_blocks;
    LabelTable m_labels;
    std::vector<std::string> m_errors;
    std::string m_blankLineText;
    std::string m_lineHeadText;
    std::string m_lineEndText;
    std::map<std::string, std::string> m_lineEndSupport;
    std::shared_ptr<CIni> m_tagConfiguration;
    const char* m_textRunStart = nullptr;
    std::vector<std::int32_t> m_ifStack;
    std::vector<std::vector<std::int32_t>> m_exitJumps;
    // The "if" block of each open if, for reporting one that is never closed.
    std::vector<std::int32_t> m_ifOpeners;
    std::vector<std::int32_t> m_loopStack;
    bool m_inserting = false;
};

}  // namespace solvane
