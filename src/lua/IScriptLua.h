#pragma once

#include <string>

namespace solvane {

// What loading a scenario file needs of the Lua host: running the text of each "lua" block.
class IScriptLua {
public:
    virtual ~IScriptLua() = default;
    // Compiles and runs Lua source text; true on failure, with the error in GetLastText.
    virtual bool DoString(const std::string& source) = 0;
    virtual std::string GetLastText() const = 0;
};

}  // namespace solvane
