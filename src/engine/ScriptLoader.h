#pragma once

#include "engine/CSolvaneParser.h"

#include <memory>
#include <string>
#include <vector>

namespace solvane {

class CFileFactory;
class IScriptLua;

// What loading one scenario file gives the engine to keep under the file's name.
struct LoadedScript {
    BlockList blocks;
    LabelTable labels;
    // Log lines for level 1, in order: failed Lua blocks ("file(line): [Lua] error"), then the
    // parser's messages ("file(line): message").
    std::vector<std::string> messages;
};

// Reads "tag.ini" through the file layer; null when it does not open.
std::shared_ptr<CIni> LoadTagConfiguration(CFileFactory& files);

// Opens the name, else the name followed by ".iet" (the name then becomes that), and turns the
// file into blocks and labels: a compiled scenario is read directly, anything else is parsed as
// text in the process encoding. Every "lua" block's script runs through lua (when given) and is
// emptied. True on failure (found under neither name), with nothing logged.
bool LoadScenarioFile(CFileFactory& files, std::string& name, IScriptLua* lua, LoadedScript& out);

}  // namespace solvane
